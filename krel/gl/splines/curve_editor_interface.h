#pragma once

#include "krel/gl/splines/curve_editor_widget.h"

#include <map>
#include <string>

namespace krel::gl::splines
{

// The front end a host uses to edit spline curves: the curves it keeps here,
// the view range mapping the unit square to the host's units, and a floating
// "Curve Editor" panel around one curve editor widget whose controls and
// shortcuts send events of the panel's id block (base + 1 to base + 23). What
// those events do is the host's.
class curve_editor_interface
{
  public:
    // Offsets from the base id.
    enum panel_id : int32_t
    {
        panel = 1,
        editor = 2,
        import_button = 3,
        divisions_slider = 4,
        position_slider = 5,
        min_x_slider = 6,
        max_x_slider = 7,
        min_y_slider = 8,
        max_y_slider = 9,
        reset_curve_button = 10,
        export_button = 11,
        ease_points_toggle = 12,
        first_shortcut = 13,
        reset_view_button = 23,
    };

    explicit curve_editor_interface(std::string name);
    virtual ~curve_editor_interface();

    // Builds the panel (hidden) with ids from `base_id` and registers its
    // shortcuts.
    void build_panel(int32_t base_id);
    // The widget's grid and the "Divisions" slider; counts of 0 or less, and
    // calls before the panel exists, change nothing.
    void set_grid_divisions(int32_t divisions);
    // The current point, the view range and the handle switch into the
    // panel's controls.
    void refresh_panel();
    // The panel's editor widget while the root still holds it, else null.
    curve_editor_widget* get_widget();

    int32_t base_id_ = -1;
    std::string name_;
    std::map<int32_t, curve_record> curve_records_;
    // Refreshed through the root before every use: the root owns the panel
    // and may have destroyed it.
    curve_editor_widget* widget_ = nullptr;
    double view_min_x_ = 0.0;
    double view_max_x_ = 1.0;
    double view_min_y_ = 0.0;
    double view_max_y_ = 1.0;
};

} // namespace krel::gl::splines
