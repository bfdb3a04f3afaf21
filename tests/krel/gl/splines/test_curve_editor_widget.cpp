// The spline curve editor: points added by double-click onto the old curve
// (checked against a python3 Bézier), picks within the radius, drags with
// their bounds and Shift/Ctrl constraints, handle drags and a pointer
// straight above the point, removal, pan and wheel events, grid divisions,
// and the grid and curve drawn on a real context.
#include "krel/gl/gl_tools.h"
#include "krel/gl/splines/curve_editor_widget.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/krel/gl/ui/kglui/python_formulas.h"
#include "tests/krel/gl/ui/kglui/ui_canvas_fixture.h"
#include "tests/support/bezier_reference.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::gl::splines::test
{
namespace
{

using kglui::event;
using kglui::mouse_event;
using kglui::vector2i;
using math::vector2d;

constexpr int side = 256;

curve_interface editable_curve(const std::vector<vector2d>& at)
{
    curve_interface c;
    c.control_points_ = to_control_points(make_control_points(at));
    for (control_point& p : c.control_points_)
        p.interpolation_type = 1;
    return c;
}

class curve_editor_test : public kglui::test::ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        window_ = add_window(1, "window", {0, 0});
        window_->set_size(600, 600);
        editor_ = new curve_editor_widget("spline", 70);
        window_->add_item(editor_);
        editor_->placement_ = 0;
        editor_->set_position(10, 10);
        editor_->set_size(side, side);
        editor_->set_string_id("curve");
        record_application_events();
        origin_ = editor_->get_absolute_position();
        editor_->edited_curve_.active = true;
        editor_->edited_curve_.id = 5;
        editor_->edited_curve_.curve = editable_curve({{0, 0.2}, {0.5, 0.6}, {1, 0.3}});
        // As a draw does: the rectangle the drawn handles are placed for.
        editor_->cached_rect_ = {origin_.x(), origin_.y(), side, side};
        editor_->place_handles();
    }

    std::vector<control_point>& points() { return editor_->edited_curve_.curve.control_points_; }

    // Curve units to the item's pixels.
    static vector2i pixel(double x, double y)
    {
        return {int(std::lround(x * side)), int(std::lround((1 - y) * side))};
    }

    bool mouse(int type, int button, vector2i at, vector2i press, bool shift = false, bool ctrl = false)
    {
        mouse_event m;
        m.type = type;
        m.button = button;
        m.position = origin_ + at;
        m.press_position = origin_ + press;
        m.position_in_item = at;
        m.press_position_in_item = press;
        m.shift = shift;
        m.ctrl = ctrl;
        return editor_->on_mouse(m);
    }
    void double_click(vector2i at) { mouse(4, 0, at, at); }
    void press(vector2i at, int button = 0) { press_at_ = at, mouse(0, button, at, at); }
    void drag(vector2i to, int button = 0, bool shift = false, bool ctrl = false)
    {
        mouse(3, button, to, press_at_, shift, ctrl);
    }
    void release(vector2i at, int button = 0) { mouse(1, button, at, press_at_); }

    std::vector<event> events()
    {
        root()->process_events();
        std::vector<event> found;
        for (const event& e : received_)
            if (e.id == 70)
                found.push_back(e);
        received_.clear();
        return found;
    }

    kglui::widget* window_ = nullptr;
    curve_editor_widget* editor_ = nullptr;
    vector2i origin_;
    vector2i press_at_;
};

