// The GL layer's overhead on llvmpipe: a 1080p BGRA upload through put_data
// against a bare glTexSubImage2D, and a full-screen textured quad drawn into a
// framebuffer through the framebuffer and texture classes against the bare
// bind-and-draw of one quad. Run under a virtual X server with software GL.
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/win32/gl_window_win32_impl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int width = 1920;
constexpr int height = 1080;

// One small window whose context stays current for the whole run. It is
// never destroyed: at exit the context's own process-wide tables may already
// be gone.
bool gl_ready()
{
    static const bool ready = [] {
        auto* window = new krel::gl::gl_window("bench", 0, 0, 64, 64, 0u, false);
        return window->has_window() && window->init_context(false, 0, true) &&
               krel::gl::gl_context::get_current_context() != nullptr;
    }();
    return ready;
}

const std::vector<uint8_t>& frame()
{
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(size_t(width) * height * 4);
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = uint8_t(i * 2654435761u >> 24);
        return p;
    }();
    return pixels;
}

void bm_put_data_1080p_bgra(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    krel::gl::texture_rectangle tex(true);
    tex.put_data(width, height, nullptr, GL_BGRA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    for (auto _ : state)
    {
        tex.put_data(width, height, frame().data(), GL_BGRA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame().size()));
}
BENCHMARK(bm_put_data_1080p_bgra)->Unit(benchmark::kMillisecond);

void bm_bare_tex_sub_image_1080p_bgra(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state)
    {
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, frame().data());
        glFinish();
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDeleteTextures(1, &name);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame().size()));
}
BENCHMARK(bm_bare_tex_sub_image_1080p_bgra)->Unit(benchmark::kMillisecond);

void bm_framebuffer_textured_quad_1080p(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    krel::gl::texture_rectangle source(true);
    source.put_data(width, height, frame().data(), GL_BGRA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    krel::gl::texture_rectangle target(true);
    target.put_data(width, height, nullptr, GL_BGRA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    krel::gl::framebuffer fb(0, true);
    for (auto _ : state)
    {
        fb.bind();
        fb.attach_texture(target, 0, 0);
        fb.push_viewport(0, 0, width, height);
        source.draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
        fb.pop_viewport();
        fb.unbind();
        glFinish();
    }
}
BENCHMARK(bm_framebuffer_textured_quad_1080p)->Unit(benchmark::kMillisecond);

void bm_bare_textured_quad_1080p(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    GLuint textures[2] = {0, 0};
    glGenTextures(2, textures);
    glBindTexture(GL_TEXTURE_RECTANGLE, textures[0]);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, frame().data());
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_RECTANGLE, textures[1]);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (auto _ : state)
    {
        // The same GL work as the layer's: bind, attach, viewport, quad, unbind.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, textures[1], 0);
        glViewport(0, 0, width, height);
        glEnable(GL_TEXTURE_RECTANGLE);
        glBindTexture(GL_TEXTURE_RECTANGLE, textures[0]);
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(0.0f, 0.0f);
        glTexCoord2f(0.0f, float(height));
        glVertex2f(0.0f, 1.0f);
        glTexCoord2f(float(width), 0.0f);
        glVertex2f(1.0f, 0.0f);
        glTexCoord2f(float(width), float(height));
        glVertex2f(1.0f, 1.0f);
        glEnd();
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        glDisable(GL_TEXTURE_RECTANGLE);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFinish();
    }
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(2, textures);
}
BENCHMARK(bm_bare_textured_quad_1080p)->Unit(benchmark::kMillisecond);

} // namespace
