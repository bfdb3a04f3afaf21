#pragma once

#include "krel/noncopyable.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

namespace krel
{

// Base of every process-wide service. The instance is made on first use under
// a per-type recursive mutex; once made, the getter returns it without
// locking. The application destroys the services explicitly, one by one, at
// the end of the run (destroy_instance); a service it did not tear down is
// destroyed with the class's holder when the process exits, after every
// object built later than the holder. A service never asked for is never made.
template <typename T>
class singleton : public noncopyable
{
public:
    static T* instance()
    {
        holder& h = holder_;
        if (h.created.load(std::memory_order_acquire))
            return h.instance.get();
        std::lock_guard<std::recursive_mutex> lock(h.mutex);
        if (!h.instance)
        {
            std::unique_ptr<T> made(new T()); // a throwing constructor frees the memory and leaves created false
            h.instance = std::move(made);
            h.created.store(true, std::memory_order_release);
        }
        return h.instance.get();
    }

    // True once instance() has made the object and until destroy_instance().
    static bool has_instance() { return holder_.created.load(std::memory_order_acquire); }

    // Destroys the instance; the next instance() makes a new one. Only the
    // application's ordered teardown (and tests) call this, never while other
    // threads may still use the service.
    static void destroy_instance()
    {
        std::unique_ptr<T> old;
        {
            std::lock_guard<std::recursive_mutex> lock(holder_.mutex);
            holder_.created.store(false, std::memory_order_release);
            old = std::move(holder_.instance);
        }
        old.reset();
    }

protected:
    singleton() = default;
    ~singleton() = default;

private:
    // The class's start-up global: the owning pointer, the created flag and
    // the mutex of the getter. Built before main; its destructor, run at exit,
    // destroys an instance that is still there.
    struct holder
    {
        std::unique_ptr<T> instance;
        std::atomic<bool> created{false};
        std::recursive_mutex mutex;

        ~holder()
        {
            created.store(false, std::memory_order_release);
            std::unique_ptr<T> old = std::move(instance);
            old.reset();
        }
    };

    static inline holder holder_;
};

// One step of the application's ordered teardown: announces the service on
// standard output and destroys it.
template <typename T>
void destroy_singleton(const std::string& name)
{
    std::cout << "Singleton - " << name << " - destruction" << std::endl;
    T::destroy_instance();
}

} // namespace krel
