// What containers do with the mouse and keys the root hands them: the title
// buttons, moving with snapping, resizing, double clicks, wheel scrolling,
// Ctrl+F4, hiding when the focus leaves, the title editor, and the small
// accessors of the root and the containers.
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/slider.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>

namespace krel::kglui::test
{
namespace
{

// An item that takes no mouse event.
class passive_item : public item
{
  public:
    passive_item(const std::string& name, int32_t id) : item(name, id) {}
    int32_t get_type() const override { return item_type::label; }
};

class interaction_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 1000;
        root()->screen_height_ = 800;
        record_application_events();
    }

    // A movable window with a title bar, at a place.
    widget* add_titled(int32_t id, const vector2i& at, const vector2i& size = {200, 100})
    {
        auto* w = new widget("titled", id, true, true, false, at);
        root()->add_top_container(w);
        w->set_size(size.x(), size.y());
        w->set_position(at.x(), at.y());
        return w;
    }

    void click(int32_t x, int32_t y)
    {
        root()->handle_mouse_button(x, y, 0, 0);
        root()->handle_mouse_button(x, y, 0, 1);
    }
    void drag_from_to(const vector2i& from, const vector2i& to, bool shift = false)
    {
        root()->handle_mouse_button(from.x(), from.y(), 0, 0);
        system::set_modifier_keys(false, shift, false);
        root()->handle_mouse_button(to.x(), to.y(), -1, -1);
        root()->handle_mouse_button(to.x(), to.y(), 0, 1);
        system::set_modifier_keys(false, false, false);
    }
};

TEST_F(interaction_test, title_buttons_stand_from_the_right_end_in_their_order_and_act_with_their_events)
{
    widget* w = add_titled(5, {100, 100});
    w->has_help_button_ = true;
    const int32_t right = 100 + w->bar_size_.x();
    // Close at the right end, minimise next, help third (no maximise, no unfold).
    click(right - 40, 108);
    EXPECT_EQ(received_kinds(), (std::vector<int32_t>{21})) << "help";
    click(right - 24, 108);
    EXPECT_TRUE(w->minimised_);
    click(right - 24, 108);
    EXPECT_FALSE(w->minimised_);
    EXPECT_TRUE(w->visible_);
    click(right - 8, 108);
    EXPECT_FALSE(w->visible_) << "close hides";
    EXPECT_EQ(received_kinds(), (std::vector<int32_t>{21, 19, 20, 18}));
    ASSERT_EQ(received_.size(), 4u);
    EXPECT_EQ(received_[1].type, item_type::widget);
    EXPECT_EQ(received_[1].id, 5);
    EXPECT_EQ(received_[1].bd, 16.0) << "the size while minimised: the title bar";
}

TEST_F(interaction_test, the_maximise_button_asks_the_root_and_the_release_decides_which_button_acts)
{
    widget* w = add_titled(6, {100, 100});
    w->maximisable_ = true;
    const int32_t right = 100 + w->bar_size_.x();
    root()->handle_mouse_button(right - 24, 108, 0, 0);
    EXPECT_TRUE(w->maximise_pressed_);
    root()->handle_mouse_button(right - 24, 108, 0, 1);
    ASSERT_EQ(received_kinds(), (std::vector<int32_t>{37}));
    EXPECT_EQ(received_[0].ad, right - 24) << "the press position";

    received_.clear();
    // Pressed on the bar's empty part, released over close: close acts.
    root()->handle_mouse_button(120, 108, 0, 0);
    EXPECT_TRUE(w->dragging_);
    root()->handle_mouse_button(right - 8, 108, 0, 1);
    EXPECT_FALSE(w->visible_);
    EXPECT_EQ(received_kinds(), (std::vector<int32_t>{18}));
}

TEST_F(interaction_test, a_press_on_the_border_between_two_buttons_hits_neither_and_drags)
{
    widget* w = add_titled(7, {100, 100});
    const int32_t border = 100 + w->bar_size_.x() - 16;
    root()->handle_mouse_button(border, 108, 0, 0);
    EXPECT_FALSE(w->close_pressed_ || w->minimise_pressed_);
    EXPECT_TRUE(w->dragging_);
    root()->handle_mouse_button(border + 30, 138, -1, -1);
    EXPECT_EQ(w->position_, vector2i(130, 130));
    root()->handle_mouse_button(border + 30, 138, 0, 1);
    EXPECT_FALSE(w->dragging_);
}

