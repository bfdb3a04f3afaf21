#include "krel/calibration_tools/calibration_math.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/sg/null_primitive.h"
#include "krel/sg/view_control.h"
#include "tests/krel/calibration_tools/calibration_cases.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/python_oracle.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace krel::sg
{
namespace
{

using math::affine_3x4;
using math::matrix_4x4;
using math::vector3d;

constexpr double pi = std::numbers::pi;

matrix_4x4 rows_of(const view_control::gl_matrix& m)
{
    matrix_4x4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out(r, c) = m[size_t(c * 4 + r)];
    return out;
}

affine_3x4 identity_pose()
{
    affine_3x4 m;
    m.set_identity();
    return m;
}

void expect_matrix_near(const matrix_4x4& actual, const double* expected, double tolerance,
                        const std::string& what)
{
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(actual.data_[k], expected[k], tolerance * std::max(1.0, std::abs(expected[k])))
            << what << " element " << k;
}

// The matrices a view should load, computed by numpy from the formulas of
// the fixed-function pipeline: gluPerspective, glOrtho, the look-at of the
// pose (its inverse for a rigid pose), and the centre shift, overscan and
// pre-projection in front of them.
const char* const view_oracle = R"(
import sys, numpy as np
def persp(fov, a, n, f):
    t = 1 / np.tan(np.radians(fov) / 2)
    return np.array([[t / a, 0, 0, 0], [0, t, 0, 0], [0, 0, (f + n) / (n - f), 2 * f * n / (n - f)], [0, 0, -1, 0]])
def ortho(n, f):
    return np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, -2 / (f - n), -(f + n) / (f - n)], [0, 0, 0, 1]])
def T(x, y, z):
    m = np.eye(4); m[:3, 3] = [x, y, z]; return m
def S(x, y, z):
    return np.diag([x, y, z, 1.0])
out = []
for line in sys.stdin.read().strip().split('\n'):
    v = [float(x) for x in line.split()]
    kind, fov, aspect, n, f, over, cx, cy, ow, oh, portrait, stored_aspect = v[:12]
    pre = np.array(v[12:28]).reshape(4, 4)
    pose = np.vstack([np.array(v[28:40]).reshape(3, 4), [0, 0, 0, 1]])
    if kind == 1:
        P = ortho(n, f) @ S(1 / ow, 1 / oh, 1)
    else:
        if portrait:
            aspect = 1 / aspect
            fov = np.degrees(2 * np.arctan2(0.5 * stored_aspect, 0.5 / np.tan(np.radians(fov) / 2)))
        s = 1 / (1 + over) if over > 0 else 1
        P = S(s, s, 1) @ pre @ T(-cx, -cy, 0) @ persp(fov, aspect, n, f)
    out += list(P.ravel()) + list(np.linalg.inv(pose).ravel())
print(' '.join(repr(float(x)) for x in out))
)";

class view_test : public gl::test::gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        glViewport(0, 0, target_width, target_height);
    }
};

