#pragma once

#include "krel/timer.h"

namespace krel
{

// The main loop's timer, built idle (no callback, not running): the main loop
// gives it its callback and period, starts it before the message loop and
// stops it after.
timer& get_main_loop_timer();

} // namespace krel
