#include "krel/calibration_tools/calibration_math.h"

#include "krel/calibration_tools/pinhole_camera.h"
#include "krel/calibration_tools/svd.h"

#include <cmath>
#include <limits>

namespace krel::calibration_tools
{

namespace
{

using math::vector3d;

double dot(const vector3d& a, const vector3d& b)
{
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}

vector3d cross(const vector3d& a, const vector3d& b)
{
    return {a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()};
}

vector3d row(const math::affine_3x4& p, int r)
{
    return {p(r, 0), p(r, 1), p(r, 2)};
}

double homogeneous(const math::affine_3x4& p, int r, const vector3d& x)
{
    return p(r, 0) * x.x() + p(r, 1) * x.y() + p(r, 2) * x.z() + p(r, 3);
}

constexpr double too_few_points = 1000.0;

} // namespace

void dlt_solve(const std::vector<vector3d>& points, const std::vector<vector3d>& pixels,
               math::affine_3x4& projection)
{
    const size_t count = std::min(points.size(), pixels.size());
    const int rows = static_cast<int>(2 * count);
    std::vector<double> a(size_t(rows) * 12, 0.0);
    for (size_t i = 0; i < count; ++i)
    {
        const vector3d& p = points[i];
        const double u = pixels[i].x(), v = pixels[i].y();
        double* r0 = &a[(2 * i) * 12];
        double* r1 = &a[(2 * i + 1) * 12];
        const double values0[12] = {p.x(), p.y(), p.z(),      1.0,        0.0,        0.0,
                                    0.0,   0.0,   -u * p.x(), -u * p.y(), -u * p.z(), -u};
        const double values1[12] = {0.0,   0.0, 0.0,        0.0,        p.x(),      p.y(),
                                    p.z(), 1.0, -v * p.x(), -v * p.y(), -v * p.z(), -v};
        std::copy(values0, values0 + 12, r0);
        std::copy(values1, values1 + 12, r1);
    }
    svd decomposition(a, rows, 12);
    decomposition.decompose();
    decomposition.reorder();

    const auto candidate = [&](int column)
    {
        math::affine_3x4 p;
        for (int k = 0; k < 12; ++k)
            p.data_[k] = decomposition.v(k, column);
        return p;
    };
    double best = 1'000'000.0;
    int chosen = 11;
    for (int column = 11; column >= 0; --column)
    {
        const double error = projection_error(points, pixels, candidate(column), false);
        if (error < best)
        {
            best = error;
            chosen = column;
        }
    }
    projection = candidate(chosen);
    const double n = std::sqrt(dot(row(projection, 2), row(projection, 2)));
    if (n > 0.0)
        for (double& v : projection.data_)
            v /= n;
    size_t positive = 0;
    for (size_t i = 0; i < count; ++i)
        if (homogeneous(projection, 2, points[i]) > 0.0)
            ++positive;
    if (positive > count / 2)
        for (double& v : projection.data_)
            v = -v;
}

double projection_error(const std::vector<vector3d>& points, const std::vector<vector3d>& pixels,
                        const math::affine_3x4& projection, bool nearest_pixel)
{
    if (points.empty())
        return pixels.empty() ? 0.0 : too_few_points;
    const bool nearest = nearest_pixel || points.size() != pixels.size();
    double sum = 0.0;
    size_t counted = 0;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const double x = homogeneous(projection, 0, points[i]);
        const double y = homogeneous(projection, 1, points[i]);
        const double w = homogeneous(projection, 2, points[i]);
        if (nearest && !(w < 0.0))
            continue;
        const double u = x / w, v = y / w;
        if (!(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0))
            continue; // a non-finite position fails too
        double distance = 0.0;
        if (nearest)
        {
            if (!pixels.empty())
            {
                distance = std::numeric_limits<double>::infinity();
                for (const vector3d& pixel : pixels)
                    distance = std::min(distance, std::hypot(u - pixel.x(), v - pixel.y()));
            }
        }
        else
            distance = std::hypot(u - pixels[i].x(), v - pixels[i].y());
        sum += distance;
        ++counted;
    }
    if (counted < 6 && counted < pixels.size())
        return too_few_points;
    return counted == 0 ? 0.0 : sum / double(counted);
}