TEST_F(view_test, loaded_matrices_match_the_fixed_function_formulas)
{
    struct view_case
    {
        const char* what;
        void (*set)(view_control&);
        int kind; // 0 perspective, 1 orthographic
        double aspect_loaded;
    };
    const view_case cases[] = {
        {"default", [](view_control&) {}, 0, 16.0 / 9.0},
        {"fovy 0 is orthographic, zero extents become 0.1",
         [](view_control& v)
         {
             v.view_fovy_ = 0;
             v.ortho_width_ = 0;
             v.ortho_height_ = 5;
         },
         1, 0.0},
        {"orthographic mode",
         [](view_control& v)
         {
             v.projection_mode_ = 1;
             v.ortho_width_ = 4;
             v.ortho_height_ = 2;
             v.gl_near_ = 1;
             v.gl_far_ = 50;
         },
         1, 0.0},
        {"overscan and centre offset",
         [](view_control& v)
         {
             v.overscan_ = 0.25;
             v.c_offset_ = {0.1, -0.2};
             v.view_fovy_ = 40;
             v.view_aspect_ratio_ = 1.5;
         },
         0, 1.5},
        {"portrait 16/9", [](view_control& v) { v.portrait_mode_ = true; }, 0, 16.0 / 9.0},
        {"manual lens shift replaces the centre offset",
         [](view_control& v)
         {
             v.view_fovy_ = 30;
             v.c_offset_ = {0.3, 0.3};
             v.calib_interface_.calibration_mode = 1;
             v.calib_interface_.lens_shift = {0.05, -0.1};
         },
         0, 16.0 / 9.0},
        {"an aspect of zero counts as 1", [](view_control& v) { v.view_aspect_ratio_ = 0; }, 0, 1.0},
        {"a negative aspect counts as 1", [](view_control& v) { v.view_aspect_ratio_ = -2; }, 0, 1.0},
        {"a NaN aspect counts as 1", [](view_control& v) { v.view_aspect_ratio_ = std::nan(""); }, 0, 1.0},
        {"posed in its frame",
         [](view_control& v)
         {
             v.set_frame_rotation({20, -35, 10});
             v.frame_(0, 3) = 1.5;
             v.frame_(1, 3) = -0.5;
             v.frame_(2, 3) = 4;
             v.pan_ = 0.3;
             v.tilt_ = -0.2;
             v.gl_near_ = 0.5;
             v.gl_far_ = 80;
         },
         0, 16.0 / 9.0},
    };

    krel::test::number_writer input;
    std::vector<view_control> views;
    matrix_4x4 identity;
    identity.set_identity();
    affine_3x4 parent = identity_pose();
    parent(0, 3) = 0.25; // a translated parent under every view
    for (const view_case& c : cases)
    {
        view_control view;
        c.set(view);
        views.push_back(view);
        const view_control& v = views.back();
        const bool manual_shift = v.calib_interface_.is_valid();
        const double fov = v.view_fovy_;
        const double k = fov * 0.5 / 180.0 * pi;
        double fov_loaded = fov;
        if (v.portrait_mode_)
            fov_loaded =
                2.0 * std::atan2(0.5 * v.view_aspect_ratio_, 0.5 / std::tan(fov * pi / 360.0)) * 180.0 / pi;
        const double kk = manual_shift ? fov_loaded * 0.5 / 180.0 * pi : k;
        const double cx = manual_shift ? v.calib_interface_.lens_shift.x() / kk : v.c_offset_.x();
        const double cy = manual_shift ? v.calib_interface_.lens_shift.y() / kk : v.c_offset_.y();
        const double ow = v.ortho_width_ == 0 ? 0.1 : v.ortho_width_;
        const double oh = v.ortho_height_ == 0 ? 0.1 : v.ortho_height_;
        input << c.kind << v.view_fovy_ << c.aspect_loaded << v.gl_near_ << v.gl_far_ << v.overscan_ << cx
              << cy << ow << oh << (v.portrait_mode_ ? 1 : 0) << v.view_aspect_ratio_;
        for (const double x : identity.data_)
            input << x;
        const affine_3x4 pose = parent * v.get_pose();
        for (const double x : pose.data_)
            input << x;
        input.line();
    }
    const std::vector<double> truth =
        krel::test::parse_numbers(krel::test::run_python(view_oracle, input.str()));
    ASSERT_EQ(truth.size(), std::size(cases) * 32);

    for (size_t i = 0; i < views.size(); ++i)
    {
        view_control& view = views[i];
        view.begin_view(parent);
        // The GL keeps its matrices in single precision.
        expect_matrix_near(rows_of(view.projection_matrix_), &truth[i * 32], 2e-6, cases[i].what);
        expect_matrix_near(rows_of(view.modelview_matrix_), &truth[i * 32 + 16], 2e-6, cases[i].what);
        EXPECT_EQ(view.viewport_, (std::array<int32_t, 4>{0, 0, target_width, target_height}));
        const matrix_4x4 product = rows_of(view.projection_matrix_) * rows_of(view.modelview_matrix_);
        expect_matrix_near(view.view_projection_matrix_, product.data_, 1e-12, cases[i].what);
        const matrix_4x4 back = view.view_projection_matrix_ * view.inverse_view_projection_matrix_;
        expect_matrix_near(back, identity.data_, 1e-7, cases[i].what);
        EXPECT_TRUE(view.modelview_stack_.empty());
    }
    EXPECT_EQ(views[1].ortho_width_, 0.1) << "stored";
    EXPECT_DOUBLE_EQ(views[1].view_aspect_ratio_, 0.02);
    EXPECT_EQ(views[2].view_aspect_ratio_, 2.0);

    // The portrait field of view of a 16/9 view: about 83.1 degrees.
    const double portrait = 2.0 * std::atan((16.0 / 9.0) * std::tan(26.5 * pi / 180.0)) * 180.0 / pi;
    EXPECT_NEAR(portrait, 83.1, 0.05);

    // begin_view leaves the GL matrices as they were.
    double modelview[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(modelview[k], identity.data_[k]);

    // The recorded world rotation: the view's own pose under the parent's
    // rotation, the given pose left out.
    view_control turned = views.back();
    affine_3x4 turned_parent = identity_pose();
    turned_parent(0, 0) = turned_parent(1, 1) = 0.0;
    turned_parent(0, 1) = -1.0;
    turned_parent(1, 0) = 1.0;
    turned.begin_view_with_pose(turned_parent, identity_pose());
    const affine_3x4 own = turned.get_pose();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            double expected = 0.0;
            for (int m = 0; m < 3; ++m)
                expected += own(r, m) * turned_parent(m, c);
            EXPECT_NEAR(turned.get_world_rotation()(r, c), expected, 1e-12);
        }
}

