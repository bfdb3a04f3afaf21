#pragma once

#include "krel/math/matrix.h"
#include "krel/math/vector.h"

namespace krel::calibration_tools
{

// A pinhole camera: intrinsics K = [[focal, skew, ppx + 0.5], [0, aspect *
// focal, ppy + 0.5], [0, 0, 1]] in normalised image coordinates (x from 0 at
// the left to 1 at the right, y from 0 at the top to 1 at the bottom; the
// principal point is stored minus one half), a rotation and a translation. Its
// projection is K [rotation | translation].
class pinhole_camera
{
public:
    // The neutral camera: aspect 1, focal 1, no skew, principal point (0, 0),
    // identity rotation, no translation.
    pinhole_camera();
    pinhole_camera(double aspect, double focal, double skew, const math::vector2d& principal_point,
                   const math::vector2d& pair, const math::matrix_3x3& rotation,
                   const math::vector3d& translation);

    // Unpicks P = K [R | t] row by row (after scaling the third row to unit
    // length). A degenerate projection (rows 1 and 2 parallel, a zero third
    // row, a zero first row) leaves the camera unchanged; the result tells
    // whether it changed. The rotation is not forced to a proper one: a
    // left-handed frame gives a reflection.
    bool set_from_projection(const math::affine_3x4& projection);
    math::affine_3x4 get_projection() const;

    math::vector3d& get_translation() { return translation_; }
    const math::vector3d& get_translation() const { return translation_; }
    // Already in the minus-one-half form.
    void set_principal_point(double x, double y) { principal_point_ = {x, y}; }
    void set_focal_length(double focal) { focal_ = focal; }

    double aspect_ = 1.0; // fy / fx
    double focal_ = 1.0;  // fx
    double skew_ = 0.0;
    math::vector2d principal_point_; // (cx - 0.5, cy - 0.5)
    math::vector2d pair_;            // carried, no operation here reads it
    int mode_ = 0;                   // carried, no operation here reads it
    math::matrix_3x3 rotation_;
    math::vector3d translation_;
};

} // namespace krel::calibration_tools
