// The small scene programs on a real context: the LED processor's wrapped
// texture with brightness and contrast, and a float texture shown as grey.
#include "krel/sg/scene_programs.h"
#include "tests/krel/sg/scene_surface.h"
#include "tests/support/program_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using gl::cg::fragment_program;
namespace type = gl::cg::type;
using gl::test::draw_options;
using gl::test::program_inputs;
using gl::test::test_texture;
using namespace gl::test; // vector arithmetic
using test::scene_surface;

class scene_program_test : public gl::test::program_fixture
{
};

TEST_F(scene_program_test, led_output_wraps_around_and_takes_brightness_and_contrast)
{
    fragment_program program;
    ASSERT_TRUE(load(program, led_processor_render_fp_program()));
    EXPECT_TRUE(gl::test::has_parameters(program, {{"texture", type::sampler_rect},
                                                   {"tex_size", type::float2},
                                                   {"brightness", type::float1},
                                                   {"contrast", type::float1}}));
    const int w = 32;
    std::vector<float> texels;
    for (int x = 0; x < w; ++x)
        texels.insert(texels.end(), {float(x) / w, 0.5f, 1.0f - float(x) / w, 0.8f});
    const auto texture = test_texture::from_floats(test_texture::rectangle, w, 1, 4, texels);
    // Coordinates from -16 to 16: the left half reads the texture's right half.
    draw_options options;
    options.width = w;
    options.height = 1;
    options.tex_coords = {-16.0f, 0.0f, 16.0f, 1.0f};
    options.color = {0.5f, 1.0f, 1.0f, 0.5f};
    const float brightness = 0.1f;
    const float contrast = 1.5f;
    const auto out = gl::test::draw_program(program,
                                            program_inputs()
                                                .sampler(0, texture.id())
                                                .value(1, {float(w), 1.0f})
                                                .value(2, {brightness})
                                                .value(3, {contrast}),
                                            options);
    for (int x = 0; x < w; ++x)
    {
        const int texel = (x - 16 + w) % w;
        const float* t = &texels[size_t(texel) * 4];
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(out.at(x, 0)[c], (options.color[c] * t[c] + brightness) * contrast, 1e-5)
                << "pixel " << x;
        EXPECT_NEAR(out.at(x, 0)[3], options.color[3] * t[3], 1e-6);
    }
    // tc.x = -10 (pixel 6, centre -9.5) reads the texel 10 from the right edge.
    EXPECT_NEAR(out.at(6, 0)[0], (0.5f * float(w - 10) / w + brightness) * contrast, 1e-5);
}

TEST_F(scene_program_test, a_float_texture_shows_its_red_as_grey)
{
    fragment_program program;
    ASSERT_TRUE(load(program, display_float_tex_fp_program()));
    EXPECT_TRUE(gl::test::has_parameters(program, {{"texture", type::sampler_rect}}));
    const auto texture = test_texture::from_floats(test_texture::rectangle, 3, 1, 1, {0.25f, 3.5f, -1.0f},
                                                   gl::test::format::r32f);
    draw_options options;
    options.width = 3;
    options.height = 1;
    const auto out = gl::test::draw_program(program, program_inputs().sampler(0, texture.id()), options);
    const float reds[] = {0.25f, 3.5f, -1.0f};
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(out.at(x, 0), (std::array<float, 4>{reds[x], reds[x], reds[x], 1.0f}));
}

