#pragma once

#include "krel/show/show_controller_module_impl.h"
#include "krel/timing/time.h"

#include <vector>

namespace krel::show
{

// The keyframe editor windows as far as the show runtime drives them.
class keyframe_editor : public show_controller_module
{
  public:
    struct window_record
    {
        bool open = false;
        timing::time current_time;
    };

    int32_t get_type_id() const override { return module_keyframe_editor; }

    std::vector<window_record>& get_windows() { return windows_; }
    // The show time of one window; an index outside the list is ignored.
    void set_window_time(size_t index, const timing::time& t)
    {
        if (index < windows_.size())
            windows_[index].current_time = t;
    }

  private:
    std::vector<window_record> windows_;
};

} // namespace krel::show
