#pragma once

#include "krel/gl/ui/kglui/item.h"

#include <optional>
#include <unordered_map>

namespace krel::gl
{
class texture;
class texture_2d;
class texture_rectangle;
struct gl_vertex_c4f_v2f;
template <typename T> class gl_vertex_array;
} // namespace krel::gl

namespace krel::kglui
{

class button;
class combo;
class label;
class line;
class menu;
class pop_up_widget;
class slider;
class slider_2d;
class slider_ltc;
class toggle;

// An item that owns child items and lays them out: a column, a row, a grid,
// or anchored places, with a title bar, an optional menu bar and scroll bars
// when the content exceeds the size. Every container keeps an index of all
// its descendants by id.
class container : public item
{
  public:
    container(const std::string& name, int32_t id, bool visible, bool has_bar, bool fixed,
              const vector2i& position);
    // Deletes every child.
    ~container() override;

    using item::contains;
    using item::set_string_id;

    int32_t get_kind() const override;
    // A plain container has no code of its own: reported, 0.
    int32_t get_type() const override;
    // The title bar only while minimised.
    vector2i get_size() const override;
    // Lays the container out, then each ancestor.
    void update_size() override;
    // Elides the caption into the title bar.
    void update_display_text() override;
    void set_visible(bool on) override;
    // Replays title edits (7), resizes (9), closing (18), minimising (19) and
    // restoring (20) addressed to this container.
    void apply_event(const event& e) override;

    // Drawing: the fade, the live or cached picture.
    void on_draw(const vector2i& position, double alpha) override;
    void create_gl_resources() override;
    // Drops the cached picture (the next draw is live and captures again).
    void pre_draw(const vector2i& position, double alpha) override;
    // Renders the container offscreen into "<prefix>_<caption>.png".
    void save_snapshot(std::string prefix) override;

    // The title bar's buttons, moving, resizing, minimising by double click,
    // the wheel on the vertical scroll bar; what is not used goes to the
    // application's mouse handler.
    bool on_mouse(const mouse_event& state) override;
    void on_mouse_enter(const vector2i& position) override;
    void on_mouse_leave() override;
    // Ctrl+F4 closes a closable container.
    bool on_key(int32_t key, const int32_t& action) override;
    // An auto-hiding container hides when the focus goes outside it.
    void on_focus_out(item* new_focus) override;

    // The block of the container, its item part and its children.
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;

    // Sets the string id when forced or when the container has none; then,
    // when recursive, the children's.
    virtual void set_string_id(const std::string& text, bool recursive, bool force);
    virtual void set_zoomable(bool zoomable, bool pass_through);
    virtual void show();
    virtual void hide();
    virtual void minimise();
    virtual void restore();
    virtual vector2i get_bar_size() const;
    virtual void set_bar_height(int32_t height);
    virtual void set_icon_size(int32_t size);
    // The container itself when its id matches, then the indexed descendants
    // with the id (of the type when it is not 0).
    virtual std::vector<item*> find_items(int32_t id, int32_t type);
    virtual std::vector<item*> get_items_of_type(int32_t type);
    virtual std::vector<item*> get_items() const;
    virtual item* find_item(int32_t id, const std::string& string_id, int32_t type);
    virtual item* find_item(int32_t id, int32_t type);
    // The item under a point given in the container's coordinates.
    virtual item* get_item_at_point(const vector2i& point, const hit_test_options& options);
    virtual item* get_child(int32_t index) const;
    virtual item* get_child(int32_t index, int32_t type) const;
    virtual item* get_first_item_of_type(int32_t type);
    // The item is the container, one of its scroll bars, inside its menu bar
    // or anywhere in its subtree.
    virtual bool contains(const item* it) const;
    virtual void set_children_enabled(bool on);
    virtual void set_children_visible(bool on);
    virtual double get_slider_value(int32_t id);
    virtual vector2d get_slider_2d_value(int32_t id);
    virtual bool get_toggle_value(int32_t id);
    virtual int32_t get_combo_index(int32_t id);
    virtual bool set_slider_value(int32_t id, double value, bool direct);
    virtual bool set_slider_ltc_value(int32_t id, double value, bool direct);
    virtual bool set_slider_2d_value(int32_t id, const vector2d& value, bool direct);
    virtual bool set_toggle_value(int32_t id, bool state, bool direct);
    virtual bool set_check_box_value(int32_t id, bool state, bool direct);
    virtual bool set_combo_index(int32_t id, int32_t index, bool direct);
    virtual bool set_combo_id(int32_t id, int32_t entry_id, bool direct);
    virtual bool set_item_name(int32_t id, const std::string& text, bool direct);
    virtual void set_margin(int32_t margin);
    virtual void set_spacing(int32_t spacing);
    virtual void layout();
    virtual void place_items();
    virtual void container_draw(const vector2i& position, double alpha);
    virtual void draw_items(const vector2i& position, double alpha);
    virtual void remove_all_items(bool relayout);
    // A negative index or one past the end appends.
    virtual void insert_item(int32_t index, item* it);
    virtual void add_item(item* it);
    virtual void add_items(std::vector<item*> items);
    virtual void remove_item(item* it, bool destroy);
    virtual void remove_items_at(const std::vector<int32_t>& indices, bool destroy);
    virtual void remove_items(const std::vector<item*>& items, bool destroy);
    virtual void remove_item_at(int32_t index, bool destroy);
    // Always deletes.
    virtual void remove_range(int32_t start, int32_t count);
    virtual void set_menu(std::shared_ptr<menu> menu_bar);

