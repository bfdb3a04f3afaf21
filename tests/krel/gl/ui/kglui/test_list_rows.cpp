// List rows as tables of operations -> (names, depths, row indices,
// selection, current, anchor): inserts shifting the selection, sub-items
// placed after the whole subtree, a subtree removed in one pass however deep,
// expanders at depth x 20 of row-height size and indentation that cannot
// overflow; and the combo ignoring an applied index that is not an int.
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/list.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace krel::kglui::test
{
namespace
{

class list_rows_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        window_ = add_window(1);
        tree_ = new list("tree", 5, true, false, true, {0, 0});
        tree_->set_selection_mode(2);
        window_->add_item(tree_);
    }

    list_item* add(list_item* parent, const std::string& name)
    {
        auto* it = new list_item(name, int32_t(name.size()));
        tree_->add_sub_item(parent, it);
        return it;
    }

    // "name/depth" of every row in order; each row's index must match its place.
    std::string rows()
    {
        std::string text;
        int32_t k = 0;
        for (list_item* it : tree_->get_list_items())
        {
            EXPECT_EQ(it->row_index_, k++) << it->get_label();
            text += (text.empty() ? "" : " ") + it->get_label() + "/" + std::to_string(it->depth_);
        }
        return text;
    }

    widget* window_ = nullptr;
    list* tree_ = nullptr;
};

TEST_F(list_rows_test, inserts_shift_selection_current_and_anchor)
{
    struct row
    {
        const char* what;
        int32_t insert_at;
        std::string rows;
        std::vector<int32_t> selected;
        int32_t current, anchor;
    };
    // Before each case: A B C D with B and D selected, current D, anchor B.
    const row rows_table[] = {
        {"at the front", 0, "N/0 A/0 B/0 C/0 D/0", {2, 4}, 4, 2},
        {"between the selected rows", 2, "A/0 B/0 N/0 C/0 D/0", {1, 4}, 4, 1},
        {"at the end", 4, "A/0 B/0 C/0 D/0 N/0", {1, 3}, 3, 1},
        {"past the end appends", 99, "A/0 B/0 C/0 D/0 N/0", {1, 3}, 3, 1},
    };
    for (const row& r : rows_table)
    {
        tree_->clear();
        for (const char* name : {"A", "B", "C", "D"})
            add(nullptr, name);
        tree_->set_selection({1, 3}, 3);
        tree_->anchor_index_ = 1;
        tree_->insert_item(new list_item("N", 0), r.insert_at, 0);
        EXPECT_EQ(rows(), r.rows) << r.what;
        std::vector<int32_t> selected = tree_->selected_indices_;
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(selected, r.selected) << r.what;
        EXPECT_EQ(tree_->current_index_, r.current) << r.what;
        EXPECT_EQ(tree_->anchor_index_, r.anchor) << r.what;
    }
}

TEST_F(list_rows_test, sub_items_go_after_the_whole_subtree_and_removal_takes_it_whole)
{
    list_item* a = add(nullptr, "A");
    list_item* a1 = add(a, "A1");
    add(a1, "A1a");
    add(nullptr, "B");
    add(a, "A2");
    EXPECT_EQ(rows(), "A/0 A1/1 A1a/2 A2/1 B/0");
    add(a1, "A1b");
    EXPECT_EQ(rows(), "A/0 A1/1 A1a/2 A1b/2 A2/1 B/0");

    tree_->set_selection({2, 5}, 5);
    tree_->anchor_index_ = 2;
    tree_->remove_item(a1);
    EXPECT_EQ(rows(), "A/0 A2/1 B/0");
    EXPECT_EQ(tree_->selected_indices_, std::vector<int32_t>{2}) << "B moved up; A1a went with its parent";
    EXPECT_EQ(tree_->current_index_, 2);
    EXPECT_EQ(tree_->anchor_index_, -1);
    EXPECT_EQ(tree_->max_depth_, 1);
}

TEST_F(list_rows_test, a_deep_chain_is_removed_in_one_pass)
{
    // Each row one level below the previous: a removal that recursed one
    // level per call would nest thousands of calls.
    constexpr int depth = 3000;
    std::vector<list_item*> built;
    tree_->lock_update_size();
    list_item* parent = nullptr;
    for (int k = 0; k < depth; ++k)
    {
        auto* it = new list_item("r" + std::to_string(k), k);
        tree_->insert_item(it, k, k);
        built.push_back(it);
        parent = it;
    }
    add(nullptr, "tail");
    tree_->unlock_update_size(false);
    ASSERT_EQ(tree_->get_list_items().size(), size_t(depth) + 1);
    EXPECT_EQ(parent->depth_, depth - 1);
    tree_->set_selection({depth}, depth);
    tree_->remove_item(built[1]);
    EXPECT_EQ(tree_->get_list_items().size(), 2u);
    EXPECT_EQ(rows(), "r0/0 tail/0");
    EXPECT_EQ(tree_->selected_indices_, std::vector<int32_t>{1});
    EXPECT_EQ(tree_->current_index_, 1);
}

