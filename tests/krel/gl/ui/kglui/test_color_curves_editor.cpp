// The colour curves editor: points added in x order to the edited curves
// only, drags that keep the end points' x and pin at the edges, removal of
// inner points, the events and their curve text, and the grid and curves
// drawn on a real context, with the screen copies following a move.
#include "krel/gl/ui/kglui/color_curves_editor_widget.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/krel/gl/ui/kglui/ui_canvas_fixture.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::kglui::test
{
namespace
{

using points = color_curves_editor_widget::point_list;

const std::array<points, 4> identity = {points{{0, 0}, {1, 1}}, points{{0, 0}, {1, 1}}, points{{0, 0}, {1, 1}},
                                        points{{0, 0}, {1, 1}}};

class color_curves_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        window_ = add_window(1, "window", {0, 0});
        window_->set_size(600, 600);
        editor_ = new color_curves_editor_widget("Curves Editor", 40);
        window_->add_item(editor_);
        editor_->placement_ = 0;
        editor_->set_position(0, 0);
        editor_->set_size(256, 256);
        record_application_events();
        origin_ = editor_->get_absolute_position();
        // As a draw does: the rectangle the screen copies are built for.
        editor_->cached_rect_ = {origin_.x(), origin_.y(), 256, 256};
        editor_->set_curves(identity);
    }

    // Relative to the editor.
    bool mouse(int type, int button, vector2i at, vector2i press)
    {
        mouse_event m;
        m.type = type;
        m.button = button;
        m.position = origin_ + at;
        m.press_position = origin_ + press;
        m.position_in_item = at;
        m.press_position_in_item = press;
        return editor_->on_mouse(m);
    }
    void press(vector2i at, int button = 0) { press_at_ = at, mouse(0, button, at, at); }
    void drag(vector2i to, int button = 0) { mouse(3, button, to, press_at_); }
    void release(vector2i at, int button = 0) { mouse(1, button, at, press_at_); }

    std::vector<event> events()
    {
        root()->process_events();
        std::vector<event> found;
        for (const event& e : received_)
            if (e.id == 40)
                found.push_back(e);
        received_.clear();
        return found;
    }

    widget* window_ = nullptr;
    color_curves_editor_widget* editor_ = nullptr;
    vector2i origin_;
    vector2i press_at_;
};

TEST_F(color_curves_test, identity_curves_give_the_four_groups_of_text)
{
    EXPECT_EQ(editor_->get_type(), 33);
    EXPECT_EQ(editor_->curves_text(), "2 0 0 1 1 2 0 0 1 1 2 0 0 1 1 2 0 0 1 1 ");
    color_curves_editor_widget fresh("x", 1);
    EXPECT_EQ(fresh.get_size(), (vector2i{256, 256})) << "the minimum size";
    editor_->curves_[2] = {{0, std::numeric_limits<double>::infinity()}, {0.5, 0.25}};
    EXPECT_EQ(editor_->curves_text(), "2 0 0 1 1 2 0 0 1 1 2 0 0 0.5 0.25 2 0 0 1 1 ");
}

TEST_F(color_curves_test, a_press_adds_to_the_edited_curves_without_a_point_under_the_pointer)
{
    // Only curve 3: a point at (0.25, 0.625) goes between the two ends.
    press({64, 96});
    release({64, 96});
    EXPECT_EQ(editor_->curves_[3], (points{{0, 0}, {0.25, 0.625}, {1, 1}}));
    EXPECT_EQ(editor_->curves_[0], identity[0]);
    auto e = events();
    ASSERT_EQ(e.size(), 1u) << "the release sends nothing";
    EXPECT_TRUE(e[0].b);
    EXPECT_EQ(e[0].type, 33);
    EXPECT_EQ(e[0].et, 12);
    EXPECT_EQ(e[0].s, "2 0 0 1 1 2 0 0 1 1 2 0 0 1 1 3 0 0 0.25 0.625 1 1 ");

    // Over an existing point of curve 3: nothing added, still an event.
    press({70, 90});
    release({70, 90});
    EXPECT_EQ(editor_->curves_[3].size(), 3u);
    e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].b);

    // Curves 0 and 3 edited, the pointer near curve 0's own point only.
    editor_->edit_curves_[0] = true;
    editor_->curves_[0] = {{0, 0}, {0.8, 0.1}, {1, 1}};
    editor_->rebuild_screen_curves();
    press({208, 224});
    EXPECT_EQ(editor_->curves_[0].size(), 3u);
    ASSERT_EQ(editor_->curves_[3].size(), 4u);
    EXPECT_EQ(editor_->curves_[3][2], (vector2d{0.8125, 0.125})) << "sorted in";
    release({208, 224});

    // A double-click on a point adds nothing and sends b false.
    events();
    mouse(4, 0, {208, 224}, {208, 224});
    const auto d = events();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FALSE(d[0].b);
}

