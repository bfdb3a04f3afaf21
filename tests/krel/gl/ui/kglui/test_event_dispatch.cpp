// Sending, the pump's order, the root's dispatch (maximise and restore, the
// application, the undo record), undo and redo through the real undo
// manager, and the widget value getters.
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/slider_2d.h"
#include "krel/gl/ui/kglui/slider_ltc.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/monitoring/profiler_repository_v1.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>

namespace krel::kglui::test
{
namespace
{

using dispatch_test = ui_fixture;

event with_sub_events(int32_t id, const std::string& name)
{
    event e(item_type::toggle, id, true);
    e.et = 12;
    e.en = name;
    e.undo_event = std::make_unique<event>(item_type::toggle, id, false);
    e.undo_event->et = 12;
    e.redo_event = std::make_unique<event>(item_type::toggle, id, true);
    e.redo_event->et = 12;
    return e;
}

TEST_F(dispatch_test, sending_stamps_the_event_and_dispatches_nothing)
{
    record_application_events();
    int calls = 0;
    plain_item with_callback("Level", 3);
    with_callback.string_id_ = "mixer";
    with_callback.callback_ = [&calls](event&) { ++calls; };
    plain_item without_callback("Mute", 4);
    root()->mouse_state_.type = 3;
    system::set_modifier_keys(true, true, false); // Ctrl and Shift

    with_callback.send_event(event(0, 3));
    event named(0, 4);
    named.en = "given";
    named.s_id = "kept";
    without_callback.send_event(named);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(received_.empty());
    ASSERT_EQ(root()->internal_events_.size(), 1u);
    const event& internal = root()->internal_events_[0].first;
    EXPECT_EQ(internal.en, "Level");
    EXPECT_EQ(internal.s_id, "mixer");
    EXPECT_EQ(internal.ms, 3);
    EXPECT_TRUE(internal.kms.ctrl_down);
    EXPECT_FALSE(internal.kms.alt_down);
    EXPECT_TRUE(internal.kms.shift_down);
    ASSERT_EQ(root()->event_queue_.size(), 1u);
    EXPECT_EQ(root()->event_queue_[0].en, "given");
    EXPECT_EQ(root()->event_queue_[0].s_id, "kept");
    EXPECT_EQ(root()->event_queue_[0].ms, 3);

    root()->process_events();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(received_.size(), 1u);
    EXPECT_TRUE(root()->internal_events_.empty());
    EXPECT_TRUE(root()->event_queue_.empty());
}

TEST_F(dispatch_test, the_pump_runs_callbacks_then_the_queue_each_followed_by_what_it_sent)
{
    std::vector<std::string> order;
    plain_item first("first", 1);
    plain_item second("second", 2);
    plain_item plain("plain", 3);
    plain_item late("late", 4);
    second.callback_ = [&](event&) { order.push_back("second callback"); };
    first.callback_ = [&](event&)
    {
        order.push_back("first callback");
        second.send_event(event(0, 2));
        plain.send_event(event(0, 3));
    };
    late.callback_ = [&](event&) { order.push_back("late callback"); };
    root()->set_event_handler(
        [&](event& e)
        {
            order.push_back("application " + std::to_string(e.id));
            // An item callback sent while the queue is dispatched runs in the
            // same pump, right after the event that caused it.
            if (e.id == 3)
                late.send_event(event(0, 4));
            if (e.id == 3)
                plain.send_event(event(0, 5));
        });
    first.send_event(event(0, 1));
    plain.send_event(event(0, 6));
    root()->process_events();
    EXPECT_EQ(order, (std::vector<std::string>{"first callback", "second callback", "application 6",
                                               "application 3", "late callback", "application 5"}));
    EXPECT_TRUE(root()->internal_events_.empty());
    EXPECT_TRUE(root()->event_queue_.empty());
}

TEST_F(dispatch_test, an_event_with_the_invalid_id_reaches_nothing)
{
    record_application_events();
    event e = with_sub_events(invalid_id, "x");
    root()->handle_event(std::move(e));
    EXPECT_TRUE(received_.empty());
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), 0u);
    root()->apply_event_to_items(event(0, invalid_id));
    EXPECT_TRUE(logged("e.id != ::krel::kglui::invalid_id"));
}

