// The toolkit root without drawing: top containers by layer, the front, the
// modal boxes, the pop-up, the fixed layer, the colour picker, centring and
// the window conversion.
#include "krel/gl/ui/kglui/color_picker.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>

namespace krel::kglui::test
{
namespace
{

using root_test = ui_fixture;

// Records the focus notices it receives.
class focus_probe : public widget
{
  public:
    explicit focus_probe(int32_t id) : widget("probe", id, true, false, false, {0, 0}) {}
    void on_focus_out(item* new_focus) override
    {
        lost_to.push_back(new_focus);
        widget::on_focus_out(new_focus);
    }
    std::vector<item*> lost_to;
};

message_box* make_box(bool modal)
{
    return new message_box("Question", "Go on?", invalid_id, {0, 0}, modal,
                           message_box::button_entry("OK", 1, event(), 13), nullptr);
}

TEST_F(root_test, there_is_one_root_and_an_item_is_shown_only_with_its_parents_and_the_interface)
{
    EXPECT_EQ(kglui_interface::instance(), kglui_interface::instance());
    widget* window = add_window(1);
    auto* child = new plain_item("child", 2);
    window->add_item(child);
    EXPECT_TRUE(child->is_visible_in_tree());
    window->visible_ = false;
    EXPECT_FALSE(child->is_visible_in_tree());
    window->visible_ = true;
    root()->set_hidden(true);
    EXPECT_FALSE(child->is_visible_in_tree());
    EXPECT_EQ(window->fade_alpha_, 0.0f);
    root()->set_hidden(false);
    EXPECT_TRUE(child->is_visible_in_tree());
    EXPECT_EQ(child->get_root_container(), window);
}

TEST_F(root_test, top_containers_are_added_once_and_removed_on_request)
{
    auto* first = new widget("first", 1, true, false, false, {30, 40});
    root()->add_top_container(first);
    EXPECT_EQ(first->position_, vector2i(30, 16));
    EXPECT_EQ(first->placement_, 0);
    widget* second = add_window(2);
    first->visible_ = false;
    root()->add_top_container(first);
    EXPECT_EQ(root()->top_containers_, (std::vector<container*>{second, first}));
    EXPECT_TRUE(first->visible_);
    EXPECT_EQ(root()->get_top_container(), first);
    root()->add_top_container(nullptr);
    EXPECT_EQ(root()->top_containers_.size(), 2u);

    widget stranger("stranger", 3, true, false, false, {0, 0});
    root()->remove_top_container(&stranger, true);
    root()->remove_top_container(first, false);
    EXPECT_EQ(root()->top_containers_, (std::vector<container*>{second}));
    delete first;
    root()->remove_top_container(second, true);
    EXPECT_TRUE(root()->top_containers_.empty());
    EXPECT_EQ(root()->get_top_container(), nullptr);
}

TEST_F(root_test, the_foreground_container_moves_to_the_end_and_takes_the_focus)
{
    auto* a = new focus_probe(1);
    root()->add_top_container(a);
    widget* b = add_window(2);
    widget* c = add_window(3);
    root()->set_focus(a);
    root()->set_foreground_container(a);
    EXPECT_EQ(root()->top_containers_, (std::vector<container*>{b, c, a}));
    EXPECT_EQ(root()->focus_item_, a);
    root()->set_foreground_container(b);
    EXPECT_EQ(root()->top_containers_, (std::vector<container*>{c, a, b}));
    EXPECT_EQ(root()->focus_item_, b);
    EXPECT_EQ(a->lost_to, (std::vector<item*>{b}));
    EXPECT_TRUE(b->focused_);

    root()->set_focus(c);
    root()->set_foreground_container(b);
    EXPECT_EQ(root()->top_containers_, (std::vector<container*>{c, a, b}));
    EXPECT_EQ(root()->focus_item_, c) << "already in front: no focus change";

    root()->set_foreground_container(nullptr);
    EXPECT_TRUE(logged("kglui_interface::set_foreground_container : invalid top container"));
    widget stranger("stranger", 9, true, false, false, {0, 0});
    root()->set_foreground_container(&stranger);
    EXPECT_EQ(root()->top_containers_.size(), 3u);
}

TEST_F(root_test, hiding_and_showing_every_top_container)
{
    widget* a = add_window(1);
    widget* b = add_window(2);
    root()->hide_all_top_containers();
    EXPECT_FALSE(a->visible_);
    EXPECT_FALSE(b->visible_);
    root()->set_top_containers_visible(true);
    EXPECT_TRUE(a->visible_ && b->visible_);
    EXPECT_EQ(root()->top_containers_, (std::vector<container*>{a, b})) << "the order is kept";
}

TEST_F(root_test, showing_a_modal_box_takes_the_focus_closes_the_pop_up_and_ends_menu_mode)
{
    record_application_events();
    widget* window = add_window(1);
    root()->set_focus(window);
    auto* pop_up = new pop_up_widget(window);
    pop_up->id_ = 77;
    root()->set_active_pop_up(pop_up);
    auto* bar = new menu("bar", 5);
    root()->set_menu(bar);
    root()->menu_mode_ = true;
    root()->active_menu_ = bar;
    root()->screen_width_ = 1920;
    root()->screen_height_ = 1080;

    message_box* box = make_box(true);
    root()->show_modal(box, true);
    EXPECT_EQ(root()->focus_item_, box);
    EXPECT_EQ(root()->pop_up_, nullptr);
    EXPECT_FALSE(pop_up->visible_);
    EXPECT_FALSE(root()->menu_mode_);
    EXPECT_EQ(root()->active_menu_, nullptr);
    EXPECT_TRUE(root()->modal_);
    EXPECT_EQ(root()->modal_boxes_, (std::vector<message_box*>{box}));
    const vector2i size = box->get_size();
    EXPECT_EQ(box->position_, vector2i(960 - size.x() / 2, 540 - size.y() / 2));
    root()->process_events();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].et, 23) << "the closed pop-up tells";
    EXPECT_EQ(received_[0].id, 77);

