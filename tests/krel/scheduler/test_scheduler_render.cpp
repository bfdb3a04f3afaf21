#include "krel/directory_manager.h"
#include "krel/media/media_item.h"
#include "krel/media/media_system.h"
#include "krel/scheduler/media_event.h"
#include "krel/scheduler/scheduler_playlist.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/gl_test_support.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/vcd_writer.h"

#include <GL/glew.h>
#include <array>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace krel::scheduler
{
namespace
{

// Draws one colour over the whole target with the event's fade, as a media
// event draws its frame.
class colour_event : public scheduler_event
{
  public:
    colour_event(std::array<float, 3> colour, double duration_s, double fade_in_s, double fade_out_s)
        : colour_(colour)
    {
        duration = timing::time(duration_s * 1e6);
        fade_in = timing::time(fade_in_s * 1e6);
        fade_out = timing::time(fade_out_s * 1e6);
    }
    void draw(unsigned, unsigned, float opacity) override
    {
        const double alpha = opacity * fade_factor(position, get_duration(), fade_in, fade_out);
        glColor4f(colour_[0], colour_[1], colour_[2], float(alpha));
        glBegin(GL_QUADS);
        glVertex2f(0.0f, 0.0f);
        glVertex2f(1.0f, 0.0f);
        glVertex2f(1.0f, 1.0f);
        glVertex2f(0.0f, 1.0f);
        glEnd();
    }
    double alpha_now(float opacity) const
    {
        return opacity * fade_factor(position, get_duration(), fade_in, fade_out);
    }

  private:
    std::array<float, 3> colour_;
};

class scheduler_render_test : public gl::test::gl_fixture
{
  protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
        timing::time::set_default_frame_rate(30000);
        window_ = make_window("scheduler", 32, 32);
        ASSERT_TRUE(window_);
        glGenFramebuffers(1, &framebuffer_);
        glGenRenderbuffers(1, &colour_);
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        glViewport(0, 0, 16, 16);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override
    {
        if (framebuffer_)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer_);
            glDeleteRenderbuffers(1, &colour_);
        }
        window_.reset();
        gl_fixture::TearDown();
    }

    std::unique_ptr<gl::gl_window> window_;
    GLuint framebuffer_ = 0, colour_ = 0;
};

// Across a cross-fade the later event is drawn first and the earlier, fading
// one over it; the read-back equals the blend of the fade factors computed
// on the CPU, and the caller's GL state comes back.
TEST_F(scheduler_render_test, a_cross_fade_blends_the_earlier_event_over_the_later_one)
{
    scheduler_playlist playlist(0, "Playlist 0");
    auto* first = static_cast<colour_event*>(playlist.append_event(
        std::make_unique<colour_event>(std::array<float, 3>{1.0f, 0.2f, 0.0f}, 4, 0, 2)));
    auto* second = static_cast<colour_event*>(playlist.append_event(
        std::make_unique<colour_event>(std::array<float, 3>{0.0f, 0.4f, 1.0f}, 4, 2, 0)));
    ASSERT_EQ(second->start, timing::time(2e6));

    glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    for (double seconds : {0.5, 2.5, 3.0, 3.5, 5.0})
    {
        playlist.set_position(timing::time(seconds * 1e6));
        const float opacity = 0.8f;
        playlist.render(0, 0, opacity);
        // The CPU reference: cleared to 0, the later event, then the earlier.
        std::array<double, 3> expected{0.0, 0.0, 0.0};
        const std::array<float, 3> colours[2] = {{1.0f, 0.2f, 0.0f}, {0.0f, 0.4f, 1.0f}};
        const colour_event* events[2] = {first, second};
        for (int k = 1; k >= 0; --k)
        {
            if (!events[k]->is_active())
                continue;
            const double a = events[k]->alpha_now(opacity);
            for (int c = 0; c < 3; ++c)
                expected[c] = colours[k][c] * a + expected[c] * (1.0 - a);
        }
        const auto pixel = gl::test::read_pixel(8, 8);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c], expected[c] * 255.0, 1.0) << seconds << " s, channel " << c;
    }
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_NEAR(colour[0], 0.1f, 1e-6);
    EXPECT_NEAR(colour[3], 0.4f, 1e-6);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint source = 0;
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &source);
    EXPECT_EQ(source, GL_ONE);
}

