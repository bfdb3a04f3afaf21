#pragma once

#include "krel/show/show_controller_module_impl.h"
#include "krel/timing/time.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace krel::show
{

class show_data;
class time_code_interface;
class time_engine;

// The timeline panel as far as the show runtime drives it: the playhead
// time, how the playhead follows the show, the transport speed, and the
// refresh requests its widgets serve when the panel exists.
class time_line : public show_controller_module
{
  public:
    // How the playhead follows the show clock.
    enum follow_mode : int32_t
    {
        always_follow = 0,
        comfort_check = 1,
        preview_programming = 2,
    };

    int32_t get_type_id() const override { return module_time_line; }

    const timing::time& get_current_time() const { return current_time_; }
    void set_current_time(const timing::time& t) { current_time_ = t; }
    // The mode is also read by the time-sync thread, hence atomic.
    int32_t get_playhead_follow_mode() const { return playhead_follow_mode_.load(); }
    void set_playhead_follow_mode(int32_t mode) { playhead_follow_mode_ = mode; }
    bool is_preview_programming() const { return playhead_follow_mode_.load() == preview_programming; }
    double get_speed() const { return speed_; }
    void set_speed(double speed) { speed_ = speed; }

    // The visible window in normalised show time. Downstream it is scaled by
    // the sequence length, so it is kept finite, within 0..1 and ordered.
    void set_time_pos_range(double min, double max);
    double get_time_pos_min() const { return time_pos_min_; }
    double get_time_pos_max() const { return time_pos_max_; }

    // View state kept in the show file ("<time_line>"). Applying the tab and
    // the size to widgets is the panel's; here they are stored.
    struct view_state
    {
        int32_t time_control_tab = 0;
        std::string search_filter;
        timing::time time_offset;
        bool show_current_region = false;
        bool move_region_group = false;
        bool ltc_running = false;
        bool tc_auto = false;
        bool tc_auto_stop = false;
        int32_t tc_id = -1;
        std::optional<std::array<int32_t, 2>> time_line_size;
        bool lock_regions = false;
        bool region_display_rt = false;
        int32_t source_adjustment_mode = 0;
        int32_t glfi = -1;
    };
    view_state& get_view_state() { return view_; }
    const view_state& get_view_state() const { return view_; }

    void write_xml(std::ostream& os) const;
    // Restores the state and asks the show root to apply the speed (code 3)
    // and the visible window (code 14); an absent element changes nothing.
    void read_xml(std::istream& is);

    // What the time-code chase works with: the sources, the show clock, the
    // show's sync settings, the transport (a UI event as if a toggle were
    // pressed: id, type, text) and the show's seek (request code, time,
    // force).
    struct ltc_hooks
    {
        time_code_interface* sources = nullptr;
        time_engine* clock = nullptr;
        const show_data* settings = nullptr;
        std::function<void(int32_t id, int32_t type, const std::string& text)> post_event;
        std::function<void(int32_t request, const timing::time& t, bool force)> update_callback;
    };
    void set_ltc_hooks(ltc_hooks hooks) { ltc_ = std::move(hooks); }

    // The time-code chase of this frame: starts, pauses and re-syncs the
    // show clock from the selected source. True when the chase is active
    // (following on, the source exists), whatever it then decided.
    bool update_ltc();

    // The chase's switches (following on, the source, auto play and auto
    // pause) are the view state's ltc_running, tc_id, tc_auto and
    // tc_auto_stop, kept in the show file.
    bool tc_enabled = false;
    int32_t base_id = 0;
    timing::time ltc_time;
    timing::time last_ltc_time;
    int32_t play_count = 0;
    int32_t pause_count = 0;
    int32_t consecutive_count = 0;
    // The per-frame update of the panel.
    void update() {}

    // Refresh requests of the panel's widgets.
    void set_dirty(bool dirty) { dirty_ = dirty; }
    bool is_dirty() const { return dirty_; }
    void request_update() { update_requested_ = true; }
    void update_regions() { regions_update_requested_ = true; }
    void update_timeline_layers() { layers_update_requested_ = true; }
    bool is_update_requested() const { return update_requested_; }
    bool is_regions_update_requested() const { return regions_update_requested_; }
    bool is_layers_update_requested() const { return layers_update_requested_; }
    // The panel served the requests.
    void clear_requests()
    {
        dirty_ = update_requested_ = regions_update_requested_ = layers_update_requested_ = false;
    }

  private:
    ltc_hooks ltc_;
    timing::time current_time_;
    std::atomic<int32_t> playhead_follow_mode_{always_follow};
    double speed_ = 0.0;
    double time_pos_min_ = 0.0;
    double time_pos_max_ = 1.0;
    view_state view_;
    bool dirty_ = false;
    bool update_requested_ = false;
    bool regions_update_requested_ = false;
    bool layers_update_requested_ = false;
};

} // namespace krel::show
