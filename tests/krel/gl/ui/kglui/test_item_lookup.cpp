// Finding items by id through the root: the cache, the long way and its
// rate-limited warnings, the type check, and the item under the mouse.
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>

namespace krel::kglui::test
{
namespace
{

const char* const long_way = "KGLUI - looking for an item the long way";
const char* const wrong_type = "Unexpected UI item type";

using lookup_test = ui_fixture;

TEST_F(lookup_test, the_invalid_id_finds_nothing_but_by_name_it_still_searches)
{
    widget* window = add_window(1);
    auto* tagged = new plain_item("tagged", invalid_id);
    tagged->string_id_ = "named";
    window->add_item(tagged);
    EXPECT_EQ(root()->find_item_by_id(invalid_id), nullptr);
    EXPECT_EQ(root()->find_item_by_id_and_name(invalid_id, "named"), tagged);
    EXPECT_TRUE(root()->item_cache_.count(invalid_id) == 1) << "by name the entry is kept without the test";
}

TEST_F(lookup_test, the_long_way_fills_the_cache_and_a_moved_item_is_found_again)
{
    config_singleton::instance()->set_toggle(dev_mode_debug, true);
    widget* first = add_window(1);
    widget* second = add_window(2);
    auto* child = new plain_item("fader", 30);
    first->add_item(child);

    EXPECT_EQ(root()->find_item_by_id(30), child);
    EXPECT_EQ(root()->item_cache_.at(30), 1);
    EXPECT_EQ(count_logged(long_way), 1);
    EXPECT_TRUE(logged(std::string(long_way) + ", ID : 30 | type : 0 | name : fader"));
    clock_->advance_ms(2000);
    EXPECT_EQ(root()->find_item_by_id(30), child);
    EXPECT_EQ(count_logged(long_way), 1) << "the cache answered";

    first->remove_item(child, false);
    second->add_item(child);
    clock_->advance_ms(2000);
    EXPECT_EQ(root()->find_item_by_id(30), child);
    EXPECT_EQ(root()->item_cache_.at(30), 2) << "the stale entry is overwritten";
    EXPECT_EQ(count_logged(long_way), 2);
}

TEST_F(lookup_test, the_long_way_warning_appears_only_with_dev_mode_and_once_a_second)
{
    add_window(1);
    EXPECT_EQ(root()->find_item_by_id(404), nullptr);
    EXPECT_EQ(count_logged(long_way), 0);
    config_singleton::instance()->set_toggle(dev_mode_debug, true);
    EXPECT_EQ(root()->find_item_by_id(404), nullptr);
    clock_->advance_ms(200);
    EXPECT_EQ(root()->find_item_by_id(404), nullptr);
    EXPECT_EQ(count_logged(long_way), 1);
    clock_->advance_ms(1500);
    EXPECT_EQ(root()->find_item_by_id(405), nullptr);
    EXPECT_EQ(count_logged(long_way), 2);
    EXPECT_TRUE(logged("\n(Note: This issue may have been triggered several times.)"));
    EXPECT_EQ(messages_at(log_level_warning).size(), 2u);

    // The lookup by name keeps its own time stamp.
    EXPECT_EQ(root()->find_item_by_id_and_name(406, "x"), nullptr);
    EXPECT_EQ(count_logged(long_way), 3);
}

TEST_F(lookup_test, a_top_container_answers_for_its_own_id_front_most_first)
{
    widget* back = add_window(8, "back");
    widget* front = add_window(8, "front");
    EXPECT_EQ(root()->find_item_by_id(8), front);
    back->string_id_ = "b";
    EXPECT_EQ(root()->find_item_by_id_and_name(8, "b"), back);
    EXPECT_EQ(root()->find_item_in_top_container(8, 8), back) << "scanned from the back";
    EXPECT_EQ(root()->find_item_in_top_container(8, invalid_id), nullptr);
}

TEST_F(lookup_test, a_request_of_the_wrong_type_gives_null_and_a_rate_limited_message)
{
    widget* window = add_window(1);
    auto* it = new plain_item("button", 50);
    window->add_item(it);
    EXPECT_EQ(root()->find_item_by_id(50, item_type::label), nullptr);
    EXPECT_EQ(count_logged(wrong_type), 0);
    EXPECT_EQ(root()->find_item_by_id(50, item_type::button), it);
    EXPECT_EQ(root()->find_item_by_id(1, item_type::label), nullptr);

    config_singleton::instance()->set_toggle(dev_mode_debug, true);
    EXPECT_FALSE(check_item_type(it, item_type::label));
    clock_->advance_ms(1000);
    EXPECT_FALSE(check_item_type(it, item_type::label));
    EXPECT_EQ(count_logged(wrong_type), 1);
    EXPECT_TRUE(logged("Unexpected UI item type for item '50'. Expected type '21'. Actual type '2'"));
    clock_->advance_ms(5000);
    EXPECT_FALSE(check_item_type(it, item_type::label));
    EXPECT_EQ(count_logged(wrong_type), 2);
    EXPECT_FALSE(check_item_type(nullptr, item_type::label));
    EXPECT_EQ(count_logged(wrong_type), 2);
}

TEST_F(lookup_test, the_search_order_covers_the_menu_status_bar_boxes_and_pop_up)
{
    auto* bar = new menu("bar", 100);
    auto* drop_down = new widget("drop", 101, true, false, true, {0, 0});
    auto* entry = new plain_item("entry", 102);
    drop_down->add_item(entry);
    bar->add_sub_menu(drop_down);
    root()->set_menu(bar);
    auto* status = new status_bar("status", 110);
    auto* message = new plain_item("message", 111);
    status->add_item(message);
    root()->set_status_bar(status);
    message_box* box = new message_box("box", invalid_id, {0, 0}, false);
    auto* in_box = new plain_item("in box", 120);
    box->add_item(in_box);
    root()->show_modal(box);
    auto* pop_up = new pop_up_widget(nullptr);
    auto* in_pop_up = new plain_item("in pop-up", 130);
    pop_up->add_item(in_pop_up);
    root()->set_active_pop_up(pop_up);

    EXPECT_EQ(root()->find_item_by_id(102), entry) << "an item only in a drop-down";
    EXPECT_EQ(root()->find_item_by_id(111), message);
    EXPECT_EQ(root()->find_item_by_id(120), in_box);
    EXPECT_EQ(root()->find_item_by_id(130), in_pop_up);
    in_pop_up->string_id_ = "p";
    EXPECT_EQ(root()->find_item_by_id_and_name(130, "p"), in_pop_up);
    EXPECT_EQ(root()->get_items_by_id(102, 0), (std::vector<item*>{entry}));
    EXPECT_TRUE(root()->item_cache_.empty()) << "none of these are top containers";
    root()->set_active_pop_up(nullptr);
    delete pop_up;
}

class point_lookup_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        back_ = add_panel(1, {0, 0});
        front_ = add_panel(2, {50, 0});
        back_item_ = back_->items_.front();
        front_item_ = front_->items_.front();
    }

