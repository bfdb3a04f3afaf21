// Menu entries, contextual menus and the menu bar through the root's mouse
// entries: key names and shortcut texts, entry widths and row shades, the
// context in every entry event, sub-menus flipping at the screen edge and
// moving above the status bar, and the bar's menu mode; the ownership
// refusals of insert_item and add_sub_menu.
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/key_names.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>

namespace krel::kglui::test
{
namespace
{

class menus_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 800;
        root()->screen_height_ = 600;
        record_application_events();
    }

    void press(int32_t x, int32_t y, int32_t button = 0) { root()->handle_mouse_button(x, y, button, 0); }
    void release(int32_t x, int32_t y, int32_t button = 0) { root()->handle_mouse_button(x, y, button, 1); }
    void move(int32_t x, int32_t y) { root()->handle_mouse_move(x, y); }

    // The middle of an entry of a menu, relative to the menu.
    static vector2i middle_of(const contextual_menu& m, const item* entry)
    {
        return m.items_w_->position_ + entry->position_ +
               vector2i(entry->get_size().x() / 2, entry->get_size().y() / 2);
    }

    static item* entry_at(const contextual_menu& m, size_t index) { return m.items_w_->items_.at(index); }
};

TEST_F(menus_test, key_names_and_shortcut_texts)
{
    struct row
    {
        key_entry entry;
        std::string text;
    };
    auto binding = [](int32_t key, bool ctrl, bool shift, bool alt)
    {
        key_entry e;
        e.key = key;
        e.ctrl = ctrl;
        e.shift = shift;
        e.alt = alt;
        return e;
    };
    const row rows[] = {
        {binding('K', true, true, true), "Ctrl+Shift+Alt+K"},
        {binding(112, false, false, false), "F1 "},
        {binding(113, false, true, false), "Shift+F2"},
        {binding(220, true, false, false), "Ctrl+"},
        {binding(96, false, false, true), "Alt+NUM 0"},
        {binding(46, false, false, false), "Del"},
        {binding(187, false, false, false), "+"},
    };
    for (const row& r : rows)
        EXPECT_EQ(get_shortcut_text(r.entry), r.text) << r.entry.key;
    EXPECT_EQ(get_key_name(3), "Break");
    EXPECT_EQ(get_key_name(12), "Break");
    EXPECT_EQ(get_key_name(222), "'");
    EXPECT_EQ(get_key_name(223), "");
}

TEST_F(menus_test, entries_share_the_widest_width_and_rows_alternate_skipping_lines_and_hidden_entries)
{
    menu_button short_button("Go", 1);
    EXPECT_EQ(short_button.get_size().x(), 120) << "a menu button is at least the default width";
    menu_toggle short_toggle("Go", invalid_id, false);
    EXPECT_EQ(short_toggle.get_size().x(), text_width("Go") + 8);
    EXPECT_TRUE(short_toggle.shortcut_text_.empty());

    contextual_menu m("m", 1, nullptr);
    for (int i = 0; i < 3; ++i)
        m.add(menu_button("Entry", 10 + i));
    menu_button wide("Wide", 20);
    wide.set_auto_size(false);
    wide.set_size(200, 16);
    m.add(wide);
    for (item* entry : m.items_w_->items_)
        EXPECT_EQ(entry->get_size().x(), 200);
    menu_button narrow("N", 21);
    narrow.set_auto_size(false);
    narrow.set_size(100, 16);
    m.add(narrow);
    EXPECT_EQ(m.items_w_->items_.back()->get_size().x(), 200);

    contextual_menu shades("s", 2, nullptr);
    shades.add(menu_button("A", 30));
    shades.add_separator();
    shades.add(menu_button("Hidden", 31));
    shades.add(menu_button("C", 32));
    entry_at(shades, 2)->set_visible(false);
    const color even{0.1176, 0.1176, 0.1176, 1.0};
    const color odd{0.1764, 0.1764, 0.1764, 1.0};
    EXPECT_EQ(root()->get_row_color(entry_at(shades, 0)), even);
    EXPECT_EQ(root()->get_row_color(entry_at(shades, 3)), odd);
    EXPECT_EQ(root()->get_row_color(&narrow), even) << "an entry without parent";

    // A caption longer than the entry is cut; the shortcut keeps its place.
    menu_toggle long_entry("A caption far too long for its entry", invalid_id, false);
    long_entry.set_shortcut_text("Ctrl+K");
    long_entry.set_auto_size(false);
    long_entry.set_size(120, 16);
    long_entry.update_size();
    EXPECT_LE(text_width(long_entry.display_label_), 120 - 4);
    EXPECT_EQ(long_entry.display_label_.substr(long_entry.display_label_.size() - 3), "...");
}

