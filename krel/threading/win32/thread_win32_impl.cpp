#include "krel/threading/win32/thread_win32_impl.h"

#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/product_name.h"
#include "krel/threading/thread_id.h"
#include "krel/timing/date_time.h"

#include <exception>
#include <system_error>

namespace krel::threading
{

namespace
{

std::mutex crash_handler_mutex;
std::function<void()> crash_handler;

void log_thread(int level, const std::string& text)
{
    log_manager::instance()->add_message(text, level, "thread", timing::date_time(timing::date_time::now), "");
}

void after_crash()
{
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(crash_handler_mutex);
        handler = crash_handler;
    }
    if (handler)
        handler();
}

} // namespace

void set_thread_crash_handler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(crash_handler_mutex);
    crash_handler = std::move(handler);
}

thread::thread(std::string name) : thread_base(std::move(name)) {}

thread::~thread()
{
    if (thread_handle_)
    {
        semaphore_.wait();
        running_ = false;
        collect();
    }
}

void thread::collect()
{
    if (thread_handle_ && thread_handle_->joinable())
        thread_handle_->join();
    thread_handle_.reset();
}

bool thread::start(void* argument)
{
    stop(); // a previous run must have ended
    argument_ = argument;
    running_ = true;
    thread_id_ = 0;
    semaphore started{0, 1};
    try
    {
        thread_handle_ = std::make_unique<std::thread>([this, &started] {
            thread_id_ = get_current_thread_id();
            started.post();
            thread_main(argument_);
        });
        started.wait(); // thread_id_ is known before start() returns
    }
    catch (const std::system_error&)
    {
        thread_handle_.reset();
    }
    KREL_ASSERT(thread_handle_ != 0);
    monitoring::profiler_repository::instance()->set_thread_name(thread_id_, name_);
    return thread_handle_ != nullptr;
}

void thread::wait()
{
    if (thread_handle_ && thread_handle_->joinable())
        thread_handle_->join();
}

bool thread::stop()
{
    if (!thread_handle_)
        return false;
    semaphore_.wait();
    running_ = false;
    collect();
    return true;
}

bool thread::thread_main(void* argument)
{
    try
    {
        log_thread(log_level_debug, name_ + " started.");
        on_thread_start();
        run(argument);
        log_thread(log_level_debug, name_ + " finished.");
    }
    catch (const std::exception& e)
    {
        try
        {
            log_thread(log_level_error, std::string("Qyx Software just generated a ") + e.what() +
                                            " exception in thread \"" + name_ + "\"\nThis thread is now stopped");
            after_crash();
        }
        catch (...)
        {
        }
    }
    catch (...)
    {
        try
        {
            log_thread(log_level_error, get_product_name_and_version() +
                                            " just generated an uncatched exception in thread \"" + name_ +
                                            "\"\nThis thread is now stopped");
            after_crash();
        }
        catch (...)
        {
        }
    }
    return semaphore_.post();
}

} // namespace krel::threading

namespace krel
{

async::async(std::string name, std::function<void()> function)
    : threading::thread(std::move(name)), function_(std::move(function))
{
}

async::~async()
{
    stop();
}

void async::run(void*)
{
    function_();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    busy_ = false;
}

void async::set_busy(bool busy)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    busy_ = busy;
}

bool async::is_busy() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return busy_;
}

} // namespace krel