void projection_intrinsics(const math::affine_3x4& projection, int width, int height, double& cx, double& cy,
                           double& fx, double& fy)
{
    static_cast<void>(width);
    static_cast<void>(height);
    vector3d q0 = row(projection, 0), q1 = row(projection, 1), q2 = row(projection, 2);
    const double n = std::sqrt(dot(q2, q2));
    if (!(n > 0.0) || !std::isfinite(n))
    {
        // No third row to scale by: the intrinsics stay neutral.
        cx = cy = 0.0;
        fx = fy = 1.0;
        return;
    }
    q0 = q0 * (1.0 / n);
    q1 = q1 * (1.0 / n);
    q2 = q2 * (1.0 / n);
    cx = dot(q0, q2);
    cy = dot(q1, q2);
    const vector3d c0 = cross(q0, q2), c1 = cross(q1, q2);
    fx = std::sqrt(dot(c0, c0));
    fy = std::sqrt(dot(c1, c1));
}

void projection_to_gl(const math::affine_3x4& projection, math::matrix_4x4& gl_projection,
                      math::affine_3x4& gl_modelview)
{
    math::affine_3x4 negated = projection;
    for (double& v : negated.data_)
        v = -v;
    pinhole_camera camera;
    camera.set_from_projection(negated);

    for (int c = 0; c < 3; ++c)
    {
        gl_modelview(0, c) = camera.rotation_(0, c);
        gl_modelview(1, c) = -camera.rotation_(1, c);
        gl_modelview(2, c) = -camera.rotation_(2, c);
    }
    gl_modelview(0, 3) = camera.translation_.x();
    gl_modelview(1, 3) = -camera.translation_.y();
    gl_modelview(2, 3) = -camera.translation_.z();

    constexpr double near_plane = 0.1, far_plane = 100.0;
    const double f = camera.focal_, a = camera.aspect_, s = camera.skew_;
    const double px = camera.principal_point_.x(), py = camera.principal_point_.y();
    gl_projection = math::matrix_4x4();
    gl_projection(0, 0) = 2.0 * f;
    gl_projection(0, 1) = -2.0 * s;
    gl_projection(0, 2) = -2.0 * px;
    gl_projection(1, 1) = 2.0 * a * f;
    gl_projection(1, 2) = 2.0 * py;
    gl_projection(2, 2) = -(far_plane + near_plane) / (far_plane - near_plane);
    gl_projection(2, 3) = -2.0 * far_plane * near_plane / (far_plane - near_plane);
    gl_projection(3, 2) = -1.0;
}

void extend_bounding_box(bounding_box& box, const std::vector<vector3d>& points)
{
    for (const vector3d& p : points)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            if (box.min[axis] > p[axis])
                box.min[axis] = p[axis];
            if (p[axis] > box.max[axis])
                box.max[axis] = p[axis];
        }
        box.valid = true;
    }
}

math::matrix_3x3 orthonormalize_rotation(const math::matrix_3x3& m)
{
    svd decomposition(std::vector<double>(m.data_, m.data_ + 9), 3, 3);
    decomposition.decompose();
    decomposition.reorder();
    math::matrix_3x3 u, vt;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            u(r, c) = decomposition.u(r, c);
            vt(r, c) = decomposition.v(c, r);
        }
    const math::matrix_3x3 first = u * vt;
    const double det = first(0, 0) * (first(1, 1) * first(2, 2) - first(1, 2) * first(2, 1)) -
                       first(0, 1) * (first(1, 0) * first(2, 2) - first(1, 2) * first(2, 0)) +
                       first(0, 2) * (first(1, 0) * first(2, 1) - first(1, 1) * first(2, 0));
    if (det >= 0.0)
        return first;
    for (int r = 0; r < 3; ++r)
        u(r, 2) = -u(r, 2);
    return u * vt;
}

} // namespace krel::calibration_tools
