#include "krel/gl/gfx.h"
#include "krel/sg/measurement_primitive.h"
#include "krel/sg/object_manipulator.h"
#include "krel/sg/render_math.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/window_projection.h"
#include "tests/krel/sg/render_scene.h"
#include "tests/support/log_capture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using math::vector3d;
using measure_tool_test = krel::test::log_capture;

void expect_near(const vector3d& a, const vector3d& b, double tolerance, const std::string& what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(a.data_[k], b.data_[k], tolerance) << what << " component " << k;
}

measurement_point at(const vector3d& p)
{
    return {-1, p, -1};
}

TEST_F(measure_tool_test, the_segment_point_nearest_a_ray_is_found_inside_the_segment_only)
{
    const vector3d a(0, 0, 0), b(2, 0, 0);
    const struct
    {
        const char* name;
        vector3d p, d;
        bool hit;
        vector3d q;
    } cases[] = {
        {"across the middle", {1, 0.5, 5}, {0, 0, -1}, true, {1, 0, 0}},
        {"slanted", {0.5, -3, 0}, {0, 1, 0.01}, true, {0.5, 0, 0}},
        {"a unit or more away", {1, 1.5, 5}, {0, 0, -1}, false, {}},
        {"past the end", {2.5, 0, 5}, {0, 0, -1}, false, {}},
        {"parallel", {0, 0.5, 0}, {1, 0, 0}, false, {}},
        {"starting at a", {0, 0, 0}, {0, 0, -1}, false, {}},
        {"no direction", {1, 0.5, 5}, {0, 0, 0}, false, {}},
    };
    for (const auto& c : cases)
    {
        vector3d out(9, 9, 9);
        EXPECT_EQ(closest_point_on_segment(c.p, c.d, a, b, out), c.hit) << c.name;
        expect_near(out, c.hit ? c.q : vector3d(9, 9, 9), 1e-12, c.name);
    }
    vector3d out;
    EXPECT_FALSE(closest_point_on_segment({1, 1, 1}, {0, 0, -1}, a, a, out)) << "zero segment";

    // An angle measurement is hit only near its points.
    measurement_primitive m("m");
    m.start.position = {0, 0, 0};
    m.angle.position = {2, 0, 0};
    m.final_point.position = {2, 2, 0};
    m.line_broken = true;
    EXPECT_TRUE(m.hit_by_ray({0.3, 0, 5}, {0, 0, -1}, out)) << "near the start";
    EXPECT_FALSE(m.hit_by_ray({1, 0, 5}, {0, 0, -1}, out)) << "middle of the first segment";
    EXPECT_TRUE(m.hit_by_ray({2, 1.7, 5}, {0, 0, -1}, out)) << "near the final point";
    EXPECT_FALSE(m.hit_by_ray({2, 1, 5}, {0, 0, -1}, out)) << "middle of the second segment";
    m.line_broken = false;
    EXPECT_TRUE(m.hit_by_ray({1, 0, 5}, {0, 0, -1}, out)) << "a plain measurement anywhere";
}

