#include "krel/show/show_controller.h"

#include "krel/timing/scoped_duration_log.h"

namespace krel::show
{

show_controller::~show_controller()
{
    // The modules go after this body, in reverse order of declaration.
    timing::scoped_duration_log duration("~show_controller()", 0);
}

} // namespace krel::show
