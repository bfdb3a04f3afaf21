#include "krel/gl/gfx.h"
#include "krel/krel_assert.h"
#include "krel/sg/null_primitive.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/virtual_camera.h"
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
using math::matrix_3x3;
using math::vector3d;

constexpr double pi = std::numbers::pi;

using camera_test = krel::test::log_capture;

affine_3x4 identity_pose()
{
    affine_3x4 m;
    m.set_identity();
    return m;
}

void expect_near(const affine_3x4& a, const affine_3x4& b, double tolerance, const std::string& what = {})
{
    for (int k = 0; k < 12; ++k)
        EXPECT_NEAR(a.data_[k], b.data_[k], tolerance) << what << " element " << k;
}

// A calibration of four active points in automatic mode: usable, not 3D.
void calibrate_in_2d(view_control& view)
{
    calibration_tools::calibration_3d_interface& c = view.get_calibration_interface();
    c.points_3d.assign(4, {});
    c.pixels.assign(4, {});
    c.is_active.assign(4, true);
    c.is_3D = false;
}

TEST_F(camera_test, a_virtual_camera_keeps_its_pose_and_its_view_in_step)
{
    virtual_camera camera("cam");
    EXPECT_EQ(camera.get_type(), 1);
    EXPECT_TRUE(camera.is_a(1));
    EXPECT_FALSE(camera.is_a(4));
    EXPECT_EQ(camera.get_translation_abs(), vector3d(0, 0, 2));
    EXPECT_EQ(camera.get_view_control().get_eye(), vector3d(0, 0, 2));
    EXPECT_EQ(camera.get_silhouette_opacity(), 0.1);
    EXPECT_EQ(camera.device_model_, (device_model{4, "Projector", "projector.obj"}));
    EXPECT_EQ(camera.projection_color_, (std::array<double, 4>{1, 1, 1, 1}));

    camera.set_translation_abs({1, 2, 3}, false);
    EXPECT_EQ(camera.get_view_control().get_eye(), vector3d(1, 2, 3));
    const affine_3x4 local = camera.get_local_matrix(true);
    EXPECT_EQ(vector3d(local(0, 3), local(1, 3), local(2, 3)), vector3d(1, 2, 3));

    camera.set_rotation_abs({0, 90, 0}, false);
    const vector3d direction = camera.get_view_control().get_view_direction();
    EXPECT_NEAR(direction.x(), -1.0, 1e-12);
    EXPECT_NEAR(direction.z(), 0.0, 1e-12);

    // The scale multiplies the view's axes in the local matrix only.
    camera.set_scale_abs({2, 1, 0.5}, true);
    EXPECT_EQ(camera.get_keys().get_current_key()->scale, vector3d(2, 1, 0.5));
    const affine_3x4 scaled = camera.get_local_matrix(true);
    const affine_3x4 pose = camera.get_view_control().get_pose();
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(scaled(r, 0), 2.0 * pose(r, 0), 1e-12);

    // set_local_matrix clears pan and tilt first: the matrix reads back.
    virtual_camera other("other");
    other.get_view_control().pan_ = 0.7;
    other.get_view_control().tilt_ = -0.3;
    affine_3x4 wanted = identity_pose();
    const matrix_3x3 r = rotation_from_euler(15, -40, 25);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            wanted(i, j) = r(i, j);
    wanted(0, 3) = -1;
    wanted(1, 3) = 0.5;
    wanted(2, 3) = 6;
    other.set_local_matrix(wanted, false);
    EXPECT_EQ(other.get_view_control().pan_, 0.0);
    EXPECT_EQ(other.get_view_control().tilt_, 0.0);
    expect_near(other.get_local_matrix(true), wanted, 1e-9);

    // The view changed directly: the pose follows on request, and the key
    // takes it unless it is locked.
    other.get_view_control().frame_ = wanted;
    other.get_view_control().set_frame_rotation({0, 0, 30});
    other.get_keys().set_auto_save_locked(true);
    other.sync_pose_from_view();
    EXPECT_NEAR(other.get_rotation_abs().z(), 30.0, 1e-9);
    EXPECT_EQ(other.get_translation_abs(), vector3d(-1, 0.5, 6));
    EXPECT_EQ(other.get_keys().get_current_key()->translate, vector3d(0, 0, 0));
    other.get_keys().set_auto_save_locked(false);
    other.sync_pose_from_view();
    EXPECT_EQ(other.get_keys().get_current_key()->translate, vector3d(-1, 0.5, 6));
    EXPECT_NEAR(other.get_keys().get_current_key()->rotate.z(), 30.0, 1e-9);

    // The field of view reaches a calibration that drives the view.
    virtual_camera lens("lens");
    lens.set_field_of_view(25);
    EXPECT_EQ(lens.get_view_control().view_fovy_, 25);
    lens.get_view_control().get_calibration_interface().calibration_mode = 1;
    lens.set_field_of_view(35);
    double u = 0, v = 0, fovy = 0, aspect = 0;
    lens.get_view_control().get_calibration_interface().calibration_mode = 0;
    EXPECT_FALSE(lens.get_view_control().get_calibration_interface().decompose_camera(u, v, fovy, aspect));
    EXPECT_EQ(lens.get_view_control().view_fovy_, 35);

    const virtual_camera copy(camera);
    EXPECT_EQ(copy.get_view_control().get_eye(), vector3d(1, 2, 3));
    EXPECT_EQ(copy.id_, -1);
}

