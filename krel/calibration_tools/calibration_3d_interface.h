#pragma once

#include "krel/calibration_tools/pinhole_camera.h"
#include "krel/math/matrix.h"
#include "krel/math/vector.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

namespace krel::calibration_tools
{

// The calibration of one projector or camera view: 3D points in the frame of
// a reference object, the normalised image position at which the device
// shows each of them and whether each takes part; the projection solved from
// the active points with everything derived from it; the lens model; the
// transforms that place the points and the device; and the settings of the
// editor's automatic calibration (the priors), which the record only keeps.
//
// Image positions run from 0 (left, top) to 1 (right, bottom). A solved
// projection gives w < 0 for points in front of the device. Used by one
// thread at a time; no locks.
class calibration_3d_interface
{
  public:
    // The calibration modes: point edits re-solve at once in automatic mode;
    // in pose mode the view takes its frame from `pose_transform`.
    static constexpr int32_t mode_automatic = 0;
    static constexpr int32_t mode_manual = 1;
    static constexpr int32_t mode_pose = 2;

    calibration_3d_interface();

    // --- XML ----------------------------------------------------------------

    // The <calibration_3d_interface> element. Non-finite numbers are written
    // as 0; lists of different lengths are reported and written as they are.
    std::ostream& write(std::ostream& os) const;
    // Reads one element; a first token that is not its opening tag is put
    // back and the record stays as it is. Lists of different lengths are
    // all emptied; without stored matrices the record solves again.
    void read(std::istream& is);

    // --- Queries ------------------------------------------------------------

    const std::vector<bool>& get_is_active() const { return is_active; }
    int32_t count_active_points() const;
    // At least 4 active points in automatic mode.
    bool is_usable() const;
    // A 3D solution in automatic mode.
    bool is_3d() const { return calibration_mode == mode_automatic && is_3D; }
    // Automatic mode: at least 4 active points; manual mode: has_lens_shift.
    bool is_valid() const;
    bool is_automatic_mode() const { return calibration_mode == mode_automatic; }
    bool is_manual_mode() const { return calibration_mode == mode_manual; }
    bool is_pose_mode() const { return calibration_mode == mode_pose; }
    bool has_lens_distortion() const { return lens_K1 != 0.0 || lens_K2 != 0.0 || lens_type == 1; }
    double get_lens_k1() const { return lens_K1; }
    double get_lens_k2() const { return lens_K2; }
    int32_t get_lens_type() const { return lens_type; }
    const math::vector2d& get_lens_shift() const { return lens_shift; }
    bool get_priors_edit_transformation() const { return priors_edit_transformation; }
    bool get_priors_transformation_visible() const { return priors_transformation_visible; }
    const math::vector2d& get_priors_lens_distortion() const { return priors_lens_distortion; }
    const math::vector2d& get_priors_lens_shift() const { return priors_lens_shift; }
    const math::matrix_3x3& get_priors_orientation() const { return priors_orientation; }
    const math::vector3d& get_priors_position() const { return priors_position; }
    const math::affine_3x4& get_model_matrix() const { return pose_transform; }
    const math::affine_3x4& get_affine_matrix() const { return affine_matrix; }
    const math::matrix_3x3& get_intrinsic_matrix() const { return intrinsic_matrix_; }
    const math::matrix_3x3& get_intrinsic_inverse_matrix() const { return intrinsic_inverse_matrix_; }
    const pinhole_camera& get_camera() const { return camera_; }
    // The points, through `transformation_freeze` when asked.
    std::vector<math::vector3d> get_points_3d(bool transformed) const;

    // The solved GL projection. In automatic mode with a 3D solution its depth
    // terms are first rewritten for `near_plane` and the stored far plane
    // `glfp` (the `far_plane` argument plays no part); a far plane not above
    // the near plane keeps the stored terms (reported once).
    const math::matrix_4x4& get_projection_matrix(double near_plane, double far_plane);
    // With at least 4 active points in automatic mode: the principal point
    // (minus one half), the vertical field of view in degrees (written only
    // when finite) and the aspect of the solved camera. False otherwise.
    bool decompose_camera(double& u, double& v, double& fovy, double& aspect) const;

    // --- Lens and projection ------------------------------------------------

    // The pixel where the lens shows the ideal pixel (x, y): through K^-1,
    // the radial model of `lens_type` (0 polynomial, 1 fisheye), back through
    // K. A switched-off lens (no coefficients, not fisheye) returns the input.
    math::vector2d distort_pixel(const math::vector2d& pixel) const;
    // The distorted image position (x, y) and homogeneous w of a 3D point,
    // through the freeze and pose transformations when asked. A result that
    // is not finite gives (0, 0, 0), reported at most once a second.
    math::vector3d project_point(const math::vector3d& point, bool through_freeze, bool through_pose) const;

    // --- Solving ------------------------------------------------------------

