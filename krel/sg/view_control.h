#pragma once

#include "krel/blending/blending_parameters_data.h"
#include "krel/calibration_tools/calibration_3d_interface.h"
#include "krel/math/matrix.h"
#include "krel/math/vector.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace krel::sg
{

class primitive;

// A primitive a projector preset refers to: lit by it, or blocking it.
struct linked_item
{
    int32_t id = -1;
    bool blocker = false;
};

// A fixture preset of a projector animation key: the linked DMX fixture with
// its pan and tilt, the primitives it lights and its blending settings.
struct fix_data
{
    fix_data();

    std::string name = "Fixture Preset";
    int32_t id = -1;
    double pan = 0.0;
    double tilt_v2 = 0.0;
    double pee = 0.0;    // carried and persisted
    math::affine_3x4 pe; // carried and persisted
    std::vector<linked_item> linked_ids;
    blending::blending_parameters_data bpd;
};
using fixture_data = fix_data;

// The camera model of every virtual camera and projector and of the editor's
// free view: a base pose (the frame) oriented by pan and tilt inside it, a
// perspective or orthographic projection, the projector calibration whose
// solved projection replaces the perspective once it is usable, and the key
// data of projector presets.
//
// Right-handed, Y up; a view looks along -Z of its pose. Pan and tilt are
// radians, fields of view degrees. The pose is the frame with its linear part
// multiplied on the right by R(pan, tilt) = Ry(pan) Rx(tilt).
//
// Loading a view sets the fixed-function GL projection and modelview
// matrices and keeps the previous ones on stacks of its own: every load pairs
// with a pop_view. A plain copyable value; main thread only.
class view_control
{
  public:
    using gl_matrix = std::array<double, 16>; // GL (column) order

    view_control();

    // The defaults of the pose and projection members; the stacks, the
    // recorded products, the reference object, key data and calibration stay.
    void reset();

    math::matrix_3x3 get_pan_tilt_rotation() const;
    // frame * R(pan, tilt).
    math::affine_3x4 get_pose() const;

    // Saves the GL matrices and loads the view for the given pose under the
    // parent, with that aspect and a pre-projection (row-major) applied after
    // the overscan. A calibration that is usable supplies the projection.
    void push_view(const math::affine_3x4& parent, const math::affine_3x4& pose, double aspect,
                   const math::matrix_4x4& pre_projection);
    void begin_view_with_aspect(const math::affine_3x4& parent, double aspect,
                                const math::matrix_4x4& pre_projection);
    // Records the matrices of the view (for the current viewport) and leaves
    // the GL matrices as they were.
    void begin_view(const math::affine_3x4& parent);
    void begin_view_with_pose(const math::affine_3x4& parent, const math::affine_3x4& pose);
    // Restores the GL matrices saved by the last load; an empty stack is
    // reported and loads the identity.
    void pop_view();

    // Re-aims pan, tilt and distance at a point of the frame's parent space.
    void look_at(const math::vector3d& point);
    math::vector3d get_target_position() const;
    math::vector3d get_view_direction() const;
    math::vector3d get_eye() const { return {frame_(0, 3), frame_(1, 3), frame_(2, 3)}; }
    void move_in_view_plane(double dx, double dy);
    // A dolly that keeps the target (at least 0.01 from it); orthographic
    // views resize instead.
    void set_distance(double distance);
    void zoom(double steps);
    void set_target_height(double height);
    // Rx(x) Ry(y) Rz(z) in degrees; the eye stays.
    void set_frame_rotation(const math::vector3d& degrees);
    void set_c_offset(double x, double y);
    double& get_gl_far() { return gl_far_; }
    double get_fovy(bool with_overscan) const;
    const math::matrix_3x3& get_world_rotation() const { return world_rotation_; }
    int32_t get_prim_ref_id() const { return prim_ref_id_; }
    void set_prim_ref_id(int32_t id) { prim_ref_id_ = id; }
    calibration_tools::calibration_3d_interface& get_calibration_interface() { return calib_interface_; }
    const calibration_tools::calibration_3d_interface& get_calibration_interface() const
    {
        return calib_interface_;
    }
    // Appends an unblocking link unless the id is linked already.
    void add_linked_id(int32_t id);
    // Takes the object's points, bounds and pose into the calibration.
    void set_reference_object(primitive* object, bool reset_points);
    // The frame (and fovy and centre offset of a 3D solution) from the
    // calibration record's state.
    void update_pose_from_calibration(const math::affine_3x4& parent_world);

    // Exact comparison of the pose and projection settings; the clip planes,
    // max_plength, fmin, fmax, portrait mode, key data and calibration are
    // not compared.
    bool operator!=(const view_control& other) const;
    bool operator==(const view_control& other) const { return !(*this != other); }

    // --- Members (named after their XML tags) -------------------------------

    math::affine_3x4 frame_;
    double pan_ = 0.0;
    double tilt_ = 0.0;
    double distance_ = 2.0;
    math::vector2d c_offset_;
    double overscan_ = 0.0;
    double view_fovy_ = 53.0; // 0: orthographic
    double view_aspect_ratio_ = 16.0 / 9.0;
    double ortho_width_ = 20.0;
    double ortho_height_ = 20.0;
    double pyramid_length_ = 2.0;
    double max_plength_ = 0.0;
    bool portrait_mode_ = false;
    // 0 perspective, 1 orthographic, 2 cylinder, 3 spherical, 4 and 5 cube map.
    int32_t projection_mode_ = 0;
    double fmin_ = 0.0;
    double fmax_ = 0.0;
    double gl_near_ = 0.1;
    double gl_far_ = 500.0;
    std::vector<gl_matrix> modelview_stack_;
    std::vector<gl_matrix> projection_stack_;
    gl_matrix modelview_matrix_;
    gl_matrix projection_matrix_;
    std::array<int32_t, 4> viewport_{0, 0, 1, 1};
    bool use_custom_matrix_ = false;
    math::matrix_4x4 view_projection_matrix_;         // row-major
    math::matrix_4x4 inverse_view_projection_matrix_; // row-major
    math::matrix_3x3 world_rotation_;
    int32_t prim_ref_id_ = -1;
    fix_data fix_data_;
    calibration_tools::calibration_3d_interface calib_interface_;
};

// A width over height that can divide: a ratio that is zero, negative or not
// finite (file values, projector resolutions) counts as 1.
double usable_aspect(double aspect);

// The <view_control> element. A first token that is not the opening tag is
// put back and the view keeps every value; files without <frame> are rebuilt
// from their eye, target and up vectors.
void write_view_control(std::ostream& os, const view_control& view);
void read_view_control(std::istream& is, view_control& view);
// The <fix_data> element.
void write_fix_data(std::ostream& os, const fix_data& record);
void read_fix_data(std::istream& is, fix_data& record);
// One <vs> element.
void read_linked_item(std::istream& is, linked_item& item);

inline std::ostream& operator<<(std::ostream& os, const view_control& view)
{
    write_view_control(os, view);
    return os;
}

inline std::istream& operator>>(std::istream& is, view_control& view)
{
    read_view_control(is, view);
    return is;
}

} // namespace krel::sg