TEST_F(dispatch_test, maximise_fills_the_largest_area_between_the_bars_and_restore_puts_it_back)
{
    record_application_events();
    root()->screen_width_ = 4480;
    root()->screen_height_ = 1440;
    root()->add_screen_area({0, 0, 1920, 1080});
    root()->add_screen_area({1920, 0, 2560, 1440});
    root()->set_menu(new menu("bar", 90));
    root()->set_status_bar(new status_bar("status", 91));
    const int32_t menu_height = root()->menu_->get_size().y();
    const int32_t status_height = root()->status_bar_->get_size().y();
    ASSERT_GT(menu_height, 0);
    ASSERT_GT(status_height, 0);

    widget* window = add_window(7);
    window->string_id_ = "main";
    window->maximisable_ = true;
    window->set_position(100, 200);
    window->set_size(300, 250);
    auto* nested = new widget("nested", 8, true, false, true, {0, 0});
    nested->set_size(50, 40);
    window->add_item(nested);

    event maximise(0, 7);
    maximise.et = 37;
    root()->handle_event(std::move(maximise));
    EXPECT_EQ(window->position_, vector2i(1920, menu_height));
    EXPECT_EQ(window->size_, vector2i(2560, 1440 - menu_height - status_height));
    EXPECT_TRUE(window->maximised_);
    EXPECT_FALSE(window->auto_size_);
    EXPECT_EQ(nested->old_size_, vector2i(50, 40));
    ASSERT_EQ(received_kinds(), (std::vector<int32_t>{9, 37}));
    EXPECT_EQ(received_[0].id, 7);
    EXPECT_EQ(received_[0].s_id, "main");
    EXPECT_EQ(received_[0].ad, 2560.0);
    EXPECT_EQ(received_[0].bd, double(1440 - menu_height - status_height));

    received_.clear();
    event restore(0, 7);
    restore.et = 46;
    root()->handle_event(std::move(restore));
    EXPECT_EQ(window->position_, vector2i(100, 200));
    EXPECT_EQ(window->size_, vector2i(300, 250));
    EXPECT_FALSE(window->maximised_);
    EXPECT_EQ(received_kinds(), (std::vector<int32_t>{9, 46}));
    EXPECT_EQ(received_[0].ad, 300.0);
}

TEST_F(dispatch_test, maximising_needs_permission_and_a_display)
{
    record_application_events();
    widget* window = add_window(7);
    window->set_size(300, 250);
    event maximise(0, 7);
    maximise.et = 37;
    root()->handle_event(event(maximise));
    EXPECT_FALSE(window->maximised_) << "not maximisable";
    window->maximisable_ = true;
    root()->handle_event(event(maximise));
    EXPECT_FALSE(window->maximised_) << "no screen area";
    EXPECT_EQ(received_kinds(), (std::vector<int32_t>{37, 37}));
}

TEST_F(dispatch_test, display_areas_by_offset_from_the_nearest)
{
    root()->screen_width_ = 5760;
    root()->screen_height_ = 1080;
    for (int32_t k = 0; k < 3; ++k)
        root()->add_screen_area({1920 * k, 0, 1920, 1080});
    widget* window = add_window(7);
    window->set_size(100, 100);
    window->set_position(2000, 100);
    screen_rect rect;
    ASSERT_TRUE(root()->get_display_rect(window, rect, -1));
    EXPECT_EQ(rect.x, 0);
    ASSERT_TRUE(root()->get_display_rect(window, rect, 1));
    EXPECT_EQ(rect.x, 3840);
    EXPECT_EQ(rect.width, 1920);
    EXPECT_FALSE(root()->get_display_rect(window, rect, 2));
    ASSERT_TRUE(root()->get_display_rect(window, rect, 0));
    EXPECT_EQ(rect.x, 0) << "the first of equal areas";

    root()->zui_zoom = 2.0f;
    ASSERT_TRUE(root()->get_display_rect(window, rect, 0));
    EXPECT_EQ(rect.x, 1440);
    EXPECT_EQ(rect.width, 960);
}

