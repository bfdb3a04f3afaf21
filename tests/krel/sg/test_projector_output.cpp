#include "tests/krel/sg/render_scene.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using math::vector3d;
using test::cast_pixel;

// A texture whose red is the texel's x (centre, 0..1), green its y, and blue
// a tag of the object.
gl::texture_rectangle coded_texture(int width, int height, float tag)
{
    std::vector<float> texels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            texels.insert(texels.end(), {(x + 0.5f) / width, (y + 0.5f) / height, tag, 1.0f});
    gl::texture_rectangle t(true);
    t.put_data(width, height, texels.data(), GL_RGBA, GL_RGBA32F, GL_FLOAT, false);
    return t;
}

// What the coded texture gives at a texture coordinate: linear filtering of
// a linear ramp between the first and last texel centres.
double ramp(double coordinate, int texels)
{
    return std::clamp(coordinate * texels, 0.5, texels - 0.5) / texels;
}

class projector_output_test : public test::render_fixture
{
  protected:
    void SetUp() override
    {
        render_fixture::SetUp();
        plane_->set_texture(coded_texture(64, 32, 0.25f));
        cube_->set_texture(coded_texture(16, 16, 0.75f));
        // Turned and lifted: the projector programs must take each object's
        // world matrix.
        cube_->set_rotation_abs({20.0, 35.0, 10.0}, false);
        cube_->set_translation_abs({0.2, 0.3, 0.9}, false);
    }

    // Compares an output with what the ray caster sees through a
    // view-projection; the number of pixels compared per object.
    std::array<int, 3> compare(const std::vector<float>& image, const math::matrix_4x4& vp)
    {
        const std::vector<cast_pixel> cast = test::render_fixture::cast(vp, size, size, {plane_, cube_});
        std::array<int, 3> compared{0, 0, 0};
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i)
            {
                const cast_pixel& c = cast[size_t(j * size + i)];
                if (c.edge)
                    continue;
                const float* px = &image[size_t(j * size + i) * 4];
                if (c.object < 0)
                {
                    EXPECT_EQ(px[0] + px[1] + px[2], 0.0f) << i << "," << j;
                    ++compared[0];
                    continue;
                }
                const int w = c.object == 1 ? 64 : 16, h = c.object == 1 ? 32 : 16;
                EXPECT_NEAR(px[0], ramp(c.s, w), 2e-3) << "object " << c.object << " at " << i << "," << j;
                EXPECT_NEAR(px[1], ramp(c.t, h), 2e-3) << "object " << c.object << " at " << i << "," << j;
                EXPECT_NEAR(px[2], c.object == 1 ? 0.25 : 0.75, 1e-6);
                ++compared[size_t(c.object)];
            }
        return compared;
    }
};

TEST_F(projector_output_test, a_coded_texture_lands_where_the_rays_of_the_output_hit_the_mesh)
{
    projector* p = add_projector("p", {1.0, 0.8, 4.0}, {0.0, 0.0, 0.3}, {plane_, cube_}, 45.0);
    const std::vector<float> image = render_output(*p);
    const std::array<int, 3> compared = compare(image, view_projection(*p));
    EXPECT_GT(compared[0], 10);
    EXPECT_GT(compared[1], 400);
    EXPECT_GT(compared[2], 100);
    EXPECT_TRUE(errors().empty()) << (errors().empty() ? "" : errors().front());
}

TEST_F(projector_output_test, zoom_scales_the_projected_image)
{
    projector* p = add_projector("p", {1.0, 0.8, 4.0}, {0.0, 0.0, 0.3}, {plane_, cube_}, 45.0);
    scene_render_settings settings;
    settings.zoom = 1.6;
    const std::vector<float> image = render_output(*p, settings);
    math::matrix_4x4 z = render_math::identity4();
    z(0, 0) = z(1, 1) = 1.6;
    const std::array<int, 3> compared = compare(image, z * view_projection(*p));
    EXPECT_GT(compared[1], 300);
    EXPECT_GT(compared[2], 200);
}

