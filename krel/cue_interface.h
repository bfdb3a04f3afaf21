#pragma once

#include "krel/gl/ui/kglui/event.h"
#include "krel/jsonable.h"
#include "krel/noncopyable.h"
#include "krel/playlist.h"
#include "krel/signal.h"
#include "krel/singleton.h"
#include "krel/timing/time.h"
#include "krel/undo_manager_impl.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace krel::kglui
{
class container;
class contextual_menu;
class list;
class menu;
class widget;
} // namespace krel::kglui

namespace krel
{

// One recorded UI event of a cue, with its timing and its run-time state.
class cue_event_info : public jsonable
{
  public:
    cue_event_info();

    void from_json(const nlohmann::json& json) override;
    void to_json(nlohmann::json& json) const override;

    // The <cue_event_info> element.
    void write(std::ostream& os) const;
    // Reads a <cue_event_info> element; another first token leaves the record
    // unchanged (the token is consumed).
    void read(std::istream& is);

    // Millisecond clock values of the record's start and end of transition.
    int64_t fire_time() const { return start_time + execution_delay.get_milliseconds(); }
    int64_t end_time() const { return fire_time() + execution_time.get_milliseconds(); }

    std::string name;
    kglui::event event;
    kglui::event start_value_event;
    timing::time execution_time;
    timing::time execution_delay;
    int64_t start_time = 0;
    int64_t current_time = 0;
    double ease_in = 0.0;
    double ease_out = 0.0;
    bool selected = false;
    bool running = false;
    bool start_value_captured = false;
    // Identifies a record of the active list while an update works on a copy
    // of it; never written.
    uint64_t active_serial = 0;
    // The update pass during which a record started again waits (0: none).
    uint64_t held_in_pass = 0;
};

// A named, numbered list of recorded events.
class cue : public jsonable
{
  public:
    void from_json(const nlohmann::json& json) override;
    void to_json(nlohmann::json& json) const override;

    std::string name;
    int32_t id = -1;
    int32_t selected_event = -1;
    bool cue_trigger = false;
    bool random_mode = false;
    int64_t creation_time = 0;
    int32_t is_custom = 1;
    std::vector<cue_event_info> event_list;
};

// Orders events by delay (whole microseconds); equal delays may swap.
void sort_events_by_delay(std::vector<cue_event_info>& events);

// The cue list. Its text form lists the custom cues only; reading it replaces
// the custom cues and keeps the default ones.
class cue_container : public jsonable
{
  public:
    void from_json(const nlohmann::json& json) override;
    void to_json(nlohmann::json& json) const override;

    cue* find_cue(int32_t id);
    const cue* find_cue(int32_t id) const;

    std::vector<cue> cue_list;
};

std::ostream& operator<<(std::ostream& os, const cue_container& container);
std::istream& operator>>(std::istream& is, cue_container& container);

// The process-wide cue front end: the cue list, the cue playlists, the events
// being executed and the cue editor's state.
class cue_interface : public undoable_object, public singleton<cue_interface>
{
  public:
    static constexpr int32_t max_custom_cues = 10000;
    static constexpr int32_t first_default_cue_id = 10000;
    static constexpr int32_t editor_base_id = 70000;
    // An active record stays this long after its end, shown as completed.
    static constexpr int64_t completed_linger_ms = 10000;

    // What a confirmation or message box shows; the buttons send their events.
    struct box_request
    {
        std::string title;
        std::string text;
        struct button
        {
            std::string caption;
            int32_t value = 0;
            kglui::event event;
            int32_t key = -1;
        };
        std::vector<button> buttons;
    };

    using clock_function = std::function<int64_t()>;
    using box_function = std::function<void(const box_request&)>;
    using event_sink = std::function<void(kglui::event&)>;
    // The current value of a slider (types 4, 5) or a 2D slider (15): false
    // when no such widget exists.
    using slider_source = std::function<bool(const kglui::event&, double& a, double& b)>;

    cue_interface();
    ~cue_interface() override;

    // Undo (type "Cue_Editor"): snapshots of the whole cue text or of the
    // playlists alone.
    static constexpr const char* cue_undo_name = "cue_interface_undo_action";
    static constexpr const char* playlist_undo_name = "playlist_undo_action";
    std::string type_id() const override { return "Cue_Editor"; }
    std::string get_type() const { return type_id(); }
    std::unique_ptr<undo_action> create_opposite_action(const undo_action& action) override;
    void apply_undo(const undo_action& action) override;
    // Pushes a snapshot of the current state (nothing while recording is off).
    void push_undo_action(const std::string& name = cue_undo_name);