TEST_F(dispatch_test, only_uncued_events_with_both_sub_events_enter_the_undo_history)
{
    struct
    {
        const char* name;
        std::function<void(event&)> change;
        bool recorded;
    } cases[] = {
        {"plain", [](event&) {}, true},
        {"cue", [](event& e) { e.ct = true; }, false},
        {"undo only", [](event& e) { e.redo_event.reset(); }, false},
        {"redo only", [](event& e) { e.undo_event.reset(); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        undo_manager::instance()->clear();
        event e = with_sub_events(5, c.name);
        c.change(e);
        root()->handle_event(std::move(e));
        ASSERT_EQ(undo_manager::instance()->get_undo_count(), c.recorded ? 1u : 0u);
        if (!c.recorded)
            continue;
        const undo_action* action = undo_manager::instance()->get_last_undo_action();
        EXPECT_EQ(action->get_owner(), root());
        EXPECT_EQ(action->get_action_type(), "kglui_action");
        EXPECT_EQ(action->get_action_description(), "plain");
        EXPECT_NE(action->get_undo_data().find("<kglui_event_v2>"), std::string::npos);
    }

    undo_manager::instance()->clear();
    undo_manager::instance()->is_enable_ = false;
    root()->handle_event(with_sub_events(5, "off"));
    undo_manager::instance()->is_enable_ = true;
    root()->set_undo_enabled(false);
    root()->handle_event(with_sub_events(5, "off"));
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), 0u);
}

TEST_F(dispatch_test, undo_brings_the_holder_forward_applies_the_event_and_passes_it_on_and_redo_replays)
{
    record_application_events();
    widget* holder = add_window(1, "holder");
    auto* power = new toggle("power", 40, false);
    power->string_id_ = "amp";
    power->undo_flags_.set_bit_value(0, true);
    holder->add_item(power);
    auto* twin = new toggle("twin", 40, false);
    twin->string_id_ = "other amp";
    holder->add_item(twin);
    widget* other = add_window(2, "other");

    power->flip();
    power->send_value_event();
    root()->process_events();
    ASSERT_EQ(undo_manager::instance()->get_undo_count(), 1u);
    EXPECT_TRUE(power->value_);
    received_.clear();
    root()->set_foreground_container(other);

    undo_manager::instance()->undo();
    EXPECT_EQ(root()->get_top_container(), holder);
    EXPECT_FALSE(power->value_);
    EXPECT_FALSE(twin->value_) << "only the item with the event's string id";
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].id, 40);
    EXPECT_FALSE(received_[0].b);
    EXPECT_EQ(undo_manager::instance()->get_redo_count(), 1u);
    EXPECT_FALSE(logged("Trying to push an action"));

    twin->value_ = true;
    undo_manager::instance()->redo();
    EXPECT_TRUE(power->value_);
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_TRUE(received_[1].b);
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), 1u);

    // The inverse carries the two texts swapped.
    const undo_action* action = undo_manager::instance()->get_last_undo_action();
    std::unique_ptr<undo_action> inverse = root()->create_opposite_action(*action);
    EXPECT_EQ(inverse->get_undo_data(), action->get_redo_data());
    EXPECT_EQ(inverse->get_redo_data(), action->get_undo_data());
    EXPECT_EQ(inverse->get_action_description(), action->get_action_description());
    EXPECT_EQ(root()->type_id(), "UI");
}

TEST_F(dispatch_test, items_by_id_and_top_containers_by_id)
{
    widget* first = add_window(1);
    widget* second = add_window(1);
    auto* a = new plain_item("a", 5);
    first->add_item(a);
    auto* b = new toggle("b", 5, false);
    second->add_item(b);
    EXPECT_EQ(root()->get_items_by_id(5, 0), (std::vector<item*>{a, b}));
    EXPECT_EQ(root()->get_items_by_id(5, item_type::toggle), (std::vector<item*>{b}));
    EXPECT_TRUE(root()->get_items_by_id(invalid_id, 0).empty());
    EXPECT_EQ(root()->get_top_container_by_id(1, 0), second);
    EXPECT_EQ(root()->get_top_container_by_id(1, item_type::widget), second);
    EXPECT_EQ(root()->get_top_container_by_id(1, item_type::list), nullptr);
    EXPECT_EQ(root()->get_top_container_by_id(invalid_id, 0), nullptr);
}

