#include "krel/timing/clock.h"
#include "krel/timing/high_precision_timer.h"
#include "krel/timing/moving_average.h"
#include "krel/timing/rate_counter.h"
#include "krel/timing/scoped_duration_log.h"

#include <gtest/gtest.h>

#include <sstream>

namespace krel::timing
{
namespace
{

// Every test here runs on a manual clock.
class clocks_test : public ::testing::Test
{
protected:
    void SetUp() override { set_clock_source(&clock); }
    void TearDown() override { set_clock_source(nullptr); }
    manual_clock clock;
};

TEST_F(clocks_test, clocks_read_the_installed_source)
{
    const int64_t ms = get_time_ms();
    clock.advance_us(1500);
    EXPECT_EQ(get_time_ms(), ms + 1);
    EXPECT_DOUBLE_EQ(get_precise_time(), double(ms) + 1.5);
    EXPECT_DOUBLE_EQ(get_precise_time_s(), (double(ms) + 1.5) / 1000.0);
    EXPECT_EQ(get_precise_time_ms(), ms + 1);
}

TEST_F(clocks_test, stopwatch)
{
    high_precision_timer t;
    t.start();
    clock.advance_ms(25);
    t.stop();
    EXPECT_DOUBLE_EQ(t.get_elapsed_ms(), 25.0);
    clock.advance_ms(5);
    EXPECT_DOUBLE_EQ(t.get_elapsed_ms(get_performance_counter()), 30.0);
}

TEST_F(clocks_test, interval_timer_is_elapsed_at_first_then_after_its_period)
{
    interval_timer t(1000);
    EXPECT_TRUE(t.is_elapsed());
    t.restart();
    clock.advance_ms(1000);
    EXPECT_FALSE(t.is_elapsed());
    clock.advance_ms(1);
    EXPECT_TRUE(t.is_elapsed());
}

TEST_F(clocks_test, rate_counter_recomputes_once_per_interval)
{
    testing::internal::CaptureStdout();
    rate_counter r("GL Write:", 1.0, true);
    r.add(50);
    clock.advance_ms(500);
    EXPECT_EQ(r.get_rate(), 0.0);
    clock.advance_ms(500);
    EXPECT_DOUBLE_EQ(r.get_rate(), 50.0);
    EXPECT_DOUBLE_EQ(r.get_rate(), 50.0); // read twice within the interval: printed once
    r.add(10);
    clock.advance_ms(2000);
    EXPECT_DOUBLE_EQ(r.get_rate(), 5.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GL Write:50\nGL Write:5\n");
}

TEST_F(clocks_test, moving_average_keeps_a_window_of_samples)
{
    moving_average m("frame", 1000, 3);
    for (int v : {1, 2, 3, 4})
        m.add_sample(v);
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m.get_mean(), 3);
    EXPECT_DOUBLE_EQ(m.get_mean_double(), 3.0);
    EXPECT_NEAR(m.get_std_dev(), 0.8164965809, 1e-9);
    EXPECT_EQ(m.get_min(), 2);
    EXPECT_EQ(m.get_max(), 4);

    clock.advance_ms(1000);
    m.add_sample(10, true); // the interval passed: statistics kept, samples dropped
    EXPECT_EQ(m.size(), 0u);
    EXPECT_EQ(m.get_mean(), 0);
    EXPECT_EQ(m.get_std_dev(), 0.0);
}

TEST_F(clocks_test, scoped_duration_log_prints_only_past_its_threshold)
{
    std::ostringstream out;
    {
        scoped_duration_log log("load", 100, &out);
        clock.advance_ms(50);
    }
    EXPECT_EQ(out.str(), "");
    {
        scoped_duration_log log("load", 100, &out);
        clock.advance_ms(120);
    }
    EXPECT_EQ(out.str(), "load duration : 120 ms\n");
}

TEST(clocks, elapsed_since_first_call_starts_at_zero)
{
    const int64_t first = elapsed_since_first_call();
    EXPECT_GE(first, 0);
    EXPECT_GE(elapsed_since_first_call(), first);
}

} // namespace
} // namespace krel::timing
