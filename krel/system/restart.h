#pragma once

#include <string>

namespace krel::system
{

// Restarts the program through a separate helper program after a short
// delay, then ends this process. An empty path means the default helper.
// Not available yet: it logs the request and returns, and the program goes on.
void restart_through_helper(const std::string& helper_path);

} // namespace krel::system
