// The projector programs on a real context. Surfaces are drawn with the fixed
// vertex stage handing the fragment program its world position, normal and
// screen position per pixel; projectors overlap over one plane. Computed
// blending is compared with a reference written from the blending rules, the
// vertex program's lens distortion with the distortion formulas, and the
// shadow-distance growth with a step-by-step simulation of its rule.
#include "krel/sg/projector_programs.h"
#include "tests/support/program_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using gl::cg::fragment_program;
using gl::cg::vertex_program;
namespace type = gl::cg::type;
using gl::test::draw_options;
using gl::test::program_inputs;
using gl::test::test_texture;

using vec4 = std::array<double, 4>;
using vec3 = std::array<double, 3>;

struct mat4
{
    std::array<double, 16> m{}; // row-major

    static mat4 identity()
    {
        mat4 r;
        for (int i = 0; i < 4; ++i)
            r.m[size_t(i * 5)] = 1;
        return r;
    }
    double at(int row, int column) const { return m[size_t(row * 4 + column)]; }
    mat4 operator*(const mat4& o) const
    {
        mat4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                double s = 0;
                for (int k = 0; k < 4; ++k)
                    s += at(i, k) * o.at(k, j);
                r.m[size_t(i * 4 + j)] = s;
            }
        return r;
    }
    vec4 operator*(const vec4& v) const
    {
        vec4 r{};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                r[size_t(i)] += at(i, k) * v[size_t(k)];
        return r;
    }
    mat4 transposed() const
    {
        mat4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[size_t(j * 4 + i)] = at(i, j);
        return r;
    }
};

mat4 translation(double x, double y, double z)
{
    mat4 r = mat4::identity();
    r.m[3] = x;
    r.m[7] = y;
    r.m[11] = z;
    return r;
}

// A GL perspective frustum.
mat4 frustum(double l, double r, double b, double t, double n, double f)
{
    mat4 p;
    p.m = {2 * n / (r - l),
           0,
           (r + l) / (r - l),
           0,
           0,
           2 * n / (t - b),
           (t + b) / (t - b),
           0,
           0,
           0,
           -(f + n) / (f - n),
           -2 * f * n / (f - n),
           0,
           0,
           -1,
           0};
    return p;
}

vec3 radial_distortion(const vec3& p, double fisheye, double k1, double k2)
{
    const double x = p[0] / p[2];
    const double y = p[1] / p[2];
    const double r2 = x * x + y * y;
    double factor;
    if (fisheye > 0.5)
    {
        const double r = std::sqrt(r2);
        const double theta = std::atan(r);
        factor = theta * (1 + k1 * theta * theta + k2 * std::pow(theta, 4)) / std::max(r, 0.0001);
    }
    else
    {
        factor = 1 + k1 * r2 + k2 * r2 * r2;
    }
    return {x * p[2] * factor, y * p[2] * factor, p[2]};
}

// The inputs of computed blending, as the scene renderer sets them.
struct views
{
    int n = 0;                         // blend_params_3.z
    double local = 0;                  // blend_params_3.x
    bool depth_check = true;           // blend_params_3.w
    vec4 blend_params{0, 1, 0, 0};     // y convergence, z normal blending, w normal factor
    bool flip_normals = false;         // blend_params_2.y
    bool lens_in_blending = false;     // projection_params_2.x
    std::vector<vec4> pov_center;      // up to 32
    std::vector<mat4> povs;            // applied as given
    std::vector<mat4> povs_modelview;  // applied transposed
    std::vector<mat4> povs_projection; // applied transposed
    std::vector<vec4> povs_radial;
    vec4 bbox_params{0, 0, 0, 0};
    std::vector<vec4> bbox; // 8 corners a box
    // The shadow-distance texture (when bbox_params.y > 0.5): its texel at a
    // texel coordinate, and its size.
    std::function<std::array<double, 2>(double x, double y)> shadow_texel;
    std::array<double, 2> alpha_tex_ratio{1, 1};
};

struct blend_result
{
    double alpha = 0;
    double count = 0;
    bool fragile = false; // a decision within rounding of its boundary
};

