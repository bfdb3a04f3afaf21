#pragma once

#include "krel/math/matrix.h"
#include "krel/math/vector.h"

#include <vector>

// The numerical core of projector calibration. Image positions are normalised
// (x from 0 at the left to 1 at the right, y from 0 at the top to 1 at the
// bottom); a projection is a row-major 3x4 matrix acting on (x, y, z, 1), and
// a solved projection gives a negative third coordinate w for points in front
// of the projector (the OpenGL eye convention). Pure computations: no state,
// no reports.
namespace krel::calibration_tools
{

// An axis-aligned 3D box; callers start from the empty box.
struct bounding_box
{
    math::vector3d min{1.7976931348623157e308, 1.7976931348623157e308, 1.7976931348623157e308};
    math::vector3d max{-1.7976931348623157e308, -1.7976931348623157e308, -1.7976931348623157e308};
    bool valid = false;
};

// The direct linear transform: the projection that maps the 3D points onto
// the pixels (x, y of each; equal counts, at least 6), scaled so that the
// first three entries of its third row have unit length, with the sign that
// puts at least half of the points at w <= 0.
void dlt_solve(const std::vector<math::vector3d>& points, const std::vector<math::vector3d>& pixels,
               math::affine_3x4& projection);

// The mean image distance between the projected points and their pixels
// (point i against pixel i), or with `nearest_pixel` (or counts that differ)
// against the closest pixel, only for points in front (w < 0). Only points
// that land inside the image count; 1000 when fewer than 6 (and fewer than
// the pixels) do.
double projection_error(const std::vector<math::vector3d>& points, const std::vector<math::vector3d>& pixels,
                        const math::affine_3x4& projection, bool nearest_pixel);

// cx, cy, fx, fy read straight off a projection (skew ignored). A projection
// whose third row starts with zeros gives the identity intrinsics (0, 0, 1, 1).
void projection_intrinsics(const math::affine_3x4& projection, int width, int height, double& cx, double& cy,
                           double& fx, double& fy);

// The OpenGL projection (near 0.1, far 100) and model-view with which the
// scene is drawn from the projector: image x 0..1 maps to device x -1..1 and
// image y 0 (top)..1 to device y 1..-1. A degenerate projection gives the
// neutral camera's matrices.
void projection_to_gl(const math::affine_3x4& projection, math::matrix_4x4& gl_projection,
                      math::affine_3x4& gl_modelview);

// Grows the box over the points; an empty list leaves it as it is.
void extend_bounding_box(bounding_box& box, const std::vector<math::vector3d>& points);

// The rotation nearest to a 3x3 matrix: U V^T of its singular value
// decomposition, the last axis flipped when the determinant would be negative.
math::matrix_3x3 orthonormalize_rotation(const math::matrix_3x3& m);

} // namespace krel::calibration_tools
