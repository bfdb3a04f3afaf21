#include "krel/math/euler.h"

#include <cfloat>
#include <cmath>

namespace krel::math
{

namespace
{

// The axes and flags packed in an order code.
struct order_parts
{
    int i, j, k; // first, second and third axis of the static form
    bool odd;    // odd parity: the axes run backwards
    bool repeat; // the first axis is used again as the last
    bool rotating;
};

order_parts unpack(int order)
{
    static constexpr int safe[4] = {0, 1, 2, 0};
    static constexpr int next[4] = {1, 2, 0, 1};
    order_parts p{};
    int o = order;
    p.rotating = (o & 1) != 0;
    o >>= 1;
    p.repeat = (o & 1) != 0;
    o >>= 1;
    p.odd = (o & 1) != 0;
    o >>= 1;
    p.i = safe[o & 3];
    p.j = next[p.i + (p.odd ? 1 : 0)];
    p.k = next[p.i + 1 - (p.odd ? 1 : 0)];
    return p;
}

constexpr double singular_threshold = 16.0 * DBL_EPSILON;

} // namespace

quaternion euler_to_quaternion(const vector3d& angles, int order)
{
    const order_parts p = unpack(order);
    double ax = angles.x(), ay = angles.y(), az = angles.z();
    if (p.rotating)
        std::swap(ax, az);
    if (p.odd)
        ay = -ay;
    const double ti = ax * 0.5, tj = ay * 0.5, th = az * 0.5;
    const double ci = std::cos(ti), cj = std::cos(tj), ch = std::cos(th);
    const double si = std::sin(ti), sj = std::sin(tj), sh = std::sin(th);
    const double cc = ci * ch, cs = ci * sh, sc = si * ch, ss = si * sh;
    double a[3];
    double w;
    if (p.repeat)
    {
        a[p.i] = cj * (cs + sc);
        a[p.j] = sj * (cc + ss);
        a[p.k] = sj * (cs - sc);
        w = cj * (cc - ss);
    }
    else
    {
        a[p.i] = cj * sc - sj * cs;
        a[p.j] = cj * ss + sj * cc;
        a[p.k] = cj * cs - sj * sc;
        w = cj * cc + sj * ss;
    }
    if (p.odd)
        a[p.j] = -a[p.j];
    return {a[0], a[1], a[2], w};
}

vector3d euler_from_matrix(const matrix_3x3& m, int order)
{
    const order_parts p = unpack(order);
    const int i = p.i, j = p.j, k = p.k;
    double x, y, z;
    if (p.repeat)
    {
        const double sy = std::sqrt(m(i, j) * m(i, j) + m(i, k) * m(i, k));
        if (sy > singular_threshold)
        {
            x = std::atan2(m(i, j), m(i, k));
            y = std::atan2(sy, m(i, i));
            z = std::atan2(m(j, i), -m(k, i));
        }
        else
        {
            x = std::atan2(-m(j, k), m(j, j));
            y = std::atan2(sy, m(i, i));
            z = 0.0;
        }
    }
    else
    {
        const double cy = std::sqrt(m(i, i) * m(i, i) + m(j, i) * m(j, i));
        if (cy > singular_threshold)
        {
            x = std::atan2(m(k, j), m(k, k));
            y = std::atan2(-m(k, i), cy);
            z = std::atan2(m(j, i), m(i, i));
        }
        else
        {
            x = std::atan2(-m(j, k), m(j, j));
            y = std::atan2(-m(k, i), cy);
            z = 0.0;
        }
    }
    if (p.odd)
    {
        x = -x;
        y = -y;
        z = -z;
    }
    if (p.rotating)
        std::swap(x, z);
    return {x, y, z};
}

vector3d euler_from_quaternion(const quaternion& q, int order)
{
    const double n = q.x() * q.x() + q.y() * q.y() + q.z() * q.z() + q.w() * q.w();
    const double s = n > 0.0 ? 2.0 / n : 0.0;
    const double xs = q.x() * s, ys = q.y() * s, zs = q.z() * s;
    const double wx = q.w() * xs, wy = q.w() * ys, wz = q.w() * zs;
    const double xx = q.x() * xs, xy = q.x() * ys, xz = q.x() * zs;
    const double yy = q.y() * ys, yz = q.y() * zs, zz = q.z() * zs;
    matrix_3x3 m;
    m(0, 0) = 1.0 - (yy + zz);
    m(0, 1) = xy - wz;
    m(0, 2) = xz + wy;
    m(1, 0) = xy + wz;
    m(1, 1) = 1.0 - (xx + zz);
    m(1, 2) = yz - wx;
    m(2, 0) = xz - wy;
    m(2, 1) = yz + wx;
    m(2, 2) = 1.0 - (xx + yy);
    return euler_from_matrix(m, order);
}

quaternion quaternion_from_matrix(const matrix_3x3& m)
{
    const double trace = m(0, 0) + m(1, 1) + m(2, 2);
    if (trace > 0.0)
    {
        const double d = 2.0 * std::sqrt(trace + 1.0);
        return {(m(2, 1) - m(1, 2)) / d, (m(0, 2) - m(2, 0)) / d, (m(1, 0) - m(0, 1)) / d, d / 4.0};
    }
    const bool x_largest = m(0, 0) >= m(1, 1) && m(0, 0) >= m(2, 2);
    const bool y_largest = !x_largest && m(1, 1) >= m(2, 2);
    if (x_largest)
    {
        const double t = 1.0 + m(0, 0) - m(1, 1) - m(2, 2);
        if (t > 0.0)
        {
            const double d = 2.0 * std::sqrt(t);
            return {d / 4.0, (m(0, 1) + m(1, 0)) / d, (m(0, 2) + m(2, 0)) / d, (m(2, 1) - m(1, 2)) / d};
        }
    }
    else if (y_largest)
    {
        const double t = 1.0 + m(1, 1) - m(0, 0) - m(2, 2);
        if (t > 0.0)
        {
            const double d = 2.0 * std::sqrt(t);
            return {(m(0, 1) + m(1, 0)) / d, d / 4.0, (m(1, 2) + m(2, 1)) / d, (m(0, 2) - m(2, 0)) / d};
        }
    }
    else
    {
        const double t = 1.0 + m(2, 2) - m(0, 0) - m(1, 1);
        if (t > 0.0)
        {
            const double d = 2.0 * std::sqrt(t);
            return {(m(0, 2) + m(2, 0)) / d, (m(1, 2) + m(2, 1)) / d, d / 4.0, (m(1, 0) - m(0, 1)) / d};
        }
    }
    return {0.0, 0.0, 0.0, 1.0};
}

} // namespace krel::math