blend_result compute_blend(const views& v, const vec3& P, vec3 N)
{
    blend_result out;
    const int local = int(std::floor(v.local + 0.5));
    const int n = std::clamp(v.n, 0, 32);
    if (v.flip_normals)
        N = {-N[0], -N[1], -N[2]};
    std::vector<double> c(size_t(n), 0.0);
    double largest = 0;
    const vec4 p4{P[0], P[1], P[2], 1};
    auto near = [&](double a, double b)
    {
        if (std::fabs(a - b) < 1e-4)
            out.fragile = true;
    };
    for (int i = 0; i < n; ++i)
    {
        const size_t k = size_t(i);
        vec4 q;
        if (v.povs_radial[k][0] > 0.5 && v.lens_in_blending)
        {
            q = v.povs_modelview[k].transposed() * p4;
            const vec3 d = radial_distortion({q[0], q[1], q[2]}, v.povs_radial[k][1], v.povs_radial[k][2],
                                             v.povs_radial[k][3]);
            q = v.povs_projection[k].transposed() * vec4{d[0], d[1], d[2], q[3]};
        }
        else
        {
            q = v.povs[k] * p4;
        }
        for (int j = 0; j < 3; ++j)
            q[size_t(j)] /= q[3];
        near(std::fabs(q[0]), 1);
        near(std::fabs(q[1]), 1);
        if (v.depth_check && !(q[2] > 0 && q[2] < 1))
            continue;
        if (!(v.pov_center[k][3] > 0) || !(q[0] > -1 && q[0] < 1) || !(q[1] > -1 && q[1] < 1))
            continue;
        double s = 1;
        if (v.bbox_params[1] > 0.5)
        {
            const double cx = v.alpha_tex_ratio[0] / v.bbox_params[1];
            const double cy = v.alpha_tex_ratio[1];
            const auto texel = v.shadow_texel((q[0] + 1) / 2 * cx + i * cx, (q[1] + 1) / 2 * cy);
            s = std::hypot(texel[0] / cx, texel[1] / cy);
        }
        else
        {
            for (int a = 0; a < std::clamp(int(v.bbox_params[0]), 0, 4); ++a)
            {
                double m[2] = {1e30, 1e30}, M[2] = {-1e30, -1e30};
                for (int corner = 0; corner < 8; ++corner)
                {
                    vec4 pc = v.povs[k] * v.bbox[size_t(a * 8 + corner)];
                    for (int j = 0; j < 2; ++j)
                    {
                        m[j] = std::min(m[j], pc[size_t(j)] / pc[3]);
                        M[j] = std::max(M[j], pc[size_t(j)] / pc[3]);
                    }
                }
                const bool in_x = q[0] > m[0] && q[0] < M[0];
                const bool in_y = q[1] > m[1] && q[1] < M[1];
                near(q[0], m[0]);
                near(q[0], M[0]);
                near(q[1], m[1]);
                near(q[1], M[1]);
                if (in_x && in_y)
                {
                    s = std::min(s, 0.0);
                }
                else
                {
                    const double dx = std::min(std::fabs(q[0] - m[0]), std::fabs(q[0] - M[0]));
                    const double dy = std::min(std::fabs(q[1] - m[1]), std::fabs(q[1] - M[1]));
                    s = std::min(s, in_x ? dy : (in_y ? dx : std::max(dx, dy)));
                }
            }
        }
        double value = std::min(1 - std::fabs(q[0]), 1 - std::fabs(q[1])) * v.pov_center[k][3];
        if (v.blend_params[2] > 0.5)
        {
            vec3 d{v.pov_center[k][0] - P[0], v.pov_center[k][1] - P[1], v.pov_center[k][2] - P[2]};
            const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            value *= (N[0] * d[0] + N[1] * d[1] + N[2] * d[2]) / length;
        }
        value *= s;
        c[k] = value;
        largest = std::max(largest, value);
    }
    const double threshold = largest * v.blend_params[3];
    double sum = 0, own = 0;
    for (int i = 0; i < n; ++i)
        if (c[size_t(i)] > 0)
        {
            near(c[size_t(i)], threshold);
            double value = c[size_t(i)] > threshold ? c[size_t(i)] - threshold : 0;
            value *= v.pov_center[size_t(i)][3];
            out.count += 1;
            sum += value;
            if (i == local)
                own = value;
        }
    out.alpha = (sum > 0 && sum >= own) ? std::clamp(own / sum, 0.0, 1.0) : 0.0;
    return out;
}

enum fp_id
{
    video_texture,
    alpha_texture,
    video_tex_ratio,
    alpha_tex_ratio,
    mask_color_correction,
    video_color_correction,
    split_params,
    projection_params,
    projection_params_2,
    blend_params,
    blend_params_2,
    blend_params_3,
    object_transform,
    pov_center,
    povs,
    povs_modelview,
    povs_projection,
    povs_radial_params,
    bbox_shadows_params,
    bbox_shadows,
};

std::vector<float> floats(const std::vector<vec4>& values)
{
    std::vector<float> out;
    for (const vec4& v : values)
        out.insert(out.end(), v.begin(), v.end());
    return out;
}

std::vector<double> doubles(const std::vector<mat4>& values)
{
    std::vector<double> out;
    for (const mat4& v : values)
        out.insert(out.end(), v.m.begin(), v.m.end());
    return out;
}

// A plane z = 0 over x in [x0, x1] and y in [y0, y1], facing +z, drawn over
// the whole target: each pixel centre's world position is linear in its
// window position.
struct plane
{
    double x0 = -2, x1 = 2, y0 = -1, y1 = 1;