TEST_F(view_test, popping_more_than_was_pushed_reports_both_stacks)
{
    view_control view;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScaled(2, 2, 2);
    glMatrixMode(GL_MODELVIEW);
    glTranslated(1, 2, 3);
    view.pop_view();
    EXPECT_TRUE(logged("view_control::pop_view() - Projection matrix stack underflow error"));
    EXPECT_TRUE(logged("view_control::pop_view() - Modelview matrix stack underflow error"));
    double m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    EXPECT_EQ(m[0], 1.0);
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[12], 0.0);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);

    // A load and a pop give back what was there.
    glTranslated(1, 2, 3);
    view.begin_view_with_aspect(identity_pose(), 1.0,
                                math::matrix_4x4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    view.pop_view();
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[12], 1.0);
    EXPECT_EQ(m[14], 3.0);
}

TEST_F(view_test, navigation_edge_cases)
{
    view_control view;
    view.look_at({0, 0, 0});
    EXPECT_EQ(view.pan_, 0.0);
    EXPECT_EQ(view.tilt_, 0.0);
    EXPECT_EQ(view.distance_, 2.0);
    EXPECT_EQ(view.pyramid_length_, 2.0);

    view.look_at({1, 0, 2});
    EXPECT_DOUBLE_EQ(view.pan_, -pi / 2);
    EXPECT_DOUBLE_EQ(view.tilt_, 0.0);
    EXPECT_DOUBLE_EQ(view.distance_, 1.0);
    EXPECT_DOUBLE_EQ(view.pyramid_length_, 1.0);
    const vector3d target = view.get_target_position();
    EXPECT_NEAR(target.x(), 1.0, 1e-12);
    EXPECT_NEAR(target.z(), 2.0, 1e-12);

    view.pan_ = 0.4;
    view.tilt_ = 0.1;
    view.look_at({0, 0, 2}); // the eye itself
    EXPECT_EQ(view.distance_, 0.0);
    EXPECT_EQ(view.pyramid_length_, 0.0);
    EXPECT_EQ(view.pan_, 0.4);
    EXPECT_EQ(view.tilt_, 0.1);

    view_control dolly;
    dolly.set_distance(0);
    EXPECT_EQ(dolly.distance_, 0.01);
    EXPECT_NEAR(dolly.get_eye().z(), 0.01, 1e-12) << "the target stays at the origin";
    view_control zoomed;
    zoomed.zoom(10);
    EXPECT_NEAR(zoomed.distance_, 2.0 * std::exp(-1.0), 1e-12);
    view_control flat;
    flat.view_fovy_ = 0;
    flat.zoom(10);
    EXPECT_NEAR(flat.ortho_width_, 20.0 * std::exp(-1.0), 1e-12);
    EXPECT_NEAR(flat.ortho_height_, flat.ortho_width_ * 9.0 / 16.0, 1e-12);
    EXPECT_EQ(flat.distance_, 2.0);

    view_control moved;
    moved.move_in_view_plane(1, 2);
    EXPECT_NEAR(moved.get_eye().x(), -0.2, 1e-12);
    EXPECT_NEAR(moved.get_eye().y(), 0.4, 1e-12);
    EXPECT_EQ(moved.distance_, 2.0);

    view_control raised;
    raised.set_target_height(2);
    EXPECT_NEAR(raised.get_target_position().y(), 2.0, 1e-12);
    EXPECT_NEAR(raised.tilt_, pi / 4, 1e-12);

    view_control turned;
    turned.set_frame_rotation({0, 90, 0});
    EXPECT_NEAR(turned.get_view_direction().x(), -1.0, 1e-12);
    EXPECT_EQ(turned.get_eye(), vector3d(0, 0, 2));

    // Only the pose and projection settings are compared.
    view_control a, b;
    b.gl_far_ = 20;
    b.portrait_mode_ = true;
    b.fix_data_.name = "other";
    EXPECT_FALSE(a != b);
    b.pyramid_length_ = 3;
    EXPECT_TRUE(a != b);
    view_control c;
    c.pan_ = std::nan("");
    EXPECT_TRUE(c != c);

    // The editor's links: no duplicate ids.
    a.add_linked_id(4);
    a.add_linked_id(4);
    a.add_linked_id(5);
    ASSERT_EQ(a.fix_data_.linked_ids.size(), 2u);
    EXPECT_FALSE(a.fix_data_.linked_ids[0].blocker);

    view_control fresh;
    fresh.pan_ = 1;
    fresh.prim_ref_id_ = 3;
    fresh.reset();
    EXPECT_EQ(fresh.pan_, 0.0);
    EXPECT_EQ(fresh.prim_ref_id_, 3);
}

