// The root's mouse routing through its entry points: hover, focus on press,
// the pressed item owning its gesture, a second button dropped, contextual
// menus, the user zoom and pan gestures, drag and drop, the modal focus rule,
// the wheel walk, and what goes to the application.
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>

namespace krel::kglui::test
{
namespace
{

// Records what the root hands it.
class mouse_probe : public item
{
  public:
    mouse_probe(const std::string& name, int32_t id, bool takes = true) : item(name, id), takes_(takes) {}
    int32_t get_type() const override { return item_type::button; }
    bool on_mouse(const mouse_event& state) override
    {
        calls.push_back(state);
        return takes_;
    }
    void on_mouse_enter(const vector2i& position) override
    {
        item::on_mouse_enter(position);
        enters.push_back(position);
    }
    void on_mouse_leave() override
    {
        item::on_mouse_leave();
        ++leaves;
    }
    std::vector<int32_t> types() const
    {
        std::vector<int32_t> seen;
        for (const mouse_event& call : calls)
            seen.push_back(call.type);
        return seen;
    }

    std::vector<mouse_event> calls;
    std::vector<vector2i> enters;
    int leaves = 0;

  private:
    bool takes_;
};

class mouse_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 400;
        root()->screen_height_ = 300;
        window_ = add_window(1, "window", {0, 0});
        window_->set_size(400, 300);
        window_->set_position(0, 0);
        a_ = place(new mouse_probe("a", 10), {10, 10});
        b_ = place(new mouse_probe("b", 11), {10, 40});
        root()->set_mouse_handler([this](const mouse_data& data) { forwarded_.push_back(data); });
        record_application_events();
    }

    template <typename T> T* place(T* it, const vector2i& at)
    {
        window_->add_item(it);
        it->set_position(at.x(), at.y());
        return it;
    }

    bool press(int32_t x, int32_t y, int32_t button = 0)
    {
        return root()->handle_mouse_button(x, y, button, 0);
    }
    bool drag(int32_t x, int32_t y) { return root()->handle_mouse_button(x, y, -1, -1); }
    bool release(int32_t x, int32_t y, int32_t button = 0)
    {
        return root()->handle_mouse_button(x, y, button, 1);
    }
    void alt(bool held) { system::set_modifier_keys(false, false, held); }

    widget* window_ = nullptr;
    mouse_probe* a_ = nullptr;
    mouse_probe* b_ = nullptr;
    std::vector<mouse_data> forwarded_;
};

TEST_F(mouse_test, the_hover_follows_moves_entering_on_every_move_and_leaving_once)
{
    root()->handle_mouse_move(15, 15);
    root()->handle_mouse_move(16, 17);
    EXPECT_EQ(root()->hover_item_, a_);
    EXPECT_EQ(a_->enters, (std::vector<vector2i>{{5, 5}, {6, 7}}));
    EXPECT_EQ(a_->leaves, 0);

    root()->handle_mouse_move(15, 45);
    EXPECT_EQ(a_->leaves, 1);
    EXPECT_EQ(root()->hover_item_, b_);
    EXPECT_TRUE(b_->is_hovered());

    b_->set_enabled(false);
    root()->handle_mouse_move(16, 46);
    EXPECT_EQ(root()->hover_item_, nullptr) << "a disabled item is not hovered";
    EXPECT_EQ(b_->leaves, 0) << "it was still the hovered item when it was disabled: no leave yet";
    EXPECT_TRUE(a_->calls.empty() && b_->calls.empty());
    EXPECT_TRUE(forwarded_.empty()) << "moves never reach the application";
}

TEST_F(mouse_test, the_pressed_item_takes_the_focus_and_owns_its_drag_and_release)
{
    EXPECT_TRUE(press(15, 15));
    EXPECT_EQ(root()->focus_item_, a_);
    EXPECT_TRUE(drag(15, 45));
    EXPECT_TRUE(drag(300, 250));
    EXPECT_TRUE(release(15, 45));
    EXPECT_EQ(a_->types(), (std::vector<int32_t>{0, 3, 3, 1}));
    EXPECT_TRUE(b_->calls.empty());
    // Positions relative to the pressed item, wherever the mouse went.
    EXPECT_EQ(a_->calls[1].position_in_item, vector2i(5, 35));
    EXPECT_EQ(a_->calls[1].press_position_in_item, vector2i(5, 5));
    EXPECT_EQ(a_->calls[3].position, vector2i(15, 45));
}

