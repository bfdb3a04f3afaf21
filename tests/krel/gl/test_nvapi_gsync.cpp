// Frame lock and genlock: this machine without sync boards, and a played
// board with displays: master and slave switching, the sync source, the
// derived status, the bounds of the stored state, and the tick driven by
// presented frames and an injected clock.
#include "krel/config_singleton_impl.h"
#include "krel/gl/gl_hooks_impl.h"
#include "krel/gl/nvapi_gsync_impl.h"
#include "krel/timing/clock.h"
#include "tests/krel/gl/played_nvapi_driver.h"
#include "tests/support/log_capture.h"

#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace krel::gl::test
{
namespace
{

class nvapi_gsync_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        nvapi_gsync::forget_reports();
        driver_ = std::make_shared<played_nvapi_driver>();
        driver_->boards = {played_nvapi_driver::make_board(1)};
    }
    void TearDown() override
    {
        timing::set_clock_source(nullptr);
        config_singleton::destroy_instance();
        log_capture::TearDown();
    }

    std::unique_ptr<nvapi_gsync> make(bool auto_update = false)
    {
        return std::make_unique<nvapi_gsync>(driver_, auto_update);
    }
    // Messages with their module, oldest first, from the given one on.
    std::vector<std::string> lines_since(size_t first) const
    {
        std::vector<std::string> lines;
        const auto all = messages();
        for (size_t i = first; i < all.size(); ++i)
            lines.push_back("[" + all[i].module + "] " + all[i].message);
        return lines;
    }
    static void frame_presented() { gl_hooks::instance()->trigger(gl_hooks::frame_done); }
    static void set_stutter_fix(bool on)
    {
        std::istringstream block(std::string("<config_singleton> <version> 1 </version> <stutter_fix_v1> ") +
                                 (on ? "1" : "0") + " </stutter_fix_v1> </config_singleton>");
        config_singleton::instance()->read(block);
    }

    std::shared_ptr<played_nvapi_driver> driver_;
};

TEST_F(nvapi_gsync_test, without_sync_boards_the_status_stays_cleared)
{
    auto gsync = std::make_unique<nvapi_gsync>(std::make_shared<nvapi::no_driver>(), false);
    auto again = std::make_unique<nvapi_gsync>(std::make_shared<nvapi::no_driver>(), false);
    const std::string report =
        "No nVidia GSync Devices found.\n(Note: This issue may have been triggered several times.)";
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].message, report);
    EXPECT_EQ(messages()[0].level, log_level_info);
    gsync->update(true);
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_FALSE(gsync->is_synced());
    EXPECT_FALSE(gsync->is_house_sync_source());
    EXPECT_EQ(gsync->get_house_sync_rate(), 0.0);

    EXPECT_FALSE(gsync->set_external_source(false));
    EXPECT_TRUE(logged("nVidia GSync Devices not found"));
    EXPECT_FALSE(gsync->set_sync(true, true));
    EXPECT_TRUE(logged("Activating GSYNC as : slave"));
    EXPECT_TRUE(logged("set_sync enable failed with error code :-6"));
    gsync->set_auto_update(false);
    gsync->set_auto_update(false);
    EXPECT_FALSE(gsync->get_auto_update());
}

TEST_F(nvapi_gsync_test, switching_on_makes_the_first_masterable_display_master)
{
    auto gsync = make();
    EXPECT_FALSE(gsync->is_synced());
    ASSERT_EQ(gsync->get_sync_state().display_count, 2u);
    driver_->take_calls();
    const size_t first = messages().size();

    EXPECT_TRUE(gsync->set_sync(true, true));
    ASSERT_EQ(driver_->sync_settings.size(), 1u);
    const auto& sent = driver_->sync_settings[0];
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].display_id, 0x100u);
    EXPECT_EQ(sent[0].sync_state, nvapi::gsync_display_master);
    EXPECT_EQ(sent[1].display_id, 0x101u);
    EXPECT_EQ(sent[1].sync_state, nvapi::gsync_display_slave);
    EXPECT_EQ(sent[0].version, nvapi::make_version<nvapi::gsync_display>(1));
    EXPECT_EQ(lines_since(first), (std::vector<std::string>{"[global] Activating GSYNC as : master",
                                                            "[global.nv_sync] set_sync to new state :1"}));
    // The source goes back to the master's vertical sync, with what the last
    // update read and the other fields zero.
    ASSERT_EQ(driver_->control_writes.size(), 1u);
    EXPECT_EQ(driver_->control_writes[0].source, nvapi::gsync_source_vsync);
    EXPECT_EQ(driver_->control_writes[0].polarity, 1u);
    EXPECT_EQ(driver_->control_writes[0].interval, 3u);
    const auto calls = driver_->take_calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{"NvAPI_GSync_SetSyncStateSettings", "NvAPI_GSync_EnumSyncDevices",
                                        "NvAPI_GSync_SetControlParameters", "NvAPI_GSync_EnumSyncDevices"}));
    EXPECT_TRUE(gsync->is_synced());
    EXPECT_EQ(gsync->get_sync_state().displays[0].sync_state, nvapi::gsync_display_master);

    // No masterable display: every display is a slave.
    driver_->boards[0].displays[0].is_masterable = 0;
    gsync->update(true);
    EXPECT_TRUE(gsync->set_sync(true, true));
    EXPECT_EQ(driver_->sync_settings[1][0].sync_state, nvapi::gsync_display_slave);
    EXPECT_TRUE(logged("Activating GSYNC as : slave"));
    EXPECT_TRUE(gsync->set_sync(true, false));
    EXPECT_EQ(driver_->sync_settings[2][0].sync_state, nvapi::gsync_display_slave);

    // A refusal leaves everything as it was.
    driver_->failures["NvAPI_GSync_SetSyncStateSettings"] = nvapi::error;
    EXPECT_FALSE(gsync->set_sync(false, false));
    EXPECT_TRUE(logged("set_sync disable failed with error code :-1"));
    EXPECT_TRUE(gsync->is_synced());
}

