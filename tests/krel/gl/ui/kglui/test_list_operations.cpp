// List rows and tree operations (collapse, ancestors, children, drops,
// selection bookkeeping) and the clearing of combos and contextual menus.
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>

namespace krel::kglui::test
{
namespace
{

// A tree of rows:
//   0 A (custom 10)
//   1   A1 (11)
//   2     A1a (12)
//   3   A2 (13)
//   4 B (20)
class list_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        window_ = add_window(1);
        tree_ = new list("tree", 5, true, false, true, {0, 0});
        tree_->string_id_ = "media";
        window_->add_item(tree_);
        a_ = add(nullptr, "A", 10);
        a1_ = add(a_, "A1", 11);
        a1a_ = add(a1_, "A1a", 12);
        a2_ = add(a_, "A2", 13);
        b_ = add(nullptr, "B", 20);
        // New list items start collapsed.
        for (int32_t row = 0; row < 5; ++row)
            tree_->expand_item(row, false);
        root()->event_queue_.clear();
    }

    list_item* add(list_item* parent, const std::string& name, int32_t custom_id)
    {
        auto* it = new list_item(name, custom_id);
        it->string_id_ = name + "-sid";
        tree_->add_sub_item(parent, it);
        return it;
    }

    std::vector<int32_t> queued_kinds()
    {
        std::vector<int32_t> kinds;
        for (const event& e : root()->event_queue_)
            kinds.push_back(e.et);
        return kinds;
    }

    std::vector<bool> rows_shown()
    {
        std::vector<bool> shown;
        for (item* row : tree_->items_)
            shown.push_back(row->visible_);
        return shown;
    }

    widget* window_ = nullptr;
    list* tree_ = nullptr;
    list_item* a_ = nullptr;
    list_item* a1_ = nullptr;
    list_item* a1a_ = nullptr;
    list_item* a2_ = nullptr;
    list_item* b_ = nullptr;
};

TEST_F(list_test, rows_keep_their_order_numbers_and_depths)
{
    EXPECT_EQ(tree_->get_list_items(), (std::vector<list_item*>{a_, a1_, a1a_, a2_, b_}));
    for (int32_t r = 0; r < 5; ++r)
    {
        EXPECT_EQ(tree_->get_list_item(r)->row_index_, r);
        EXPECT_EQ(tree_->get_list_item(r)->get_parent()->get_parent(), tree_);
    }
    EXPECT_EQ(a1a_->depth_, 2);
    EXPECT_EQ(tree_->max_depth_, 2);
    EXPECT_EQ(tree_->get_children(a_), (std::vector<list_item*>{a1_, a2_}));
    EXPECT_EQ(tree_->get_descendants(a_), (std::vector<list_item*>{a1_, a1a_, a2_}));
    EXPECT_TRUE(tree_->get_children(b_).empty());
    EXPECT_TRUE(tree_->get_children(nullptr).empty());
    EXPECT_EQ(tree_->get_parent_row(a1a_), a1_);
    EXPECT_EQ(tree_->get_parent_row(a2_), a_);
    EXPECT_EQ(tree_->get_parent_row(b_), nullptr);
    EXPECT_TRUE(tree_->is_descendant(a_, a1a_));
    EXPECT_FALSE(tree_->is_descendant(a1_, a2_));
    EXPECT_FALSE(tree_->is_descendant(nullptr, a2_));
    EXPECT_EQ(tree_->get_row_index(13), 3);
    EXPECT_EQ(tree_->get_row_index(99), -1);
    EXPECT_EQ(tree_->find_item_by_custom_id(20), b_);

    // Inserting at the front shifts the selection and renumbers.
    tree_->set_selected_index(1);
    tree_->insert_item(new list_item("first", 1), 0, 0);
    EXPECT_EQ(tree_->current_index_, 2);
    EXPECT_EQ(tree_->selected_indices_, (std::vector<int32_t>{2}));
    EXPECT_EQ(a1_->row_index_, 2);
    EXPECT_EQ(tree_->get_list_item(0)->label_, "first");
}

