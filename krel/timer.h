#pragma once

#include "krel/noncopyable.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace krel
{

// Calls a function on a thread of its own every period_ms milliseconds, start
// to start, until stopped. A call longer than the period is followed at once.
class timer : public noncopyable
{
public:
    explicit timer(int32_t period_ms);
    virtual ~timer();

    void start_timer();
    void stop_timer();
    bool is_running() const { return thread_.joinable(); }

    std::function<void()> callback_;
    int32_t period_;

protected:
    // Runs every period when no callback is set.
    virtual void on_timer() {}

private:
    void loop(std::function<void()> function, int32_t period);

    std::mutex mutex_;
    bool stop_ = false;
    std::thread thread_;
    std::condition_variable condition_;
};

} // namespace krel
