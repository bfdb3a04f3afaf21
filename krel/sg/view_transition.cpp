#include "krel/sg/view_transition.h"

#include <algorithm>

namespace krel::sg
{

void view_transition::advance(double now_ms)
{
    t_now_ = now_ms;
    if (!active_ || !target_)
        return;
    if (t_now_ >= t_end_)
    {
        *target_ = to_;
        active_ = false;
        t_end_ = t_start_ = -1.0;
        t_now_ = 0.0;
        return;
    }
    const double span = t_end_ - t_start_;
    const double u = span > 0.0 ? (t_now_ - t_start_) / span : 1.0;
    const double u2 = u * u, u3 = u2 * u;
    const double s = std::clamp(3.0 * u2 - 2.0 * u3 + (u3 - 2.0 * u2 + u) * start_tangent_ +
                                    (u3 - u2) * end_tangent_,
                                0.0, 1.0);
    const auto mix = [s](double a, double b) { return (1.0 - s) * a + s * b; };
    view_control& v = *target_;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            v.frame_(i, j) = mix(from_.frame_(i, j), to_.frame_(i, j));
    const math::vector3d a = from_.get_target_position(), b = to_.get_target_position();
    v.look_at({mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.z(), b.z())});
    v.overscan_ = mix(from_.overscan_, to_.overscan_);
    v.view_fovy_ = mix(from_.view_fovy_, to_.view_fovy_);
    v.view_aspect_ratio_ = mix(from_.view_aspect_ratio_, to_.view_aspect_ratio_);
    v.ortho_width_ = mix(from_.ortho_width_, to_.ortho_width_);
    v.ortho_height_ = mix(from_.ortho_height_, to_.ortho_height_);
    v.pyramid_length_ = mix(from_.pyramid_length_, to_.pyramid_length_);
    v.c_offset_ = {mix(from_.c_offset_.x(), to_.c_offset_.x()), mix(from_.c_offset_.y(), to_.c_offset_.y())};
}

} // namespace krel::sg
