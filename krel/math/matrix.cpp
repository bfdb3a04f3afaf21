#include "krel/math/matrix.h"

#include <cmath>
#include <istream>

namespace krel::math
{

namespace
{

double determinant3(const double* m, int stride)
{
    const auto at = [m, stride](int r, int c) { return m[r * stride + c]; };
    return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
           at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
           at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}

// The inverse of the 3x3 block of `m` (rows of `stride` elements) into
// `out`; false, with `out` untouched, when the determinant is exactly 0.
bool invert3(const double* m, int stride, double out[9])
{
    const double det = determinant3(m, stride);
    if (det == 0.0)
        return false;
    const auto at = [m, stride](int r, int c) { return m[r * stride + c]; };
    const double f = 1.0 / det;
    out[0] = (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) * f;
    out[1] = (at(0, 2) * at(2, 1) - at(0, 1) * at(2, 2)) * f;
    out[2] = (at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1)) * f;
    out[3] = (at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2)) * f;
    out[4] = (at(0, 0) * at(2, 2) - at(0, 2) * at(2, 0)) * f;
    out[5] = (at(0, 2) * at(1, 0) - at(0, 0) * at(1, 2)) * f;
    out[6] = (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0)) * f;
    out[7] = (at(0, 1) * at(2, 0) - at(0, 0) * at(2, 1)) * f;
    out[8] = (at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0)) * f;
    return true;
}

} // namespace

template <>
matrix_3x3 matrix_3x3::inverse() const
{
    matrix_3x3 out;
    invert3(data_, 3, out.data_);
    return out;
}

// In single precision throughout: the tables built from it are compared with
// values computed the same way.
template <>
matrix_3x3f matrix_3x3f::inverse() const
{
    const auto at = [this](int r, int c) { return (*this)(r, c); };
    const float det = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                      at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                      at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    matrix_3x3f out;
    if (det == 0.0f)
        return out;
    out.data_[0] = (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) / det;
    out.data_[1] = (at(0, 2) * at(2, 1) - at(0, 1) * at(2, 2)) / det;
    out.data_[2] = (at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1)) / det;
    out.data_[3] = (at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2)) / det;
    out.data_[4] = (at(0, 0) * at(2, 2) - at(0, 2) * at(2, 0)) / det;
    out.data_[5] = (at(0, 2) * at(1, 0) - at(0, 0) * at(1, 2)) / det;
    out.data_[6] = (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0)) / det;
    out.data_[7] = (at(0, 1) * at(2, 0) - at(0, 0) * at(2, 1)) / det;
    out.data_[8] = (at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0)) / det;
    return out;
}

template <>
affine_3x4 affine_3x4::inverse() const
{
    affine_3x4 out;
    double r[9];
    if (!invert3(data_, 4, r))
        return out;
    for (int i = 0; i < 3; ++i)
    {
        double t = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            out(i, k) = r[i * 3 + k];
            t -= r[i * 3 + k] * (*this)(k, 3);
        }
        out(i, 3) = t;
    }
    return out;
}

