#include "krel/timer.h"

#include "krel/log_manager_impl.h"
#include "krel/timing/clock.h"

#include <chrono>
#include <exception>

namespace krel
{

namespace
{

void log_timer_error(const std::string& text) noexcept
{
    try
    {
        log_manager::instance()->add_message(text, log_level_error, "",
                                             timing::date_time(timing::date_time::now), "");
    }
    catch (...)
    {
    }
}

} // namespace

timer::timer(int32_t period_ms) : period_(period_ms) {}

timer::~timer()
{
    if (thread_.joinable())
        stop_timer();
}

void timer::start_timer()
{
    if (thread_.joinable())
    {
        log_timer_error("timer::start_timer() : thread already running, could not start timer.");
        return;
    }
    std::function<void()> function = callback_ ? callback_ : std::function<void()>([this] { on_timer(); });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread(&timer::loop, this, std::move(function), period_);
}

void timer::stop_timer()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    condition_.notify_all();
    thread_.join();
}

void timer::loop(std::function<void()> function, int32_t period)
{
    int64_t t0 = timing::get_time_ms();
    while (true)
    {
        // An exception must not leave the thread's entry (that would end the
        // process): log it and keep the timer going.
        try
        {
            function();
        }
        catch (const std::exception& e)
        {
            log_timer_error(std::string("timer : exception in the timer callback : ") + e.what());
        }
        catch (...)
        {
            log_timer_error("timer : unknown exception in the timer callback");
        }
        // The next call is due a period after this one started, by the
        // program's clock (a test may drive it): the wait ends once that
        // clock reaches the time, checked whenever the remainder has passed.
        const int64_t due = t0 + period;
        std::unique_lock<std::mutex> lock(mutex_);
        for (int64_t remaining = due - timing::get_time_ms(); remaining > 0 && !stop_;
             remaining = due - timing::get_time_ms())
            condition_.wait_for(lock, std::chrono::milliseconds(remaining), [this] { return stop_; });
        if (stop_)
            return;
        lock.unlock();
        t0 = timing::get_time_ms();
    }
}

} // namespace krel