// The scene editor's programs: every entry compiles from the prepared text
// with its parameter table.
TEST_F(scene_program_test, every_scene_entry_compiles_from_the_prepared_text_with_its_parameters)
{
    EXPECT_NE(scene_programs_source.find("MAX_NUM_PJ"), std::string_view::npos);
    const std::string& prepared = prepared_scene_programs_source();
    EXPECT_EQ(prepared.find("MAX_NUM_PJ"), std::string::npos);
    EXPECT_EQ(&prepared, &prepared_scene_programs_source()) << "one copy serves every compilation";
    EXPECT_EQ(depth_gl_vp_program().source, prepared);

    struct vertex_case
    {
        gl::program_text text;
        std::vector<gl::test::expected_parameter> parameters;
    };
    const vertex_case vertex_cases[] = {
        {depth_gl_vp_program(),
         {{"mvp", type::float4x4}, {"object", type::float4x4}, {"params", type::float3}}},
        {shading_gl_vp_program(), {{"mvp", type::float4x4}, {"object", type::float4x4}}},
        {shadow_gl_vp_program(),
         {{"mvp", type::float4x4}, {"object", type::float4x4}, {"params", type::float4}}},
        {texture_rendering_vp_program(), {{"projection", type::float4x4}, {"modelview", type::float4x4}}},
    };
    for (const auto& c : vertex_cases)
    {
        gl::cg::vertex_program program;
        program.load(c.text.source, c.text.entry);
        ASSERT_TRUE(program.is_loaded()) << c.text.entry << (errors().empty() ? "" : "\n" + errors().front());
        EXPECT_TRUE(gl::test::has_parameters(program, c.parameters));
    }
    const vertex_case fragment_cases[] = {
        {depth_gl_fp_program(), {{"mvp", type::float4x4}, {"params", type::float4}}},
        {shading_gl_fp_program(),
         {{"camera_center", type::float3},
          {"ambient_color", type::float3},
          {"diffuse_color", type::float3},
          {"specular_color", type::float4},
          {"light_pos", type::float4, 100},
          {"light_color", type::float3, 100},
          {"light_params", type::float4},
          {"object_params", type::float4}}},
        {single_pass_fp_program(),
         {{"cam_center", type::float3},
          {"pj_depth_map_3d", type::sampler3d},
          {"pj_pov_tex", type::sampler_rect},
          {"pj_params_tex", type::sampler_rect},
          {"video_tex", type::sampler_rect},
          {"video_tex_params", type::float3},
          {"global_params", type::float4},
          {"study_params", type::float4},
          {"ambient_color", type::float3},
          {"diffuse_color", type::float3},
          {"specular_color", type::float4},
          {"blend_params", type::float4},
          {"uv_resize_params", type::float4}}},
        {led_gl_fp_program(),
         {{"video_tex", type::sampler_rect},
          {"video_tex_params", type::float3},
          {"processor_param", type::float4},
          {"cam_center", type::float3},
          {"coverage_bb", type::float4}}},
        {light_beam_fp_program(),
         {{"eye_center", type::float3},
          {"PJ_center", type::float4},
          {"light_params", type::float4},
          {"pj0_mvp", type::float4x4},
          {"pj0_depth_map", type::sampler3d},
          {"shadow_params", type::float4},
          {"anim_params", type::float4}}},
        {tex_coord_fp_program(), {}},
        {color_invert_fp_program(),
         {{"alpha", type::float1}, {"texture_size", type::float2}, {"texture", type::sampler_rect}}},
    };
    for (const auto& c : fragment_cases)
    {
        fragment_program program;
        ASSERT_TRUE(load(program, c.text));
        EXPECT_TRUE(gl::test::has_parameters(program, c.parameters));
    }
}

std::vector<float> f3(const vec3& v)
{
    return {float(v[0]), float(v[1]), float(v[2])};
}

std::vector<float> f4(const vec4& v)
{
    return {float(v[0]), float(v[1]), float(v[2]), float(v[3])};
}

double cg_fmod(double a, double b)
{
    return a - b * std::trunc(a / b);
}

// A 3D depth map of 4 × 4 texels a slice, every texel of a slice holding one
// depth (red and green) and an object index (blue).
GLuint make_depth_map(const std::vector<double>& slice_depths)
{
    std::vector<float> texels;
    for (double depth : slice_depths)
        for (int i = 0; i < 16; ++i)
            texels.insert(texels.end(), {float(depth), float(depth), 1.0f});
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_3D, id);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB32F, 4, 4, GLsizei(slice_depths.size()), 0, GL_RGB, GL_FLOAT,
                 texels.data());
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glTexParameteri(GL_TEXTURE_3D, wrap, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_3D, 0);
    return id;
}

// Loads a vertex entry of the scene text.
::testing::AssertionResult load_vertex(gl::cg::vertex_program& program, const gl::program_text& text)
{
    program.load(text.source, text.entry);
    if (program.is_loaded())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << text.entry << " does not compile";
}

