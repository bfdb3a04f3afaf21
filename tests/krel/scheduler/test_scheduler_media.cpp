// Media events on real files: an H.264 clip made by ffmpeg and read by the
// media library's refresh.
#include "krel/directory_manager.h"
#include "krel/media/media_system.h"
#include "krel/media/media_task_manager.h"
#include "krel/scheduler/media_event.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixtures.h"

#include <gtest/gtest.h>

namespace krel::scheduler
{
namespace
{

class scheduler_media_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        test::log_capture::SetUp();
        saved_media_ = directory_manager::instance()->get_directory(7);
        directory_manager::instance()->set_directory(7, folder_.path());
        system_.get_library().set_media_directory(folder_.path());
    }
    void TearDown() override
    {
        directory_manager::instance()->set_directory(7, saved_media_);
        test::log_capture::TearDown();
    }
    void refresh()
    {
        system_.get_task_manager().enqueue_task(
            std::make_shared<media::media_task_refresh_library>(system_.get_system_preferences()), false);
        ASSERT_TRUE(system_.get_task_manager().wait_idle(60000));
    }

    test::temp_folder folder_;
    std::string saved_media_;
    media::media_system system_;
};

TEST_F(scheduler_media_test, a_looped_h264_clip_lasts_its_loop_count_times_its_length)
{
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=160x90:rate=30 -t 1.2 -c:v libx264 -pix_fmt yuv420p '" +
                             folder_.path() + "/clip.mp4'"));
    refresh();
    const media::media clip = system_.get_library().get_media("clip.mp4");
    ASSERT_EQ(clip.get_name(), "clip.mp4");
    const int64_t length = clip.get_duration().get_milliseconds();
    ASSERT_GE(length, 1000);
    ASSERT_EQ(clip.get_media_kind(), 2) << "a video";

    media_event event(&system_);
    event.set_name("clip.mp4");
    event.set_loop_count(3);
    struct
    {
        int32_t mode;
        int64_t times;
    } cases[] = {{media_event::play_loop, 3}, {media_event::play_ping_pong, 3}, {media_event::play_once, 1}};
    for (const auto& c : cases)
    {
        event.set_play_mode(c.mode);
        EXPECT_EQ(event.get_duration().get_milliseconds(), c.times * length) << c.mode;
    }
}

} // namespace
} // namespace krel::scheduler
