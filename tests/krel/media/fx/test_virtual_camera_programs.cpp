// The virtual-camera programs on a real context. A flat mesh is baked into
// its texture space through `swap_tex_pos_vp` and `velkran_fp`; the camera
// image holds each texel's own coordinates, so every output pixel tells which
// texel it read, and a reference written from the projection rules says which
// texel (and which alpha) it should be. Single surface points are fed to the
// fragment programs through the fixed vertex stage.
#include "krel/media/fx/virtual_camera_programs.h"
#include "tests/support/matrix_reference.h"
#include "tests/support/program_test_support.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace krel::media::fx
{
namespace
{

using gl::cg::fragment_program;
using gl::cg::vertex_program;
namespace type = gl::cg::type;
using gl::test::draw_options;
using gl::test::program_inputs;
using gl::test::test_texture;
using namespace gl::test; // vector arithmetic

constexpr double pi = 3.14159; // the programs' own value
// Odd sizes keep the middles of the cube map's cells off texel edges.
constexpr int image_width = 63;
constexpr int image_height = 50;

enum velkran_id
{
    v_texture,
    v_tex_ratio,
    v_modelviewproj,
    v_modelview,
    v_params,
    v_shadow_map,
    v_shadow_params,
    v_pixel_size,
    v_radial_params,
    v_params_2,
};

// The camera image: each texel holds its own coordinates.
std::vector<float> coordinate_image()
{
    std::vector<float> texels;
    for (int y = 0; y < image_height; ++y)
        for (int x = 0; x < image_width; ++x)
            texels.insert(texels.end(),
                          {(float(x) + 0.5f) / image_width, (float(y) + 0.5f) / image_height, 0.5f, 0.8f});
    return texels;
}

vec4 image_texel(vec2 at, bool& fragile)
{
    for (double c : at)
        if (std::fabs(c - std::round(c)) < 2e-3)
            fragile = true;
    const int x = std::clamp(int(std::floor(at[0])), 0, image_width - 1);
    const int y = std::clamp(int(std::floor(at[1])), 0, image_height - 1);
    return {(x + 0.5) / image_width, (y + 0.5) / image_height, 0.5, 0.8};
}

vec2 spherical_point(const vec3& q)
{
    const vec3 d = normalize(q);
    return {std::atan2(d[2], d[0]) / (2 * pi) + 0.5, std::asin(d[1]) / pi + 0.5};
}

vec2 cylindrical_point(const vec3& q)
{
    const vec3 d = normalize(q);
    return {std::atan2(d[2], d[0]) / (2 * pi) + 0.5, q[1] + 0.5};
}

// The inverse of the radial lens model by Newton steps, in double.
vec2 radial_correction(vec2 p, vec2 a, vec4 radial)
{
    vec2 o{(p[0] - 0.5) * a[0], (p[1] - 0.5) * a[1]};
    const double r0 = std::hypot(o[0], o[1]);
    if (r0 > 1e-8)
    {
        double r = r0;
        for (int i = 0; i < 5; ++i)
        {
            const double denominator = 1 + 3 * radial[2] * r * r + 5 * radial[3] * std::pow(r, 4);
            if (std::fabs(denominator) > 1e-8)
                r = (r0 + 2 * radial[2] * std::pow(r, 3) + 4 * radial[3] * std::pow(r, 5)) / denominator;
        }
        o = {o[0] * r / r0, o[1] * r / r0};
    }
    return {o[0] / a[0] + 0.5, o[1] / a[1] + 0.5};
}

// What the effect sets for one bake.
struct bake
{
    mat4 modelviewproj = mat4::identity();
    mat4 modelview = mat4::identity();
    mat4 modelview_it = mat4::identity();
    double mode = 1;
    bool flip = false;
    double culling = 0;
    double soft_edge = 0;
    bool flip_normals = false;
    double margin = 0.5;
    vec2 fades{0, 0};
    vec2 pixel_size{0, 0};
    vec4 radial{0, 0, 0, 0};
    vec4 shadow{0, 0, 0, 0};
    double shadow_depth = 0; // the depth map: one depth everywhere
};

struct expected
{
    std::optional<vec4> color; // none: discarded
    bool fragile = false;
};

// velkran_fp at surface point P (normal N as the vertex stage turned it),
// with the interpolated image point `tex` of the clipped baking.
expected velkran_reference(const bake& b, const vec4& P, const vec3& N, vec2 tex = {0, 0})
{
    expected out;
    auto near = [&](double a, double c)
    {
        if (std::fabs(a - c) < 1e-4)
            out.fragile = true;
    };
    vec4 color{1, 1, 1, 1};
    vec2 at;
    if (b.mode > 5.5)
    {
        at = tex;
    }
    else
    {
        vec4 q = b.modelviewproj * P;
        for (size_t k = 0; k < 3; ++k)
            q[k] /= q[3];
        vec2 point;
        if (b.mode <= 1.5)
        {
            const double f = std::max(std::fabs(q[0]) - 1, std::fabs(q[1]) - 1);
            near(f, b.fades[1]);
            if (f >= b.fades[1])
                return out;
            const double span = b.fades[0] + b.fades[1];
            color[3] = span == 0 ? 1 : std::clamp((b.fades[1] - f) / span, 0.0, 1.0);
            if (b.mode <= 0.5)
            {
                near(q[2], 1);
                near(q[2], 0);
                if (q[2] >= 1 || q[2] < 0)
                    return out;
            }
            point = {q[0] * 0.5 + 0.5, q[1] * 0.5 + 0.5};
            if (b.pixel_size[0] > 0)
                point = radial_correction(point, b.pixel_size, b.radial);
            if (b.shadow[2] > 0)
            {
                const double factor =
                    1 - std::clamp((q[2] * q[3] / 100 - b.shadow_depth) / b.shadow[3], 0.0, 1.0);
                for (double& c : color)
                    c *= factor;
            }
        }
        else if (b.mode <= 2.5)
        {
            point = spherical_point(xyz(q));
        }
        else if (b.mode <= 3.5)
        {
            point = cylindrical_point(xyz(q));
            near(point[1], 0);
            near(point[1], 1);
            if (point[1] < 0 || point[1] > 1)
                color = {0, 0, 0, 0};
        }
        else
        {
            point = {0.5, 0.5};
        }
        if (b.flip)
            point[1] = 1 - point[1];
        at = {point[0] * image_width, point[1] * image_height};
    }
    const vec4 texel = image_texel(at, out.fragile);
    for (size_t k = 0; k < 4; ++k)
        color[k] *= texel[k];
    if (b.culling > 0.5 || b.soft_edge > 0)
    {
        const vec4 e = b.modelview * P;
        const vec3 V = normalize(vec3{-e[0] / e[3], -e[1] / e[3], -e[2] / e[3]});
        const double v = dot(V, normalize(N));
        near(v, 0);
        if (v < 0)
            color = {0, 0, 0, 0};
        if (b.soft_edge > 0)
            color[3] *= 1 + (v - 1) * b.soft_edge;
    }
    out.color = color;
    return out;
}

// A flat mesh: the point at texture coordinate (u, v) is origin + u · along_u
// + v · along_v, one normal for all.
struct mesh
{
    vec3 origin{-1, -1, -3};
    vec3 along_u{2, 0, 0};
    vec3 along_v{0, 2, 0};
    vec3 normal{0, 0, 1};

    vec4 at(double u, double v) const { return point(origin + along_u * u + along_v * v); }
};

// Where the output area lies in texture coordinates (x, y, width, height).
constexpr vec4 coverage{-0.05, -0.1, 1.1, 1.2};

class virtual_camera_test : public gl::test::program_fixture
{
  protected:
    void SetUp() override
    {
        program_fixture::SetUp();
        image_ = test_texture::from_floats(test_texture::rectangle, image_width, image_height, 4,
                                           coordinate_image());
    }
    void TearDown() override
    {
        image_ = {};
        if (depth_map_ != 0)
            glDeleteTextures(1, &depth_map_);
        program_fixture::TearDown();
    }

    GLuint depth_map(double depth)
    {
        if (depth_map_ != 0)
            glDeleteTextures(1, &depth_map_);
        std::vector<float> texels(4 * 4 * 2 * 3, float(depth));
        glGenTextures(1, &depth_map_);
        glBindTexture(GL_TEXTURE_3D, depth_map_);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB32F, 4, 4, 2, 0, GL_RGB, GL_FLOAT, texels.data());
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glTexParameteri(GL_TEXTURE_3D, wrap, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_3D, 0);
        return depth_map_;
    }

    program_inputs velkran_inputs(const bake& b)
    {
        auto f2 = [](const vec2& v) { return std::vector<float>{float(v[0]), float(v[1])}; };
        auto f4 = [](const vec4& v) {
            return std::vector<float>{float(v[0]), float(v[1]), float(v[2]), float(v[3])};
        };
        program_inputs in;
        in.sampler(v_texture, image_.id())
            .value(v_tex_ratio, {float(image_width), float(image_height)})
            .value(v_params, {float(b.mode), b.flip ? 1.0f : 0.0f, float(b.culling), float(b.soft_edge)})
            .sampler(v_shadow_map, depth_map(b.shadow_depth))
            .value(v_shadow_params, f4(b.shadow))
            .value(v_pixel_size, f2(b.pixel_size))
            .value(v_radial_params, f4(b.radial))
            .value(v_params_2, f2(b.fades));
        return in;
    }

    // The mesh baked into its texture space: vertex and fragment program.
    gl::test::pixels draw_bake(fragment_program& fp, const bake& b, const mesh& m, int w, int h)
    {
        vertex_program vp;
        const auto text = swap_tex_pos_vp_program();
        vp.load(text.source, text.entry);
        EXPECT_TRUE(vp.is_loaded());
        vp.set_matrix(0, b.modelviewproj.m.data());
        vp.set_matrix(1, b.modelview_it.m.data());
        const mat4 texture_matrix = scaling(image_width, image_height, 1);
        vp.set_matrix(2, texture_matrix.m.data());
        vp.set_parameter_2d(3, float(image_width), float(image_height));
        vp.set_parameter_4d(4, float(b.mode), 0, b.flip_normals ? 1.0f : 0.0f, float(b.margin));
        vp.set_parameter_4d(5, float(coverage[0]), float(coverage[1]), float(coverage[2]),
                            float(coverage[3]));
        draw_options options;
        options.width = w;
        options.height = h;
        options.clear = {-1, -1, -1, -1};
        options.before = [&]
        {
            fp.set_matrix(v_modelviewproj, b.modelviewproj.m.data());
            fp.set_matrix(v_modelview, b.modelview.m.data());
        };
        options.geometry = [&]
        {
            vp.enable();
            glBegin(GL_TRIANGLES);
            const double corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
            for (const auto& c : corners)
            {
                const vec4 p = m.at(c[0], c[1]);
                glNormal3d(m.normal[0], m.normal[1], m.normal[2]);
                glTexCoord2d(c[0], c[1]);
                glVertex3d(p[0], p[1], p[2]);
            }
            glEnd();
            vp.disable();
        };
        return gl::test::draw_program(fp, velkran_inputs(b), options);
    }

    // One surface point straight into a fragment program.
    std::array<float, 4> draw_point(fragment_program& fp, const program_inputs& in, const bake& b,
                                    const vec4& P, const vec3& N, vec2 tex = {1, 1})
    {
        draw_options options;
        options.width = 1;
        options.height = 1;
        options.clear = {-1, -1, -1, -1};
        options.before = [&]
        {
            if (fp.get_parameter(v_modelviewproj).type != type::float4x4)
                return;
            fp.set_matrix(v_modelviewproj, b.modelviewproj.m.data());
            fp.set_matrix(v_modelview, b.modelview.m.data());
        };
        options.geometry = [&]
        {
            glBegin(GL_QUADS);
            for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
            {
                glMultiTexCoord4d(GL_TEXTURE0, tex[0], tex[1], 0, 1);
                glMultiTexCoord4d(GL_TEXTURE1, P[0], P[1], P[2], P[3]);
                glMultiTexCoord4d(GL_TEXTURE2, N[0], N[1], N[2], 0);
                glVertex2d(x, y);
            }
            glEnd();
        };
        return gl::test::draw_program(fp, in, options).at(0, 0);
    }

    test_texture image_;
    GLuint depth_map_ = 0;
};

// Every pixel of a bake against the reference; the number compared.
int expect_bake_matches(const gl::test::pixels& out, const bake& b, const mesh& m)
{
    int compared = 0;
    for (int py = 0; py < out.height; ++py)
        for (int px = 0; px < out.width; ++px)
        {
            const double u = coverage[0] + coverage[2] * (px + 0.5) / out.width;
            const double v = coverage[1] + coverage[3] * (py + 0.5) / out.height;
            const auto got = out.at(px, py);
            if (std::fabs(u) < 1e-3 || std::fabs(u - 1) < 1e-3 || std::fabs(v) < 1e-3 ||
                std::fabs(v - 1) < 1e-3 || std::fabs(u - v) < 1e-3)
                continue;
            if (u < 0 || u > 1 || v < 0 || v > 1)
            {
                EXPECT_EQ(got, (std::array<float, 4>{-1, -1, -1, -1}))
                    << "outside the mesh " << px << ", " << py;
                continue;
            }
            vec3 N = b.modelview_it.rotate(m.normal);
            if (b.flip_normals)
                N = -N;
            const expected e = velkran_reference(b, m.at(u, v), N);
            if (e.fragile)
                continue;
            ++compared;
            if (!e.color)
            {
                EXPECT_EQ(got, (std::array<float, 4>{-1, -1, -1, -1})) << "discarded " << px << ", " << py;
                continue;
            }
            for (size_t c = 0; c < 4; ++c)
                EXPECT_NEAR(got[c], (*e.color)[c], 2e-5) << px << ", " << py << " channel " << c;
        }
    return compared;
}

TEST_F(virtual_camera_test, the_four_entries_compile_with_their_parameter_tables)
{
    vertex_program vp;
    const auto text = swap_tex_pos_vp_program();
    vp.load(text.source, text.entry);
    ASSERT_TRUE(vp.is_loaded()) << (errors().empty() ? "" : errors().front());
    EXPECT_TRUE(gl::test::has_parameters(vp, {{"modelviewproj", type::float4x4},
                                              {"modelview_it", type::float4x4},
                                              {"texture_matrix", type::float4x4},
                                              {"tex_ratio", type::float2},
                                              {"params", type::float4},
                                              {"coverage_quad", type::float4}}));
    struct row
    {
        gl::program_text text;
        std::vector<gl::test::expected_parameter> parameters;
    };
    const row rows[] = {
        {velkran_fp_program(),
         {{"texture", type::sampler_rect},
          {"tex_ratio", type::float2},
          {"modelviewproj", type::float4x4},
          {"modelview", type::float4x4},
          {"params", type::float4},
          {"shadow_map", type::sampler3d},
          {"shadow_params", type::float4},
          {"pixel_size", type::float2},
          {"radial_params", type::float4},
          {"params_2", type::float2}}},
        {cubemap_fp_program(),
         {{"texture", type::sampler_rect},
          {"tex_ratio", type::float2},
          {"modelviewproj", type::float4x4},
          {"modelview", type::float4x4},
          {"params", type::float4}}},
        {volumic_fp_program(),
         {{"texture", type::sampler_rect},
          {"tex_ratio", type::float2},
          {"tex_translate", type::float3},
          {"tex_scale", type::float3},
          {"mix_func", type::float1}}},
    };
    for (const row& r : rows)
    {
        fragment_program fp;
        ASSERT_TRUE(load(fp, r.text));
        EXPECT_TRUE(gl::test::has_parameters(fp, r.parameters));
    }
}

// A camera at (0.3, 0.2, 2) looking at the mesh at z = -3: the mesh reaches
// past its frustum, so the fades, the depth clipping and the lens show.
bake planar_camera(double mode)
{
    bake b;
    const mat4 view = look_at({0.3, 0.2, 2}, {0, 0, -3});
    b.modelview = view;
    b.modelview_it = view; // a rigid view: its inverse transpose is itself
    b.modelviewproj = frustum(-0.16, 0.16, -0.12, 0.12, 1, 20) * view;
    b.mode = mode;
    return b;
}

// The mesh turned about the vertical through its centre.
mat4 about_mesh_centre(double degrees)
{
    return translation(0, 0, -3) * rotation(1, degrees) * translation(0, 0, 3);
}

TEST_F(virtual_camera_test, planar_bakes_fade_clip_correct_the_lens_and_shadow_like_the_reference)
{
    fragment_program fp;
    ASSERT_TRUE(load(fp, velkran_fp_program()));
    const mesh m;
    struct row
    {
        const char* name;
        bake b;
    };
    std::vector<row> rows;
    {
        bake b = planar_camera(1);
        b.fades = {0.1, 0.25};
        rows.push_back({"mode 1 with fades", b});
        b.pixel_size = {1.4, 1.0};
        b.radial = {0.2, -0.1, 0.3, -0.08};
        rows.push_back({"lens correction", b});
        b.pixel_size = {0, 1.0};
        rows.push_back({"lens correction off", b});
    }
    {
        bake b = planar_camera(0);
        b.fades = {0.05, 0.1};
        // A far plane through the mesh: its far part lies beyond depth 1.
        b.modelviewproj = frustum(-0.16, 0.16, -0.12, 0.12, 1, 5.04) * look_at({0.3, 0.2, 2}, {0, 0, -3}) *
                          about_mesh_centre(35);
        rows.push_back({"mode 0 clips depth", b});
        b.mode = 1;
        rows.push_back({"the same in mode 1 keeps it", b});
        b.mode = 0;
        b.shadow = {4, 4, 0.25, 0.002};
        b.shadow_depth = 0.049;
        rows.push_back({"shadows", b});
    }
    {
        bake b = planar_camera(1);
        b.flip = true;
        b.soft_edge = 0.6;
        // The mesh turned so its normal leans away from the camera.
        b.modelview = b.modelview * about_mesh_centre(40);
        b.modelviewproj = b.modelviewproj * about_mesh_centre(40);
        b.modelview_it = b.modelview;
        rows.push_back({"flip and normal soft edge", b});
        b.culling = 1;
        b.flip_normals = true;
        rows.push_back({"back faces culled", b});
    }
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        const auto out = draw_bake(fp, r.b, m, 40, 30);
        EXPECT_GT(expect_bake_matches(out, r.b, m), 600);
    }
}