// A fragment program that shows one texture coordinate the vertex stage
// handed on.
const char* const show_unit_source = R"(
uniform float unit;
void show_fp()
{
    int u = int(unit);
    gl_FragColor = u == 3 ? gl_TexCoord[3] : (u == 4 ? gl_TexCoord[4] : gl_TexCoord[0]);
}
)";

TEST_F(scene_program_test, depth_maps_hold_the_depth_over_100_and_the_object_index)
{
    gl::cg::vertex_program vp;
    fragment_program fp;
    ASSERT_TRUE(load_vertex(vp, depth_gl_vp_program()));
    ASSERT_TRUE(load(fp, depth_gl_fp_program()));
    // The vertex stage maps object x, y straight to the target; the object
    // is a tilted plane placed in the world by `object`; the fragment stage
    // projects the world position through the depth camera.
    const mat4 vertex_mvp = scaling(1, 1, 0.1);
    const mat4 object = translation(0.3, -0.2, -1) * rotation(1, 20) * scaling(1.5, 1, 1);
    const mat4 camera = frustum(-0.6, 0.6, -0.5, 0.5, 1, 30) * look_at({0.5, 1, 6}, {0, 0, 0});
    auto plane_z = [](double x, double y) { return 0.3 * x + 0.2 * y + 0.1; };
    vp.set_matrix(0, vertex_mvp.m.data());
    vp.set_matrix(1, object.m.data());
    const int w = 16;
    const int h = 12;
    draw_options options;
    options.width = w;
    options.height = h;
    options.geometry = [&]
    {
        vp.enable();
        glBegin(GL_QUADS);
        for (const auto& [x, y] : {std::pair{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}})
            glVertex3d(x, y, plane_z(x, y));
        glEnd();
        vp.disable();
    };
    const float index = 7;
    program_inputs in;
    in.value(1, {index, 0, 0, 0});
    options.before = [&] { fp.set_matrix(0, camera.m.data()); };
    const auto out = gl::test::draw_program(fp, in, options);
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
        {
            const double x = (px + 0.5) / w * 2 - 1;
            const double y = (py + 0.5) / h * 2 - 1;
            const vec4 world = object * vec4{x, y, plane_z(x, y), 1};
            const double z = (camera * world)[2];
            const auto got = out.at(px, py);
            EXPECT_NEAR(got[0], z / 100, 2e-6) << px << ", " << py;
            EXPECT_NEAR(got[1], z / 100, 2e-6);
            EXPECT_EQ(got[2], index);
        }
}

TEST_F(scene_program_test, the_shading_vertex_stages_turn_and_flip_normals)
{
    fragment_program show;
    show.load(show_unit_source, "show_fp");
    ASSERT_TRUE(show.is_loaded());
    const mat4 object =
        translation(0.2, 0.1, 0) * rotation(2, 30) * rotation(0, -25) * scaling(0.5, 0.8, 1.2);
    const mat4 mvp = scaling(1, 1, 0.1);
    const std::vector<std::pair<vec3, vec3>> vertices = {
        {{0.3, 0.2, 0}, {0, 0, 2}}, {{-0.5, 0.4, 0.5}, {1, 1, 0}}, {{0.6, -0.6, -0.4}, {-0.3, 0.2, 0.9}}};
    struct row
    {
        gl::program_text text;
        float flip; // shadow_gl_vp's params.x
        double sign;
    };
    const row rows[] = {
        {shading_gl_vp_program(), 0, 1},
        {shadow_gl_vp_program(), 0.4f, 1},
        {shadow_gl_vp_program(), 0.6f, -1},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.text.entry << " " << r.flip);
        gl::cg::vertex_program vp;
        ASSERT_TRUE(load_vertex(vp, r.text));
        vp.set_matrix(0, mvp.m.data());
        vp.set_matrix(1, object.m.data());
        if (vp.get_parameter_count() > 2)
            vp.set_parameter_4d(2, r.flip, 0, 0, 0);
        for (const float unit : {3.0f, 4.0f})
        {
            draw_options options;
            options.width = 32;
            options.height = 32;
            options.geometry = [&]
            {
                vp.enable();
                glPointSize(1);
                glBegin(GL_POINTS);
                for (const auto& [p, n] : vertices)
                {
                    glNormal3d(n[0], n[1], n[2]);
                    glVertex3d(p[0], p[1], p[2]);
                }
                glEnd();
                vp.disable();
            };
            const auto out = gl::test::draw_program(show, program_inputs().value(0, {unit}), options);
            for (const auto& [p, n] : vertices)
            {
                const int px = int(std::floor((p[0] + 1) / 2 * 32));
                const int py = int(std::floor((p[1] + 1) / 2 * 32));
                const vec4 expected = unit == 3.0f ? vec4{0, 0, 0, 0} : object * point(p);
                vec4 want = expected;
                if (unit == 3.0f)
                {
                    const vec3 turned = normalize(object.rotate(normalize(n * r.sign)));
                    want = {turned[0], turned[1], turned[2], 0};
                }
                for (size_t c = 0; c < 4; ++c)
                    EXPECT_NEAR(out.at(px, py)[c], want[c], 1e-5) << "unit " << unit << " component " << c;
            }
        }
    }
}

