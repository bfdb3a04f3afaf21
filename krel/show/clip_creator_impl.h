#pragma once

#include "krel/show/show_controller_module_impl.h"
#include "krel/timing/time.h"

namespace krel::show
{

// The clip creator as far as the show runtime drives it: its time and its
// refresh flag.
class clip_creator : public show_controller_module
{
  public:
    int32_t get_type_id() const override { return module_clip_creator; }

    const timing::time& get_time() const { return time_; }
    void set_time(const timing::time& t) { time_ = t; }
    bool is_dirty() const { return dirty_; }
    void set_dirty(bool dirty) { dirty_ = dirty; }

  private:
    int32_t id_ = -999999999;
    timing::time time_;
    bool dirty_ = false;
};

} // namespace krel::show
