// The projection study (`single_pass_fp`) on a real context: projectors given
// as the two RGBA32F tables and a small 3D depth map, surfaces drawn with the
// fixed vertex stage, every pixel compared with a reference written from the
// study's rules in double precision.
#include "krel/sg/scene_programs.h"
#include "tests/krel/sg/scene_surface.h"
#include "tests/support/program_test_support.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using gl::cg::fragment_program;
using gl::test::draw_options;
using gl::test::mat4;
using gl::test::program_inputs;
using gl::test::test_texture;
using gl::test::vec2;
using namespace gl::test; // vector arithmetic
using test::scene_surface;

enum study_id
{
    cam_center,
    pj_depth_map_3d,
    pj_pov_tex,
    pj_params_tex,
    video_tex,
    video_tex_params,
    global_params,
    study_params,
    ambient_color,
    diffuse_color,
    specular_color,
    blend_params,
    uv_resize_params,
};

// A projection whose depth after the divide runs from 0 at the near plane to
// 1 at the far plane, as the study expects.
mat4 frustum01(double l, double r, double b, double t, double n, double f)
{
    mat4 p = frustum(l, r, b, t, n, f);
    p.at(2, 2) = -f / (f - n);
    p.at(2, 3) = -f * n / (f - n);
    return p;
}

struct projector
{
    vec3 center{0, 0, 3};
    vec3 target{0, 0, 0};
    double half_width = 0.5; // of the frustum at the near plane 1
    double half_height = 0.4;
    bool depth_valid = false;
    double channel = 0;
    double slice = 0;
    double fov = 40; // degrees
    double aspect = 1.25;
    double power = 1000;
    double intensity = 1;
    double colourise = 0;
    double mix = 0;
    double depth_offset = 0.01;
    vec4 portal{0, 0, 0, 0};
    vec3 color{1, 1, 1};
    bool moving_light = false;

    mat4 pov() const
    {
        const vec3 up = std::fabs(center[0] - target[0]) + std::fabs(center[2] - target[2]) < 1e-9
                            ? vec3{0, 0, 1}
                            : vec3{0, 1, 0};
        return frustum01(-half_width, half_width, -half_height, half_height, 1, 20) *
               look_at(center, target, up);
    }
};

struct study
{
    std::vector<projector> projectors;
    int count = -1; // global_params.x; -1: the number of projectors
    double heat = 0;
    double shadows = 0;
    double blending_allowed = 1;
    vec3 camera{0.3, -0.2, 4};
    vec3 video_params{0, 0, 0}; // width, height, gain
    std::vector<float> video;   // RGBA texels, bottom row first
    vec4 study{0, 50000, 0, 0}; // full brightness, maximum illuminance
    vec3 diffuse{0.9, 0.8, 0.7};
    vec4 specular{0.2, 0.3, 0.1, 4};
    vec4 blend{0, 0.2, 0, 1}; // on, normal factor, normal blending, convergence
    vec4 uv_resize{0, 0, 0, 0};
    std::vector<double> slice_depths{0.0}; // the depth map: one value a slice

    int n() const { return count < 0 ? int(projectors.size()) : count; }
};

struct study_result
{
    vec4 color{};
    double lux_total = 0;
    bool fragile = false; // a decision within rounding of its boundary
};

vec3 hsv_2_rgb(double hue, double s, double v)
{
    if (s < 0.001)
        return {v, v, v};
    if (std::floor(hue + 0.5) == 360.0)
        hue = 0;
    const double h = hue / 60;
    const double sector = std::floor(h);
    const double f = h - sector;
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    switch (int(sector))
    {
    case 0:
        return {v, t, p};
    case 1:
        return {q, v, p};
    case 2:
        return {p, v, t};
    case 3:
        return {p, q, v};
    case 4:
        return {t, p, v};
    default:
        return {v, p, q};
    }
}

double cg_fmod(double a, double b)
{
    return a - b * std::trunc(a / b);
}

