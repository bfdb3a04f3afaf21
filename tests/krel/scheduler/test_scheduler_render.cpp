#include "krel/scheduler/scheduler_playlist.h"
#include "tests/support/gl_test_support.h"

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

} // namespace
} // namespace krel::scheduler