struct light
{
    vec3 position;
    double power;
    vec3 color;
};

TEST_F(scene_program_test, shading_with_lights_matches_the_reference)
{
    fragment_program program;
    ASSERT_TRUE(load(program, shading_gl_fp_program()));
    const int w = 24;
    const int h = 16;
    // A floor patch whose (unnormalised) normal leans across it.
    scene_surface surface =
        scene_surface::plane(w, h, {-1, -0.8, -0.5}, {2.2, 0, 0.3}, {0, 1.6, 0}, {0, 0, 1});
    surface.units[test::unit_normal] = {{0.1, -0.2, 1, 0}, {0.4, 0, 0, 0}, {0, 0.3, 0.1, 0}};
    const vec3 camera{0.4, -1.5, 3};
    const vec3 ambient{0.05, 0.04, 0.03};
    const vec3 diffuse{0.7, 0.6, 0.5};
    const vec4 specular{0.3, 0.35, 0.4, 6};
    const std::vector<light> lights = {{{-0.5, 0.3, 1.2}, 0.012, {1, 0.9, 0.8}},
                                       {{1.1, -0.4, 0.9}, 0.007, {0.3, 0.5, 1}}};
    auto reference = [&](const vec3& P, vec3 N, int count, bool flip)
    {
        if (flip)
            N = -N;
        vec3 rgb = ambient;
        const vec3 E = normalize(camera - P);
        for (int i = 0; i < count && i < int(lights.size()); ++i)
        {
            vec3 L = lights[size_t(i)].position - P;
            const double d = length(L);
            L = L * (1 / d);
            const double falloff = 100 * lights[size_t(i)].power / (d * d);
            rgb = rgb + lights[size_t(i)].color * diffuse * (std::clamp(dot(N, L), 0.0, 1.0) * falloff);
            const vec3 H = (L + E) * 0.5;
            rgb = rgb + lights[size_t(i)].color * xyz(specular) *
                            (std::pow(std::clamp(dot(N, H), 0.0, 1.0), specular[3]) * falloff);
        }
        const double s = std::fabs(dot(E, N));
        return rgb + (diffuse * s + xyz(specular) * std::pow(s, specular[3])) * 0.5;
    };
    std::vector<float> positions(400, 0.0f);
    std::vector<float> colors(300, 0.0f);
    for (size_t i = 0; i < lights.size(); ++i)
    {
        std::copy_n(f4({lights[i].position[0], lights[i].position[1], lights[i].position[2], lights[i].power})
                        .begin(),
                    4, positions.begin() + ptrdiff_t(4 * i));
        std::copy_n(f3(lights[i].color).begin(), 3, colors.begin() + ptrdiff_t(3 * i));
    }
    struct row
    {
        float count; // light_params.w
        int lights;  // that light
        bool flip;
    };
    // "Each light below the count": 1.5 counts two; past the 100 the arrays
    // hold, the rest are left out.
    for (const row& r : {row{2, 2, false}, row{1, 1, false}, row{1.5f, 2, false}, row{0, 0, false},
                         row{2, 2, true}, row{250, 2, false}})
    {
        SCOPED_TRACE(testing::Message() << "count " << r.count << (r.flip ? " flipped" : ""));
        program_inputs in;
        in.value(0, f3(camera))
            .value(1, f3(ambient))
            .value(2, f3(diffuse))
            .value(3, f4(specular))
            .value(4, positions)
            .value(6, {0, 0, 0, r.count})
            .value(7, {r.flip ? 1.0f : 0.0f, 0, 0, 0});
        draw_options options;
        options.width = w;
        options.height = h;
        options.color = {1, 1, 1, 0.6f};
        options.before = [&] { program.set_parameter_array_3d(5, 0, 100, colors.data()); };
        options.geometry = surface.geometry();
        const auto out = gl::test::draw_program(program, in, options);
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px)
            {
                const vec3 expected =
                    reference(surface.position(px, py), surface.normal(px, py), r.lights, r.flip);
                for (size_t c = 0; c < 3; ++c)
                    ASSERT_NEAR(out.at(px, py)[c], expected[c], 2e-5 * std::max(1.0, expected[c]))
                        << px << ", " << py;
                ASSERT_NEAR(out.at(px, py)[3], 0.6, 1e-6);
            }
    }
}

