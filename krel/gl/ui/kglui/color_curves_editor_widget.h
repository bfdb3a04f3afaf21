#pragma once

#include "krel/gl/splines/curve_interface.h"
#include "krel/gl/ui/kglui/item.h"

#include <array>
#include <vector>

namespace krel::kglui
{

// Four tone curves edited at once (red, green, blue and grey), each a list of
// points in the unit square sorted by x whose end points keep their x. The
// left button adds and drags points, the right one removes inner points, on
// the curves switched on for editing; every change goes to the owner as one
// event carrying the four curves as text.
class color_curves_editor_widget : public item
{
  public:
    using point_list = std::vector<vector2d>;

    color_curves_editor_widget(std::string name, int32_t id);
    ~color_curves_editor_widget() override;

    int32_t get_type() const override;
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    void on_draw(const vector2i& position, double alpha) override;
    bool on_mouse(const mouse_event& state) override;
    void on_mouse_enter(const vector2i& position) override;
    void on_mouse_leave() override;

    void set_curves(const std::array<point_list, 4>& curves);
    void set_background_alpha(float alpha) { background_alpha_ = alpha; }
    // The factor applied to the alpha everything is drawn with.
    void set_opacity(float opacity) { opacity_ = opacity; }
    // The curves as Bézier points in root pixels over the cached rectangle.
    void rebuild_screen_curves();
    // The point of each edited curve within 15 pixels of (x, y), root pixels.
    void update_hover(const vector2i& pointer);
    void send_curves_event(bool final_event);
    // "count x y x y ... " for each curve in order.
    std::string curves_text() const;

    std::array<bool, 4> edit_curves_{false, false, false, true};
    std::array<point_list, 4> curves_;
    std::array<gl::splines::curve_interface, 4> screen_curves_;
    std::array<gl::splines::control_point, 4> hovered_points_;
    std::array<int32_t, 4> hovered_indices_{-1, -1, -1, -1};
    // x, y, width, height in root coordinates.
    std::array<int32_t, 4> cached_rect_{0, 0, 0, 0};
    float background_alpha_ = 1.0f;
    float opacity_ = 1.0f;

  private:
    bool add_points(const mouse_event& state);
    bool drag_points(const mouse_event& state);
    bool remove_points(const mouse_event& state);
};

} // namespace krel::kglui