TEST_F(curve_editor_test, a_double_click_on_the_line_adds_a_point_on_the_old_curve)
{
    const std::vector<control_point> old = points();
    const double x = 77.0 / side;
    const vector2d on = editor_->edited_curve_.curve.evaluate(x);
    const vector2i at{77, int(std::lround((1 - on.y()) * side))};
    // Also a double-click well above the line puts the point onto it.
    const vector2i above{192, 20};
    const double x2 = 192.0 / side;

    std::vector<std::vector<double>> cases;
    for (double target : {x})
        cases.push_back({old[0].position.x(), old[0].position.y(), old[0].ease_out.x(), old[0].ease_out.y(),
                         old[1].ease_in.x(), old[1].ease_in.y(), old[1].position.x(), old[1].position.y(), target});
    cases.push_back({old[1].position.x(), old[1].position.y(), old[1].ease_out.x(), old[1].ease_out.y(),
                     old[2].ease_in.x(), old[2].ease_in.y(), old[2].position.x(), old[2].position.y(), x2});
    const auto expected = kglui::test::python_rows(krel::test::bezier_reference_python, cases);
    ASSERT_EQ(expected.size(), 2u) << "python3 answered";

    double_click(at);
    ASSERT_EQ(points().size(), 4u);
    EXPECT_EQ(editor_->current_index_, 1);
    EXPECT_EQ(editor_->current_part_, 0);
    const control_point& added = points()[1];
    EXPECT_NEAR(added.position.x(), expected[0][1], 1e-12);
    EXPECT_NEAR(added.position.y(), expected[0][2], 1e-12);
    EXPECT_EQ(added.interpolation_type, 1);
    // Handles stretched to a third of the gaps.
    EXPECT_NEAR(added.ease_in.x(), added.position.x() - added.position.x() / 3, 1e-12);
    EXPECT_NEAR(added.ease_out.x(), added.position.x() + (0.5 - added.position.x()) / 3, 1e-12);
    // The shape stays close: the new curve at the old samples.
    for (double probe : {0.1, 0.2, 0.4})
        EXPECT_NEAR(editor_->edited_curve_.curve.evaluate(probe).y(), curve_interface{old}.evaluate(probe).y(),
                    0.03)
            << probe;
    auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_FALSE(e[0].b);
    EXPECT_EQ(e[0].i, 5);
    EXPECT_EQ(e[0].s_id, "curve");
    EXPECT_EQ(e[0].et, 12);
    EXPECT_EQ(e[0].s.rfind("<curve_interface>\n<control_points_size> 4</control_points_size>", 0), 0u);

    double_click(above);
    ASSERT_EQ(points().size(), 5u);
    EXPECT_NEAR(points()[3].position.x(), expected[1][1], 1e-12);
    EXPECT_NEAR(points()[3].position.y(), expected[1][2], 1e-12);
}

TEST_F(curve_editor_test, a_double_click_near_a_point_or_handle_or_on_an_inactive_curve_adds_nothing)
{
    const vector2i middle = pixel(0.5, 0.6);
    double_click(middle + vector2i{4, 3}); // within the pick radius of about 5.7 pixels
    EXPECT_EQ(points().size(), 3u);
    const vector2d handle = points()[1].draw_ease_out;
    double_click({int(std::lround(handle.x())) - origin_.x(), int(std::lround(handle.y())) - origin_.y()});
    EXPECT_EQ(points().size(), 3u);
    EXPECT_EQ(editor_->current_part_, 2) << "the drawn handle was grabbed";

    editor_->edited_curve_.active = false;
    double_click({100, 30});
    EXPECT_EQ(points().size(), 3u);
}

