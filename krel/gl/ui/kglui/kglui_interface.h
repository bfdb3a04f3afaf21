#pragma once

#include "krel/gl/ui/kglui/item.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/gl/ui/kglui/skin.h"
#include "krel/singleton.h"
#include "krel/undo_manager_impl.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace krel::gl
{
class texture;
namespace cg
{
class fragment_program;
}
} // namespace krel::gl

namespace krel::kglui
{

class color_picker;
class container;
class contextual_menu;
class menu;
class message_box;
class status_bar;
class widget;

// Creates the items of element tags the toolkit itself does not know, for the
// container reader. The toolkit's own loader knows none.
class kglui_loader
{
  public:
    virtual ~kglui_loader() = default;
    virtual item* create_item(const std::string& tag) { return nullptr; }
};

// A rectangle of the screen: x, y, width, height.
struct screen_rect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The root of the OpenGL-drawn user interface: owns the top containers, the
// message boxes, the tooltip, the menu bar and the status bar; references the
// focused, hovered, drop-target and pop-up items; queues and dispatches UI
// events; finds items by id; draws everything once per frame. Main thread only.
class kglui_interface : public undoable_object, public singleton<kglui_interface>
{
  public:
    using mouse_callback = std::function<void(const mouse_data&)>;
    using value_callback = std::function<bool(event&)>;

    kglui_interface();
    ~kglui_interface() override;

    // The undo records of UI actions ("kglui_action"): the undo and redo
    // events of a dispatched event, replayed as events.
    std::string type_id() const override;
    std::unique_ptr<undo_action> create_opposite_action(const undo_action& action) override;
    void apply_undo(const undo_action& action) override;

    // Top containers, back to front.
    void add_top_container(container* top_container);
    void remove_top_container(container* top_container, bool destroy);
    // Moves it to the front and gives it the focus.
    void set_foreground_container(container* top_container);
    container* get_top_container() const;
    void hide_all_top_containers();
    void set_top_containers_visible(bool visible);
    void set_hidden(bool hidden);
    bool is_hidden() const { return hidden_; }
    // The interface is shown (not hidden).
    bool get_global_show() const { return !hidden_; }
    // Forward: the back-most visible top container comes to the front;
    // backward: the front-most goes to the back.
    void cycle_top_containers(bool forward);

    void show_modal(message_box* box, bool centre = false);
    void set_active_pop_up(container* pop_up);
    void set_menu(menu* menu_bar);
    void set_status_bar(status_bar* bar);
    status_bar* get_status_bar() const { return status_bar_; }
    void set_status_message(const std::string& text);
    // The old focus gets its focus-lost, the item its focus-gained; nothing
    // when it already has the focus, or when it is null while a modal box is up.
    void set_focus(item* it);
    item* get_focus() const { return focus_item_; }

    void show_color_picker(const std::string& title, const color& initial, int32_t target_id,
                           const std::string& target_name, int32_t second_id, const std::string& second_name);
    void set_color_picker_color(const color& value);
    void push_color_picker_color(const color& value);
    void hide_color_picker();
    bool is_color_picker_in_front() const;

    // The per-frame drawing: pumps the events, then draws every layer, the
    // message boxes, the pop-up, the tooltip, the drag icon and the fixed layer.
    void draw();
    void set_drawing_mode(int32_t mode);
    void release_program();
    void set_draw_color(int32_t mode, float alpha, float brightness, bool textured);
    void set_draw_color(const color& value, int32_t mode, float alpha, float brightness, bool textured);
    void draw_text(font_manager::text_data& layout, float x, float y, const std::string& text, float alpha,
                   const font_description& font);
    void push_ui_projection(int32_t width, int32_t height, bool zoomed);
    vector2i to_window_coordinates(const vector2i& point) const;
    float get_brightness_boost() const;
    void set_global_brightness(float brightness);
    // Loads the two UI programs once.
    void init_ui_programs();
    // The skin from the directory, the default font, the programs.
    void init_skin_and_font(const std::string& directory);
    void reload_skin(const std::string& directory);
    // Selects the program that draws the texture (rectangle or 2D), or none.
    void use_texture(gl::texture* texture);
    gl::cg::fragment_program* get_current_program() const { return current_program_; }
    gl::cg::fragment_program& get_rectangle_program() { return *rectangle_program_; }
    gl::cg::fragment_program& get_ui_program() { return *ui_program_; }