TEST_F(mouse_test, a_second_button_is_ignored_until_the_first_is_released)
{
    press(15, 15, 0);
    EXPECT_FALSE(press(15, 15, 2)) << "right press while the left is down";
    EXPECT_FALSE(release(15, 15, 2)) << "right release while the left is down";
    EXPECT_EQ(root()->get_mouse_button(), 0);
    release(15, 15, 0);
    EXPECT_EQ(a_->types(), (std::vector<int32_t>{0, 1}));
    // Now the right button works again.
    press(15, 15, 2);
    EXPECT_EQ(a_->types(), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(a_->calls.back().button, 2);
}

TEST_F(mouse_test, a_right_click_opens_the_focused_items_menu_only_when_it_did_not_move_as_far_as_4)
{
    struct case_row
    {
        int32_t distance;
        bool opened;
    };
    for (const case_row row : {case_row{3, true}, case_row{4, false}})
    {
        auto menu = std::make_shared<contextual_menu>("menu", 77, nullptr);
        a_->set_string_id("probe a");
        a_->set_contextual_menu(menu);
        received_.clear();
        press(15, 15, 2);
        release(15 + row.distance, 15, 2);
        EXPECT_EQ(root()->pop_up_ == menu.get(), row.opened) << row.distance;
        EXPECT_EQ(root()->menu_mode_, row.opened) << row.distance;
        if (row.opened)
        {
            ASSERT_EQ(received_.size(), 1u);
            EXPECT_EQ(received_[0].et, 24) << "the menu's opened event";
            EXPECT_EQ(received_[0].c_id, 10);
            EXPECT_EQ(received_[0].cs_id, "probe a");
        }
        root()->set_active_pop_up(nullptr);
        root()->menu_mode_ = false;
        root()->process_events();
        a_->remove_contextual_menu();
    }
}

TEST_F(mouse_test, alt_and_the_wheel_zoom_in_tenths_around_the_mouse_and_snap_to_one)
{
    struct case_row
    {
        float start;
        int32_t type;
        float zoom;
        bool active;
    };
    alt(true);
    const vector2i window_point(300, 100);
    for (const case_row row :
         {case_row{1.0f, 6, 1.1f, true}, case_row{0.95f, 5, 0.85f, true}, case_row{1.05f, 5, 1.0f, false},
          case_row{4.0f, 6, 4.0f, true}, case_row{0.5f, 5, 0.5f, true}})
    {
        root()->zui_zoom = row.start;
        root()->zui_pan = {7, -3};
        root()->zui_active_ = false;
        const vector2i under = root()->to_ui_coordinates(window_point);
        EXPECT_TRUE(root()->handle_mouse_button(window_point.x(), window_point.y(), 1, row.type));
        EXPECT_NEAR(root()->zui_zoom, row.zoom, 1e-5) << row.start;
        EXPECT_EQ(root()->zui_active_, row.active) << row.start;
        if (row.zoom != 1.0f || row.start == 1.0f)
        {
            EXPECT_EQ(root()->to_ui_coordinates(window_point), under) << "the point under the mouse stays";
        }
        root()->handle_mouse_move(window_point.x(), window_point.y());
    }
}

TEST_F(mouse_test, after_a_wheel_zoom_the_next_press_reaches_no_item_and_its_release_ends_the_gesture)
{
    alt(true);
    root()->handle_mouse_button(15, 15, 1, 6);
    ASSERT_TRUE(root()->zui_active_);
    alt(false);
    root()->handle_mouse_move(15, 15);
    EXPECT_FALSE(press(15, 15));
    EXPECT_TRUE(root()->zui_active_);
    release(15, 15);
    EXPECT_FALSE(root()->zui_active_);
    EXPECT_TRUE(a_->calls.empty());
}

TEST_F(mouse_test, alt_middle_drag_of_100_units_down_raises_the_zoom_by_a_half_and_alt_right_drag_pans)
{
    alt(true);
    root()->zui_zoom = 1.2f;
    EXPECT_TRUE(press(200, 100, 1));
    EXPECT_TRUE(root()->zui_active_);
    EXPECT_TRUE(drag(200, 200));
    EXPECT_NEAR(root()->zui_zoom, 1.7f, 1e-5);
    EXPECT_TRUE(drag(200, 900));
    EXPECT_NEAR(root()->zui_zoom, 1.7f, 1e-5) << "beyond 4 the zoom stays";
    release(200, 900, 1);
    EXPECT_FALSE(root()->zui_active_);

    root()->zui_pan = {5, 5};
    press(100, 100, 2);
    drag(130, 90);
    EXPECT_EQ(root()->zui_pan, vector2i(35, -5));
    release(130, 90, 2);
    EXPECT_TRUE(a_->calls.empty() && b_->calls.empty());
}

TEST_F(mouse_test, drags_find_the_first_accepting_item_up_the_parents_and_drop_on_release)
{
    auto* target = place(new widget("target", 20, true, false, true, {0, 0}), {200, 10});
    target->set_size(100, 100);
    auto* inside = new mouse_probe("inside", 21);
    target->add_item(inside);
    target->accepts_drops_ = true;
    target->accepted_drop_ids_ = {5};
    drag_data dragged;
    dragged.source_id = 5;
    dragged.indices = {1, 2};
    ASSERT_TRUE(root()->start_drag(dragged));
    EXPECT_FALSE(root()->start_drag(dragged)) << "one drag at a time";

    drag(15, 15);
    EXPECT_EQ(root()->drop_target_, nullptr);
    EXPECT_FALSE(root()->drop_accepted_);
    drag(205, 15);
    EXPECT_EQ(root()->drop_target_, target) << "the child does not accept: its parent does";
    EXPECT_TRUE(root()->drop_accepted_);
    EXPECT_TRUE(target->drag_over_);
    drag(15, 15);
    EXPECT_FALSE(target->drag_over_) << "left";
    drag(250, 60);
    EXPECT_FALSE(release(250, 60));
    EXPECT_FALSE(root()->dragging_);
    EXPECT_EQ(root()->drop_target_, nullptr);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].et, 10);
    EXPECT_EQ(received_[0].id, 20);
    EXPECT_EQ(received_[0].lv, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(received_[0].ad, 50.0);
    EXPECT_TRUE(inside->calls.empty()) << "items see no mouse events during a drag";
}