TEST_F(curve_editor_test, point_drags_keep_the_end_points_x_and_the_inner_points_inside)
{
    struct row
    {
        const char* what;
        vector2d grab;
        vector2i by;
        bool shift, ctrl;
        vector2d expected;
    };
    const row rows[] = {
        {"first point: only y", {0, 0.2}, {64, -64}, false, false, {0, 0.45}},
        {"last point: only y, pinned at 0", {1, 0.3}, {-64, 400}, false, false, {1, 0}},
        {"inner point far left", {0.5, 0.6}, {-900, 0}, false, false, {0.000001, 0.6}},
        {"inner point far right", {0.5, 0.6}, {900, 0}, false, false, {0.999999, 0.6}},
        {"Shift: vertical only", {0.5, 0.6}, {32, -32}, true, false, {0.5, 0.725}},
        {"Ctrl: horizontal only", {0.5, 0.6}, {32, -32}, false, true, {0.625, 0.6}},
    };
    for (const row& r : rows)
    {
        editor_->edited_curve_.curve = editable_curve({{0, 0.2}, {0.5, 0.6}, {1, 0.3}});
        editor_->place_handles();
        const vector2i grab = pixel(r.grab.x(), r.grab.y());
        press(grab);
        drag(grab + vector2i{r.by.x() / 2, r.by.y() / 2}, 0, r.shift, r.ctrl);
        drag(grab + r.by, 0, r.shift, r.ctrl);
        release(grab + r.by);
        const control_point& p = points()[size_t(editor_->current_index_)];
        EXPECT_NEAR(p.position.x(), r.expected.x(), 1e-12) << r.what;
        EXPECT_NEAR(p.position.y(), r.expected.y(), 1e-12) << r.what;
        EXPECT_EQ(points().front().position.x(), 0.0) << r.what;
        EXPECT_EQ(points().back().position.x(), 1.0) << r.what;
        EXPECT_EQ(editor_->current_part_, -1) << r.what;
        const auto e = events();
        ASSERT_EQ(e.size(), 3u) << r.what;
        EXPECT_TRUE(e[0].b);
        EXPECT_FALSE(e[1].b);
        EXPECT_FALSE(e[2].b);
    }
}

TEST_F(curve_editor_test, inner_points_reorder_but_never_pass_the_ends)
{
    editor_->edited_curve_.curve = editable_curve({{0, 0.5}, {0.25, 0.5}, {0.5, 0.5}, {1, 0.5}});
    editor_->place_handles();
    const vector2i grab = pixel(0.25, 0.5);
    press(grab);
    drag(grab + vector2i{96, 0});
    EXPECT_EQ(editor_->current_index_, 2);
    EXPECT_NEAR(points()[2].position.x(), 0.625, 1e-12);
    EXPECT_EQ(points()[1].position.x(), 0.5);
    release(grab + vector2i{96, 0});
    // The next drag starts where this one ended.
    press(pixel(0.625, 0.5));
    drag(pixel(0.625, 0.5) - vector2i{32, 0});
    EXPECT_NEAR(points()[size_t(editor_->current_index_)].position.x(), 0.5, 1e-12);
}

TEST_F(curve_editor_test, handle_drags_keep_a_third_of_the_gap_and_aim_at_the_pointer)
{
    // Grab the middle point's outgoing handle where it is drawn.
    const vector2d drawn = points()[1].draw_ease_out;
    const vector2i grab{int(std::lround(drawn.x())) - origin_.x(), int(std::lround(drawn.y())) - origin_.y()};
    const vector2d in_before = points()[1].ease_in;
    press(grab);
    ASSERT_EQ(editor_->current_part_, 2);
    const vector2i to{192, 32}; // (0.75, 0.875)
    drag(to);
    const control_point& p = points()[1];
    const double slope = (0.875 - 0.6) / (0.75 - 0.5);
    EXPECT_NEAR(p.ease_out.x(), 0.5 + 0.5 / 3, 1e-12);
    EXPECT_NEAR(p.ease_out.y(), 0.6 + slope * 0.5 / 3, 1e-12);
    // The incoming handle keeps its own slope.
    EXPECT_NEAR(p.ease_in.x(), in_before.x(), 1e-12);
    EXPECT_NEAR(p.ease_in.y(), in_before.y(), 1e-12);
    // The drawn handle 50 pixels from the point towards it.
    const vector2d screen{origin_.x() + 128.0, origin_.y() + 0.4 * side};
    EXPECT_NEAR(std::hypot(p.draw_ease_out.x() - screen.x(), p.draw_ease_out.y() - screen.y()), 50, 1e-9);

    // Straight above the point the slope has no value: the handle stays
    // (it used to become infinite).
    const control_point before = p;
    drag({128, 10});
    EXPECT_EQ(points()[1].ease_out, before.ease_out);
    EXPECT_TRUE(std::isfinite(points()[1].draw_ease_out.y()));
    release({128, 10});

    // The incoming handle, pointer to the right of the point: the handle
    // still lies a third of the gap to the left.
    const vector2d in = points()[1].draw_ease_in;
    press({int(std::lround(in.x())) - origin_.x(), int(std::lround(in.y())) - origin_.y()});
    ASSERT_EQ(editor_->current_part_, 1);
    drag({192, 128}); // (0.75, 0.5): slope -0.4
    EXPECT_NEAR(points()[1].ease_in.x(), 0.5 - 0.5 / 3, 1e-12);
    EXPECT_NEAR(points()[1].ease_in.y(), 0.6 + 0.4 * 0.5 / 3, 1e-12);
}