TEST_F(scene_program_test, led_screens_show_dots_close_up_and_flat_video_from_400_pitches)
{
    fragment_program program;
    ASSERT_TRUE(load(program, led_gl_fp_program()));
    const int vw = 6;
    const int vh = 4;
    std::vector<float> video;
    for (int y = 0; y < vh; ++y)
        for (int x = 0; x < vw; ++x)
            video.insert(video.end(), {0.1f + 0.15f * float(x), 0.2f + 0.2f * float(y), 0.5f, 0.8f});
    const auto texture = test_texture::from_floats(test_texture::rectangle, vw, vh, 4, video);
    const vec4 coverage{0.1, 0.2, 0.7, 0.6};
    const double pitch = 0.01;
    const int w = 60;
    const int h = 30;
    // A long wall from the camera out past 400 pitches (4 units).
    const scene_surface surface = scene_surface::plane(w, h, {0, -0.5, 0}, {6, 0, 0}, {0, 1, 0}, {0, 0, 1});
    auto reference = [&](vec2 t, const vec3& P, const vec3& camera, bool& fragile)
    {
        const vec2 p{(t[0] - coverage[0]) / coverage[2], (t[1] - coverage[1]) / coverage[3]};
        const vec2 at{p[0] * vw, p[1] * vh};
        vec4 v;
        if (p[0] < 0 || p[1] < 0 || p[0] > 1 || p[1] > 1)
        {
            const double stripe = std::fabs(t[0] + t[1] / vh * vw) * 50;
            fragile = fragile || std::fabs(stripe - std::round(stripe)) < 1e-3;
            const double k = cg_fmod(std::floor(stripe), 2);
            v = {0.5 * k, 0, 0.1 * k, 1};
        }
        else
        {
            for (double c : at)
                fragile = fragile || std::fabs(c - std::round(c)) < 1e-3;
            const size_t texel =
                (size_t(std::clamp(int(at[1]), 0, vh - 1)) * vw + size_t(std::clamp(int(at[0]), 0, vw - 1))) *
                4;
            v = {video[texel], video[texel + 1], video[texel + 2], video[texel + 3]};
        }
        const double mx = cg_fmod(at[0], 1) * 2 - 1;
        const double my = cg_fmod(at[1], 1) * 2 - 1;
        const double dot_weight = 1 - (mx * mx + my * my);
        const double f = std::clamp(length(camera - P) / (400 * pitch), 0.0, 1.0);
        vec4 out;
        for (size_t c = 0; c < 4; ++c)
            out[c] = v[c] * dot_weight + (v[c] - v[c] * dot_weight) * f;
        return out;
    };
    for (const vec3& camera : {vec3{0, 0, 0}, vec3{1.5, 0.2, 0.5}, vec3{-5, 0, 0}})
    {
        SCOPED_TRACE(testing::Message() << "camera at x " << camera[0]);
        program_inputs in;
        in.sampler(0, texture.id())
            .value(1, {float(vw), float(vh), 1})
            .value(2, {200, 150, float(pitch), 0})
            .value(3, f3(camera))
            .value(4, f4(coverage));
        draw_options options;
        options.width = w;
        options.height = h;
        options.geometry = surface.geometry();
        const auto out = gl::test::draw_program(program, in, options);
        int compared = 0;
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px)
            {
                const vec4 t = surface.at(test::unit_tex_coord, px, py);
                bool fragile = false;
                const vec4 expected = reference({t[0], t[1]}, surface.position(px, py), camera, fragile);
                if (fragile)
                    continue;
                ++compared;
                for (size_t c = 0; c < 4; ++c)
                    ASSERT_NEAR(out.at(px, py)[c], expected[c], 1e-4) << px << ", " << py << " channel " << c;
            }
        EXPECT_GT(compared, w * h * 3 / 4);
    }
    // At the camera: the pure dot (its centre is the texel's colour, its rim
    // dark); from 400 pitches on: the flat texel.
    const vec2 texel_centre{coverage[0] + coverage[2] * 2.5 / vw, coverage[1] + coverage[3] * 1.5 / vh};
    const vec2 texel_rim{coverage[0] + coverage[2] * 2.02 / vw, coverage[1] + coverage[3] * 1.5 / vh};
    const vec3 P{1, 1, 1};
    struct row
    {
        vec2 t;
        vec3 camera;
        double weight; // of the texel's colour
    };
    for (const row& r :
         {row{texel_centre, P, 1.0}, row{texel_rim, P, 1 - 0.96 * 0.96},
          row{texel_rim, P + vec3{0, 0, 400 * pitch}, 1.0}, row{texel_rim, P + vec3{3, 3, 3}, 1.0}})
    {
        draw_options options;
        options.geometry = scene_surface::at_point(P, {0, 0, 1}, r.t).geometry();
        program_inputs in;
        in.sampler(0, texture.id())
            .value(1, {float(vw), float(vh), 1})
            .value(2, {200, 150, float(pitch), 0})
            .value(3, f3(r.camera))
            .value(4, f4(coverage));
        const auto out = gl::test::draw_program(program, in, options);
        const float* texel = &video[(1 * vw + 2) * 4];
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(out.at(0, 0)[c], texel[c] * r.weight, 2e-4) << "weight " << r.weight;
    }
}