TEST_F(camera_test, projectors_cameras_and_moving_lights_have_their_kind_defaults)
{
    projector p("");
    EXPECT_EQ(p.get_type(), projector_type);
    EXPECT_EQ(p.projection_color_, (std::array<double, 4>{0.2, 1.0, 0.2, 1.0}));
    EXPECT_EQ(p.get_view_control().view_fovy_, 30);
    EXPECT_EQ(p.projector_resolution_, (std::array<int32_t, 2>{1920, 1080}));
    EXPECT_DOUBLE_EQ(p.get_view_control().view_aspect_ratio_, 1920.0 / 1080.0);
    EXPECT_EQ(p.device_model_, (device_model{4, "Empty", "projector.obj"}));
    ASSERT_EQ(p.get_keys().size(), 1);
    EXPECT_EQ(p.get_keys().get_key_type(), 1);
    const projector_animation_key* key = p.get_current_projector_key();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->name, "Preset 1");
    EXPECT_EQ(key->view_control_count(), 1);
    EXPECT_EQ(key->cur_fd_, -1);
    EXPECT_EQ(&p.get_view_control(), key->get_current_view_control()) << "the key's view is the projector's";
    EXPECT_TRUE(p.static_snapshot_pending_);

    const struct
    {
        int32_t type;
        const char* name;
        std::array<double, 4> colour;
        double fovy;
        std::array<int32_t, 2> resolution;
        device_model model;
    } kinds[] = {
        // The library of the test assets has an "Empty" device for moving
        // lights only: the others get the default entry.
        {camera_type, "Camera", {0.2, 0.2, 1.0, 1.0}, 46, {1280, 1024}, {4, "Projector", "projector.obj"}},
        {moving_light_type, "Moving Light", {1.0, 0.5, 0.2, 1.0}, 5, {1, 1}, {10, "Empty", "spot.obj"}},
        {projector_type,
         "Projector",
         {0.2, 1.0, 0.2, 1.0},
         30,
         {1920, 1080},
         {4, "Projector", "projector.obj"}}};
    for (const auto& k : kinds)
    {
        projector d("");
        d.set_type(k.type);
        EXPECT_EQ(d.get_type(), k.type);
        EXPECT_TRUE(d.is_a(k.type));
        EXPECT_TRUE(d.is_a(1));
        EXPECT_EQ(d.get_model_name(), k.name);
        EXPECT_EQ(d.get_label(), k.name) << "a label that followed the model name";
        EXPECT_EQ(d.projection_color_, k.colour);
        EXPECT_EQ(d.get_view_control().view_fovy_, k.fovy);
        EXPECT_EQ(d.projector_resolution_, k.resolution);
        EXPECT_DOUBLE_EQ(d.get_view_control().view_aspect_ratio_, double(k.resolution[0]) / k.resolution[1]);
        EXPECT_EQ(d.device_model_, k.model);
    }
    projector camera("");
    camera.set_type(camera_type);
    EXPECT_FALSE(camera.is_a(4));

    projector labelled("");
    labelled.set_label("Stage left");
    labelled.set_type(moving_light_type);
    EXPECT_EQ(labelled.get_label(), "Stage left");

    // Another kind is refused with a report, changing nothing.
    projector refused("");
    refused.set_type(7);
    EXPECT_EQ(refused.get_type(), projector_type);
    EXPECT_EQ(refused.get_view_control().view_fovy_, 30);
    EXPECT_TRUE(logged("t == projector_type || t == camera_type || t == moving_light_type"));

    // A kind read from a file as 13 stays; its defaults only set the aspect.
    projector odd("");
    odd.type_ = 13;
    odd.get_view_control().view_fovy_ = 70;
    odd.projector_resolution_ = {800, 0};
    odd.apply_type_defaults();
    EXPECT_EQ(odd.get_type(), 13);
    EXPECT_EQ(odd.get_view_control().view_fovy_, 70);
    EXPECT_EQ(odd.get_view_control().view_aspect_ratio_, 800.0);
    EXPECT_TRUE(odd.is_a(13));
    EXPECT_TRUE(odd.is_a(1));
    EXPECT_FALSE(odd.is_a(4));
}

