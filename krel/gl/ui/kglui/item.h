#pragma once

#include "krel/font/font_manager_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/math/vector.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace krel::gl
{
class texture;
}

namespace krel::kglui
{

class container;
class contextual_menu;
class item;

// Positions and sizes of the toolkit: (x, y) or (width, height) in pixels of
// the user-interface space, y growing downwards.
using vector2i = math::vector<2, int>;
using vector2d = math::vector<2, double>;
// RGBA, each 0 to 1.
using color = std::array<double, 4>;

inline constexpr int32_t default_item_width = 120;
inline constexpr int32_t default_item_height = 16;
inline constexpr int32_t max_item_size = 2147483647;
// Cursor ids (the Windows numbers the cursor manager understands).
inline constexpr int32_t arrow_cursor = 32512;
inline constexpr int32_t ibeam_cursor = 32513;

// The code every item class reports from get_type(); 0 in a lookup means any
// type (and is also the plain container's code).
namespace item_type
{
inline constexpr int32_t any = 0;
inline constexpr int32_t container = 0;
inline constexpr int32_t timeline = 1;
inline constexpr int32_t button = 2;
inline constexpr int32_t toggle = 3;
inline constexpr int32_t slider = 4;
inline constexpr int32_t slider_ltc = 5;
inline constexpr int32_t pan_zoom_slider = 7;
inline constexpr int32_t widget = 9;
inline constexpr int32_t tab_widget = 10;
inline constexpr int32_t combo = 12;
inline constexpr int32_t list = 13;
inline constexpr int32_t list_item = 14;
inline constexpr int32_t slider_2d = 15;
inline constexpr int32_t widget_gl = 17;
inline constexpr int32_t color_picker = 18;
inline constexpr int32_t message_box = 20;
inline constexpr int32_t label = 21;
inline constexpr int32_t line = 22;
inline constexpr int32_t menu = 24;
inline constexpr int32_t sub_menu_toggle = 25;
inline constexpr int32_t contextual_menu = 26;
inline constexpr int32_t sub_contextual_menu_toggle = 27;
inline constexpr int32_t menu_button = 28;
inline constexpr int32_t icon = 29;
inline constexpr int32_t menu_toggle = 30;
inline constexpr int32_t status_bar = 31;
inline constexpr int32_t curves_editor = 33;
inline constexpr int32_t time_bar = 34;
inline constexpr int32_t viewer_3d = 36;
inline constexpr int32_t pop_up_widget = 39;
inline constexpr int32_t check_box = 40;
inline constexpr int32_t table = 41;
inline constexpr int32_t custom_item = 42;
inline constexpr int32_t table_cell = 49;
inline constexpr int32_t table_cell_custom = 50;
inline constexpr int32_t document_widget = 56;
} // namespace item_type

// get_kind(): what the toolkit tests to recurse into children.
inline constexpr int32_t kind_item = 1;
inline constexpr int32_t kind_container = 2;

// One keyboard shortcut: of an item, of an item id in the root's tables, or
// of the application.
struct key_entry
{
    int32_t key = 0; // Windows virtual-key code
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    int32_t event_id = invalid_id; // the item's own id
    // Bit n: fires for key action n (1 pressed, 2 repeated, 3 released).
    uint32_t action_mask = 2;
    std::string tag;
    std::string name;
    std::string category;
    bool modal_ok = false;

