#include "krel/calibration_tools/calibration_3d_interface.h"

#include "krel/krel_assert.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>

namespace krel::calibration_tools
{
namespace
{
math::vector3d times(const math::matrix_3x3& m, const math::vector3d& v)
{
    math::vector3d r;
    for (int i = 0; i < 3; ++i)
        r[i] = m(i, 0) * v[0] + m(i, 1) * v[1] + m(i, 2) * v[2];
    return r;
}

std::string format_vector3(const math::vector3d& v)
{
    std::ostringstream os;
    for (int i = 0; i < 3; ++i)
        os << (i ? " " : "") << (std::isfinite(v[i]) ? v[i] : 0.0);
    return os.str();
}

// The first non-finite result starts the clock and is not reported; later
// ones at most once a second. Only a diagnostic's rate: no lock needed
// beyond the atomics.
math::vector3d finite_or_zero(const math::vector3d& v)
{
    if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]))
        return v;
    static std::atomic<int64_t> last_report{-1};
    const std::string text = "Point projection infinite or nan detected :  " + format_vector3(v);
    const int64_t now = timing::get_time_ms();
    int64_t stamp = last_report.load();
    if (stamp < 0)
        last_report.compare_exchange_strong(stamp, now);
    else if (now - stamp > 1000)
    {
        report_assertion(false, "0", __FILE__, __LINE__, text);
        last_report.store(now);
    }
    return {0.0, 0.0, 0.0};
}
} // namespace

math::vector2d calibration_3d_interface::distort_pixel(const math::vector2d& pixel) const
{
    if (lens_K1 == 0.0 && lens_K2 == 0.0 && lens_type != 1)
        return pixel;
    const math::vector3d a = times(intrinsic_inverse_matrix_, {pixel[0], pixel[1], 1.0});
    double qx = a[0] / a[2], qy = a[1] / a[2];
    const double r = std::sqrt(qx * qx + qy * qy);
    if (lens_type == 0)
    {
        const double r2 = r * r;
        const double f = 1.0 + lens_K1 * r2 + lens_K2 * r2 * r2;
        qx *= f;
        qy *= f;
    }
    else if (lens_type == 1)
    {
        const double t = std::atan(r);
        const double t2 = t * t;
        const double f = t * (1.0 + lens_K1 * t2 + lens_K2 * t2 * t2) / std::max(r, 1e-8);
        qx *= f;
        qy *= f;
    }
    const math::vector3d b = times(intrinsic_matrix_, {qx, qy, 1.0});
    return {b[0] / b[2], b[1] / b[2]};
}

math::vector3d calibration_3d_interface::project_point(const math::vector3d& point, bool through_freeze,
                                                       bool through_pose) const
{
    math::vector3d q = point;
    if (through_freeze)
        q = math::transform_point(transformation_freeze, q);
    if (through_pose)
        q = math::transform_point(pose_transform, q);
    const math::vector3d p = math::transform_point(affine_matrix, q);
    double x = p[0], y = p[1];
    const double w = p[2];
    if (std::fabs(w) > 2.220446049250313e-16)
    {
        x /= w;
        y /= w;
    }
    const math::vector2d d = distort_pixel({x, y});
    return finite_or_zero({d[0], d[1], w});
}

} // namespace krel::calibration_tools