study_result reference(const study& s, const vec3& P, const vec3& N, vec2 tex, double vertex_alpha)
{
    study_result out;
    auto near = [&](double a, double b, double tolerance = 1e-4)
    {
        if (std::fabs(a - b) < tolerance)
            out.fragile = true;
    };
    // Rows past the table read its last row (the texture is clamped).
    auto row = [&](int i) -> const projector&
    { return s.projectors[size_t(std::min<int>(i, int(s.projectors.size()) - 1))]; };
    auto channel = [&](int i) { return std::clamp(int(row(i).channel), 0, 15); };
    const int n = std::clamp(int(std::floor(s.n() + 0.5)), 0, max_study_projectors);
    const double blend = s.blend[0] * s.blending_allowed;

    const vec2 t{cg_fmod(tex[0], 1), cg_fmod(tex[1], 1)};
    const double w = s.video_params[0], h = s.video_params[1], gain = s.video_params[2];
    vec2 c;
    if (s.uv_resize[0] != 0 && s.uv_resize[1] != 0)
        c = {((t[0] - 0.5) / s.uv_resize[0] + 0.5 - s.uv_resize[2]) * w,
             ((t[1] - 0.5) / s.uv_resize[1] + 0.5 - s.uv_resize[3]) * h};
    else
        c = {t[0] * w, t[1] * h};
    vec3 video{0, 0, 0};
    if (gain > 0 && c[0] >= 0 && c[1] >= 0 && c[0] < w && c[1] < h)
    {
        near(c[0], std::round(c[0]), 1e-3);
        near(c[1], std::round(c[1]), 1e-3);
        const size_t texel = (size_t(c[1]) * size_t(w) + size_t(c[0])) * 4;
        video = vec3{s.video[texel], s.video[texel + 1], s.video[texel + 2]} * gain;
    }

    out.color = {0, 0, 0, vertex_alpha};
    std::vector<double> weights(size_t(n), 0.0);
    std::array<double, 16> sums{};
    if (blend > 0.5)
    {
        double largest = -3.4e38;
        for (int i = 0; i < n; ++i)
        {
            vec4 q = row(i).pov() * point(P);
            for (size_t k = 0; k < 3; ++k)
                q[k] /= q[3];
            near(std::fabs(q[0]), 1);
            near(std::fabs(q[1]), 1);
            double v = 0;
            if (q[2] > 0 && q[2] < 1 && std::fabs(q[0]) < 1 && std::fabs(q[1]) < 1)
            {
                v = std::min(1 - std::fabs(q[0]), 1 - std::fabs(q[1]));
                if (s.blend[2] > 0.5)
                    v *= dot(N, normalize(row(i).center - P));
            }
            weights[size_t(i)] = v;
            largest = std::max(largest, v);
        }
        const double threshold = largest * s.blend[1];
        for (int i = 0; i < n; ++i)
        {
            near(weights[size_t(i)], threshold);
            weights[size_t(i)] = std::clamp(weights[size_t(i)] - threshold, 0.0, 1.0) * row(i).intensity;
            sums[size_t(channel(i))] += weights[size_t(i)];
        }
    }

    for (int a = 0; a < n; ++a)
    {
        if (blend > 0.5 && weights[size_t(a)] <= 0)
            continue;
        const projector& p = row(a);
        vec4 q = p.pov() * point(P);
        q[0] /= q[3];
        q[1] /= q[3];
        near(std::fabs(q[0]), 1);
        near(std::fabs(q[1]), 1);
        if (!(blend > 0.5 || (std::fabs(q[0]) < 1 && std::fabs(q[1]) < 1)))
            continue;
        double attenuation = 1;
        if (p.moving_light)
        {
            const double s2 = q[0] * q[0] + q[1] * q[1];
            near(s2, 1);
            near(s2, 0.7);
            if (s2 > 1)
                attenuation = 0;
            else if (s2 > 0.7)
                attenuation = (1 - s2) / 0.3;
        }
        q[0] = q[0] / 2 + 0.5;
        q[1] = q[1] / 2 + 0.5;
        double shadow = 1;
        if (s.shadows > 0 && p.depth_valid)
        {
            const double slice = (p.slice + 0.5) / n;
            const int layer = std::clamp(int(std::floor(slice * double(s.slice_depths.size()))), 0,
                                         int(s.slice_depths.size()) - 1);
            const double depth = s.slice_depths[size_t(layer)];
            const double one =
                1 - std::clamp((q[2] / 100 - (depth + p.depth_offset)) / p.depth_offset, 0.0, 1.0);
            shadow = one; // every sample reads the same depth
        }
        vec3 light{0, 0, 0};
        if (q[2] > 0 && shadow > 0)
        {
            light = video + (video * p.color - video) * p.colourise;
            light = p.color + (light - p.color) * p.mix;
            const vec3 L = normalize(p.center - P);
            const double W = p.power * p.intensity;
            if (W > 0.001)
            {
                const double d = length(p.center - P);
                const double height = 2 * d * std::tan(p.fov * 3.1416 / 180 / 2);
                const double width = height * p.aspect;
                double lux = W / (width * height);
                if (s.heat > 1.5)
                    lux *= dot(N, L);
                if (blend > 0.5)
                    lux *= std::clamp(s.blend[3] * weights[size_t(a)] / sums[size_t(channel(a))], 0.0, 1.0);
                light = light * std::clamp(lux / s.study[1], 0.0, 1.0);
                out.lux_total += lux * shadow;
            }
            light = light * (p.intensity * shadow);
            for (double& v : light)
                v = std::clamp(v, 0.0, 1.0);
            if (p.portal[3] > 0)
            {
                const double distance = length(s.camera - P) / 200;
                double fx = distance / (length(p.center - P) / p.portal[0]);
                const double fy = distance / (length(p.center - P) / p.portal[1]);
                fx = std::max(fx, fy);
                near(fx, 1);
                if (fx < 1)
                {
                    const double wx = std::cos(q[0] * p.portal[0] * 3.1416 * 2) / 2 + 0.5;
                    const double wy = std::cos(q[1] * p.portal[1] * 3.1416 * 2) / 2 + 0.5;
                    const double g = 1 - std::pow(std::max(wx, wy), p.portal[2] * 10);
                    light = light * (1 + (g - 1) * p.portal[3] * (1 - fx));
                }
            }
            const vec3 E = normalize(s.camera - P);
            const double diffuse = std::clamp(std::fabs(dot(N, L)), 0.0, 1.0);
            const double specular = std::pow(std::clamp(std::fabs(dot(N, E)), 0.0, 1.0), s.specular[3]);
            for (size_t k = 0; k < 3; ++k)
                light[k] *= diffuse * s.diffuse[k] + specular * s.specular[k];
        }
        for (size_t k = 0; k < 3; ++k)
            out.color[k] += light[k] * attenuation;
    }

    if (s.heat > 0.5)
    {
        const double b = std::min(out.lux_total / s.study[1], 1.0);
        vec3 rgb = hsv_2_rgb((2.0 / 3.0) * (1 - b) * 360, 1, 1);
        near(b * 240, std::round(b * 240), 1e-3); // a sector boundary
        if (out.lux_total < s.study[0])
            rgb = rgb * (out.lux_total / s.study[0]);
        out.color = {rgb[0], rgb[1], rgb[2], vertex_alpha};
    }
    return out;
}