TEST_F(list_test, collapsing_hides_and_deselects_the_subtree_then_tells_selection_before_collapse)
{
    tree_->set_selected_index(2);
    ASSERT_TRUE(a1a_->value_);
    tree_->collapse_item(0, false);
    EXPECT_TRUE(a_->collapsed_);
    EXPECT_FALSE(a1_->collapsed_) << "not recursive";
    EXPECT_EQ(tree_->current_index_, -1);
    EXPECT_TRUE(tree_->selected_indices_.empty());
    EXPECT_FALSE(a1a_->value_);
    EXPECT_EQ(rows_shown(), (std::vector<bool>{true, false, false, false, true}));
    ASSERT_EQ(queued_kinds(), (std::vector<int32_t>{13, 19}));
    const event& collapsed = root()->event_queue_[1];
    EXPECT_EQ(collapsed.type, item_type::list);
    EXPECT_EQ(collapsed.id, 5);
    EXPECT_EQ(collapsed.s_id, "media");
    EXPECT_EQ(collapsed.en, "A");
    EXPECT_EQ(collapsed.c_id, 10);
    EXPECT_EQ(collapsed.cs_id, "A-sid");
    EXPECT_EQ(root()->event_queue_[0].i, -1);

    root()->event_queue_.clear();
    tree_->collapse_item(0, true);
    EXPECT_TRUE(root()->event_queue_.empty()) << "already collapsed: nothing, not even an event";
    tree_->collapse_item(4, false);
    EXPECT_EQ(queued_kinds(), (std::vector<int32_t>{19})) << "no descendants: no selection event";
    tree_->collapse_item(9, false);
    EXPECT_EQ(queued_kinds(), (std::vector<int32_t>{19}));

    tree_->expand_item(0, true);
    EXPECT_EQ(rows_shown(), (std::vector<bool>{true, true, true, true, true}));
}

TEST_F(list_test, expanding_the_ancestors_goes_nearest_first)
{
    auto* deepest = add(a1a_, "A1a-x", 14);
    ASSERT_EQ(deepest->depth_, 3);
    tree_->collapse_item(2, false);
    tree_->collapse_item(1, false);
    tree_->collapse_item(0, false);
    root()->event_queue_.clear();
    tree_->set_ancestors_expanded(14, true);
    ASSERT_EQ(root()->event_queue_.size(), 3u);
    EXPECT_EQ(root()->event_queue_[0].c_id, 12);
    EXPECT_EQ(root()->event_queue_[1].c_id, 11);
    EXPECT_EQ(root()->event_queue_[2].c_id, 10);
    for (const event& e : root()->event_queue_)
        EXPECT_EQ(e.et, 20);
    EXPECT_EQ(rows_shown(), (std::vector<bool>(6, true)));

    root()->event_queue_.clear();
    tree_->set_ancestors_expanded(14, false);
    EXPECT_EQ(queued_kinds(), (std::vector<int32_t>{13, 19, 13, 19, 13, 19}));
    EXPECT_TRUE(a_->collapsed_ && a1_->collapsed_ && a1a_->collapsed_);
    tree_->set_ancestors_expanded(999, true);
    EXPECT_EQ(root()->event_queue_.size(), 6u);
}

TEST_F(list_test, removing_children_takes_their_subtrees_and_moves_the_selection_up)
{
    tree_->selection_mode_ = 2;
    tree_->set_selection({4, 1}, 4);
    tree_->remove_children(a_);
    EXPECT_EQ(tree_->get_list_items(), (std::vector<list_item*>{a_, b_}));
    EXPECT_EQ(tree_->selected_indices_, (std::vector<int32_t>{1}));
    EXPECT_EQ(tree_->current_index_, 1);
    EXPECT_EQ(b_->row_index_, 1);
    EXPECT_EQ(tree_->max_depth_, 0);
    EXPECT_EQ(tree_->get_index_size(), window_->get_index_size() - 1);

    tree_->remove_children(b_);
    EXPECT_EQ(tree_->items_.size(), 2u);
}

TEST_F(list_test, removing_rows_by_index_and_count)
{
    tree_->remove_rows(9, 2);
    EXPECT_EQ(tree_->items_.size(), 5u);
    tree_->remove_rows(3, 1);
    EXPECT_EQ(tree_->get_list_items(), (std::vector<list_item*>{a_, a1_, a1a_, b_}));
    tree_->remove_rows(1, -1);
    EXPECT_EQ(tree_->get_list_items(), (std::vector<list_item*>{a_}))
        << "a negative count removes to the end";
    tree_->remove_list_items({a_});
    EXPECT_TRUE(tree_->items_.empty());
    EXPECT_EQ(tree_->get_index_size(), 0u);
}