TEST_F(interaction_test, a_dragged_window_snaps_to_edges_nearer_than_the_snap_distance)
{
    struct case_row
    {
        const char* what;
        int32_t gap;
        int32_t expected_x;
    };
    // b spans x 300..500; a (200 wide) is dragged so its left edge lies `gap`
    // right of b's right edge.
    for (const case_row row : {case_row{"6 px snaps", 6, 500}, case_row{"10 px does not", 10, 510},
                               case_row{"-6 px snaps", -6, 500}})
    {
        root()->destroy_instance();
        root()->screen_width_ = 1000;
        root()->screen_height_ = 800;
        widget* b = add_titled(20, {300, 300});
        widget* a = add_titled(21, {100, 320});
        a->set_size(200, 100);
        drag_from_to({150, 328}, {150 + (500 + row.gap - 100), 328});
        EXPECT_EQ(a->position_.x(), row.expected_x) << row.what;
        EXPECT_EQ(a->position_.y(), 320) << row.what;
        EXPECT_EQ(b->position_, vector2i(300, 300)) << row.what;
    }
}

TEST_F(interaction_test, above_the_top_by_4_under_a_22_high_menu_bar_snaps_to_0)
{
    auto* bar = new menu("bar", 90);
    root()->set_menu(bar);
    bar->set_size(1000, 22);
    widget* a = add_titled(22, {100, 100});
    drag_from_to({150, 108}, {150, 108 - 104});
    EXPECT_EQ(a->position_.y(), 0);
    a->set_position(100, 40);
    drag_from_to({150, 48}, {150, 28});
    EXPECT_EQ(a->position_.y(), 22) << "near the menu bar's edge";
}

TEST_F(interaction_test, the_grip_resizes_from_each_corner_moving_only_the_right_and_bottom_edges)
{
    struct case_row
    {
        int32_t corner;
        vector2i grip;
        vector2i size;
    };
    // Drags of (+10, +10) on a 200 x 100 window at (100, 100).
    for (const case_row row : {case_row{10, {295, 195}, {210, 110}}, case_row{8, {105, 195}, {190, 110}},
                               case_row{2, {105, 105}, {190, 90}}, case_row{4, {295, 105}, {210, 90}}})
    {
        root()->destroy_instance();
        root()->screen_width_ = 1000;
        root()->screen_height_ = 800;
        received_.clear();
        record_application_events();
        auto* w = new widget("resizable", 30, true, false, false, {0, 0});
        root()->add_top_container(w);
        w->set_size(200, 100);
        w->set_position(100, 100);
        w->resizable_ = true;
        w->grip_corner_ = row.corner;
        drag_from_to(row.grip, row.grip + vector2i(10, 10));
        EXPECT_EQ(w->get_size(), row.size) << row.corner;
        EXPECT_EQ(w->position_, vector2i(100, 100)) << row.corner;
        EXPECT_EQ(received_kinds(), (std::vector<int32_t>{9})) << row.corner;
    }
}

TEST_F(interaction_test, shift_keeps_the_ratio_on_the_axis_the_pointer_moved_less)
{
    auto* w = new widget("resizable", 31, true, false, false, {0, 0});
    root()->add_top_container(w);
    w->set_size(200, 100);
    w->set_position(100, 100);
    w->resizable_ = true;
    drag_from_to({295, 195}, {335, 205}, true);
    EXPECT_EQ(w->get_size(), vector2i(240, 120)) << "dy < dx: the height follows the width";
    drag_from_to({335, 215}, {345, 255}, true);
    EXPECT_EQ(w->get_size(), vector2i(320, 160)) << "otherwise the width follows the height";
}