class projection_study_test : public gl::test::program_fixture
{
  protected:
    void SetUp() override
    {
        program_fixture::SetUp();
        program_ = std::make_unique<fragment_program>();
        ASSERT_TRUE(load(*program_, single_pass_fp_program()));
    }
    void TearDown() override
    {
        program_.reset();
        program_fixture::TearDown();
    }

    // The two tables (one row a projector) and the depth map, as the scene
    // renderer fills them.
    gl::test::pixels draw(const study& s, const scene_surface& surface, float alpha = 0.75f)
    {
        std::vector<float> pov;
        std::vector<float> params;
        for (const projector& p : s.projectors)
        {
            const mat4 m = p.pov();
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k)
                    pov.push_back(float(m.at(r, k)));
            const float columns[6][4] = {
                {float(p.center[0]), float(p.center[1]), float(p.center[2]), p.depth_valid ? 1.0f : 0.0f},
                {float(p.channel), 0, 0, float(p.slice)},
                {float(p.fov), float(p.aspect), float(p.power), float(p.intensity)},
                {0, float(p.colourise), float(p.mix), float(p.depth_offset)},
                {float(p.portal[0]), float(p.portal[1]), float(p.portal[2]), float(p.portal[3])},
                {float(p.color[0]), float(p.color[1]), float(p.color[2]), p.moving_light ? 1.0f : 0.0f},
            };
            for (const auto& column : columns)
                params.insert(params.end(), column, column + 4);
        }
        const int rows = int(s.projectors.size());
        const auto pov_table = test_texture::from_floats(test_texture::rectangle, 4, rows, 4, pov);
        const auto params_table = test_texture::from_floats(test_texture::rectangle, 6, rows, 4, params);
        const auto video = s.video.empty()
                               ? test_texture::from_floats(test_texture::rectangle, 1, 1, 4, {0, 0, 0, 0})
                               : test_texture::from_floats(test_texture::rectangle, int(s.video_params[0]),
                                                           int(s.video_params[1]), 4, s.video);

