// Buttons through the root's mouse entry and by hand: click on release
// inside (edges included), cancel by leaving, act on press, the right button,
// the confirmation box; message boxes: keys, one press per box, the default
// "Ok", the information box and the content's ownership.
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::kglui::test
{
namespace
{

class button_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 800;
        root()->screen_height_ = 600;
        record_application_events();
    }

    static mouse_event at(int32_t type, int32_t x, int32_t y, int32_t button = 0)
    {
        mouse_event m;
        m.type = type;
        m.button = button;
        m.position_in_item = {x, y};
        m.position = {x + 1000, y + 2000};
        return m;
    }

    int clicks(int32_t id)
    {
        root()->process_events();
        int n = 0;
        for (const event& e : received_)
            if (e.id == id && e.et == 0 && e.type == item_type::button)
                ++n;
        return n;
    }

    message_box* top_box() { return root()->modal_boxes_.empty() ? nullptr : root()->modal_boxes_.back(); }
};

TEST_F(button_test, a_click_completes_on_a_release_inside_edges_included)
{
    button b("Go", 3);
    b.set_size(120, 16);
    struct row
    {
        const char* what;
        std::vector<mouse_event> events;
        int clicks;
    };
    const row rows[] = {
        {"press and release inside", {at(0, 5, 5), at(1, 5, 5)}, 1},
        {"release on the right and bottom edges", {at(0, 5, 5), at(1, 120, 16)}, 1},
        {"release outside", {at(0, 5, 5), at(1, 121, 5)}, 0},
        {"leave then come back", {at(0, 5, 5), at(3, 200, 5), at(3, 6, 6), at(1, 6, 6)}, 1},
        {"double-click then release", {at(4, 5, 5), at(1, 5, 5)}, 1},
        {"right button", {at(0, 5, 5, 2), at(1, 5, 5, 2)}, 0},
    };
    for (const row& r : rows)
    {
        received_.clear();
        for (const mouse_event& m : r.events)
            b.on_mouse(m);
        EXPECT_EQ(clicks(3), r.clicks) << r.what;
    }
    EXPECT_FALSE(b.on_mouse(at(0, 7, 8, 2))) << "a right press is not handled";
    EXPECT_FALSE(b.pressed_);
    EXPECT_EQ(b.last_mouse_position_, vector2i(1007, 2008)) << "but its position is kept";

    b.on_mouse(at(0, 5, 5));
    b.on_mouse(at(3, 500, 5));
    EXPECT_FALSE(b.pressed_) << "leaving cancels";

    received_.clear();
    b.action_on_mouse_down_ = true;
    b.on_mouse(at(0, 5, 5));
    EXPECT_EQ(clicks(3), 1) << "acts on the press";
    b.on_mouse(at(1, 5, 5));
    EXPECT_EQ(clicks(3), 1) << "the release sends nothing";
}

TEST_F(button_test, skin_types_keep_or_take_the_texture_size)
{
    button b("Go", 3);
    b.set_size(120, 16);
    for (int32_t type : {1, 15, 46})
    {
        b.set_skin_type(type);
        EXPECT_EQ(b.get_size(), vector2i(120, 16)) << type;
        EXPECT_TRUE(b.show_label_);
    }
    b.set_skin_type(9999);
    EXPECT_EQ(b.get_size(), vector2i(120, 16)) << "a skin without texture keeps the size";
    EXPECT_FALSE(b.show_label_);
    EXPECT_EQ(b.get_skin_type(), 9999);
}

TEST_F(button_test, the_confirmation_box_sends_the_click_only_after_ok)
{
    auto* window = add_window(1);
    auto* b = new button("Delete", 42);
    b->set_string_id("clip");
    b->set_confirmation_message("Delete the clip?");
    b->confirm_action_ = true;
    window->add_item(b);

    b->on_mouse(at(0, 5, 5));
    b->on_mouse(at(1, 5, 5));
    EXPECT_EQ(clicks(42), 0) << "nothing before the answer";
    message_box* box = top_box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title_, "Confirmation Box");
    EXPECT_EQ(box->text_, "Delete the clip?");
    EXPECT_EQ(box->position_, vector2i(1005, 2005)) << "opened where the pointer was";
    EXPECT_EQ(count_logged("Message box shown: Confirmation Box | Delete the clip?"), 1)
        << "a run without an operator logs what it asked";

    root()->handle_key(13, 1);
    root()->handle_key(13, 1);
    root()->process_events();
    ASSERT_EQ(clicks(42), 1) << "Enter sends it once";
    const event* sent = nullptr;
    for (const event& e : received_)
        if (e.id == 42)
            sent = &e;
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->en, "Confirmation Box");
    EXPECT_EQ(sent->s_id, "clip");

    received_.clear();
    b->on_mouse(at(0, 5, 5));
    b->on_mouse(at(1, 5, 5));
    ASSERT_NE(top_box(), box);
    message_box* second = top_box();
    root()->handle_key(27, 1);
    EXPECT_EQ(clicks(42), 0) << "Escape cancels";
    // The box's own answer carries the id of items that need none: it is
    // not the application's.
    EXPECT_TRUE(received_.empty());
    EXPECT_FALSE(second->armed_);
}