    vec3 at(int px, int py, int w, int h) const
    {
        return {x0 + (x1 - x0) * (px + 0.5) / w, y0 + (y1 - y0) * (py + 0.5) / h, 0.0};
    }
    std::function<void()> geometry(int w, int h, vec3 normal = {0, 0, 1}) const
    {
        return [=, *this]
        {
            glBegin(GL_QUADS);
            const double xs[4] = {x0, x1, x1, x0};
            const double ys[4] = {y0, y0, y1, y1};
            const float vx[4] = {0, float(w), float(w), 0};
            const float vy[4] = {0, 0, float(h), float(h)};
            for (int i = 0; i < 4; ++i)
            {
                glMultiTexCoord2f(GL_TEXTURE0, vx[i] / float(w), vy[i] / float(h));
                glMultiTexCoord4f(GL_TEXTURE1, float(2 * vx[i] / w - 1), float(2 * vy[i] / h - 1), 0.5f,
                                  1.0f);
                glMultiTexCoord4f(GL_TEXTURE2, float(xs[i]), float(ys[i]), 0.0f, 1.0f);
                glMultiTexCoord4f(GL_TEXTURE3, float(normal[0]), float(normal[1]), float(normal[2]), 0.0f);
                glVertex2f(vx[i], vy[i]);
            }
            glEnd();
        };
    }
};

// A projector at (cx, cy, 2) looking down -z onto the plane.
void add_projector(views& v, double cx, double cy, double weight = 1)
{
    const mat4 view = translation(-cx, -cy, -2);
    const mat4 projection = frustum(-0.4, 0.4, -0.3, 0.3, 0.5, 10);
    v.pov_center.push_back({cx, cy, 2, weight});
    v.povs.push_back(projection * view);
    // Given transposed, so that the transposes applied bring them back.
    v.povs_modelview.push_back(view.transposed());
    v.povs_projection.push_back(projection.transposed());
    v.povs_radial.push_back({0, 0, 0, 0});
    v.n = int(v.pov_center.size());
}

class projector_program_test : public gl::test::program_fixture
{
  protected:
    void SetUp() override
    {
        program_fixture::SetUp();
        ASSERT_TRUE(load(fp_, projector_render_fp_program()));
        white_ = test_texture::from_floats(test_texture::rectangle, 1, 1, 4, {1, 1, 1, 1});
    }
    void TearDown() override
    {
        white_ = {};
        program_fixture::TearDown();
    }

    struct fragment_settings
    {
        vec4 mask_cc{1, 1, 1, 0};
        vec4 video_cc{0, 1, 1, 0};
        vec4 split{1, 1, 0, 0};
        vec4 projection{1, 0, 1, 0}; // blending on, repeat
        vec4 color{1, 1, 1, 1};
        std::array<float, 2> video_ratio{0, 0};
        const test_texture* video = nullptr;
        const test_texture* alpha = nullptr;
        std::array<float, 2> alpha_ratio{1, 1};
        bool computed = true;
    };

    gl::test::pixels draw(const views& v, const fragment_settings& s, int w, int h,
                          std::function<void()> geometry)
    {
        program_inputs in;
        in.sampler(video_texture, s.video ? s.video->id() : white_.id())
            .sampler(alpha_texture, s.alpha ? s.alpha->id() : white_.id())
            .value(video_tex_ratio, {s.video_ratio[0], s.video_ratio[1]})
            .value(alpha_tex_ratio, {s.alpha_ratio[0], s.alpha_ratio[1]});
        auto f4 = [](const vec4& x) {
            return std::vector<float>{float(x[0]), float(x[1]), float(x[2]), float(x[3])};
        };
        in.value(mask_color_correction, f4(s.mask_cc))
            .value(video_color_correction, f4(s.video_cc))
            .value(split_params, f4(s.split))
            .value(projection_params, f4(s.projection))
            .value(projection_params_2, {v.lens_in_blending ? 1.0f : 0.0f, 0, 0, 0})
            .value(blend_params, f4(v.blend_params))
            .value(blend_params_2, {0, v.flip_normals ? 1.0f : 0.0f, 0, 0})
            .value(blend_params_3,
                   {float(v.local), s.computed ? 1.0f : 0.0f, float(v.n), v.depth_check ? 1.0f : 0.0f})
            .value(bbox_shadows_params, f4(v.bbox_params));
        draw_options options;
        options.width = w;
        options.height = h;
        options.color = {float(s.color[0]), float(s.color[1]), float(s.color[2]), float(s.color[3])};
        options.geometry = std::move(geometry);
        options.before = [&]
        {
            const int count = int(v.pov_center.size());
            if (count > 0)
            {
                const auto centres = floats(v.pov_center);
                const auto radial = floats(v.povs_radial);
                fp_.set_parameter_array_4d(pov_center, 0, count, centres.data());
                fp_.set_parameter_array_4d(povs_radial_params, 0, count, radial.data());
                fp_.set_matrix_array(povs, 0, count, doubles(v.povs).data());
                fp_.set_matrix_array(povs_modelview, 0, count, doubles(v.povs_modelview).data());
                fp_.set_matrix_array(povs_projection, 0, count, doubles(v.povs_projection).data());
            }
            if (!v.bbox.empty())
            {
                const auto corners = floats(v.bbox);
                fp_.set_parameter_array_4d(bbox_shadows, 0, int(v.bbox.size()), corners.data());
            }
        };
        return gl::test::draw_program(fp_, in, options);
    }

