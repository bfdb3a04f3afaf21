#include "krel/monitoring/profiler_repository.h"

namespace krel::monitoring
{

void profiler_repository::set_thread_name(uint32_t thread_id, const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    thread_names_[thread_id] = name;
}

std::string profiler_repository::get_thread_name(uint32_t thread_id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = thread_names_.find(thread_id);
    return it == thread_names_.end() ? std::string() : it->second;
}

profiler_scope::profiler_scope(std::string name, bool gpu)
{
    auto* repository = profiler_repository::instance();
    if (repository->is_enabled())
    {
        started_ = true;
        name_ = std::move(name);
        repository->start_profiler(name_, gpu);
    }
}

profiler_scope::~profiler_scope()
{
    if (started_)
        profiler_repository::instance()->stop_profiler(name_);
}

} // namespace krel::monitoring