TEST_F(camera_test, fades_body_pose_and_the_view_of_the_current_key)
{
    projector p("");
    EXPECT_EQ(p.get_fade_level(), 1.0);
    p.flip_fade_.set_target(1.0, 0, 0);
    p.tracker_fade_.set_target(0.3, 0, 0);
    p.blocker_fade_.set_target(0.7, 0, 0);
    EXPECT_DOUBLE_EQ(p.get_fade_level(), 0.3);

    // The body turns half a turn about Y unless a calibration drives the view,
    // and a quarter about Z in portrait.
    p.set_rotation_abs({0, 0, 0}, false);
    p.set_translation_abs({1, 2, 3}, false);
    affine_3x4 expected = identity_pose();
    expected(0, 0) = -1;
    expected(2, 2) = -1;
    expected(0, 3) = 1;
    expected(1, 3) = 2;
    expected(2, 3) = 3;
    expect_near(p.get_device_model_pose(), expected, 1e-12, "plain");
    p.get_view_control().portrait_mode_ = true;
    affine_3x4 portrait = identity_pose();
    portrait(0, 0) = 0;
    portrait(0, 1) = -1;
    portrait(1, 0) = -1;
    portrait(1, 1) = 0;
    portrait(2, 2) = -1;
    portrait(0, 3) = 1;
    portrait(1, 3) = 2;
    portrait(2, 3) = 3;
    expect_near(p.get_device_model_pose(), portrait, 1e-12, "portrait");
    p.get_view_control().portrait_mode_ = false;
    calibrate_in_2d(p.get_view_control());
    affine_3x4 unturned = identity_pose();
    unturned(0, 3) = 1;
    unturned(1, 3) = 2;
    unturned(2, 3) = 3;
    expect_near(p.get_device_model_pose(), unturned, 1e-12, "calibrated");

    // The view is the current key's selected view; out of range, its own.
    projector q("");
    projector_animation_key* key = q.get_current_projector_key();
    view_control& second = key->add_view_control();
    second.view_fovy_ = 12;
    EXPECT_EQ(q.get_view_control().view_fovy_, 12);
    q.set_translation_abs({5, 0, 0}, false);
    EXPECT_EQ(second.get_eye(), vector3d(5, 0, 0));
    key->cur_vc_ = 7;
    EXPECT_EQ(&q.get_view_control(), &q.view_control_);
    key->cur_vc_ = 1;
    q.get_keys().add_key("plain"); // a copy of the projector key
    EXPECT_EQ(q.get_view_control().view_fovy_, 12);
    q.get_keys().set_key_type(0);
    q.get_keys().add_key("");
    EXPECT_EQ(&q.get_view_control(), &q.view_control_) << "a plain key has no views";
}

