#pragma once

#include "krel/threading/semaphore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace krel::threading
{

class thread_base
{
public:
    explicit thread_base(std::string name) : name_(std::move(name)) {}
    virtual ~thread_base() = default;

    virtual bool start(void* argument) = 0;
    virtual void wait() = 0;
    virtual bool stop() = 0;
    virtual void on_thread_start() = 0;
    virtual void run(void* argument) = 0;
    virtual bool thread_main(void* argument) = 0;

    uint32_t get_thread_id() const { return thread_id_; }
    const std::string& get_name() const { return name_; }

protected:
    uint32_t thread_id_ = 0;
    std::string name_;
};

// A named worker that owns one system thread. start() runs on_thread_start()
// and run() on a new thread; an exception escaping them is logged (and, when
// configured, restarts the program) and never reaches the thread's entry.
// The owner makes run() return, then calls stop() to collect the thread.
class thread : public thread_base
{
public:
    explicit thread(std::string name);
    ~thread() override;

    bool start(void* argument = nullptr) override;
    void wait() override;
    bool stop() override;
    bool thread_main(void* argument) override;

    bool is_running() const { return running_; }

protected:
    void* argument_ = nullptr;
    bool running_ = false;
    std::unique_ptr<std::thread> thread_handle_;
    semaphore semaphore_{0, 1024};

private:
    void collect();
};

// What runs after a thread body's exception was logged. The application
// installs its restart-on-crash policy here; the default does nothing.
void set_thread_crash_handler(std::function<void()> handler);

} // namespace krel::threading

namespace krel
{

// A thread that runs one stored function once, with a busy flag the owner sets
// before start() and reads to learn whether the function has returned.
class async : public threading::thread
{
public:
    async(std::string name, std::function<void()> function);
    // Waits for a function that still runs before the members go.
    ~async() override;

    void on_thread_start() override {}
    void run(void* argument) override;

    void set_busy(bool busy);
    bool is_busy() const;

private:
    std::function<void()> function_;
    mutable std::recursive_mutex mutex_;
    bool busy_ = false;
};

} // namespace krel
