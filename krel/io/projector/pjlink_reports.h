#pragma once

#include <string>

namespace krel::io::projector
{

// What a PJLink projector's greeting says about authentication is logged
// once per projector name and run: "Projector <name> PJLink authentication
// is [not ]required for this device.". True when this call logged it. Any
// thread.
bool report_pjlink_authentication(const std::string& projector_name, bool authentication_required);

// Whether the name's authentication state has been logged in this run.
bool is_pjlink_authentication_reported(const std::string& projector_name);

} // namespace krel::io::projector
