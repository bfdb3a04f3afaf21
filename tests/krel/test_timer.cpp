#include "krel/timer.h"
#include "krel/timing/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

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
    void TearDown() override
    {
        timing::set_clock_source(nullptr);
        log_capture::TearDown();
    }

    // Start times of the calls, in milliseconds of the program's clock.
    std::vector<int64_t> starts;
    std::mutex mutex;

    // A call that records its start and takes `work` of the test's clock.
    std::function<void()> recording(int64_t work_ms)
    {
        return [this, work_ms]
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                starts.push_back(timing::get_time_ms());
            }
            clock_.advance_ms(work_ms);
        };
    }

    size_t calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return starts.size();
    }

    timing::manual_clock clock_;
};

// The clock only moves when the test moves it: a timer that counted from the
// end of a call would not be due after the test's 70 ms, and the wait for its
// next call would fail.
TEST_F(timer_test, periods_count_from_start_to_start)
{
    timing::set_clock_source(&clock_);
    timer t(100);
    t.callback_ = recording(30);
    t.start_timer();
    for (size_t n = 1; n <= 3; ++n)
    {
        ASSERT_TRUE(test::wait_until([&] { return calls() == n; }, 10000)) << n;
        clock_.advance_ms(70);
    }
    ASSERT_TRUE(test::wait_until([&] { return calls() == 4; }, 10000));
    t.stop_timer();
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_EQ(starts[i] - starts[i - 1], 100);
}

// A call longer than the period is followed at once: with a period of a
// minute, any wait would outlast the test.
TEST_F(timer_test, long_calls_follow_each_other_at_once)
{
    timing::set_clock_source(&clock_);
    timer t(60'000);
    t.callback_ = recording(61'000);
    t.start_timer();
    ASSERT_TRUE(test::wait_until([&] { return calls() >= 3; }, 10000));
    t.stop_timer();
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_EQ(starts[i] - starts[i - 1], 61'000);
}

// The wait is ten minutes, longer than any test may run: only a prompt stop
// lets this test end.
TEST_F(timer_test, stop_ends_a_long_wait_promptly_and_a_timer_restarts)
{
    timer t(600'000);
    t.callback_ = recording(0);
    t.start_timer();
    ASSERT_TRUE(test::wait_until([&] { return calls() == 1; }, 10000));
    t.stop_timer();
    EXPECT_FALSE(t.is_running());

    t.start_timer();
    ASSERT_TRUE(test::wait_until([&] { return calls() == 2; }, 10000));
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
    t.callback_ = [&]
    {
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