    fragment_program fp_;
    test_texture white_;
};

TEST_F(projector_program_test, the_three_programs_compile_with_their_parameter_tables)
{
    vertex_program vp;
    const auto text = projector_render_vp_program();
    vp.load(text.source, text.entry);
    ASSERT_TRUE(vp.is_loaded()) << (errors().empty() ? "" : errors().front());
    EXPECT_TRUE(gl::test::has_parameters(vp, {{"projection", type::float4x4},
                                              {"modelview", type::float4x4},
                                              {"object_transform", type::float4x4},
                                              {"object_transform_it", type::float4x4},
                                              {"lens_type", type::float1},
                                              {"radial_params", type::float2}}));
    const int32_t rect = type::sampler_rect;
    EXPECT_TRUE(gl::test::has_parameters(fp_, {{"video_texture", rect},
                                               {"alpha_texture", rect},
                                               {"video_tex_ratio", type::float2},
                                               {"alpha_tex_ratio", type::float2},
                                               {"mask_color_correction", type::float4},
                                               {"video_color_correction", type::float4},
                                               {"split_params", type::float4},
                                               {"projection_params", type::float4},
                                               {"projection_params_2", type::float4},
                                               {"blend_params", type::float4},
                                               {"blend_params_2", type::float4},
                                               {"blend_params_3", type::float4},
                                               {"object_transform", type::float4x4},
                                               {"pov_center", type::float4, 32},
                                               {"povs", type::float4x4, 32},
                                               {"povs_modelview", type::float4x4, 32},
                                               {"povs_projection", type::float4x4, 32},
                                               {"povs_radial_params", type::float4, 32},
                                               {"bbox_shadows_params", type::float4},
                                               {"bbox_shadows", type::float4, 32}}));
    fragment_program diffusion;
    ASSERT_TRUE(load(diffusion, shadow_diffusion_fp_program()));
    EXPECT_TRUE(gl::test::has_parameters(diffusion, {{"prev_tex", rect},
                                                     {"update_tex", rect},
                                                     {"tex_ratio", type::float2},
                                                     {"frame_count", type::float1}}));
}

TEST_F(projector_program_test, overlapping_projectors_share_each_point_in_mask_computing_mode)
{
    const int w = 64;
    const int h = 32;
    const plane surface;
    struct row
    {
        const char* what;
        std::vector<double> centres;
        vec4 blend_params;
        vec4 radial; // of every projector
        bool lens = false;
        int boxes = 0;
    };
    const std::vector<row> rows = {
        {"two", {-0.8, 0.8}, {0, 1, 0, 0}, {0, 0, 0, 0}},
        {"three", {-1.2, 0.0, 1.2}, {0, 1, 0, 0}, {0, 0, 0, 0}},
        {"four", {-1.5, -0.5, 0.5, 1.5}, {0, 1, 0, 0}, {0, 0, 0, 0}},
        {"three, normal blending and factor", {-1.2, 0.1, 1.3}, {0, 1, 1, 0.3}, {0, 0, 0, 0}},
        {"three, radial lenses", {-1.2, 0.0, 1.2}, {0, 1, 0, 0}, {1, 0, -0.2, 0.05}, true},
        {"three, fisheye lenses", {-1.2, 0.0, 1.2}, {0, 1, 0, 0}, {1, 1, 0.1, -0.02}, true},
        {"two, a shadow box", {-0.8, 0.8}, {0, 1, 0, 0}, {0, 0, 0, 0}, false, 1},
    };
    for (const row& r : rows)
    {
        views v;
        for (double cx : r.centres)
            add_projector(v, cx, 0.05);
        for (auto& radial : v.povs_radial)
            radial = r.radial;
        v.lens_in_blending = r.lens;
        v.blend_params = r.blend_params;
        if (r.boxes > 0)
        {
            // A box hanging between the projectors and the plane.
            v.bbox_params = {double(r.boxes), 0, 0, 0};
            for (int k = 0; k < 8; ++k)
                v.bbox.push_back({(k & 1) ? 0.2 : -0.3, (k & 2) ? 0.3 : -0.2, (k & 4) ? 1.0 : 0.8, 1});
        }
        fragment_settings s;
        s.mask_cc = {1, 1, -1, 0}; // mask computing
        std::vector<gl::test::pixels> masks;
        for (size_t j = 0; j < r.centres.size(); ++j)
        {
            v.local = double(j);
            masks.push_back(draw(v, s, w, h, surface.geometry(w, h)));
        }
        int shared = 0;
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px)
            {
                const vec3 P = surface.at(px, py, w, h);
                double sum = 0;
                bool fragile = false;
                double count = 0;
                for (size_t j = 0; j < masks.size(); ++j)
                {
                    v.local = double(j);
                    const blend_result expected = compute_blend(v, P, {0, 0, 1});
                    fragile = fragile || expected.fragile;
                    count = expected.count;
                    const auto got = masks[j].at(px, py);
                    if (!expected.fragile)
                    {
                        ASSERT_NEAR(got[0], expected.alpha, 2e-4)
                            << r.what << " projector " << j << " at " << px << ", " << py;
                        ASSERT_EQ(got[1], float(expected.count)) << r.what << " at " << px << ", " << py;
                    }
                    sum += got[0];
                }
                if (fragile)
                    continue;
                // Every point seen by some projector shares out all of itself.
                if (count > 0)
                {
                    ASSERT_NEAR(sum, 1.0, 1e-5) << r.what << " at " << px << ", " << py;
                    shared += count > 1;
                }
                else
                {
                    ASSERT_EQ(sum, 0.0);
                }
            }
        EXPECT_GT(shared, w * h / 8) << r.what << ": the frusta overlap";
    }
}

