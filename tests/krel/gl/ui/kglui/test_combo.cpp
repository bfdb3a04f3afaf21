// The combo box: selection rules and their events, the confirmation box, the
// wheel, entry removal, XML; the drop-down opening down or up, filtering by
// name, choosing by name and id, Escape, letters typed into the search
// field, search-only mode and browsing with the arrow keys.
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/combo_drop_down.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::kglui::test
{
namespace
{

class combo_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->set_screen_size(800, 600);
        window_ = add_window(1, "window", {10, 10});
        choice_ = new combo("pick one", 8);
        choice_->set_size(150, 20);
        window_->add_item(choice_);
        choice_->callback_ = [this](event& e) { events_.push_back(e); };
    }

    void fill(std::initializer_list<combo::entry> entries)
    {
        for (const combo::entry& e : entries)
            choice_->add_entry(e);
    }

    std::vector<int32_t> sent_indices()
    {
        root()->process_events();
        std::vector<int32_t> found;
        for (const event& e : events_)
            if (e.et == 13)
                found.push_back(int32_t(e.ad));
        return found;
    }

    void key(int32_t code, int32_t action = 1)
    {
        root()->handle_key(code, action);
        root()->process_events();
    }

    void press_combo()
    {
        mouse_event m;
        m.type = 0;
        choice_->on_mouse(m);
        root()->process_events();
    }

    std::vector<std::string> rows()
    {
        std::vector<std::string> names;
        if (choice_->get_drop_down() != nullptr)
            for (list_item* it : choice_->get_drop_down()->get_list_items())
                names.push_back(it->get_label());
        return names;
    }

    void type_search(const std::string& text)
    {
        // As from the keyboard: the key goes down, then its character comes.
        for (char c : text)
        {
            const int32_t code = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
            root()->handle_key(code, 1);
            root()->handle_char(uint32_t(c));
            root()->handle_key(code, 3);
        }
        root()->process_events();
    }

    widget* window_ = nullptr;
    combo* choice_ = nullptr;
    std::vector<event> events_;
};

TEST_F(combo_test, selection_rules_and_their_events)
{
    fill({{"Cab", 1}});
    EXPECT_EQ(choice_->selected_index_, 0) << "the first entry is selected on add";
    EXPECT_EQ(choice_->get_label(), "Cab");
    fill({{"Aba", 2}, {"Zed", 3}});
    EXPECT_EQ(choice_->selected_index_, 0);

    choice_->set_selected_index(-1);
    EXPECT_EQ(choice_->get_label(), "");
    choice_->flags_ = combo::keep_text;
    choice_->set_selected_index(1);
    choice_->set_selected_index(-1);
    EXPECT_EQ(choice_->get_label(), "Aba") << "keep-text";
    choice_->flags_ = 0;

    // Keys on the closed combo: Up on the first and Down on the last keep
    // the selection; an event goes out while the selection differs from the
    // one before its last change (a press on the combo resets that).
    choice_->set_selected_index(0);
    choice_->previous_index_ = 0;
    struct key_step
    {
        int32_t key;
        int32_t selected;
        std::vector<int32_t> sent;
    };
    const key_step steps[] = {{38, 0, {}}, {40, 1, {1}}, {40, 2, {2}}, {40, 2, {2}}, {38, 1, {1}}};
    for (const key_step& s : steps)
    {
        events_.clear();
        EXPECT_TRUE(choice_->on_key(s.key, 1));
        EXPECT_EQ(choice_->selected_index_, s.selected) << s.key;
        EXPECT_EQ(sent_indices(), s.sent) << s.key;
    }
    EXPECT_FALSE(choice_->on_key(40, 2)) << "a repeat does nothing";

    // The wheel only with <ase>.
    mouse_event wheel;
    wheel.type = 6;
    EXPECT_FALSE(choice_->on_mouse(wheel));
    EXPECT_EQ(choice_->selected_index_, 1);
    choice_->accepts_scroll_ = true;
    events_.clear();
    EXPECT_TRUE(choice_->on_mouse(wheel));
    EXPECT_EQ(choice_->selected_index_, 2);
    ASSERT_EQ(sent_indices(), std::vector<int32_t>{2});
    EXPECT_EQ(events_[0].type, item_type::combo);
    EXPECT_EQ(events_[0].i, 3);
    EXPECT_EQ(events_[0].s, "Zed");

    // Removing an entry before the selected one keeps the same entry.
    choice_->remove_entry(0);
    EXPECT_EQ(choice_->selected_index_, 1);
    EXPECT_EQ(choice_->get_selected_name(), "Zed");
    choice_->remove_entry(5);
    EXPECT_EQ(choice_->size(), 2);
    choice_->remove_entry(1);
    EXPECT_EQ(choice_->selected_index_, -1);

    choice_->set_selected_index(0);
    choice_->clear();
    EXPECT_EQ(choice_->get_label(), "Aba") << "the old name stays until the next selection";
    EXPECT_EQ(choice_->get_selected_index(), -1);
}