    // Places the widget's centre at the screen's centre (a quarter across on
    // very wide screens).
    void center_on_screen(container* box);

    void set_ui_enabled(bool enabled);
    void set_origin(const vector2i& origin) { origin_ = origin; }
    vector2i get_origin() const { return origin_; }
    void set_zui_pan(const vector2i& pan) { zui_pan = pan; }
    int32_t get_snap_dist() const { return snap_dist; }
    color& get_accent_color() { return accent_color_; }
    color& get_second_accent_color() { return second_accent_color_; }
    void clear_screen_areas() { screen_areas_.clear(); }
    void add_screen_area(const screen_rect& area) { screen_areas_.push_back(area); }
    void set_event_handler(event_callback handler) { event_handler_ = std::move(handler); }
    void set_mouse_handler(mouse_callback handler) { mouse_handler_ = std::move(handler); }
    void set_value_handler(value_callback handler) { value_handler_ = std::move(handler); }

    // Events: queued by items and input, dispatched by the pump.
    void queue_event(const event& e);
    void process_events();
    void handle_event(event e);
    void apply_event_to_items(const event& e);
    std::vector<item*> get_items_by_id(int32_t id, int32_t type);
    container* get_top_container_by_id(int32_t id, int32_t type);
    bool get_combo_selection(int32_t& value, int32_t id, std::string name);
    bool get_slider_2d_value(double& x, double& y, int32_t id, std::string name);
    bool get_timecode_slider_value(double& value, int32_t id, std::string name);
    bool get_slider_value(double& value, int32_t id, std::string name);
    bool get_toggle_state(bool& value, int32_t id, std::string name);
    void maximize_top_container(container* top_container, int32_t display_offset);
    void restore_top_container(container* top_container, int32_t display_offset);
    bool get_display_rect(container* top_container, screen_rect& rect, int32_t display_offset) const;

    // Lookup by id.
    item* find_item_by_id(int32_t id, int32_t type = 0);
    item* find_item_by_id_and_name(int32_t id, const std::string& name, int32_t type = 0);
    item* find_item_in_top_container(int32_t top_container_id, int32_t id, int32_t type = 0);
    // The item under the current mouse position.
    item* find_item_at(const hit_test_options& options, bool bring_to_front);

    // Mouse input from the host window, in window coordinates. Types: 0
    // press, 1 release, 2 move, 3 (or -1) drag, 4 double click, 5 and 6
    // wheel; buttons 0 left, 1 middle, 2 right, -1 the one held. True when an
    // item or a gesture of the interface took the event.
    bool handle_mouse_button(int32_t x, int32_t y, int32_t button, int32_t type);
    void handle_mouse_move(int32_t x, int32_t y);
    // Hands mouse records the interface does not use to the application.
    void forward_mouse_data(const mouse_data& data);
    // False while another drag runs.
    bool start_drag(const drag_data& drag);
    // The state before the last button event.
    mouse_event get_mouse_state() const { return previous_mouse_state_; }
    int32_t get_mouse_button() const { return mouse_state_.button; }
    // Moves the system cursor to the point of the UI area.
    void set_mouse_position(const vector2i& point);
    // Opens the menu at the mouse for the focused item, in menu mode.
    void show_contextual_menu(std::shared_ptr<contextual_menu> menu);
    // A window point in the zoomable space and in the fixed layer.
    vector2i to_ui_coordinates(const vector2i& window_point) const;
    vector2i to_fixed_coordinates(const vector2i& window_point);

