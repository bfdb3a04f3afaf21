#pragma once

#include "krel/show/show_controller_module_impl.h"
#include "krel/timing/time.h"

#include <cstdint>

namespace krel::show
{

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
    int32_t get_playhead_follow_mode() const { return playhead_follow_mode_; }
    void set_playhead_follow_mode(int32_t mode) { playhead_follow_mode_ = mode; }
    double get_speed() const { return speed_; }
    void set_speed(double speed) { speed_ = speed; }

    // The time-code chase of this frame; true when it followed a source (it
    // does nothing until time-code sources are read).
    bool update_ltc() { return false; }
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
    timing::time current_time_;
    int32_t playhead_follow_mode_ = always_follow;
    double speed_ = 0.0;
    bool dirty_ = false;
    bool update_requested_ = false;
    bool regions_update_requested_ = false;
    bool layers_update_requested_ = false;
};

} // namespace krel::show
