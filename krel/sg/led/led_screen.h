#pragma once

#include "krel/sg/led_processor_quad.h"

#include <cstdint>
#include <vector>

namespace krel::sg
{

// One LED screen of an LED processor key: the scene object whose picture it
// shows (its id is the screen's id) and the quads that copy parts of that
// picture to the processor's output.
struct led_screen
{
    int32_t id = -1;
    bool visible = true;
    bool highlight = false;
    int32_t selected_quad_id = -1;
    std::vector<led_processor_quad> quads;
};

} // namespace krel::sg