TEST_F(interaction_test, a_zero_width_keeps_its_size_and_empty_content_keeps_its_scroll_value)
{
    auto* w = new widget("flat", 32, true, false, false, {0, 0});
    root()->add_top_container(w);
    w->resizable_ = true;
    w->item::set_size(0, 50);
    mouse_event state;
    state.button = 0;
    state.type = 0;
    state.position_in_item = {0, 45};
    state.press_position = state.position = {0, 45};
    ASSERT_TRUE(w->on_mouse(state));
    ASSERT_TRUE(w->resizing_);
    state.type = 3;
    state.shift = true;
    state.position = {20, 50};
    EXPECT_TRUE(w->on_mouse(state));
    EXPECT_EQ(w->get_size(), vector2i(0, 50)) << "no ratio to keep";

    auto* empty = new widget("empty", 33, true, false, true, {0, 0});
    root()->add_top_container(empty);
    empty->set_margin(0);
    empty->vertical_scroll_mode_ = 2;
    empty->update_size();
    ASSERT_TRUE(empty->vertical_scroll_shown_);
    ASSERT_EQ(empty->content_size_.y(), 0);
    mouse_event wheel;
    wheel.type = 6;
    wheel.button = 1;
    EXPECT_TRUE(empty->on_mouse(wheel));
    EXPECT_EQ(empty->vertical_scroll_bar_->value_, 0.0);
}

TEST_F(interaction_test, double_clicks_on_the_title_minimise_and_restore_or_edit_the_title)
{
    widget* w = add_titled(40, {100, 100});
    root()->handle_mouse_button(150, 108, 0, 0);
    root()->handle_mouse_button(150, 108, 0, 1);
    root()->handle_mouse_button(150, 108, 0, 4);
    root()->handle_mouse_button(150, 108, 0, 1);
    EXPECT_TRUE(w->minimised_);
    EXPECT_EQ(w->get_size(), w->bar_size_) << "the title bar only";
    root()->handle_mouse_button(150, 108, 0, 4);
    root()->handle_mouse_button(150, 108, 0, 1);
    EXPECT_FALSE(w->minimised_);
    EXPECT_EQ(received_kinds(), (std::vector<int32_t>{19, 20}));

    received_.clear();
    w->title_editable_ = true;
    root()->handle_mouse_button(150, 108, 0, 4);
    root()->handle_mouse_button(150, 108, 0, 1);
    ASSERT_NE(w->label_editor_w_, nullptr);
    EXPECT_TRUE(w->title_editing_);
    EXPECT_EQ(root()->pop_up_, w->label_editor_w_);
    auto* editor = static_cast<label*>(w->label_editor_w_->get_child(0, item_type::label));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(root()->focus_item_, editor);
    EXPECT_EQ(editor->get_label(), "titled");
    EXPECT_EQ(w->label_editor_w_->position_, vector2i(100, 100));

    editor->set_text("renamed");
    editor->send_text_event();
    root()->process_events();
    EXPECT_EQ(w->get_label(), "renamed");
    EXPECT_EQ(w->label_editor_w_, nullptr);
    EXPECT_FALSE(w->title_editing_);
    EXPECT_EQ(root()->pop_up_, nullptr);
    EXPECT_EQ(received_kinds(), (std::vector<int32_t>{7}));
    EXPECT_EQ(received_.back().s, "renamed");

    // Escape closes the editor without renaming.
    received_.clear();
    w->start_label_edit();
    ASSERT_NE(w->label_editor_w_, nullptr);
    EXPECT_TRUE(root()->handle_key(27, 1));
    EXPECT_EQ(w->label_editor_w_, nullptr);
    EXPECT_EQ(w->get_label(), "renamed");
    EXPECT_TRUE(received_.empty());
}

TEST_F(interaction_test, a_window_deleted_while_its_title_is_edited_leaves_no_callback_behind)
{
    widget* w = add_titled(45, {100, 100});
    w->title_editable_ = true;
    w->start_label_edit();
    ASSERT_NE(w->label_editor_w_, nullptr);
    root()->remove_top_container(w, true);
    root()->process_events();
    EXPECT_EQ(root()->pop_up_, nullptr);
    EXPECT_TRUE(received_.empty());
}

TEST_F(interaction_test, the_wheel_over_content_twice_the_height_scrolls_by_0_15)
{
    auto* w = new widget("list", 50, true, false, false, {0, 0});
    root()->add_top_container(w);
    w->set_position(100, 100);
    for (int32_t k = 0; k < 11; ++k)
        w->add_item(new passive_item("row", 500 + k));
    w->set_size(150, 100);
    ASSERT_TRUE(w->vertical_scroll_shown_);
    ASSERT_EQ(w->content_size_.y(), 200);
    root()->handle_mouse_button(150, 150, 1, 6);
    EXPECT_NEAR(w->get_vertical_scroll(), 0.15, 1e-12);
    EXPECT_EQ(w->get_scroll_offset(), -15);
    EXPECT_EQ(w->get_child(0)->display_offset_.y(), -15);
    root()->handle_mouse_button(150, 150, 1, 5);
    root()->handle_mouse_button(150, 150, 1, 5);
    EXPECT_EQ(w->get_vertical_scroll(), 0.0) << "clamped at the top";

    root()->scroll_to_row(w, 3, 1);
    EXPECT_EQ(w->get_vertical_scroll(), 0.0) << "a count of 1 does nothing";
    root()->scroll_to_row(w, 3, 7);
    EXPECT_EQ(w->get_vertical_scroll(), 0.5);
}