TEST_F(projector_output_test, flips_and_quarter_turns_move_the_image_as_the_extra_matrix_says)
{
    projector* p = add_projector("p", {1.0, 0.8, 4.0}, {0.0, 0.0, 0.3}, {plane_, cube_}, 45.0);
    const std::vector<float> base = render_output(*p);
    struct row
    {
        int32_t flip, rotation;
        // Where pixel (i, j) of the base image goes.
        std::function<std::pair<int, int>(int, int)> moved;
    };
    const int n = size;
    const row rows[] = {
        {4, 0,
         [n](int i, int j) {
             return std::pair{n - 1 - i, j};
         }},
        {5, 0,
         [n](int i, int j) {
             return std::pair{i, n - 1 - j};
         }},
        {0, 1,
         [n](int i, int j) {
             return std::pair{n - 1 - j, i};
         }},
        {0, 2,
         [n](int i, int j) {
             return std::pair{n - 1 - i, n - 1 - j};
         }},
        {0, 3,
         [n](int i, int j) {
             return std::pair{j, n - 1 - i};
         }},
        {4, 1,
         [n](int i, int j) {
             return std::pair{j, i};
         }},
    };
    for (const row& r : rows)
    {
        scene_render_settings settings;
        settings.output_flip = r.flip;
        settings.output_rotation = r.rotation;
        const std::vector<float> image = render_output(*p, settings);
        int differ = 0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                const auto [x, y] = r.moved(i, j);
                const float* a = &base[size_t(j * n + i) * 4];
                const float* b = &image[size_t(y * n + x) * 4];
                if (std::abs(a[0] - b[0]) > 1e-3f || std::abs(a[1] - b[1]) > 1e-3f ||
                    std::abs(a[2] - b[2]) > 1e-3f)
                    ++differ;
            }
        // Only pixels whose centres lie on a triangle edge may fall the other
        // way.
        EXPECT_LE(differ, n * n / 100) << "flip " << r.flip << " rotation " << r.rotation;
    }

    // Outside the projector view only the zoom applies.
    scene_render_settings scene_view;
    scene_view.output_flip = 4;
    scene_view.output_rotation = 1;
    scene_view.zoom = 2.0;
    const math::matrix_4x4 m = sg_renderer::extra_projection_matrix(scene_view);
    math::matrix_4x4 z = render_math::identity4();
    z(0, 0) = z(1, 1) = 2.0;
    EXPECT_EQ(m, z);
}

TEST_F(projector_output_test, lens_distortion_puts_points_where_opencv_projects_them)
{
    projector* p = add_projector("p", {0.3, -0.2, 4.0}, {0.0, 0.0, 0.0}, {plane_}, 50.0, 1.25);
    const int width = 80, height = 64;
    std::vector<vector3d> points;
    for (int j = -2; j <= 2; ++j)
        for (int i = -3; i <= 3; ++i)
            points.push_back({0.37 * i + 0.011 * j, 0.33 * j - 0.007 * i, 0.05 * ((i + j) % 3)});

    struct lens
    {
        int32_t type;
        double k1, k2;
    };
    for (const lens& l : {lens{0, 0.12, 0.04}, lens{0, -0.18, 0.03}, lens{1, 0.1, -0.02}})
    {
        auto& calibration = p->get_view_control().get_calibration_interface();
        calibration.lens_type = l.type;
        calibration.lens_K1 = l.k1;
        calibration.lens_K2 = l.k2;

        test::float_target target(width, height);
        target.begin();
        view_control& view = p->get_view_control();
        view.begin_view_with_pose(p->get_parent_world_matrix(false), view.get_pose());
        renderer().load_programs();
        renderer().set_shader_reference_parameters(plane_, view, false, render_math::identity4());
        renderer().projector_render_vp.enable();
        renderer().projector_render_fp.enable();
        glPointSize(1.0f);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_POINTS);
        for (const vector3d& q : points)
            glVertex3d(q.x(), q.y(), q.z());
        glEnd();
        renderer().projector_render_fp.disable();
        renderer().projector_render_vp.disable();
        const std::vector<float> image = target.end();

        // OpenCV's camera: x right, y down, looking along +z.
        krel::test::number_writer in;
        const auto& mv = view.modelview_matrix_;
        const auto& pr = view.projection_matrix_;
        in << l.type << l.k1 << l.k2 << width << height << pr[0] * width / 2 << pr[5] * height / 2;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                in << (r == 0 ? 1.0 : -1.0) * mv[size_t(c * 4 + r)];
        in << points.size();
        for (const vector3d& q : points)
            in << q.x() << q.y() << q.z();
        const std::vector<double> uv = krel::test::parse_numbers(krel::test::run_python(R"PY(
import sys, numpy as np, cv2
v = [float(x) for x in sys.stdin.read().split()]
fisheye, k1, k2, w, h, fx, fy = v[:7]
M = np.array(v[7:19]).reshape(3, 4)
n = int(v[19])
pts = np.array(v[20:20 + 3 * n]).reshape(n, 1, 3)
K = np.array([[fx, 0, w / 2], [0, fy, h / 2], [0, 0, 1]])
rvec, _ = cv2.Rodrigues(M[:, :3])
tvec = np.ascontiguousarray(M[:, 3].reshape(3, 1))
rvec = np.ascontiguousarray(rvec)
if fisheye > 0.5:
    out, _ = cv2.fisheye.projectPoints(pts, rvec, tvec, K, np.array([k1, k2, 0.0, 0.0]))
else:
    out, _ = cv2.projectPoints(pts, rvec, tvec, K, np.array([k1, k2, 0.0, 0.0, 0.0]))
for p in out.reshape(-1, 2):
    print("%.9g %.9g" % (p[0], p[1]))
)PY",
                                                                                        in.str()));
        ASSERT_EQ(uv.size(), points.size() * 2);
        // The points are found by their alpha (the colour is what the colour
        // correction, left at zero here, makes of it).
        int lit = 0;
        for (size_t i = 3; i < image.size(); i += 4)
            lit += image[i] > 0.5f ? 1 : 0;
        EXPECT_EQ(lit, int(points.size())) << "lens " << l.type << " " << l.k1;
        int checked = 0;
        for (size_t k = 0; k < points.size(); ++k)
        {
            const double x = uv[k * 2], y = height - uv[k * 2 + 1];
            // A point close to a pixel border may fall either way.
            if (std::abs(x - std::floor(x) - 0.5) > 0.45 || std::abs(y - std::floor(y) - 0.5) > 0.45)
                continue;
            ASSERT_TRUE(x >= 0 && y >= 0 && x < width && y < height) << k;
            EXPECT_GT(image[(size_t(std::floor(y)) * width + size_t(std::floor(x))) * 4 + 3], 0.5f)
                << "point " << k << " expected at " << x << "," << y << " lens " << l.type << " " << l.k1;
            ++checked;
        }
        EXPECT_GT(checked, 25);
    }
}

