#pragma once

#include "krel/gl/splines/curve_interface.h"
#include "krel/gl/ui/kglui/item.h"

#include <array>
#include <string>

namespace krel::gl::splines
{

// A curve as the spline editors hold it: the points with the curve's
// identity, colour and the highlighted point.
struct curve_record
{
    // The curve may be edited; when false it is drawn dimmed and the pointer
    // edits nothing.
    bool active = false;
    int32_t id = -1;
    std::string name;
    kglui::color color{1, 1, 1, 1};
    curve_interface curve;
    int32_t highlight_index = -1;
    int32_t highlight_part = -1;
};

// The item that shows and edits one spline curve in the unit square: pick and
// drag points and handles with the left button, add points by double-clicking
// on empty space, remove inner points with the right button; the middle
// button and the wheel only report pan and zoom events to the owner. Every
// edit goes to the owner as an event carrying the curve's text.
class curve_editor_widget : public kglui::item
{
  public:
    curve_editor_widget(std::string name, int32_t id);
    ~curve_editor_widget() override;

    int32_t get_type() const override;
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    void on_draw(const kglui::vector2i& position, double alpha) override;
    bool on_mouse(const kglui::mouse_event& state) override;
    void on_mouse_enter(const kglui::vector2i& position) override;
    void on_mouse_leave() override;

    // Counts of 0 or less are refused with a warning.
    void set_grid_divisions(int32_t divisions);
    // Moves the current point to the drag start plus (dx, dy) curve units.
    void move_current_control_point(double dx, double dy);
    // Grabs the point or drawn handle within the pick radius of the pointer
    // (relative to the item).
    void pick(const kglui::vector2i& pointer);
    // Handles of every non-zero type point at a third of the gaps, keeping
    // their slopes, and their drawn positions 50 pixels out.
    void place_handles();
    void refresh_drag_start();
    void send_curve_event(bool final_event);

    curve_record edited_curve_;
    control_point drag_start_point_;
    int32_t current_index_ = -1;
    int32_t current_part_ = -1;
    std::array<int32_t, 4> cached_rect_{0, 0, 0, 0};
    kglui::vector2i last_middle_position_{-1, -1};
    bool show_handles_ = true;
    int32_t grid_divisions_ = 4;

  private:
    bool valid_index(int32_t i) const
    {
        return i >= 0 && size_t(i) < edited_curve_.curve.control_points_.size();
    }
    // The point's position in root pixels over the cached rectangle.
    math::vector2d to_screen(const math::vector2d& p) const;
    void drag(const kglui::mouse_event& state);
    void add_point(const kglui::vector2i& pointer);
};

} // namespace krel::gl::splines
