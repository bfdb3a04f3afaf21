#pragma once

#include "krel/math/matrix.h"
#include "krel/math/vector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace krel::kglui
{
struct mouse_data;
}

namespace krel::sg
{

class measurement_primitive;
class primitive;
struct measurement_point;
class scene_graph;
class view_control;

// The editing handles of the scene editor's current primitive in a 3D view
// (translate arrows, rotation rings, scale boxes, the sample-point tool) and
// the transforms mouse drags on them make; also the calibration display's 3D
// calibration points and the state of the measure tool. Handles keep one size
// on screen: their length is the world length 60 pixels span at the handle.
//
// Main thread only. The matrices a draw captures are read by the mouse
// operations of the events that follow.
class object_manipulator
{
  public:
    enum tool : int32_t
    {
        tool_translate = 0,
        tool_rotate = 1,
        tool_scale = 2,
        tool_none = 4,
        tool_sample_points = 5,
    };
    enum mouse_event : int32_t
    {
        mouse_press = 0,
        mouse_release = 1,
        mouse_drag = 3,
    };
    // Handles are picked within this many pixels.
    static constexpr double pick_radius = 20.0;
    // Handles span this many pixels.
    static constexpr double handle_pixels = 60.0;

    explicit object_manipulator(scene_graph* scene = nullptr) : scene_(scene) {}

    // The handles of the tool (`tool_option` non-zero: world-aligned) and, in
    // view mode 3, the model's points and the reference points.
    void draw(primitive* p, int32_t tool, int32_t tool_option, int32_t view_mode, bool force);
    // The frame of the handles: the world matrix moved to the pivot (the
    // orbit target of a camera being edited, the selected sample point),
    // without rotation for world axes (but for scaling).
    math::affine_3x4 get_handle_pose(primitive* p, int32_t tool, bool world_axes) const;
    // The vector in the handle frame a mouse movement of (dx, dy) pixels
    // covers at the handle's origin.
    math::vector3d pixel_offset_to_world(double dx, double dy) const;
    // Press, release and drag of one mouse button; the change to apply to
    // the primitive's world matrix (identity when nothing moves). The
    // modifier members must hold the event's keys.
    math::affine_3x4 apply_mouse(primitive* p, int32_t x, int32_t y, int32_t event, int32_t button,
                                 int32_t tool, bool world_axes);
    // What the scene editor does around apply_mouse: stores the event's
    // modifiers, applies it, remembers the position and clears the active
    // handle on a release.
    math::affine_3x4 handle_mouse_event(primitive* p, int32_t x, int32_t y, int32_t event, int32_t button,
                                        int32_t tool, bool world_axes, bool ctrl, bool alt, bool shift);
    // Sets `active_axis_` from a mouse position relative to the view (y down).
    void pick_handle(int32_t x, int32_t y, int32_t tool);
    // The pixel distance from the mouse to the nearest point of an axis's ring.
    double ring_distance(int32_t x, int32_t y, int32_t axis) const;
    // The sample point nearest to the mouse becomes the selected one.
    void pick_sample_point(primitive* p, int32_t x, int32_t y);
    // The calibration points of the reference projector's view, in the space
    // of its reference object when `to_world`.
    void draw_3d_calibration_points(primitive* reference, bool highlight_only, bool to_world);

    // The measurement being edited: a weak reference, so that a deleted
    // measurement is seen as gone instead of being written to.
    std::shared_ptr<measurement_primitive> get_edited_measurement() const
    {
        return edited_measurement_.lock();
    }
    void set_edited_measurement(const std::shared_ptr<measurement_primitive>& m) { edited_measurement_ = m; }

    // The measure tool's placing: the click's point starts the measurement,
    // the following frames' points move its final point; the measuring line
    // is drawn when a GL context is current. Nothing for null or another
    // kind.
    void place_measurement_point(const measurement_point& point, primitive* measurement);
    // The measure tool's moving: a click takes the first listed measurement
    // the ray hits and chooses its end point near the hit (0.4 scene units),
    // or makes or moves its angle point; later frames move the chosen point.
    void move_measurement_point(const math::vector3d& origin, const math::vector3d& direction,
                                const measurement_point& point, const std::vector<primitive*>& primitives);

    // The calibration point edit of a calibration display at a normalised
    // mouse position: (manipulator, display, (u, v), Ctrl-click, Shift,
    // pass-through, handle modelview, handle projection, viewport, the
    // display's view) -> handled. The scene editor's events install it.
    using calibration_point_editor =
        std::function<bool(object_manipulator&, primitive&, const math::vector2d&, bool, bool, bool, const double*,
                           const double*, const int32_t*, view_control&)>;
    // A mouse event of a calibration display's view (a projector, camera or
    // moving light): keeps the modifiers (all cleared on a release) and the
    // normalised position, and with `forward` 1 hands a left-button Ctrl
    // press, or an event of type 4 while Ctrl is held on the keyboard, to the
    // calibration point editor. Events at negative positions and displays
    // of other kinds are refused.
    static bool handle_calibration_display_mouse(object_manipulator& m, primitive* display,
                                                 const kglui::mouse_data& data, int forward, bool pass);
    calibration_point_editor edit_calibration_points_;

    scene_graph* scene_ = nullptr;
    double handle_modelview_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double object_modelview_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double handle_projection_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double object_projection_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t viewport_[4] = {0, 0, 0, 0};
    double handle_length_ = 0.5;
    int32_t active_axis_ = -1;
    int32_t last_mouse_x_ = 0;
    int32_t last_mouse_y_ = 0;
    math::vector2d last_display_uv_{-1.0, -1.0};
    bool ctrl_ = false;
    bool alt_ = false;
    bool shift_ = false;
    std::weak_ptr<measurement_primitive> edited_measurement_;
    bool measure_click_ = true;

  private:
    // A point of the handle frame in view pixels (y down from the top).
    math::vector2d handle_to_view(const math::vector3d& p) const;
};

// The inverse of project_to_window: window position and depth back to a
// point; false (nothing written) for an empty viewport or a singular
// transform.
bool unproject_from_window(double window_x, double window_y, double depth, const double modelview[16],
                           const double projection[16], const int32_t viewport[4], math::vector3d& point);

} // namespace krel::sg
