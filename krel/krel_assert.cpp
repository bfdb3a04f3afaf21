#include "krel/krel_assert.h"

#include "krel/log_stream.h"

namespace krel
{

namespace
{
thread_local uint64_t reports_on_thread = 0;
}

uint64_t assertion_report_count()
{
    return reports_on_thread;
}

bool report_assertion(bool condition, const char* expression, const char* file, unsigned line,
                      const char* message)
{
    if (condition)
        return true;
    ++reports_on_thread;
    try
    {
        std::string report = std::string("File: ") + (file ? file : "") + "\nLine: " + std::to_string(line) +
                             "\nAssertion: " + (expression ? expression : "");
        if (message)
            report += std::string("\nMsg: ") + message;
        report += "\n";
        log_stream stream = log_stream::with_text(log_level_error, "KREL_ASSERT\n");
        stream << report;
        stream.flush_error();
    }
    catch (...)
    {
        // Reporting must never throw to the caller.
    }
    return false;
}

} // namespace krel
