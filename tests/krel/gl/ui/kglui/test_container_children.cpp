// Container children: adding, inserting and every removal form with their
// ownership and relayout, the id index of every ancestor, the lookups, the
// value setters, the typed adds, the contextual menu's entries and the
// cycling of the top containers.
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/check_box.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/slider_2d.h"
#include "krel/gl/ui/kglui/slider_ltc.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <cmath>
#include <gtest/gtest.h>

namespace krel::kglui::test
{
namespace
{

using children_test = ui_fixture;

// Counts the deletions of its instances.
class tracked_item : public plain_item
{
  public:
    tracked_item(int32_t id, int* deleted) : plain_item("", id), deleted_(deleted) {}
    ~tracked_item() override { ++*deleted_; }

  private:
    int* deleted_;
};

class counting_widget : public widget
{
  public:
    explicit counting_widget(int32_t id) : widget("w", id, true, false, true, {0, 0}) {}
    // Counts the layouts that ran (a locked update lays nothing out).
    void layout() override
    {
        ++updates;
        widget::layout();
    }
    int updates = 0;
};

TEST_F(children_test, insert_and_add_set_the_parent_place_the_child_and_relayout)
{
    counting_widget w(1);
    int deleted = 0;
    auto* a = new tracked_item(10, &deleted);
    auto* b = new tracked_item(11, &deleted);
    auto* c = new tracked_item(12, &deleted);
    auto* d = new tracked_item(13, &deleted);
    w.add_item(a);
    w.insert_item(0, b);
    w.insert_item(99, c);
    const int updates = w.updates;
    w.insert_item(-1, d);
    EXPECT_EQ(w.updates, updates + 1);
    EXPECT_EQ(w.items_, (std::vector<item*>{b, a, c, d}));
    for (item* it : w.items_)
        EXPECT_EQ(it->get_parent(), &w);
    EXPECT_EQ(w.find_item(12, 0), c);

    // Adding a child of another container moves it.
    widget other("other", 2, true, false, true, {0, 0});
    other.add_item(a);
    EXPECT_EQ(w.items_, (std::vector<item*>{b, c, d}));
    EXPECT_EQ(w.find_item(10, 0), nullptr);
    EXPECT_EQ(other.find_item(10, 0), a);
    EXPECT_EQ(deleted, 0);
}

TEST_F(children_test, a_null_child_is_reported_by_the_container_and_ignored_silently_by_a_widget)
{
    container plain("plain", 1, true, false, true, {0, 0});
    plain.add_item(nullptr);
    plain.insert_item(0, nullptr);
    EXPECT_TRUE(logged("item != 0"));
    EXPECT_TRUE(plain.items_.empty());
    log_manager::destroy_instance();
    widget w("w", 2, true, false, true, {0, 0});
    w.add_item(nullptr);
    EXPECT_FALSE(logged("item != 0"));
    w.add_items({nullptr, new plain_item("", 3), nullptr});
    EXPECT_EQ(w.items_.size(), 1u);
}

TEST_F(children_test, removals_delete_only_when_told_and_ignore_what_is_out_of_range)
{
    int deleted = 0;
    counting_widget w(1);
    std::vector<tracked_item*> kids;
    for (int32_t k = 0; k < 3; ++k)
    {
        kids.push_back(new tracked_item(20 + k, &deleted));
        w.add_item(kids.back());
    }

    int updates = w.updates;
    w.remove_item_at(5, true);
    w.remove_item_at(-1, true);
    EXPECT_EQ(w.updates, updates) << "an index out of range does nothing at all";
    tracked_item stranger(99, &deleted);
    w.remove_item(&stranger, true);
    EXPECT_EQ(w.updates, updates + 1) << "removing a non-child still relayouts";

    w.remove_item(kids[1], false);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(kids[1]->get_parent(), nullptr);
    EXPECT_EQ(w.find_item(21, 0), nullptr);
    delete kids[1];
    EXPECT_EQ(deleted, 1);

    w.remove_item_at(0, true);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(w.items_, (std::vector<item*>{kids[2]}));

    for (int32_t k = 0; k < 3; ++k)
        w.add_item(new tracked_item(30 + k, &deleted));
    updates = w.updates;
    w.remove_items_at({-4, 0, 9, 2}, true);
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(w.updates, updates + 1) << "one relayout for the whole list";
    EXPECT_EQ(w.items_.size(), 2u);
    item* kept = w.items_[1];
    w.remove_items({kept, &stranger}, false);
    EXPECT_EQ(w.items_.size(), 1u);
    EXPECT_EQ(kept->get_parent(), nullptr);
    delete kept;
    EXPECT_EQ(deleted, 5);
}

TEST_F(children_test, remove_range_deletes_the_run_that_exists)
{
    struct
    {
        int32_t start, count;
        size_t left;
        int deleted;
    } cases[] = {{1, 10, 1, 2}, {3, 1, 3, 0}, {-1, 2, 3, 0}, {0, 0, 3, 0}, {0, 3, 0, 3}, {2, -1, 3, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.start) + ", " + std::to_string(c.count));
        int deleted = 0;
        widget w("w", 1, true, false, true, {0, 0});
        for (int32_t k = 0; k < 3; ++k)
            w.add_item(new tracked_item(40 + k, &deleted));
        w.remove_range(c.start, c.count);
        EXPECT_EQ(w.items_.size(), c.left);
        EXPECT_EQ(deleted, c.deleted);
        EXPECT_EQ(w.get_index_size(), c.left);
    }
}

TEST_F(children_test, every_ancestor_finds_grandchildren_until_their_parent_is_removed)
{
    widget* top = add_window(1);
    auto* middle = new widget("middle", 2, true, false, true, {0, 0});
    auto* inner = new widget("inner", 3, true, false, true, {0, 0});
    auto* leaf = new plain_item("leaf", 4);
    inner->add_item(leaf);
    middle->add_item(inner);
    top->add_item(middle);
    auto* late = new plain_item("late", 5);
    inner->add_item(late);
    for (container* c : {static_cast<container*>(top), static_cast<container*>(middle)})
    {
        EXPECT_EQ(c->find_item(4, 0), leaf);
        EXPECT_EQ(c->find_item(5, 0), late);
        EXPECT_EQ(c->find_item(3, 0), inner);
    }
    EXPECT_EQ(root()->find_item_by_id(5), late);

    top->remove_item(middle, true);
    EXPECT_EQ(top->find_item(4, 0), nullptr);
    EXPECT_EQ(top->find_item(5, 0), nullptr);
    EXPECT_EQ(top->get_index_size(), 0u);
    EXPECT_EQ(root()->find_item_by_id(5), nullptr);
}

TEST_F(children_test, an_item_whose_id_changed_leaves_no_entry_behind_when_removed)
{
    // The index used to keep the pair of the old id, so lookups returned the
    // deleted item.
    widget* top = add_window(1);
    auto* panel = new widget("panel", 2, true, false, true, {0, 0});
    top->add_item(panel);
    auto* child = new plain_item("child", 50);
    panel->add_item(child);
    child->id_ = 51;
    child->string_id_ = "renamed";
    panel->remove_item(child, true);
    EXPECT_EQ(top->find_item(50, 0), nullptr);
    EXPECT_EQ(panel->find_item(50, 0), nullptr);
    EXPECT_EQ(top->find_item(51, 0), nullptr);
    EXPECT_EQ(top->get_index_size(), 1u) << "only the panel";

    auto* nested = new widget("nested", 60, true, false, true, {0, 0});
    auto* deep = new plain_item("deep", 61);
    nested->add_item(deep);
    panel->add_item(nested);
    deep->id_ = 62;
    top->remove_item(panel, true);
    EXPECT_EQ(top->find_item(61, 0), nullptr);
    EXPECT_EQ(top->get_index_size(), 0u);
}

TEST_F(children_test, lookups_by_id_string_id_type_and_index)
{
    widget* top = add_window(7);
    top->string_id_ = "top";
    auto* same_id = new plain_item("same", 7);
    top->add_item(same_id);
    auto* tagged = new plain_item("tagged", invalid_id);
    tagged->string_id_ = "only-by-name";
    top->add_item(tagged);
    auto* text = new label("text", 8);
    text->string_id_ = "t";
    top->add_item(text);

    EXPECT_EQ(top->find_item(7, 0), top) << "the container itself first";
    EXPECT_EQ(top->find_item(7, "top", item_type::label), top) << "no type test for the container itself";
    EXPECT_EQ(top->find_item(7, item_type::button), top);
    EXPECT_EQ(top->find_item(invalid_id, 0), nullptr);
    EXPECT_EQ(top->find_item(invalid_id, "", 0), nullptr);
    EXPECT_EQ(top->find_item(invalid_id, "only-by-name", 0), tagged);
    EXPECT_EQ(top->find_item(8, "t", item_type::label), text);
    EXPECT_EQ(top->find_item(8, "t", item_type::button), nullptr);
    EXPECT_EQ(top->find_item(8, "x", 0), nullptr);
    EXPECT_EQ(top->find_items(7, 0), (std::vector<item*>{top, same_id}));
    EXPECT_EQ(top->find_items(7, item_type::label), (std::vector<item*>{top}));
    EXPECT_TRUE(top->find_items(invalid_id, 0).empty());
    EXPECT_EQ(top->get_items_of_type(item_type::label), (std::vector<item*>{text}));
    EXPECT_EQ(top->get_first_item_of_type(item_type::button), same_id);
    EXPECT_EQ(top->get_child(2), text);
    EXPECT_EQ(top->get_child(3), nullptr);
    EXPECT_EQ(top->get_child(-1), nullptr);
    EXPECT_EQ(top->get_child(2, item_type::label), text);
    EXPECT_EQ(top->get_child(2, item_type::button), nullptr);
    EXPECT_TRUE(top->contains(text));
    EXPECT_FALSE(top->contains(static_cast<const item*>(nullptr)));
}

TEST_F(children_test, the_item_at_a_point_walks_the_tree_from_the_front)
{
    widget* top = add_window(1);
    top->has_bar_ = true;
    top->set_size(200, 200);
    auto* back = new plain_item("back", 2);
    back->set_size(100, 50);
    back->set_position(10, 30);
    top->add_item(back);
    auto* front = new plain_item("front", 3);
    front->set_size(100, 50);
    front->set_position(50, 40);
    top->add_item(front);
    auto* panel = new widget("panel", 4, true, false, true, {0, 0});
    panel->set_size(60, 60);
    panel->set_position(120, 120);
    top->add_item(panel);
    auto* inner = new plain_item("inner", 5);
    inner->set_size(20, 20);
    inner->set_position(10, 10);
    panel->add_item(inner);
    const hit_test_options normal{false, true, true};

    struct
    {
        vector2i point;
        hit_test_options options;
        item* expected;
    } cases[] = {
        {{5, 5}, normal, top},                     // title bar
        {{20, 35}, normal, back},                  // only the back child
        {{60, 45}, normal, front},                 // both: the later one covers
        {{135, 135}, normal, inner},               // inside a child container
        {{125, 125}, normal, panel},               // the child container itself
        {{135, 135}, {true, true, true}, panel},   // containers only
        {{135, 135}, {false, false, true}, panel}, // not entering child containers
        {{5, 190}, normal, top},                   // the container itself
        {{201, 50}, normal, nullptr},              // outside
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.point.x()) + "," + std::to_string(c.point.y()));
        EXPECT_EQ(top->get_item_at_point(c.point, c.options), c.expected);
    }

    front->pointer_sensitive_ = false;
    EXPECT_EQ(top->get_item_at_point({60, 45}, normal), back);
    EXPECT_EQ(top->get_item_at_point({60, 45}, {false, true, false}), front);
    front->visible_ = false;
    EXPECT_EQ(top->get_item_at_point({60, 45}, {false, true, false}), back);
    panel->enabled_ = false;
    EXPECT_EQ(top->get_item_at_point({135, 135}, normal), top);
    top->minimise();
    EXPECT_EQ(top->get_item_at_point({20, 35}, normal), nullptr) << "only the title bar remains";
}