TEST_F(virtual_camera_test, frustum_edges_and_depth_at_single_points)
{
    fragment_program fp;
    ASSERT_TRUE(load(fp, velkran_fp_program()));
    bake b; // identity camera: the point is its own projection
    struct row
    {
        const char* name;
        double mode;
        vec2 fades;
        vec4 P;
        std::optional<double> alpha; // none: discarded
    };
    const row rows[] = {
        {"on the edge: outer / (inner + outer)", 1, {0.1, 0.3}, {1, 0.2, 0.5, 1}, 0.3 / 0.4},
        {"on the edge in mode 0", 0, {0.1, 0.3}, {-0.4, -1, 0.5, 1}, 0.3 / 0.4},
        {"inside the inner fade", 1, {0.1, 0.3}, {0.5, 0.2, 0.5, 1}, 1.0},
        {"at the outer fade", 1, {0.1, 0.25}, {1.25, 0.2, 0.5, 1}, std::nullopt},
        {"zero fades, inside", 1, {0, 0}, {0.999, 0.2, 0.5, 1}, 1.0},
        {"zero fades, on the edge", 1, {0, 0}, {1, 0.2, 0.5, 1}, std::nullopt},
        {"depth 1 in mode 0", 0, {0.1, 0.3}, {0.2, 0.2, 1, 1}, std::nullopt},
        {"depth 1 in mode 1", 1, {0.1, 0.3}, {0.2, 0.2, 1, 1}, 1.0},
        {"depth below 0 in mode 0", 0, {0.1, 0.3}, {0.2, 0.2, -0.01, 1}, std::nullopt},
        {"depth 0 in mode 0", 0, {0.1, 0.3}, {0.2, 0.2, 0, 1}, 1.0},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        b.mode = r.mode;
        b.fades = r.fades;
        const auto got = draw_point(fp, velkran_inputs(b), b, r.P, {0, 0, 1});
        if (!r.alpha)
        {
            EXPECT_EQ(got, (std::array<float, 4>{-1, -1, -1, -1}));
            continue;
        }
        EXPECT_NEAR(got[3], *r.alpha * 0.8, 1e-6);
        const auto e = velkran_reference(b, r.P, {0, 0, 1});
        ASSERT_TRUE(e.color);
        EXPECT_NEAR(got[0], (*e.color)[0], 1e-6);
    }
    // Back faces with culling: transparent black.
    b.mode = 1;
    b.culling = 1;
    const auto back = draw_point(fp, velkran_inputs(b), b, {0.2, 0.1, 0.5, 1}, {0, 0, 1});
    EXPECT_EQ(back, (std::array<float, 4>{0, 0, 0, 0}));
}