    // Text forms.
    void write(std::ostream& os) const;
    void read(std::istream& is);
    void renumber_custom_cue_ids();
    int32_t get_free_cue_id() const;
    void load_default_cues();
    std::string default_cue_file_path() const;

    // Cue list changes.
    cue create_cue(const std::string& name);
    void duplicate_current_cue();
    void change_cue_id(const kglui::event& e);
    void set_cue_id(cue& c, int32_t id);
    void delete_cue(int32_t id);
    void delete_all_cues();
    // Confirmation boxes for the Delete key (event type 6, key 46) on the
    // cue, event and playlist lists; nothing for replayed events.
    void ask_delete_cue(const kglui::event& e);
    void ask_delete_events(const kglui::event& e);
    void ask_delete_playlist(const kglui::event& e);
    void remove_current_cue_from_playlist();
    void rename_cue_from_list(const kglui::event& e);
    void rename_cue(int32_t id, const std::string& name);
    void record_event(const kglui::event& e);
    void add_event_to_cue(int32_t id, const cue_event_info& record);

    // Lookups.
    int32_t find_cue_id_by_name(const std::string& name) const;
    cue get_cue_by_name(const std::string& name) const;
    int32_t get_cue_id_at(int32_t position) const;
    std::vector<cue> get_playlist_cues(int32_t code);
    std::vector<int32_t> search_cue_ids(const std::string& text) const;
    int32_t get_cue_list_id() const { return kglui_base_id_ + 1000; }
    int32_t get_executed_cue_id(const kglui::event& e) const;
    bool cue_reaches(int32_t a, int32_t b) const;
    cue* get_current_cue() { return cue_container_.find_cue(current_cue_id_); }

    // Execution.
    void execute_cue(int32_t id, bool cue_trigger);
    void update();
    void active_events_to_json(nlohmann::json& json) const;
    bool get_json(kglui::event& e) const;
    void clear_active_events() { active_events_.clear(); }

    // The dispatcher's entry: every UI event it executes comes here first.
    // Nothing happens while the editor window is not built.
    void on_kglui_event(kglui::event& e);
    // Editing operations of the editor, on the current cue.
    void delete_selected_events(const kglui::event& e);
    void duplicate_selected_events();
    void move_selected_events(const kglui::event& e);
    void set_event_cell(const kglui::event& e);
    void apply_offset(kglui::event& e);
    void move_current_cue(const kglui::event& e);
    void move_playlist(const kglui::event& e);

    // The editor window, found through the UI root (reported when missing).
    void set_visible(bool visible);
    bool is_visible();
    bool is_focused();

    // Builds the editor window at the base id (hidden), replacing one built
    // before, and reads the default cues.
    void create_kglui(int32_t base_id);
    // Shows a cue in the editor: "All" current, search cleared, the cue
    // current; the window shown and the list scrolled to it when asked.
    void show_cue(int32_t id, bool show_window);
    // Re-lays out the window's areas after a resize of the window.
    void resize_update();
    // Scrolls the widget to the first selected row of the list (by ids).
    void scroll_to_selection(int32_t widget_id, int32_t list_id);
    // The cue menu's entries that apply to the current cue.
    void update_cue_buttons();
    // Cues dragged from the cue list onto a playlist row: each added once.
    void add_cues_to_playlist(const kglui::event& e);

    // The editor's refreshes; nothing while the window is not built.
    void update_kglui();
    void update_kglui_playlists();
    void update_kglui_cue_list();
    void update_kglui_edit_cue();
    void update_kglui_progress();
    void update_system_playlists();
    void update_usage_playlists(const std::set<int32_t>& used);
    void check_current_cue();
    // The status ("Pending", "In progress", "Completed") and progress text of
    // an active record at its current time, as the progress view shows them.
    static std::pair<std::string, std::string> progress_texts(const cue_event_info& record);

    void set_find_in_timeline_callback(std::function<void(const std::string&, int32_t)> f)
    {
        find_in_timeline_callback_ = std::move(f);
    }
    void set_used_cues_provider(std::function<std::set<int32_t>()> f) { used_cues_provider_ = std::move(f); }
    void set_value_provider(std::function<void(kglui::event&)> f) { value_provider_ = std::move(f); }