TEST_F(children_test, value_setters_and_getters_by_id)
{
    widget* top = add_window(1);
    auto* level = top->add(slider("level", 10, 0.5, 0.0, 1.0));
    auto* position = top->add(slider_ltc("position", 11, 0.0, 0.0, 100.0));
    auto* pad = top->add(slider_2d("pad", 12, {0, 0}, {-1, -1}, {1, 1}));
    auto* on = top->add(toggle("on", 13, false));
    auto* box = new check_box("box", 14, false);
    top->add_item(box);
    combo modes_prototype("modes", 15);
    auto* modes = top->add(modes_prototype);
    modes->add_entry({"a", 100});
    modes->add_entry({"b", 200});

    EXPECT_TRUE(top->set_slider_value(10, 3.5, false));
    EXPECT_EQ(level->value_, 3.5) << "stored without clamping";
    EXPECT_EQ(level->value_text_, "level: 3.50");
    EXPECT_EQ(top->get_slider_value(10), 3.5);
    EXPECT_TRUE(top->set_slider_value(99, 1.0, false)) << "always true when not direct";
    EXPECT_FALSE(top->set_slider_value(99, 1.0, true));
    EXPECT_TRUE(top->set_slider_value(13, 1.0, true)) << "a child with the id but another type";
    EXPECT_FALSE(on->value_);

    EXPECT_FALSE(top->set_slider_ltc_value(99, 1.0, false));
    EXPECT_TRUE(top->set_slider_ltc_value(11, 1830.0, false));
    EXPECT_EQ(position->timecode_text_, "00:01:01:00");
    EXPECT_TRUE(top->set_slider_2d_value(12, {0.25, 3.0}, true));
    EXPECT_EQ(pad->value_, vector2d(0.25, 3.0));
    EXPECT_EQ(top->get_slider_2d_value(12), vector2d(0.25, 3.0));
    EXPECT_TRUE(top->set_toggle_value(13, true, false));
    EXPECT_TRUE(top->get_toggle_value(13));
    EXPECT_TRUE(top->set_check_box_value(14, true, true));
    EXPECT_TRUE(box->value_);
    EXPECT_TRUE(top->set_combo_id(15, 200, false));
    EXPECT_EQ(top->get_combo_index(15), 1);
    EXPECT_EQ(modes->label_, "b");
    EXPECT_TRUE(top->set_combo_index(15, 7, false));
    EXPECT_EQ(top->get_combo_index(15), -1) << "an index outside the entries";

    EXPECT_EQ(top->get_slider_value(77), -1.0);
    EXPECT_EQ(top->get_slider_2d_value(77), vector2d(-1.0, -1.0));
    EXPECT_FALSE(top->get_toggle_value(77));
    EXPECT_EQ(top->get_combo_index(77), -1);

    EXPECT_TRUE(top->set_item_name(1, "renamed", false));
    EXPECT_EQ(top->label_, "renamed") << "every item with the id, the container included";
    EXPECT_TRUE(top->set_item_name(13, "switch", true));
    EXPECT_EQ(on->label_, "switch");
}