TEST_F(virtual_camera_test, panoramas_map_directions_to_longitude_and_latitude)
{
    fragment_program fp;
    ASSERT_TRUE(load(fp, velkran_fp_program()));
    // Straight up from the camera: the top row of the image.
    bake b;
    b.mode = 2;
    const auto up = draw_point(fp, velkran_inputs(b), b, {0.001, 5, 0.002, 1}, {0, -1, 0});
    EXPECT_NEAR(up[1], (image_height - 0.5) / image_height, 1e-6) << "latitude 1";
    const double longitude = std::atan2(0.002, 0.001) / (2 * pi) + 0.5;
    EXPECT_NEAR(up[0], (std::floor(longitude * image_width) + 0.5) / image_width, 1e-6);

    // A mesh around the camera: a wall at z = -1 and up to y = 1.14, seen from
    // the origin, in both panoramas; the cylinder blanks above its height.
    mesh wall;
    wall.origin = {-2, -0.43, -1};
    wall.along_u = {4, 0, 0};
    wall.along_v = {0, 1.57, 0};
    for (const double mode : {2.0, 3.0})
    {
        SCOPED_TRACE(mode);
        bake p;
        p.mode = mode;
        p.flip = mode == 3;
        const auto out = draw_bake(fp, p, wall, 40, 24);
        EXPECT_GT(expect_bake_matches(out, p, wall), 500);
        if (mode == 3)
        {
            int blank = 0;
            for (int px = 0; px < out.width; ++px)
                blank += out.at(px, 19) == std::array<float, 4>{0, 0, 0, 0}; // height 1, past 0.5
            EXPECT_GT(blank, 20) << "heights above 0.5 blank";
        }
    }
}

