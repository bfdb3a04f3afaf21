#pragma once

#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/list_item.h"

namespace krel::kglui
{

class contextual_menu;
class widget;

// The list and tree view: one row widget per list item (an expander arrow,
// then the list item), a tree built from the items' depths, and a selection
// of row indices with a current and an anchor row.
class list : public container
{
  public:
    list(const std::string& name, int32_t id, bool visible, bool has_bar, bool fixed,
         const vector2i& position);
    ~list() override;

    using container::add_item;
    using container::add_items;
    using container::insert_item;
    using container::remove_item;
    using container::remove_item_at;
    using container::remove_items;

    int32_t get_type() const override;
    // Shows the rows that no collapsed row hides, places the expanders and
    // items by depth, then lays the rows out as a container.
    void layout() override;

    // Rows: the list owns the item from now on; an index past the end appends.
    void insert_item(list_item* it, int32_t index, int32_t depth);
    void add_item(list_item* it);
    // After the parent's subtree, one level deeper; at the end without one.
    void add_sub_item(list_item* parent, list_item* it);
    void add_items(const std::vector<list_item*>& items);
    // Removes the item's row with all of its sub-items.
    void remove_item(list_item* it);
    void remove_item_at(int32_t row);
    void remove_items(const std::vector<list_item*>& items);
    void clear();
    list_item* get_list_item(int32_t row) const;
    std::vector<list_item*> get_list_items() const;
    list_item* find_item_by_custom_id(int32_t custom_id) const;
    bool has_sub_items(const list_item* it) const;
    int32_t count_visible_rows(int32_t n) const;
    void expand_item(int32_t row, bool all);
    // The handler of every row's expander and list item.
    void on_row_event(event& e);
    void set_items_size(int32_t width, int32_t height);
    void set_editable(bool on);

    void set_contextual_menu(std::shared_ptr<contextual_menu> menu) override;
    // The list's pointer sensitivity goes to every row and list item.
    void set_pointer_sensitive(bool on) override;

    // Selection.
    void set_selection_mode(const int32_t& mode);
    // The row becomes the only selected, current and anchor row; an index
    // that is no row empties the selection. Sends nothing.
    void set_selected_index(int32_t row);
    void select_item(const list_item* it);
    void select_by_custom_id(int32_t custom_id);
    void select_by_custom_ids(std::vector<int32_t> custom_ids, int32_t current_custom_id);
    void deselect_index(int32_t row);
    void clear_selection();
    bool is_index_selected(int32_t row) const;
    list_item* get_selected_item() const;
    std::vector<list_item*> get_selected_items() const;
    std::vector<int32_t> get_selected_indices() const { return selected_indices_; }
    // Opens the in-place editor of the current row when it is editable
    // (null then); otherwise returns that row's item unchanged.
    list_item* edit_selected_item();
    // Sends the selection (the current row, the selected rows) as `event_kind`.
    void send_list_event(int32_t event_kind);
    // The internal drop about to happen (et 14), before the rows move.
    void send_move_event(int32_t target, bool after, bool as_child);

    // Input: mouse and key selection, drags of rows and drops.
    bool on_mouse(const mouse_event& state) override;
    bool on_key(int32_t key, const int32_t& action) override;
    bool accepts_drop(const drag_data& drag, const vector2i& position) override;
    void on_drag_enter(const drag_data& drag, const vector2i& position) override;
    void on_drag_leave() override;
    void on_drop(const drag_data& drag, const vector2i& position) override;
    // Replays the list's own selection (13), move (14) and rename (7) events.
    void apply_event(const event& e) override;
    void draw_items(const vector2i& position, double alpha) override;
    // Scrolls the list (or its nearest scrolled ancestor) while rows are
    // dragged near its top or bottom edge.
    void scroll_during_drag();
    // Scrolls the row into view by one step (Up and Down keys).
    void scroll_row_into_view(int32_t row);

    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // The rows are written as their list items; reading rebuilds the rows.
    void write_children(std::ostream& os) const override;

    // The press state all lists share: one pointer, one press at a time.
    struct press_state
    {
        bool pressed_on_item = false;
        bool drag_started = false;
        bool decide_on_release = false;
        int64_t hover_time = 0;
    };
    static press_state& shared_press_state();
    static void reset_press_state();

    // Tree operations and row lookups.
    void add_selected_index(int32_t row);
    // Hides the row's sub-items (all levels collapsed with `recursive`),
    // deselects them, and tells the list's owner (event 19).
    void collapse_item(int32_t row, bool recursive);
    void set_ancestors_expanded(int32_t custom_id, bool expand);
    void remove_children(list_item* it);
    void row_at_point(const vector2i& point, int32_t& row);
    // Where the insertion marker of a drag is drawn, in the list's coordinates.
    vector2i get_drop_marker_position();
    // The row a drop at the point goes before (or after, with `after`).
    void drop_position(const vector2i& point, int32_t& row, bool& after);
    // Whether the selected rows may become children of the row: not onto a
    // selected row or into a selected row's subtree.
    bool can_drop_into(int32_t row) const;
    // Whether the selected rows may go before or after the row: not inside a
    // selected row's subtree.
    bool can_drop_at(int32_t row) const;
    // Moves the selected rows with their subtrees before or after the target
    // row (as its children with `as_child`); the selection follows them.
    void move_items(int32_t target, bool after, bool as_child);

    // Row bookkeeping.
    void renumber_rows();
    void update_max_depth();
    std::vector<list_item*> get_children(const list_item* it) const;
    std::vector<list_item*> get_descendants(const list_item* it) const;
    std::vector<list_item*> get_descendant_rows(const list_item* it) const { return get_descendants(it); }
    list_item* get_parent_row(const list_item* it) const;
    bool is_descendant(const list_item* row, const list_item* other) const;
    int32_t get_row_index(int32_t id) const;
    void remove_list_items(const std::vector<list_item*>& items);
    void remove_rows(int32_t index, int32_t count);
    void select_with_descendants(list_item* it, bool with_row);
    void set_selection(const std::vector<int32_t>& rows, int32_t current);

    int32_t sub_text_x_ = 256;
    int32_t sub_text_width_ = 48;
    int32_t current_index_ = -1;
    int32_t anchor_index_ = -1;
    std::vector<int32_t> selected_indices_;
    int32_t selection_mode_ = 1;
    bool editable_ = false;
    bool items_draggable_ = false;
    bool allow_internal_drops_ = false;
    bool drop_into_with_ctrl_ = false;
    bool internal_drag_over_ = false;
    std::shared_ptr<contextual_menu> items_contextual_menu_;
    bool auto_size_mode_ = true;
    vector2i items_size_{default_item_width, default_item_height};
    int32_t auto_width_ = 0;
    int32_t max_depth_ = 0;
    int32_t indent_ = 20;
    bool keyboard_navigation_ = true;
    bool show_drop_marker_ = true;

  private:
    // The columns of the item's extra texts, at `sub_text_x_` in its row.
    widget* make_sub_text_strip(const list_item& it) const;
    // The selection fields every list event carries.
    event make_list_event(int32_t event_kind) const;
    // The rows from the anchor (row 0 without one) to the row, replacing the
    // selection; the current row becomes the row.
    void select_range(int32_t row);
    void toggle_row(int32_t row);
    void start_row_drag();
    bool internal_drag(const drag_data& drag) const;
    int32_t index_of(const list_item* it, const std::vector<list_item*>& items) const;
};

} // namespace krel::kglui