TEST_F(nvapi_gsync_test, house_sync_is_selected_reported_and_reset_before_switching_off)
{
    driver_->boards[0].status.house_sync_incoming = 600000;
    driver_->boards[0].status.house_sync = 1;
    auto gsync = make();
    EXPECT_EQ(gsync->get_house_sync_rate(), 60.0);
    ASSERT_TRUE(gsync->set_sync(true, true));

    EXPECT_TRUE(gsync->set_external_source(true));
    EXPECT_TRUE(logged(
        "enabling external Genlock (BNC), please be patient it might take a few seconds (up to a minute)"));
    EXPECT_EQ(driver_->boards[0].control.source, nvapi::gsync_source_house_sync);
    EXPECT_FALSE(gsync->is_house_sync_source()); // until the next full update
    gsync->update(true);
    EXPECT_TRUE(gsync->is_house_sync_source());

    // Switching off on house sync resets the source first.
    driver_->take_calls();
    EXPECT_TRUE(gsync->set_sync(false, false));
    const auto calls = driver_->take_calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"NvAPI_GSync_EnumSyncDevices", "NvAPI_GSync_SetControlParameters",
                                        "NvAPI_GSync_SetSyncStateSettings"}));
    EXPECT_EQ(driver_->control_writes.back().source, nvapi::gsync_source_vsync);
    EXPECT_FALSE(gsync->is_synced());
    EXPECT_FALSE(gsync->is_house_sync_source());
    EXPECT_TRUE(logged("set_sync to new state :0"));
    // Off on vertical sync: the source is left alone.
    const size_t writes = driver_->control_writes.size();
    EXPECT_TRUE(gsync->set_sync(false, false));
    EXPECT_EQ(driver_->control_writes.size(), writes);

    // No signal on the input: rate 0.
    driver_->boards[0].status.house_sync = 0;
    gsync->update(true);
    EXPECT_EQ(gsync->get_house_sync_rate(), 0.0);

    // A refused source keeps the stored one and says what to check.
    driver_->failures["NvAPI_GSync_SetControlParameters"] = -3;
    EXPECT_FALSE(gsync->set_external_source(true));
    EXPECT_TRUE(
        logged("set_external_source failed with error code :-3- please verify sync is enabled and active "
               "before setting to external "));
    EXPECT_EQ(gsync->get_sync_state().devices[0].control.source, nvapi::gsync_source_vsync);
}

