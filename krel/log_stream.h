#pragma once

#include "krel/log_manager_impl.h"

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

namespace krel
{

// Collects one log message piece by piece and posts it to the log manager at
// its level when flushed or when it ends. DEBUG streams collect nothing: the
// log manager drops every DEBUG message anyway.
class log_stream
{
public:
    log_stream(int32_t level, std::string module);
    log_stream(log_stream&& other) noexcept;
    log_stream(const log_stream&) = delete;
    log_stream& operator=(const log_stream&) = delete;
    ~log_stream();

    static log_stream info(std::string module = {}) { return {log_level_info, std::move(module)}; }
    static log_stream warning(std::string module = {}) { return {log_level_warning, std::move(module)}; }
    static log_stream error(std::string module = {}) { return {log_level_error, std::move(module)}; }
    static log_stream debug(std::string module = {}) { return {log_level_debug, std::move(module)}; }
    static log_stream verbose(std::string module = {}) { return {log_level_verbose, std::move(module)}; }
    // A stream whose module is empty and whose text begins with `first_text`.
    static log_stream with_text(int32_t level, const std::string& first_text);

    template <typename T>
    log_stream& operator<<(const T& value)
    {
        if (level_ != log_level_debug)
        {
            text_ << value;
            empty_ = text_.tellp() <= 0;
        }
        return *this;
    }

    void flush_info() { flush_at(log_level_info); }
    void flush_warning() { flush_at(log_level_warning); }
    void flush_error() { flush_at(log_level_error); }
    void flush_debug() { flush_at(log_level_debug); }
    void flush_verbose() { flush_at(log_level_verbose); }

    std::string str() const { return text_.str(); }
    int32_t level() const { return level_; }

private:
    void flush_at(int32_t level);

    int32_t level_;
    std::string module_;
    std::ostringstream text_;
    bool empty_ = true;
};

void log_info(const std::string& text);
void log_warning(const std::string& text);
void log_error(const std::string& text);

namespace detail
{
void log_repeated(int32_t level, const std::string& module, const std::string& message);
// True when at least `period_ms` passed since the last report of this place;
// only one of several threads passing at once wins.
bool throttle_due(std::atomic<int64_t>& last_report_ms, int64_t period_ms);
} // namespace detail

} // namespace krel

// Logs the message once per run from this place, with the repeat note.
#define KREL_LOG_ONCE(level, module, message)                                                                     \
    do                                                                                                             \
    {                                                                                                              \
        static std::atomic<bool> krel_logged_once_{false};                                                        \
        if (!krel_logged_once_.exchange(true))                                                                     \
            ::krel::detail::log_repeated((level), (module), (message));                                           \
    } while (0)

// Logs the message from this place at most once per period, with the repeat note.
#define KREL_LOG_THROTTLED(period_ms, level, module, message)                                                     \
    do                                                                                                             \
    {                                                                                                              \
        static std::atomic<int64_t> krel_last_report_ms_{0};                                                      \
        if (::krel::detail::throttle_due(krel_last_report_ms_, (period_ms)))                                      \
            ::krel::detail::log_repeated((level), (module), (message));                                           \
    } while (0)