TEST_F(virtual_camera_test, clipped_baking_drops_triangles_beyond_the_margin)
{
    fragment_program fp;
    ASSERT_TRUE(load(fp, velkran_fp_program()));
    vertex_program vp;
    const auto text = swap_tex_pos_vp_program();
    vp.load(text.source, text.entry);
    ASSERT_TRUE(vp.is_loaded());
    bake b;
    b.mode = 6;
    b.margin = 0.2;
    // Identity camera: a vertex's image point is its x, y halved and moved
    // by a half; inside the margin for x, y in -1.4..1.4 and z in -1.2..0.2.
    vp.set_matrix(0, b.modelviewproj.m.data());
    vp.set_matrix(1, b.modelview_it.m.data());
    const mat4 texture_matrix = scaling(image_width, image_height, 1);
    vp.set_matrix(2, texture_matrix.m.data());
    vp.set_parameter_2d(3, float(image_width), float(image_height));
    vp.set_parameter_4d(4, 6, 0, 0, float(b.margin));
    vp.set_parameter_4d(5, 0, 0, 1, 1);
    struct triangle
    {
        std::array<vec3, 3> positions;
        std::array<vec2, 3> tex;
    };
    // The left triangle lies in view; the right one's vertices lie past x 1.4.
    const triangle in_view{{vec3{-0.9, -0.8, -0.5}, vec3{0.6, -0.9, 0.1}, vec3{-0.7, 0.9, -1.1}},
                           {vec2{0.02, 0.05}, vec2{0.45, 0.05}, vec2{0.02, 0.95}}};
    const triangle beyond{{vec3{1.5, -0.8, 0}, vec3{1.9, 0.8, 0}, vec3{1.6, 0.9, 0}},
                          {vec2{0.55, 0.05}, vec2{0.98, 0.05}, vec2{0.98, 0.95}}};
    const int w = 40;
    const int h = 20;
    draw_options options;
    options.width = w;
    options.height = h;
    options.clear = {-1, -1, -1, -1};
    options.geometry = [&]
    {
        vp.enable();
        glBegin(GL_TRIANGLES);
        for (const triangle* t : {&in_view, &beyond})
            for (size_t i = 0; i < 3; ++i)
            {
                glTexCoord2d(t->tex[i][0], t->tex[i][1]);
                glVertex3d(t->positions[i][0], t->positions[i][1], t->positions[i][2]);
            }
        glEnd();
        vp.disable();
    };
    const auto out = gl::test::draw_program(fp, velkran_inputs(b), options);
    int drawn_left = 0;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
        {
            const auto got = out.at(px, py);
            if (px >= w / 2)
            {
                EXPECT_EQ(got[3], -1.0f) << "dropped " << px << ", " << py;
                continue;
            }
            if (got[3] == -1.0f)
                continue;
            // The image is read at the interpolated image point of the
            // vertices: barycentric in texture space.
            const vec2 p{(px + 0.5) / w, (py + 0.5) / h};
            const auto& t = in_view.tex;
            const double d =
                (t[1][1] - t[2][1]) * (t[0][0] - t[2][0]) + (t[2][0] - t[1][0]) * (t[0][1] - t[2][1]);
            const double l0 =
                ((t[1][1] - t[2][1]) * (p[0] - t[2][0]) + (t[2][0] - t[1][0]) * (p[1] - t[2][1])) / d;
            const double l1 =
                ((t[2][1] - t[0][1]) * (p[0] - t[2][0]) + (t[0][0] - t[2][0]) * (p[1] - t[2][1])) / d;
            const double l2 = 1 - l0 - l1;
            if (std::min({l0, l1, l2}) < 0.01)
                continue;
            vec2 image{};
            for (size_t i = 0; i < 3; ++i)
            {
                const double l = i == 0 ? l0 : (i == 1 ? l1 : l2);
                image[0] += l * (in_view.positions[i][0] * 0.5 + 0.5) * image_width;
                image[1] += l * (in_view.positions[i][1] * 0.5 + 0.5) * image_height;
            }
            const auto e = velkran_reference(b, {0, 0, 0, 1}, {0, 0, 1}, image);
            if (e.fragile)
                continue;
            ++drawn_left;
            for (size_t c = 0; c < 4; ++c)
                EXPECT_NEAR(got[c], (*e.color)[c], 2e-5) << px << ", " << py;
        }
    EXPECT_GT(drawn_left, 60);
}