    // Keys from the host window: key states 1 down, 3 up; true when taken.
    virtual bool handle_key(int32_t key, int32_t state);
    bool handle_char(uint32_t character);
    // Shortcut tables: an entry replaces the same shortcut, else joins.
    void add_application_key(const key_entry& entry);
    void add_global_key(int32_t item_id, const key_entry& entry);
    std::vector<key_entry> get_keys_of_event(int32_t event_id) const;
    // With a filter text: the entries whose description, category and
    // shortcut text hold every word of it.
    std::vector<key_entry> get_application_keys(const std::string& filter) const;
    std::map<int32_t, std::vector<key_entry>> get_item_keys(const std::string& filter) const;

    // The fullscreen switch of the foreground window: suspended (one pixel
    // larger, so native dialogs can show over it) and restored.
    bool suspend_fullscreen();
    bool restore_fullscreen();
    bool is_fullscreen() const;
    bool is_fullscreen_active() const { return is_fullscreen(); }
    void clear_fullscreen_suspension();
    void clear_fullscreen_suspended() { clear_fullscreen_suspension(); }
    // Holds the event back until the frame after fullscreen was suspended;
    // false (and nothing kept) when fullscreen is not active.
    bool defer_event_if_fullscreen(event& e);

    // Settings, workspaces and the UI-state document.
    std::istream& read_settings(std::istream& is);
    std::ostream& write_settings(std::ostream& os) const;
    bool apply_workspace(int32_t slot);
    // Moves each shown top container that reaches past the screen back onto it.
    void keep_windows_on_screen();
    bool save_workspace(int32_t slot);
    void reset_workspaces();
    std::ostream& write_ui_state(std::ostream& os, const std::vector<int32_t>& ids);
    item* find_item_by_id_uncached(int32_t id, int32_t type);
    void set_screen_size(int32_t width, int32_t height);
    void set_ui_zoom(float zoom);
    void gather_windows();
    void take_screenshots(bool all);

    // Small settings.
    color get_selection_color() const { return {0.2313, 0.5372, 0.396, 1.0}; }
    // The shade of a menu row: rows are counted among the visible entries of
    // its parent that are not separator lines; odd rows are lighter.
    color get_row_color(const item* entry) const;
    void set_accent_color(const color& value) { accent_color_ = value; }
    void set_second_accent_color(const color& value) { second_accent_color_ = value; }
    void set_snap_dist(int32_t distance) { snap_dist = distance; }
    void set_widget_opacity(float opacity);
    // Only 0.5 to 4 is taken.
    void set_zui_zoom(float zoom);
    void scroll_to_row(container* target, int32_t row, int32_t count);

