// The GPU program library on llvmpipe, ratios in one run: a 512 x 512 layer
// through transform_fp with every correction on, through straight_fp, and as a
// bare fixed-function textured quad; a 1920 x 1080 UYVY frame through
// uyvy_2_rgb_fp against libswscale's uyvy422 to rgb24 on the same frame. Run
// under a virtual X server with software GL; each iteration ends with glFinish.
#include "bench/bench_gl_context.h"
#include "krel/gl/cg/cg_program.h"
#include "krel/media/fx/blend_modes.h"
#include "krel/media/fx/transform_programs.h"
#include "krel/video/video_conversion_programs.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

extern "C"
{
#include <libswscale/swscale.h>
}

#include <vector>

namespace
{

std::vector<uint8_t> noise(size_t size)
{
    std::vector<uint8_t> p(size);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t(i * 2654435761u >> 24);
    return p;
}

// A colour target of its own size, bound with a pixel projection.
struct target
{
    GLuint fbo = 0;
    GLuint texture = 0;

    target(int w, int h, GLenum format)
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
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

GLuint rectangle_texture(int w, int h, GLenum internal, GLenum format, const void* data)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GLint(internal), w, h, 0, format, GL_UNSIGNED_BYTE, data);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return name;
}

void quad(float w, float h, float s, float t)
{
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(s, 0);
    glVertex2f(w, 0);
    glTexCoord2f(s, t);
    glVertex2f(w, h);
    glTexCoord2f(0, t);
    glVertex2f(0, h);
    glEnd();
}

constexpr int layer = 512;

// The layer and its curve table, made once.
struct layer_inputs
{
    GLuint image = 0;
    GLuint curves = 0;

    layer_inputs()
    {
        const auto bytes = noise(size_t(layer) * layer * 4);
        image = rectangle_texture(layer, layer, GL_RGBA8, GL_RGBA, bytes.data());
        std::vector<uint8_t> table;
        for (int i = 0; i < 256; ++i)
            table.insert(table.end(), {uint8_t(255 - i), uint8_t(i), uint8_t(i / 2 + 64), uint8_t(i)});
        curves = rectangle_texture(256, 1, GL_RGBA8, GL_RGBA, table.data());
    }
};

const layer_inputs& inputs()
{
    static const layer_inputs made;
    return made;
}

// Every parameter of the transform program, with every correction on when
// `corrected` (hue, saturation, lightness, brightness, contrast, gains,
// curves with the master curve, inversion, shadows, midtones, highlights,
// levels, gamma, soft edge and alpha shaping).
void set_layer(krel::gl::cg::fragment_program& p, bool corrected)
{
    namespace id = krel::media::fx::transform_parameter;
    p.set_parameter_sampler(id::texture, inputs().image);
    p.set_parameter_sampler(id::alpha_texture, inputs().image);
    p.set_parameter_4d(id::texture_size, float(layer), float(layer), -1, -1);
    p.set_parameter_2d(id::alpha_texture_size, float(layer), float(layer));
    p.set_parameter_4d(id::crop_params, 0, 1, 1, 0);
    p.set_parameter_4d(id::crop_params_2, 0, 0, 0, corrected ? 0.05f : 0.0f);
    p.set_parameter_sampler(id::texture_back, inputs().image);
    p.set_parameter_3d(id::texture_back_params, 0, 0, 1);
    p.set_parameter_4d(id::alpha_bcg_params, corrected ? 0.05f : 0.0f, 1, corrected ? 1.2f : 1.0f, 0);
    p.set_parameter_4d(id::alpha_options, 0, corrected ? 1.0f : 0.0f, 0, 0);
    p.set_parameter_2d(id::bc, corrected ? 0.05f : 0.0f, corrected ? 0.2f : 0.0f);
    p.set_parameter_3d(id::hsl, corrected ? 30.0f : 0.0f, corrected ? 1.2f : 1.0f, corrected ? 0.1f : 0.0f);
    p.set_parameter_3d(id::gamma, corrected ? 1.2f : 1.0f, corrected ? 0.9f : 1.0f, corrected ? 1.1f : 1.0f);
    p.set_parameter_3d(id::gain, corrected ? 1.1f : 1.0f, 1, corrected ? 0.9f : 1.0f);
    p.set_parameter_3d(id::invert, 0, corrected ? 1.0f : 0.0f, 0);
    p.set_parameter_2d(id::input_levels, corrected ? 0.05f : 0.0f, corrected ? 0.95f : 1.0f);
    p.set_parameter_2d(id::output_levels, corrected ? 0.02f : 0.0f, corrected ? 0.98f : 1.0f);
    p.set_parameter_2d(id::shadows, 200, corrected ? 0.3f : 0.0f);
    p.set_parameter_2d(id::midtones, 40, corrected ? 0.2f : 0.0f);
    p.set_parameter_2d(id::highlights, 300, corrected ? 0.1f : 0.0f);
    p.set_parameter_sampler(id::curves_color_map, inputs().curves);
    p.set_parameter_3d(id::curves_color_map_options, corrected ? 1.0f : 0.0f, 4, 1);
}