    // A 100 x 100 panel holding one 100 x 100 item.
    widget* add_panel(int32_t id, const vector2i& position)
    {
        widget* w = add_window(id);
        w->set_min_size(0, 0);
        w->set_size(100, 100);
        w->set_position(position.x(), position.y());
        auto* it = new plain_item("item", id * 10);
        it->set_size(100, 100);
        it->set_position(0, 0);
        w->add_item(it);
        return w;
    }

    item* at(const vector2i& point, bool bring_to_front = false)
    {
        root()->mouse_state_.position = point;
        root()->fixed_position_ = point;
        return root()->find_item_at(hit_test_options{false, true, true}, bring_to_front);
    }

    widget* back_ = nullptr;
    widget* front_ = nullptr;
    item* back_item_ = nullptr;
    item* front_item_ = nullptr;
};

TEST_F(point_lookup_test, front_containers_and_layers_cover_what_lies_behind)
{
    EXPECT_EQ(at({25, 50}), back_item_);
    EXPECT_EQ(at({75, 50}), front_item_);
    back_->layer_ = 2;
    EXPECT_EQ(at({75, 50}), back_item_) << "the foreground layer first";
    back_->layer_ = 1;
    front_->layer_ = 0;
    EXPECT_EQ(at({75, 50}), back_item_);
    front_->layer_ = 1;

    front_->enabled_ = false;
    EXPECT_EQ(at({75, 50}), nullptr) << "a visible container without a hit still hides those behind";
    front_->enabled_ = true;
    front_->visible_ = false;
    EXPECT_EQ(at({75, 50}), back_item_);
    front_->visible_ = true;

    EXPECT_EQ(at({25, 50}, true), back_item_);
    EXPECT_EQ(root()->get_top_container(), back_);
    EXPECT_EQ(root()->focus_item_, back_);
    EXPECT_EQ(at({500, 500}), nullptr);
}

TEST_F(point_lookup_test, message_boxes_and_the_fixed_layer_come_before_the_containers)
{
    auto* bar = new menu("bar", 100);
    auto* entry = new plain_item("entry", 101);
    entry->set_size(30, 10);
    bar->add_item(entry);
    root()->screen_width_ = 400;
    root()->set_menu(bar);
    EXPECT_EQ(at({entry->position_.x() + 1, entry->position_.y() + 1}), entry);

    message_box* older = new message_box("older", 200, {0, 0}, false);
    older->set_min_size(0, 0);
    older->set_size(40, 40);
    older->set_position(0, 60);
    root()->show_modal(older);
    message_box* modal = new message_box("modal", 201, {0, 0}, true);
    modal->set_min_size(0, 0);
    modal->set_size(40, 40);
    modal->set_position(200, 60);
    root()->show_modal(modal);
    ASSERT_TRUE(root()->modal_);

    EXPECT_EQ(at({210, 70}), modal);
    EXPECT_EQ(at({10, 70}), nullptr) << "an older box is not hit while a modal one is up";
    EXPECT_EQ(at({75, 50}), nullptr) << "nor a top container";
    EXPECT_EQ(at({entry->position_.x() + 1, entry->position_.y() + 1}), nullptr) << "nor the menu bar";

    root()->modal_ = false;
    EXPECT_EQ(at({10, 70}, true), older);
    EXPECT_EQ(root()->modal_boxes_.back(), older) << "the box that was hit comes to the end";
    EXPECT_EQ(at({75, 50}), front_item_);
}

TEST_F(point_lookup_test, the_pop_up_is_searched_first_in_its_own_space)
{
    auto* pop_up = new pop_up_widget(nullptr);
    auto* choice = new plain_item("choice", 300);
    choice->set_size(20, 20);
    pop_up->add_item(choice);
    pop_up->set_position(60, 10);
    root()->set_active_pop_up(pop_up);
    const vector2i inside = pop_up->position_ + choice->position_ + vector2i(1, 1);
    EXPECT_EQ(at(inside), choice);
    pop_up->zoomable_ = false;
    root()->mouse_state_.position = {0, 0};
    root()->fixed_position_ = inside;
    EXPECT_EQ(root()->find_item_at(hit_test_options{false, true, true}, false), choice);
    root()->set_active_pop_up(nullptr);
    delete pop_up;
}

} // namespace
} // namespace krel::kglui::test