// Scene points through a view: the recorded view-projection against
// cv2.projectPoints with the same camera, and the GL points drawn through the
// loaded view against both.
TEST_F(view_test, points_land_where_opencv_projects_them)
{
    struct pose_case
    {
        vector3d rotation;
        vector3d eye;
        double pan, tilt, fovy;
        math::vector2d c_offset;
    };
    const pose_case cases[] = {{{0, 0, 0}, {0, 0, 4}, 0, 0, 53, {0, 0}},
                               {{10, 25, 0}, {1, 0.5, 3.5}, 0.1, -0.05, 40, {0.1, -0.15}},
                               {{-15, 0, 5}, {-0.5, 1, 5}, -0.2, 0.15, 30, {-0.2, 0.1}},
                               {{0, -30, 0}, {-2, 0, 3}, 0, 0, 60, {0, 0.25}}};
    const std::vector<vector3d> points = {{0, 0, 0}, {0.3, 0.2, -0.1}, {-0.4, -0.1, 0.3}, {0.1, -0.35, 0.2}};
    const double width = target_width, height = target_height;

    krel::test::number_writer input;
    std::vector<view_control> views;
    for (const pose_case& c : cases)
    {
        view_control view;
        view.set_frame_rotation(c.rotation);
        for (int r = 0; r < 3; ++r)
            view.frame_(r, 3) = c.eye[r];
        view.pan_ = c.pan;
        view.tilt_ = c.tilt;
        view.view_fovy_ = c.fovy;
        view.view_aspect_ratio_ = width / height;
        view.c_offset_ = c.c_offset;
        views.push_back(view);
        // OpenCV's camera looks along +z with y down: the GL eye axes with y
        // and z turned over.
        const affine_3x4 world_to_eye = view.get_pose().inverse();
        const double fy = height / 2.0 / std::tan(c.fovy * pi / 360.0);
        input << fy << fy << width / 2.0 * (1.0 - c.c_offset.x()) << height / 2.0 * (1.0 + c.c_offset.y());
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
                input << (r == 0 ? 1.0 : -1.0) * world_to_eye(r, k);
        input.line();
    }
    krel::test::number_writer point_text;
    for (const vector3d& p : points)
        point_text << p.x() << p.y() << p.z();
    const std::string program = R"(
import sys, numpy as np, cv2
lines = sys.stdin.read().strip().split('\n')
points = np.array([float(x) for x in lines[0].split()]).reshape(-1, 3)
out = []
for line in lines[1:]:
    v = [float(x) for x in line.split()]
    K = np.array([[v[0], 0, v[2]], [0, v[1], v[3]], [0, 0, 1]])
    Rt = np.array(v[4:16]).reshape(3, 4)
    rvec, _ = cv2.Rodrigues(Rt[:, :3])
    pixels, _ = cv2.projectPoints(points, rvec, Rt[:, 3], K, None)
    out += list(pixels.ravel())
print(' '.join(repr(float(x)) for x in out))
)";
    const std::vector<double> truth =
        krel::test::parse_numbers(krel::test::run_python(program, point_text.str() + "\n" + input.str()));
    ASSERT_EQ(truth.size(), std::size(cases) * points.size() * 2);

    gl::GFX* gfx = gl::GFX::instance();
    for (size_t i = 0; i < views.size(); ++i)
    {
        view_control& view = views[i];
        view.begin_view(identity_pose());
        for (size_t j = 0; j < points.size(); ++j)
        {
            const double u = truth[(i * points.size() + j) * 2], v = truth[(i * points.size() + j) * 2 + 1];
            const vector3d& p = points[j];
            double clip[4];
            for (int r = 0; r < 4; ++r)
                clip[r] = view.view_projection_matrix_(r, 0) * p.x() +
                          view.view_projection_matrix_(r, 1) * p.y() +
                          view.view_projection_matrix_(r, 2) * p.z() + view.view_projection_matrix_(r, 3);
            EXPECT_NEAR((clip[0] / clip[3] + 1.0) / 2.0 * width, u, 1e-3) << i << " " << j;
            EXPECT_NEAR((1.0 - clip[1] / clip[3]) / 2.0 * height, v, 1e-3) << i << " " << j;

            // The point drawn through the loaded view.
            gl::test::clear_to(0, 0, 0, 1);
            view.push_view(identity_pose(), view.get_pose(), view.view_aspect_ratio_,
                           math::matrix_4x4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
            gfx->set_color(1, 1, 1, 1);
            gfx->set_point_size(1.0f);
            gfx->draw_vertex_array(std::vector<gl::gl_vertex_v3f>{{float(p.x()), float(p.y()), float(p.z())}},
                                   GL_POINTS);
            view.pop_view();
            const std::vector<uint8_t> image = gl::test::read_region(0, 0, target_width, target_height);
            int lit_x = -1, lit_y = -1, lit = 0;
            for (int y = 0; y < target_height; ++y)
                for (int x = 0; x < target_width; ++x)
                    if (image[size_t(y * target_width + x) * 4] > 128)
                    {
                        lit_x = x;
                        lit_y = y;
                        ++lit;
                    }
            ASSERT_EQ(lit, 1) << i << " " << j << " at " << u << ", " << v;
            EXPECT_NEAR(lit_x + 0.5, u, 1.0) << i << " " << j;
            EXPECT_NEAR(target_height - (lit_y + 0.5), v, 1.0) << i << " " << j;
        }
    }
}

