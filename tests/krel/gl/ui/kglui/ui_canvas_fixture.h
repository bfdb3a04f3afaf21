#pragma once

// A toolkit root drawing into an offscreen canvas of its own: a colour target
// (and a depth buffer when asked for) of the size the root is told, the
// build's skin and fonts, and one plain window filling the canvas, whose own
// drawing stays out of the pixels of the items under test.

#include "krel/font/font_manager_impl.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace krel::kglui::test
{
class ui_canvas_fixture : public gl::test::gpu_fixture, public ui_environment
{
  protected:
    ui_canvas_fixture(int width, int height, bool with_depth = false)
        : canvas_width_(width), canvas_height_(height), with_depth_(with_depth)
    {
    }

    void SetUp() override
    {
        gl::test::gpu_fixture::SetUp();
        set_up_ui();
        glGenTextures(1, &colour_);
        glBindTexture(GL_TEXTURE_2D, colour_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, canvas_width_, canvas_height_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
        if (with_depth_)
        {
            glGenRenderbuffers(1, &depth_);
            glBindRenderbuffer(GL_RENDERBUFFER, depth_);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, canvas_width_, canvas_height_);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
        }
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, canvas_width_, canvas_height_);
        // Font atlases made in an earlier test's context are gone with it.
        font_manager::destroy_instance();
        root()->init_skin_and_font(system::get_executable_directory() + "/../skin/");
        root()->set_screen_size(canvas_width_, canvas_height_);
        root()->init_ui_programs();
        window_ = new widget("w", 1, true, false, true, {0, 0});
        window_->set_auto_size(false);
        window_->set_size(canvas_width_, canvas_height_);
        window_->set_margin(0);
        root()->add_top_container(window_);
    }

    void TearDown() override
    {
        tear_down_ui();
        font_manager::destroy_instance();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo_);
        if (depth_ != 0)
            glDeleteRenderbuffers(1, &depth_);
        glDeleteTextures(1, &colour_);
        gl::test::gpu_fixture::TearDown();
    }

    // One frame of the root over the cleared canvas; its pixels are kept.
    void draw_frame(const std::array<float, 4>& background = {0.0f, 0.0f, 0.0f, 1.0f})
    {
        glClearColor(background[0], background[1], background[2], background[3]);
        glClear(GL_COLOR_BUFFER_BIT | (with_depth_ ? GL_DEPTH_BUFFER_BIT : 0));
        root()->draw();
        raw_ = gl::test::read_region(0, 0, canvas_width_, canvas_height_);
    }

    // A kept pixel, (x, y) in root coordinates (y downwards).
    gl::test::rgba pixel_at(int x, int y) const
    {
        const uint8_t* p = &raw_[(size_t(canvas_height_ - 1 - y) * size_t(canvas_width_) + size_t(x)) * 4];
        return {p[0], p[1], p[2], 255};
    }

    // The kept picture in root rows (row 0 at the top).
    std::vector<gl::test::rgba> picture() const
    {
        std::vector<gl::test::rgba> pixels(size_t(canvas_width_) * size_t(canvas_height_));
        for (int y = 0; y < canvas_height_; ++y)
            for (int x = 0; x < canvas_width_; ++x)
                pixels[size_t(y) * size_t(canvas_width_) + size_t(x)] = pixel_at(x, y);
        return pixels;
    }

    const int canvas_width_;
    const int canvas_height_;
    widget* window_ = nullptr;
    std::vector<uint8_t> raw_;

  private:
    const bool with_depth_;
    unsigned colour_ = 0;
    unsigned depth_ = 0;
    unsigned fbo_ = 0;
};
} // namespace krel::kglui::test