TEST_F(combo_test, a_change_needing_confirmation_asks_and_cancel_reverts)
{
    fill({{"Cab", 1}, {"Aba", 2}});
    choice_->previous_index_ = 0;
    choice_->confirm_action_ = true;
    choice_->confirmation_message_ = "Switch?";
    choice_->on_key(40, 1);
    EXPECT_EQ(choice_->get_label(), "Aba") << "shown at once";
    ASSERT_FALSE(root()->modal_boxes_.empty());
    message_box* box = root()->modal_boxes_.back();
    EXPECT_EQ(box->get_label(), "Confirmation Box");
    // Cancel: the revert event names the previous entry; replayed, it
    // selects that entry again.
    record_application_events();
    root()->handle_key(27, 1);
    root()->process_events();
    root()->process_events();
    const event* revert = nullptr;
    for (const event& e : received_)
        if (e.et == 13 && e.id == 8)
            revert = &e;
    ASSERT_NE(revert, nullptr);
    EXPECT_EQ(revert->ad, 0);
    EXPECT_EQ(revert->s, "Cab");
    choice_->apply_event(*revert);
    EXPECT_EQ(choice_->get_label(), "Cab");
}

TEST_F(combo_test, xml_keeps_names_with_spaces_and_empty_names)
{
    fill({{"Main output 1", 4}, {"", 5}, {"  padded", 6}});
    choice_->set_selected_index(2);
    std::ostringstream out;
    choice_->write(out);
    EXPECT_NE(out.str().find("<name>\n\n</name>"), std::string::npos) << "an empty name is an empty line";

    combo copy("copy", 9);
    std::istringstream in(out.str() + " after");
    copy.read(in);
    ASSERT_EQ(copy.size(), 3);
    EXPECT_EQ(copy.get_entry(0)->name, "Main output 1");
    EXPECT_EQ(copy.get_entry(0)->id, 4);
    EXPECT_EQ(copy.get_entry(1)->name, "");
    EXPECT_EQ(copy.get_entry(1)->id, 5);
    EXPECT_EQ(copy.get_entry(2)->name, "  padded");
    EXPECT_EQ(copy.selected_index_, 2);
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "after");

    // An entry without <id> takes the id of the one before it.
    std::istringstream short_form("<combo> <ci> <name>\nA\n</name>\n<id> 7 </id> </ci> <ci> <name>\nB\n</name>\n</ci> "
                                  "</combo>");
    copy.read(short_form);
    ASSERT_EQ(copy.size(), 2);
    EXPECT_EQ(copy.get_entry(1)->id, 7);
}

TEST_F(combo_test, the_pop_up_opens_down_or_up_near_the_screen_bottom)
{
    fill({{"Cab", 1}, {"Aba", 2}, {"Zed", 3}});
    press_combo();
    ASSERT_NE(choice_->pop_up_, nullptr);
    EXPECT_FALSE(choice_->opens_upward_);
    EXPECT_EQ(choice_->search_label_->position_, vector2i(0, 0));
    EXPECT_EQ(choice_->drop_down_->position_, vector2i(0, 20));
    EXPECT_EQ(choice_->pop_up_->position_, choice_->get_absolute_position());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Cab", "Aba", "Zed"}));
    EXPECT_EQ(root()->get_focus(), choice_->drop_down_);
    press_combo();
    EXPECT_EQ(choice_->pop_up_, nullptr) << "a second press closes";
    EXPECT_EQ(choice_->drop_down_, nullptr);

    window_->set_position(10, 590);
    press_combo();
    ASSERT_NE(choice_->pop_up_, nullptr);
    EXPECT_TRUE(choice_->opens_upward_);
    EXPECT_EQ(choice_->drop_down_->position_, vector2i(0, 0));
    EXPECT_EQ(choice_->search_label_->position_, vector2i(0, choice_->drop_down_->get_size().y()));
    EXPECT_EQ(choice_->pop_up_->position_.y(), choice_->get_absolute_position().y() - choice_->drop_down_->get_size().y());
}

