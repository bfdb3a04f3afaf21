#include "krel/sg/error_ramp.h"

namespace krel::sg
{

std::array<double, 4> error_ramp_color(double value, double low, double mid, double high)
{
    if (value < low)
        return {0.0, 1.0, 0.0, 1.0};
    if (value > high)
        return {1.0, 0.0, 0.0, 1.0};
    if (value < mid)
    {
        // value < mid here, so mid > low: the division is safe.
        const double t = (value - low) / (mid - low);
        return {t, 1.0, 0.0, 1.0};
    }
    // value >= mid; with high == mid the value is high itself: red.
    const double t = high > mid ? (value - mid) / (high - mid) : 1.0;
    return {1.0, 1.0 - t, 0.0, 1.0};
}

} // namespace krel::sg
