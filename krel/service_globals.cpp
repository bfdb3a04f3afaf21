#include "krel/service_globals.h"

namespace krel
{

namespace
{

timer main_loop_timer(0);

} // namespace

timer& get_main_loop_timer()
{
    return main_loop_timer;
}

} // namespace krel