class camera_gl_test : public gl::test::gpu_fixture
{
  protected:
    // An observer looking down -Z at x from -4 to 4 and y from -3 to 3:
    // 8 pixels per unit, the origin at pixel (32, 24).
    static void observer()
    {
        glViewport(0, 0, target_width, target_height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-4, 4, -3, 3, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    static int lit_pixels()
    {
        const std::vector<uint8_t> image = gl::test::read_region(0, 0, target_width, target_height);
        int lit = 0;
        for (size_t i = 0; i < image.size(); i += 4)
            lit += image[i] != 0 || image[i + 1] != 0 || image[i + 2] != 0;
        return lit;
    }
};

// The frustum of a view against numpy: the corners of the clip cube taken
// back through the inverse of the view's projection and pose, pushed out to
// the frustum length along the view axis.
TEST_F(camera_gl_test, frustum_points_match_numpy)
{
    const char* const oracle = R"(
import sys, numpy as np
def persp(fov, a, n, f):
    t = 1 / np.tan(np.radians(fov) / 2)
    return np.array([[t / a, 0, 0, 0], [0, t, 0, 0], [0, 0, (f + n) / (n - f), 2 * f * n / (n - f)], [0, 0, -1, 0]])
def ortho(n, f, w, h):
    return np.array([[1 / w, 0, 0, 0], [0, 1 / h, 0, 0], [0, 0, -2 / (f - n), -(f + n) / (f - n)], [0, 0, 0, 1]])
def full(m):
    return np.vstack([np.array(m).reshape(3, 4), [0, 0, 0, 1]])
out = []
for line in sys.stdin.read().strip().split('\n'):
    v = [float(x) for x in line.split()]
    kind, fov, aspect, n, f, ow, oh = v[:7]
    centre, target = np.array(v[7:10]), np.array(v[10:13])
    distance, max_length = v[13], v[14]
    pose, parent, ref = full(v[15:27]), full(v[27:39]), full(v[39:51])
    P = ortho(n, f, ow, oh) if kind == 1 else persp(fov, aspect, n, f)
    I = ref @ np.linalg.inv(P @ np.linalg.inv(parent @ pose))
    parent = ref @ parent
    apex = (parent @ np.append(centre, 1))[:3]
    aim = (parent @ np.append(target, 1))[:3]
    def back(x, y, z):
        p = I @ np.array([x, y, z, 1.0]); return p[:3] / p[3]
    clip = [(-1, -1), (1, -1), (1, 1), (-1, 1)]
    near = [back(x, y, -1) for x, y in clip]
    far = [back(x, y, 0) for x, y in clip]
    if kind == 1:
        corners = [a + distance * (b - a) / np.linalg.norm(b - a) for a, b in zip(near, far)] + near
    else:
        c = min(distance, max_length) if max_length > 0 else distance
        axis = (aim - apex) / np.linalg.norm(aim - apex)
        corners = []
        for a in near:
            d = (a - apex) / np.linalg.norm(a - apex)
            corners.append(apex + d * c / d.dot(axis))
        corners += near
    out += list(apex) + list(aim) + [x for p in corners for x in p]
print(' '.join(repr(float(x)) for x in out))
)";

    null_primitive root("");
    auto group = std::make_shared<null_primitive>("group");
    auto reference = std::make_shared<null_primitive>("reference");
    auto camera = std::make_shared<virtual_camera>("camera");
    root.add_child(group);
    root.add_child(reference);
    group->add_child(camera);
    reference->id_ = 5;
    reference->set_translation_abs({0.5, -1, 2}, false);
    reference->set_rotation_abs({0, 30, 0}, false);
    group->set_translation_abs({0, 1, 0}, false);
    root.invalidate_caches();

    struct frustum_case
    {
        const char* what;
        int projection_mode;
        double max_plength;
        int32_t reference_id;
    };
    const frustum_case cases[] = {{"perspective, capped length", 0, 1.5, -1},
                                  {"orthographic", 1, 0, -1},
                                  {"perspective under a reference object", 0, 0, 5}};
    krel::test::number_writer input;
    std::vector<frustum_points> computed;
    for (const frustum_case& c : cases)
    {
        view_control& view = camera->get_view_control();
        view.projection_mode_ = c.projection_mode;
        view.max_plength_ = c.max_plength;
        view.prim_ref_id_ = c.reference_id;
        view.gl_near_ = 0.5;
        view.gl_far_ = 20;
        view.ortho_width_ = 3;
        view.ortho_height_ = 2;
        camera->set_rotation_abs({10, -20, 5}, false);
        camera->set_translation_abs({0.25, 0.5, 3}, false);
        const affine_3x4 pose = camera->get_local_matrix(true);
        const affine_3x4 parent = camera->get_parent_world_matrix(true);
        const vector3d centre(pose(0, 3), pose(1, 3), pose(2, 3));
        const vector3d target = math::transform_point(pose, {0, 0, -view.distance_});
        frustum_points points;
        ASSERT_TRUE(camera->compute_frustum_points(centre, target, 4.0, pose, parent, points));
        computed.push_back(points);
        const affine_3x4 ref = c.reference_id >= 0 ? reference->get_world_matrix(true) : identity_pose();
        input << c.projection_mode << view.view_fovy_ << view.view_aspect_ratio_ << view.gl_near_
              << view.gl_far_ << view.ortho_width_ << view.ortho_height_ << centre.x() << centre.y()
              << centre.z() << target.x() << target.y() << target.z() << 4.0 << c.max_plength;
        for (const affine_3x4* m : {&pose, &parent, &ref})
            for (const double x : m->data_)
                input << x;
        input.line();
    }
    const std::vector<double> truth = krel::test::parse_numbers(krel::test::run_python(oracle, input.str()));
    ASSERT_EQ(truth.size(), std::size(cases) * 30);
    for (size_t i = 0; i < computed.size(); ++i)
    {
        std::vector<vector3d> all = {computed[i].apex, computed[i].target};
        all.insert(all.end(), computed[i].corners.begin(), computed[i].corners.end());
        for (size_t j = 0; j < all.size(); ++j)
            for (int k = 0; k < 3; ++k)
                // The GL keeps the recorded matrices in single precision.
                EXPECT_NEAR(all[j][k], truth[i * 30 + j * 3 + size_t(k)], 2e-4)
                    << cases[i].what << " point " << j;
    }

    // A target behind the apex leaves every corner at the near plane
    // instead of sending it to the mirrored side.
    view_control& view = camera->get_view_control();
    view.projection_mode_ = 0;
    view.prim_ref_id_ = -1;
    const affine_3x4 pose = camera->get_local_matrix(true);
    const vector3d centre(pose(0, 3), pose(1, 3), pose(2, 3));
    const vector3d behind = math::transform_point(pose, {0, 0, 1});
    frustum_points points;
    ASSERT_TRUE(camera->compute_frustum_points(centre, behind, 4.0, pose,
                                               camera->get_parent_world_matrix(true), points));
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_TRUE(std::isfinite(points.corners[size_t(i)][k]));
            EXPECT_NEAR(points.corners[size_t(i)][k], points.corners[size_t(i + 4)][k], 1e-12);
        }

