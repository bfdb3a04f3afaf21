#pragma once

#include "krel/gl/ui/kglui/widget.h"

namespace krel::kglui
{

class menu_button;
class menu_toggle;
class sub_contextual_menu_toggle;

// The pop-up menu: a column of entries of one common width, with sub-menus.
// Every entry's event carries the context: the id and string id of the item
// the menu was opened for.
class contextual_menu : public pop_up_widget
{
  public:
    contextual_menu(const std::string& name, int32_t id, item* owner);
    ~contextual_menu() override;

    using container::insert_item;

    int32_t get_type() const override;
    // Closes the sub-menus first.
    void set_visible(bool on) override;
    // Both apply to the entries panel.
    void set_margin(int32_t margin) override;
    void set_spacing(int32_t spacing) override;
    virtual void send_opened_event();
    // A release on an enabled entry activates it with the menu's context.
    bool on_mouse(const mouse_event& state) override;
    // Highlights the entry under the pointer and opens its sub-menu beside
    // it, flipped left or moved up to stay on the screen.
    void on_mouse_enter(const vector2i& position) override;
    void on_mouse_leave() override;
    // The point (relative to the menu) lies on the entries or on a shown
    // sub-menu.
    bool contains_point(const vector2i& point) const;

    // A copy of the entry joins the others at the common width (which grows
    // to the widest entry).
    void add(const menu_button& prototype);
    void add(const menu_toggle& prototype);
    // A thin line, as wide as the entries and 6 high.
    void add_separator();
    // The menu becomes a sub-menu opened by a new entry; refused for a menu
    // that already has a parent, for this menu and for its ancestors.
    void insert_item(contextual_menu* sub_menu);
    void set_context(int32_t id, const std::string& string_id);
    // Deletes every entry and sub-menu; a new empty entries panel.
    void clear();

    widget* items_w_ = nullptr;
    std::vector<contextual_menu*> sub_menus_;
    std::vector<sub_contextual_menu_toggle*> sub_menu_toggles_;
    int32_t context_id_ = invalid_id;
    std::string context_string_;
    int32_t item_width_ = 0;
    bool opens_left_ = false;

  private:
    void make_entries_panel();
    void open_sub_menu(sub_contextual_menu_toggle* toggle);
    // Gives the new entry, and when it is wider every other one, the common width.
    void fit_entry(item* entry);
};

} // namespace krel::kglui
