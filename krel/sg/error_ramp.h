#pragma once

#include <array>

namespace krel::sg
{

// The colour of a calibration error on the green, yellow, red ramp: green
// below `low`, red above `high`, green to yellow up to `mid`, yellow to red
// up to `high`. Equal thresholds take the colour of the upper side.
std::array<double, 4> error_ramp_color(double value, double low, double mid, double high);

} // namespace krel::sg
