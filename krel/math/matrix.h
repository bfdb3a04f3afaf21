#pragma once

#include "krel/math/vector.h"

#include <iosfwd>

namespace krel::math
{

// R rows of C elements, stored row by row: element (r, c) at index r * C + c.
// Points are column vectors: a matrix maps p to M p. A 3x4 matrix is an
// affine transform [R | t] with an implied fourth row (0, 0, 0, 1).
template <int R, int C, typename T>
struct matrix
{
    static constexpr int rows = R;
    static constexpr int cols = C;

    T data_[R * C] = {};

    constexpr T& operator()(int r, int c) { return data_[r * C + c]; }
    constexpr const T& operator()(int r, int c) const { return data_[r * C + c]; }
    constexpr T* data() { return data_; }
    constexpr const T* data() const { return data_; }

    constexpr bool operator==(const matrix& other) const
    {
        for (int k = 0; k < R * C; ++k)
            if (!(data_[k] == other.data_[k]))
                return false;
        return true;
    }
    constexpr bool operator!=(const matrix& other) const { return !(*this == other); }

    // Ones on the diagonal, zeros elsewhere: for 3x4, R = I and t = 0.
    constexpr void set_identity()
    {
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c)
                (*this)(r, c) = r == c ? T(1) : T(0);
    }

    // Square matrices: A B. A 3x4 matrix: the affine product, linear part
    // R_A R_B and translation R_A t_B + t_A.
    constexpr matrix operator*(const matrix& b) const
        requires(R == C || (R == 3 && C == 4))
    {
        matrix out;
        constexpr int n = R; // the inner dimension of the linear parts
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c)
            {
                T sum = (R != C && c == 3) ? (*this)(r, 3) : T(0);
                for (int k = 0; k < n; ++k)
                    sum += (*this)(r, k) * b(k, c);
                out(r, c) = sum;
            }
        return out;
    }

    // The inverse; the zero matrix when the determinant is exactly 0.
    // Defined for 3x3, 3x4 (inverse affine map) and 4x4 matrices of doubles,
    // and 3x3 of floats (the start-up colour tables).
    matrix inverse() const;
};

using matrix_3x3 = matrix<3, 3, double>;
using affine_3x4 = matrix<3, 4, double>;
using matrix_4x4 = matrix<4, 4, double>;
using matrix_3x3f = matrix<3, 3, float>;

template <>
matrix_3x3 matrix_3x3::inverse() const;
template <>
affine_3x4 affine_3x4::inverse() const;
template <>
matrix_4x4 matrix_4x4::inverse() const;
template <>
matrix_3x3f matrix_3x3f::inverse() const;

template <int R, int C, typename T>
void set_identity(matrix<R, C, T>& m)
{
    m.set_identity();
}
inline matrix_3x3 inverse(const matrix_3x3& m)
{
    return m.inverse();
}
inline affine_3x4 inverse(const affine_3x4& m)
{
    return m.inverse();
}
inline matrix_4x4 inverse(const matrix_4x4& m)
{
    return m.inverse();
}
inline matrix_3x3f inverse(const matrix_3x3f& m)
{
    return m.inverse();
}

// A B of two 4x4 matrices.
matrix_4x4 multiply(const matrix_4x4& a, const matrix_4x4& b);
// Linear part R_A M; the translation of A unchanged.
affine_3x4 multiply_affine_by_linear(const affine_3x4& a, const matrix_3x3& m);
// The full product of the three rows of A with a 4x4 matrix B: element (i, j)
// sums A(i, k) B(k, j) over k = 0..3, so B's fourth row takes part too.
affine_3x4 multiply_3x4_by_4x4(const affine_3x4& a, const matrix_4x4& b);
// A := A B for two affine transforms (rotation parts multiplied, translation
// R_A t_B + t_A), written over the first operand.
inline void multiply_affine(affine_3x4& a, const affine_3x4& b)
{
    a = a * b;
}
// R p + t.
vector3d transform_point(const affine_3x4& a, const vector3d& p);
// The rotation by `angle` radians about `axis` (used as given: pass a unit
// vector), counter-clockwise in a right-handed frame (Rodrigues' formula).
matrix_3x3 rotation_matrix(double angle, const vector3d& axis);

// The nine or sixteen elements in storage order, any white space between them.
std::istream& read_matrix3(std::istream& is, matrix_3x3& m);
std::istream& read_matrix4(std::istream& is, matrix_4x4& m);

} // namespace krel::math