    // A view calibrated in 2D has no frustum.
    calibrate_in_2d(view);
    EXPECT_FALSE(camera->compute_frustum_points(centre, behind, 4.0, pose, identity_pose(), points));
}

TEST_F(camera_gl_test, the_frustum_is_drawn_faintly_and_not_for_a_2d_calibration)
{
    virtual_camera camera("camera");
    camera.set_translation_abs({2, 0, 0}, false);
    camera.set_rotation_abs({0, 90, 0}, false);
    render_options options;

    observer();
    camera.render(options);
    // Seen from the side, two faces cover the inside of the pyramid, each
    // added at alpha 1 x 0.1 x 0.5.
    const gl::test::rgba inside = gl::test::read_pixel(40, 26);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(inside[size_t(k)], 2 * 0.05 * 255, 3) << k;
    EXPECT_EQ(gl::test::read_pixel(10, 26)[0], 0) << "outside";
    GLboolean depth_writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
    EXPECT_TRUE(depth_writes);

    gl::test::clear_to(0, 0, 0, 0);
    camera.set_opacity(0, false);
    camera.render(options);
    EXPECT_EQ(lit_pixels(), 0) << "opacity 0";

    camera.set_opacity(1, false);
    calibrate_in_2d(camera.get_view_control());
    camera.render(options);
    EXPECT_EQ(lit_pixels(), 0) << "calibrated in 2D";
}