TEST_F(projector_output_test, texture_windows_follow_the_scale_and_keep_the_stored_window_when_unusable)
{
    // The stored window: corner (0.1, 0.2), 0.3 x 0.4.
    math::quad stored;
    stored.set_vertex(0, {0.1, 0.2});
    stored.set_vertex(1, {0.1, 0.6});
    stored.set_vertex(2, {0.4, 0.6});
    stored.set_vertex(3, {0.4, 0.2});
    plane_->csbbm_ = stored;
    plane_->set_scale_abs({2.0, 2.0, 2.0}, false);
    model_3d& model = *plane_->get_model();
    const auto expect_window = [&](std::array<double, 4> expected, const std::string& what)
    {
        const math::quad q = plane_->get_texture_quad();
        const std::array<double, 4> got{q.get_vertex(0).x(), q.get_vertex(0).y(), q.size().x(), q.size().y()};
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], expected[k], 1e-9) << what << " " << k;
    };

    // Twice the size shows half as much texture per unit: width 1 / 2. The
    // origin is the texture centre (0.5, 0.5) less its image (3, 3) through
    // the model-to-texture map, the scale and back.
    plane_->ucsx_ = true;
    expect_window({-2.5, 0.2, 0.5, 0.4}, "x only");
    plane_->ucsy_ = true;
    expect_window({-2.5, -2.5, 0.5, 0.5}, "x and y");

    // Collinear corners (the first three vertices of the bottom row) or a
    // corner outside the model: the stored window stays.
    const int first_row[3] = {model.vertex_halfedge(0), model.vertex_halfedge(1), model.vertex_halfedge(2)};
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(model.halfedge_vertex(first_row[k]), k);
    const std::array<int32_t, 3> unusable[] = {{first_row[0], first_row[1], first_row[2]},
                                               {first_row[0], first_row[1], 99999},
                                               {-5, first_row[1], 3}};
    for (const std::array<int32_t, 3>& corners : unusable)
    {
        model.reference_wedges_ = corners;
        expect_window({0.1, 0.2, 0.3, 0.4}, "corner " + std::to_string(corners[2]));
    }
    model.reference_wedges_ = {-1, -1, -1};

    // A window of no size leaves the texture matrix unscaled:
    // Scale(64, 32) Translate(0.5 - 0.1, 0.5 - 0.2) Translate(-0.5, -0.5).
    plane_->ucsx_ = plane_->ucsy_ = false;
    for (int k = 0; k < 4; ++k)
        plane_->csbbm_.set_vertex(k, {0.1, 0.2});
    plane_->load_texture_matrix(64.0, 32.0);
    std::array<double, 16> m{};
    glGetDoublev(GL_TEXTURE_MATRIX, m.data());
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    EXPECT_EQ(mode, GL_MODELVIEW);
    const std::array<double, 16> expected{64, 0, 0, 0, 0, 32, 0, 0, 0, 0, 1, 0, -0.1 * 64, -0.2 * 32, 0, 1};
    for (size_t k = 0; k < 16; ++k)
        EXPECT_NEAR(m[k], expected[k], 1e-5) << k; // the GL keeps floats
}

} // namespace
} // namespace krel::sg