    root()->set_focus(nullptr);
    EXPECT_EQ(root()->focus_item_, box) << "the focus cannot be dropped while a modal box is up";
    root()->show_modal(nullptr);
    EXPECT_EQ(root()->modal_boxes_.size(), 1u);

    root()->set_ui_enabled(false);
    message_box* quiet = make_box(false);
    quiet->fade_alpha_ = 1.0f;
    root()->show_modal(quiet);
    EXPECT_EQ(quiet->fade_alpha_, 0.0f);
    EXPECT_FALSE(root()->modal_);
    EXPECT_EQ(root()->ui_enabled_changed_, timing::get_time_ms());
    delete pop_up;
}

TEST_F(root_test, opening_a_pop_up_closes_the_previous_one)
{
    record_application_events();
    auto* first = new pop_up_widget(nullptr);
    first->id_ = 1;
    auto* second = new pop_up_widget(nullptr);
    second->id_ = 2;
    root()->set_active_pop_up(first);
    EXPECT_EQ(root()->focus_item_, first);
    root()->set_active_pop_up(second);
    EXPECT_FALSE(first->visible_);
    EXPECT_TRUE(second->visible_);
    EXPECT_EQ(root()->focus_item_, second);
    root()->set_active_pop_up(nullptr);
    EXPECT_FALSE(second->visible_);
    EXPECT_EQ(root()->pop_up_, nullptr);
    root()->process_events();
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_EQ(received_[0].id, 1);
    EXPECT_EQ(received_[1].id, 2);
    EXPECT_EQ(received_[1].et, 23);
    delete first;
    delete second;
}

TEST_F(root_test, centring_uses_a_quarter_of_very_wide_screens)
{
    struct
    {
        int32_t width, height, centre_x;
    } cases[] = {
        {3840, 1080, 960}, {5120, 1600, 1280}, {2560, 960, 640}, {1920, 1080, 960}, {1280, 1024, 640}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        root()->screen_width_ = c.width;
        root()->screen_height_ = c.height;
        widget box("box", 1, true, false, false, {0, 0});
        box.set_min_size(0, 0);
        box.set_size(100, 40);
        root()->center_on_screen(&box);
        EXPECT_EQ(box.position_, vector2i(c.centre_x - 50, c.height / 2 - 20));
        EXPECT_EQ(box.placement_, 0);
    }

    root()->screen_width_ = 1920;
    root()->screen_height_ = 1080;
    root()->zui_zoom = 2.0f;
    root()->zui_pan = {10, 0};
    widget box("box", 1, true, false, false, {0, 0});
    box.set_min_size(0, 0);
    box.set_size(100, 40);
    root()->center_on_screen(&box);
    EXPECT_EQ(box.position_, vector2i(960 - 10 - 50, 540 - 20)) << "the screen centre is fixed under zoom";
}