TEST_F(nvapi_gsync_test, a_failed_query_keeps_the_last_complete_status)
{
    driver_->boards[0].status.house_sync_incoming = 500000;
    driver_->boards[0].status.house_sync = 1;
    auto gsync = make();
    ASSERT_TRUE(gsync->set_sync(true, true));
    ASSERT_TRUE(gsync->is_synced());
    driver_->boards[0].status.house_sync_incoming = 240000;
    struct failure_case
    {
        const char* call;
        std::vector<std::string> lines;
    };
    const std::vector<failure_case> cases = {
        {"NvAPI_GSync_GetControlParameters",
         {"failed to query control parameters, error code :-1",
          "update_control_parameters  failed with error code :-1"}},
        {"NvAPI_GSync_GetTopology",
         {"update_topology failed getting topology, error code :-1",
          "update_topology  failed with error code :-1"}},
        {"NvAPI_GSync_GetStatusParameters",
         {"update_status failed querying status parameters, error code :-1",
          "update_status  failed with error code :-1"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        driver_->failures = {{c.call, nvapi::error}};
        const size_t first = messages().size();
        gsync->update(true);
        std::vector<std::string> expected;
        for (const auto& line : c.lines)
            expected.push_back("[global.nv_sync] " + line);
        EXPECT_EQ(lines_since(first), expected);
        EXPECT_TRUE(gsync->is_synced());
        EXPECT_EQ(gsync->get_house_sync_rate(), 50.0);
    }
    driver_->failures.clear();
    gsync->update(true);
    EXPECT_EQ(gsync->get_house_sync_rate(), 24.0);
}

TEST_F(nvapi_gsync_test, boards_gpus_and_displays_beyond_the_stored_state_are_left_out)
{
    driver_->boards.clear();
    for (uint32_t b = 1; b <= 5; ++b)
        driver_->boards.push_back(played_nvapi_driver::make_board(b, true, b == 2 ? 13 : 2, b == 1 ? 6 : 1));
    driver_->boards[4].gpus[0].is_synced = 1; // on the board that is not kept
    auto gsync = make();
    const auto state = gsync->get_sync_state();
    EXPECT_EQ(state.device_count, 4u);
    EXPECT_EQ(state.devices[0].gpu_count, 4u);
    EXPECT_EQ(state.devices[0].gpus[3].gpu, 0x1000u + 16 + 3);
    EXPECT_EQ(state.display_count, 16u); // 2 + 13 + 1 of the third board's two
    EXPECT_EQ(state.displays[15].display_id, 0x300u);
    EXPECT_FALSE(gsync->is_synced());
    gsync->update(true);
    int reports = 0;
    for (const auto& m : messages_at(log_level_warning))
        reports += m.message.find("only the first 4 are used") != std::string::npos ||
                   m.message.find("only those are used") != std::string::npos;
    EXPECT_EQ(reports, 2); // the boards, then the GPUs and displays, once each
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(nvapi_gsync_test, the_tick_updates_once_a_second_after_a_presented_frame)
{
    timing::manual_clock clock(5'000);
    timing::set_clock_source(&clock);
    auto gsync = make();
    driver_->boards[0].status.house_sync = 1;
    driver_->boards[0].status.house_sync_incoming = 599400;
    const int reads = driver_->count("NvAPI_GSync_GetStatusParameters");

    gsync->on_timer(); // nothing presented: skipped (after a 100 ms wait)
    EXPECT_EQ(driver_->count("NvAPI_GSync_GetStatusParameters"), reads);
    frame_presented();
    gsync->on_timer();
    EXPECT_EQ(driver_->count("NvAPI_GSync_GetStatusParameters"), reads + 1);
    EXPECT_EQ(driver_->count("NvAPI_GSync_EnumSyncDevices"), 1); // the boards of the last full update
    EXPECT_DOUBLE_EQ(gsync->get_house_sync_rate(), 59.94);

    clock.advance_ms(999);
    frame_presented();
    gsync->on_timer();
    EXPECT_EQ(driver_->count("NvAPI_GSync_GetStatusParameters"), reads + 1);
    clock.advance_ms(1);
    frame_presented();
    gsync->on_timer();
    EXPECT_EQ(driver_->count("NvAPI_GSync_GetStatusParameters"), reads + 2);

    // A failing query in the tick leaves the stored state whole.
    driver_->failures["NvAPI_GSync_GetTopology"] = nvapi::error;
    clock.advance_ms(1000);
    frame_presented();
    gsync->on_timer();
    EXPECT_EQ(gsync->get_sync_state().display_count, 2u);
    driver_->failures.clear();

    // stutter_fix_v1: the tick runs but never updates; explicit refreshes do.
    set_stutter_fix(true);
    const int before = driver_->count("NvAPI_GSync_GetStatusParameters");
    clock.advance_ms(5000);
    frame_presented();
    gsync->on_timer();
    EXPECT_EQ(driver_->count("NvAPI_GSync_GetStatusParameters"), before);
    gsync->update(true);
    EXPECT_EQ(driver_->count("NvAPI_GSync_GetStatusParameters"), before + 1);
}

TEST_F(nvapi_gsync_test, stopping_the_tick_while_it_waits_for_the_driver_ends_cleanly)
{
    auto gsync = make(true);
    EXPECT_TRUE(gsync->get_auto_update());
    driver_->close_gate("NvAPI_GSync_GetStatusParameters");
    const int reads = driver_->count("NvAPI_GSync_GetStatusParameters");
    frame_presented();
    // The tick thread is now inside the driver, holding the state lock.
    ASSERT_TRUE(driver_->wait_for_call("NvAPI_GSync_GetStatusParameters", reads + 1));
    // The accessors do not wait for driver calls.
    EXPECT_FALSE(gsync->is_synced());
    EXPECT_EQ(gsync->get_house_sync_rate(), 0.0);

    // Switched off while the tick still waits: the switch must not hold the
    // status lock while it waits for the tick, which takes that lock at the
    // end of its update (a deadlock shows as a hang here).
    auto stopped = std::async(std::launch::async, [&] { gsync->set_auto_update(false); });
    while (gsync->get_auto_update())
        std::this_thread::yield();
    driver_->open_gate();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(gsync->get_auto_update());
    gsync->set_auto_update(false);
    EXPECT_FALSE(gsync->get_auto_update());
    // And on again.
    gsync->set_auto_update(true);
    EXPECT_TRUE(gsync->get_auto_update());
    gsync.reset();
}

} // namespace
} // namespace krel::gl::test