    // Same key and modifiers, and the masks share a bit.
    bool is_same_shortcut(const key_entry& other) const;
};

// A run of vertices of a widget's vertex buffer.
struct draw_range
{
    int32_t first = 0;
    int32_t count = 0;
    uint32_t primitive = 0;
};

// What is being dragged (the root holds one).
struct drag_data
{
    int32_t source_id = invalid_id;
    std::string source_name;
    int32_t second_id = invalid_id;
    std::string second_name;
    std::vector<int32_t> indices;
    std::vector<int32_t> custom_ids;
    item* source = nullptr;
    int32_t icon_type = 46;
};

// The root's live mouse record, handed to every on_mouse. Types: 0 press,
// 1 release, 2 move, 3 drag, 4 double click, 5 wheel forward, 6 wheel
// backward. Buttons: 0 left, 1 middle, 2 right, -1 none.
struct mouse_event
{
    vector2i press_position;
    vector2i press_position_in_item;
    vector2i position;
    vector2i position_in_item;
    int32_t type = 1;
    int32_t button = 0;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};

using event_callback = std::function<void(event&)>;

// Tells the events an item queued whether it still exists: an editor may
// delete its pop-up from inside the pop-up's own handler while more of its
// events wait in the queue. A copy of an item is a new item with a token of
// its own.
struct life_token
{
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    life_token() = default;
    life_token(const life_token&) : alive(std::make_shared<bool>(true)) {}
    life_token& operator=(const life_token&) { return *this; }
    ~life_token() { *alive = false; }
};

// How a point search walks a container tree.
struct hit_test_options
{
    // Only child containers are entered; title bars, grips, menus, scroll
    // bars and leaf items are never hit.
    bool containers_only = false;
    // Child containers are searched inside.
    bool descend = true;
    // Items (and, for a container, its own bars) whose pointer_sensitive_ is
    // off are passed over.
    bool pointer_sensitive_only = true;
};

// The base of every element of the user interface. Its members are read and
// written directly by the toolkit's classes; the virtual operations are the
// interface through which the root and the containers draw the item, route
// input to it and lay it out.
class item
{
  public:
    item(const std::string& name, int32_t id);
    // Member-wise: parent and ids included; the shared picture, contextual
    // menu and laid-out text are shared.
    item(const item& other);
    item& operator=(const item&) = delete;

    // Withdraws the item from the root's focus, hover, drop target and pop-up
    // and from its parent.
    virtual ~item();
    virtual int32_t get_kind() const;
    virtual int32_t get_type() const = 0;
    // Line breaks become blanks (the tooltip, when it follows the label,
    // keeps them).
    virtual void set_label(const std::string& text);
    virtual void set_text_alignment(const int32_t& horizontal, const int32_t& vertical);
    virtual vector2i get_size() const;
    virtual int32_t get_width() const;
    virtual int32_t get_height() const;
    virtual vector2i get_min_size() const;
    virtual vector2i get_max_size() const;
    // Clamped to the minimum, then the maximum; ends automatic sizing.
    virtual void set_size(int32_t width, int32_t height);
    virtual void set_size(const vector2i& size);
    virtual void set_width(int32_t width);
    virtual void set_height(int32_t height);
    virtual void set_min_size(int32_t width, int32_t height);
    virtual void set_min_size(const vector2i& size);
    virtual void set_min_width(int32_t width);
    virtual void set_min_height(int32_t height);
    virtual void set_max_size(int32_t width, int32_t height);
    virtual void set_max_size(const vector2i& size);
    virtual void set_max_width(int32_t width);
    virtual void set_max_height(int32_t height);
    virtual bool get_auto_size() const;
    virtual void set_auto_size(bool on);
    // Resizes to the label (automatic sizing), refits the displayed text and
    // asks the parent to lay out again.
    virtual void update_size();
    virtual void lock_update_size();
    virtual void unlock_update_size(bool update_now);
    virtual void update_display_text();
    virtual void set_enabled(bool on);
    virtual void set_visible(bool on);
    virtual void save_snapshot(std::string prefix);
    virtual bool accepts_drop(const drag_data& drag, const vector2i& position);
    virtual void set_tooltip(const std::string& text);
    virtual std::string get_tooltip() const;
    virtual void set_tooltip_picture(gl::texture& picture);
    virtual gl::texture* get_tooltip_picture() const;
    virtual void set_contextual_menu(std::shared_ptr<contextual_menu> menu);
    virtual void remove_contextual_menu();
    virtual void set_pointer_sensitive(bool on);
    // p relative to the item lies in [0, width) x [0, height).
    virtual bool contains(const vector2i& p) const;
    virtual void draw_frame(const vector2i& position, double alpha);
    // The <item> block; a stream that does not start with one is left where
    // it was.
    virtual void read(std::istream& is);
    virtual std::ostream& write(std::ostream& os) const;
    virtual void create_gl_resources();
    virtual void on_draw(const vector2i& position, double alpha);
    virtual void pre_draw(const vector2i& position, double alpha);
    // A parent that is set first takes the item out without deleting it.
    virtual void set_parent(container* parent);
    virtual void set_skin_type(int32_t type);
    // action: 1 first press, 2 repeat, 3 release.
    virtual bool on_key(int32_t key, const int32_t& action);
    virtual bool on_char(uint32_t character);
    virtual bool on_mouse(const mouse_event& state);
    virtual void on_mouse_enter(const vector2i& position);
    virtual void on_mouse_leave();
    virtual void on_focus_in(item* focused);
    virtual void on_focus_out(item* new_focus);
    virtual void on_drag_enter(const drag_data& drag, const vector2i& position);
    virtual void on_drag_leave();
    virtual void on_drop(const drag_data& drag, const vector2i& position);
    // Takes over the state an event delivered to the item carries; sends nothing.
    virtual void apply_event(const event& e);

