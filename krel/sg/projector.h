#pragma once

#include "krel/gl/texture_impl.h"
#include "krel/sg/timed_transition.h"
#include "krel/sg/virtual_camera.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace krel::sg
{

inline constexpr int32_t projector_type = 4;
inline constexpr int32_t camera_type = 5;
inline constexpr int32_t moving_light_type = 10;

// A video projector, a camera or a moving light: a virtual camera with a
// device kind, a body model from the device model library, the moving-light
// attributes the fixture tracking exchanges with a DMX fixture, and the three
// fades that tracking drives. Its view is the current projector key's
// selected view when there is one.
class projector : public virtual_camera
{
  public:
    explicit projector(const std::string& model_name);
    projector(const projector& other) = default;
    ~projector() override = default;

    int32_t get_type() const override { return type_; }
    // Every kind is also a virtual camera.
    bool is_a(int32_t type) const override { return type == type_ || type == primitive_type_virtual_camera; }
    void render(const render_options& options) override;
    void reset_transform() override;
    // The <projector> element.
    void load(std::istream& is) override;
    std::ostream& save(std::ostream& os, bool with_children) const override;
    // The current projector key's selected view, else the own view.
    view_control& get_view_control() override;
    const view_control& get_view_control() const override;
    void sync_pose_from_view() override { set_pose_from_matrix(get_view_control()); }
    // Places and aims the children as the other cells of the array (grid,
    // ring or arc) around this projector. True when laid out (or a single
    // cell); false, with nothing moved, when the children do not fill the
    // cells or the array is larger than `max_array_cells`.
    bool update_array() override;
    static constexpr int64_t max_array_cells = 4096;

    // 4, 5 or 10: the kind's colour, lens, resolution, device model and name.
    // Any other value is reported and changes nothing.
    void set_type(int32_t type);
    // The kind's field of view (also the calibration's, when it drives the
    // view) and resolution; the view's aspect from the resolution.
    void apply_type_defaults();
    // The smallest of the three fades.
    double get_fade_level() const;
    // Where the body model stands: the view's pose, turned a quarter for
    // portrait, and half a turn about Y unless a calibration of four or more
    // points drives the view.
    math::affine_3x4 get_device_model_pose() const;
    void set_is_current(bool current) { is_current_ = current; }

    // Whether the projector's current key links the object: its selected
    // preset's linked ids, else its current view's; blockers count only with
    // `all_entries`. False for a null object or without a projector key.
    static bool is_linked_to(const projector* p, const primitive* object, bool all_entries);
    // Whether one of the views of the current projector key has the object as
    // its reference object.
    bool uses_as_reference(const primitive* object);
    // The translucent light volume of a projector (kind 4), reaching as far
    // as its light stays above 500 lux, in world coordinates; drawn with the
    // beam program bound. Nothing for a view calibrated in 2D, a view that is
    // not perspective, or a power or aspect that is not above 0.
    void render_beam();
    // The round beam of a moving light (kind 10), likewise.
    void render_moving_light_beam();
    const std::array<double, 4>& get_projection_color() const { return projection_color_; }
    const std::array<int32_t, 2>& get_projector_resolution() const { return projector_resolution_; }

    int32_t type_ = projector_type;
    gl::texture_rectangle static_blend_texture_;
    bool static_snapshot_pending_ = true;
    int32_t view_flip_ = 0;     // 4 mirrors x, 5 mirrors y
    int32_t view_rotation_ = 0; // quarter turns
    bool calib_view_ = true;
    bool is_current_ = false;
    double brightness_ = 0.0;
    double contrast_ = 1.0;
    double mlvi_ = 1.0;
    double mlf_ = 0.1;
    int32_t mlgi_ = 0;
    double mlgs_ = 0.0;
    double ml_iris_ = 1.0;
    timed_transition blocker_fade_{1.0};
    timed_transition tracker_fade_{1.0};
    timed_transition flip_fade_{1.0};

  private:
    // Whether at least four active points in automatic mode drive the view.
    bool has_usable_calibration() const;
};

} // namespace krel::sg