TEST_F(measure_tool_test, clicks_choose_the_point_a_drag_moves_and_make_angle_measurements)
{
    scene_graph scene;
    auto made = std::make_shared<measurement_primitive>("m");
    scene.add_primitive(made, true);
    made->start.position = {0, 0, 0};
    made->final_point.position = {4, 0, 0};
    const std::vector<primitive*> list = {nullptr, made.get()};
    object_manipulator tool(&scene);
    const vector3d down(0, 0, -1);

    // A click near neither end: the angle point is made and follows.
    tool.measure_click_ = true;
    tool.move_measurement_point({2, 0.2, 5}, down, at({2, 1, 0}), list);
    EXPECT_EQ(tool.get_edited_measurement(), made);
    EXPECT_TRUE(made->line_broken);
    EXPECT_TRUE(made->angle_dragged);
    EXPECT_EQ(made->angle.position, vector3d(2, 1, 0));
    EXPECT_FALSE(tool.measure_click_);
    tool.move_measurement_point({0, 0, 5}, down, at({2, 2, 0}), list);
    EXPECT_EQ(made->angle.position, vector3d(2, 2, 0));
    EXPECT_EQ(made->final_point.position, vector3d(4, 0, 0));

    // A click near the final point drags the final point.
    tool.measure_click_ = true;
    tool.move_measurement_point({3.9, 0.1, 5}, down, at({5, 0, 0}), list);
    EXPECT_FALSE(made->angle_dragged);
    EXPECT_EQ(made->final_point.position, vector3d(5, 0, 0));
    tool.move_measurement_point({0, 0, 5}, down, at({6, 0, 0}), list);
    EXPECT_EQ(made->final_point.position, vector3d(6, 0, 0));

    // Near the start: the start takes the final point's record and the final
    // point moves.
    tool.measure_click_ = true;
    tool.move_measurement_point({0.1, 0.1, 5}, down, at({-1, 0, 0}), list);
    EXPECT_EQ(made->start.position, vector3d(6, 0, 0));
    EXPECT_EQ(made->final_point.position, vector3d(-1, 0, 0));

    // A deleted measurement is seen as gone: later drags write nothing.
    tool.measure_click_ = true;
    tool.move_measurement_point({-0.9, 0, 5}, down, at({-2, 0, 0}), list);
    ASSERT_EQ(tool.get_edited_measurement(), made);
    std::weak_ptr<measurement_primitive> watch = made;
    const int32_t id = made->id_;
    made.reset();
    scene.delete_primitive(id);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(tool.get_edited_measurement(), nullptr);
    tool.move_measurement_point({0, 0, 5}, down, at({-3, 0, 0}), {});
    EXPECT_EQ(tool.get_edited_measurement(), nullptr);
}

TEST_F(measure_tool_test, placing_starts_on_the_click_and_then_moves_the_final_point)
{
    object_manipulator tool;
    measurement_primitive m("m");
    tool.measure_click_ = true;
    tool.place_measurement_point({3, {1, 2, 3}, 7}, &m);
    EXPECT_EQ(m.start, (measurement_point{3, {1, 2, 3}, 7}));
    EXPECT_FALSE(tool.measure_click_);
    tool.place_measurement_point(at({4, 5, 6}), &m);
    tool.place_measurement_point(at({4, 5, 7}), &m);
    EXPECT_EQ(m.start.position, vector3d(1, 2, 3));
    EXPECT_EQ(m.final_point.position, vector3d(4, 5, 7));
    // Other kinds and null are left alone.
    null_primitive other("n");
    tool.place_measurement_point(at({0, 0, 0}), &other);
    tool.place_measurement_point(at({0, 0, 0}), nullptr);
    EXPECT_EQ(m.final_point.position, vector3d(4, 5, 7));
}

class measure_pass_test : public test::render_fixture
{
  protected:
    void SetUp() override
    {
        render_fixture::SetUp();
        camera_.frame_(2, 3) = 4.0;
        camera_.view_fovy_ = 40.0;
        camera_.view_aspect_ratio_ = 1.0;
        settings_.tool_mode = 6;
        settings_.aspect = 1.0;
    }

    // The view pixel (from the top left) of a world point in a size x size
    // target.
    void mouse_at(const vector3d& p)
    {
        test::float_target target(size, size);
        target.begin();
        camera_.push_view(render_math::identity3x4(), camera_.get_pose(), 1.0, render_math::identity4());
        double mv[16], pr[16];
        int32_t vp[4];
        gl::GFX::instance()->get_modelview_matrix(mv);
        gl::GFX::instance()->get_projection_matrix(pr);
        gl::GFX::instance()->get_integer(vp);
        camera_.pop_view();
        target.end();
        double x = 0, y = 0, depth = 0;
        ASSERT_TRUE(project_to_window(p, mv, pr, vp, x, y, depth));
        mouse_ = {x - vp[0], vp[3] - (y - vp[1]), shift_};
    }