TEST_F(color_curves_test, drags_keep_end_points_x_reorder_inner_points_and_pin_at_the_edges)
{
    editor_->set_curves({points{{0, 0}, {1, 1}}, points{{0, 0}, {1, 1}}, points{{0, 0}, {1, 1}},
                         points{{0, 0.5}, {0.25, 0.5}, {0.5, 0.5}, {1, 0.5}}});
    // The first point: only its y changes.
    press({0, 128});
    drag({40, 64});
    EXPECT_EQ(editor_->curves_[3][0], (vector2d{0, 0.75}));
    drag({40, 500});
    EXPECT_EQ(editor_->curves_[3][0], (vector2d{0, 0.0})) << "pinned at 0";
    release({40, 500});
    auto e = events();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_TRUE(e[0].b);
    EXPECT_FALSE(e[1].b);
    EXPECT_FALSE(e[2].b);

    // The inner point at 0.25 dragged past 0.5: the list reorders.
    press({64, 128});
    drag({154, 128});
    EXPECT_EQ(editor_->curves_[3][1], (vector2d{0.5, 0.5}));
    EXPECT_EQ(editor_->curves_[3][2], (vector2d{0.6015625, 0.5}));
    EXPECT_EQ(editor_->hovered_indices_[3], 2);
    // Far beyond the right edge: pinned at 1 but kept before the last point.
    drag({900, -900});
    EXPECT_EQ(editor_->curves_[3][2], (vector2d{1, 1}));
    EXPECT_EQ(editor_->curves_[3][3], (vector2d{1, 0.5}));
    // Far left: never in front of the first point.
    drag({-900, 128});
    EXPECT_EQ(editor_->curves_[3][1], (vector2d{0, 0.5}));
    EXPECT_EQ(editor_->curves_[3][0], (vector2d{0, 0}));
    release({-900, 128});
    EXPECT_EQ(editor_->hovered_indices_[3], -1);

    // Never drawn: a drag changes nothing.
    color_curves_editor_widget undrawn("u", 41);
    window_->add_item(&undrawn);
    undrawn.set_curves(identity);
    mouse_event m;
    m.type = 3;
    m.button = 0;
    undrawn.hovered_indices_[3] = 1;
    m.position = {30, 30};
    EXPECT_TRUE(undrawn.on_mouse(m));
    EXPECT_EQ(undrawn.curves_[3], identity[3]);
    window_->remove_item(&undrawn, false);
}

TEST_F(color_curves_test, the_right_button_removes_inner_points_only)
{
    editor_->set_curves({points{{0, 0}, {1, 1}}, points{{0, 0}, {1, 1}}, points{{0, 0}, {1, 1}},
                         points{{0, 0}, {0.5, 0.5}, {1, 1}}});
    events();
    press({0, 256}, 2);
    release({0, 256}, 2);
    EXPECT_EQ(editor_->curves_[3].size(), 3u);
    EXPECT_TRUE(events().empty()) << "an end point: nothing sent";
    press({128, 128}, 2);
    drag({10, 10}, 2);
    release({128, 128}, 2);
    EXPECT_EQ(editor_->curves_[3], (points{{0, 0}, {1, 1}}));
    const auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].b);
    // Middle button and wheel: handled, nothing changes.
    EXPECT_TRUE(mouse(0, 1, {50, 50}, {50, 50}));
    EXPECT_TRUE(mouse(5, -1, {50, 50}, {50, 50}));
    EXPECT_FALSE(mouse(2, -1, {50, 50}, {50, 50}));
    EXPECT_EQ(editor_->curves_[3], (points{{0, 0}, {1, 1}}));
}