TEST_F(virtual_camera_test, cube_maps_put_each_axis_into_its_cell)
{
    fragment_program fp;
    ASSERT_TRUE(load(fp, cubemap_fp_program()));
    bake b;
    auto inputs = [&](double flip, double culling)
    {
        program_inputs in;
        in.sampler(0, image_.id())
            .value(1, {float(image_width), float(image_height)})
            .value(4, {4, float(flip), float(culling), 0});
        return in;
    };
    struct cell_row
    {
        vec3 direction;
        vec2 cell; // the offset of the face's cell
    };
    const cell_row cells[] = {
        {{0, -1, 0}, {0, 0}},  {{0, 1, 0}, {1.0 / 3, 0}},    {{0, 0, 1}, {2.0 / 3, 0}},
        {{1, 0, 0}, {0, 0.5}}, {{0, 0, -1}, {1.0 / 3, 0.5}}, {{-1, 0, 0}, {2.0 / 3, 0.5}},
    };
    for (const cell_row& c : cells)
    {
        const vec3 P = c.direction * 2.5;
        const auto got = draw_point(fp, inputs(0, 0), b, point(P), {0, 0, 1});
        // The axis itself lands in the middle of its cell.
        const vec2 middle{(c.cell[0] + 1.0 / 6) * image_width, (c.cell[1] + 0.25) * image_height};
        EXPECT_NEAR(got[0], (std::floor(middle[0]) + 0.5) / image_width, 1e-6)
            << c.direction[0] << " " << c.direction[1] << " " << c.direction[2];
        EXPECT_NEAR(got[1], (std::floor(middle[1]) + 0.5) / image_height, 1e-6);
        const auto flipped = draw_point(fp, inputs(1, 0), b, point(P), {0, 0, 1});
        EXPECT_NEAR(flipped[1], (std::floor(image_height - middle[1]) + 0.5) / image_height, 1e-6);
    }
    // Off-axis directions: the face of the largest component, the point by
    // the cube map's own projection.
    const double n = 0.001;
    const double f = 100;
    for (const vec3& d : {vec3{0.3, 0.23, 1}, vec3{-1, 0.4, 0.3}, vec3{0.2, -1, -0.63}, vec3{0.7, 0.5, -1},
                          vec3{1, -0.3, 0.5}, vec3{-0.45, 1, 0.27}})
    {
        const vec3 q = d * 1.7;
        const double ax = std::fabs(q[0]), ay = std::fabs(q[1]), az = std::fabs(q[2]);
        vec3 c;
        vec2 cell;
        if (ay > ax && ay > az)
        {
            c = q[1] > 0 ? vec3{-q[0], -q[2], q[1]} : vec3{q[0], -q[2], q[1]};
            cell = q[1] > 0 ? vec2{1.0 / 3, 0} : vec2{0, 0};
        }
        else if (ax > az)
        {
            c = q[0] > 0 ? vec3{q[2], q[1], q[0]} : vec3{q[2], -q[1], q[0]};
            cell = q[0] > 0 ? vec2{0, 0.5} : vec2{2.0 / 3, 0.5};
        }
        else
        {
            c = q[2] > 0 ? vec3{-q[0], q[1], q[2]} : vec3{-q[0], -q[1], q[2]};
            cell = q[2] > 0 ? vec2{2.0 / 3, 0} : vec2{1.0 / 3, 0.5};
        }
        mat4 projection;
        projection.at(0, 0) = 1;
        projection.at(1, 1) = 1;
        projection.at(2, 2) = (n + f) / (n - f);
        projection.at(2, 3) = 2 * n * f / (n - f);
        projection.at(3, 2) = 1;
        const vec4 t = projection * point(c);
        const vec2 at{((t[0] / t[3]) * 0.5 + 0.5) / 3 * image_width + cell[0] * image_width,
                      ((t[1] / t[3]) * 0.5 + 0.5) / 2 * image_height + cell[1] * image_height};
        bool fragile = false;
        const vec4 texel = image_texel(at, fragile);
        ASSERT_FALSE(fragile);
        const auto got = draw_point(fp, inputs(0, 0), b, point(q), {0, 0, 1});
        EXPECT_NEAR(got[0], texel[0], 1e-6) << d[0] << " " << d[1] << " " << d[2];
        EXPECT_NEAR(got[1], texel[1], 1e-6);
    }
    // Outside the texture-coordinate range: nothing; a back face culled.
    EXPECT_EQ(draw_point(fp, inputs(0, 0), b, {0, 0, 2, 1}, {0, 0, 1}, {-0.5, 3}),
              (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(draw_point(fp, inputs(0, 0), b, {0, 0, 2, 1}, {0, 0, 1}, {3, image_height + 1.0}),
              (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(draw_point(fp, inputs(0, 1), b, {0, 0, 2, 1}, {0, 0, 1}), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_NE(draw_point(fp, inputs(0, 1), b, {0, 0, 2, 1}, {0, 0, -1})[3], 0.0f);
}

TEST_F(virtual_camera_test, volumic_samples_three_thirds_and_mixes_them)
{
    fragment_program fp;
    ASSERT_TRUE(load(fp, volumic_fp_program()));
    const vec3 translate{0.1, -0.2, 0.05};
    const vec3 scale{0.81, 0.9, 0.7};
    const vec3 P{0.3, 0.55, 0.4};
    const vec3 p = (P + translate) * scale;
    auto texel = [](double x, double y)
    {
        bool fragile = false;
        const vec4 t = image_texel({x, y}, fragile);
        EXPECT_FALSE(fragile);
        return t;
    };
    const vec4 a = texel(p[0] * image_width / 3, p[1] * image_height);
    const vec4 b = texel((p[2] + 1) * image_width / 3, p[1] * image_height);
    const vec4 c = texel((p[2] + 2) * image_width / 3, p[0] * image_height);
    bake none;
    for (const float mix : {0.5f, 1.5f, 2.5f, 3.5f})
    {
        program_inputs in;
        in.sampler(0, image_.id())
            .value(1, {float(image_width), float(image_height)})
            .value(2, {float(translate[0]), float(translate[1]), float(translate[2])})
            .value(3, {float(scale[0]), float(scale[1]), float(scale[2])})
            .value(4, {mix});
        const auto got = draw_point(fp, in, none, point(P), {0, 0, 1});
        for (size_t k = 0; k < 3; ++k)
        {
            const double expected = mix < 1   ? a[k] * b[k] * c[k]
                                    : mix < 2 ? std::min({a[k], b[k], c[k]})
                                    : mix < 3 ? std::max({a[k], b[k], c[k]})
                                              : a[k] + b[k] + c[k];
            EXPECT_NEAR(got[k], expected, 1e-6) << "mix " << mix;
        }
        EXPECT_EQ(got[3], 1.0f);
    }
}

} // namespace
} // namespace krel::media::fx