// Converted media on disk: a one-frame H.264 container (an image to the
// library) and a 30-frame one (a video), each of one flat colour, played by
// media events through their own players.
class scheduler_media_render_test : public gl::test::gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        if (HasFatalFailure())
            return;
        timing::time::set_default_frame_rate(30000);
        saved_media_ = directory_manager::instance()->get_directory(media_directory);
        directory_manager::instance()->set_directory(media_directory, folder_.path());
        system_ = std::make_unique<media::media_system>();
        system_->get_library().set_media_directory(folder_.path());
        add_converted("still", "0xE04010", 1);
        add_converted("clip", "0x1060C0", 30);
        system_->get_library().rebuild_preferred_table();
        target_->bind();
        glViewport(0, 0, target_width, target_height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override
    {
        playlist_.reset();
        system_.reset();
        directory_manager::instance()->set_directory(media_directory, saved_media_);
        gpu_fixture::TearDown();
    }

    // "<name>.vci" of `frames` frames at 25 per second, every one a key frame
    // (the events seek), known to the library as its conversion records it:
    // a single frame makes an image.
    void add_converted(const std::string& name, const std::string& colour, int frames)
    {
        const std::string stream = folder_.path() + "/" + name + ".h264";
        ASSERT_TRUE(test::ffmpeg("-f lavfi -i color=c=" + colour + ":s=64x48:r=25 -frames:v " +
                                 std::to_string(frames) +
                                 " -pix_fmt yuv420p -c:v libx264 -bf 0 -g 1 -f h264 '" + stream + "'"));
        const test::vcd_result written = test::write_vci_from_h264(stream, folder_.path() + "/" + name, 25, 1);
        ASSERT_TRUE(written.ok) << written.error;
        media::media item;
        item.set_property<std::string>(media::media::name, name + ".vci");
        item.set_property<uint32_t>(media::media::directory, media_directory);
        item.set_property<timing::time>(media::media::duration, timing::time(frames * 40000.0));
        system_->get_library().add_media(item);
    }

    static constexpr uint32_t media_directory = 7;
    test::temp_folder folder_;
    std::string saved_media_;
    std::unique_ptr<media::media_system> system_;
    std::unique_ptr<scheduler_playlist> playlist_;
};

// A still fading out over a video fading in: the read-back equals the
// blend of the two pictures by the fade factors computed here from frame
// counts, within one step of 255.
TEST_F(scheduler_media_render_test, an_image_event_fades_into_a_video_event)
{
    ASSERT_EQ(system_->get_library().get_media("still.vci").get_media_kind(), 1);
    ASSERT_EQ(system_->get_library().get_media("clip.vci").get_media_kind(), 2);
    playlist_ = std::make_unique<scheduler_playlist>(0, "Playlist 0");
    auto made = [&](const std::string& name)
    {
        auto event = std::make_unique<media_event>(system_.get());
        event->set_event_type(media_event_type);
        event->set_name(name);
        return event;
    };
    auto still_event = made("still.vci");
    still_event->duration = timing::time(0, 0, 2, 0);
    still_event->fade_out = timing::time(0, 0, 1, 0);
    auto* still = static_cast<media_event*>(playlist_->append_event(std::move(still_event)));
    auto clip_event = made("clip.vci");
    clip_event->fade_in = timing::time(0, 0, 1, 0);
    auto* clip = static_cast<media_event*>(playlist_->append_event(std::move(clip_event)));
    ASSERT_EQ(clip->get_duration().get_milliseconds(), 1200) << "a video lasts its media";
    ASSERT_EQ(clip->start, timing::time(0, 0, 1, 0)) << "it starts where the still's fade-out begins";

    // The pictures alone, at full strength: the still before its fade, the
    // video after its fade-in.
    auto picture_at = [&](double seconds)
    {
        playlist_->set_position(timing::time(seconds * 1e6));
        playlist_->render(0, 0, 1.0f);
        return gl::test::read_pixel(gl::test::gpu_fixture::target_width / 2,
                                    gl::test::gpu_fixture::target_height / 2);
    };
    const auto still_colour = picture_at(0.5);
    EXPECT_FALSE(clip->is_active());
    const auto clip_colour = picture_at(2.1);
    EXPECT_FALSE(still->is_active());
    EXPECT_TRUE(gl::test::near({still_colour[0], still_colour[1], still_colour[2], 255}, {0xE0, 0x40, 0x10, 255}, 8))
        << int(still_colour[0]) << " " << int(still_colour[1]) << " " << int(still_colour[2]);
    EXPECT_TRUE(gl::test::near({clip_colour[0], clip_colour[1], clip_colour[2], 255}, {0x10, 0x60, 0xC0, 255}, 8))
        << int(clip_colour[0]) << " " << int(clip_colour[1]) << " " << int(clip_colour[2]);

    auto frames = [](const timing::time& t) { return double(t.get_frame()); };
    for (double seconds : {1.0, 1.2, 1.5, 1.8, 2.0})
    {
        const float opacity = 0.9f;
        playlist_->set_position(timing::time(seconds * 1e6));
        playlist_->render(0, 0, opacity);
        const auto blended = gl::test::read_pixel(gl::test::gpu_fixture::target_width / 2,
                                                  gl::test::gpu_fixture::target_height / 2);
        // The video's fade-in from its own start, the still's fade-out over
        // its last second; both counted in frames of the default rate.
        const timing::time at(seconds * 1e6);
        const double clip_factor = std::min(1.0, frames(at - clip->start) / frames(clip->fade_in));
        const double still_factor =
            1.0 - frames(at - still->get_duration() + still->fade_out) / frames(still->fade_out);
        ASSERT_TRUE(still->is_active() && clip->is_active()) << seconds;
        for (int c = 0; c < 3; ++c)
        {
            const double under = clip_colour[c] * opacity * clip_factor;
            const double a = opacity * still_factor;
            const double expected = still_colour[c] * a + under * (1.0 - a);
            EXPECT_NEAR(blended[c], expected, 1.0) << seconds << " s, channel " << c;
        }
    }
    playlist_->stop_all();
    EXPECT_FALSE(still->is_active());
}

} // namespace
} // namespace krel::scheduler