TEST_F(curve_editor_test, hidden_handles_are_not_grabbed)
{
    editor_->show_handles_ = false;
    const vector2d drawn = points()[1].draw_ease_out;
    press({int(std::lround(drawn.x())) - origin_.x(), int(std::lround(drawn.y())) - origin_.y()});
    EXPECT_EQ(editor_->current_part_, -1);
}

TEST_F(curve_editor_test, the_right_button_removes_inner_points_only)
{
    press(pixel(0, 0.2), 2);
    release(pixel(0, 0.2), 2);
    EXPECT_EQ(points().size(), 3u);
    EXPECT_TRUE(events().empty()) << "an end point: nothing sent";
    press(pixel(0.5, 0.6), 2);
    drag({10, 10}, 2);
    release(pixel(0.5, 0.6), 2);
    ASSERT_EQ(points().size(), 2u);
    const auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_FALSE(e[0].b);
    EXPECT_EQ(e[0].s.find("<control_points_size> 2</control_points_size>") != std::string::npos, true);
}

TEST_F(curve_editor_test, middle_drags_and_the_wheel_are_reported_as_pan_and_zoom)
{
    press({100, 100}, 1);
    drag({110, 95}, 1);
    drag({111, 99}, 1);
    release({111, 99}, 1);
    EXPECT_EQ(editor_->last_middle_position_, (vector2i{-1, -1}));
    EXPECT_TRUE(mouse(5, -1, {40, 50}, {40, 50}));
    EXPECT_TRUE(mouse(6, -1, {41, 51}, {41, 51}));
    EXPECT_FALSE(mouse(2, -1, {41, 51}, {41, 51})) << "plain movement is not handled";
    const auto e = events();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].et, 8);
    EXPECT_EQ(e[0].ad, 10);
    EXPECT_EQ(e[0].bd, -5);
    EXPECT_EQ(e[1].ad, 1);
    EXPECT_EQ(e[1].bd, 4);
    EXPECT_EQ(e[2].et, 26);
    EXPECT_EQ(e[2].i, -1);
    EXPECT_EQ(e[2].ad, 40);
    EXPECT_EQ(e[2].bd, 50);
    EXPECT_EQ(e[3].i, 1);
    EXPECT_EQ(points().size(), 3u);
}

TEST_F(curve_editor_test, a_left_press_always_sends_a_final_event_and_a_missing_point_is_a_warning)
{
    EXPECT_FALSE(mouse(0, 0, {200, 20}, {200, 20})) << "a press is left to others too";
    auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].b);
    EXPECT_EQ(editor_->current_part_, -1);

    editor_->current_index_ = 9;
    editor_->move_current_control_point(0.1, 0.1);
    EXPECT_EQ(count_logged("curve_editor_widget::move_current_control_point : invalid control point"), 1);

    editor_->set_grid_divisions(0);
    EXPECT_EQ(editor_->grid_divisions_, 4);
    EXPECT_EQ(count_logged("curve_editor_widget::set_grid_divisions : invalid division"), 1);
    editor_->set_grid_divisions(20);
    EXPECT_EQ(editor_->grid_divisions_, 20);

    std::ostringstream out;
    editor_->write(out);
    EXPECT_EQ(out.str().rfind("<curve_editor_widget>\n<base> <item>", 0), 0u);
    curve_editor_widget back("", 0);
    std::istringstream in(out.str());
    back.read(in);
    EXPECT_EQ(back.get_id(), 70);
}