        // A small depth map: red and green the depth, blue an object index.
        const int size = 8;
        const int slices = int(s.slice_depths.size());
        std::vector<float> depth;
        for (int z = 0; z < slices; ++z)
            for (int i = 0; i < size * size; ++i)
                depth.insert(depth.end(),
                             {float(s.slice_depths[size_t(z)]), float(s.slice_depths[size_t(z)]), 1.0f});
        GLuint depth_map = 0;
        glGenTextures(1, &depth_map);
        glBindTexture(GL_TEXTURE_3D, depth_map);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB32F, size, size, slices, 0, GL_RGB, GL_FLOAT, depth.data());
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glTexParameteri(GL_TEXTURE_3D, wrap, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_3D, 0);

        auto f3 = [](const vec3& v) { return std::vector<float>{float(v[0]), float(v[1]), float(v[2])}; };
        auto f4 = [](const vec4& v) {
            return std::vector<float>{float(v[0]), float(v[1]), float(v[2]), float(v[3])};
        };
        program_inputs in;
        in.value(cam_center, f3(s.camera))
            .sampler(pj_depth_map_3d, depth_map)
            .sampler(pj_pov_tex, pov_table.id())
            .sampler(pj_params_tex, params_table.id())
            .sampler(video_tex, video.id())
            .value(video_tex_params, f3(s.video_params))
            .value(global_params, {float(s.n()), float(s.heat), float(s.shadows), float(s.blending_allowed)})
            .value(study_params, f4(s.study))
            .value(ambient_color, {5, 5, 5})
            .value(diffuse_color, f3(s.diffuse))
            .value(specular_color, f4(s.specular))
            .value(blend_params, f4(s.blend))
            .value(uv_resize_params, f4(s.uv_resize));
        draw_options options;
        options.width = surface.width;
        options.height = surface.height;
        options.color = {1, 1, 1, alpha};
        options.geometry = surface.geometry();
        auto out = gl::test::draw_program(*program_, in, options);
        glDeleteTextures(1, &depth_map);
        return out;
    }

    // Every pixel against the reference; the number of pixels compared.
    int expect_matches(const study& s, const scene_surface& surface, double tolerance = 5e-4)
    {
        const auto out = draw(s, surface);
        int compared = 0;
        for (int y = 0; y < surface.height; ++y)
            for (int x = 0; x < surface.width; ++x)
            {
                const vec4 tex = surface.at(test::unit_tex_coord, x, y);
                const auto r =
                    reference(s, surface.position(x, y), surface.normal(x, y), {tex[0], tex[1]}, 0.75);
                if (r.fragile)
                    continue;
                ++compared;
                for (size_t c = 0; c < 4; ++c)
                    EXPECT_NEAR(out.at(x, y)[c], r.color[c], tolerance)
                        << "pixel " << x << ", " << y << " channel " << c;
            }
        return compared;
    }

    // One surface point.
    std::array<float, 4> draw_point(const study& s, const vec3& P, const vec3& N = {0, 0, 1})
    {
        return draw(s, scene_surface::at_point(P, N)).at(0, 0);
    }

    std::unique_ptr<fragment_program> program_;
};