TEST_F(dispatch_test, value_getters_ask_widgets_and_the_application_in_their_order)
{
    widget* window = add_window(1);
    auto* level = window->add(slider("level", 10, 0.25, 0.0, 1.0));
    level->string_id_ = "a";
    window->add(slider_2d("pad", 11, {0.5, 0.75}, {0, 0}, {1, 1}));
    window->add(slider_ltc("time", 12, 90.0, 0.0, 100.0));
    auto* on = window->add(toggle("on", 13, true));
    combo choice("choice", 14);
    combo* chosen = window->add(choice);
    chosen->add_entry({"x", 1});
    chosen->add_entry({"y", 2});
    chosen->set_selected_index(1);

    int asked = 0;
    bool answer = true;
    root()->set_value_handler(
        [&](event& q)
        {
            ++asked;
            q.d = 9.0;
            q.i = 4;
            q.ad = 1.5;
            q.bd = 2.5;
            q.b = false;
            return answer;
        });

    double d = 0;
    EXPECT_TRUE(root()->get_slider_value(d, 10, "a"));
    EXPECT_EQ(d, 9.0) << "the application first";
    EXPECT_EQ(asked, 1);
    bool b = true;
    EXPECT_TRUE(root()->get_toggle_state(b, 13, ""));
    EXPECT_FALSE(b);
    int32_t i = 0;
    EXPECT_TRUE(root()->get_combo_selection(i, 14, ""));
    EXPECT_EQ(i, 1) << "the widget first";
    EXPECT_EQ(asked, 2);
    double x = 0, y = 0;
    EXPECT_TRUE(root()->get_slider_2d_value(x, y, 11, ""));
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, 0.75);
    EXPECT_TRUE(root()->get_timecode_slider_value(d, 12, ""));
    EXPECT_EQ(d, 90.0);
    EXPECT_TRUE(root()->get_combo_selection(i, 99, ""));
    EXPECT_EQ(i, 4) << "no combo with the id: the application answers";
    EXPECT_EQ(asked, 3);

    answer = false;
    EXPECT_TRUE(root()->get_slider_value(d, 10, "a"));
    EXPECT_EQ(d, 0.25) << "the application does not know: the widget";
    EXPECT_FALSE(root()->get_slider_value(d, 10, "b")) << "no slider with that string id";
    EXPECT_TRUE(root()->get_toggle_state(b, 13, ""));
    EXPECT_TRUE(b);
    on->value_ = false;
    EXPECT_FALSE(root()->get_slider_2d_value(x, y, 99, ""));

    root()->set_value_handler(nullptr);
    EXPECT_FALSE(root()->get_combo_selection(i, 99, ""));
    chosen->selected_index_ = 7;
    EXPECT_TRUE(root()->get_combo_selection(i, 14, ""));
    EXPECT_EQ(i, -1) << "an index outside the entries";
}

TEST_F(dispatch_test, apply_event_to_items_addresses_the_id_and_string_id)
{
    widget* window = add_window(1);
    auto* a = window->add(toggle("a", 20, false));
    a->string_id_ = "s";
    auto* b = window->add(toggle("b", 20, false));
    b->string_id_ = "t";
    event e(item_type::toggle, 20, true);
    e.et = 12;
    e.s_id = "s";
    root()->apply_event_to_items(e);
    EXPECT_TRUE(a->value_);
    EXPECT_FALSE(b->value_);
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), 0u);
    event recorded = with_sub_events(20, "applied");
    recorded.s_id = "t";
    root()->apply_event_to_items(recorded);
    EXPECT_TRUE(b->value_);
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), 1u);
}

TEST_F(dispatch_test, a_label_reports_its_edit_also_when_destroyed_while_editing)
{
    auto* text = new label("new name", 30);
    text->previous_label_ = "old name";
    text->send_text_event();
    text->editing_ = true;
    delete text;
    ASSERT_EQ(root()->event_queue_.size(), 2u);
    for (const event& e : root()->event_queue_)
    {
        EXPECT_EQ(e.type, item_type::label);
        EXPECT_EQ(e.et, 7);
        EXPECT_EQ(e.id, 30);
        EXPECT_EQ(e.s, "new name");
        EXPECT_EQ(e.sd, "old name");
    }
}

TEST_F(dispatch_test, the_profiler_window_is_found_by_its_id_through_the_root)
{
    monitoring::profiler_repository_v1 repository;
    widget* window = add_window(4242, "Profiler");
    repository.build_window(window);
    EXPECT_TRUE(repository.is_window_visible());
    repository.show_window(false);
    EXPECT_FALSE(window->visible_);
    EXPECT_FALSE(repository.is_window_visible());
    repository.show_window(true);
    EXPECT_TRUE(repository.is_window_visible());
    root()->set_hidden(true);
    EXPECT_FALSE(repository.is_window_visible());
}

} // namespace
} // namespace krel::kglui::test