    // Copies of a prototype added as a new child (the typed adds).
    button* add(const button& prototype);
    combo* add(const combo& prototype);
    label* add(const label& prototype);
    line* add(const line& prototype);
    slider* add(const slider& prototype);
    slider_2d* add(const slider_2d& prototype);
    slider_ltc* add(const slider_ltc& prototype);
    toggle* add(const toggle& prototype);

    // The title editor in place over the title bar.
    virtual void start_label_edit();
    void on_label_edit_done(event& e);
    void drag_move(const mouse_event& state);
    void set_vertical_scroll(double value);
    double get_vertical_scroll() const;
    // The vertical draw offset of the children.
    int32_t get_scroll_offset() const;
    void set_forward_mouse_to_parent(bool on, bool into_widgets);
    void set_wheel_adjust(bool on);
    // The front window: the last top container (no modal box up) or the
    // last modal box.
    bool is_front() const;
    // Draws one title button at the running offset from the bar's right end.
    void draw_title_button(int32_t skin_type, int32_t state, bool pressed);
    // Draws live and keeps the drawn region as the cached picture.
    void draw_cached(const vector2i& position, double alpha);
    // A rectangle with rounded corners (radius 15 % of the width), drawn
    // through the stencil buffer.
    void draw_rounded_rect(const vector2i& position, const vector2i& size, const color& fill);
    // Remembers the sizes before maximising, also of nested containers that
    // do not size themselves.
    void save_restore_sizes();
    void set_items_alignment(const int& horizontal, const int& vertical);
    void set_icon(gl::texture& texture);
    // Rows that are widgets holding a list item: the one at the index is
    // hovered, the others not (-1: none).
    void set_hovered_row(int32_t index);

    void remove_item_by_id(int32_t id, bool destroy);
    std::shared_ptr<menu> get_menu() const { return menu_; }
    container* find_scrollable_ancestor();
    void set_unfold_items(bool on, const std::vector<item*>& items);
    void send_container_event(int32_t event_kind);
    void update_bar_size();
    void apply_scroll_offset();
    void create_horizontal_scroll_bar();
    void create_vertical_scroll_bar();
    void toggle_unfold();
    bool is_on_resize_grip(const vector2i& point) const;
    // Number of children.
    int32_t get_child_count() const { return int32_t(items_.size()); }
    // The children's "<ii>" rows of the XML block (a tab widget writes its
    // pages in tab order).
    virtual void write_children(std::ostream& os) const;

    // Puts the item (and, for a container, its descendants) into the index
    // of `target`.
    static void register_item(container* target, item* it);
    // register_item for `start` and each of its ancestors.
    static void register_in_ancestors(container* start, item* it);
    // Takes the item (and its descendants) out of the index of `target`,
    // whatever ids they were indexed under.
    static void unregister_item(container* target, item* it);
    static void unregister_in_ancestors(container* start, item* it);
    // Number of indexed descendants.
    size_t get_index_size() const { return indexed_ids_.size(); }

