#include "krel/log_stream.h"

#include "krel/timing/clock.h"

namespace krel
{

namespace
{

void post(const std::string& text, int32_t level, const std::string& module)
{
    log_manager::instance()->add_message(text, level, module, timing::date_time(timing::date_time::now), "");
}

} // namespace

log_stream::log_stream(int32_t level, std::string module) : level_(level), module_(std::move(module)) {}

log_stream::log_stream(log_stream&& other) noexcept
    : level_(other.level_), module_(std::move(other.module_)), text_(std::move(other.text_)), empty_(other.empty_)
{
    other.empty_ = true;
}

log_stream::~log_stream()
{
    if (!empty_)
    {
        try
        {
            flush_at(level_);
        }
        catch (...)
        {
        }
    }
}

log_stream log_stream::with_text(int32_t level, const std::string& first_text)
{
    log_stream s(level, {});
    s << first_text;
    return s;
}

void log_stream::flush_at(int32_t level)
{
    if (level != log_level_debug)
        post(text_.str(), level, module_);
    text_.str({});
    text_.clear();
    empty_ = true;
}

void log_info(const std::string& text) { post(text, log_level_info, {}); }
void log_warning(const std::string& text) { post(text, log_level_warning, {}); }
void log_error(const std::string& text) { post(text, log_level_error, {}); }

namespace detail
{

void log_repeated(int32_t level, const std::string& module, const std::string& message)
{
    post(message + "\n(Note: This issue may have been triggered several times.)", level, module);
}

bool throttle_due(std::atomic<int64_t>& last_report_ms, int64_t period_ms)
{
    const int64_t now = timing::get_time_ms();
    int64_t last = last_report_ms.load(std::memory_order_relaxed);
    if (now - last < period_ms)
        return false;
    return last_report_ms.compare_exchange_strong(last, now);
}

} // namespace detail

} // namespace krel
