#include "krel/system/restart.h"

#include "krel/log_stream.h"

namespace krel::system
{

void restart_through_helper(const std::string& helper_path)
{
    log_stream::warning("system") << "restart_through_helper(\"" << helper_path
                                  << "\"): restarting is not available yet; the program goes on.";
}

} // namespace krel::system