// The floor z = 0 over x in -2..2, y in -1..1, facing up.
scene_surface floor_surface(int width = 40, int height = 20, std::array<double, 4> tex = {0, 0, 1, 1})
{
    return scene_surface::plane(width, height, {-2, -1, 0}, {4, 0, 0}, {0, 2, 0}, {0, 0, 1}, tex);
}

TEST_F(projection_study_test, overlapping_projectors_weigh_their_light_like_the_reference)
{
    study s;
    projector left;
    left.center = {-0.6, 0.1, 3};
    left.target = {-0.6, 0.1, 0};
    left.color = {1, 0.5, 0.2};
    projector right = left;
    right.center = {0.7, -0.1, 2.5};
    right.target = {0.5, -0.1, 0};
    right.color = {0.2, 0.6, 1};
    right.intensity = 0.7;
    right.power = 1800;
    s.projectors = {left, right};
    s.study = {0, 200, 0, 0};
    struct variant
    {
        const char* name;
        vec4 blend;
        double allowed;
    };
    const variant variants[] = {
        {"soft-edge weights", {1, 0.2, 0, 1}, 1},
        {"normal blending, convergence 0.8", {1, 0.1, 1, 0.8}, 1},
        {"blending not allowed", {1, 0.2, 0, 1}, 0},
        {"blending off", {0, 0.2, 0, 1}, 1},
    };
    for (const variant& v : variants)
    {
        SCOPED_TRACE(v.name);
        s.blend = v.blend;
        s.blending_allowed = v.allowed;
        EXPECT_GT(expect_matches(s, floor_surface()), 700);
    }
    // The two weights in the overlap share the light: with blending the
    // overlap is no brighter than one projector alone.
    s.blend = {1, 0, 0, 1};
    s.projectors = {left, left};
    const auto both = draw_point(s, {-0.6, 0.1, 0});
    s.projectors = {left};
    const auto one = draw_point(s, {-0.6, 0.1, 0});
    for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(both[c], one[c], 1e-5);
}

TEST_F(projection_study_test, video_colourise_mix_resize_portal_and_normal_weighted_lux)
{
    study s;
    projector p;
    p.center = {0.2, 0.1, 2.2};
    p.target = {0.1, 0, 0};
    p.half_width = 0.9;
    p.half_height = 0.5;
    p.color = {0.9, 0.4, 0.7};
    p.colourise = 0.6;
    p.mix = 0.8;
    p.portal = {3, 2, 0.5, 0.6};
    s.projectors = {p};
    s.camera = {0.5, 0.4, 1.5};
    s.video_params = {4, 2, 1.5};
    s.video = {0.1f, 0.2f, 0.3f, 1, 0.9f, 0.1f, 0.5f, 1, 0.4f, 0.4f, 0.1f, 1, 0.7f, 0.8f, 0.2f, 1,
               0.3f, 0.6f, 0.9f, 1, 0.2f, 0.2f, 0.8f, 1, 0.6f, 0.3f, 0.3f, 1, 0.5f, 0.9f, 0.6f, 1};
    s.study = {0, 900, 0, 0};
    s.blend = {0, 0, 0, 1};
    // Texture coordinates past 1 and below 0 wrap with the dividend's sign.
    const auto surface = floor_surface(36, 18, {-0.3, -0.2, 1.7, 1.3});
    EXPECT_GT(expect_matches(s, surface), 550);
    s.uv_resize = {1.2, 0.8, 0.1, -0.05};
    EXPECT_GT(expect_matches(s, surface), 550);
    s.video_params[2] = 0; // no video: the projector's own colour
    EXPECT_GT(expect_matches(s, surface), 550);
}