TEST_F(projector_program_test, computed_blending_edge_cases)
{
    // Points of view whose matrices are the identity: q is the point itself.
    const int w = 16;
    const int h = 8;
    // Pixel centres at x = 0.25 * px: pixel 4 lies exactly on the image edge.
    const plane surface{-0.125, 0.25 * w - 0.125, -0.5, 0.5};
    views one;
    one.pov_center = {{0, 0, 5, 1}};
    one.povs = {mat4::identity()};
    one.povs_modelview = {mat4::identity()};
    one.povs_projection = {mat4::identity()};
    one.povs_radial = {{0, 0, 0, 0}};
    one.n = 1;
    one.depth_check = false;
    fragment_settings s;
    s.mask_cc = {1, 1, -1, 0};
    {
        const auto out = draw(one, s, w, h, surface.geometry(w, h));
        EXPECT_EQ(out.at(3, 4)[1], 1.0f) << "inside";
        EXPECT_EQ(out.at(4, 4)[1], 0.0f) << "on the edge: no contribution";
        EXPECT_EQ(out.at(3, 4)[0], 1.0f) << "one projector alone takes all";
    }
    // One projector: a normal blend factor below 1 keeps alpha 1; at 1 or
    // more the threshold swallows the contribution.
    for (const double factor : {0.0, 0.5, 0.99, 1.0, 1.5})
    {
        views v = one;
        v.blend_params = {0, 1, 0, factor};
        const auto out = draw(v, s, w, h, surface.geometry(w, h));
        EXPECT_EQ(out.at(2, 4)[0], factor < 1 ? 1.0f : 0.0f) << "factor " << factor;
        EXPECT_EQ(out.at(2, 4)[1], 1.0f) << "still counted";
    }
    // Normal blending: a back-facing point counts for nothing, unless the
    // normals are flipped.
    {
        views v = one;
        v.blend_params = {0, 1, 1, 0};
        const auto back = draw(v, s, w, h, surface.geometry(w, h, {0, 0, -1}));
        EXPECT_EQ(back.at(2, 4)[0], 0.0f);
        EXPECT_EQ(back.at(2, 4)[1], 0.0f);
        v.flip_normals = true;
        const auto flipped = draw(v, s, w, h, surface.geometry(w, h, {0, 0, -1}));
        EXPECT_EQ(flipped.at(2, 4)[0], 1.0f);
        EXPECT_EQ(flipped.at(2, 4)[1], 1.0f);
    }
    // Parameters beyond the arrays: at most 32 points of view and 4 boxes
    // count, and a rendered index outside them owns nothing.
    {
        views many;
        for (int i = 0; i < 32; ++i)
        {
            many.pov_center.push_back({0, 0, 5, 1.0 + i % 3});
            many.povs.push_back(mat4::identity());
            many.povs_modelview.push_back(mat4::identity());
            many.povs_projection.push_back(mat4::identity());
            many.povs_radial.push_back({0, 0, 0, 0});
        }
        many.depth_check = false;
        many.n = 32;
        many.local = 1;
        const auto within = draw(many, s, w, h, surface.geometry(w, h));
        many.n = 1000;
        many.bbox_params = {1000, 0, 0, 0};
        many.bbox.assign(32, {5, 5, 5, 1}); // degenerate boxes far off the image
        const auto beyond = draw(many, s, w, h, surface.geometry(w, h));
        EXPECT_EQ(within.at(2, 4)[1], 32.0f);
        EXPECT_EQ(beyond.at(2, 4)[1], 32.0f);
        EXPECT_NEAR(beyond.at(2, 4)[0], within.at(2, 4)[0], 1e-6);
        many.local = 40;
        const auto stranger = draw(many, s, w, h, surface.geometry(w, h));
        EXPECT_EQ(stranger.at(2, 4)[0], 0.0f);
        many.local = -1;
        EXPECT_EQ(draw(many, s, w, h, surface.geometry(w, h)).at(2, 4)[0], 0.0f);
        EXPECT_TRUE(errors().empty());
    }
}