double noise2(const vec3& p)
{
    const vec3 i{std::floor(p[0]), std::floor(p[1]), std::floor(p[2])};
    const double base = i[0] + 57 * i[1] + 21 * i[2];
    std::array<double, 4> a{base, base + 57, base + 21, base + 78};
    vec3 f;
    for (size_t k = 0; k < 3; ++k)
        f[k] = 0.5 - 0.5 * std::cos((p[k] - i[k]) * 3.14159265);
    for (double& v : a)
        v = std::sin(std::cos(v) * v) +
            (std::sin(std::cos(1 + v) * (1 + v)) - std::sin(std::cos(v) * v)) * f[0];
    const double x = a[0] + (a[1] - a[0]) * f[1];
    const double y = a[2] + (a[3] - a[2]) * f[1];
    return (x + (y - x) * f[2]) / 2 + 0.5;
}

TEST_F(scene_program_test, light_beams_fade_in_from_1000_to_10000_lux_and_hide_behind_occluders)
{
    fragment_program program;
    ASSERT_TRUE(load(program, light_beam_fp_program()));
    const vec3 eye{0.5, -3, 1};
    const vec4 pj{0, 0, 4, 0.7}; // centre, noise scale
    const double fov = 30 * 3.14159265 / 180;
    const double aspect = 1.6;
    const double opacity = 0.8;
    const double time = 1.25;
    const mat4 pj_mvp = frustum(-0.4, 0.4, -0.25, 0.25, 1, 20) * look_at(xyz(pj), {0, 0, 0});
    auto lux_at = [&](const vec3& P, double power)
    {
        const double H = 2 * length(P - xyz(pj)) * std::tan(fov / 2);
        return power / (aspect * H * H);
    };
    auto reference = [&](const vec3& P, const vec3& N, double power)
    {
        const double v = dot(N, normalize(eye - P));
        const double brightness = (lux_at(P, power) - 1000) / 9000;
        const double scatter = 0.1 + std::pow(std::fabs(v), 1.5);
        return std::clamp(brightness * scatter, 0.0, 1.0) * noise2(P * pj[3] + vec3{0, -time, 0}) * opacity;
    };
    const double power = 10000;
    auto inputs = [&](double power_value, vec4 shadow, GLuint depth_map)
    {
        program_inputs in;
        in.value(0, f3(eye))
            .value(1, f4(pj))
            .value(2, {float(power_value), float(fov), float(aspect), float(opacity)})
            .sampler(4, depth_map)
            .value(5, f4(shadow))
            .value(6, {float(time), 0, 0, 0});
        return in;
    };
    const GLuint open_map = make_depth_map({0.0});
    // A wall leaning away from the beam: distances from 0.9 to 6.5, so from
    // about 28,000 down to 500 lux.
    const int w = 24;
    const int h = 24;
    const scene_surface wall =
        scene_surface::plane(w, h, {-0.5, -0.5, 3.5}, {3, 0, -1}, {0, 3, -4}, normalize(vec3{0.3, 0.4, 1}));
    draw_options options;
    options.width = w;
    options.height = h;
    options.color = {0.9f, 0.6f, 0.3f, 1};
    options.geometry = wall.geometry();
    options.before = [&] { program.set_matrix(3, pj_mvp.m.data()); };
    auto out = gl::test::draw_program(program, inputs(power, {0, 0, 0, 0}, open_map), options);
    int dark = 0;
    int bright = 0;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
        {
            const vec3 P = wall.position(px, py);
            const double expected = reference(P, wall.normal(px, py), power);
            dark += lux_at(P, power) <= 1000;
            bright += lux_at(P, power) >= 10000;
            const auto got = out.at(px, py);
            ASSERT_NEAR(got[3], expected, 2e-4) << px << ", " << py;
            EXPECT_NEAR(got[0], 0.9, 1e-6);
            EXPECT_NEAR(got[2], 0.3, 1e-6);
        }
    EXPECT_GT(dark, 0);
    EXPECT_GT(bright, 0);

    // At exactly 1,000 lux the beam is invisible; at 10,000 facing the eye
    // it is the noise times the opacity.
    const vec3 P{0.2, 0.1, 1};
    const vec3 N = normalize(eye - P);
    const double power_1000 = 1000 / lux_at(P, 1);
    for (const double factor : {1.0, 10.0})
    {
        draw_options point_options;
        point_options.geometry = scene_surface::at_point(P, N).geometry();
        point_options.before = options.before;
        const auto got = gl::test::draw_program(program, inputs(power_1000 * factor, {0, 0, 0, 0}, open_map),
                                                point_options);
        EXPECT_NEAR(got.at(0, 0)[3], factor == 1 ? 0.0 : noise2(P * pj[3] + vec3{0, -time, 0}) * opacity,
                    2e-4);
    }

    // Shadows: fragments behind the stored depth by more than the offset
    // are discarded (the target keeps what it held), the others drawn.
    const vec4 q = pj_mvp * point(P);
    const double own = q[2] / 100;
    const GLuint maps[] = {make_depth_map({0.5, own - 0.01}), make_depth_map({own + 0.01, 0.5}),
                           make_depth_map({0.0, 0.0}), make_depth_map({own - 0.003})};
    struct row
    {
        GLuint map;
        double slice;
        bool on;
        bool discarded;
    };
    for (const row& r :
         {row{maps[0], 0.75, true, true}, row{maps[0], 0.25, true, false}, row{maps[1], 0.25, true, false},
          row{maps[0], 0.75, false, false}, row{maps[2], 0.75, true, false}, row{maps[3], 0.5, true, false}})
    {
        draw_options point_options;
        point_options.geometry = scene_surface::at_point(P, N).geometry();
        point_options.before = options.before;
        point_options.clear = {0.25f, 0.25f, 0.25f, 0.25f};
        const auto got = gl::test::draw_program(
            program, inputs(power_1000 * 10, {r.on ? 4.0 : 0.0, 4, 0.005, r.slice}, r.map), point_options);
        EXPECT_EQ(got.at(0, 0)[0] == 0.25f, r.discarded) << "slice " << r.slice << (r.on ? " on" : " off");
    }
    glDeleteTextures(1, &open_map);
    for (GLuint map : maps)
        glDeleteTextures(1, &map);
}