// The pixels at which OpenCV projects the points of a known projector
// (normalised image coordinates), for a record to solve from.
std::vector<vector3d> opencv_pixels(const calibration_tools::test::known_camera& k)
{
    krel::test::number_writer input;
    input << k.fx << k.fy << k.cx << k.cy;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            input << k.rotation(r, c);
    for (int r = 0; r < 3; ++r)
    {
        double t = 0.0;
        for (int c = 0; c < 3; ++c)
            t -= k.rotation(r, c) * k.eye[c];
        input << t;
    }
    for (const vector3d& p : k.points)
        input << p.x() << p.y() << p.z();
    const std::vector<double> v = krel::test::parse_numbers(krel::test::run_python(R"(
import sys, numpy as np, cv2
v = [float(x) for x in sys.stdin.read().split()]
K = np.array([[v[0], 0, v[2]], [0, v[1], v[3]], [0, 0, 1]])
R = np.array(v[4:13]).reshape(3, 3)
t = np.array(v[13:16])
points = np.array(v[16:]).reshape(-1, 3)
rvec, _ = cv2.Rodrigues(R)
pixels, _ = cv2.projectPoints(points, rvec, t, K, None)
print(' '.join(repr(float(x)) for x in pixels.ravel()))
)",
                                                                                   input.str()));
    std::vector<vector3d> pixels;
    for (size_t i = 0; i + 1 < v.size(); i += 2)
        pixels.push_back({v[i], v[i + 1], 1.0});
    return pixels;
}

