#pragma once

#include "krel/noncopyable.h"
#include "krel/threading/thread_id.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace krel::monitoring
{

namespace detail
{
// A number that no other record map of the run has had.
uint64_t next_record_map_serial();
// The calling thread's cached record of the map with that serial, or null.
std::shared_ptr<void> find_cached_record(uint64_t serial);
void cache_record(uint64_t serial, std::shared_ptr<void> record);
} // namespace detail

// The per-thread records of a repository (call trees, thread records) by
// thread id, under the map's recursive lock. Each record has a lock of its
// own, so a thread works on its record without taking the map's lock: the
// calling thread keeps a weak reference to its record, and a record that
// leaves the map is marked detached (under both locks) so the thread looks
// it up again. Lock order: the map's lock, then a record's lock.
//
// Record needs get_mutex() (a recursive mutex), is_detached() and
// set_detached().
template <typename Record> class thread_record_map : public noncopyable
{
  public:
    using record_ptr = std::shared_ptr<Record>;

    thread_record_map() : serial_(detail::next_record_map_serial()) {}

    // The calling thread's record, locked into `record_lock`; null when it
    // has none.
    record_ptr acquire(std::unique_lock<std::recursive_mutex>& record_lock)
    {
        auto none = [] { return record_ptr(); };
        return acquire_impl(record_lock, none);
    }
    // The same, but a thread without a record gets one from `make` (a
    // callable returning record_ptr), which is added.
    template <typename Make>
    record_ptr acquire(std::unique_lock<std::recursive_mutex>& record_lock, Make&& make)
    {
        return acquire_impl(record_lock, make);
    }

    // The record of a thread, locked into `record_lock`; null when it has none.
    record_ptr find(uint32_t thread_id, std::unique_lock<std::recursive_mutex>& record_lock)
    {
        std::lock_guard<std::recursive_mutex> map_lock(mutex_);
        auto found = records_.find(thread_id);
        if (found == records_.end())
            return nullptr;
        record_lock = std::unique_lock<std::recursive_mutex>(found->second->get_mutex());
        return found->second;
    }

    // Calls `visit` for every record in ascending thread id, under the map's
    // lock and the record's lock. `visit` returns false to drop the record
    // from the map.
    void for_each(const std::function<bool(uint32_t thread_id, Record& record)>& visit)
    {
        std::lock_guard<std::recursive_mutex> map_lock(mutex_);
        for (auto it = records_.begin(); it != records_.end();)
        {
            record_ptr record = it->second;
            std::lock_guard<std::recursive_mutex> record_lock(record->get_mutex());
            if (visit(it->first, *record))
                ++it;
            else
            {
                record->set_detached();
                it = records_.erase(it);
            }
        }
    }

    // Drops every record.
    void clear()
    {
        for_each([](uint32_t, Record&) { return false; });
    }

    size_t size() const
    {
        std::lock_guard<std::recursive_mutex> map_lock(mutex_);
        return records_.size();
    }

    std::recursive_mutex& get_mutex() const { return mutex_; }

  private:
    template <typename Make>
    record_ptr acquire_impl(std::unique_lock<std::recursive_mutex>& record_lock, Make& make)
    {
        if (auto cached = std::static_pointer_cast<Record>(detail::find_cached_record(serial_)))
        {
            std::unique_lock<std::recursive_mutex> lock(cached->get_mutex());
            if (!cached->is_detached())
            {
                record_lock = std::move(lock);
                return cached;
            }
        }
        const uint32_t thread_id = threading::get_current_thread_id();
        std::lock_guard<std::recursive_mutex> map_lock(mutex_);
        record_ptr record;
        auto found = records_.find(thread_id);
        if (found != records_.end())
            record = found->second;
        else
        {
            record = make();
            if (!record)
                return nullptr;
            records_.emplace(thread_id, record);
        }
        record_lock = std::unique_lock<std::recursive_mutex>(record->get_mutex());
        detail::cache_record(serial_, record);
        return record;
    }

    const uint64_t serial_;
    mutable std::recursive_mutex mutex_;
    std::map<uint32_t, record_ptr> records_;
};

} // namespace krel::monitoring
