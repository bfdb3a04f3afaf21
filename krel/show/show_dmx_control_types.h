#pragma once

#include <cstdint>

namespace krel::show
{

struct dmx_module_ids
{
    int32_t media = 0;
    int32_t timeline = 0;
};

// Registers the show's DMX modules "Media" (clip parameters of the layers)
// and "Timeline" (the show's time) with their control types in the DMX
// manager's catalogue; a second call adds nothing new.
dmx_module_ids register_show_dmx_control_types();

} // namespace krel::show