TEST_F(projector_program_test, shadow_distance_texture_weighs_each_projector)
{
    // Two identity points of view; a shadow-distance texture of two columns of
    // 8 x 4 texels (red, green: the offset in texels to the nearest shadow).
    const int w = 16;
    const int h = 8;
    const plane surface{-1.0, 1.0, -1.0, 1.0};
    views v;
    for (int i = 0; i < 2; ++i)
    {
        v.pov_center.push_back({0, 0, 5, 1});
        v.povs.push_back(mat4::identity());
        v.povs_modelview.push_back(mat4::identity());
        v.povs_projection.push_back(mat4::identity());
        v.povs_radial.push_back({0, 0, 0, 0});
    }
    v.n = 2;
    v.depth_check = false;
    v.bbox_params = {0, 2, 0, 0};
    v.alpha_tex_ratio = {16, 4};
    std::vector<float> texels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            texels.insert(texels.end(), {float((x * 3 + y) % 5), float((x + y * 2) % 3), 0, 1});
    const auto shadows = test_texture::from_floats(test_texture::rectangle, 16, 4, 4, texels);
    v.shadow_texel = [&](double x, double y)
    {
        const int ix = std::clamp(int(std::floor(x)), 0, 15);
        const int iy = std::clamp(int(std::floor(y)), 0, 3);
        const float* t = &texels[size_t(iy * 16 + ix) * 4];
        return std::array<double, 2>{t[0], t[1]};
    };
    fragment_settings s;
    s.mask_cc = {1, 1, -1, 0};
    s.alpha = &shadows;
    s.alpha_ratio = {16, 4};
    v.local = 0;
    const auto out = draw(v, s, w, h, surface.geometry(w, h));
    int checked = 0;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
        {
            const blend_result expected = compute_blend(v, surface.at(px, py, w, h), {0, 0, 1});
            if (expected.fragile)
                continue;
            ++checked;
            EXPECT_NEAR(out.at(px, py)[0], expected.alpha, 2e-4) << px << ", " << py;
            EXPECT_EQ(out.at(px, py)[1], float(expected.count)) << px << ", " << py;
        }
    EXPECT_GT(checked, w * h / 2);
}