TEST_F(menus_test, a_right_click_opens_the_menu_and_entries_report_the_context)
{
    auto* window = add_window(5, "window", {10, 10});
    window->set_size(200, 100);
    auto* target = new plain_item("target", 77);
    target->set_string_id("clip 3");
    window->add_item(target);
    auto menu = std::make_shared<contextual_menu>("menu", 90, nullptr);
    menu->add(menu_button("Open", 91));
    menu_toggle loop("Loop", 92, false);
    menu->add(loop);
    menu_toggle off("Off", 93, false);
    menu->add(off);
    target->set_contextual_menu(menu);
    entry_at(*menu, 2)->set_enabled(false);

    const vector2i t = target->get_absolute_position() + vector2i(3, 3);
    press(t.x(), t.y(), 2);
    release(t.x(), t.y(), 2);
    ASSERT_EQ(root()->pop_up_, menu.get());
    ASSERT_TRUE(root()->menu_mode_);

    const vector2i on_open = menu->position_ + middle_of(*menu, entry_at(*menu, 0));
    move(on_open.x(), on_open.y());
    EXPECT_TRUE(static_cast<menu_button*>(entry_at(*menu, 0))->highlighted_);
    const vector2i on_off = menu->position_ + middle_of(*menu, entry_at(*menu, 2));
    move(on_off.x(), on_off.y());
    EXPECT_FALSE(static_cast<menu_toggle*>(entry_at(*menu, 2))->highlighted_) << "disabled";
    EXPECT_FALSE(static_cast<menu_button*>(entry_at(*menu, 0))->highlighted_);

    received_.clear();
    press(on_off.x(), on_off.y());
    release(on_off.x(), on_off.y());
    EXPECT_FALSE(static_cast<menu_toggle*>(entry_at(*menu, 2))->value_) << "a disabled toggle does not flip";

    // Open it again and pick the loop toggle.
    press(t.x(), t.y(), 2);
    release(t.x(), t.y(), 2);
    received_.clear();
    const vector2i on_loop = menu->position_ + middle_of(*menu, entry_at(*menu, 1));
    move(on_loop.x(), on_loop.y());
    press(on_loop.x(), on_loop.y());
    release(on_loop.x(), on_loop.y());
    const event* picked = nullptr;
    for (const event& e : received_)
        if (e.id == 92)
            picked = &e;
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->type, item_type::menu_toggle);
    EXPECT_EQ(picked->et, 12);
    EXPECT_TRUE(picked->b);
    EXPECT_EQ(picked->i, 77);
    EXPECT_EQ(picked->c_id, 77);
    EXPECT_EQ(picked->s, "clip 3");
    EXPECT_EQ(picked->cs_id, "clip 3");
    EXPECT_FALSE(root()->menu_mode_) << "the release closes the menu";
    EXPECT_EQ(root()->pop_up_, nullptr);
    target->remove_contextual_menu();
}

TEST_F(menus_test, sub_menus_flip_left_at_the_right_edge_and_move_up_above_the_status_bar)
{
    auto* outer = new contextual_menu("outer", 1, nullptr);
    outer->add(menu_button("First", 2));
    auto* sub = new contextual_menu("Sub", 3, nullptr);
    sub->add(menu_button("Inner", 4));
    auto* deeper = new contextual_menu("Deeper", 5, nullptr);
    deeper->add(menu_button("Deepest", 6));
    sub->insert_item(deeper);
    outer->insert_item(sub);
    outer->set_context(40, "ctx");
    EXPECT_EQ(deeper->context_id_, 40) << "the context reaches every sub-menu";
    root()->add_top_container(outer);

    // Room on the right: opens to the right of its entry.
    outer->position_ = {100, 100};
    outer->on_mouse_enter(middle_of(*outer, outer->sub_menu_toggles_[0]));
    EXPECT_TRUE(sub->visible_);
    EXPECT_FALSE(outer->opens_left_);
    EXPECT_GT(sub->position_.x(), outer->sub_menu_toggles_[0]->position_.x());

    // Moving onto another entry closes it.
    outer->on_mouse_enter(middle_of(*outer, entry_at(*outer, 0)));
    EXPECT_FALSE(sub->visible_);
    EXPECT_FALSE(outer->sub_menu_toggles_[0]->value_);

    // At the right edge: to the left, and the sub-menu's own sub-menu too.
    outer->position_ = {800 - outer->get_size().x() - 10, 100};
    outer->on_mouse_enter(middle_of(*outer, outer->sub_menu_toggles_[0]));
    EXPECT_TRUE(outer->opens_left_);
    EXPECT_LT(sub->position_.x(), 0);
    sub->on_mouse_enter(middle_of(*sub, sub->sub_menu_toggles_[0]));
    EXPECT_TRUE(sub->opens_left_) << "its parent opens left";
    EXPECT_LT(deeper->position_.x(), 0);

    // Near the bottom: moved up until it ends on the status bar's top.
    outer->set_visible(true);
    auto* bar = new status_bar("status", 70);
    root()->set_status_bar(bar);
    bar->set_size(800, 20);
    outer->position_ = {100, 590 - outer->get_size().y()};
    outer->on_mouse_enter(middle_of(*outer, outer->sub_menu_toggles_[0]));
    const int32_t bottom = outer->position_.y() + sub->position_.y() + sub->get_size().y();
    EXPECT_EQ(bottom, 600 - bar->get_size().y());
    root()->set_status_bar(nullptr);
}

