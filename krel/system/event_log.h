#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace krel::win32
{

// Event types, numbered as the system event log numbers them; -1 also means
// information.
enum event_log_type : int32_t
{
    event_log_error = 1,
    event_log_warning = 2,
    event_log_information = 4,
    event_log_audit_success = 8,
    event_log_audit_failure = 16,
};

// One entry of the system event log.
struct event_log_entry
{
    std::string source;
    std::string message;
    int32_t type = event_log_information;
};

// Writes one line into the system event log (syslog here) under the source
// name: starts, orderly ends and fatal ends of the program. True when written.
bool write_to_event_log(const std::string& source_name, const std::string& message, int32_t type = -1);

// Where entries go instead of syslog: tests install a sink that keeps them;
// the sink returns false when it could not write. An empty function restores
// syslog.
using event_log_sink = std::function<bool(const event_log_entry&)>;
void set_event_log_sink(event_log_sink sink);

} // namespace krel::win32
