// Media events on real files: an H.264 clip made by ffmpeg and read by the
// media library's refresh.
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/item.h"
#include "krel/gl/ui/kglui/table.h"
#include "krel/gl/ui/kglui/table_cell.h"
#include "krel/media/media_system.h"
#include "krel/media/media_task_manager.h"
#include "krel/scheduler/media_event.h"
#include "krel/scheduler/scheduler_interface.h"
#include "krel/scheduler/scheduler_panel.h"
#include "krel/scheduler/scheduler_playlist.h"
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

// The panel asks the library what each media event's media is: a video
// gets the play modes and loop count, an image an editable duration and the
// image icon, a name the library does not hold neither.
TEST_F(scheduler_media_test, the_panel_shows_controls_by_the_kind_the_library_gives)
{
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=160x90:rate=30 -t 1 -c:v libx264 -pix_fmt yuv420p '" +
                             folder_.path() + "/clip.mp4'"));
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i color=c=red:s=32x32 -frames:v 1 '" + folder_.path() + "/still.png'"));
    refresh();
    ASSERT_EQ(system_.get_library().get_media("still.png").get_media_kind(), 1);

    constexpr int32_t base = 160000000;
    auto scheduler = std::make_unique<scheduler_interface>();
    scheduler->register_event_types(&system_);
    scheduler_panel& panel = scheduler->get_panel();
    panel.create_kglui(base);
    scheduler_playlist& playlist = scheduler->get_manager().add_playlist();
    for (const char* name : {"clip.mp4", "still.png", "gone.vci"})
    {
        std::unique_ptr<scheduler_event> event = scheduler->create_event(media_event_type);
        event->set_name(name);
        playlist.append_event(std::move(event));
    }
    panel.select_playlist(playlist.get_id(), false);
    panel.set_visible(true);
    panel.refresh();

    const struct
    {
        bool modes;
        int32_t icon_skin;
        bool duration_enabled;
    } rows[] = {{true, 165, false}, {false, 164, true}, {false, 165, false}};
    kglui::table* table = panel.events_table_;
    ASSERT_EQ(table->get_row_count(), 3);
    for (int32_t row = 0; row < 3; ++row)
    {
        kglui::item* modes = table->get_cell_widget(row, 3)->find_item(base + 13, kglui::item_type::widget);
        kglui::item* icon = table->get_cell_widget(row, 1)->find_item(base + 11, kglui::item_type::icon);
        kglui::item* duration = table->get_cell_widget(row, 5)->find_item(base + 18, kglui::item_type::slider_ltc);
        ASSERT_TRUE(modes != nullptr && icon != nullptr && duration != nullptr) << row;
        EXPECT_EQ(modes->visible_, rows[row].modes) << row;
        EXPECT_EQ(icon->get_skin_type(), rows[row].icon_skin) << row;
        EXPECT_EQ(duration->is_enabled(), rows[row].duration_enabled) << row;
    }
    panel.set_visible(false);
    scheduler.reset();
}

} // namespace
} // namespace krel::scheduler