TEST_F(combo_test, filtering_and_choosing_by_name_and_id)
{
    fill({{"Cab", 1}, {"Aba", 2}, {"Zed", 3}, {"Aba", 9}});
    press_combo();
    choice_->filter("AB");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Cab", "Aba", "Aba"}));
    // The second "Aba" row is the entry with id 9.
    event chosen;
    chosen.et = 13;
    chosen.i = 2;
    choice_->on_drop_down_event(chosen);
    EXPECT_EQ(choice_->selected_index_, 3);
    EXPECT_EQ(choice_->pop_up_, nullptr);
    EXPECT_EQ(sent_indices(), std::vector<int32_t>{3});

    press_combo();
    choice_->filter("ab");
    chosen.i = 1;
    choice_->on_drop_down_event(chosen);
    EXPECT_EQ(choice_->selected_index_, 1);
    EXPECT_EQ(choice_->get_selected_id(), 2);
}

TEST_F(combo_test, escape_restores_the_entry_at_opening)
{
    fill({{"Cab", 1}, {"Aba", 2}, {"Zed", 3}});
    press_combo();
    events_.clear();
    // Browsing live: the release of Down selects the row's entry.
    key(40, 1);
    key(40, 3);
    EXPECT_EQ(choice_->selected_index_, 1);
    EXPECT_EQ(sent_indices(), std::vector<int32_t>{1});
    ASSERT_NE(choice_->pop_up_, nullptr) << "the pop-up stays open";
    events_.clear();
    key(27, 1);
    EXPECT_EQ(choice_->pop_up_, nullptr);
    EXPECT_EQ(choice_->selected_index_, 0);
    EXPECT_EQ(sent_indices(), std::vector<int32_t>{0});

    // Escape right after opening: nothing changed, nothing is sent.
    press_combo();
    events_.clear();
    key(27, 1);
    EXPECT_EQ(choice_->selected_index_, 0);
    EXPECT_TRUE(sent_indices().empty());
}

TEST_F(combo_test, up_on_the_first_row_empties_the_choice_unless_confirmation_is_needed)
{
    fill({{"Cab", 1}, {"Aba", 2}});
    press_combo();
    key(38, 1);
    EXPECT_EQ(choice_->drop_down_->current_index_, -1);
    key(38, 3);
    EXPECT_EQ(choice_->selected_index_, -1);
    EXPECT_EQ(root()->get_focus(), choice_->search_label_) << "the search field takes over";
    EXPECT_TRUE(choice_->search_label_->editing_);
}

TEST_F(combo_test, a_letter_typed_in_the_drop_down_lands_in_the_search_field)
{
    fill({{"Cab", 1}, {"Aba", 2}, {"Zed", 3}});
    press_combo();
    ASSERT_EQ(root()->get_focus(), choice_->drop_down_);
    int typed_events = 0;
    auto previous = choice_->drop_down_->callback_;
    choice_->drop_down_->callback_ = [&typed_events, previous](event& e)
    {
        if (e.et == 7)
            ++typed_events;
        previous(e);
    };
    key('Z', 1);
    root()->handle_char('z');
    root()->process_events();
    EXPECT_EQ(typed_events, 1) << "the key goes round once";
    ASSERT_NE(choice_->search_label_, nullptr);
    EXPECT_EQ(root()->get_focus(), choice_->search_label_);
    EXPECT_EQ(choice_->search_label_->get_label(), "z");
    EXPECT_EQ(choice_->search_text_, "z");
    EXPECT_EQ(rows(), std::vector<std::string>{"Zed"});

    // Enter ends the edit; the focus goes to the list; Enter there chooses.
    key(13, 1);
    EXPECT_EQ(root()->get_focus(), choice_->drop_down_);
    choice_->drop_down_->set_selected_index(0);
    key(13, 1);
    EXPECT_EQ(choice_->pop_up_, nullptr);
    EXPECT_EQ(choice_->get_selected_name(), "Zed");
    EXPECT_TRUE(choice_->search_text_.empty()) << "the search is forgotten on closing";
}

TEST_F(combo_test, a_key_handed_back_for_the_search_field_goes_round_only_once)
{
    fill({{"Cab", 1}, {"Aba", 2}});
    press_combo();
    // Every key the root takes comes straight back to the drop-down's
    // handler, as when the search field cannot take it: without a limit this
    // would hand the key on for ever.
    int rounds = 0;
    root()->key_listeners_[77] = [this, &rounds](int32_t key, int32_t state)
    {
        if (state != 1 || ++rounds > 50)
            return;
        event again;
        again.et = 7;
        again.i = key;
        choice_->on_drop_down_event(again);
    };
    event typed;
    typed.et = 7;
    typed.i = 'C';
    choice_->on_drop_down_event(typed);
    root()->key_listeners_.erase(77);
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(root()->get_focus(), choice_->search_label_);

    // The next key goes round again.
    rounds = 0;
    root()->key_listeners_[77] = [&rounds](int32_t, int32_t state) { rounds += state == 1 ? 1 : 0; };
    typed.i = 'A';
    choice_->on_drop_down_event(typed);
    root()->key_listeners_.erase(77);
    EXPECT_EQ(rounds, 1);
}

