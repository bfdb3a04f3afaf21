// The scene renderer's projector output and depth maps on llvmpipe, against
// bare GL doing the same drawing in the same run:
// - one projector's output frame (render_primitives with projector_output)
//   of a 20,000-triangle mesh textured with a 1920 x 1080 canvas, two
//   projectors blending in real time, into a 1920 x 1080 framebuffer; the
//   peer draws the same triangles from a vertex buffer with the same texture
//   through a plain textured program into the same framebuffer;
// - the depth maps of four projectors over that mesh; the peer draws the
//   mesh four times depth-only into a framebuffer of the maps' size.
// - the scene render effect's preview of a 10,082-triangle model (a 71 x 71
//   grid) seen through a projector, textured with a 1024 x 1024 layer, into
//   a 1024 x 1024 framebuffer; the peer draws the same triangles from a
//   vertex buffer with the same texture and view into the same framebuffer.
// Every iteration ends with glFinish. Run under a virtual X server with
// software GL.
#include "bench/bench_gl_context.h"
#include "krel/blending/mask_blending.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/media/fx/velkran_fx_impl.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/sg_renderer.h"
#include "tests/krel/sg/sg_test_meshes.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace
{

using krel::math::vector3d;
namespace sg = krel::sg;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int grid = 100; // 100 x 100 quads: 20,000 triangles
constexpr int depth_side = 512;

// A 1920 x 1080 RGBA8 colour target with a depth buffer.
struct target
{
    GLuint fbo = 0, colour = 0, depth = 0;
    target(int w, int h, bool with_colour)
    {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        if (with_colour)
        {
            glGenRenderbuffers(1, &colour);
            glBindRenderbuffer(GL_RENDERBUFFER, colour);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        }
        else
        {
            glDrawBuffer(GL_NONE);
            glReadBuffer(GL_NONE);
        }
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~target()
    {
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &colour);
        glDeleteRenderbuffers(1, &depth);
    }
    target(const target&) = delete;
    target& operator=(const target&) = delete;
};

std::vector<uint8_t> canvas_pixels()
{
    std::vector<uint8_t> p(size_t(width) * height * 4);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t(i * 2654435761u >> 24);
    return p;
}

// The wall (4 x 4 at z = 0, the canvas as its texture) and projectors at
// z = 4 linking it.
struct scene
{
    sg::test::registered_model model{sg::test::make_grid_plane("bench_wall", 2.0, grid)};
    sg::scene_graph graph;
    sg::object* wall = nullptr;
    std::vector<sg::projector*> projectors;

    scene()
    {
        auto o = std::make_shared<sg::object>("bench_wall");
        graph.add_primitive(o, false);
        wall = o.get();
        const std::vector<uint8_t> pixels = canvas_pixels();
        krel::gl::texture_rectangle canvas(true);
        canvas.put_data(width, height, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        wall->set_texture(canvas);
    }

    sg::projector* add_projector(const vector3d& eye)
    {
        auto p = std::make_shared<sg::projector>("");
        graph.add_primitive(p, false);
        sg::view_control& view = p->get_view_control();
        view.frame_.set_identity();
        view.frame_(0, 3) = eye.x();
        view.frame_(1, 3) = eye.y();
        view.frame_(2, 3) = eye.z();
        view.pan_ = view.tilt_ = 0.0;
        view.look_at({eye.x(), eye.y(), 0.0});
        view.view_fovy_ = 30.0;
        view.view_aspect_ratio_ = double(width) / height;
        p->translation_abs_ = eye;
        view.fix_data_.linked_ids.push_back({wall->id_, false});
        projectors.push_back(p.get());
        return p.get();
    }

    // The projector's view-projection, row-major.
    krel::math::matrix_4x4 view_projection(sg::projector& p)
    {
        sg::view_control& view = p.get_view_control();
        view.begin_view_with_pose(p.get_parent_world_matrix(false), view.get_pose());
        return view.view_projection_matrix_;
    }
};

void bm_projector_output_two_projectors_blending(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    scene s;
    sg::projector* a = s.add_projector({-0.5, 0.0, 4.0});
    s.add_projector({0.5, 0.0, 4.0});
    sg::sg_animation_key_interface& keys = s.graph.get_key_interface();
    krel::blending::blending_interface& blending = keys.get_blending_interface();
    // Argument 0: the same frame without blending, to tell the blend
    // computation from the drawing.
    blending.get_options().blending_type =
        state.range(0) != 0 ? krel::blending::blending_type_real_time : krel::blending::blending_type_static;
    sg::mask_blending::prepare_gpu_cache(blending, &s.graph, keys.get_current_state_key());
    krel::blending::blending_parameters_data data;
    sg::projector_output_inputs inputs;
    inputs.texture_data = &data;
    inputs.blending_data = &blending.gpu_cache;
    inputs.blending_settings = &blending.get_options();
    sg::scene_render_settings settings;
    settings.projector_output = true;
    settings.rendering_mode = 3;
    settings.aspect = double(width) / height;

    target t(width, height, true);
    sg::view_control& view = a->get_view_control();
    const auto frame = [&]
    {
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        s.graph.get_renderer().render_primitives(s.graph.get_all_primitives(), nullptr, nullptr, nullptr, a,
                                                 a->get_parent_world_matrix(false), view.get_pose(), view,
                                                 settings, inputs);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFinish();
    };
    frame(); // programs and depth maps
    for (auto _ : state)
        frame();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(bm_projector_output_two_projectors_blending)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

GLuint compile(GLenum kind, const char* text)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// The mesh's triangles as position and texture coordinate, six floats each.
std::vector<float> mesh_triangles(const sg::model_3d& m)
{
    std::vector<float> out;
    for (int f = 0; f < m.face_count(); ++f)
    {
        const std::vector<int> corners = m.face_halfedges(f);
        for (size_t c = 1; c + 1 < corners.size(); ++c)
            for (int h : {corners[0], corners[c], corners[c + 1]})
            {
                const vector3d p = m.positions_[size_t(m.halfedge_vertex(h))];
                const vector3d uv = m.texcoords_[size_t(m.texcoord_wedges_[size_t(h)])];
                out.insert(out.end(),
                           {float(p.x()), float(p.y()), float(p.z()), float(uv.x()), float(uv.y()), 0.0f});
            }
    }
    return out;
}

void bm_bare_textured_mesh(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    scene s;
    sg::projector* a = s.add_projector({-0.5, 0.0, 4.0});
    const krel::math::matrix_4x4 vp = s.view_projection(*a);
    const std::vector<float> vertices = mesh_triangles(*s.model);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);

    const GLuint program = glCreateProgram();
    const GLuint vs = compile(GL_VERTEX_SHADER, R"(#version 120
uniform mat4 view_projection;
uniform vec2 size;
attribute vec3 position;
attribute vec3 uv;
varying vec2 texel;
void main()
{
    texel = uv.xy * size;
    gl_Position = view_projection * vec4(position, 1.0);
})");
    const GLuint fs = compile(GL_FRAGMENT_SHADER, R"(#version 120
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect canvas;
varying vec2 texel;
void main()
{
    gl_FragColor = texture2DRect(canvas, texel);
})");
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "uv");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        state.SkipWithError("the plain program did not link");
        return;
    }
    glUseProgram(program);
    std::vector<float> column_major(16);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            column_major[size_t(c * 4 + r)] = float(vp(r, c));
    glUniformMatrix4fv(glGetUniformLocation(program, "view_projection"), 1, GL_FALSE, column_major.data());
    glUniform2f(glGetUniformLocation(program, "size"), float(width), float(height));
    glUniform1i(glGetUniformLocation(program, "canvas"), 0);
    glUseProgram(0);

    target t(width, height, true);
    const krel::gl::texture& canvas = *s.wall->get_texture();
    const auto count = GLsizei(vertices.size() / 6);
    for (auto _ : state)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_RECTANGLE, canvas.get_id());
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        glDrawArrays(GL_TRIANGLES, 0, count);
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        glUseProgram(0);
        glDisable(GL_DEPTH_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteBuffers(1, &buffer);
}
BENCHMARK(bm_bare_textured_mesh)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_depth_maps_four_projectors(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    scene s;
    for (double x : {-1.2, -0.4, 0.4, 1.2})
        s.add_projector({x, 0.0, 4.0});
    sg::sg_renderer& renderer = s.graph.get_renderer();
    renderer.load_programs();
    renderer.set_all_projector_depth_maps(true);
    const std::vector<sg::primitive*>& all = s.graph.get_all_primitives();
    renderer.update_depth_maps(all, all, true);
    glFinish();
    for (auto _ : state)
    {
        renderer.set_depth_maps_dirty();
        renderer.update_depth_maps(all, all, true);
        glFinish();
    }
    state.counters["maps"] = double(renderer.get_depth_map_entries().size());
}
BENCHMARK(bm_depth_maps_four_projectors)->Unit(benchmark::kMillisecond)->UseRealTime();

