// The show's layer compositing on llvmpipe: four 640 x 360 layers, two in
// "Mix" and two in "Add", composited by layer::draw_clip (blend table, drawing
// colour, the transform effect) into one 640 x 360 canvas and read back once
// per frame, against bare GL drawing the same four textured quads with the
// same blend states and the same read-back. Run under a virtual X server.
#include "krel/gl/texture_impl.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/show/layer_container_impl.h"
#include "krel/show/layer_impl.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace
{

constexpr int width = 640;
constexpr int height = 360;
constexpr int layer_count = 4;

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

struct canvas
{
    GLuint texture = 0;
    GLuint fbo = 0;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(width) * height * 4);
    canvas()
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, 0, height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    ~canvas()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &texture);
    }
    void begin()
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
    }
    void read_back()
    {
        glDisable(GL_BLEND);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
};

krel::gl::texture_rectangle picture(int seed)
{
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t((i * 37 + size_t(seed) * 11) ^ (i >> 9));
    krel::gl::texture_rectangle texture(false);
    texture.put_data(width, height, bytes.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    return texture;
}

int blend_of(int i)
{
    return i % 2 == 0 ? 1 : 2; // "Mix", "Add"
}

void bm_bare_four_quads(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<krel::gl::texture_rectangle> layers;
    for (int i = 0; i < layer_count; ++i)
        layers.push_back(picture(i));
    canvas c;
    for (auto _ : state)
    {
        c.begin();
        glEnable(GL_TEXTURE_RECTANGLE);
        for (int i = 0; i < layer_count; ++i)
        {
            glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX);
            glBlendFunc(GL_SRC_ALPHA, blend_of(i) == 1 ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE);
            glColor4f(1, 1, 1, 0.8f);
            glBindTexture(GL_TEXTURE_RECTANGLE, layers[size_t(i)].get_id());
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0);
            glVertex2f(0, 0);
            glTexCoord2f(width, 0);
            glVertex2f(width, 0);
            glTexCoord2f(width, height);
            glVertex2f(width, height);
            glTexCoord2f(0, height);
            glVertex2f(0, height);
            glEnd();
        }
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        glDisable(GL_TEXTURE_RECTANGLE);
        c.read_back();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bm_bare_four_quads)->Unit(benchmark::kMillisecond);

void bm_compositing_four_layers(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<krel::gl::texture_rectangle> pictures;
    std::vector<std::unique_ptr<krel::show::layer>> layers;
    std::vector<std::shared_ptr<krel::show::layer_container>> clips;
    for (int i = 0; i < layer_count; ++i)
    {
        pictures.push_back(picture(i));
        layers.push_back(std::make_unique<krel::show::layer>());
        auto clip = std::make_shared<krel::show::layer_container>();
        clip->get_state().set_media_mode(krel::show::media_mode_proxy);
        krel::show::parameter_values& v = clip->get_parameter_values();
        v.blend_mode = blend_of(i);
        v.opacity = 0.8;
        v.contrast = 0.0;
        v.downscale_hq = false;
        clips.push_back(clip);
    }
    canvas c;
    for (auto _ : state)
    {
        c.begin();
        for (int i = 0; i < layer_count; ++i)
        {
            bool ready = true;
            layers[size_t(i)]->draw_clip(clips[size_t(i)].get(), nullptr, width, height, false, nullptr, nullptr,
                                         1.0, ready, pictures[size_t(i)], true);
        }
        c.read_back();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    krel::show::layer::release_shared_effects();
}
BENCHMARK(bm_compositing_four_layers)->Unit(benchmark::kMillisecond);

} // namespace