TEST_F(menus_test, a_menu_with_an_owner_or_a_cycle_is_refused_as_a_sub_menu)
{
    contextual_menu top("top", 1, nullptr);
    auto* child = new contextual_menu("child", 2, nullptr);
    top.insert_item(child);
    contextual_menu other("other", 3, nullptr);
    other.insert_item(child);
    EXPECT_EQ(count_logged("contextual_menu::insert_item : contextual menu already have a parent"), 1);
    EXPECT_TRUE(other.sub_menus_.empty());
    EXPECT_EQ(child->get_parent(), &top);

    child->insert_item(&top);
    EXPECT_TRUE(child->sub_menus_.empty()) << "an ancestor would make a cycle";
    top.insert_item(&top);
    EXPECT_EQ(top.sub_menus_.size(), 1u);
    EXPECT_FALSE(top.contains_point({-5, -5}));
}

// Counts its own destruction.
class counted_menu : public contextual_menu
{
  public:
    counted_menu(const std::string& name, int* deaths) : contextual_menu(name, 1, nullptr), deaths_(deaths) {}
    ~counted_menu() override { ++*deaths_; }

  private:
    int* deaths_;
};

TEST_F(menus_test, the_menu_bar_opens_switches_and_closes_its_drop_downs)
{
    auto* bar = new menu("bar", 60);
    auto* file = new contextual_menu("File", 61, nullptr);
    file->add(menu_button("Open", 100));
    auto* view = new contextual_menu("View", 62, nullptr);
    view->add(menu_button("Zoom", 101));
    bar->add_sub_menu(file);
    bar->add_sub_menu(view);
    root()->set_menu(bar);
    bar->set_size(800, 20);
    sub_menu_toggle* file_entry = bar->sub_menu_toggles_[0];
    sub_menu_toggle* view_entry = bar->sub_menu_toggles_[1];
    const vector2i on_file = bar->position_ + file_entry->position_ + vector2i(3, 3);
    const vector2i on_view = bar->position_ + view_entry->position_ + vector2i(3, 3);

    EXPECT_EQ(root()->find_item_by_id(100), file->items_w_->items_[0]) << "drop-downs are searched";

    move(on_view.x(), on_view.y());
    EXPECT_TRUE(view_entry->highlighted_);
    EXPECT_FALSE(view->visible_) << "without menu mode moving only highlights";

    press(on_file.x(), on_file.y());
    EXPECT_TRUE(file->visible_);
    EXPECT_TRUE(file_entry->value_);
    EXPECT_TRUE(root()->menu_mode_);
    EXPECT_EQ(root()->active_menu_, bar);
    EXPECT_EQ(file->position_, vector2i(bar->position_.x() + file_entry->position_.x() - bar->margin_,
                                        bar->position_.y() + file_entry->position_.y() + bar->margin_ +
                                            file_entry->get_size().y()));
    release(on_file.x(), on_file.y());
    EXPECT_TRUE(file->visible_) << "the release over the entry keeps it open";

    move(on_view.x(), on_view.y());
    EXPECT_FALSE(file->visible_);
    EXPECT_TRUE(view->visible_);
    EXPECT_EQ(root()->pop_up_, view);

    press(on_view.x(), on_view.y());
    EXPECT_FALSE(view->visible_) << "a second click closes";
    EXPECT_FALSE(root()->menu_mode_);
    release(on_view.x(), on_view.y());

    // Disabled entries neither highlight nor open.
    view_entry->set_enabled(false);
    press(on_view.x(), on_view.y());
    EXPECT_FALSE(view->visible_);
    release(on_view.x(), on_view.y());

    // The same drop-down twice, or one with an owner, is refused.
    bar->add_sub_menu(file);
    auto* owned = new contextual_menu("owned", 63, nullptr);
    file->insert_item(owned);
    bar->add_sub_menu(owned);
    EXPECT_EQ(bar->sub_menus_.size(), 2u);

    int deaths = 0;
    bar->add_sub_menu(new counted_menu("Counted", &deaths));
    bar->clear();
    EXPECT_EQ(deaths, 1) << "clear deletes the drop-downs";
    EXPECT_TRUE(bar->sub_menu_toggles_.empty());

    // Another bar's destruction leaves this bar's menu mode alone.
    root()->menu_mode_ = true;
    root()->active_menu_ = bar;
    delete new menu("other", 64);
    EXPECT_TRUE(root()->menu_mode_);
    EXPECT_EQ(root()->active_menu_, bar);
    root()->set_menu(nullptr);
    EXPECT_FALSE(root()->menu_mode_) << "the current bar's destruction ends menu mode";
}

} // namespace
} // namespace krel::kglui::test
