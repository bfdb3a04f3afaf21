// The show clock on an injected clock: not started, seeking, playing,
// pausing, backwards, speed changes, readings at a given clock time, frame
// rate changes, and the sync state it keeps.
#include "krel/config_singleton_impl.h"
#include "krel/show/time_engine.h"
#include "krel/timing/clock.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace krel::show
{
namespace
{

using timing::time;

class time_engine_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        timing::set_clock_source(&clock_);
    }
    void TearDown() override
    {
        timing::set_clock_source(nullptr);
        log_capture::TearDown();
    }
    static double ms(const time& t) { return t.get_usec() / 1000.0; }

    timing::manual_clock clock_{1'000'000};
};

TEST_F(time_engine_test, reads_zero_until_first_set_and_never_below_zero)
{
    time_engine engine;
    EXPECT_EQ(engine.get_speed(), 1.0);
    EXPECT_EQ(engine.get_framerate(), 30000);
    clock_.advance_ms(5000);
    EXPECT_EQ(ms(engine.get_current_time()), 0.0);
    EXPECT_EQ(ms(engine.get_current_time(7'000'000)), 0.0);

    engine.set_time(time(2'000'000.0));
    EXPECT_EQ(ms(engine.get_current_time()), 2000.0);
    clock_.advance_ms(500);
    EXPECT_EQ(ms(engine.get_current_time()), 2500.0);

    // Backwards: down to 0, then 0 for good.
    engine.set_speed(-1.0);
    clock_.advance_ms(1000);
    EXPECT_EQ(ms(engine.get_current_time()), 1500.0);
    clock_.advance_ms(1499);
    EXPECT_EQ(ms(engine.get_current_time()), 1.0);
    clock_.advance_ms(10);
    EXPECT_EQ(ms(engine.get_current_time()), 0.0);
    EXPECT_EQ(engine.get_current_time().get_frame_rate(), 0);
    clock_.advance_ms(10'000);
    EXPECT_EQ(ms(engine.get_current_time()), 0.0);
}

TEST_F(time_engine_test, pause_and_play_continue_without_a_jump)
{
    time_engine engine;
    engine.set_speed(0.0); // starts the clock, paused at 0
    clock_.advance_ms(300);
    EXPECT_EQ(ms(engine.get_current_time()), 0.0);
    engine.play();
    clock_.advance_ms(400);
    EXPECT_EQ(ms(engine.get_current_time()), 400.0);
    engine.pause();
    clock_.advance_ms(1000);
    engine.pause();
    clock_.advance_ms(1000);
    engine.pause();
    EXPECT_EQ(ms(engine.get_current_time()), 400.0);
    engine.play();
    EXPECT_EQ(ms(engine.get_current_time()), 400.0);
    clock_.advance_ms(250);
    EXPECT_EQ(ms(engine.get_current_time()), 650.0);
}

TEST_F(time_engine_test, speed_changes_while_running_rebase_smoothly)
{
    time_engine engine;
    engine.set_time(time(1'000'000.0));
    engine.set_speed(2.0);
    clock_.advance_ms(500);
    EXPECT_EQ(ms(engine.get_current_time()), 2000.0);
    engine.set_speed(0.5);
    EXPECT_EQ(ms(engine.get_current_time()), 2000.0);
    clock_.advance_ms(1000);
    EXPECT_EQ(ms(engine.get_current_time()), 2500.0);

    // Running with an unchanged base (same tick as the seek): the base stays.
    engine.set_time(time(4'000'000.0));
    const int64_t start = engine.get_start_ms();
    engine.set_speed(3.0);
    EXPECT_EQ(engine.get_start_ms(), start);
    clock_.advance_ms(100);
    EXPECT_EQ(ms(engine.get_current_time()), 4300.0);
    EXPECT_EQ(ms(engine.get_gr_time()), 4000.0);
    EXPECT_EQ(engine.get_gr_frame(), 0u);
}

TEST_F(time_engine_test, readings_at_a_given_clock_time)
{
    time_engine engine;
    const int64_t now = engine.clock_ms();
    engine.set_time(time(10'000'000.0), now - 200); // seeked 200 ms ago
    EXPECT_EQ(ms(engine.get_current_time()), 10'200.0);
    EXPECT_EQ(ms(engine.get_current_time(now + 1000)), 11'200.0);
    EXPECT_EQ(ms(engine.get_current_time(now - 200)), 10'000.0);
    engine.set_speed(-2.0);
    EXPECT_EQ(ms(engine.get_current_time(now + 1000)), 8'200.0);
    // A seek keeps the rate of the time it is given.
    time at_25(5'000'000.0);
    at_25.set_frame_rate(25000);
    engine.set_speed(1.0);
    engine.set_time(at_25);
    clock_.advance_ms(40);
    EXPECT_EQ(engine.get_current_time().get_frame_rate(), 25000);
    EXPECT_EQ(engine.get_current_time().get_frame(), 126);
}

TEST_F(time_engine_test, frame_rate_changes_rebase_and_bad_rates_are_refused)
{
    time_engine engine(25000);
    engine.set_time(time(3'000'000.0));
    clock_.advance_ms(500);
    EXPECT_TRUE(engine.set_framerate(50000));
    EXPECT_EQ(engine.get_framerate(), 50000);
    EXPECT_EQ(ms(engine.get_base_time()), 3500.0);
    EXPECT_EQ(ms(engine.get_current_time()), 3500.0);
    for (int32_t bad : {0, -25000})
    {
        EXPECT_FALSE(engine.set_framerate(bad));
        EXPECT_EQ(engine.get_framerate(), 50000);
    }
    EXPECT_TRUE(logged("time_engine : frame rate -25000 refused, the clock keeps 50000"));
    clock_.advance_ms(100);
    EXPECT_EQ(ms(engine.get_current_time()), 3600.0);
}

TEST_F(time_engine_test, sync_state_and_tolerances)
{
    config_singleton::instance()->set_toggle(26, true);
    time_engine shown(30000, true);
    EXPECT_TRUE(logged("show::time_engine networked sync. Using network "));
    EXPECT_TRUE(logged("(multicast) ip_id : "));
    EXPECT_EQ(shown.get_multicast_state(), 1);
    EXPECT_TRUE(shown.is_networked());
    EXPECT_EQ(shown.get_sync_port(), 60031);
    EXPECT_EQ(shown.get_network_id(), 0);
    EXPECT_EQ(shown.get_master_id(), -1);
    EXPECT_EQ(shown.get_max_frame_offset(), 0.5);
    EXPECT_EQ(shown.get_max_avg_frame_offset(), 0.1);
    EXPECT_EQ(shown.get_max_system_time_frame_offset(), 2u);
    shown.set_master(true);
    shown.set_last_master_ms(1234);
    EXPECT_TRUE(shown.is_sync_master());
    shown.set_networked(true); // unchanged: the election stays
    EXPECT_TRUE(shown.is_master());
    shown.set_networked(false);
    EXPECT_FALSE(shown.is_master());
    EXPECT_EQ(shown.get_last_master_ms(), 0);
    EXPECT_EQ(shown.get_master_id(), -1);

    time_engine local;
    EXPECT_FALSE(local.is_networked());
    EXPECT_EQ(local.get_multicast_state(), -1);
    config_singleton::instance()->set_toggle(26, false);
    time_engine broadcast(30000, true);
    EXPECT_TRUE(logged("(broadcast) ip_id : "));
    config_singleton::instance()->set_toggle(26, true);
}

} // namespace
} // namespace krel::show