    std::vector<item*> items_;
    std::shared_ptr<menu> menu_;
    vector2i content_size_{0, 0};
    vector2i bar_size_{0, default_item_height};
    float fade_alpha_ = 1.0f;
    int32_t margin_ = 2;
    color frame_color_{1, 1, 1, 0.25};
    int32_t spacing_ = 2;
    bool has_bar_;
    bool fixed_;
    bool closable_;
    int32_t close_skin_type_ = 12;
    bool minimised_ = false;
    bool minimisable_;
    bool maximisable_ = false;
    bool maximised_ = false;
    bool has_help_button_ = false;
    bool ms_flag_ = false;
    bool resizable_ = false;
    bool resize_cursor_shown_ = false;
    bool keep_aspect_ratio_ = false;
    bool resizing_ = false;
    bool dragging_ = false;
    std::optional<vector2i> old_position_;
    std::optional<vector2i> old_size_;
    std::optional<vector2i> old_container_size_;
    vector2i icon_size_{16, 16};
    int32_t horizontal_scroll_mode_ = 0;
    int32_t vertical_scroll_mode_ = 0;
    slider* horizontal_scroll_bar_ = nullptr;
    bool horizontal_scroll_shown_ = false;
    slider* vertical_scroll_bar_ = nullptr;
    bool vertical_scroll_shown_ = false;
    bool minimise_pressed_ = false;
    bool maximise_pressed_ = false;
    bool help_pressed_ = false;
    bool close_pressed_ = false;
    bool unfold_pressed_ = false;
    bool unfold_on_ = false;
    bool has_unfold_button_ = false;
    bool background_without_bar_ = false;
    bool own_frame_color_ = false;
    int32_t layout_mode_ = 0;
    int32_t h_alignment_ = 0;
    int32_t v_alignment_ = 1;
    int32_t grip_corner_ = 10;
    std::shared_ptr<gl::texture_2d> icon_;
    std::shared_ptr<gl::texture_rectangle> cached_image_;
    bool unclipped_ = false;
    bool title_editable_ = false;
    bool title_editing_ = false;
    pop_up_widget* label_editor_w_ = nullptr;
    bool auto_hide_ = false;
    std::vector<item*> unfold_items_;
    bool flat_bar_ = false;
    std::unique_ptr<gl::gl_vertex_array<gl::gl_vertex_c4f_v2f>> background_quad_;
    // The title before an in-place edit.
    std::string title_before_edit_;

  protected:
    // Draw context of the title buttons: the running offset from the bar's
    // right end, the text alpha and the container's position.
    struct title_button_context
    {
        int32_t offset = 0;
        float text_alpha = 1.0f;
        vector2i position{0, 0};
    };
    title_button_context title_buttons_;
    // The present title buttons from the right end, by kind.
    enum title_button : int32_t
    {
        close_button,
        maximise_button,
        minimise_button,
        unfold_button,
        help_button,
    };
    std::vector<title_button> present_title_buttons() const;
    // The children clipped to the client area (and to the enclosing clip),
    // then `also` inside the same clip; nothing when the area is empty.
    void draw_children_clipped(const vector2i& position, float alpha, const std::function<void()>& also);
    // The title button under a point in the container's coordinates, or -1.
    int32_t title_button_at(const vector2i& point) const;
    void click_title_button(title_button button, const mouse_event& state);

  private:
    void index_insert(item* it);
    void index_erase(item* it);
    // Applies a value to the first direct child with the id, or to every
    // item with the id and type; see the value setters.
    template <typename T, typename F> bool set_value(int32_t id, int32_t type, bool direct, F&& apply);

    // The id index: descendants by id, each pair once, in registration
    // order; and the id each indexed item was registered under.
    std::unordered_map<int32_t, std::vector<item*>> id_index_;
    std::unordered_map<const item*, int32_t> indexed_ids_;
};

} // namespace krel::kglui
