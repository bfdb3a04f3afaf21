#include "krel/timer.h"
#include "krel/timing/clock.h"
#include "tests/support/log_capture.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace krel
{
namespace
{

using namespace std::chrono_literals;

class timer_test : public test::log_capture
{
protected:
    // Start times of the calls, in milliseconds of the system clock.
    std::vector<int64_t> starts;
    std::mutex mutex;

    std::function<void()> recording(std::chrono::milliseconds work)
    {
        return [this, work] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                starts.push_back(timing::get_time_ms());
            }
            std::this_thread::sleep_for(work);
        };
    }

    size_t calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return starts.size();
    }
};

TEST_F(timer_test, periods_count_from_start_to_start)
{
    timer t(100);
    t.callback_ = recording(30ms);
    t.start_timer();
    std::this_thread::sleep_for(450ms);
    t.stop_timer();
    ASSERT_GE(starts.size(), 3u);
    for (size_t i = 1; i < starts.size(); ++i)
    {
        EXPECT_GE(starts[i] - starts[i - 1], 95);
        EXPECT_LE(starts[i] - starts[i - 1], 200); // generous: a loaded machine may be late
    }
}

TEST_F(timer_test, long_calls_follow_each_other_at_once)
{
    timer t(50);
    t.callback_ = recording(80ms);
    t.start_timer();
    std::this_thread::sleep_for(300ms);
    t.stop_timer();
    ASSERT_GE(starts.size(), 3u);
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_LT(starts[i] - starts[i - 1], 80 + 40);
}

TEST_F(timer_test, stop_ends_a_long_wait_promptly_and_a_timer_restarts)
{
    timer t(60'000);
    t.callback_ = recording(0ms);
    t.start_timer();
    while (calls() == 0)
        std::this_thread::sleep_for(1ms);
    const auto before = std::chrono::steady_clock::now();
    t.stop_timer();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_FALSE(t.is_running());

    t.start_timer();
    while (calls() < 2)
        std::this_thread::sleep_for(1ms);
    t.stop_timer();
}

TEST_F(timer_test, zero_period_runs_back_to_back)
{
    std::atomic<int> n{0};
    timer t(0);
    t.callback_ = [&] { ++n; };
    t.start_timer();
    while (n < 100)
        std::this_thread::yield();
    t.stop_timer();
}

TEST_F(timer_test, second_start_is_refused_with_an_error)
{
    std::atomic<int> n{0};
    timer t(10);
    t.callback_ = [&] { ++n; };
    t.start_timer();
    t.start_timer();
    t.stop_timer();
    const auto errors = messages_at(log_level_error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "timer::start_timer() : thread already running, could not start timer.");
}

struct counting_timer : timer
{
    counting_timer() : timer(5) {}
    std::atomic<int> ticks{0};
    void on_timer() override { ++ticks; }
};

TEST_F(timer_test, subclass_hook_runs_without_a_callback)
{
    counting_timer t;
    t.start_timer();
    while (t.ticks < 3)
        std::this_thread::sleep_for(1ms);
    t.stop_timer();
}

TEST_F(timer_test, an_exception_from_the_callback_is_logged_and_the_timer_goes_on)
{
    std::atomic<int> n{0};
    timer t(1);
    t.callback_ = [&] {
        if (++n == 1)
            throw std::runtime_error("device gone");
    };
    t.start_timer();
    while (n < 3)
        std::this_thread::sleep_for(1ms);
    t.stop_timer();
    EXPECT_TRUE(logged("device gone"));
}

} // namespace
} // namespace krel
