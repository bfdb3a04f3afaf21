#include "krel/gl/gfx.h"
#include "krel/sg/null_primitive.h"
#include "krel/sg/object_manipulator.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/window_projection.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace krel::sg
{
namespace
{

using math::affine_3x4;
using math::vector3d;

// A 200 x 200 view looking down -z from `distance_` with a frustum that spans
// 2 d world units at distance d: 100 / d pixels per unit on the plane z = 0.
class manipulator_test : public gl::test::gpu_fixture
{
  protected:
    static constexpr int size = 200;

    void SetUp() override
    {
        gpu_fixture::SetUp();
        view_ = std::make_unique<gl::test::raw_target>(size, size);
        view_->bind();
        look_from(4.0);
        gl::test::clear_to(0, 0, 0, 1);
    }
    void TearDown() override
    {
        view_.reset();
        gpu_fixture::TearDown();
    }

    void look_from(double distance)
    {
        glViewport(0, 0, size, size);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.1, 0.1, -0.1, 0.1, 0.1, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslated(0.0, 0.0, -distance);
    }

    // A world point in view pixels, y down.
    static math::vector2d view_position(const vector3d& p)
    {
        double modelview[16], projection[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        const int32_t viewport[4] = {0, 0, size, size};
        double x = 0, y = 0, depth = 0;
        project_to_window(p, modelview, projection, viewport, x, y, depth);
        return {x, size - y};
    }

    std::unique_ptr<gl::test::raw_target> view_;
    object_manipulator manipulator_;
};

TEST_F(manipulator_test, handles_keep_their_pixel_size_under_zoom)
{
    null_primitive p("");
    for (const double distance : {2.0, 4.0, 8.0})
    {
        look_from(distance);
        gl::test::clear_to(0, 0, 0, 1);
        manipulator_.draw(&p, object_manipulator::tool_translate, 0, 0, false);
        EXPECT_NEAR(manipulator_.handle_length_, 0.6 * distance, 1e-6) << distance;
        // The x arrow: red half way along, its yellow-free tip 60 pixels out,
        // nothing beyond.
        EXPECT_TRUE(gl::test::near(gl::test::read_pixel(130, 100), {255, 0, 0, 255}, 3)) << distance;
        EXPECT_TRUE(gl::test::near(gl::test::read_pixel(158, 100), {255, 0, 0, 255}, 3)) << distance;
        EXPECT_TRUE(gl::test::near(gl::test::read_pixel(166, 100), {0, 0, 0, 255}, 3)) << distance;
        EXPECT_TRUE(gl::test::near(gl::test::read_pixel(100, 130), {0, 255, 0, 255}, 3)) << distance;
    }
}

TEST_F(manipulator_test, handles_are_picked_within_twenty_pixels)
{
    null_primitive p("");
    manipulator_.draw(&p, object_manipulator::tool_translate, 0, 0, false);
    // View pixels (y down): origin (100, 100), x tip (160, 100), y tip
    // (100, 40); the z tip lies on the origin and loses the tie.
    const struct
    {
        int32_t x, y, tool, axis;
    } cases[] = {
        {160, 100, 0, 1},
        {179, 100, 0, 1},
        {181, 100, 0, -1},
        {100, 119, 0, 0},
        {100, 25, 2, 2},
        {100, 100, 2, 0},
        {10, 10, 0, -1},
        // Rotation rings: the z ring is the circle of 60 pixels.
        {100 + 42 + 5, 100 - 42 - 5, 1, 3},
        {10, 10, 1, -1},
    };
    for (const auto& c : cases)
    {
        manipulator_.active_axis_ = 99;
        manipulator_.pick_handle(c.x, c.y, c.tool);
        EXPECT_EQ(manipulator_.active_axis_, c.axis) << c.x << ", " << c.y << " tool " << c.tool;
    }
}

TEST_F(manipulator_test, drags_follow_the_mouse_scaled_by_the_modifiers)
{
    null_primitive p("");
    manipulator_.draw(&p, object_manipulator::tool_translate, 0, 0, false);
    // 10 pixels right (and 5 down, dropped by the x handle) at 25 pixels per
    // unit.
    const struct
    {
        bool ctrl, shift;
        double factor;
    } cases[] = {{false, false, 1.0}, {true, false, 1.0}, {false, true, 0.01}, {true, true, 0.001}};
    for (const auto& c : cases)
    {
        manipulator_.handle_mouse_event(&p, 160, 100, object_manipulator::mouse_press, 0, 0, false, c.ctrl,
                                        false, c.shift);
        ASSERT_EQ(manipulator_.active_axis_, 1);
        const affine_3x4 change = manipulator_.handle_mouse_event(
            &p, 170, 105, object_manipulator::mouse_drag, 0, 0, false, c.ctrl, false, c.shift);
        EXPECT_NEAR(change(0, 3), 0.4 * c.factor, 1e-9) << c.ctrl << c.shift;
        EXPECT_NEAR(change(1, 3), 0.0, 1e-12);
        EXPECT_NEAR(change(2, 3), 0.0, 1e-12);
        EXPECT_EQ(change(0, 0), 1.0);
        manipulator_.handle_mouse_event(&p, 170, 105, object_manipulator::mouse_release, 0, 0, false, false,
                                        false, false);
        EXPECT_EQ(manipulator_.active_axis_, -1);
        // A drag without a handle moves nothing.
        const affine_3x4 idle = manipulator_.handle_mouse_event(&p, 190, 105, object_manipulator::mouse_drag,
                                                                0, 0, false, false, false, false);
        EXPECT_EQ(idle(0, 3), 0.0);
    }

    // Scaling by e^d along the picked axis.
    manipulator_.draw(&p, object_manipulator::tool_scale, 0, 0, false);
    manipulator_.handle_mouse_event(&p, 160, 100, object_manipulator::mouse_press, 0, 2, false, false, false,
                                    false);
    const affine_3x4 scale = manipulator_.handle_mouse_event(&p, 170, 100, object_manipulator::mouse_drag, 0,
                                                             2, false, false, false, false);
    EXPECT_NEAR(scale(0, 0), std::exp(0.4), 1e-9);
    EXPECT_NEAR(scale(1, 1), 1.0, 1e-12);
}

TEST_F(manipulator_test, world_axes_align_the_handles_except_for_scaling)
{
    null_primitive p("");
    p.set_rotation_abs({0, 0, 90}, false);
    p.set_translation_abs({0.5, 0.25, 0}, false);
    const affine_3x4 world = p.get_world_matrix(false);
    for (const int32_t tool : {0, 1, 2})
        for (const bool world_axes : {false, true})
        {
            const affine_3x4 g = manipulator_.get_handle_pose(&p, tool, world_axes);
            const bool aligned = world_axes && tool != 2;
            for (int r = 0; r < 3; ++r)
            {
                EXPECT_NEAR(g(r, 3), world(r, 3), 1e-12);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(g(r, c), aligned ? double(r == c) : world(r, c), 1e-9) << tool << world_axes;
            }
        }
    affine_3x4 identity;
    identity.set_identity();
    EXPECT_EQ(manipulator_.get_handle_pose(nullptr, 0, false), identity);
}

TEST_F(manipulator_test, sample_point_tool_picks_and_moves_sample_points)
{
    test::registered_model model(test::make_grid_plane("samples", 2.0, 3));
    null_primitive p("samples");
    manipulator_.draw(&p, object_manipulator::tool_sample_points, 0, 0, false);
    ASSERT_EQ(p.vertex_info_list_.size(), 16u);
    // The corner (2, 2) lies at view (150, 50), far from the handles at the
    // selected sample point 0 (-2, -2).
    manipulator_.handle_mouse_event(&p, 151, 52, object_manipulator::mouse_press, 0, 5, false, false, false,
                                    false);
    EXPECT_EQ(p.sel_vertex_index_, 15);
    EXPECT_EQ(manipulator_.active_axis_, -1);
    manipulator_.handle_mouse_event(&p, 151, 52, object_manipulator::mouse_release, 0, 5, false, false, false,
                                    false);

    // The handles follow; dragging the centre moves the point 10 pixels.
    manipulator_.draw(&p, object_manipulator::tool_sample_points, 0, 0, false);
    manipulator_.handle_mouse_event(&p, 150, 50, object_manipulator::mouse_press, 0, 5, false, false, false,
                                    false);
    ASSERT_EQ(manipulator_.active_axis_, 0);
    manipulator_.handle_mouse_event(&p, 160, 50, object_manipulator::mouse_drag, 0, 5, false, false, false,
                                    false);
    const vector3d moved = p.vertex_info_list_[15].pos;
    EXPECT_NEAR(moved.x(), 2.4, 1e-9);
    EXPECT_NEAR(moved.y(), 2.0, 1e-9);
    EXPECT_NEAR(moved.z(), 0.0, 1e-9);
    EXPECT_EQ(p.vertex_info_list_[0].pos, vector3d(-2, -2, 0)) << "far points stay";
    manipulator_.handle_mouse_event(&p, 160, 50, object_manipulator::mouse_release, 0, 5, false, false, false,
                                    false);

    // With tracking on the tool does nothing at all.
    p.set_v_tracking(true);
    const std::vector<vertex_info> before = p.vertex_info_list_;
    const int32_t selected = p.sel_vertex_index_;
    manipulator_.draw(&p, object_manipulator::tool_sample_points, 0, 0, false);
    manipulator_.handle_mouse_event(&p, 50, 50, object_manipulator::mouse_press, 0, 5, false, false, false,
                                    false);
    const affine_3x4 change = manipulator_.handle_mouse_event(&p, 60, 50, object_manipulator::mouse_drag, 0,
                                                              5, false, false, false, false);
    EXPECT_EQ(p.sel_vertex_index_, selected);
    affine_3x4 identity;
    identity.set_identity();
    EXPECT_EQ(change, identity);
    ASSERT_EQ(p.vertex_info_list_.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(p.vertex_info_list_[i].pos, before[i].pos) << i;
}

TEST_F(manipulator_test, calibration_points_are_drawn_through_the_reference_object)
{
    scene_graph scene;
    const primitive::pointer target = scene_graph::create_primitive(primitive_type_null, "target");
    target->set_translation_abs({1.0, 0.5, 0.0}, false);
    scene.add_primitive(target, true);
    const primitive::pointer camera = scene_graph::create_primitive(projector_type, "projector");
    scene.add_primitive(camera, true);
    view_control& view = static_cast<projector&>(*camera).get_view_control();
    view.set_prim_ref_id(target->id_);
    auto& calibration = view.get_calibration_interface();
    calibration.points_3d = {{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}};
    calibration.pixels = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    calibration.is_active = {false, true, false};
    calibration.current_point = 0;

    glPointSize(3.0f);
    object_manipulator& m = scene.get_calibration_manipulator();
    m.draw_3d_calibration_points(camera.get(), false, true);
    // At 25 pixels per unit: the current point white at (1, 0.5), the active
    // one blue at (0, 0.5), the other green at (1, -0.5); y up from the bottom;
    // alpha 0.7 written as it is.
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(125, 112), {255, 255, 255, 178}, 3));
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(100, 112), {0, 0, 255, 178}, 3));
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(125, 87), {0, 255, 0, 178}, 3));
    // The active point again at twice the size, over a depth test that is off.
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(97, 110), {0, 0, 255, 178}, 3));
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(122, 109), {0, 0, 0, 255}, 3));
    // Without a reference object nothing is drawn.
    gl::test::clear_to(0, 0, 0, 1);
    view.set_prim_ref_id(-1);
    m.draw_3d_calibration_points(camera.get(), false, true);
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(125, 112), {0, 0, 0, 255}, 3));
}

} // namespace
} // namespace krel::sg