    std::vector<float> draw(primitive* current)
    {
        renderer().set_measure_mouse_source([this] { return mouse_; });
        test::float_target target(size, size);
        target.begin();
        renderer().render_primitives(scene_->get_all_primitives(), &tool_, nullptr, current, nullptr,
                                     render_math::identity3x4(), camera_.get_pose(), camera_, settings_);
        return target.end();
    }

    // Pixels whose grey level is near the value.
    static int count_grey(const std::vector<float>& pixels, float level)
    {
        int n = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            if (std::fabs(pixels[i] - level) < 0.02f && std::fabs(pixels[i + 1] - level) < 0.02f)
                ++n;
        return n;
    }

    view_control camera_;
    scene_render_settings settings_;
    object_manipulator tool_;
    sg_renderer::measure_mouse mouse_;
    bool shift_ = false;
};

TEST_F(measure_pass_test, shift_snaps_to_the_vertex_under_the_mouse_and_free_points_lie_at_its_depth)
{
    auto m = std::make_shared<measurement_primitive>("m");
    scene_->add_primitive(m, false);
    settings_.measure_place = true;
    const vector3d corner(0.5, 0.5, 1.25); // a corner of the cube
    shift_ = true;
    mouse_at(corner);
    tool_.measure_click_ = true;
    const std::vector<float> snapped = draw(m.get());
    expect_near(m->start.position, corner, 1e-9, "snapped start");
    EXPECT_EQ(m->start.linked_id, cube_->id_);
    EXPECT_GE(m->start.vertex_index, 0);
    // The picked cube in wires (0.5), the wall as a grey solid (0.1).
    EXPECT_GT(count_grey(snapped, 0.5f), 10);
    EXPECT_GT(count_grey(snapped, 0.1f), size * size / 4);

    // Without Shift: the point on the mouse ray at the vertex's depth, which
    // at the vertex's own pixel is the vertex; no link.
    shift_ = false;
    mouse_at(corner);
    draw(m.get());
    expect_near(m->final_point.position, corner, 1e-4, "free final point");
    EXPECT_EQ(m->final_point.linked_id, -1);
    EXPECT_EQ(m->start.linked_id, cube_->id_) << "the start stays";

    // A wall vertex far from the cube: the wall is picked and drawn in wires,
    // the cube is a grey solid (away from the measuring line, which crosses
    // the view from the corner to the wall vertex).
    shift_ = true;
    mouse_at({-1.5, -1.5, 0.0});
    const std::vector<float> wall = draw(m.get());
    expect_near(m->final_point.position, {-1.5, -1.5, 0.0}, 1e-9, "wall vertex");
    EXPECT_EQ(m->final_point.linked_id, plane_->id_);
    const size_t inside_cube = (size_t(30) * size + 16) * 4;
    EXPECT_NEAR(wall[inside_cube], 0.1f, 0.02f) << "inside the cube";
    EXPECT_GT(count_grey(wall, 0.5f), size * size / 4) << "the wall's wires";
    EXPECT_TRUE(errors().empty()) << (errors().empty() ? "" : errors().front());
}

TEST_F(measure_pass_test, delete_resets_only_the_angle_point_of_the_measurement_the_ray_hits)
{
    auto m = std::make_shared<measurement_primitive>("m");
    scene_->add_primitive(m, false);
    m->start.position = {-1, 0, 2};
    m->final_point.position = {1, 0, 2};
    m->angle = {4, {0, 1, 2}, 3};
    m->line_broken = false;
    settings_.measure_delete = true;
    mouse_at({0, 0, 2});
    draw(nullptr);
    EXPECT_FALSE(m->line_broken);
    EXPECT_EQ(m->angle, (measurement_point{-1, {}, 0}));
    EXPECT_EQ(m->start.position, vector3d(-1, 0, 2));
    EXPECT_EQ(m->final_point.position, vector3d(1, 0, 2));
}

} // namespace
} // namespace krel::sg
