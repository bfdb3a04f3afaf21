#pragma once

#include "krel/sg/device_model_library.h"
#include "krel/sg/primitive.h"
#include "krel/sg/view_control.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace krel::sg
{

// The apex, the target and the eight corners (four far, then four near) of a
// view's frustum in world coordinates.
struct frustum_points
{
    math::vector3d apex;
    math::vector3d target;
    std::array<math::vector3d, 8> corners{};
};

// The layout of a projector array; stored and persisted here, laid out by the
// projector.
struct array_data
{
    int32_t aw = 1;
    int32_t ah = 1;
    int32_t ad = 0;
    double awo = 1.0;
    double aho = 1.0;
    double ring_radius_x = 1.0; // neither written nor read
    double atl = 2.0;
    bool alt = false;
};

// The <da> element.
void write_array_data(std::ostream& os, const array_data& data);
void read_array_data(std::istream& is, array_data& data);

// A camera placed in the scene (kind 1): its view is a view control, whose
// frame the primitive's pose setters keep in step with the primitive's own
// translation and rotation. Drawn in the editor as a translucent frustum (or
// a sphere, cylinder or cube for the other projection modes). The base of
// projectors, cameras and moving lights.
class virtual_camera : public primitive
{
  public:
    explicit virtual_camera(const std::string& model_name);
    virtual_camera(const virtual_camera& other) = default;
    ~virtual_camera() override = default;

    int32_t get_type() const override { return primitive_type_virtual_camera; }
    bool is_a(int32_t type) const override { return type == primitive_type_virtual_camera; }
    void render(const render_options& options) override;
    void reset_transform() override;
    void set_translation_abs(const math::vector3d& translation, bool update_key) override;
    void set_scale_abs(const math::vector3d& scale, bool update_key) override;
    void set_rotation_abs(const math::vector3d& degrees, bool update_key) override;
    // Pan and tilt go to 0 first, so that the matrix read back is the one set.
    void set_local_matrix(const math::affine_3x4& matrix, bool update_key) override;
    // The view's pose with the scale applied to its axes.
    math::affine_3x4 get_local_matrix(bool view) const override;
    // The <virtual_camera> element.
    void load(std::istream& is) override;
    std::ostream& save(std::ostream& os, bool with_children) const override;

    virtual view_control& get_view_control() { return view_control_; }
    virtual const view_control& get_view_control() const { return view_control_; }
    // Translation and rotation from a view's frame (the view is not written
    // back).
    virtual void set_pose_from_matrix(const view_control& view);
    virtual void sync_pose_from_view() { set_pose_from_matrix(get_view_control()); }
    // The view's vertical field of view in degrees; also the calibration's
    // when a 3D solution or the manual mode drives the view.
    void set_field_of_view(double degrees);
    // Whether the view is shown as a calibration display: set on the scene
    // editor's selected display and on projectors a remote calibration
    // client is working on. Not saved.
    void set_calibration_display(bool on) { calibration_display_ = on; }
    bool get_calibration_display() const { return calibration_display_; }
    // Lays out a projector array; a plain camera has none.
    virtual bool update_array() { return false; }

    // The view's apex, target and corners for a pose under a parent; false
    // for a view calibrated in 2D. Corners at right angles to the view axis
    // or behind the apex keep their near position.
    bool compute_frustum_points(const math::vector3d& centre, const math::vector3d& target, double distance,
                                const math::affine_3x4& pose, const math::affine_3x4& parent_matrix,
                                frustum_points& points);
    // The frustum (or the shape of the other projection modes) of a pose.
    void draw_frustum(const math::affine_3x4& pose, const math::affine_3x4& parent, bool fill, bool outline,
                      double alpha, double size_factor);

    std::vector<math::vector3d> extension_points_;
    view_control view_control_;
    int32_t linked_camera_data_id_ = -1;
    bool editor_toggle_ = false;
    device_model device_model_;
    bool enable_shading_ = false;
    std::array<double, 4> projection_color_{1.0, 1.0, 1.0, 1.0};
    double texture_projection_mix_ = 0.8;
    double texture_colorize_ = 0.0;
    bool enable_shadow_map_ = true;
    std::array<int32_t, 2> shadow_map_resolution_{512, 512};
    double shadow_map_z_offset_ = 0.001;
    double beam_opacity_ = 1.0;
    double beam_noise_scale_ = 1.0;
    double portal_density_ = 1.0;
    double portal_intensity_ = 1.0;
    double projector_power_ = 20.0;
    std::array<int32_t, 2> projector_resolution_{1920, 1080};
    uint32_t blend_channel_ = 0;
    uint32_t light_channel_ = 0;
    array_data array_;
    bool calibration_display_ = false;

  protected:
    // The settings the camera and projector elements share, from
    // <linked_camera_data_id> to <light_channel>.
    void write_camera_settings(std::ostream& os) const;
    // Reads the value of one of those tags (and checks its closing tag);
    // false for any other token.
    bool read_camera_setting(std::istream& is, const std::string& token, const char* source);
    // The view frustum and the calibration prior, as the editor draws them.
    void draw_view_frustums();
};

} // namespace krel::sg
