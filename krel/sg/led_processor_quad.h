#pragma once

#include "krel/math/quad.h"
#include "krel/math/vector.h"

#include <cstdint>
#include <string>

namespace krel::sg
{

// One rectangle of an LED screen's picture copied to a rectangle of the LED
// processor's output. Positions and sizes are fractions (0 to 1) of the
// picture and of the output.
struct led_processor_quad
{
    // The source object's coverage quad, copied at each editor draw.
    math::quad coverage;
    std::string name;
    // (screen_id, id) is the quad's key.
    int32_t screen_id = -1;
    int32_t id = -1;
    math::vector2d src_pos;
    math::vector2d src_size{1.0, 1.0};
    math::vector2d dst_pos;
    math::vector2d dst_size{1.0, 1.0};
    double opacity = 1.0;
    // Quarter turns of the picture, 0 to 3.
    int32_t orientation = 0;
    // Mirrors the destination vertically.
    bool flip = false;
    // Mirrors the destination horizontally.
    bool flop = false;
    bool locked = false;
    bool visible = true;
};

} // namespace krel::sg