// ---- Drawing ----

constexpr int canvas = 300;

class curve_editor_draw_test : public kglui::test::ui_canvas_fixture
{
  protected:
    curve_editor_draw_test() : ui_canvas_fixture(canvas, canvas) {}

    void SetUp() override
    {
        ui_canvas_fixture::SetUp();
        editor_ = new curve_editor_widget("spline", 70);
        editor_->placement_ = 0;
        editor_->set_position(20, 20);
        editor_->set_size(side, side);
        window_->add_item(editor_);
    }

    void draw() { draw_frame(); }

    gl::test::rgba at(int x, int y) const { return pixel_at(x, y); }

    // A one-pixel line on a whole coordinate lands on either neighbour.
    bool vertical_line_at(int x, int y, const gl::test::rgba& c)
    {
        return gl::test::near(at(x - 1, y), c, 1) || gl::test::near(at(x, y), c, 1);
    }
    bool horizontal_line_at(int x, int y, const gl::test::rgba& c)
    {
        return gl::test::near(at(x, y - 1), c, 1) || gl::test::near(at(x, y), c, 1);
    }

    bool column_has(int x, int y0, int y1, const gl::test::rgba& c, int tolerance)
    {
        for (int y = y0; y <= y1; ++y)
            if (gl::test::near(at(x, y), c, tolerance))
                return true;
        return false;
    }

    curve_editor_widget* editor_ = nullptr;
};

TEST_F(curve_editor_draw_test, grid_divisions_and_the_evaluated_curve_are_drawn)
{
    editor_->edited_curve_.active = true;
    editor_->edited_curve_.color = {0, 1, 0, 1};
    editor_->edited_curve_.curve = editable_curve({{0, 0.5}, {1, 0.5}});
    draw();
    const vector2i o = editor_->get_absolute_position();
    const gl::test::rgba background{26, 26, 26, 255};
    const gl::test::rgba grid{77, 77, 77, 255};
    EXPECT_TRUE(gl::test::near(at(o.x() + 10, o.y() + 10), background, 1));
    EXPECT_TRUE(vertical_line_at(o.x() + 64, o.y() + 10, grid)) << "a quarter";
    EXPECT_TRUE(horizontal_line_at(o.x() + 10, o.y() + 192, grid));
    // The two-point curve bows through the evaluator: its y at x = 0.25.
    const int y = int(std::lround((1 - editor_->edited_curve_.curve.evaluate(0.25).y()) * side)) + o.y();
    EXPECT_TRUE(column_has(o.x() + 64 + 8, y - 3, y + 3, {0, 255, 0, 255}, 60));

    editor_->set_grid_divisions(1);
    draw();
    EXPECT_FALSE(vertical_line_at(o.x() + 64, o.y() + 10, grid)) << "no inner lines";
    EXPECT_FALSE(vertical_line_at(o.x() + 128, o.y() + 10, grid));
    editor_->set_grid_divisions(8);
    draw();
    EXPECT_TRUE(vertical_line_at(o.x() + 32, o.y() + 10, grid));

    // Inactive: dimmed to a quarter.
    editor_->edited_curve_.active = false;
    draw();
    EXPECT_TRUE(column_has(o.x() + 64 + 8, y - 3, y + 3, {0, 64, 0, 255}, 20));
    EXPECT_FALSE(column_has(o.x() + 64 + 8, y - 3, y + 3, {0, 255, 0, 255}, 60));
}

} // namespace
} // namespace krel::gl::splines::test