TEST_F(projection_study_test, shadows_from_the_depth_map_slices)
{
    study s;
    projector p;
    p.depth_valid = true;
    p.depth_offset = 0.002;
    s.projectors = {p};
    s.shadows = 1;
    s.blend = {0, 0, 0, 1};
    s.study = {0, 1000, 0, 0};
    const vec3 P{0.1, -0.05, 0};
    // The surface's own stored depth: q.z / 100 as the depth pass writes it.
    const double own = (p.pov() * point(P))[2] / 100;
    struct row
    {
        const char* name;
        double stored; // what the depth map holds
        bool valid;
        double factor; // expected shadow factor
    };
    const row rows[] = {
        {"the surface itself is the nearest: lit", own - p.depth_offset / 2, true, 1},
        {"an occluder in front: dark", own - 4 * p.depth_offset, true, 0},
        {"half-way into the offset band", own - 1.5 * p.depth_offset, true, 0.5},
        {"occluded but the depth map is not valid", own - 4 * p.depth_offset, false, 1},
    };
    s.projectors[0].depth_valid = false;
    s.shadows = 0;
    const auto lit = draw_point(s, P);
    ASSERT_GT(lit[0], 0.05f);
    s.shadows = 1;
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        s.projectors[0].depth_valid = r.valid;
        s.slice_depths = {r.stored};
        const auto got = draw_point(s, P);
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], lit[c] * r.factor, 2e-4);
        EXPECT_NEAR(got[3], 0.75, 1e-6);
        EXPECT_NEAR(got[0], reference(s, P, {0, 0, 1}, {0.5, 0.5}, 0.75).color[0], 2e-4);
    }
    // Two projectors, each reading its own slice at (slice + 0.5) / n: the
    // one whose slice holds an occluder is dark, the other lit.
    projector second = p;
    second.center = {-0.2, 0.2, 3.2};
    second.slice = 1;
    s.projectors = {p, second};
    s.projectors[0].depth_valid = true;
    s.projectors[0].color = {1, 0, 0};
    s.projectors[1].color = {0, 1, 0};
    const double own_second = (second.pov() * point(P))[2] / 100;
    s.slice_depths = {own - 4 * p.depth_offset, own_second};
    const auto mixed = draw_point(s, P);
    EXPECT_NEAR(mixed[0], 0.0, 1e-6);
    EXPECT_GT(mixed[1], 0.05f);
    EXPECT_NEAR(mixed[1], reference(s, P, {0, 0, 1}, {0.5, 0.5}, 0.75).color[1], 2e-4);
}

TEST_F(projection_study_test, a_moving_light_fades_over_its_round_edge)
{
    study s;
    projector p;
    p.half_width = 0.5;
    p.half_height = 0.5;
    s.projectors = {p};
    s.blend = {0, 0, 0, 1};
    s.study = {0, 1000, 0, 0};
    // On the floor below a projector at height 3, a point at distance r from
    // the axis projects to r / (3 · 0.5) in clip space.
    auto at_s2 = [](double s2, double angle)
    {
        const double r = std::sqrt(s2) * 1.5;
        return vec3{r * std::cos(angle), r * std::sin(angle), 0};
    };
    for (const double angle : {0.3, 0.785398})
    {
        const vec3 half = at_s2(0.85, angle);
        const vec3 outside = at_s2(1.02, angle);
        const auto still_half = draw_point(s, half);
        const auto still_outside = draw_point(s, outside);
        s.projectors[0].moving_light = true;
        const auto moving_half = draw_point(s, half);
        const auto moving_outside = draw_point(s, outside);
        s.projectors[0].moving_light = false;
        ASSERT_GT(still_half[0], 0.05f);
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(moving_half[c], 0.5 * still_half[c], 2e-4) << "s² = 0.85 gives half";
        // Inside the square frustum, outside the circle.
        EXPECT_GT(still_outside[0], 0.05f);
        EXPECT_EQ(moving_outside[0], 0.0f) << "s² above 1 gives nothing";
    }
}

