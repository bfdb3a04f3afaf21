#pragma once

#include "krel/noncopyable.h"

#include <atomic>
#include <mutex>
#include <string>

namespace krel
{

// Base of every process-wide service. The instance is made on first use under
// a per-type mutex; the getter never destroys it. The application destroys the
// services explicitly, one by one, at the end of the run (destroy_instance).
template <typename T>
class singleton : public noncopyable
{
public:
    static T* instance()
    {
        if (created_.load(std::memory_order_acquire))
            return instance_;
        std::lock_guard<std::mutex> lock(mutex_);
        if (instance_ == nullptr)
        {
            T* made = new T(); // a throwing constructor frees the memory and leaves created_ false
            instance_ = made;
            created_.store(true, std::memory_order_release);
        }
        return instance_;
    }

    // True once instance() has made the object and until destroy_instance().
    static bool has_instance() { return created_.load(std::memory_order_acquire); }

    // Destroys the instance; the next instance() makes a new one. Only the
    // application's ordered teardown (and tests) call this, never while other
    // threads may still use the service.
    static void destroy_instance()
    {
        T* old = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            created_.store(false, std::memory_order_release);
            old = instance_;
            instance_ = nullptr;
        }
        delete old;
    }

protected:
    singleton() = default;
    ~singleton() = default;

private:
    static inline T* instance_ = nullptr;
    static inline std::atomic<bool> created_{false};
    static inline std::mutex mutex_;
};

// Writes "Singleton - <name> - destruction" on standard output (kept out of
// line, so this widely included header needs no <iostream>).
void announce_singleton_destruction(const std::string& name);

// One step of the application's ordered teardown: announces the service on
// standard output and destroys it.
template <typename T>
void destroy_singleton(const std::string& name)
{
    announce_singleton_destruction(name);
    T::destroy_instance();
}

} // namespace krel