void draw_layer(benchmark::State& state, bool transform, bool corrected)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    krel::gl::cg::fragment_program program;
    const auto text = transform
                          ? krel::media::fx::transform_fp_program(krel::media::fx::neutral_blend_function)
                          : krel::media::fx::straight_fp_program();
    program.load(text.source, text.entry);
    if (!program.is_loaded())
    {
        state.SkipWithError("the program does not compile");
        return;
    }
    target out(layer, layer, GL_RGBA8);
    set_layer(program, corrected);
    for (auto _ : state)
    {
        program.enable();
        glColor4f(1, 1, 1, 1);
        quad(layer, layer, layer, layer);
        program.disable();
        glFinish();
    }
}

void bm_layer_transform_every_correction_512(benchmark::State& state)
{
    draw_layer(state, true, true);
}
BENCHMARK(bm_layer_transform_every_correction_512)->Unit(benchmark::kMillisecond);

void bm_layer_straight_512(benchmark::State& state)
{
    draw_layer(state, false, false);
}
BENCHMARK(bm_layer_straight_512)->Unit(benchmark::kMillisecond);

void bm_layer_fixed_function_quad_512(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    target out(layer, layer, GL_RGBA8);
    glBindTexture(GL_TEXTURE_RECTANGLE, inputs().image);
    for (auto _ : state)
    {
        glEnable(GL_TEXTURE_RECTANGLE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(1, 1, 1, 1);
        quad(layer, layer, layer, layer);
        glDisable(GL_TEXTURE_RECTANGLE);
        glFinish();
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
}
BENCHMARK(bm_layer_fixed_function_quad_512)->Unit(benchmark::kMillisecond);

constexpr int video_width = 1920;
constexpr int video_height = 1080;

const std::vector<uint8_t>& uyvy_frame()
{
    static const std::vector<uint8_t> frame = noise(size_t(video_width) * video_height * 2);
    return frame;
}

// The converter's work for one frame in memory: upload, draw, finish (the
// output stays on the GPU); with `upload` off only the draw.
void uyvy_on_gpu(benchmark::State& state, bool upload)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    krel::gl::cg::fragment_program program;
    const auto text = krel::video::uyvy_2_rgb_fp_program();
    program.load(text.source, text.entry);
    if (!program.is_loaded())
    {
        state.SkipWithError("the program does not compile");
        return;
    }
    const GLuint frame =
        rectangle_texture(video_width / 2, video_height, GL_RGBA8, GL_BGRA, uyvy_frame().data());
    target out(video_width, video_height, GL_RGB8);
    program.set_parameter_4d(1, float(video_width / 2), float(video_height), 3, 0);
    program.set_parameter_1d(2, 0);
    for (auto _ : state)
    {
        if (upload)
        {
            glBindTexture(GL_TEXTURE_RECTANGLE, frame);
            glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, video_width / 2, video_height, GL_BGRA,
                            GL_UNSIGNED_BYTE, uyvy_frame().data());
            glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        }
        program.enable();
        program.set_parameter_sampler(0, frame);
        quad(video_width, video_height, video_width, video_height);
        program.disable();
        glFinish();
    }
    glDeleteTextures(1, &frame);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void bm_uyvy_to_rgb_fp_1080p_upload_and_draw(benchmark::State& state)
{
    uyvy_on_gpu(state, true);
}
BENCHMARK(bm_uyvy_to_rgb_fp_1080p_upload_and_draw)->Unit(benchmark::kMillisecond);

void bm_uyvy_to_rgb_fp_1080p_draw(benchmark::State& state)
{
    uyvy_on_gpu(state, false);
}
BENCHMARK(bm_uyvy_to_rgb_fp_1080p_draw)->Unit(benchmark::kMillisecond);

void bm_swscale_uyvy422_to_rgb24_1080p(benchmark::State& state)
{
    SwsContext* context =
        sws_getContext(video_width, video_height, AV_PIX_FMT_UYVY422, video_width, video_height,
                       AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    if (context == nullptr)
    {
        state.SkipWithError("no swscale context");
        return;
    }
    std::vector<uint8_t> rgb(size_t(video_width) * video_height * 3);
    const uint8_t* source[1] = {uyvy_frame().data()};
    const int source_stride[1] = {video_width * 2};
    uint8_t* destination[1] = {rgb.data()};
    const int destination_stride[1] = {video_width * 3};
    for (auto _ : state)
    {
        sws_scale(context, source, source_stride, 0, video_height, destination, destination_stride);
        benchmark::DoNotOptimize(rgb.data());
    }
    sws_freeContext(context);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bm_swscale_uyvy422_to_rgb24_1080p)->Unit(benchmark::kMillisecond);

} // namespace