TEST_F(scene_program_test, texture_coordinates_and_the_inverted_texture_space_view)
{
    fragment_program coordinates;
    ASSERT_TRUE(load(coordinates, tex_coord_fp_program()));
    const int w = 10;
    const int h = 6;
    const scene_surface surface =
        scene_surface::plane(w, h, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-0.5, 0.25, 1.5, 0.75});
    draw_options options;
    options.width = w;
    options.height = h;
    options.geometry = surface.geometry();
    const auto out = gl::test::draw_program(coordinates, {}, options);
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
        {
            const vec4 t = surface.at(test::unit_tex_coord, px, py);
            const auto got = out.at(px, py);
            EXPECT_NEAR(got[0], t[0], 1e-6);
            EXPECT_NEAR(got[1], t[1], 1e-6);
            EXPECT_EQ(got[2], 1.0f);
            EXPECT_EQ(got[3], 1.0f);
        }

    // A mesh laid out in its texture space: wherever its vertices are, each
    // is drawn at projection × modelview × (u, v, -0.5, 1), and the view shows
    // the texture inverted.
    gl::cg::vertex_program layout;
    fragment_program invert;
    ASSERT_TRUE(load_vertex(layout, texture_rendering_vp_program()));
    ASSERT_TRUE(load(invert, color_invert_fp_program()));
    const int tw = 5;
    const int th = 3;
    std::vector<float> texels;
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x)
            texels.insert(texels.end(), {0.1f * float(x), 0.3f * float(y), 0.9f, 1});
    const auto texture = test_texture::from_floats(test_texture::rectangle, tw, th, 4, texels);
    const mat4 projection = frustum(-0.5, 0.5, -0.5, 0.5, 0.25, 10);
    const mat4 modelview = translation(-0.5, -0.5, 0);
    layout.set_matrix(0, projection.m.data());
    layout.set_matrix(1, modelview.m.data());
    const int size = 40;
    draw_options view;
    view.width = size;
    view.height = size;
    view.clear = {0.5f, 0.5f, 0.5f, 0.5f};
    view.geometry = [&]
    {
        layout.enable();
        glBegin(GL_TRIANGLES);
        const double corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 6; ++i)
        {
            glTexCoord2d(corners[i][0], corners[i][1]);
            glVertex3d(10.0 * i, -3.0 * i, 7.0); // the positions do not matter
        }
        glEnd();
        layout.disable();
    };
    const auto shown = gl::test::draw_program(
        invert, program_inputs().value(0, {0.4f}).value(1, {float(tw), float(th)}).sampler(2, texture.id()),
        view);
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px)
        {
            // (u - 0.5) · (2 · 0.25) / 0.5 is the normalised x: u = x + 0.5.
            const double u = (px + 0.5) / size * 2 - 1 + 0.5;
            const double v = (py + 0.5) / size * 2 - 1 + 0.5;
            const auto got = shown.at(px, py);
            if (u < 0 || u > 1 || v < 0 || v > 1)
            {
                EXPECT_EQ(got, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f})) << px << ", " << py;
                continue;
            }
            const double sx = u * tw;
            const double sy = v * th;
            if (std::fabs(sx - std::round(sx)) < 1e-3 || std::fabs(sy - std::round(sy)) < 1e-3)
                continue;
            const float* texel = &texels[(size_t(sy) * tw + size_t(sx)) * 4];
            for (size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], 1 - texel[c], 1e-6) << px << ", " << py;
            EXPECT_NEAR(got[3], 0.4f, 1e-6);
        }
}

} // namespace
} // namespace krel::sg