TEST_F(children_test, typed_adds_copy_the_prototype)
{
    widget* top = add_window(1);
    button prototype("Apply", 20);
    prototype.string_id_ = "apply";
    prototype.action_on_mouse_down_ = true;
    button* first = top->add(prototype);
    button* second = top->add(prototype);
    EXPECT_NE(first, &prototype);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->label_, "Apply");
    EXPECT_TRUE(first->action_on_mouse_down_);
    EXPECT_EQ(first->get_parent(), top);
    EXPECT_EQ(prototype.get_parent(), nullptr);
    EXPECT_EQ(top->find_items(20, item_type::button), (std::vector<item*>{first, second}));

    line divider("", invalid_id);
    divider.vertical_ = true;
    divider.line_width_ = 2.0f;
    line* copy = top->add(divider);
    EXPECT_TRUE(copy->vertical_);
    EXPECT_EQ(copy->line_width_, 2.0f);
    EXPECT_EQ(copy->size_, vector2i(120, 8));
}

TEST_F(children_test, contextual_menu_entries_share_the_widest_width_and_separators_are_six_high)
{
    contextual_menu menu("menu", 30, nullptr);
    menu.add(menu_button("Cut", 31));
    menu.add(menu_button("Copy", 32));
    menu.add_separator();
    const std::string wide_name = "A very long entry that is far wider than the default width";
    menu.add(menu_button(wide_name, 33));
    const int32_t wide = text_width(wide_name) + 8;
    ASSERT_GT(wide, 120);
    EXPECT_EQ(menu.item_width_, wide);
    menu.add(menu_button("Paste", 34));
    menu.add_separator();
    ASSERT_EQ(menu.items_w_->items_.size(), 6u);
    for (item* entry : menu.items_w_->items_)
        EXPECT_EQ(entry->get_size().x(), wide);
    EXPECT_EQ(menu.items_w_->items_[2]->get_size().y(), 6);
    EXPECT_EQ(menu.items_w_->items_[5]->get_size(), vector2i(wide, 6));
    EXPECT_EQ(menu.items_w_->items_[5]->second_color_, (color{1, 1, 1, 0.2}));
    EXPECT_FALSE(menu.items_w_->items_[5]->auto_colors_);
    EXPECT_EQ(menu.find_item(33, 0)->get_type(), item_type::menu_button);
}

