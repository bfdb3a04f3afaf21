#include "krel/monitoring/gpu_query_registry.h"

#include <algorithm>

namespace krel::monitoring
{

void gpu_query_registry::add(profiler* record)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    profilers_.push_back(record);
}

void gpu_query_registry::remove(profiler* record)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    profilers_.erase(std::remove(profilers_.begin(), profilers_.end(), record), profilers_.end());
}

size_t gpu_query_registry::get_profiler_count() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return profilers_.size();
}

bool gpu_query_registry::contains(const profiler* record) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::find(profilers_.begin(), profilers_.end(), record) != profilers_.end();
}

void gpu_query_registry::remove_if_present(profiler* record)
{
    if (has_instance())
        instance()->remove(record);
}

} // namespace krel::monitoring