    std::map<int32_t, mouse_callback> mouse_listeners_;
    std::shared_ptr<std::recursive_mutex> mouse_listeners_mutex_;
    std::map<int32_t, std::function<void(int32_t, int32_t)>> key_listeners_;
    std::shared_ptr<std::recursive_mutex> key_listeners_mutex_;
    int32_t drawing_mode_ = 0;
    std::unique_ptr<gl::cg::fragment_program> rectangle_program_;
    std::unique_ptr<gl::cg::fragment_program> ui_program_;
    gl::cg::fragment_program* current_program_ = nullptr;
    item* focus_item_ = nullptr;
    item* hover_item_ = nullptr;
    item* drop_target_ = nullptr;
    skin skin_;
    std::vector<container*> top_containers_;
    std::vector<message_box*> modal_boxes_;
    widget* tooltip_ = nullptr;
    menu* menu_ = nullptr;
    status_bar* status_bar_ = nullptr;
    container* pop_up_ = nullptr;
    std::map<int32_t, int32_t> item_cache_;
    int64_t ui_enabled_changed_ = 0;
    bool ui_enabled_ = true;
    bool modal_ = false;
    float modal_fade_ = 0.0f;
    bool hidden_ = false;
    uint64_t frame_counter_ = 0;
    color_picker* color_picker_ = nullptr;
    color draw_color_{1, 1, 1, 1};
    color accent_color_{1, 1, 1, 1};
    color second_accent_color_{0, 0, 0, 1};
    float color_brightness = 1.0f;
    float global_brightness = 1.0f;
    color text_color{1, 1, 1, 1};
    float widget_opacity = 1.0f;
    int32_t snap_dist = 10;
    int32_t screen_width_ = 0;
    int32_t screen_height_ = 0;
    bool multisample_ = false;
    vector2i origin_{0, 0};
    vector2i press_window_position_{0, 0};
    mouse_event mouse_state_;
    mouse_event previous_mouse_state_;
    vector2i fixed_press_position_{0, 0};
    vector2i fixed_position_{0, 0};
    bool menu_mode_ = false;
    container* active_menu_ = nullptr;
    double last_move_time_ = 0.0;
    bool tooltip_shown_ = false;
    bool tooltip_forced_ = false;
    bool dragging_ = false;
    bool drop_accepted_ = false;
    drag_data drag_data_;
    int32_t drag_icon_type_ = 46;
    bool zui_pan_enabled_ = true;
    bool zui_active_ = false;
    bool zui_wheel_enabled_ = true;
    vector2i zui_pan{0, 0};
    float zui_zoom = 1.0f;
    vector2i system_offset_{0, 0};
    float system_zoom = 1.0f;
    vector2i saved_zui_pan_{0, 0};
    float saved_zui_zoom_ = 1.0f;
    std::unique_ptr<kglui_loader> loader_;
    event_callback event_handler_;
    mouse_callback mouse_handler_;
    value_callback value_handler_;
    void (*event_handler_function_)(event&) = nullptr;
    void (*mouse_handler_function_)(const mouse_data&) = nullptr;
    std::vector<std::pair<event, event_callback>> internal_events_;
    std::vector<event> event_queue_;
    std::vector<event> delayed_events_;
    std::vector<mouse_data> pending_mouse_data_;
    std::vector<key_entry> application_keys_;
    std::map<int32_t, std::vector<key_entry>> item_keys_;
    std::array<std::string, 5> workspaces_;
    std::vector<screen_rect> screen_areas_;
    font_description default_font_;
    float text_parameter_ = 22.0f;
    bool text_flag_ = false;

  private:
    friend class singleton<kglui_interface>;

    // Old focus gets its focus-lost, the item its focus-gained.
    void move_focus(item* it);
    // The hover follows the mouse: only items the filter lets through.
    void refresh_hover(const std::function<bool(item*)>& allowed);
    // mouse_state_ positions relative to the item, in its space.
    void set_relative_positions(const item* it, bool with_press);
    // The walk from the item to its parents through on_mouse: the result of
    // the last item called; `took_nothing` when that one took nothing.
    bool walk_mouse(item* start, bool* took_nothing);
    // Whether the active menu or the pop-up holds the item.
    bool in_menu_or_pop_up(const item* it) const;
    void notify_mouse_listeners(int32_t x, int32_t y, int32_t button, int32_t type);
    void forward_to_application(bool with_modifiers);
    bool zui_wheel();
    bool zui_gesture_start();
    bool zui_gesture(int32_t type);
    void drag_and_drop(int32_t type);
    bool press_and_focus_walk(int32_t type);
    void end_menu_mode();
    // Queues the shortcut event of an entry, with the recorded modifiers.
    void queue_shortcut(const key_entry& entry, int32_t key, const std::string& string_id);
    void draw_tooltip(int64_t now);
    // Runs, in order, every internal event queued since the index.
    void drain_internal_events();
    void record_ui_action(const event& e);
    // The mouse position relative to a top-level item, in the space it lives in.
    vector2i relative_mouse_position(const item* it) const;
    void set_program_parameter(gl::cg::fragment_program& program, int32_t id, float value);

    bool previous_multisample_ = false;
    bool first_frame_ = true;
    // The drawing mode text drawing interrupted.
    int32_t mode_before_text_ = 0;
    // The last mouse position relative to the UI area, in window pixels.
    vector2i window_position_{0, 0};
    bool modal_box_up() const;
};

} // namespace krel::kglui
