#pragma once

#include "krel/gl/ui/kglui/container.h"

#include <memory>
#include <vector>

namespace krel::kglui
{

class button;
class combo;
class contextual_menu;
class list;
class widget;

// Pages (widgets) of which one shows at a time, chosen by a bar of tabs it
// builds and owns: a row of tabs with scroll buttons, an optional new-tab
// button and a drop-down of the page names, or a grid of tabs in list mode.
// A page can float as a window of its own and come back.
class tab_widget : public container
{
  public:
    tab_widget(std::string name, int32_t id, bool visible, bool has_bar, bool fixed, vector2i position,
               bool tabs_draggable);
    // Floating pages belong to the root and stay.
    ~tab_widget() override;

    int32_t get_type() const override;
    // One picture per page: "<prefix>_<name>_<page>".
    void save_snapshot(std::string prefix) override;
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // Page switches (13) and page renames (7) by index, whatever the id; the
    // container's events for its own id.
    void apply_event(const event& e) override;
    void layout() override;
    // All pages go (clear).
    void remove_all_items(bool relayout) override;
    // Widgets become pages; anything else is ignored.
    void add_item(item* it) override;
    void add_items(std::vector<item*> items) override;
    void write_children(std::ostream& os) const override;

    void add_tab(container* page);
    container* get_current_page() const { return current_page_; }
    container* get_tab_page(int32_t index) const;
    int32_t get_current_tab() const { return current_tab_; }
    int32_t get_tab_count() const { return int32_t(pages_.size()); }
    bool is_tab_floating(int32_t index) const;
    void set_current_tab(int32_t index);
    void next_tab(bool wrap);
    void set_tab_enabled(int32_t index, bool enabled);
    void set_new_tab_button_enabled(bool enabled);
    void set_show_new_tab_button(bool show);
    void set_show_tab_combo(bool show);
    void set_fit_to_tabs(bool fit);
    void set_tab_width(int32_t width);
    void set_list_mode(int32_t columns);
    void set_tab_list_margin(int32_t margin);
    void set_tab_floating(int32_t index, bool floating);
    void toggle_tab_floating(int32_t page_id);
    void edit_tab_name(int32_t index);
    void set_tab_contextual_menu(std::shared_ptr<contextual_menu> menu);
    void set_tabs_editable(bool editable);
    // Removes every page: floating ones leave the root's top containers; all
    // are deleted.
    void clear();

    void on_new_tab_clicked(event& e);
    void on_scroll_left(event& e);
    void on_scroll_right(event& e);
    void on_tab_combo_event(event& e);
    void on_tab_list_event(event& e);
    void on_floating_page_event(event& e);

    int32_t current_tab_ = -1;
    container* current_page_ = nullptr;
    std::vector<container*> pages_;
    widget* tab_bar_ = nullptr;
    button* scroll_left_button_ = nullptr;
    button* scroll_right_button_ = nullptr;
    button* new_tab_button_ = nullptr;
    widget* tab_list_holder_ = nullptr;
    list* tab_list_ = nullptr;
    combo* tab_combo_ = nullptr;
    int32_t bar_mode_ = 0;
    int32_t list_columns_ = -1;
    int32_t tab_width_ = default_item_width;
    bool show_new_tab_button_ = false;
    bool show_tab_combo_ = true;
    int32_t tab_scroll_offset_ = 0;
    bool fit_to_tabs_ = true;
    bool tabs_editable_ = false;
    bool drop_down_pages_ = false;
    bool tabs_draggable_;
    std::shared_ptr<contextual_menu> tab_contextual_menu_;

  private:
    void update_tab_bar();
    void position_tab_bar();
    bool valid_index(int32_t index) const { return index >= 0 && index < int32_t(pages_.size()); }
    // The tab row of the page at the index, or null.
    class list_item* row_of(int32_t index) const;
};

} // namespace krel::kglui
