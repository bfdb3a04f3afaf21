#pragma once

#include <cstdint>
#include <iosfwd>

namespace krel::sg
{

// The infrared camera settings of the structured-light auto-calibration,
// saved with the scene editor's state as <zarn_input_settings>.
struct zarn_input_settings
{
    double gain = 1.0;
    double ir_power = 1.0;
    double threshold = 0.5;
    int32_t frame_rate = 30;
    int32_t exposure = 0;
    // The camera driver's video mode number.
    int32_t video_mode = 0;
    bool ir_filter = false;
    bool track_halvorns = false;

    bool operator==(const zarn_input_settings&) const = default;
};

// Each value between its opening- and closing-tag lines, flags as 0 or 1.
std::ostream& operator<<(std::ostream& os, const zarn_input_settings& settings);
// Children in any order, unknown ones skipped, missing ones left as they
// were; another opening tag puts the stream back and changes nothing.
std::istream& operator>>(std::istream& is, zarn_input_settings& settings);

} // namespace krel::sg