TEST_F(view_test, a_solved_calibration_drives_the_view)
{
    const calibration_tools::test::known_camera k =
        calibration_tools::test::make_known_camera({0.8, 0.6, 3.0}, {0, 0, 0}, 36.0, 4.0 / 3.0, 0.56, 0.47);
    view_control view;
    calibration_tools::calibration_3d_interface& record = view.get_calibration_interface();
    record.points_3d = k.points;
    record.pixels = opencv_pixels(k);
    record.is_active.assign(k.points.size(), true);
    record.is_active[4] = false; // nine of ten take part
    record.update();
    ASSERT_TRUE(record.is_usable());
    ASSERT_TRUE(record.is_3d());
    EXPECT_LT(record.c_err, 1e-9);

    // The frame, field of view and centre offset of the known projector.
    view.pan_ = 0.3;
    view.update_pose_from_calibration(identity_pose());
    EXPECT_EQ(view.pan_, 0.0);
    EXPECT_NEAR(view.view_fovy_, 36.0, 1e-6);
    EXPECT_NEAR(view.c_offset_.x(), -(0.56 - 0.5), 1e-6);
    EXPECT_NEAR(view.c_offset_.y(), 0.47 - 0.5, 1e-6);
    for (int r = 0; r < 3; ++r)
    {
        EXPECT_NEAR(view.frame_(r, 3), k.eye[r], 1e-6);
        EXPECT_NEAR(view.frame_(r, 0), k.rotation(0, r), 1e-6) << "x: right";
        EXPECT_NEAR(view.frame_(r, 1), -k.rotation(1, r), 1e-6) << "y: up";
        EXPECT_NEAR(view.frame_(r, 2), -k.rotation(2, r), 1e-6) << "z: backwards";
    }

    // Loaded, the calibration's projection replaces the perspective and the
    // points land on their measured pixels.
    view.gl_near_ = 0.25;
    view.view_fovy_ = 90; // not used while the calibration drives the view
    gl::GFX* gfx = gl::GFX::instance();
    for (size_t i = 0; i < k.points.size(); ++i)
    {
        gl::test::clear_to(0, 0, 0, 1);
        view.begin_view_with_aspect(identity_pose(), 1.0,
                                    math::matrix_4x4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
        EXPECT_TRUE(view.use_custom_matrix_);
        gfx->set_color(1, 1, 1, 1);
        gfx->draw_vertex_array(std::vector<gl::gl_vertex_v3f>{{float(k.points[i].x()), float(k.points[i].y()),
                                                               float(k.points[i].z())}},
                               GL_POINTS);
        double projection[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        view.pop_view();
        // The depth terms come from the near plane and the solved far plane.
        const double far = record.glfp;
        EXPECT_NEAR(projection[10], -(far + 0.25) / (far - 0.25), 1e-6);
        EXPECT_NEAR(projection[14], -2.0 * far * 0.25 / (far - 0.25), 1e-6);
        const std::vector<uint8_t> image = gl::test::read_region(0, 0, target_width, target_height);
        int lit = 0, lit_x = -1, lit_y = -1;
        for (int y = 0; y < target_height; ++y)
            for (int x = 0; x < target_width; ++x)
                if (image[size_t(y * target_width + x) * 4] > 128)
                {
                    ++lit;
                    lit_x = x;
                    lit_y = y;
                }
        ASSERT_EQ(lit, 1) << i;
        EXPECT_NEAR(lit_x + 0.5, record.pixels[i].x() * target_width, 1.0) << i;
        EXPECT_NEAR(target_height - (lit_y + 0.5), record.pixels[i].y() * target_height, 1.0) << i;
    }

    // A centre offset set on a 3D calibration moves its principal point.
    view.set_c_offset(0.02, -0.04);
    double u = 0, v = 0, fovy = 0, aspect = 0;
    ASSERT_TRUE(record.decompose_camera(u, v, fovy, aspect));
    EXPECT_NEAR(u, -0.02, 1e-9);
    EXPECT_NEAR(v, -0.04, 1e-9);
}

TEST_F(view_test, manual_and_pose_modes_take_the_frame_from_the_record)
{
    affine_3x4 affine;
    for (int k = 0; k < 12; ++k)
        affine.data_[k] = (k % 5 == 0 ? 2.0 : 0.0) + 0.1 * k;
    affine_3x4 parent = identity_pose();
    parent(1, 3) = 0.5;

    view_control manual;
    manual.calib_interface_.calibration_mode = 1;
    manual.calib_interface_.affine_matrix = affine;
    manual.calib_interface_.pose_transform(0, 1) = 1.0;
    manual.calib_interface_.pose_transform(1, 1) = 0.0;
    manual.calib_interface_.pose_transform(2, 1) = -1.0;
    manual.update_pose_from_calibration(parent);
    affine_3x4 negated = affine;
    for (double& x : negated.data_)
        x = -x;
    const affine_3x4 expected = negated.inverse() * parent;
    for (int k = 0; k < 12; ++k)
        EXPECT_NEAR(manual.frame_.data_[k], expected.data_[k], 1e-12);
    EXPECT_NEAR(manual.distance_, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(manual.tilt_, 0.0, 1e-12);
    EXPECT_NEAR(manual.pan_, -pi / 4, 1e-12);

    view_control posed;
    posed.pan_ = 0.5;
    posed.tilt_ = 0.2;
    posed.calib_interface_.calibration_mode = 2;
    posed.calib_interface_.set_pose_transform(affine);
    const affine_3x4 before = posed.frame_;
    posed.update_pose_from_calibration(parent);
    EXPECT_EQ(posed.frame_, affine * before);
    EXPECT_EQ(posed.pan_, 0.0);
    EXPECT_EQ(posed.tilt_, 0.0);

    // Automatic mode without a usable solution changes nothing.
    view_control untouched;
    untouched.pan_ = 0.5;
    untouched.update_pose_from_calibration(parent);
    EXPECT_EQ(untouched.pan_, 0.5);
    EXPECT_EQ(untouched.frame_(2, 3), 2.0);
}

TEST_F(view_test, a_reference_object_gives_the_calibration_its_points_bounds_and_pose)
{
    const test::registered_model cube(test::make_cube("view_test cube"));
    null_primitive object("view_test cube");
    object.id_ = 8;
    affine_3x4 pose = identity_pose();
    pose(0, 3) = 3.0;
    object.set_init_pose(pose);
    view_control view;
    view.set_reference_object(nullptr, true);
    EXPECT_EQ(view.prim_ref_id_, -1);
    view.set_reference_object(&object, true);
    EXPECT_EQ(view.prim_ref_id_, 8);
    const calibration_tools::calibration_3d_interface& record = view.get_calibration_interface();
    EXPECT_EQ(record.points_3d.size(), 8u);
    EXPECT_EQ(record.bmin, vector3d(-1, -1, -1));
    EXPECT_EQ(record.bmax, vector3d(1, 1, 1));
    EXPECT_EQ(record.transformation_freeze, pose);
    // Sorted by where the freeze places them, kept in the object's own frame
    // (the solve applies the freeze).
    for (const vector3d& p : record.points_3d)
        EXPECT_EQ(std::abs(p.x()), 1.0);

    // The same object again changes nothing.
    view.get_calibration_interface().points_3d.clear();
    view.set_reference_object(&object, true);
    EXPECT_TRUE(record.points_3d.empty());

    null_primitive bare("no such model");
    bare.id_ = 9;
    view.set_reference_object(&bare, false);
    EXPECT_EQ(record.bmax, vector3d(1, 1, 1));
    EXPECT_EQ(record.bmin, vector3d(0, 0, 0));
}

} // namespace
} // namespace krel::sg
