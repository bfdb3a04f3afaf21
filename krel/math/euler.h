#pragma once

#include "krel/math/matrix.h"
#include "krel/math/vector.h"

namespace krel::math
{

// Quaternions are stored x, y, z, w.
using quaternion = vector4d;

// Euler angle orders in Ken Shoemake's encoding (Graphics Gems IV, "Euler
// Angle Conversion"): inner axis, parity, repetition and frame packed in five
// bits. The scene keeps its rotations as X, Y, Z on rotating axes; imported
// camera rotations come as X, Y, Z on static axes, which is Z, Y, X rotating.
enum euler_order : int
{
    euler_order_xyz_static = 0,
    euler_order_zyx_rotating = 1,  // = X, Y, Z on static axes: Rz(a.x) Ry(a.y) Rx(a.z)
    euler_order_xyz_rotating = 21, // Rx(a.x) Ry(a.y) Rz(a.z)
};

// Angles in radians; the quaternion of the rotation they describe in `order`.
quaternion euler_to_quaternion(const vector3d& angles, int order);
// The angles (radians) of a rotation matrix in `order`. Near the singular
// configuration (a middle-axis cosine or sine below 16 double epsilons) one
// outer angle is set to 0 (for rotating orders the one applied first, x) and
// the other takes the whole turn.
vector3d euler_from_matrix(const matrix_3x3& m, int order);
// The quaternion turned into a rotation matrix (scaled by 2 / |q|^2; a zero
// quaternion gives the zero matrix), then euler_from_matrix.
vector3d euler_from_quaternion(const quaternion& q, int order);
// The quaternion of a rotation matrix: from the trace when it is positive,
// else from the largest diagonal element; (0, 0, 0, 1) when no branch applies.
quaternion quaternion_from_matrix(const matrix_3x3& m);

} // namespace krel::math
