#pragma once

#include "krel/show/show_controller_module_impl.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace krel::show
{

// The preview windows as far as the show runtime reads them: preview i is
// the floating window with UI id (id base + 37 + i).
class preview_window_manager : public show_controller_module
{
  public:
    struct preview_record
    {
        int32_t kind = 0; // 1: shows the show's output
        // View state kept in the show file.
        double width = 640.0;
        double height = 360.0;
        double zoom = 1.0;
        double path_opacity = 1.0;
        double pan_x = 0.0;
        double pan_y = 0.0;
        int32_t preview_mode = 0;
        int32_t canvas_tool = 0;
        int32_t view_type = 0;
        int32_t base_container_id = -1;
        int32_t selection_id = -1;
        bool selection_locked = false;
        int32_t clips_alignment_mode = 0;
        bool display_clip_info = false;
    };

    int32_t get_type_id() const override { return module_preview_window_manager; }

    std::vector<preview_record>& get_previews() { return previews_; }
    int32_t get_id_base() const { return id_base_; }
    void set_id_base(int32_t base) { id_base_ = base; }
    // The option the preview windows' panel switches (update kind 12).
    bool get_option_flag() const { return option_flag_; }
    void set_option_flag(bool on) { option_flag_ = on; }

    // The window operations; an index without a window changes nothing.
    void set_window_size(size_t index, double width, double height);
    void set_canvas_tool(size_t index, int32_t tool);
    void set_preview_mode(size_t index, int32_t mode);

    // "<pwm>" (older texts: "<canvas>", which adds to the records there are).
    void write_xml(std::ostream& os) const;
    void read_xml(std::istream& is);

  private:
    std::vector<preview_record> previews_;
    int32_t id_base_ = 0;
    bool option_flag_ = false;
};

} // namespace krel::show
