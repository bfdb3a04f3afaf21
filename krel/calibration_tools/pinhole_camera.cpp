#include "krel/calibration_tools/pinhole_camera.h"

#include <cmath>

namespace krel::calibration_tools
{

namespace
{

using math::vector3d;

vector3d row(const math::affine_3x4& p, int r)
{
    return {p(r, 0), p(r, 1), p(r, 2)};
}

double dot(const vector3d& a, const vector3d& b)
{
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}

vector3d cross(const vector3d& a, const vector3d& b)
{
    return {a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()};
}

double length(const vector3d& v)
{
    return std::sqrt(dot(v, v));
}

} // namespace

pinhole_camera::pinhole_camera()
{
    rotation_.set_identity();
}

pinhole_camera::pinhole_camera(double aspect, double focal, double skew,
                               const math::vector2d& principal_point, const math::vector2d& pair,
                               const math::matrix_3x3& rotation, const math::vector3d& translation)
    : aspect_(aspect), focal_(focal), skew_(skew), principal_point_(principal_point), pair_(pair), mode_(0),
      rotation_(rotation), translation_(translation)
{
}

bool pinhole_camera::set_from_projection(const math::affine_3x4& projection)
{
    math::affine_3x4 p = projection;
    const double n = length(row(p, 2));
    if (n > 0.0)
        for (double& v : p.data_)
            v /= n;
    const vector3d q0 = row(p, 0), q1 = row(p, 1), q2 = row(p, 2);
    const double fy = length(cross(q1, q2));
    if (!(fy > 0.0))
        return false;
    const double cy = dot(q1, q2);
    const vector3d r1 = (q1 - q2 * cy) * (1.0 / fy);
    const double fx = std::fabs(dot(q0, cross(r1, q2)));
    if (!(fx > 0.0))
        return false;
    const double cx = dot(q0, q2);
    const double s = dot(q0, r1);
    const vector3d r0 = (q0 - q2 * cx - r1 * s) * (1.0 / fx);
    const double ty = (p(1, 3) - cy * p(2, 3)) / fy;
    const double tx = (p(0, 3) - cx * p(2, 3) - s * ty) / fx;
    aspect_ = fy / fx;
    focal_ = fx;
    skew_ = s;
    principal_point_ = {cx - 0.5, cy - 0.5};
    for (int c = 0; c < 3; ++c)
    {
        rotation_(0, c) = r0[c];
        rotation_(1, c) = r1[c];
        rotation_(2, c) = q2[c];
    }
    translation_ = {tx, ty, p(2, 3)};
    return true;
}

math::affine_3x4 pinhole_camera::get_projection() const
{
    math::matrix_3x3 k;
    k(0, 0) = focal_;
    k(0, 1) = skew_;
    k(0, 2) = principal_point_.x() + 0.5;
    k(1, 1) = aspect_ * focal_;
    k(1, 2) = principal_point_.y() + 0.5;
    k(2, 2) = 1.0;
    math::affine_3x4 rt;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            rt(r, c) = rotation_(r, c);
        rt(r, 3) = translation_[r];
    }
    math::affine_3x4 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
        {
            double sum = 0.0;
            for (int k_index = 0; k_index < 3; ++k_index)
                sum += k(r, k_index) * rt(k_index, c);
            out(r, c) = sum;
        }
    return out;
}

} // namespace krel::calibration_tools