template <>
matrix_4x4 matrix_4x4::inverse() const
{
    const matrix_4x4& m = *this;
    // 2x2 minors of the first two rows (s) and of the last two rows (c).
    const double s0 = m(0, 0) * m(1, 1) - m(1, 0) * m(0, 1);
    const double s1 = m(0, 0) * m(1, 2) - m(1, 0) * m(0, 2);
    const double s2 = m(0, 0) * m(1, 3) - m(1, 0) * m(0, 3);
    const double s3 = m(0, 1) * m(1, 2) - m(1, 1) * m(0, 2);
    const double s4 = m(0, 1) * m(1, 3) - m(1, 1) * m(0, 3);
    const double s5 = m(0, 2) * m(1, 3) - m(1, 2) * m(0, 3);
    const double c5 = m(2, 2) * m(3, 3) - m(3, 2) * m(2, 3);
    const double c4 = m(2, 1) * m(3, 3) - m(3, 1) * m(2, 3);
    const double c3 = m(2, 1) * m(3, 2) - m(3, 1) * m(2, 2);
    const double c2 = m(2, 0) * m(3, 3) - m(3, 0) * m(2, 3);
    const double c1 = m(2, 0) * m(3, 2) - m(3, 0) * m(2, 2);
    const double c0 = m(2, 0) * m(3, 1) - m(3, 0) * m(2, 1);
    const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    matrix_4x4 out;
    if (det == 0.0)
        return out;
    const double f = 1.0 / det;
    out(0, 0) = (m(1, 1) * c5 - m(1, 2) * c4 + m(1, 3) * c3) * f;
    out(0, 1) = (-m(0, 1) * c5 + m(0, 2) * c4 - m(0, 3) * c3) * f;
    out(0, 2) = (m(3, 1) * s5 - m(3, 2) * s4 + m(3, 3) * s3) * f;
    out(0, 3) = (-m(2, 1) * s5 + m(2, 2) * s4 - m(2, 3) * s3) * f;
    out(1, 0) = (-m(1, 0) * c5 + m(1, 2) * c2 - m(1, 3) * c1) * f;
    out(1, 1) = (m(0, 0) * c5 - m(0, 2) * c2 + m(0, 3) * c1) * f;
    out(1, 2) = (-m(3, 0) * s5 + m(3, 2) * s2 - m(3, 3) * s1) * f;
    out(1, 3) = (m(2, 0) * s5 - m(2, 2) * s2 + m(2, 3) * s1) * f;
    out(2, 0) = (m(1, 0) * c4 - m(1, 1) * c2 + m(1, 3) * c0) * f;
    out(2, 1) = (-m(0, 0) * c4 + m(0, 1) * c2 - m(0, 3) * c0) * f;
    out(2, 2) = (m(3, 0) * s4 - m(3, 1) * s2 + m(3, 3) * s0) * f;
    out(2, 3) = (-m(2, 0) * s4 + m(2, 1) * s2 - m(2, 3) * s0) * f;
    out(3, 0) = (-m(1, 0) * c3 + m(1, 1) * c1 - m(1, 2) * c0) * f;
    out(3, 1) = (m(0, 0) * c3 - m(0, 1) * c1 + m(0, 2) * c0) * f;
    out(3, 2) = (-m(3, 0) * s3 + m(3, 1) * s1 - m(3, 2) * s0) * f;
    out(3, 3) = (m(2, 0) * s3 - m(2, 1) * s1 + m(2, 2) * s0) * f;
    return out;
}

matrix_4x4 multiply(const matrix_4x4& a, const matrix_4x4& b)
{
    return a * b;
}

affine_3x4 multiply_affine_by_linear(const affine_3x4& a, const matrix_3x3& m)
{
    affine_3x4 out;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += a(r, k) * m(k, c);
            out(r, c) = sum;
        }
        out(r, 3) = a(r, 3);
    }
    return out;
}

affine_3x4 multiply_3x4_by_4x4(const affine_3x4& a, const matrix_4x4& b)
{
    affine_3x4 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
        {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a(r, k) * b(k, c);
            out(r, c) = sum;
        }
    return out;
}

vector3d transform_point(const affine_3x4& a, const vector3d& p)
{
    vector3d out;
    for (int r = 0; r < 3; ++r)
        out[r] = a(r, 0) * p[0] + a(r, 1) * p[1] + a(r, 2) * p[2] + a(r, 3);
    return out;
}

matrix_3x3 rotation_matrix(double angle, const vector3d& axis)
{
    const double x = axis.x(), y = axis.y(), z = axis.z();
    const double c = std::cos(angle), s = std::sin(angle), u = 1.0 - c;
    matrix_3x3 m;
    m(0, 0) = x * x * u + c;
    m(0, 1) = x * y * u - z * s;
    m(0, 2) = x * z * u + y * s;
    m(1, 0) = x * y * u + z * s;
    m(1, 1) = y * y * u + c;
    m(1, 2) = y * z * u - x * s;
    m(2, 0) = x * z * u - y * s;
    m(2, 1) = y * z * u + x * s;
    m(2, 2) = z * z * u + c;
    return m;
}

std::istream& read_matrix3(std::istream& is, matrix_3x3& m)
{
    for (double& v : m.data_)
        is >> v;
    return is;
}

std::istream& read_matrix4(std::istream& is, matrix_4x4& m)
{
    for (double& v : m.data_)
        is >> v;
    return is;
}

} // namespace krel::math
