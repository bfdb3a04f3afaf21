#include "krel/monitoring/json_values.h"

#include "krel/log_stream.h"

namespace krel::monitoring::json_values
{

void log_json_error(const char* what, const json::exception& e)
{
    log_stream::error() << "Profiler: Exception raised during " << what << ": " << e.what()
                        << "\n exception id: " << e.id;
}

} // namespace krel::monitoring::json_values