    // Seams: the millisecond clock, the calendar (seconds since 1970 UTC), the
    // boxes, where replayed events go, where slider values come from, and the
    // generator of random mode. Defaults: the process clocks, the UI root.
    void set_clock(clock_function f) { clock_ = std::move(f); }
    void set_calendar(clock_function f) { calendar_ = std::move(f); }
    void set_box_function(box_function f) { box_ = std::move(f); }
    void set_event_sink(event_sink f) { sink_ = std::move(f); }
    void set_slider_source(slider_source f) { slider_source_ = std::move(f); }
    void set_random_generator(std::mt19937 generator) { random_ = generator; }
    // The most records the active list holds; executions beyond it are
    // refused with a throttled warning (cues that start each other).
    void set_max_active_events(size_t count) { max_active_events_ = count; }

    signal<> cues_changed_;
    signal<int32_t, int32_t> cue_id_changed_;
    signal<> active_events_changed_;

    cue_container cue_container_;
    bool record_ = false;
    std::vector<cue_event_info> active_events_;
    playlist_interface cue_playlists_;
    int32_t kglui_base_id_ = 0;
    int32_t current_cue_id_ = -1;
    int32_t event_row_stride_ = 7;
    int32_t view_mode_ = 1;
    int32_t last_full_widget_width_ = 900;
    std::string search_text_;
    int64_t offset_frames_ = 2;
    kglui::container* editor_widget_ = nullptr;
    // Whether the window is there: set and not destroyed with a toolkit
    // root that went before the cue interface.
    bool window_built() const { return editor_widget_ != nullptr && (!window_alive_ || *window_alive_); }
    // The window's parts that the refreshes fill; owned by the toolkit
    // through their parents, null until the window is built.
    kglui::widget* list_column_ = nullptr;
    kglui::widget* playlists_container_ = nullptr;
    kglui::list* playlist_list_ = nullptr;
    kglui::widget* cues_container_ = nullptr;
    kglui::list* cue_list_ = nullptr;
    kglui::widget* execute_column_ = nullptr;
    kglui::widget* edit_column_ = nullptr;
    kglui::widget* edit_container_ = nullptr;
    kglui::widget* events_widget_ = nullptr;
    kglui::list* event_name_list_ = nullptr;
    kglui::widget* delay_column_ = nullptr;
    kglui::widget* timing_column_ = nullptr;
    kglui::widget* value_column_ = nullptr;
    kglui::widget* ease_in_column_ = nullptr;
    kglui::widget* ease_out_column_ = nullptr;
    kglui::widget* progress_widget_ = nullptr;
    kglui::widget* progress_name_column_ = nullptr;
    kglui::widget* progress_status_column_ = nullptr;
    kglui::widget* progress_text_column_ = nullptr;
    std::shared_ptr<kglui::menu> menu_bar_;
    std::shared_ptr<kglui::contextual_menu> playlist_menu_;
    std::shared_ptr<kglui::contextual_menu> cue_menu_;
    std::shared_ptr<kglui::contextual_menu> event_menu_;
    std::shared_ptr<bool> window_alive_;

  private:
    void show_box(const box_request& request);
    void handle_record_event(const kglui::event& e);
    bool handle_playlist_events(kglui::event& e);
    bool handle_cue_events(kglui::event& e);
    bool handle_edit_events(kglui::event& e);
    void focus_item(int32_t offset);
    void rename_in_place(int32_t list_offset);
    void select_last_playlist(const kglui::event& e);
    void apply_search_state();
    void reset_window_handles();
    void build_playlist_column(int32_t base);
    void build_cue_column(int32_t base);
    void build_edit_column(int32_t base);
    void register_editor_keys(int32_t base);
    void add_event_row(const cue& c, size_t r);
    kglui::container* find_window();
    void report_cue_id_error(const std::string& text);
    void send_event(kglui::event& e);
    void capture_start_value(cue_event_info& record);
    void append_item_to_current_playlist(const cue& c);
    template <typename F> void for_each_playlist(F f);

    std::function<void(const std::string&, int32_t)> find_in_timeline_callback_;
    std::function<std::set<int32_t>()> used_cues_provider_;
    std::function<void(kglui::event&)> value_provider_;
    clock_function clock_;
    clock_function calendar_;
    box_function box_;
    event_sink sink_;
    slider_source slider_source_;
    std::mt19937 random_;
    uint64_t next_active_serial_ = 1;
    // Set while update() walks the list: the pass number and the cues
    // started during it.
    uint64_t pass_number_ = 0;
    bool in_update_ = false;
    std::set<int32_t> started_in_pass_;
    int64_t last_overflow_warning_ms_ = -1;
    size_t max_active_events_ = 20000;
};

// The display name of a UI event type ("Button Pressed Event", ...).
std::string get_event_type_name(int32_t type);

std::ostream& operator<<(std::ostream& os, const cue_interface& cues);
std::istream& operator>>(std::istream& is, cue_interface& cues);

} // namespace krel
