#include "tests/support/gpu_test_support.h"

#include "krel/gl/gl_vbo.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"

#include <GL/glew.h>
#include <cstdlib>

namespace krel::gl::test
{

raw_target::raw_target(int width, int height) : width_(width), height_(height)
{
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo_);
    bind();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
}

raw_target::~raw_target()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteTextures(1, &texture_);
}

void raw_target::bind()
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
}

void gpu_fixture::SetUp()
{
    gl_fixture::SetUp();
    window_ = make_window("gpu", 32, 32);
    ASSERT_TRUE(window_->has_window());
    ASSERT_NE(gl_context::get_current_context(), nullptr);
    target_ = std::make_unique<raw_target>(target_width, target_height);
    pixel_projection(target_width, target_height);
    clear_to(0.0f, 0.0f, 0.0f, 0.0f);
}

void gpu_fixture::TearDown()
{
    if (window_ && window_->has_window())
    {
        window_->get_context()->make_current();
        release_gpu_leftovers();
        target_.reset();
    }
    window_.reset();
    gl_fixture::TearDown();
}

void gpu_fixture::pixel_projection(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void gpu_fixture::release_gpu_leftovers()
{
    tex_manager* manager = tex_manager::instance();
    manager->clear_pools();
    manager->gc_release();
    // The pixel-buffer pool, the upload thread and its context go with the
    // manager, while the context they share with still lives; the next test
    // gets a new manager.
    tex_manager::destroy_instance();
    gl_vbo::delete_pending();
    texture::release_shared_quads();
}

bool near(const rgba& actual, const rgba& expected, int tolerance)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(actual[i]) - int(expected[i])) > tolerance)
            return false;
    return true;
}

std::vector<uint8_t> make_rgba(int width, int height, rgba (*colour)(int x, int y))
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const rgba c = colour(x, y);
            std::copy(c.begin(), c.end(), pixels.begin() + (size_t(y) * size_t(width) + size_t(x)) * 4);
        }
    return pixels;
}

std::vector<uint8_t> read_region(int x, int y, int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

} // namespace krel::gl::test
