// Every benchmark runs with the lower layers connected to the services above
// them (network log, profiler, texture manager, file browser, stream
// read-back), as the program's start-up connects them.
#include "krel/layer_services.h"

namespace
{

[[maybe_unused]] const bool installed = (krel::install_layer_services(), true);

} // namespace
