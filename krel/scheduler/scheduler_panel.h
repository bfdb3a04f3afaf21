#pragma once

#include "krel/bit_field.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/signal.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krel::kglui
{
class button;
class list;
class slider_ltc;
class table;
class table_cell_base;
class toggle;
class widget;
template <int N, typename T> class vector;
} // namespace krel::kglui

namespace krel::scheduler
{

class scheduler_event;
class scheduler_event_validator;
class scheduler_interface;
class scheduler_playlist;

// The "Scheduler Events Editor": the playlists on the left, the events of
// the selected playlist as a table on the right. Every action arrives as a
// UI event (clicks, menus, show control and replays alike) and names the
// events it works on in the selection text of its string id.
class scheduler_panel
{
  public:
    static constexpr int32_t panel_width = 1160;
    // Dirty bits: the playlist list, the events table, the selection, then
    // the Name combos of event type t at names_bit + t.
    static constexpr uint8_t playlists_bit = 0;
    static constexpr uint8_t events_bit = 1;
    static constexpr uint8_t selection_bit = 2;
    static constexpr uint8_t names_bit = 3;

    // What a media name is in the library: 1 image, 2 video, else unknown.
    using media_kind_lookup = std::function<int32_t(const std::string&)>;
    // Shows a modal message box (title, text, one "OK" button).
    using box_function = std::function<void(const std::string&, const std::string&)>;

    explicit scheduler_panel(scheduler_interface& owner);
    ~scheduler_panel();
    scheduler_panel(const scheduler_panel&) = delete;
    scheduler_panel& operator=(const scheduler_panel&) = delete;

    // Builds the panel once, hidden, with ids from `base_id`.
    void create_kglui(int32_t base_id);
    // The events table's cell factory.
    kglui::table_cell_base* create_cell(int32_t row, int32_t column);
    static void set_column_header(kglui::table* table, int32_t column, const std::string& caption, int32_t width);
    static kglui::button* make_button(const std::string& caption, int32_t id, int32_t skin, int32_t width,
                                      int32_t height);
    static kglui::toggle* make_toggle(const std::string& caption, int32_t id, int32_t skin, int32_t draw_style,
                                      int32_t width, int32_t height);
    static kglui::slider_ltc* make_time_slider(const std::string& caption, int32_t id);

    // The validator's item changes mark its Name combos for the refresh.
    void watch_validator(scheduler_event_validator& validator);

    // False for an event on the panel itself and for ids it does not handle.
    bool on_kglui_event(kglui::event& e);
    void refresh();
    void select_playlist(int32_t id, bool replayed);
    void set_selected_events(std::vector<int32_t> ids, bool replayed);
    void set_visible(bool visible);
    bool is_visible() const;
    bool is_focused() const;

    // The "playlist" element, then one "event" element per id.
    static std::string selection_text(int32_t playlist_id, const std::vector<int32_t>& event_ids);
    static void parse_selection(const std::string& text, int32_t& playlist_id, std::vector<int32_t>& event_ids);

    void set_media_kind_lookup(media_kind_lookup lookup) { media_kind_ = std::move(lookup); }
    void set_box_function(box_function show) { show_box_ = std::move(show); }

    int32_t get_base_id() const { return base_id_; }
    int32_t get_selected_playlist() const { return selected_playlist_; }
    const std::vector<int32_t>& get_selected_events() const { return selected_events_; }
    const std::string& get_search() const { return search_; }
    bool is_dirty(uint8_t bit) const { return dirty_.get_bit_value(bit); }

    kglui::widget* panel_ = nullptr;
    kglui::list* playlists_list_ = nullptr;
    kglui::widget* events_area_ = nullptr;
    kglui::widget* events_frame_ = nullptr;
    kglui::table* events_table_ = nullptr;

  private:
    void mark(std::initializer_list<uint8_t> bits);
    void mark_events_changed();
    void add_event(int32_t type, scheduler_playlist& playlist, const std::vector<int32_t>& targets, bool replayed);
    void duplicate_events(scheduler_playlist& playlist, const std::vector<int32_t>& targets, bool replayed);
    void move_events(scheduler_playlist& playlist, const std::vector<int32_t>& targets, int32_t step);
    void delete_events(scheduler_playlist& playlist, const std::vector<int32_t>& targets);
    void reorder_dropped_events(scheduler_playlist& playlist, const kglui::event& e);
    void drop_events(scheduler_playlist* playlist, const kglui::event& e);
    void delete_playlist(const kglui::event& e);
    void edit_events(int32_t offset, scheduler_playlist& playlist, const std::vector<int32_t>& targets,
                     const kglui::event& e);
    void fit_to_size();
    bool built() const;
    int32_t kind_of(const scheduler_event& event) const;
    void refresh_playlists();
    void refresh_events();
    void refresh_selection();
    void refresh_names(int32_t type);

    scheduler_interface& owner_;
    int32_t base_id_;
    bit_field<uint32_t> dirty_{0x7f};
    std::string search_;
    int32_t selected_playlist_ = -1;
    std::vector<int32_t> selected_events_;
    std::vector<signal_token> validator_tokens_;
    media_kind_lookup media_kind_;
    box_function show_box_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace krel::scheduler