TEST_F(list_rows_test, expanders_sit_at_depth_times_20_and_huge_depths_do_not_overflow)
{
    tree_->set_items_size(200, 18);
    list_item* a = add(nullptr, "A");
    list_item* a1 = add(a, "A1");
    list_item* leaf = add(a1, "A1a");
    for (int32_t row = 0; row < 3; ++row)
        tree_->expand_item(row, false);
    tree_->layout();
    struct expect
    {
        list_item* it;
        int32_t depth;
        bool expander;
    };
    for (const expect& e : {expect{a, 0, true}, expect{a1, 1, true}, expect{leaf, 2, false}})
    {
        container* row = e.it->get_parent();
        ASSERT_NE(row, nullptr);
        item* arrow = nullptr;
        for (item* child : row->items_)
            if (child->get_type() == item_type::button)
                arrow = child;
        ASSERT_NE(arrow, nullptr);
        EXPECT_EQ(arrow->is_visible(), e.expander) << e.it->get_label();
        if (e.expander)
        {
            EXPECT_EQ(arrow->position_.x(), e.depth * 20) << e.it->get_label();
            EXPECT_EQ(arrow->get_size(), vector2i(18, 18));
        }
        EXPECT_EQ(e.it->position_.x(), e.depth * 20 + 18) << e.it->get_label();
    }

    leaf->depth_ = std::numeric_limits<int32_t>::max() / 4;
    tree_->layout();
    EXPECT_GT(leaf->position_.x(), 0) << "clamped, not wrapped round";

    EXPECT_EQ(list_item("x", 1).sub_text_skin_type_, 46) << "the sub-text skin has a default";
}

TEST_F(list_rows_test, flat_lists_fixed_and_automatic_sizes_and_expanders_without_rows)
{
    auto expander_of = [](list_item* it) { return it->get_parent()->items_.at(0); };

    // Flat: no expanders, every item at x 0; automatic size: the widest.
    list_item* short_one = add(nullptr, "A");
    list_item* long_one = add(nullptr, "A much longer row name");
    tree_->layout();
    for (list_item* it : {short_one, long_one})
    {
        EXPECT_FALSE(expander_of(it)->is_visible());
        EXPECT_EQ(it->position_.x(), 0);
    }
    EXPECT_EQ(short_one->get_size().x(), long_one->get_size().x());
    EXPECT_EQ(tree_->items_size_.x(), long_one->get_size().x());

    // An item flagged as having sub-items shows its expander without any.
    short_one->has_sub_items_ = true;
    add(short_one, "child");
    tree_->remove_item_at(1);
    ASSERT_EQ(tree_->max_depth_, 0);
    tree_->max_depth_ = 1; // a tree whose children come later
    tree_->layout();
    EXPECT_TRUE(expander_of(short_one)->is_visible());
    EXPECT_FALSE(expander_of(long_one)->is_visible());

    // A fixed size holds through layouts and for later rows.
    tree_->set_items_size(200, 30);
    list_item* later = add(nullptr, "later");
    tree_->layout();
    for (list_item* it : tree_->get_list_items())
        EXPECT_EQ(it->get_size(), vector2i(200, 30)) << it->get_label();
    EXPECT_FALSE(tree_->auto_size_mode_);
    EXPECT_EQ(later->get_size(), vector2i(200, 30));

    // Expanding an expanded row sends nothing; with all, the whole subtree
    // opens.
    tree_->clear();
    list_item* a = add(nullptr, "A");
    list_item* a1 = add(a, "A1");
    list_item* a1a = add(a1, "A1a");
    root()->process_events();
    tree_->callback_ = [this](event& e) { received_.push_back(e); };
    tree_->expand_item(0, true);
    EXPECT_FALSE(a->collapsed_);
    EXPECT_FALSE(a1->collapsed_);
    EXPECT_FALSE(a1a->collapsed_);
    tree_->expand_item(0, false);
    root()->process_events();
    EXPECT_EQ(received_kinds(), std::vector<int32_t>{20});
}

// Counts the list's own layouts.
class counting_list : public list
{
  public:
    counting_list() : list("counted", 6, true, false, true, {0, 0}) {}
    void layout() override
    {
        ++layouts;
        list::layout();
    }
    int layouts = 0;
};

TEST_F(list_rows_test, one_relayout_places_every_row_once)
{
    // Placing a row resizes its item, whose update reaches the list: that
    // must not lay the whole list out again for each row.
    for (bool fixed_size : {false, true})
    {
        auto* counted = new counting_list();
        window_->add_item(counted);
        if (fixed_size)
            counted->set_items_size(150, 16);
        std::vector<list_item*> items;
        for (int k = 0; k < 200; ++k)
            items.push_back(new list_item("row " + std::to_string(k), k));
        counted->add_items(items);
        for (int k = 0; k < 200; ++k)
            items[size_t(k)]->depth_ = k % 3;
        counted->update_max_depth();
        for (int32_t row = 0; row < 200; ++row)
            items[size_t(row)]->collapsed_ = false;
        counted->layouts = 0;
        counted->update_size();
        EXPECT_EQ(counted->layouts, 1) << (fixed_size ? "fixed size" : "automatic size");
        EXPECT_EQ(counted->items_[199]->position_.y(), counted->items_[0]->position_.y() + 199 * (16 + 2));
        counted->layouts = 0;
        counted->layout();
        EXPECT_EQ(counted->layouts, 1);
        counted->layouts = 0;
        counted->add_items(std::vector<list_item*>{new list_item("one more", 200)});
        EXPECT_EQ(counted->layouts, 1) << "add_items lays out once";
    }
}

TEST_F(list_rows_test, a_combo_ignores_an_applied_index_that_is_not_an_int)
{
    combo c("choice", 8);
    for (const char* name : {"Cab", "Aba", "Zed"})
        c.add_entry({name, 0});
    c.selected_index_ = 1;
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -3e9})
    {
        event e(item_type::combo, 8);
        e.et = 13;
        e.ad = bad;
        c.apply_event(e);
        EXPECT_EQ(c.selected_index_, 1) << bad;
    }
    event e(item_type::combo, 8);
    e.et = 13;
    e.ad = 2;
    c.apply_event(e);
    EXPECT_EQ(c.selected_index_, 2);
}

} // namespace
} // namespace krel::kglui::test
