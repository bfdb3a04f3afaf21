#pragma once

// Small double-precision vector and matrix arithmetic for the references the
// program tests compute on the CPU. Matrices are row-major and multiply
// column vectors (M × v), as the programs' matrix parameters are set.

#include <array>
#include <cmath>
#include <vector>

namespace krel::gl::test
{

using vec2 = std::array<double, 2>;
using vec3 = std::array<double, 3>;
using vec4 = std::array<double, 4>;

inline vec3 operator+(const vec3& a, const vec3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline vec3 operator-(const vec3& a, const vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline vec3 operator-(const vec3& a)
{
    return {-a[0], -a[1], -a[2]};
}
inline vec3 operator*(const vec3& a, double s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}
inline vec3 operator*(const vec3& a, const vec3& b)
{
    return {a[0] * b[0], a[1] * b[1], a[2] * b[2]};
}
inline double dot(const vec3& a, const vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline vec3 cross(const vec3& a, const vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double length(const vec3& a)
{
    return std::sqrt(dot(a, a));
}
inline vec3 normalize(const vec3& a)
{
    return a * (1.0 / length(a));
}
inline vec3 xyz(const vec4& a)
{
    return {a[0], a[1], a[2]};
}
inline vec4 point(const vec3& a)
{
    return {a[0], a[1], a[2], 1.0};
}

struct mat4
{
    std::array<double, 16> m{};

    static mat4 identity()
    {
        mat4 r;
        for (size_t i = 0; i < 4; ++i)
            r.m[i * 5] = 1.0;
        return r;
    }
    double at(int row, int column) const { return m[size_t(row * 4 + column)]; }
    double& at(int row, int column) { return m[size_t(row * 4 + column)]; }
    mat4 operator*(const mat4& o) const
    {
        mat4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    r.at(i, j) += at(i, k) * o.at(k, j);
        return r;
    }
    vec4 operator*(const vec4& v) const
    {
        vec4 r{};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                r[size_t(i)] += at(i, k) * v[size_t(k)];
        return r;
    }
    mat4 transposed() const
    {
        mat4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.at(j, i) = at(i, j);
        return r;
    }
    std::array<float, 16> floats() const
    {
        std::array<float, 16> f{};
        for (size_t i = 0; i < 16; ++i)
            f[i] = float(m[i]);
        return f;
    }
    // Column-major floats, as GL keeps its matrices.
    std::array<float, 16> gl_floats() const { return transposed().floats(); }
    // The upper 3 × 3 applied to a direction.
    vec3 rotate(const vec3& d) const { return xyz((*this) * vec4{d[0], d[1], d[2], 0.0}); }
    vec3 transform(const vec3& p) const
    {
        const vec4 r = (*this) * point(p);
        return {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
    }
};

inline mat4 translation(double x, double y, double z)
{
    mat4 r = mat4::identity();
    r.at(0, 3) = x;
    r.at(1, 3) = y;
    r.at(2, 3) = z;
    return r;
}

inline mat4 scaling(double x, double y, double z)
{
    mat4 r = mat4::identity();
    r.at(0, 0) = x;
    r.at(1, 1) = y;
    r.at(2, 2) = z;
    return r;
}

// A rotation by `degrees` about the axis 0 (x), 1 (y) or 2 (z).
inline mat4 rotation(int axis, double degrees)
{
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const int i = (axis + 1) % 3;
    const int j = (axis + 2) % 3;
    mat4 r = mat4::identity();
    r.at(i, i) = c;
    r.at(i, j) = -s;
    r.at(j, i) = s;
    r.at(j, j) = c;
    return r;
}

// A GL perspective frustum (eye space looking down -z).
inline mat4 frustum(double l, double r, double b, double t, double n, double f)
{
    mat4 p;
    p.at(0, 0) = 2 * n / (r - l);
    p.at(0, 2) = (r + l) / (r - l);
    p.at(1, 1) = 2 * n / (t - b);
    p.at(1, 2) = (t + b) / (t - b);
    p.at(2, 2) = -(f + n) / (f - n);
    p.at(2, 3) = -2 * f * n / (f - n);
    p.at(3, 2) = -1;
    return p;
}

// A GL orthographic projection.
inline mat4 ortho(double l, double r, double b, double t, double n, double f)
{
    mat4 p = mat4::identity();
    p.at(0, 0) = 2 / (r - l);
    p.at(0, 3) = -(r + l) / (r - l);
    p.at(1, 1) = 2 / (t - b);
    p.at(1, 3) = -(t + b) / (t - b);
    p.at(2, 2) = -2 / (f - n);
    p.at(2, 3) = -(f + n) / (f - n);
    return p;
}

// The matrix that looks from `eye` at `center` (y up unless told otherwise).
inline mat4 look_at(const vec3& eye, const vec3& center, const vec3& up = {0, 1, 0})
{
    const vec3 f = normalize(center - eye);
    const vec3 s = normalize(cross(f, up));
    const vec3 u = cross(s, f);
    mat4 r = mat4::identity();
    for (int k = 0; k < 3; ++k)
    {
        r.at(0, k) = s[size_t(k)];
        r.at(1, k) = u[size_t(k)];
        r.at(2, k) = -f[size_t(k)];
    }
    r.at(0, 3) = -dot(s, eye);
    r.at(1, 3) = -dot(u, eye);
    r.at(2, 3) = dot(f, eye);
    return r;
}

inline std::vector<double> doubles(const mat4& a)
{
    return {a.m.begin(), a.m.end()};
}

} // namespace krel::gl::test