TEST_F(projection_study_test, heat_map_from_blue_without_light_to_red_at_the_maximum)
{
    study s;
    projector p;
    p.half_width = 0.6;
    p.power = 3000;
    projector q = p;
    q.center = {1, 0.2, 2};
    q.target = {1, 0, 0};
    q.power = 2000;
    s.projectors = {p, q};
    s.blend = {1, 0.1, 0, 1};
    s.heat = 1;
    s.study = {0, 700, 0, 0};
    // Without light: blue, undarkened when full brightness is 0.
    const auto dark = draw_point(s, {-1.9, 0.9, 0});
    EXPECT_NEAR(dark[0], 0, 1e-6);
    EXPECT_NEAR(dark[1], 0, 1e-6);
    EXPECT_NEAR(dark[2], 1, 1e-6);
    // At or above the maximum illuminance: pure red.
    s.study = {0, 100, 0, 0};
    const auto bright = draw_point(s, {0, 0, 0});
    EXPECT_NEAR(bright[0], 1, 1e-6);
    EXPECT_NEAR(bright[1], 0, 1e-6);
    EXPECT_NEAR(bright[2], 0, 1e-6);
    // The ramp in between, darkened below full brightness, also with the
    // illuminance weighted by the angle of incidence (mode 2).
    for (const double heat : {1.0, 2.0})
    {
        SCOPED_TRACE(heat);
        s.heat = heat;
        s.study = {650, 1100, 0, 0};
        EXPECT_GT(expect_matches(s, floor_surface()), 700);
    }
}

// The weight array holds 500 projectors and the channel sums 16: counts and
// channels beyond them are held inside, so no table value reads or writes
// outside an array.
TEST_F(projection_study_test, projectors_past_the_weight_array_and_channels_past_15_are_held_inside)
{
    study s;
    projector far_away;
    far_away.center = {40, 40, 3};
    far_away.target = {40, 40, 0};
    projector here;
    here.color = {0.2, 1, 0.4};
    s.blend = {1, 0, 0, 1};
    s.study = {0, 300, 0, 0};
    s.projectors.assign(size_t(max_study_projectors), far_away);
    s.projectors.push_back(here); // row 500: the 501st
    s.count = max_study_projectors + 1;
    const auto past = draw_point(s, {0, 0, 0});
    EXPECT_EQ(past, (std::array<float, 4>{0, 0, 0, 0.75f})) << "only 500 projectors count";
    s.projectors[0] = here;
    const auto first = draw_point(s, {0, 0, 0});
    EXPECT_GT(first[1], 0.05f);

    // Channels 20 and 15 are one channel, -3 and 0 another: two projectors
    // share their light exactly when their channels do.
    projector a;
    a.center = {-0.2, 0, 3};
    a.target = {-0.2, 0, 0};
    projector b = a;
    b.center = {0.3, 0.1, 3};
    b.target = {0.3, 0.1, 0};
    s.count = -1;
    s.blend = {1, 0.1, 0, 1};
    const vec3 P{0.05, 0.02, 0};
    struct row
    {
        double channel_a;
        double channel_b;
    };
    for (const row& r : {row{15, 20}, row{-3, 0}, row{20, 0}, row{15.7, 15}})
    {
        SCOPED_TRACE(testing::Message() << r.channel_a << " and " << r.channel_b);
        a.channel = r.channel_a;
        b.channel = r.channel_b;
        s.projectors = {a, b};
        const auto got = draw_point(s, P);
        const auto expected = reference(s, P, {0, 0, 1}, {0.5, 0.5}, 0.75);
        ASSERT_FALSE(expected.fragile);
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], expected.color[c], 2e-4);
    }
}

} // namespace
} // namespace krel::sg