TEST_F(camera_gl_test, the_body_is_drawn_from_its_registered_model)
{
    const test::registered_model body(test::make_cube("camera_gl_test body"));
    projector p("");
    p.device_model_.model_file_name = body.name();
    render_options options;
    observer();
    p.render(options);
    // The green body, above the 30 degree frustum and away from the yellow
    // mark of the eye.
    const gl::test::rgba centre = gl::test::read_pixel(34, 30);
    EXPECT_TRUE(gl::test::near(centre, {51, 255, 51, centre[3]}, 2));
    // Inside the frustum a faint face is added over it.
    const gl::test::rgba covered = gl::test::read_pixel(33, 27);
    EXPECT_NEAR(covered[0], 0.2 * 255 + 0.05 * 0.2 * 255, 2);

    // Under a moved parent the body moves with the frustum.
    gl::test::clear_to(0, 0, 0, 0);
    auto rig = std::make_shared<null_primitive>("rig");
    auto hung = std::make_shared<projector>("");
    hung->device_model_.model_file_name = body.name();
    rig->add_child(hung);
    rig->set_translation_abs({-2.5, 0, 0}, false);
    hung->render(options);
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(14, 30), {51, 255, 51, 255}, 2))
        << "moved 2.5 to the left";
    EXPECT_EQ(gl::test::read_pixel(34, 30)[1], 0);
    gl::test::clear_to(0, 0, 0, 0);
    p.render(options);

    // The projector draws at any opacity.
    gl::test::clear_to(0, 0, 0, 0);
    p.set_opacity(0, false);
    p.render(options);
    EXPECT_GT(lit_pixels(), 0);

    // Without the model only the frustum; calibrated in 2D, nothing at all.
    gl::test::clear_to(0, 0, 0, 0);
    p.set_opacity(1, false);
    p.device_model_.model_file_name = "no such body";
    p.render(options);
    EXPECT_EQ(gl::test::read_pixel(34, 30)[1], 0);
    EXPECT_NEAR(gl::test::read_pixel(33, 27)[1], 0.05 * 255, 2);
    gl::test::clear_to(0, 0, 0, 0);
    p.device_model_.model_file_name = body.name();
    calibrate_in_2d(p.get_view_control());
    p.render(options);
    EXPECT_EQ(lit_pixels(), 0);
}

} // namespace
} // namespace krel::sg