TEST_F(button_test, a_held_button_repeats_once_per_drawn_frame)
{
    button b("Hold", 8);
    b.send_event_on_button_hold_ = true;
    b.on_mouse(at(0, 5, 5));
    // The hold goes out at the end of every drawn frame; a skin without a
    // picture draws nothing, so no context is needed here.
    b.set_skin_type(9999);
    for (int frame = 0; frame < 3; ++frame)
        b.on_draw({0, 0}, 1.0);
    b.on_mouse(at(1, 5, 5));
    b.on_draw({0, 0}, 1.0);
    EXPECT_EQ(clicks(8), 4) << "three hold events and the click";
}

TEST_F(button_test, the_button_block_reads_back_and_reports_a_wrong_closing_tag)
{
    button written("Go", 3);
    written.action_on_mouse_down_ = true;
    std::stringstream xml;
    written.write(xml);
    button read_back("", 3);
    read_back.read(xml);
    EXPECT_TRUE(read_back.action_on_mouse_down_);
    EXPECT_FALSE(read_back.send_event_on_button_hold_);
    EXPECT_EQ(read_back.get_label(), "Go");

    std::istringstream wrong("<button>\n<action_on_mouse_down> 1 </other> </button>\n");
    button b("", 3);
    b.read(wrong);
    EXPECT_EQ(count_logged("token == \"</action_on_mouse_down>\""), 1);
    EXPECT_TRUE(b.action_on_mouse_down_);

    std::stringstream item_only;
    written.item::write(item_only);
    button older("", 3);
    older.read(item_only);
    EXPECT_EQ(older.get_label(), "Go");
    EXPECT_FALSE(older.action_on_mouse_down_);
}

TEST_F(button_test, message_box_keys_press_the_first_matching_place_once)
{
    event own(item_type::button, 500);
    own.et = 0;
    auto* box = new message_box("Q", "Text", 60, {0, 0}, true, message_box::button_entry("A", 1, own, 13),
                                message_box::button_entry("B", 2, event(), 13),
                                message_box::button_entry("C", 3, event(), -1), nullptr);
    EXPECT_EQ(box->get_items().front()->get_type(), item_type::label) << "the text comes first";
    root()->show_modal(box, false);
    EXPECT_FALSE(box->on_key(-1, 1)) << "-1 is never a key";
    EXPECT_FALSE(box->on_key(13, 3)) << "a key going up";
    EXPECT_TRUE(box->on_key(13, 1));
    EXPECT_TRUE(box->on_key(13, 1));
    root()->process_events();
    ASSERT_EQ(received_.size(), 2u) << "the second press is ignored";
    EXPECT_EQ(received_[0].id, 500) << "the button's own event first";
    EXPECT_EQ(received_[1].type, item_type::message_box);
    EXPECT_EQ(received_[1].i, 1);
    EXPECT_FALSE(box->armed_);

    // Only a key 27: Enter does nothing.
    auto* only_escape = new message_box("Q", "", 61, {0, 0}, true,
                                        message_box::button_entry("Cancel", 0, event(), 27), nullptr);
    root()->show_modal(only_escape, false);
    EXPECT_FALSE(only_escape->on_key(13, 1));
    EXPECT_TRUE(only_escape->armed_);
}

TEST_F(button_test, the_information_box_has_one_ok_and_closes_on_enter)
{
    show_message_box("Done", false, true);
    message_box* box = top_box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title_, "Information Box");
    EXPECT_EQ(box->text_, "Done");
    EXPECT_TRUE(root()->modal_);
    const std::vector<item*> buttons = box->get_items_of_type(item_type::button);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->get_label(), "OK");
    root()->handle_key(13, 1);
    root()->process_events();
    EXPECT_FALSE(box->armed_) << "Enter closes it";
    EXPECT_FALSE(box->visible_);
}

// Counts its own destruction.
class counted_widget : public widget
{
  public:
    explicit counted_widget(int* deaths) : widget("content", 9, true, false, true, {0, 0}), deaths_(deaths) {}
    ~counted_widget() override { ++*deaths_; }

  private:
    int* deaths_;
};

TEST_F(button_test, a_box_destroys_its_content_exactly_once)
{
    int deaths = 0;
    {
        auto* box =
            new message_box("Q", "", 62, {0, 0}, false, message_box::button_entry("OK", 1, event(), 13),
                            new counted_widget(&deaths));
        EXPECT_EQ(box->get_items().front(), box->content_) << "without text the content comes first";
        box->add_content();
        EXPECT_EQ(box->get_items().back(), box->content_) << "added again: moved to the end";
        delete box;
    }
    EXPECT_EQ(deaths, 1);
}

TEST_F(button_test, events_queued_by_an_item_that_its_handler_deleted_are_dropped)
{
    // An editor deleting its pop-up from inside the pop-up's own handler,
    // while more of the pop-up's events wait in the queue.
    int calls = 0;
    auto* pop_up = new plain_item("pop-up", invalid_id);
    pop_up->callback_ = [&calls, &pop_up](event&)
    {
        ++calls;
        delete pop_up;
        pop_up = nullptr;
    };
    pop_up->send_event(event(item_type::label, invalid_id));
    pop_up->send_event(event(item_type::label, invalid_id));
    root()->process_events();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pop_up, nullptr);

    // A copy of an item is an item of its own: its events still arrive.
    plain_item original("a", 1);
    int copies = 0;
    original.callback_ = [&copies](event&) { ++copies; };
    auto* copy = new plain_item(original);
    copy->send_event(event(item_type::label, 1));
    delete copy;
    original.send_event(event(item_type::label, 1));
    root()->process_events();
    EXPECT_EQ(copies, 1) << "the deleted copy's event is dropped, the original's arrives";
}

} // namespace
} // namespace krel::kglui::test