TEST_F(projector_program_test, colour_blend_map_black_level_split_and_opaque_black)
{
    const int w = 8;
    const int h = 4;
    const plane surface{-1, 1, -1, 1};
    views none;
    // A video of one texel, and a blend map of one texel: alpha 0.2, count 2.
    const auto video = test_texture::from_floats(test_texture::rectangle, 1, 1, 4, {0.5f, 0.25f, 1.0f, 0.5f});
    const auto dark = test_texture::from_floats(test_texture::rectangle, 1, 1, 4, {0.0f, 0.02f, 0.0f, 1.0f});
    const auto map = test_texture::from_floats(test_texture::rectangle, 1, 1, 4, {0.2f, 2.0f, 0.0f, 1.0f});
    fragment_settings s;
    s.computed = false;
    s.alpha = &map;
    s.alpha_ratio = {1, 1};
    s.video = &video;
    s.video_ratio = {1, 1};
    s.color = {0.8, 1, 1, 0.9};
    s.video_cc = {0.05, 1.2, 2.0, 0}; // offset, gain, gamma; no black-level limit
    s.mask_cc = {1.5, 1.1, 0.8, 0};   // curve exponent, gain, gamma
    {
        const auto out = draw(none, s, w, h, surface.geometry(w, h));
        // The blend alpha through the contrast curve, times convergence 1.
        double a = 0.2 * 1.1;
        a = a > 0.5 ? 1 - 0.5 * std::pow(2 * (1 - a), 1.5) : 0.5 * std::pow(2 * a, 1.5);
        a = std::pow(a, 0.8);
        const double texel[3] = {0.5, 0.25, 1.0};
        for (size_t c = 0; c < 3; ++c)
        {
            const double corrected = std::pow(texel[c], 2.0) * 1.2 + 0.05;
            EXPECT_NEAR(out.at(3, 2)[c], s.color[c] * corrected * a, 1e-5) << "channel " << c;
        }
        EXPECT_NEAR(out.at(3, 2)[3], 0.9, 1e-6);
    }
    // Count 2 below a black-level limit of 3: dark pixels rise to 0.1 / 2.
    {
        fragment_settings d = s;
        d.video = &dark;
        d.video_cc = {0, 1, 1, 3};
        d.mask_cc = {1, 1, 1, 0.1};
        d.color = {1, 1, 1, 1};
        const auto raised = draw(none, d, w, h, surface.geometry(w, h));
        EXPECT_NEAR(raised.at(3, 2)[0], 0.05, 1e-6);
        EXPECT_NEAR(raised.at(3, 2)[1], 0.05, 1e-6) << "0.02 * 0.2 lies below the black level too";
        d.video_cc = {0, 1, 1, 2}; // the count is not below the limit
        const auto kept = draw(none, d, w, h, surface.geometry(w, h));
        EXPECT_NEAR(kept.at(3, 2)[1], 0.02 * 0.2, 1e-6);
    }
    // Split mode 1: a coordinate falling below 0 leaves the texel empty (black).
    {
        fragment_settings t = s;
        t.computed = false;
        t.projection = {0, 0, 1, 1};
        t.split = {1, 1, 1.5, 0}; // v = fmod(t - 0.5, 1): negative left of the middle
        t.video_cc = {0, 1, 1, 0};
        const auto out = draw(none, t, w, h, surface.geometry(w, h));
        EXPECT_EQ(out.at(1, 2)[0], 0.0f);
        EXPECT_EQ(out.at(1, 2)[2], 0.0f);
        EXPECT_NEAR(out.at(6, 2)[0], 0.8 * 0.5, 1e-6);
    }
    // Opaque black wins over everything.
    {
        fragment_settings o = s;
        o.projection = {1, 1, 1, 2};
        const auto out = draw(none, o, w, h, surface.geometry(w, h));
        EXPECT_EQ(out.at(3, 2), (std::array<float, 4>{0, 0, 0, 1}));
    }
    // Without repeat, coordinates outside the surface's 0..1 are black.
    {
        fragment_settings r = s;
        r.projection = {0, 0, 0, 0};
        r.video_cc = {0, 1, 1, 0};
        auto geometry = [&]
        {
            glBegin(GL_QUADS);
            const float u[4] = {-0.5f, 1.5f, 1.5f, -0.5f};
            const float vv[4] = {0, 0, 1, 1};
            for (int i = 0; i < 4; ++i)
            {
                glMultiTexCoord2f(GL_TEXTURE0, u[i], vv[i]);
                glVertex2f(u[i] < 0 ? 0.0f : float(w), vv[i] * float(h));
            }
            glEnd();
        };
        const auto out = draw(none, r, w, h, geometry);
        EXPECT_EQ(out.at(0, 2)[0], 0.0f) << "t.x below 0";
        EXPECT_EQ(out.at(7, 2)[0], 0.0f) << "t.x above 1";
        EXPECT_NEAR(out.at(4, 2)[0], 0.8 * 0.5, 1e-6);
    }
}

TEST_F(projector_program_test, the_vertex_program_distorts_like_the_lens_formulas)
{
    vertex_program vp;
    const auto text = projector_render_vp_program();
    vp.load(text.source, text.entry);
    ASSERT_TRUE(vp.is_loaded());
    // A fragment program that shows the varyings: the screen position.
    fragment_program show;
    show.load("void show_fp() { gl_FragColor = gl_TexCoord[1]; }", "show_fp");
    ASSERT_TRUE(show.is_loaded());
    const int w = 64;
    const int h = 64;
    // The view: a camera at z = 3 looking down -z; an orthographic
    // projection keeps the distorted x, y visible as they are.
    const mat4 view = translation(0, 0, -3);
    mat4 ortho = mat4::identity();
    ortho.m[10] = -0.1;
    const mat4 object = translation(0.1, -0.05, 0);
    for (const int lens : {0, 2})
    {
        const double k1 = lens == 2 ? 0.15 : -0.25;
        const double k2 = lens == 2 ? -0.05 : 0.08;
        vp.set_matrix(0, ortho.m.data());
        vp.set_matrix(1, view.m.data());
        vp.set_matrix(2, object.m.data());
        vp.set_matrix(3, mat4::identity().m.data());
        vp.set_parameter_1d(4, float(lens));
        vp.set_parameter_2d(5, float(k1), float(k2));
        draw_options options;
        options.width = w;
        options.height = h;
        const std::vector<vec3> points = {
            {0.3, 0.2, 0}, {-0.5, 0.4, 0.5}, {0.6, -0.6, -0.4}, {-0.2, -0.35, 0.2}};
        options.geometry = [&]
        {
            // Back to a clip space of -1..1 for the vertex program.
            glPointSize(1.0f);
            vp.enable();
            glBegin(GL_POINTS);
            for (const vec3& p : points)
                glVertex3d(p[0], p[1], p[2]);
            glEnd();
            vp.disable();
        };
        const auto out = gl::test::draw_program(show, {}, options);
        for (const vec3& p : points)
        {
            const vec4 world = object * vec4{p[0], p[1], p[2], 1};
            vec4 eye = view * world;
            const vec3 d = radial_distortion({eye[0], eye[1], eye[2]}, lens == 2 ? 1 : 0, k1, k2);
            eye[0] = d[0];
            eye[1] = d[1];
            const vec4 clip = ortho * eye;
            const int px = int(std::floor((clip[0] / clip[3] + 1) / 2 * w));
            const int py = int(std::floor((clip[1] / clip[3] + 1) / 2 * h));
            ASSERT_TRUE(px >= 0 && px < w && py >= 0 && py < h);
            const auto got = out.at(px, py);
            EXPECT_NEAR(got[0], clip[0], 1e-5) << "lens " << lens << " point " << p[0];
            EXPECT_NEAR(got[1], clip[1], 1e-5) << "lens " << lens << " point " << p[0];
            EXPECT_NEAR(got[3], clip[3], 1e-5);
        }
    }
}