    // Installs a projection: the camera, its inverse, the GL matrices and
    // (with at least 4 active points in automatic mode) the intrinsics.
    void set_affine_matrix(const math::affine_3x4& projection);
    // Solves again from the active points in automatic mode; nothing else.
    void update();
    // Solves from the active points: 6 or more that do not lie in one plane
    // give the direct linear transform; fewer than 4 leave the identity.
    void compute_calibration();
    // The intrinsic matrices read off `affine_matrix` (with at least 4 active
    // points in automatic mode), else the identity.
    void update_intrinsics();
    // The camera's principal point (minus one half) takes the pair and the
    // projection is rebuilt from the camera.
    void set_camera_parameters(double x, double y);
    // Re-derives the focal length for a vertical field of view in degrees;
    // angles outside (0, 180) do nothing.
    void set_field_of_view(double degrees);
    // Whether six or more active points leave one plane.
    bool has_non_coplanar_points() const;

    // --- Points -------------------------------------------------------------

    // Replaces the point set: pixels (0, 0, 1), all inactive, current point
    // 0; the attributes are taken when there is one per point. With `reset`
    // the projection and GL matrices go back to the identity. Sorted by
    // azimuth and height; no solve.
    void set_points(const std::vector<math::vector3d>& points, const std::vector<math::vector3d>& attributes,
                    bool reset);
    void set_bounds(const math::vector3d& minimum, const math::vector3d& maximum);
    // Stores the transform and its inverse; with `recompute` in automatic
    // mode the record solves again.
    void set_transformation_freeze(const math::affine_3x4& freeze, bool recompute);
    void set_pose_transform(const math::affine_3x4& pose);
    void set_calibration_mode(int32_t mode) { calibration_mode = mode; }
    // Appends an inactive point at the origin and makes it current.
    void add_point();

    int32_t get_current_point() const { return current_point; }
    void select_point(int32_t index) { current_point = index; }
    // Past the end wraps to 0, below 0 to the last point.
    void select_point_wrapped(int32_t index);
    // (0, 0, 0) when the current point is outside the list.
    math::vector3d get_current_pixel() const;
    // The current point's flag and pixel (x, y, 1); nothing when the flag is
    // already `active`. Solves again in automatic mode.
    void set_current_pixel_state(bool active, const math::vector2d& pixel);
    void set_current_point_3d(const math::vector3d& point);
    // With `recompute`, an active current point solves again in automatic mode.
    void set_current_pixel(const math::vector3d& pixel, bool recompute);

    // --- Members (named after their XML tags) -------------------------------

    std::vector<math::vector3d> points_3d;
    std::vector<math::vector3d> pixels; // x, y, w
    std::vector<bool> is_active;
    math::affine_3x4 affine_matrix;
    math::affine_3x4 affine_inverse_matrix;
    math::matrix_4x4 gl_projection_matrix;
    math::affine_3x4 gl_modelview_matrix;
    math::matrix_4x4 plan_projection; // written, never restored
    math::affine_3x4 transformation_freeze;
    math::affine_3x4 pose_transform;
    math::affine_3x4 pose_inv;
    double c_err = -1.0;
    double p_err = -1.0;
    int32_t current_point = 0;
    bool is_3D = false;
    int32_t calibration_mode = mode_automatic;
    int32_t linked_fixture_id = -1;
    int32_t lens_type = 0;
    double lens_K1 = 0.0;
    double lens_K2 = 0.0;
    double glfp = 500.0;
    math::vector3d bmin;
    math::vector3d bmax;
    bool has_lens_shift = true;
    math::vector2d lens_shift;
    double pixel_width = 1.0;
    bool priors_transformation_visible = false;
    bool priors_edit_transformation = false;
    bool priors_use_transformation = false;
    int32_t priors_transformation_selection = 1;
    math::vector3d priors_position;
    math::matrix_3x3 priors_orientation;
    double priors_position_deviation = 1.0;
    double priors_orientation_deviation = 0.7853981633974483;
    int32_t priors_position_rigid_point_id = -1;
    int32_t priors_lens_type = 0;
    int32_t priors_focal_mode = 0;
    double priors_focal_length = 1.0;
    double priors_focal_length_deviation = 0.5;
    bool priors_use_lens_shift = false;
    math::vector2d priors_lens_shift;
    math::vector2d priors_lens_shift_deviation{0.5, 0.5};
    bool lens_distortion = false;
    math::vector2d priors_lens_distortion;
    math::vector2d priors_lens_distortion_deviation{0.5, 0.5};
    int32_t priors_role = 0;
    // Point id intervals, first -> last; a single id is (id, id).
    std::map<int32_t, int32_t> priors_ids_to_exclude;
    std::vector<math::vector2d> passive_reference;

  private:
    // The record's own checks of its lists, reported with their condition
    // texts; true when the lists agree.
    bool lists_agree() const;
    void sort_points();
    // The image centre unprojected at depth d through the inverse poses.
    math::vector3d unproject_centre(double depth) const;
    void update_far_plane();

    std::vector<math::vector3d> point_attributes_;
    pinhole_camera camera_;
    math::matrix_3x3 intrinsic_matrix_;
    math::matrix_3x3 intrinsic_inverse_matrix_;
    math::affine_3x4 freeze_inverse_;
    int32_t active_count_ = 0;
    bool depth_terms_reported_ = false;
};

inline std::ostream& operator<<(std::ostream& os, const calibration_3d_interface& record)
{
    return record.write(os);
}

inline std::istream& operator>>(std::istream& is, calibration_3d_interface& record)
{
    record.read(is);
    return is;
}

} // namespace krel::calibration_tools