TEST_F(root_test, window_coordinates_of_ui_points)
{
    root()->screen_width_ = 1920;
    root()->screen_height_ = 1080;
    EXPECT_EQ(root()->to_window_coordinates({0, 0}), vector2i(0, 0));
    EXPECT_EQ(root()->to_window_coordinates({100, 50}), vector2i(100, 50));
    root()->zui_zoom = 2.0f;
    EXPECT_EQ(root()->to_window_coordinates({0, 0}), vector2i(-959, -539));
    EXPECT_EQ(root()->to_window_coordinates({960, 540}), vector2i(961, 541));
    root()->zui_zoom = 1.0f;
    root()->zui_pan = {5, -5};
    root()->system_offset_ = {1, 1};
    EXPECT_EQ(root()->to_window_coordinates({0, 0}), vector2i(6, -4));
    root()->zui_pan = {0, 0};
    root()->system_offset_ = {0, 0};
    root()->zui_zoom = 0.01f;
    EXPECT_EQ(root()->to_window_coordinates({0, 0}), vector2i(864 + 1, 486 + 1))
        << "the zoom is at least 0.1";
}

TEST_F(root_test, the_fixed_layer_spans_the_screen)
{
    root()->screen_width_ = 800;
    root()->screen_height_ = 600;
    auto* bar = new menu("bar", 5);
    auto* entry = new plain_item("entry", 6);
    bar->add_item(entry);
    root()->set_menu(bar);
    EXPECT_EQ(bar->position_, vector2i(0, 0));
    EXPECT_EQ(bar->size_.x(), 800);
    EXPECT_FALSE(bar->zoomable_);
    EXPECT_FALSE(entry->zoomable_);
    root()->set_menu(bar);
    EXPECT_EQ(root()->menu_, bar) << "setting the same bar again keeps it";
    root()->set_menu(new menu("other", 7));
    EXPECT_EQ(root()->find_item_by_id(6), nullptr);

    auto* status = new status_bar("status", 8);
    root()->set_status_bar(status);
    EXPECT_EQ(root()->get_status_bar(), status);
    EXPECT_EQ(status->position_, vector2i(0, 600 - status->get_size().y()));
    EXPECT_EQ(status->size_.x(), 800);
    EXPECT_FALSE(status->zoomable_);
    root()->set_status_message("Saved");
    EXPECT_EQ(status->get_message_label()->label_, "Saved");
    root()->set_status_bar(nullptr);
    root()->set_status_message("nobody hears this");
    EXPECT_EQ(root()->get_status_bar(), nullptr);
}

TEST_F(root_test, the_shared_colour_picker_targets_the_caller)
{
    record_application_events();
    EXPECT_FALSE(root()->is_color_picker_in_front());
    root()->push_color_picker_color({1, 0, 0, 1});
    root()->show_color_picker("Tint", {2.0, 0.5, -1.0, 0.3}, 40, "layer", 41, "swatch");
    color_picker* picker = root()->color_picker_;
    ASSERT_NE(picker, nullptr);
    container* holder = picker->get_parent();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->label_, "Tint");
    EXPECT_EQ(holder->get_type(), item_type::widget);
    EXPECT_TRUE(holder->visible_);
    EXPECT_TRUE(root()->is_color_picker_in_front());
    EXPECT_EQ(picker->c_id_, 40);
    EXPECT_EQ(picker->c_sid_, "layer");
    EXPECT_EQ(picker->lb_id_, 41);
    EXPECT_EQ(picker->lb_sid_, "swatch");
    EXPECT_EQ(picker->picked_color_, (color{1.0, 0.5, 0.0, 0.3}));

    add_window(2);
    EXPECT_FALSE(root()->is_color_picker_in_front());
    root()->show_color_picker("Again", {0, 0, 1, 1}, 42, "", invalid_id, "");
    EXPECT_EQ(root()->color_picker_, picker) << "one shared picker";
    EXPECT_TRUE(root()->is_color_picker_in_front());
    root()->push_color_picker_color({0, 1, 0, 1});
    root()->process_events();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].type, 18);
    EXPECT_EQ(received_[0].et, 12);
    EXPECT_EQ(received_[0].id, 42);
    EXPECT_TRUE(received_[0].b);
    EXPECT_EQ(received_[0].bd, 1.0);
    root()->hide_color_picker();
    EXPECT_FALSE(holder->visible_);
}

TEST_F(root_test, brightness_boost_and_the_loader)
{
    root()->set_global_brightness(0.5f);
    EXPECT_EQ(root()->get_brightness_boost(), 1.0f);
    root()->set_global_brightness(1.5f);
    EXPECT_EQ(root()->get_brightness_boost(), 1.5f);
    ASSERT_NE(root()->loader_, nullptr);
    EXPECT_EQ(root()->loader_->create_item("<anything>"), nullptr);
    EXPECT_EQ(root()->default_font_.name, fonts()->default_font_name_);
    EXPECT_EQ(root()->default_font_.size, fonts()->default_font_size_);
}

} // namespace
} // namespace krel::kglui::test
