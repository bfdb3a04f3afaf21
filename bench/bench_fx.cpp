// Layer effects on llvmpipe: a 512 x 512 layer drawn by transform_fx::draw
// with the straight program, with every correction on, and in blend mode 16
// over a background, against a bare fixed-function textured quad with the
// same blend state; and the FS packing stream of a 1920 x 1080 picture
// (copy, pack, asynchronous read-back on the sender thread) against a bare
// glReadPixels of the same size. Every iteration ends with glFinish. Run
// under a virtual X server with software GL.
#include "krel/gl/texture_impl.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/media/fx/convert_format_fx.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/media/fx/transform_fx.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace
{

using krel::media::fx::convert_format_fx;
using krel::media::fx::transform_fx;

constexpr int layer_size = 512;

bool gl_ready()
{
    static const bool ready = []
    {
        auto* window = new krel::gl::gl_window("bench", 0, 0, 64, 64, 0u, false);
        if (!window->has_window() || !window->init_context(false, 0, true) ||
            krel::gl::gl_context::get_current_context() == nullptr)
            return false;
        krel::media::fx::fx_factory::instance()->register_effects();
        return true;
    }();
    return ready;
}

// An RGBA8 render target of the size, bound, with a pixel projection.
struct target
{
    GLuint texture = 0;
    GLuint fbo = 0;
    target(int w, int h)
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, w, 0, h, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    ~target()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &texture);
    }
};

krel::gl::texture_rectangle layer_picture(int w, int h)
{
    std::vector<uint8_t> bytes(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t((i * 37) ^ (i >> 9));
    krel::gl::texture_rectangle texture(false);
    texture.put_data(w, h, bytes.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    return texture;
}

void blend_state()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void bm_bare_textured_quad_512(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const krel::gl::texture_rectangle layer = layer_picture(layer_size, layer_size);
    target t(layer_size, layer_size);
    blend_state();
    glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, layer.get_id());
    for (auto _ : state)
    {
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(layer_size, 0);
        glVertex2f(layer_size, 0);
        glTexCoord2f(layer_size, layer_size);
        glVertex2f(layer_size, layer_size);
        glTexCoord2f(0, layer_size);
        glVertex2f(0, layer_size);
        glEnd();
        glFinish();
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDisable(GL_TEXTURE_RECTANGLE);
    glDisable(GL_BLEND);
}
BENCHMARK(bm_bare_textured_quad_512)->Unit(benchmark::kMillisecond);

// 0 straight, 1 every correction, 2 blend mode 16 over a background.
void bm_transform_draw_512(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const krel::gl::texture_rectangle layer = layer_picture(layer_size, layer_size);
    const krel::gl::texture_rectangle background = layer_picture(layer_size, layer_size);
    target t(layer_size, layer_size);
    transform_fx effect;
    effect.set_input_texture(0, layer);
    if (state.range(0) == 1)
    {
        effect.brightness_ = 0.1;
        effect.contrast_ = 0.2;
        effect.hue_ = 30;
        effect.saturation_ = 1.2;
        effect.lightness_ = 0.05;
        effect.gamma_r_ = effect.gamma_g_ = effect.gamma_b_ = 1.2;
        effect.color_r_ = 0.9;
        effect.invert_b_ = true;
        effect.shadows_gain_ = effect.midtones_gain_ = effect.highlights_gain_ = 0.2;
        effect.input_black_level_ = 0.05;
        effect.output_white_level_ = 0.95;
        effect.crop_left_ = 0.05;
        effect.crop_soft_edge_ = 0.05;
        effect.curves_enabled_ = true;
        effect.alpha_gain_ = 0.9;
    }
    else if (state.range(0) == 2)
    {
        effect.set_input_texture(1, background);
        effect.blend_mode_ = 16;
    }
    blend_state();
    for (auto _ : state)
    {
        effect.draw(layer_size, layer_size, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        glFinish();
    }
    glDisable(GL_BLEND);
    state.SetLabel(state.range(0) == 0   ? "straight"
                   : state.range(0) == 1 ? "every correction"
                                         : "blend mode 16");
}
BENCHMARK(bm_transform_draw_512)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void bm_bare_read_pixels_1080p(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    target t(1920, 1080);
    std::vector<uint8_t> bytes(size_t(1920) * 1080 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (auto _ : state)
    {
        glReadPixels(0, 0, 1920, 1080, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        benchmark::DoNotOptimize(bytes.data());
        glFinish();
    }
}
BENCHMARK(bm_bare_read_pixels_1080p)->Unit(benchmark::kMillisecond);

// One FS frame: the main thread's copy and its wait for the sender, which
// packs the previous picture to 10-bit pixel groups and reads it back.
void bm_fs_packing_1080p(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const krel::gl::texture_rectangle picture = layer_picture(1920, 1080);
    target t(16, 16);
    auto effect = std::make_unique<convert_format_fx>();
    effect->set_value(convert_format_fx::id_codepath, convert_format_fx::codepath_fs, false);
    effect->set_input_texture(0, picture);
    effect->run(16, 16); // starts the sender
    for (auto _ : state)
    {
        effect->run(16, 16);
        glFinish();
    }
    effect->deactivate();
}
BENCHMARK(bm_fs_packing_1080p)->Unit(benchmark::kMillisecond);

} // namespace
