#pragma once

#include "krel/show/show_controller_module_impl.h"
#include "krel/timing/time.h"

namespace krel::show
{

// The clip property editor as far as the show runtime drives it.
class layer_interface : public show_controller_module
{
  public:
    int32_t get_type_id() const override { return module_layer_interface; }

    const timing::time& get_current_time() const { return current_time_; }
    void set_current_time(const timing::time& t) { current_time_ = t; }
    double get_playback_speed() const { return playback_speed_; }
    void set_playback_speed(double speed) { playback_speed_ = speed; }

  private:
    timing::time current_time_;
    double playback_speed_ = 0.0;
};

} // namespace krel::show