// The growth rule, one pass over a float field.
std::vector<vec4> diffuse(const std::vector<vec4>& prev, const std::vector<bool>& seeds, int w, int h,
                          float frame)
{
    std::vector<vec4> next(prev.size());
    auto at = [&](int x, int y)
    { return prev[size_t(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const size_t i = size_t(y * w + x);
            if (seeds[i])
            {
                next[i] = {0, 0, frame, 1};
                continue;
            }
            vec4 out = prev[i];
            float best = float(out[2]);
            const int dx[4] = {1, -1, 0, 0};
            const int dy[4] = {0, 0, 1, -1};
            for (int k = 0; k < 4; ++k)
            {
                const vec4 n = at(x + dx[k], y + dy[k]);
                if (float(n[2]) > best)
                {
                    best = float(n[2]);
                    out = {float(n[0] + (k < 2 ? 1 : 0)), float(n[1] + (k < 2 ? 0 : 1)), float(n[2] + 0.99f),
                           float(n[3] + 1)};
                }
            }
            next[i] = out;
        }
    return next;
}

TEST_F(projector_program_test, shadow_diffusion_grows_a_seed_one_texel_a_pass)
{
    fragment_program program;
    ASSERT_TRUE(load(program, shadow_diffusion_fp_program()));
    const int w = 12;
    const int h = 9;
    std::vector<bool> seeds(size_t(w * h), false);
    seeds[size_t(4 * w + 5)] = true;
    std::vector<float> mask;
    for (bool seed : seeds)
        mask.push_back(seed ? 1.0f : 0.0f);
    const auto update =
        test_texture::from_floats(test_texture::rectangle, w, h, 1, mask, gl::test::format::r32f);
    std::vector<vec4> field(size_t(w * h), {0, 0, 0, 0});
    for (int pass = 1; pass <= 5; ++pass)
    {
        std::vector<float> values;
        for (const vec4& v : field)
            values.insert(values.end(), {float(v[0]), float(v[1]), float(v[2]), float(v[3])});
        const auto prev = test_texture::from_floats(test_texture::rectangle, w, h, 4, values);
        draw_options options;
        options.width = w;
        options.height = h;
        const auto out = gl::test::draw_program(program,
                                                program_inputs()
                                                    .sampler(0, prev.id())
                                                    .sampler(1, update.id())
                                                    .value(2, {float(w), float(h)})
                                                    .value(3, {float(pass)}),
                                                options);
        field = diffuse(field, seeds, w, h, float(pass));
        int reached = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const vec4& expected = field[size_t(y * w + x)];
                const auto got = out.at(x, y);
                for (size_t c = 0; c < 4; ++c)
                    ASSERT_NEAR(got[c], expected[c], 1e-5) << "pass " << pass << " at " << x << ", " << y;
                // Reached: within pass - 1 steps of the seed.
                const int steps = std::abs(x - 5) + std::abs(y - 4);
                EXPECT_EQ(got[3] > 0, steps <= pass - 1) << "pass " << pass << " at " << x << ", " << y;
                reached += got[3] > 0;
            }
        EXPECT_GT(reached, 0);
    }
    // After five passes: the seed holds the newest stamp; a texel two steps
    // right of it carries the stamp of three passes ago plus two steps.
    const vec4& seed = field[size_t(4 * w + 5)];
    EXPECT_EQ(seed[2], 5.0);
    const vec4& two_right = field[size_t(4 * w + 7)];
    EXPECT_NEAR(two_right[0], 2.0, 1e-6);
    EXPECT_NEAR(two_right[1], 0.0, 1e-6);
    EXPECT_NEAR(two_right[2], 3.0 + 2 * 0.99, 1e-5);
    EXPECT_NEAR(two_right[3], 3.0, 1e-6) << "the seed's 1 and a step each";
}

} // namespace
} // namespace krel::sg
