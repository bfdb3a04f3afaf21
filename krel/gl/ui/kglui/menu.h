#pragma once

#include "krel/gl/ui/kglui/container.h"

#include <memory>

namespace krel::kglui
{

class label;
class sub_menu_toggle;

// The horizontal menu bar: entries that each open a drop-down. The
// drop-downs are not children of the bar; the root searches them through
// the bar's find operations.
class menu : public container
{
  public:
    menu(const std::string& name, int32_t id);
    // Deletes the entries and the drop-downs; ends the root's menu mode.
    ~menu() override;

    using container::contains;

    int32_t get_type() const override;
    // Closes every drop-down first.
    void set_visible(bool on) override;
    // A flat background, the entries and the caption at the right end.
    void container_draw(const vector2i& position, double alpha) override;
    void set_zoomable(bool zoomable, bool pass_through) override;
    // The entries followed by the drop-downs.
    std::vector<item*> get_items() const override;
    bool contains(const item* it) const override;
    // A press on an entry opens its drop-down and enters menu mode; a press
    // on the bar in menu mode closes everything.
    bool on_mouse(const mouse_event& state) override;
    // Highlights the entry under the pointer; in menu mode switches to its
    // drop-down.
    void on_mouse_enter(const vector2i& position) override;
    void on_mouse_leave() override;

    virtual void set_string_id_tree(const std::string& text, bool recursive);
    virtual std::vector<item*> find_items_by_id(int32_t id, int32_t type);
    virtual item* find_item_by_id_and_string_id(int32_t id, const std::string& string_id, int32_t type);
    virtual item* find_item_by_id(int32_t id, int32_t type);

    // Deletes the entries and the drop-downs.
    void clear();
    // The drop-down gets an entry on the bar; the bar owns it from now on.
    // Refused for a drop-down the bar already holds or one with a parent.
    void add_sub_menu(container* drop_down);

    std::vector<container*> sub_menus_;
    std::vector<sub_menu_toggle*> sub_menu_toggles_;
    std::unique_ptr<label> caption_;

  private:
    void open_drop_down(sub_menu_toggle* entry);
    bool is_current_menu() const;
};

} // namespace krel::kglui
