#include "krel/system/event_log.h"

#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"

#include <syslog.h>

#include <mutex>

namespace krel::win32
{

namespace
{

std::mutex event_log_mutex;
event_log_sink custom_sink;

int syslog_priority(int32_t type)
{
    switch (type)
    {
    case event_log_error:
    case event_log_audit_failure:
        return LOG_ERR;
    case event_log_warning:
        return LOG_WARNING;
    case event_log_audit_success:
        return LOG_NOTICE;
    default:
        return LOG_INFO;
    }
}

bool write_to_syslog(const event_log_entry& entry)
{
    // The source is the ident of one opening of the log and is closed again
    // right after, so no source stays registered.
    openlog(entry.source.c_str(), LOG_PID, LOG_USER);
    syslog(syslog_priority(entry.type), "%s", entry.message.c_str());
    closelog();
    return true;
}

} // namespace

void set_event_log_sink(event_log_sink sink)
{
    std::lock_guard<std::mutex> lock(event_log_mutex);
    custom_sink = std::move(sink);
}

bool write_to_event_log(const std::string& source_name, const std::string& message, int32_t type)
{
    bool written = false;
    {
        std::lock_guard<std::mutex> lock(event_log_mutex);
        // A source needs a name to be registered under.
        const bool h = !source_name.empty();
        if (!KREL_ASSERT(h != 0))
            return false;
        const event_log_entry entry{source_name, message, type == -1 ? int32_t(event_log_information) : type};
        written = custom_sink ? custom_sink(entry) : write_to_syslog(entry);
    }
    if (!written)
    {
        log_manager::instance()->add_message("::krel::win32::write_to_event_log error : cannot write to event log ",
                                             log_level_error, "", timing::date_time(timing::date_time::now), "");
        return false;
    }
    return true;
}

} // namespace krel::win32