TEST_F(list_test, selection_bookkeeping)
{
    tree_->add_selected_index(3);
    tree_->add_selected_index(3);
    tree_->add_selected_index(5);
    tree_->add_selected_index(-1);
    EXPECT_EQ(tree_->selected_indices_, (std::vector<int32_t>{3}));
    EXPECT_TRUE(a2_->value_);

    tree_->set_selection({0, 1}, 1);
    EXPECT_EQ(tree_->selected_indices_, (std::vector<int32_t>{3})) << "only in multiple selection";
    tree_->selection_mode_ = 2;
    tree_->set_selection({0, 7, 1, -2}, 1);
    EXPECT_EQ(tree_->selected_indices_, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(tree_->current_index_, 1);
    EXPECT_EQ(tree_->anchor_index_, 1);
    EXPECT_FALSE(a2_->value_);

    tree_->select_with_descendants(a_, true);
    EXPECT_EQ(tree_->selected_indices_, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(tree_->current_index_, 0);
    tree_->select_with_descendants(a_, false);
    EXPECT_EQ(tree_->selected_indices_, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(tree_->current_index_, 1);
    tree_->collapse_item(1, false);
    tree_->select_with_descendants(a_, true);
    EXPECT_EQ(tree_->selected_indices_, (std::vector<int32_t>{0, 1, 3})) << "hidden rows stay out";
}

TEST_F(list_test, rows_under_a_point_and_the_drop_marker)
{
    window_->update_size();
    const vector2i first = tree_->items_[0]->position_;
    const vector2i second = tree_->items_[1]->position_;
    const int32_t row_height = tree_->items_[0]->get_size().y();
    int32_t row = -2;
    tree_->row_at_point(a1_->get_parent()->position_ + a1_->position_ + vector2i(2, 2), row);
    EXPECT_EQ(row, 1);
    tree_->row_at_point({-50, -50}, row);
    EXPECT_EQ(row, -1);

    // Over the first row, before it: the marker stays on the first row.
    tree_->drop_position_ = first + vector2i(5, 1);
    const vector2i marker = tree_->get_drop_marker_position();
    EXPECT_EQ(marker.y(), first.y() + a_->position_.y());
    EXPECT_GE(marker.y(), first.y());

    // Over the second row, before it: half the spacing and two above.
    tree_->drop_position_ = second + vector2i(5, 1);
    EXPECT_EQ(tree_->get_drop_marker_position().y(),
              second.y() + a1_->position_.y() - tree_->spacing_ / 2 - 2);

    // Past the middle of the last row: after it.
    const item* last = tree_->items_.back();
    tree_->drop_position_ = last->position_ + vector2i(5, row_height - 1);
    EXPECT_EQ(tree_->get_drop_marker_position().y(),
              last->position_.y() + b_->position_.y() + row_height - 2);

    list empty("empty", 6, true, false, true, {0, 0});
    EXPECT_EQ(empty.get_drop_marker_position(), vector2i(0, 0));
    empty.row_at_point({1, 1}, row);
    EXPECT_EQ(row, -1);
}

TEST_F(list_test, row_events_reach_the_list_and_arrows_fold_rows)
{
    tree_->callback_ = [this](event& e) { received_.push_back(e); };
    event renamed;
    renamed.type = item_type::list_item;
    renamed.et = 7;
    renamed.id = 3;
    renamed.s = "new name";
    tree_->on_row_event(renamed);
    event ignored = renamed;
    ignored.et = 12;
    tree_->on_row_event(ignored);
    event arrow;
    arrow.type = item_type::button;
    arrow.et = 0;
    arrow.id = 0;
    arrow.b = false;
    tree_->on_row_event(arrow);
    root()->process_events();
    ASSERT_EQ(received_kinds(), (std::vector<int32_t>{7, 13, 19}));
    EXPECT_EQ(received_[0].type, item_type::list);
    EXPECT_EQ(received_[0].id, 5);
    EXPECT_EQ(received_[0].i, 3);
    EXPECT_EQ(received_[0].s, "new name");
    EXPECT_TRUE(a_->collapsed_);
}

TEST_F(list_test, combo_and_contextual_menu_clear_to_an_empty_usable_state)
{
    combo choice("choice", 40);
    choice.add_entry({"one", 1});
    choice.add_entry({"two", 2});
    choice.set_selected_index(1);
    choice.clear();
    EXPECT_EQ(choice.size(), 0);
    EXPECT_EQ(choice.selected_index_, -1);
    EXPECT_EQ(choice.get_selected_index(), -1);
    EXPECT_EQ(choice.label_, "two") << "the shown text stays until the next selection";
    choice.add_entry({"three", 3});
    EXPECT_EQ(choice.label_, "three");

    contextual_menu menu("menu", 41, nullptr);
    menu.add(menu_button("Cut", 42));
    auto* sub = new contextual_menu("More", 43, nullptr);
    menu.insert_item(sub);
    ASSERT_EQ(menu.sub_menus_.size(), 1u);
    widget* old_panel = menu.items_w_;
    menu.clear();
    EXPECT_NE(menu.items_w_, nullptr);
    EXPECT_TRUE(menu.sub_menus_.empty());
    EXPECT_TRUE(menu.sub_menu_toggles_.empty());
    EXPECT_EQ(menu.item_width_, 0);
    EXPECT_EQ(menu.items_, (std::vector<item*>{menu.items_w_}));
    EXPECT_TRUE(menu.items_w_->items_.empty());
    EXPECT_FALSE(menu.items_w_->pointer_sensitive_);
    EXPECT_TRUE(menu.items_w_->background_without_bar_);
    EXPECT_EQ(menu.find_item(42, 0), nullptr);
    EXPECT_EQ(menu.find_item(43, 0), nullptr);
    (void)old_panel;
    menu.add(menu_button("Paste", 44));
    EXPECT_EQ(menu.items_w_->items_.size(), 1u);
}

} // namespace
} // namespace krel::kglui::test