TEST_F(interaction_test, ctrl_f4_closes_the_focused_window_but_ctrl_shift_f4_does_not)
{
    widget* w = add_titled(60, {100, 100});
    root()->set_focus(w);
    system::set_modifier_keys(true, true, false);
    EXPECT_FALSE(root()->handle_key(115, 1));
    root()->handle_key(115, 3);
    EXPECT_TRUE(w->visible_);
    system::set_modifier_keys(true, false, false);
    EXPECT_TRUE(root()->handle_key(115, 1));
    EXPECT_FALSE(w->visible_);
    EXPECT_EQ(received_kinds(), (std::vector<int32_t>{18}));
}

TEST_F(interaction_test, an_auto_hiding_window_hides_when_the_focus_leaves_unless_its_own_pop_up_takes_it)
{
    widget* w = add_titled(70, {100, 100});
    w->auto_hide_ = true;
    auto* inside = new passive_item("inside", 71);
    w->add_item(inside);
    widget* other = add_titled(72, {400, 400});
    root()->set_focus(inside);

    auto* pop_up = new pop_up_widget(inside);
    root()->add_top_container(pop_up);
    root()->set_active_pop_up(pop_up);
    EXPECT_TRUE(w->visible_) << "a pop-up opened from inside keeps it";

    received_.clear();
    root()->set_focus(other);
    root()->process_events();
    EXPECT_FALSE(w->visible_);
    EXPECT_EQ(received_kinds(), (std::vector<int32_t>{23}));
    root()->set_active_pop_up(nullptr);
}

TEST_F(interaction_test, small_accessors_of_the_root_and_the_containers)
{
    root()->set_zui_zoom(0.4f);
    root()->set_zui_zoom(4.5f);
    EXPECT_EQ(root()->zui_zoom, 1.0f);
    root()->set_zui_zoom(4.0f);
    EXPECT_EQ(root()->zui_zoom, 4.0f);
    root()->set_widget_opacity(1.5f);
    EXPECT_EQ(root()->widget_opacity, 1.0f);
    root()->set_widget_opacity(-2.0f);
    EXPECT_EQ(root()->widget_opacity, 0.0f);
    EXPECT_EQ(root()->get_selection_color(), (color{0.2313, 0.5372, 0.396, 1.0}));

    root()->screen_width_ = 1920;
    root()->screen_height_ = 1080;
    root()->zui_zoom = 2.0f;
    EXPECT_EQ(root()->to_ui_coordinates({1440, 810}), vector2i(1200, 675));

    auto* w = add_window(80);
    w->vertical_scroll_mode_ = 1;
    w->update_size();
    w->create_vertical_scroll_bar();
    w->vertical_scroll_bar_->value_ = 0.7;
    EXPECT_EQ(w->get_vertical_scroll(), 0.0) << "no bar shown";
    w->set_items_alignment(2, 0);
    EXPECT_EQ(w->h_alignment_, 2);
    EXPECT_EQ(w->v_alignment_, 0);

    auto* rows = new list("rows", 81, true, false, true, {0, 0});
    w->add_item(rows);
    for (int32_t k = 0; k < 3; ++k)
        rows->add_item(new list_item("row", k));
    rows->set_hovered_row(1);
    EXPECT_EQ(rows->get_list_item(1)->hovered_, true);
    EXPECT_EQ(rows->get_list_item(0)->hovered_, false);
    rows->set_hovered_row(-1);
    for (list_item* row : rows->get_list_items())
        EXPECT_FALSE(row->hovered_);

    slider level("level", 82, 0.5, 0.0, 1.0);
    level.set_value(1.5, true);
    EXPECT_EQ(level.get_value(), 1.5) << "unclamped on request";
    level.set_value(-3.0, false);
    EXPECT_EQ(level.get_value(), 0.0);
}

} // namespace
} // namespace krel::kglui::test
