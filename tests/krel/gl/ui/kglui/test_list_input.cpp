// The list's input as tables of operations through its own entry points
// (mouse records on a focused row, key actions, drag records) -> (selection,
// current, anchor, events): the single and multiple selection rules, arrow
// keys over hidden rows, Ctrl+A, row drags, internal and external drops,
// auto-expand on an injected clock, the replay of the list's events and its
// XML; then the list item's own mouse rules and row colours.
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/widget.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace krel::kglui::test
{
namespace
{

// 0 A (10) / 1 A1 (11) / 2 A1a (12) / 3 A2 (13) / 4 B (20) / 5 C (30),
// every row expanded, multiple selection.
class list_input_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        window_ = add_window(1);
        tree_ = new list("tree", 5, true, false, true, {0, 0});
        tree_->string_id_ = "media";
        tree_->set_items_size(160, 16);
        window_->add_item(tree_);
        tree_->set_selection_mode(2);
        tree_->callback_ = [this](event& e) { events_.push_back(e); };
        build_rows();
    }

    void build_rows()
    {
        tree_->clear();
        list_item* a = add(nullptr, "A", 10);
        list_item* a1 = add(a, "A1", 11);
        add(a1, "A1a", 12);
        add(a, "A2", 13);
        add(nullptr, "B", 20);
        add(nullptr, "C", 30);
        for (int32_t row = 0; row < 6; ++row)
            tree_->expand_item(row, false);
        window_->update_size();
        root()->process_events();
        events_.clear();
        list::reset_press_state();
    }

    list_item* add(list_item* parent, const std::string& name, int32_t custom_id)
    {
        auto* it = new list_item(name, custom_id);
        tree_->add_sub_item(parent, it);
        return it;
    }

    struct press
    {
        int32_t row;
        int32_t type = 0; // 0 press, 1 release, 3 move with the button, 4 double-click
        int32_t button = 0;
        bool ctrl = false;
        bool shift = false;
        vector2i moved{0, 0};
    };

    // What the root does with a mouse event on a row: the press focuses the
    // row's item, which sees the event first; the row hands it to the list.
    void mouse(const press& p)
    {
        list_item* it = tree_->get_list_item(p.row);
        ASSERT_NE(it, nullptr);
        if (p.type == 0 || p.type == 4)
            root()->set_focus(it);
        mouse_event m;
        m.type = p.type;
        m.button = p.button;
        m.ctrl = p.ctrl;
        m.shift = p.shift;
        m.press_position = {10, 10};
        m.position = m.press_position + p.moved;
        m.position_in_item = {5, 5};
        it->on_mouse(m);
        m.position_in_item = it->get_parent()->position_ + vector2i(5, 5);
        tree_->on_mouse(m);
    }

    void click(int32_t row, int32_t button = 0, bool ctrl = false, bool shift = false)
    {
        mouse({row, 0, button, ctrl, shift});
        mouse({row, 1, button, ctrl, shift});
    }

    std::vector<int32_t> selected_sorted() const
    {
        std::vector<int32_t> rows = tree_->selected_indices_;
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Every list item's value agrees with the selection.
    void expect_values_match(const std::string& what)
    {
        for (list_item* it : tree_->get_list_items())
            EXPECT_EQ(it->value_, tree_->is_index_selected(it->row_index_)) << what << " row " << it->row_index_;
    }

    std::vector<int32_t> kinds()
    {
        root()->process_events();
        std::vector<int32_t> found;
        for (const event& e : events_)
            found.push_back(e.et);
        return found;
    }

    std::string names() const
    {
        std::string text;
        for (list_item* it : tree_->get_list_items())
            text += (text.empty() ? "" : " ") + it->get_label() + "/" + std::to_string(it->depth_);
        return text;
    }

    // A point in the middle of a row, in the list's coordinates.
    vector2i row_middle(int32_t row) const
    {
        const item* r = tree_->items_[size_t(row)];
        return r->position_ + vector2i(100, r->get_size().y() / 2);
    }

    widget* window_ = nullptr;
    list* tree_ = nullptr;
    std::vector<event> events_;
};

TEST_F(list_input_test, single_mode_moves_the_one_selected_row)
{
    tree_->set_selection_mode(1);
    click(3);
    click(5);
    EXPECT_EQ(tree_->selected_indices_, std::vector<int32_t>{5});
    EXPECT_TRUE(tree_->get_list_item(5)->value_);
    EXPECT_FALSE(tree_->get_list_item(3)->value_);
    EXPECT_EQ(kinds(), (std::vector<int32_t>{13, 13}));
    EXPECT_EQ(events_[1].i, 5);
    EXPECT_EQ(events_[1].c_id, 30);
    EXPECT_EQ(events_[1].s, "C");
    EXPECT_EQ(events_[1].lv, std::vector<int32_t>{5});
    EXPECT_EQ(events_[1].lvid, std::vector<int32_t>{30});

    // A double-click reports the selection as it stands (et 5).
    events_.clear();
    mouse({5, 4});
    ASSERT_EQ(kinds(), std::vector<int32_t>{5});
    EXPECT_EQ(events_[0].i, 5);
    EXPECT_EQ(events_[0].c_id, 30);
    EXPECT_EQ(events_[0].sd, "C");

    // Mode 0: the mouse changes nothing and sends nothing.
    tree_->set_selection_mode(0);
    events_.clear();
    click(2);
    EXPECT_TRUE(tree_->selected_indices_.empty());
    EXPECT_TRUE(kinds().empty());
}

TEST_F(list_input_test, multiple_mode_mouse_rules)
{
    struct step
    {
        const char* what;
        press p;
        std::vector<int32_t> selected;
        int32_t current, anchor;
        bool sends;
    };
    // One sequence: each step starts from the state the previous one left.
    const step steps[] = {
        {"click row 2", {2}, {2}, 2, 2, true},
        {"Shift-click row 5: the range 2..5", {5, 0, 0, false, true}, {2, 3, 4, 5}, 5, 2, true},
        {"Shift-click row 0: the range 0..2", {0, 0, 0, false, true}, {0, 1, 2}, 0, 2, true},
        {"Ctrl-click row 4 adds it and anchors there", {4, 0, 0, true}, {0, 1, 2, 4}, 4, 4, true},
        {"right-click a selected row keeps the selection", {1, 0, 2}, {0, 1, 2, 4}, 1, 4, false},
        {"Ctrl-click a selected row takes it out", {0, 0, 0, true}, {1, 2, 4}, 0, 0, true},
        {"middle button selects the row with its descendants", {0, 0, 1}, {0, 1, 2, 3}, 0, 0, true},
        {"Ctrl+Shift middle on a row with sub-items: only the descendants", {1, 0, 1, true, true}, {2}, 2, 2, true},
        {"Ctrl+Shift left: a range from the anchor", {4, 0, 0, true, true}, {2, 3, 4}, 4, 2, true},
        {"a plain click", {5}, {5}, 5, 5, true},
    };
    for (const step& s : steps)
    {
        events_.clear();
        mouse(s.p);
        EXPECT_EQ(selected_sorted(), s.selected) << s.what;
        EXPECT_EQ(tree_->current_index_, s.current) << s.what;
        EXPECT_EQ(tree_->anchor_index_, s.anchor) << s.what;
        EXPECT_EQ(kinds(), s.sends ? std::vector<int32_t>{13} : std::vector<int32_t>{}) << s.what;
        expect_values_match(s.what);
        mouse({s.p.row, 1, s.p.button, s.p.ctrl, s.p.shift});
    }

    // Shift without an anchor starts the range at row 0.
    tree_->set_selected_index(-1);
    mouse({2, 0, 0, false, true});
    EXPECT_EQ(selected_sorted(), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(list_input_test, a_press_on_a_selected_draggable_row_decides_on_release_or_drags)
{
    tree_->items_draggable_ = true;
    tree_->set_selection({1, 3, 4}, 3);

    // Released where it was pressed: only that row stays selected.
    mouse({3, 0});
    EXPECT_EQ(selected_sorted(), (std::vector<int32_t>{1, 3, 4})) << "the press changes nothing";
    EXPECT_EQ(tree_->current_index_, 3);
    EXPECT_TRUE(kinds().empty());
    mouse({3, 1});
    EXPECT_EQ(tree_->selected_indices_, std::vector<int32_t>{3});
    EXPECT_EQ(kinds(), std::vector<int32_t>{13});

    // Moved 2 pixels: still a click; 3 pixels: a drag of every selected
    // draggable row, and the release keeps the selection.
    tree_->set_selection({1, 3, 4}, 4);
    tree_->get_list_item(3)->draggable_ = false;
    tree_->get_list_item(4)->string_id_.clear();
    events_.clear();
    mouse({4, 0});
    mouse({4, 3, 0, false, false, {2, -2}});
    EXPECT_FALSE(root()->dragging_);
    mouse({4, 3, 0, false, false, {0, 3}});
    ASSERT_TRUE(root()->dragging_);
    const drag_data& drag = root()->drag_data_;
    EXPECT_EQ(drag.source_id, 5);
    EXPECT_EQ(drag.source_name, "media");
    EXPECT_EQ(drag.second_id, 20);
    EXPECT_EQ(drag.second_name, "A1||B") << "the row that is not draggable leaves an empty name";
    EXPECT_EQ(drag.indices, (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(drag.custom_ids, (std::vector<int32_t>{11, 20}));
    EXPECT_EQ(drag.source, tree_);
    EXPECT_EQ(drag.icon_type, 66);
    mouse({4, 1});
    EXPECT_EQ(selected_sorted(), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_TRUE(kinds().empty());
    root()->dragging_ = false;

    // One row: icon 65; the current row's string id is the text.
    tree_->set_selection({5}, 5);
    tree_->get_list_item(5)->string_id_ = "clip-5";
    mouse({5, 0});
    mouse({5, 3, 0, false, false, {4, 0}});
    ASSERT_TRUE(root()->dragging_);
    EXPECT_EQ(root()->drag_data_.icon_type, 65);
    EXPECT_EQ(root()->drag_data_.second_name, "clip-5");
    mouse({5, 1});
}

TEST_F(list_input_test, arrow_keys_skip_hidden_rows_and_ctrl_a_selects_the_shown_rows)
{
    tree_->collapse_item(0, false); // hides rows 1 to 3
    window_->update_size();
    root()->process_events();
    events_.clear();
    struct key_step
    {
        const char* what;
        int32_t key;
        int32_t current;
        bool sends;
    };
    const key_step steps[] = {
        {"Up with no current row", 38, -1, false},
        {"Down from nothing goes to the first shown row after row 0", 40, 4, true},
        {"Up skips the rows under the collapsed A", 38, 0, true},
        {"Up on the first shown row", 38, 0, false},
        {"Down", 40, 4, true},
        {"Down", 40, 5, true},
        {"Down on the last row", 40, 5, false},
    };
    for (const key_step& s : steps)
    {
        events_.clear();
        EXPECT_TRUE(tree_->on_key(s.key, 1)) << s.what;
        EXPECT_EQ(tree_->current_index_, s.current) << s.what;
        EXPECT_EQ(kinds(), s.sends ? std::vector<int32_t>{13} : std::vector<int32_t>{}) << s.what;
    }
    EXPECT_EQ(root()->get_focus(), tree_->get_list_item(5)) << "the focus follows the row";
    EXPECT_FALSE(tree_->on_key(38, 3)) << "key-ups are not the list's";

    system::set_modifier_keys(true, false, false);
    tree_->set_selection_mode(1);
    events_.clear();
    EXPECT_FALSE(tree_->on_key(65, 1));
    EXPECT_EQ(tree_->selected_indices_, std::vector<int32_t>{5}) << "Ctrl+A in single mode does nothing";
    tree_->set_selection_mode(2);
    EXPECT_TRUE(tree_->on_key(65, 1));
    EXPECT_EQ(selected_sorted(), (std::vector<int32_t>{0, 4, 5})) << "only the shown rows";
    EXPECT_EQ(kinds(), std::vector<int32_t>{13});
    EXPECT_FALSE(tree_->on_key(40, 1)) << "arrows with Ctrl are not navigation";
}

TEST_F(list_input_test, internal_drops_move_rows_before_after_and_into)
{
    tree_->allow_internal_drops_ = true;
    tree_->drop_into_with_ctrl_ = true;
    drag_data drag;
    drag.source = tree_;
    drag.source_id = 5;

    struct drop_case
    {
        const char* what;
        std::vector<int32_t> selected;
        int32_t current;
        int32_t at_row;
        int32_t dy; // from the row's middle
        bool ctrl;
        std::string rows;
        std::vector<int32_t> selected_after;
        int32_t current_after;
        double target, after, as_child;
    };
    const drop_case cases[] = {
        {"C before B", {5}, 5, 4, -4, false, "A/0 A1/1 A1a/2 A2/1 C/0 B/0", {4}, 4, 4, 0, 0},
        {"B after C", {4}, 4, 5, 4, false, "A/0 A1/1 A1a/2 A2/1 C/0 B/0", {5}, 5, 5, 1, 0},
        {"C into A1 with Ctrl", {5}, 5, 1, 0, true, "A/0 A1/1 C/2 A1a/2 A2/1 B/0", {2}, 2, 1, 1, 1},
        {"A1 with its child before A", {1}, 1, 0, -4, false, "A1/0 A1a/1 A/0 A2/1 B/0 C/0", {0}, 0, 0, 0, 0},
    };
    for (const drop_case& c : cases)
    {
        build_rows();
        tree_->set_selection(c.selected, c.current);
        events_.clear();
        system::set_modifier_keys(c.ctrl, false, false);
        const vector2i at = row_middle(c.at_row) + vector2i(0, c.dy);
        ASSERT_TRUE(tree_->accepts_drop(drag, at)) << c.what;
        tree_->on_drop(drag, at);
        system::set_modifier_keys(false, false, false);
        EXPECT_EQ(names(), c.rows) << c.what;
        EXPECT_EQ(tree_->selected_indices_, c.selected_after) << c.what;
        EXPECT_EQ(tree_->current_index_, c.current_after) << c.what;
        EXPECT_EQ(tree_->anchor_index_, -1) << c.what;
        ASSERT_EQ(kinds(), (std::vector<int32_t>{14, 13})) << c.what;
        const event& move = events_[0];
        EXPECT_EQ(move.ad, c.target) << c.what;
        EXPECT_EQ(move.cd, c.after) << c.what;
        EXPECT_EQ(move.dd, c.as_child) << c.what;
        EXPECT_EQ(move.lv, c.selected) << c.what << ": the rows as they were before the move";
        EXPECT_EQ(events_[1].lv, c.selected_after) << c.what;
    }

    // Refused: into a dragged row, into a sub-item of one, or between the
    // rows of a dragged subtree.
    build_rows();
    tree_->set_selection({1}, 1);
    system::set_modifier_keys(true, false, false);
    EXPECT_FALSE(tree_->accepts_drop(drag, row_middle(1)));
    EXPECT_FALSE(tree_->accepts_drop(drag, row_middle(2)));
    events_.clear();
    tree_->on_drop(drag, row_middle(2));
    system::set_modifier_keys(false, false, false);
    EXPECT_FALSE(tree_->accepts_drop(drag, row_middle(2) + vector2i(0, -4)));
    EXPECT_EQ(names(), "A/0 A1/1 A1a/2 A2/1 B/0 C/0");
    EXPECT_TRUE(kinds().empty());
}

TEST_F(list_input_test, a_hovered_collapsed_row_expands_after_half_a_second_of_an_internal_drag)
{
    tree_->allow_internal_drops_ = true;
    tree_->collapse_item(5, false);
    tree_->get_list_item(5)->has_sub_items_ = true;
    root()->process_events();
    events_.clear();
    drag_data drag;
    drag.source = tree_;
    const vector2i over_c = row_middle(5);
    tree_->on_drag_enter(drag, over_c);
    EXPECT_TRUE(tree_->internal_drag_over_);
    clock_->advance_ms(500);
    tree_->on_drag_enter(drag, over_c);
    EXPECT_TRUE(tree_->get_list_item(5)->collapsed_) << "500 ms is not more than 500 ms";
    clock_->advance_ms(1);
    tree_->on_drag_enter(drag, over_c + vector2i(1, 0));
    EXPECT_TRUE(tree_->get_list_item(5)->collapsed_) << "a move restarts the wait";
    clock_->advance_ms(501);
    tree_->on_drag_enter(drag, over_c + vector2i(1, 0));
    EXPECT_FALSE(tree_->get_list_item(5)->collapsed_);
    EXPECT_EQ(kinds(), std::vector<int32_t>{20});
    EXPECT_EQ(events_[0].c_id, 30);
    EXPECT_EQ(events_[0].en, "C");
    tree_->on_drag_leave();
    EXPECT_FALSE(tree_->drag_over_);
    EXPECT_FALSE(tree_->internal_drag_over_);
}

TEST_F(list_input_test, external_drops_land_on_rows_only)
{
    tree_->set_drop_acceptance(true, {77}, {});
    drag_data drag;
    drag.source_id = 77;
    drag.source_name = "clips";
    drag.second_id = 9;
    drag.second_name = "a|b";
    drag.indices = {3, 4};
    drag.custom_ids = {103, 104};
    EXPECT_TRUE(tree_->accepts_drop(drag, row_middle(3)));

    tree_->on_drag_enter(drag, row_middle(3));
    EXPECT_TRUE(tree_->get_list_item(3)->drag_over_);
    EXPECT_FALSE(tree_->get_list_item(2)->drag_over_);

    tree_->on_drop(drag, row_middle(3));
    ASSERT_EQ(kinds(), std::vector<int32_t>{10});
    const event& e = events_[0];
    EXPECT_EQ(e.type, 0);
    EXPECT_EQ(e.id, 5);
    EXPECT_EQ(e.c_id, 9);
    EXPECT_EQ(e.cs_id, "a|b");
    EXPECT_EQ(e.i, 77);
    EXPECT_EQ(e.s, "clips");
    EXPECT_EQ(e.sd, "A2");
    EXPECT_EQ(e.cd, 3);
    EXPECT_EQ(e.ad, row_middle(3).x());
    EXPECT_EQ(e.lvid, (std::vector<int32_t>{103, 104}));
    EXPECT_FALSE(tree_->get_list_item(3)->drag_over_) << "the drop ends the drag-over";

    events_.clear();
    const item* last = tree_->items_.back();
    tree_->on_drop(drag, last->position_ + vector2i(5, last->get_size().y() + 30));
    drag.source_id = 78;
    tree_->on_drop(drag, row_middle(3));
    EXPECT_TRUE(kinds().empty()) << "below the last row, or a drag of another kind";
}

TEST_F(list_input_test, replayed_events_select_move_and_rename)
{
    event select(item_type::list, 5);
    select.et = 13;
    select.i = 4;
    select.lv = {4, 1};
    tree_->apply_event(select);
    EXPECT_EQ(tree_->selected_indices_, (std::vector<int32_t>{4, 1}));
    EXPECT_EQ(tree_->current_index_, 4);

    event move = select;
    move.et = 14;
    move.lv = {5};
    move.i = 5;
    move.ad = 0;
    move.cd = 0;
    move.dd = 0;
    tree_->apply_event(move);
    EXPECT_EQ(names(), "C/0 A/0 A1/1 A1a/2 A2/1 B/0");

    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 4e9, -4e9})
    {
        move.ad = bad;
        tree_->apply_event(move);
        EXPECT_EQ(names(), "C/0 A/0 A1/1 A1a/2 A2/1 B/0") << bad;
    }

    event rename(item_type::list, 5);
    rename.et = 7;
    rename.i = 2;
    rename.s = "Renamed";
    tree_->apply_event(rename);
    EXPECT_EQ(tree_->get_list_item(2)->get_label(), "Renamed");
    rename.id = 6;
    rename.s = "Other list";
    tree_->apply_event(rename);
    EXPECT_EQ(tree_->get_list_item(2)->get_label(), "Renamed");
    EXPECT_TRUE(kinds().empty()) << "a replay sends nothing";
}

TEST_F(list_input_test, xml_round_trip_keeps_rows_mode_and_selection)
{
    tree_->set_selection({1, 4}, 4);
    tree_->items_draggable_ = true;
    std::ostringstream out;
    tree_->write(out);
    const std::string text = out.str();
    EXPECT_NE(text.find("<selected> 4 </selected> "), std::string::npos);
    EXPECT_NE(text.find("<msi> 1</msi> <msi> 4</msi> </list>"), std::string::npos);

    auto* copy = new list("copy", 6, true, false, true, {0, 0});
    window_->add_item(copy);
    std::istringstream in(text + " trailing");
    copy->read(in);
    EXPECT_EQ(copy->get_list_items().size(), 6u);
    EXPECT_EQ(copy->selection_mode_, 2);
    EXPECT_TRUE(copy->items_draggable_);
    EXPECT_EQ(copy->current_index_, 4);
    EXPECT_EQ(copy->selected_indices_, (std::vector<int32_t>{4, 1}));
    EXPECT_EQ(copy->items_size_, vector2i(160, 16));
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "trailing");

    std::istringstream other("<combo> </combo>");
    copy->read(other);
    EXPECT_EQ(copy->current_index_, 4) << "another element is left alone";
}

TEST_F(list_input_test, list_items_answer_only_their_side_icon_and_the_editor)
{
    list_item* it = tree_->get_list_item(3);
    it->side_icon_ = true;
    it->side_icon_size_ = {12, 12};
    const vector2i size = it->get_size();
    const vector2i on_icon{size.x() - 10, size.y() / 2};
    const vector2i off_icon{10, size.y() / 2};
    auto send = [&](int32_t type, const vector2i& at)
    {
        mouse_event m;
        m.type = type;
        m.position_in_item = at;
        return it->on_mouse(m);
    };

    EXPECT_FALSE(send(0, off_icon)) << "a press is the list's";
    EXPECT_TRUE(send(1, off_icon));
    EXPECT_FALSE(it->value_) << "a click never flips the value";
    EXPECT_TRUE(kinds().empty());

    send(0, on_icon);
    send(1, on_icon);
    ASSERT_EQ(kinds(), std::vector<int32_t>{0});
    EXPECT_EQ(events_[0].type, item_type::list);
    EXPECT_EQ(events_[0].i, 3) << "the row index";
    EXPECT_EQ(events_[0].c_id, 13);

    events_.clear();
    send(0, on_icon);
    send(3, off_icon);
    send(1, off_icon);
    EXPECT_TRUE(kinds().empty()) << "released outside the icon";

    it->editable_ = true;
    send(4, on_icon);
    EXPECT_EQ(it->label_editor_w_, nullptr) << "no editor on the icon";
    send(4, off_icon);
    EXPECT_NE(it->label_editor_w_, nullptr);
}

TEST_F(list_input_test, row_colours_and_body_inset)
{
    struct colour_case
    {
        int32_t row;
        bool selected;
        color expected;
    };
    const colour_case cases[] = {
        {0, false, {0.1176, 0.1176, 0.1176, 1.0}},
        {1, false, {0.1764, 0.1764, 0.1764, 1.0}},
        {2, false, {0.1176, 0.1176, 0.1176, 1.0}},
        {1, true, {0.2313, 0.5372, 0.396, 1.0}},
        {-1, false, {0.1764, 0.1764, 0.1764, 1.0}},
    };
    for (const colour_case& c : cases)
    {
        list_item it("row", 1);
        it.row_index_ = c.row;
        it.value_ = c.selected;
        EXPECT_EQ(it.get_background_color(), c.expected) << c.row << " " << c.selected;
    }

    struct inset_case
    {
        int32_t skin;
        float inset;
        bool own;
    };
    for (const inset_case& c : {inset_case{123, 1, true}, inset_case{46, 0, true}, inset_case{57, 0, true},
                                inset_case{3, 0, false}})
    {
        list_item it("row", 1);
        it.set_skin_type(c.skin);
        it.set_size(100, 20);
        EXPECT_EQ(it.update_own_geometry({10, 30}, 1.0), c.own) << c.skin;
        if (!c.own)
            continue;
        ASSERT_EQ(it.geometry().size(), 4u) << c.skin;
        EXPECT_EQ(it.geometry()[0].x, 10 + c.inset) << c.skin;
        EXPECT_EQ(it.geometry()[0].y, 30 + c.inset) << c.skin;
        EXPECT_EQ(it.geometry()[3].x, 110 - c.inset) << c.skin;
        EXPECT_EQ(it.geometry()[3].y, 50 - c.inset) << c.skin;
    }
}

TEST_F(list_input_test, arrow_keys_scroll_one_row_and_drags_near_an_edge_scroll_the_list)
{
    // 30 rows of 16 + 2 pixels in a view 100 pixels high.
    auto* rows = new list("long", 7, true, false, true, {0, 0});
    window_->add_item(rows);
    rows->set_items_size(100, 16);
    rows->set_max_size(rows->get_max_size().x(), 100);
    std::vector<list_item*> items;
    for (int k = 0; k < 30; ++k)
        items.push_back(new list_item("r" + std::to_string(k), k));
    rows->add_items(items);
    ASSERT_TRUE(rows->vertical_scroll_shown_);
    const double range = double(rows->content_size_.y() - rows->get_size().y());
    ASSERT_GT(range, 0);
    auto offset = [&] { return int(std::lround(rows->get_vertical_scroll() * range)); };

    // Down through the rows that fit: no scrolling; the first one whose
    // bottom leaves the view scrolls by one row and its spacing.
    rows->set_selected_index(0);
    int last_offset = 0;
    int first_scroll_row = -1;
    for (int32_t k = 1; k < 8 && first_scroll_row < 0; ++k)
    {
        rows->on_key(40, 1);
        if (offset() != last_offset)
            first_scroll_row = k;
    }
    ASSERT_GE(first_scroll_row, 1);
    EXPECT_EQ(offset(), 18);
    EXPECT_GT(first_scroll_row * 18 + 16, rows->get_size().y() - 2) << "only once the row no longer fits";
    // Up to the top: the view follows one row at a time back to 0.
    for (int32_t k = 0; k < 10; ++k)
        rows->on_key(38, 1);
    EXPECT_EQ(rows->current_index_, 0);
    EXPECT_EQ(offset(), 0);

    // An internal drag with the pointer near the bottom edge: 0.1 of the
    // range per frame divided by the rows; near the top it goes back.
    rows->allow_internal_drops_ = true;
    drag_data drag;
    drag.source = rows;
    rows->on_drag_enter(drag, {10, 90});
    ASSERT_TRUE(rows->internal_drag_over_);
    const vector2i top_left = rows->get_absolute_position();
    root()->mouse_state_.position = top_left + vector2i(10, rows->get_size().y() - 5);
    rows->scroll_during_drag();
    EXPECT_NEAR(rows->get_vertical_scroll(), 0.1 / 30, 1e-9);
    rows->scroll_during_drag();
    EXPECT_NEAR(rows->get_vertical_scroll(), 0.2 / 30, 1e-9);
    root()->mouse_state_.position = top_left + vector2i(10, 50);
    rows->scroll_during_drag();
    EXPECT_NEAR(rows->get_vertical_scroll(), 0.2 / 30, 1e-9) << "in the middle nothing moves";
    root()->mouse_state_.position = top_left + vector2i(10, 3);
    rows->scroll_during_drag();
    EXPECT_NEAR(rows->get_vertical_scroll(), 0.1 / 30, 1e-9);
}

TEST_F(list_input_test, sub_texts_sit_in_a_strip_of_labels_after_the_item)
{
    auto* it = new list_item("clip", 40);
    it->sub_texts_ = {"00:01", "25 fps", "HD"};
    it->sub_text_skin_type_ = 46;
    tree_->sub_text_x_ = 200;
    tree_->add_item(it);
    container* row = it->get_parent();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->items_.size(), 3u) << "expander, item, strip";
    auto* strip = static_cast<container*>(row->items_[2]);
    EXPECT_EQ(strip->position_, vector2i(200, 0));
    EXPECT_EQ(strip->get_placement(), 0);
    EXPECT_EQ(strip->get_size(), vector2i(3 * 48, it->get_size().y()));
    ASSERT_EQ(strip->items_.size(), 3u);
    for (int32_t k = 0; k < 3; ++k)
    {
        const item* column = strip->items_[size_t(k)];
        EXPECT_EQ(column->get_type(), item_type::label);
        EXPECT_EQ(column->get_id(), k + 1);
        EXPECT_EQ(column->get_label(), it->sub_texts_[size_t(k)]);
        EXPECT_EQ(column->get_size(), vector2i(48, it->get_size().y()));
        EXPECT_EQ(column->get_skin_type(), 46);
    }
    EXPECT_EQ(tree_->get_list_items().size(), 7u) << "the strip's labels are not rows";
}

TEST_F(list_input_test, an_edit_queued_for_a_row_the_list_has_since_cleared_calls_nothing)
{
    tree_->set_editable(true);
    tree_->set_selected_index(4);
    EXPECT_EQ(tree_->edit_selected_item(), nullptr) << "the editor opened";
    list_item* it = tree_->get_list_item(4);
    ASSERT_NE(it->label_editor_w_, nullptr);
    auto* field = static_cast<label*>(it->label_editor_w_->get_child(0, item_type::label));
    ASSERT_NE(field, nullptr);
    field->insert_text("Renamed");
    field->set_edit_mode(false); // queues the edit for the row
    tree_->clear();              // the panel rebuilds its list meanwhile
    root()->process_events();
    EXPECT_TRUE(kinds().empty());
    EXPECT_EQ(root()->pop_up_, nullptr);

    // Without the rebuild the edit arrives as the list's rename event.
    build_rows();
    tree_->set_editable(true);
    tree_->set_selected_index(4);
    tree_->edit_selected_item();
    it = tree_->get_list_item(4);
    field = static_cast<label*>(it->label_editor_w_->get_child(0, item_type::label));
    field->insert_text("Renamed");
    field->set_edit_mode(false);
    root()->process_events();
    ASSERT_EQ(kinds(), std::vector<int32_t>{7});
    EXPECT_EQ(events_[0].i, 4);
    EXPECT_EQ(events_[0].s, "Renamed");
    EXPECT_EQ(events_[0].sd, "B");
    EXPECT_EQ(it->get_label(), "Renamed");
}

} // namespace
} // namespace krel::kglui::test