TEST_F(combo_test, search_only_mode_puts_the_typed_text_into_the_combo)
{
    choice_->flags_ = combo::search_only | combo::keep_text | combo::keep_search_text;
    fill({{"alpha.txt", 1}, {"beta.txt", 2}});
    choice_->set_selected_index(-1);
    press_combo();
    ASSERT_NE(choice_->pop_up_, nullptr);
    EXPECT_TRUE(rows().empty()) << "opens empty";
    EXPECT_EQ(root()->get_focus(), choice_->search_label_);
    type_search("al");
    EXPECT_EQ(rows(), std::vector<std::string>{"alpha.txt"});
    key(13, 1);
    EXPECT_EQ(choice_->pop_up_, nullptr);
    EXPECT_EQ(choice_->get_label(), "al");
    EXPECT_EQ(choice_->search_text_, "al") << "keep-search-text";
}

TEST_F(combo_test, a_press_and_drag_in_the_drop_down_follows_the_pointer_and_the_release_chooses)
{
    fill({{"Cab", 1}, {"Aba", 2}, {"Zed", 3}});
    choice_->set_selected_index(0);
    press_combo();
    combo::combo_drop_down* rows_list = choice_->drop_down_;
    ASSERT_NE(rows_list, nullptr);
    auto at_row = [&rows_list](int32_t row)
    {
        const item* r = rows_list->items_[size_t(row)];
        return r->position_ + vector2i(30, r->get_size().y() / 2);
    };
    auto send = [&rows_list](int32_t type, const vector2i& at)
    {
        mouse_event m;
        m.type = type;
        m.position_in_item = at;
        return rows_list->on_mouse(m);
    };
    // The release of the opening click, over the combo: nothing happens.
    EXPECT_TRUE(send(1, {30, -10}));
    root()->process_events();
    ASSERT_NE(choice_->pop_up_, nullptr);

    EXPECT_TRUE(send(0, at_row(1)));
    EXPECT_EQ(rows_list->current_index_, 1);
    EXPECT_TRUE(send(3, at_row(2)));
    EXPECT_EQ(rows_list->current_index_, 2);
    EXPECT_TRUE(send(3, {30, 5000}));
    EXPECT_EQ(rows_list->current_index_, -1) << "outside every row: nothing under the pointer";
    EXPECT_TRUE(send(1, {30, 5000}));
    root()->process_events();
    EXPECT_EQ(choice_->pop_up_, nullptr) << "the release closes";
    EXPECT_EQ(choice_->selected_index_, 0) << "and chooses nothing";
    EXPECT_TRUE(sent_indices().empty());

    press_combo();
    rows_list = choice_->drop_down_;
    send(0, at_row(2));
    send(1, at_row(2));
    root()->process_events();
    EXPECT_EQ(choice_->get_selected_name(), "Zed");
    EXPECT_EQ(sent_indices(), std::vector<int32_t>{2});
}

TEST_F(combo_test, arrow_keys_on_the_combo_while_searching_move_to_the_list)
{
    fill({{"Cab", 1}, {"Aba", 2}, {"Zed", 3}});
    press_combo();
    root()->set_focus(choice_->search_label_);
    choice_->search_label_->set_edit_mode(true);
    events_.clear();
    EXPECT_TRUE(choice_->on_key(40, 1));
    EXPECT_FALSE(choice_->search_label_->editing_);
    EXPECT_EQ(choice_->drop_down_->current_index_, 1);
    EXPECT_EQ(choice_->selected_index_, 1) << "selected live";
    EXPECT_EQ(root()->get_focus(), choice_->drop_down_);
    EXPECT_EQ(sent_indices(), std::vector<int32_t>{1});
}

TEST_F(combo_test, destroying_a_combo_with_its_pop_up_open_leaves_nothing_to_call_it)
{
    fill({{"Cab", 1}, {"Aba", 2}});
    press_combo();
    // A choice is queued by the drop-down, then the panel is rebuilt.
    choice_->drop_down_->send_list_event(13);
    window_->remove_item(choice_, true);
    root()->process_events();
    EXPECT_EQ(root()->pop_up_, nullptr);
    EXPECT_TRUE(events_.empty());
}

} // namespace
} // namespace krel::kglui::test
