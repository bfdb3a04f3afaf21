#include "krel/show/media_mode_names.h"

namespace krel::show
{

const std::array<std::string, 25> media_mode_names = {
    "Empty Clip",
    "Media",
    "Not Supported",
    "FX Stack",
    "Not Supported",
    "Cue",
    "Not Supported",
    "Not Supported",
    "Not Supported",
    "Input Device",
    "Not Supported",
    "Not Supported",
    "Proxy",
    "Composer",
    "",
    "Virtual Projector",
    "Particle System",
    "Not Supported",
    "Volumetric FX",
    "FX Graph",
    "Composition",
    "Shadow Session",
    "Graph V2",
    "Marker",
    "Scheduler",
};

const std::string& media_mode_name(int32_t code)
{
    // Unsigned: a negative code is out of range too.
    if (static_cast<uint32_t>(code) < media_mode_names.size())
        return media_mode_names[static_cast<size_t>(code)];
    static const std::string none;
    return none;
}

} // namespace krel::show