    int32_t get_id() const { return id_; }
    const std::string& get_string_id() const { return string_id_; }
    const std::string& get_label() const { return label_; }
    container* get_parent() const { return parent_; }
    int32_t get_skin_type() const { return skin_type_; }
    int32_t get_placement() const { return placement_; }
    bool is_visible() const { return visible_; }
    bool is_enabled() const { return enabled_; }
    void set_string_id(const std::string& string_id);
    // Manual placement at (x, y).
    void set_position(int32_t x, int32_t y);
    vector2i get_absolute_position() const;
    void set_colors(const color& first, const color& second);
    void set_text_color(const color& text_color);
    void set_font(const font_description& font);
    void set_confirmation_message(const std::string& message);
    std::shared_ptr<contextual_menu> get_contextual_menu() const { return contextual_menu_; }
    bool is_hovered() const { return hovered_; }
    bool was_drawn_this_frame() const;
    // The root's focused item is this item or lies inside it.
    bool has_focus_within() const;
    void add_draw_range(int32_t layer, const draw_range& range);
    void set_shortcuts(const std::vector<key_entry>& shortcuts) { shortcuts_ = shortcuts; }
    // Whether drops are taken (<ad>), and the drag type numbers and source
    // names accepted; both lists are replaced.
    void set_drop_acceptance(bool accepts, const std::vector<int32_t>& types, const std::vector<std::string>& names);
    // The top-most ancestor (the item itself without parent) when it is a
    // container, else null.
    container* get_root_container();
    // The item and every ancestor are visible and the whole interface is shown.
    bool is_visible_in_tree() const;

    // Queues the event on behalf of the item: its callback runs it, or the
    // root's dispatcher. Nothing runs during the call.
    void send_event(event e);

    bool first_draw_done_ = false;
    container* parent_ = nullptr;
    uint64_t visibility_time_ = 0;
    int32_t id_;
    std::string string_id_;
    int32_t skin_type_ = 1;
    std::string label_;
    std::string display_label_;
    std::string previous_label_;
    bool show_label_ = true;
    font_manager::text_data text_cache_;
    bool enabled_ = true;
    bool visible_ = true;
    uint64_t last_drawn_frame_ = 0;
    int32_t layer_ = 1;
    vector2i position_{0, 0};
    vector2i display_offset_{0, 0};
    int32_t placement_ = 1;
    bool auto_size_ = true;
    bool update_locked_ = false;
    vector2i size_{default_item_width, default_item_height};
    vector2i min_size_{0, 0};
    vector2i max_size_{max_item_size, max_item_size};
    vector2i text_size_{0, 0};
    bool accepts_drops_ = false;
    std::vector<int32_t> accepted_drop_ids_;
    std::vector<std::string> accepted_drop_names_;
    vector2i drop_position_{0, 0};
    bool confirm_action_ = false;
    std::string confirmation_message_;
    std::string tooltip_;
    std::shared_ptr<gl::texture> tooltip_picture_;
    std::shared_ptr<contextual_menu> contextual_menu_;
    bool accepts_scroll_ = false;
    bool forward_mouse_ = false;
    bool label_as_tooltip_ = false;
    bool auto_colors_ = true;
    color color_{1, 1, 1, 1};
    color second_color_{1, 1, 1, 1};
    bool global_text_color_ = true;
    color text_color_{0, 0, 0, 1};
    bool copy_paste_ = false;
    bool pointer_sensitive_ = true;
    bool hovered_ = false;
    bool focused_ = false;
    bool drag_over_ = false;
    std::vector<key_entry> shortcuts_;
    event_callback callback_;
    bool cached_drawing_ = false;
    bool dirty_ = true;
    bool zoomable_ = true;
    font_description font_;
    int32_t cursor_ = arrow_cursor;
    int32_t text_h_alignment_ = 0;
    int32_t text_v_alignment_ = 0;
    std::vector<std::vector<draw_range>> draw_ranges_;
    life_token life_;
};

// True when the item exists and reports the expected type. With the "Dev Mode
// Debug" toggle on, a mismatch is logged (at most every 5 s).
bool check_item_type(const item* it, int32_t expected_type);

} // namespace krel::kglui
