#include "krel/monitoring/thread_record_map.h"

#include <array>
#include <atomic>

namespace krel::monitoring::detail
{

namespace
{

struct cache_entry
{
    uint64_t serial = 0;
    std::weak_ptr<void> record;
};

// A thread uses few repositories at a time (the two generations), so a small
// table with round-robin replacement holds them all.
struct thread_cache
{
    std::array<cache_entry, 4> entries;
    size_t next = 0;
};

thread_local thread_cache cache;

std::atomic<uint64_t> last_serial{0};

} // namespace

uint64_t next_record_map_serial()
{
    return ++last_serial;
}

std::shared_ptr<void> find_cached_record(uint64_t serial)
{
    for (auto& entry : cache.entries)
        if (entry.serial == serial)
            return entry.record.lock();
    return nullptr;
}

void cache_record(uint64_t serial, std::shared_ptr<void> record)
{
    for (auto& entry : cache.entries)
        if (entry.serial == serial)
        {
            entry.record = record;
            return;
        }
    cache_entry& entry = cache.entries[cache.next];
    cache.next = (cache.next + 1) % cache.entries.size();
    entry.serial = serial;
    entry.record = record;
}

} // namespace krel::monitoring::detail