TEST_F(color_curves_test, entering_hovers_and_leaving_clears_and_xml_keeps_only_the_item)
{
    editor_->on_mouse_enter({250, 3});
    EXPECT_TRUE(editor_->is_hovered());
    EXPECT_EQ(editor_->hovered_indices_[3], 1);
    EXPECT_EQ(editor_->hovered_indices_[0], -1) << "not edited";
    editor_->on_mouse_leave();
    EXPECT_EQ(editor_->hovered_indices_[3], -1);

    std::ostringstream out;
    editor_->write(out);
    EXPECT_EQ(out.str().rfind("<color_curves_editor_widget>\n<base> <item>", 0), 0u) << out.str();
    color_curves_editor_widget back("", 0);
    std::istringstream in(out.str());
    back.read(in);
    EXPECT_EQ(back.get_id(), 40);
    EXPECT_EQ(count_logged("token =="), 0);
    std::istringstream broken("<color_curves_editor_widget> <base> <item> </item> </color_curves_editor_widget>");
    back.read(broken);
    EXPECT_EQ(count_logged("token == \"</base>\""), 1);
}

// ---- Drawing ----

constexpr int canvas_width = 300;
constexpr int canvas_height = 300;

using gl::test::rgba;

class color_curves_draw_test : public ui_canvas_fixture
{
  protected:
    color_curves_draw_test() : ui_canvas_fixture(canvas_width, canvas_height) {}

    void SetUp() override
    {
        ui_canvas_fixture::SetUp();
        editor_ = new color_curves_editor_widget("Curves Editor", 40);
        editor_->placement_ = 0;
        editor_->set_position(20, 20);
        editor_->set_size(256, 256);
        window_->add_item(editor_);
    }

    void draw() { draw_frame({0.3f, 0.3f, 0.6f, 1.0f}); }

    // Root pixels, y downwards.
    rgba at(int x, int y) const { return pixel_at(x, y); }

    bool near_any(int x, int y0, int y1, const rgba& c, int tolerance)
    {
        for (int y = y0; y <= y1; ++y)
            if (gl::test::near(at(x, y), c, tolerance))
                return true;
        return false;
    }

    color_curves_editor_widget* editor_ = nullptr;
};

TEST_F(color_curves_draw_test, grid_and_curves_are_drawn_and_follow_a_move)
{
    editor_->set_curves({points{{0, 0.25}, {1, 0.25}}, points{}, points{}, points{{0, 0.75}, {1, 0.75}}});
    draw();
    const vector2i o = editor_->get_absolute_position();
    EXPECT_EQ(editor_->cached_rect_, (std::array<int32_t, 4>{o.x(), o.y(), 256, 256}));
    // Background black, grid lines grey at the quarters.
    EXPECT_TRUE(gl::test::near(at(o.x() + 10, o.y() + 10), {0, 0, 0, 255}, 0));
    EXPECT_TRUE(near_any(o.x() + 10, o.y() + 63, o.y() + 65, {128, 128, 128, 255}, 3));
    // Curve 3 (edited, 0.8 grey) and curve 0 (dim red) where their Bézier
    // passes (two points get diagonal handles, so they bow).
    const int grey_y = int(editor_->screen_curves_[3].evaluate(o.x() + 100.5).y());
    const int red_y = int(editor_->screen_curves_[0].evaluate(o.x() + 100.5).y());
    EXPECT_LT(grey_y, o.y() + 64);
    EXPECT_TRUE(near_any(o.x() + 100, grey_y - 2, grey_y + 2, {204, 204, 204, 255}, 40));
    EXPECT_TRUE(near_any(o.x() + 100, red_y - 2, red_y + 2, {51, 0, 0, 255}, 20));

    // Moved and transparent: the copies follow at the next draw; the
    // background lets the canvas through while grid and curves stay.
    editor_->set_position(40, 30);
    editor_->set_background_alpha(0.0f);
    draw();
    const vector2i moved = editor_->get_absolute_position();
    EXPECT_EQ(editor_->cached_rect_[0], moved.x());
    EXPECT_DOUBLE_EQ(editor_->screen_curves_[3].control_points_[0].position.y(), moved.y() + 64.0);
    EXPECT_TRUE(gl::test::near(at(moved.x() + 10, moved.y() + 10), {77, 77, 153, 255}, 2));
    const int moved_y = int(editor_->screen_curves_[3].evaluate(moved.x() + 100.5).y());
    EXPECT_EQ(moved_y - moved.y(), grey_y - o.y());
    EXPECT_TRUE(near_any(moved.x() + 100, moved_y - 2, moved_y + 2, {204, 204, 204, 255}, 40));
}

} // namespace
} // namespace krel::kglui::test
