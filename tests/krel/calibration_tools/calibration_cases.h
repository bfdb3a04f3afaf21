#pragma once

// A known projector for the calibration tests: intrinsics in normalised image
// coordinates, a pose looking at the origin, and points of a box around the
// origin with the pixels at which the projector shows them.

#include "krel/calibration_tools/calibration_3d_interface.h"
#include "krel/math/matrix.h"
#include "krel/math/vector.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace krel::calibration_tools::test
{

struct known_camera
{
    double fx = 0.0, fy = 0.0, cx = 0.5, cy = 0.5;
    math::vector3d eye;
    math::matrix_3x3 rotation;   // rows: right, down, forward (the OpenCV camera axes)
    math::affine_3x4 projection; // w < 0 in front, the sign a solve gives
    std::vector<math::vector3d> points;
    std::vector<math::vector3d> pixels; // x, y, 1
};

inline math::vector3d cross(const math::vector3d& a, const math::vector3d& b)
{
    return {a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()};
}

// A projector at `eye` aimed at `target` with a vertical field of view, the
// image `aspect` wide, its principal point at (cx, cy).
inline known_camera make_known_camera(const math::vector3d& eye, const math::vector3d& target,
                                      double fovy_degrees, double aspect, double cx = 0.5, double cy = 0.5)
{
    known_camera k;
    k.fy = 0.5 / std::tan(fovy_degrees * std::numbers::pi / 360.0);
    k.fx = k.fy / aspect;
    k.cx = cx;
    k.cy = cy;
    k.eye = eye;
    const math::vector3d forward = math::normalize(target - eye);
    const math::vector3d right = math::normalize(cross(forward, {0.0, 1.0, 0.0}));
    const math::vector3d down = cross(forward, right);
    for (int c = 0; c < 3; ++c)
    {
        k.rotation(0, c) = right[c];
        k.rotation(1, c) = down[c];
        k.rotation(2, c) = forward[c];
    }
    // P = -K [R | -R eye]: the solve's sign, w < 0 in front.
    const double intrinsics[3][3] = {{k.fx, 0.0, cx}, {0.0, k.fy, cy}, {0.0, 0.0, 1.0}};
    math::affine_3x4 pose; // [R | -R eye]
    for (int r = 0; r < 3; ++r)
    {
        pose(r, 3) = 0.0;
        for (int c = 0; c < 3; ++c)
        {
            pose(r, c) = k.rotation(r, c);
            pose(r, 3) -= k.rotation(r, c) * eye[c];
        }
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
        {
            double sum = 0.0;
            for (int m = 0; m < 3; ++m)
                sum += intrinsics[r][m] * pose(m, c);
            k.projection(r, c) = -sum;
        }
    // The corners of a box and points inside it: not in one plane.
    for (const double x : {-0.5, 0.5})
        for (const double y : {-0.4, 0.4})
            for (const double z : {-0.3, 0.3})
                k.points.push_back({x, y, z});
    k.points.push_back({0.1, 0.2, -0.1});
    k.points.push_back({-0.2, 0.05, 0.15});
    for (const math::vector3d& p : k.points)
    {
        const math::vector3d q = math::transform_point(k.projection, p);
        k.pixels.push_back({q.x() / q.z(), q.y() / q.z(), 1.0});
    }
    return k;
}

// A record holding the camera's points, all active, solved in automatic mode.
inline calibration_3d_interface make_solved_record(const known_camera& k)
{
    calibration_3d_interface record;
    record.points_3d = k.points;
    record.pixels = k.pixels;
    record.is_active.assign(k.points.size(), true);
    record.update();
    return record;
}

} // namespace krel::calibration_tools::test