TEST_F(mouse_test, a_press_on_empty_space_drops_the_focus_unless_a_modal_box_is_up)
{
    press(15, 15);
    release(15, 15);
    ASSERT_EQ(root()->focus_item_, a_);
    window_->pointer_sensitive_ = false;
    press(300, 250);
    EXPECT_EQ(root()->focus_item_, nullptr);
    release(300, 250);
    ASSERT_EQ(forwarded_.size(), 2u) << "what nothing takes goes to the application";
    EXPECT_EQ(forwarded_[0].item_id, -999999998);
    EXPECT_EQ(forwarded_[0].x, 300);

    auto* box = new message_box("Question", "", 30, {0, 0}, true,
                                message_box::button_entry("OK", 1, event(), 13), nullptr);
    root()->show_modal(box);
    ASSERT_EQ(root()->focus_item_, box);
    press(395, 295);
    EXPECT_EQ(root()->focus_item_, box) << "the focus cannot be dropped while a modal box is up";
    release(395, 295);
}

TEST_F(mouse_test, with_the_interface_disabled_buttons_reach_only_observers_and_the_application)
{
    std::vector<mouse_data> observed;
    root()->mouse_listeners_[1] = [&](const mouse_data& data) { observed.push_back(data); };
    root()->origin_ = {4, 6};
    root()->set_ui_enabled(false);
    EXPECT_FALSE(press(19, 21));
    EXPECT_FALSE(release(19, 21));
    EXPECT_TRUE(a_->calls.empty());
    EXPECT_EQ(root()->focus_item_, nullptr);
    ASSERT_EQ(forwarded_.size(), 2u);
    EXPECT_EQ(forwarded_[0].item_id, -999999998);
    EXPECT_EQ(forwarded_[0].x, 15) << "in the UI space";
    EXPECT_EQ(forwarded_[1].state, 1);

    root()->handle_mouse_move(19, 21);
    EXPECT_EQ(root()->hover_item_, a_) << "moves still update the hover";
    ASSERT_EQ(observed.size(), 3u);
    EXPECT_EQ(observed[0].x, 19) << "observers get the raw window coordinates";
    EXPECT_EQ(observed[0].item_id, 0);
    EXPECT_EQ(observed[2].state, 2);
    EXPECT_EQ(observed[2].button, -1);
}

TEST_F(mouse_test, the_wheel_walks_up_the_parents_while_takers_pass_it_on)
{
    auto* inner = place(new widget("inner", 40, true, false, true, {0, 0}), {200, 10});
    inner->set_size(100, 100);
    auto* leaf = new mouse_probe("leaf", 41);
    inner->add_item(leaf);
    leaf->set_position(0, 0);

    root()->handle_mouse_button(205, 15, 1, 6);
    ASSERT_EQ(leaf->calls.size(), 1u);
    EXPECT_EQ(leaf->calls[0].position_in_item, vector2i(5, 5));
    EXPECT_TRUE(forwarded_.empty()) << "taken";

    leaf->forward_mouse_ = true;
    const size_t before = forwarded_.size();
    root()->handle_mouse_button(205, 15, 1, 6);
    EXPECT_EQ(leaf->calls.size(), 2u);
    // The widget above did not take it: its container handling passes it to
    // the application as its own record.
    ASSERT_EQ(forwarded_.size(), before + 2);
    EXPECT_EQ(forwarded_[before].item_id, 40);
    EXPECT_EQ(forwarded_[before + 1].item_id, 1);

    forwarded_.clear();
    root()->handle_mouse_button(395, 295, 1, 5);
    EXPECT_EQ(forwarded_.size(), 1u) << "over the window only: the window passes it on, and the walk ends";
}

TEST_F(mouse_test, items_of_the_fixed_layer_get_fixed_layer_positions_under_the_user_zoom)
{
    auto* bar = new menu("bar", 60);
    auto* entry = new mouse_probe("entry", 61);
    bar->add_item(entry);
    root()->set_menu(bar);
    bar->set_size(400, 20);
    entry->set_position(100, 2);
    root()->zui_zoom = 2.0f;
    EXPECT_TRUE(press(110, 5));
    ASSERT_EQ(entry->calls.size(), 1u);
    EXPECT_EQ(entry->calls[0].position, vector2i(110, 5));
    EXPECT_EQ(entry->calls[0].position_in_item, vector2i(10, 3));
    release(110, 5);
}

} // namespace
} // namespace krel::kglui::test
