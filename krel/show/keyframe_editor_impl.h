#pragma once

#include "krel/show/show_controller_module_impl.h"
#include "krel/timing/time.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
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
        // View state kept in the show file.
        double pan_zoom_in_x = 0.0;
        double pan_zoom_out_x = 1.0;
        double pan_zoom_in_y = 0.0;
        double pan_zoom_out_y = 1.0;
        int32_t grid_subdivisions = 4;
        bool sync_with_timeline = true;
        // The editor widget's size once its panel exists.
        std::optional<std::array<int32_t, 2>> editor_size;
    };

    int32_t get_type_id() const override { return module_keyframe_editor; }

    std::vector<window_record>& get_windows() { return windows_; }
    // The show time of one window; an index outside the list is ignored.
    void set_window_time(size_t index, const timing::time& t)
    {
        if (index < windows_.size())
            windows_[index].current_time = t;
    }

    // "<keyframe_editor>": one entry per window record. Reading fills the
    // records in order and never makes new ones.
    void write_xml(std::ostream& os) const;
    void read_xml(std::istream& is);

  private:
    std::vector<window_record> windows_;
};

} // namespace krel::show
