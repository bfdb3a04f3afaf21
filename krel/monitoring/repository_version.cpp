#include "krel/monitoring/repository_version.h"

#include "krel/monitoring/thread_usage.h"
#include "krel/timing/clock.h"

namespace krel::monitoring
{

repository_version::repository_version() = default;

repository_version::~repository_version() = default;

void repository_version::set_enabled(bool value)
{
    enabled_.store(value);
}

void repository_version::set_paused(bool value)
{
    paused_.store(value);
}

void repository_version::reset_window()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    window_start_ms_ = double(timing::get_time_ms());
}

double repository_version::get_window_start_ms() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return window_start_ms_;
}

void repository_version::set_thread_name(uint32_t thread_id, const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    thread_names_[thread_id] = name;
}

void repository_version::get_thread_usage()
{
    if (!enabled_.load())
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_thread_usage(get_class_name(), task_directory_, previous_cpu_times_, thread_names_);
}

void repository_version::set_task_directory(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    task_directory_ = path;
}

std::string repository_version::get_thread_name(uint32_t thread_id) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = thread_names_.find(thread_id);
    return found == thread_names_.end() ? std::string() : found->second;
}

} // namespace krel::monitoring
