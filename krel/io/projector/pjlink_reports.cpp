#include "krel/io/projector/pjlink_reports.h"

#include "krel/log_stream.h"

#include <mutex>
#include <set>

namespace krel::io::projector
{

namespace
{

// The names already logged, compared bytewise.
std::set<std::string> pjlink_reported_projectors;
std::mutex pjlink_reported_projectors_mutex;

} // namespace

bool report_pjlink_authentication(const std::string& projector_name, bool authentication_required)
{
    {
        std::lock_guard<std::mutex> lock(pjlink_reported_projectors_mutex);
        if (!pjlink_reported_projectors.insert(projector_name).second)
            return false;
    }
    log_stream::info() << "Projector " << projector_name << " PJLink authentication is "
                       << (authentication_required ? "" : "not ") << "required for this device.";
    return true;
}

bool is_pjlink_authentication_reported(const std::string& projector_name)
{
    std::lock_guard<std::mutex> lock(pjlink_reported_projectors_mutex);
    return pjlink_reported_projectors.count(projector_name) != 0;
}

} // namespace krel::io::projector