void bm_bare_depth_only_four_draws(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    scene s;
    std::vector<krel::math::matrix_4x4> views;
    for (double x : {-1.2, -0.4, 0.4, 1.2})
        views.push_back(s.view_projection(*s.add_projector({x, 0.0, 4.0})));
    std::vector<float> positions;
    const std::vector<float> vertices = mesh_triangles(*s.model);
    for (size_t i = 0; i < vertices.size(); i += 6)
        positions.insert(positions.end(), {vertices[i], vertices[i + 1], vertices[i + 2]});
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * sizeof(float)), positions.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    target t(depth_side, depth_side, false);
    const auto count = GLsizei(positions.size() / 3);
    for (auto _ : state)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, depth_side, depth_side);
        glEnable(GL_DEPTH_TEST);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        for (const krel::math::matrix_4x4& vp : views)
        {
            glClear(GL_DEPTH_BUFFER_BIT);
            glMatrixMode(GL_PROJECTION);
            glLoadTransposeMatrixd(vp.data_);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glDrawArrays(GL_TRIANGLES, 0, count);
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisable(GL_DEPTH_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFinish();
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDeleteBuffers(1, &buffer);
}
BENCHMARK(bm_bare_depth_only_four_draws)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int preview_side = 1024;
constexpr int preview_grid = 71; // 71 x 71 quads: 10,082 triangles

// The preview's model (a 4 x 4 wall) and a projector 4 units in front of it
// with a square view.
struct preview_scene
{
    sg::test::registered_model model{sg::test::make_grid_plane("bench_preview_wall", 2.0, preview_grid)};
    sg::scene_graph graph;
    sg::object* wall = nullptr;
    sg::projector* camera = nullptr;
    krel::gl::texture_rectangle layer{false};

    preview_scene()
    {
        auto o = std::make_shared<sg::object>("bench_preview_wall");
        graph.add_primitive(o, false);
        wall = o.get();
        auto p = std::make_shared<sg::projector>("");
        graph.add_primitive(p, false);
        camera = p.get();
        sg::view_control& view = camera->get_view_control();
        view.frame_.set_identity();
        view.frame_(2, 3) = 4.0;
        view.pan_ = view.tilt_ = 0.0;
        view.look_at({0.0, 0.0, 0.0});
        view.view_fovy_ = 50.0;
        view.view_aspect_ratio_ = 1.0;
        camera->translation_abs_ = {0.0, 0.0, 4.0};
        std::vector<uint8_t> pixels(size_t(preview_side) * preview_side * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 2654435761u >> 24);
        layer.put_data(preview_side, preview_side, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    }

    krel::math::matrix_4x4 view_projection()
    {
        sg::view_control& view = camera->get_view_control();
        view.begin_view_with_pose(camera->get_parent_world_matrix(false), view.get_pose());
        return view.view_projection_matrix_;
    }
};

void bm_velkran_preview_10k_triangles(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    preview_scene s;
    krel::media::fx::fx_factory& factory = *krel::media::fx::fx_factory::instance();
    factory.register_effects();
    factory.set_scene_graph(&s.graph);
    std::unique_ptr<krel::media::fx::light_fx> made = factory.create_fx("velkran_fx");
    auto* effect = dynamic_cast<krel::media::fx::velkran_fx*>(made.get());
    if (effect == nullptr)
    {
        state.SkipWithError("the effect is not registered");
        return;
    }
    effect->set_current_model(s.wall->id_);
    effect->set_current_virtual_camera(s.camera->id_);
    effect->set_input_texture(0, s.layer);
    target t(preview_side, preview_side, true);
    const auto frame = [&]
    {
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, preview_side, preview_side);
        effect->run(preview_side, preview_side);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFinish();
    };
    frame(); // display lists
    for (auto _ : state)
        frame();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    made.reset();
    factory.set_scene_graph(nullptr);
}
BENCHMARK(bm_velkran_preview_10k_triangles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same triangles from a vertex buffer through the fixed-function
// pipeline, the same view and texture, into the same framebuffer.
void bm_bare_preview_10k_triangles(benchmark::State& state)
{
    if (!gl_ready())
    {
        state.SkipWithError("no GL context");
        return;
    }
    preview_scene s;
    const krel::math::matrix_4x4 vp = s.view_projection();
    const std::vector<float> vertices = mesh_triangles(*s.model);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    target t(preview_side, preview_side, true);
    const auto count = GLsizei(vertices.size() / 6);
    for (auto _ : state)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, preview_side, preview_side);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadTransposeMatrixd(vp.data_);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glScaled(preview_side, preview_side, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glEnable(GL_TEXTURE_RECTANGLE);
        glBindTexture(GL_TEXTURE_RECTANGLE, s.layer.get_id());
        glColor4f(1, 1, 1, 1);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 6 * sizeof(float), nullptr);
        glTexCoordPointer(3, GL_FLOAT, 6 * sizeof(float), reinterpret_cast<const void*>(3 * sizeof(float)));
        glDrawArrays(GL_TRIANGLES, 0, count);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        glDisable(GL_TEXTURE_RECTANGLE);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glDisable(GL_DEPTH_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDeleteBuffers(1, &buffer);
}
BENCHMARK(bm_bare_preview_10k_triangles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
