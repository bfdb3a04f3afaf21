#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkran
{
// The whole run: directories, command line, single instance, splash, the
// application's initialisation, the main loop and the ordered teardown.
// Returns the exit code of main.
int32_t run_application(const std::vector<std::string>& arguments);

// The ordered destruction of the process-wide services after the main loop.
void tear_down(bool composition_was_on);

// The fixed name of the single-instance lock.
inline constexpr const char* single_instance_name = "{6F1C2A5E-9B7D-4C3A-8E21-5D4B7A9C0F13}";
} // namespace velkran