TEST_F(children_test, string_ids_are_handed_down_unless_already_set)
{
    widget top("top", 1, true, false, true, {0, 0});
    auto* named = new plain_item("named", 2);
    named->string_id_ = "own";
    auto* bare = new plain_item("bare", 3);
    auto* inner = new widget("inner", 4, true, false, true, {0, 0});
    auto* deep = new plain_item("deep", 5);
    inner->add_item(deep);
    top.add_items({named, bare, inner});

    top.set_string_id("panel", true, false);
    EXPECT_EQ(top.string_id_, "panel");
    EXPECT_EQ(named->string_id_, "own");
    EXPECT_EQ(bare->string_id_, "panel");
    EXPECT_EQ(deep->string_id_, "panel");
    top.set_string_id("again", true, false);
    EXPECT_EQ(top.string_id_, "panel") << "a container with its own string id changes nothing unforced";
    top.set_string_id("forced", true, true);
    EXPECT_EQ(named->string_id_, "forced");
    EXPECT_EQ(deep->string_id_, "forced");
    top.set_string_id("alone", false, true);
    EXPECT_EQ(top.string_id_, "alone");
    EXPECT_EQ(bare->string_id_, "forced");
}

TEST_F(children_test, cycling_moves_top_containers_until_a_shown_one_has_moved)
{
    widget* a = add_window(1, "a");
    widget* b = add_window(2, "b");
    widget* c = add_window(3, "c");
    a->visible_ = false;
    root()->cycle_top_containers(true);
    EXPECT_EQ(root()->top_containers_, (std::vector<container*>{c, a, b}));
    root()->cycle_top_containers(false);
    EXPECT_EQ(root()->top_containers_, (std::vector<container*>{b, c, a}))
        << "the front-most is shown, so one move is enough";

    root()->set_hidden(true);
    root()->cycle_top_containers(true);
    EXPECT_EQ(root()->top_containers_, (std::vector<container*>{b, c, a}));
    root()->set_hidden(false);

    for (widget* w : {a, b, c})
        w->visible_ = false;
    root()->cycle_top_containers(true);
    EXPECT_TRUE(logged("assert_loop_counter < 100"));
}

} // namespace
} // namespace krel::kglui::test
