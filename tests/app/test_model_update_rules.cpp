#include "app/model_update_rules.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace krel
{
namespace
{
class model_update_rules_test : public test::log_capture
{
};

TEST_F(model_update_rules_test, affinity_takes_seventy_percent_of_the_threads_rounded_to_even)
{
    const struct
    {
        bool on;
        uint32_t threads;
        int32_t cores;
    } rows[] = {{false, 16, 0}, {true, 16, 10}, {true, 8, 4}, {true, 10, 6}, {true, 2, 0}, {true, 64, 44}};
    for (const auto& r : rows)
        EXPECT_EQ(affinity_core_count(r.on, r.threads), r.cores) << r.threads;
}

TEST_F(model_update_rules_test, output_roles_follow_the_sync_master_unless_the_project_names_a_server)
{
    const struct
    {
        bool master;
        const char *io, *dmx, *autocalib;
        bool shutting_down;
        bool io_out, dmx_out, input_out;
    } rows[] = {
        {true, "", "", "", false, true, true, true},
        {false, "", "", "", false, false, false, false},
        {true, "other", "", "", false, false, false, false},   // io named elsewhere
        {false, "me", "", "", false, true, true, true},        // named here, without the sync
        {false, "other", "me", "", false, false, true, false}, // DMX driven here
        {true, "", "other", "me", false, true, false, true},
        {true, "", "", "", true, false, true, true}, // shutting down: io modules off
    };
    for (const auto& r : rows)
    {
        const auto roles = compute_output_roles(r.master, r.io, r.dmx, r.autocalib, "me", r.shutting_down);
        EXPECT_EQ(roles.io_modules, r.io_out) << r.io << "/" << r.dmx << "/" << r.autocalib;
        EXPECT_EQ(roles.dmx, r.dmx_out) << r.io << "/" << r.dmx << "/" << r.autocalib;
        EXPECT_EQ(roles.input_devices, r.input_out) << r.io << "/" << r.dmx << "/" << r.autocalib;
    }
}

TEST_F(model_update_rules_test, computer_data_goes_strictly_after_200_ms)
{
    period_gate gate(200);
    EXPECT_FALSE(gate.open(1000)); // the first frame starts the clock
    EXPECT_FALSE(gate.open(1200));
    EXPECT_TRUE(gate.open(1201));
    EXPECT_FALSE(gate.open(1401));
    EXPECT_TRUE(gate.open(1402));
}

TEST_F(model_update_rules_test, autosave_runs_at_its_frequency_and_its_clock_stands_while_off)
{
    autosave_timer timer;
    EXPECT_FALSE(timer.due(true, 0.5, 0));
    EXPECT_FALSE(timer.due(true, 0.5, 30000));
    EXPECT_TRUE(timer.due(true, 0.5, 30001));
    // Off for a minute: the clock does not move, so the save comes at once.
    EXPECT_FALSE(timer.due(false, 0.5, 90000));
    EXPECT_TRUE(timer.due(true, 0.5, 90000));
    EXPECT_FALSE(timer.due(true, 0.5, 90001));

    for (const double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
    {
        autosave_timer damaged;
        for (int64_t now = 0; now < 5; ++now)
            EXPECT_FALSE(damaged.due(true, bad, now * 100000)) << bad;
    }
    EXPECT_TRUE(logged("is not a positive number of minutes"));
}

TEST_F(model_update_rules_test, foreign_windows_are_fitted_into_the_controller_area_once)
{
    foreground_fitter fitter;
    window_rect big{7, false, true, 100, 50, 3000, 2000};
    const auto moved = fitter.fit(big, 1920, 1080, 0, 0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->width, 1920);
    EXPECT_EQ(moved->height, 1080);
    EXPECT_EQ(moved->left, 0); // 1920 / 2 - 1920 / 2
    EXPECT_EQ(moved->top, 0);
    EXPECT_FALSE(fitter.fit(big, 1920, 1080, 0, 0)); // the same window twice

    window_rect wide{8, false, true, 10, 20, 2500, 500};
    const auto centred = fitter.fit(wide, 1920, 1080, 1280, 0); // a smaller controller width
    ASSERT_TRUE(centred);
    EXPECT_EQ(centred->width, 1280);
    EXPECT_EQ(centred->left, 0);
    EXPECT_EQ(centred->top, 20); // fitted in height: kept

    EXPECT_FALSE(fitter.fit({9, false, true, 100, 100, 800, 600}, 1920, 1080, 0, 0)); // fits
    EXPECT_FALSE(fitter.fit({10, true, true, 0, 0, 3000, 2000}, 1920, 1080, 0, 0));   // ours
    EXPECT_FALSE(fitter.fit({11, false, false, 0, 0, 3000, 2000}, 1920, 1080, 0, 0)); // unreadable
    EXPECT_FALSE(fitter.fit({}, 1920, 1080, 0, 0));
    EXPECT_TRUE(fitter.fit({7, false, true, 100, 50, 3000, 2000}, 1920, 1080, 0, 0)); // back after another
}
} // namespace
} // namespace krel
