#pragma once

// Small matrix and vector helpers the scene passes share (internal to the
// scene renderer's sources).

#include "krel/math/matrix.h"
#include "krel/math/vector.h"

#include <array>
#include <cmath>

namespace krel::sg::render_math
{

inline math::matrix_4x4 identity4()
{
    math::matrix_4x4 m;
    m.set_identity();
    return m;
}

inline math::affine_3x4 identity3x4()
{
    math::affine_3x4 m;
    m.set_identity();
    return m;
}

// A 3x4 affine matrix completed with the row (0, 0, 0, 1).
inline math::matrix_4x4 expand(const math::affine_3x4& a)
{
    math::matrix_4x4 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = a(r, c);
    m(3, 3) = 1.0;
    return m;
}

// A GL (column-order) matrix in row-major order.
inline math::matrix_4x4 from_gl(const std::array<double, 16>& g)
{
    math::matrix_4x4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = g[size_t(c * 4 + r)];
    return m;
}

inline math::matrix_4x4 transpose(const math::matrix_4x4& a)
{
    math::matrix_4x4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = a(c, r);
    return m;
}

inline double dot(const math::vector3d& a, const math::vector3d& b)
{
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}

inline math::vector3d cross(const math::vector3d& a, const math::vector3d& b)
{
    return {a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()};
}

inline double length(const math::vector3d& a)
{
    return std::sqrt(dot(a, a));
}

inline math::vector3d translation(const math::affine_3x4& a)
{
    return {a(0, 3), a(1, 3), a(2, 3)};
}

// The linear part of a 3x4 matrix applied to a direction.
inline math::vector3d rotate(const math::affine_3x4& a, const math::vector3d& v)
{
    return {a(0, 0) * v.x() + a(0, 1) * v.y() + a(0, 2) * v.z(),
            a(1, 0) * v.x() + a(1, 1) * v.y() + a(1, 2) * v.z(),
            a(2, 0) * v.x() + a(2, 1) * v.y() + a(2, 2) * v.z()};
}

// (M p) for a row-major 4x4 matrix and the point (p, 1): the four
// components before any division.
inline std::array<double, 4> project(const math::matrix_4x4& m, const math::vector3d& p)
{
    std::array<double, 4> q{};
    for (int r = 0; r < 4; ++r)
        q[size_t(r)] = m(r, 0) * p.x() + m(r, 1) * p.y() + m(r, 2) * p.z() + m(r, 3);
    return q;
}

// The matrix that carries model normals into the world (no translation): the
// cofactors of the linear part, det x its inverse transpose, with the sign of
// the determinant so that a mirrored object keeps its outward normals. Unlike
// the inverse transpose it survives a scale of 0 on one axis: an object
// flattened to no thickness keeps the normal of its flat sides.
inline math::matrix_4x4 normal_matrix(const math::affine_3x4& a)
{
    const math::vector3d c0{a(0, 0), a(1, 0), a(2, 0)};
    const math::vector3d c1{a(0, 1), a(1, 1), a(2, 1)};
    const math::vector3d c2{a(0, 2), a(1, 2), a(2, 2)};
    const math::vector3d n0 = cross(c1, c2), n1 = cross(c2, c0), n2 = cross(c0, c1);
    const double sign = dot(c0, n0) < 0.0 ? -1.0 : 1.0;
    math::matrix_4x4 m = identity4();
    for (int r = 0; r < 3; ++r)
    {
        m(r, 0) = sign * n0[r];
        m(r, 1) = sign * n1[r];
        m(r, 2) = sign * n2[r];
    }
    return m;
}

inline bool is_finite(const math::matrix_4x4& m)
{
    for (double v : m.data_)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace krel::sg::render_math
