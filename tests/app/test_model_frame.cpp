#include "app/model_frame.h"
#include "krel/gl/ui/kglui/event.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>

namespace krel
{
namespace
{
class recording_profiler : public frame_profiler
{
  public:
    void start(const char* name, bool gpu) override
    {
        calls.push_back(std::string("+") + name + (gpu ? "*" : ""));
    }
    void stop(const char* name) override { calls.push_back(std::string("-") + name); }
    std::vector<std::string> calls;
};

// A frame whose seams record what the phases asked, on a clock the test moves.
class model_frame_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        auto& s = frame.get_seams();
        s.clock_ms = [this] { return now; };
        s.sleep_ms = [this](int32_t ms) { sleeps.push_back(ms); };
        s.local_role = [this] { return role; };
        s.option = [this](int32_t id) { return options[id]; };
        s.hardware_threads = [] { return 16u; };
        s.set_affinity = [this](const std::string& product, int32_t cores)
        {
            EXPECT_EQ(product, "Velkran");
            affinity.push_back(cores);
        };
        s.send_computer_data = [this] { computer_data.push_back(now); };
        s.autosave = [this] { return std::pair<bool, double>{autosave_on, autosave_minutes}; };
        s.post_event = [this](kglui::event& e) { posted.push_back({now, e.id}); };
        s.set_opacity = [this](double level) { opacities.push_back(level); };
        s.hide_windows = [this] { order.push_back("hide"); };
        s.execute_deferred = [this](kglui::event& e)
        {
            order.push_back("run " + std::to_string(e.id));
            frame.clear_deferred();
        };
        s.set_io_master = [this](bool on) { io = on; };
        s.set_dmx_master = [this](bool on) { dmx = on; };
        s.set_input_device_master = [this](bool on) { input = on; };
        s.masters = [this] { return masters; };
        frame.restart_fade_clock();
    }

    model_frame frame;
    int64_t now = 10000;
    int32_t role = 0;
    std::map<int32_t, bool> options;
    std::vector<int32_t> sleeps;
    std::vector<int32_t> affinity;
    std::vector<int64_t> computer_data;
    bool autosave_on = false;
    double autosave_minutes = 0.5;
    std::vector<std::pair<int64_t, int32_t>> posted;
    std::vector<double> opacities;
    std::vector<std::string> order;
    bool io = false, dmx = false, input = false;
    model_frame::output_masters masters{"", "", "", "me"};
};

TEST_F(model_frame_test, the_phases_open_and_close_their_scopes_in_order_inside_the_frames_scope)
{
    auto profiler = std::make_shared<recording_profiler>();
    frame.set_profiler(profiler);
    std::vector<std::string> seen;
    auto& s = frame.get_seams();
    s.process_show_control_messages = [&] { seen.push_back(profiler->calls.back()); };
    s.update_active_cues = [&] { seen.push_back(profiler->calls.back()); };
    frame.run();

    const std::vector<std::string> expected = {"sg_data_update",
                                               "fps_counter_.tick",
                                               "data_.update_orvane_ids",
                                               "fg checks",
                                               "master checks",
                                               "receive_system_state",
                                               "update_interface",
                                               "mapping manager checks",
                                               "process_show_control_messages",
                                               "process_network_assistant_messages",
                                               "master checks",
                                               "enable checks",
                                               "send_computer_data",
                                               "auto save",
                                               "network_update",
                                               "mappings",
                                               "io_module_interface_",
                                               "controller_update",
                                               "update_active_cues",
                                               "tex_manager*",
                                               "cuvid_decoder_manager",
                                               "kglui_view_update*"};
    ASSERT_EQ(profiler->calls.size(), 2 + 2 * expected.size());
    EXPECT_EQ(profiler->calls.front(), "+timer_update_win32");
    EXPECT_EQ(profiler->calls.back(), "-timer_update_win32");
    for (size_t n = 0; n < expected.size(); ++n)
    {
        EXPECT_EQ(profiler->calls[1 + 2 * n], "+" + expected[n]) << n;
        std::string name = expected[n];
        if (name.back() == '*')
            name.pop_back();
        EXPECT_EQ(profiler->calls[2 + 2 * n], "-" + name) << n;
    }
    // The work runs inside its own scope.
    EXPECT_EQ(seen, (std::vector<std::string>{"+process_show_control_messages", "+update_active_cues"}));
}

TEST_F(model_frame_test, affinity_is_set_only_when_the_option_changes)
{
    const struct
    {
        bool option;
        std::vector<int32_t> calls;
    } frames[] = {
        {false, {}},      // the first frame only remembers the option
        {false, {}},      // unchanged
        {true, {10}},     // 16 threads x 0.7 = 11, even: 10
        {true, {10}},     // unchanged: not again
        {false, {10, 0}}, // off: every core to every process
    };
    for (const auto& f : frames)
    {
        options[68] = f.option;
        frame.run();
        EXPECT_EQ(affinity, f.calls);
    }
}

TEST_F(model_frame_test, computer_data_goes_out_only_when_strictly_more_than_200_ms_passed)
{
    const struct
    {
        int64_t at;
        bool sent;
    } frames[] = {{10000, false}, {10200, false}, {10201, true},
                  {10300, false}, {10401, false}, {10402, true}};
    for (const auto& f : frames)
    {
        const size_t before = computer_data.size();
        now = f.at;
        frame.run();
        EXPECT_EQ(computer_data.size() > before, f.sent) << f.at;
    }
}

TEST_F(model_frame_test, autosave_posts_its_event_after_the_period_and_its_clock_stands_while_off)
{
    autosave_on = true;
    frame.run(); // starts the clock at 10 s
    now = 40000;
    frame.run();
    EXPECT_TRUE(posted.empty());
    now = 40001;
    frame.run();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].second, 130001014);

    // Off for a minute: the clock stays at 40.001 s, so the first frame
    // after switching on saves at once.
    autosave_on = false;
    now = 100000;
    frame.run();
    EXPECT_EQ(posted.size(), 1u);
    autosave_on = true;
    now = 100001;
    frame.run();
    EXPECT_EQ(posted.size(), 2u);

    // A damaged frequency would save every frame: none, logged once.
    for (double minutes : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
    {
        autosave_minutes = minutes;
        now += 100000;
        frame.run();
        frame.run();
    }
    EXPECT_EQ(posted.size(), 2u);
    size_t reports = 0;
    for (const auto& m : messages())
        reports += m.message.find("Autosave frequency") != std::string::npos;
    EXPECT_EQ(reports, 1u);
}

TEST_F(model_frame_test, output_roles_need_both_the_candidate_role_and_the_engines_master)
{
    const struct
    {
        int32_t role;
        bool engine_master;
        std::string io_master, dmx_master;
        bool io, dmx, input;
    } rows[] = {
        {0, true, "", "", true, true, true},     // controller and master
        {1, true, "", "", true, true, true},     // display master and master
        {2, true, "", "", false, false, false},  // a display is never a candidate
        {0, false, "", "", false, false, false}, // another server is master
        {0, true, "other", "", false, false, false},
        {2, false, "me", "", true, true, true}, // named here without the sync
        {2, false, "other", "me", false, true, false},
    };
    for (const auto& r : rows)
    {
        role = r.role;
        masters.io_master = r.io_master;
        masters.dmx_master = r.dmx_master;
        frame.set_sync_master(r.engine_master);
        frame.run();
        EXPECT_EQ(frame.sync_candidate(), r.role == 0 || r.role == 1);
        EXPECT_EQ(io, r.io) << r.role << r.engine_master << r.io_master;
        EXPECT_EQ(dmx, r.dmx) << r.role << r.engine_master << r.io_master;
        EXPECT_EQ(input, r.input) << r.role << r.engine_master << r.io_master;
    }
}

TEST_F(model_frame_test, the_interface_fades_over_one_second_and_an_interrupted_fade_goes_on_without_a_jump)
{
    frame.set_ui_alpha_target(1.0);
    for (int64_t step : {0, 250, 250, 500, 500})
    {
        now += step;
        frame.run();
    }
    EXPECT_EQ(opacities, (std::vector<double>{0.0, 0.25, 0.5, 1.0, 1.0}));
    EXPECT_FALSE(frame.fade_running());

    frame.set_ui_alpha_target(0.0);
    now += 500;
    EXPECT_DOUBLE_EQ(frame.opacity(), 0.5);
    frame.set_ui_alpha_target(1.0); // back up from the half-way level
    now += 500;
    EXPECT_DOUBLE_EQ(frame.opacity(), 0.75);
}

TEST_F(model_frame_test, a_deferred_quit_fades_out_hides_the_windows_and_only_then_runs)
{
    frame.set_ui_alpha_target(1.0);
    now += 1000;
    frame.run();
    kglui::event quit(0, 242);
    EXPECT_FALSE(frame.defer_event(quit));
    // Asked again while it waits: the caller goes on with it.
    EXPECT_TRUE(frame.defer_event(quit));
    frame.run();
    now += 999;
    frame.run();
    EXPECT_TRUE(order.empty());
    EXPECT_NEAR(opacities.back(), 0.001, 1e-9);
    now += 1;
    frame.run();
    EXPECT_EQ(opacities.back(), 0.0);
    EXPECT_EQ(order, (std::vector<std::string>{"hide", "run 242"}));

    // An event of id 0 or below never waits.
    kglui::event none(0, 0);
    frame.defer_event(none);
    now += 2000;
    frame.run();
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(model_frame_test, lock_mode_one_sleeps_100_ms_every_frame_and_the_others_do_not)
{
    const struct
    {
        int32_t mode;
        size_t sleeps;
    } rows[] = {{0, 0}, {1, 2}, {2, 0}};
    for (const auto& r : rows)
    {
        sleeps.clear();
        frame.set_lock_mode(r.mode);
        frame.run();
        frame.run();
        EXPECT_EQ(sleeps.size(), r.sleeps) << r.mode;
        for (int32_t ms : sleeps)
            EXPECT_EQ(ms, 100);
    }
}

TEST_F(model_frame_test, the_profiler_panel_is_off_while_hidden_and_refreshed_at_most_once_a_second)
{
    bool shown = false, open = true;
    std::vector<std::string> panel;
    auto& s = frame.get_seams();
    s.ui_shown = [&] { return shown; };
    s.profiler_panel_open = [&] { return open; };
    s.set_profiler_enabled = [&](bool on) { panel.push_back(on ? "on" : "off"); };
    s.fill_profiler_v1 = [&] { panel.push_back("fill"); };
    s.refresh_profiler_v2 = [&] { panel.push_back("v2"); };

    frame.update_profiler_panel();
    frame.update_profiler_panel();
    EXPECT_EQ(panel, (std::vector<std::string>{"off", "off"}));

    panel.clear();
    shown = true;
    frame.update_profiler_panel(); // first pass
    now += 1000;
    frame.update_profiler_panel(); // not more than a second
    now += 1;
    open = false;
    frame.update_profiler_panel();
    EXPECT_EQ(panel, (std::vector<std::string>{"on", "fill", "off"}));

    panel.clear();
    options[46] = true;
    frame.update_profiler_panel();
    frame.update_profiler_panel();
    EXPECT_EQ(panel, (std::vector<std::string>{"v2", "v2"}));
}

TEST_F(model_frame_test, foreign_windows_are_fitted_into_the_controller_area_once_each)
{
    std::vector<window_rect> windows;
    std::vector<window_rect> moved;
    model_frame::foreground_options fg;
    frame.get_seams().foreground = [&] { return fg; };
    auto& d = frame.get_desktop();
    d.windows = [&] { return windows; };
    d.work_area = [] { return std::pair<int32_t, int32_t>{1920, 1080}; };
    d.move_window = [&](const window_rect& r)
    {
        moved.push_back(r);
        return true;
    };
    const struct
    {
        const char* name;
        window_rect window;
        int32_t controller_x, controller_y;
        bool moves;
        window_rect result;
    } rows[] = {
        {"too large on both axes",
         {1, false, true, 100, 50, 3000, 2000},
         0,
         0,
         true,
         {1, false, true, 0, 0, 1920, 1080}},
        {"the same window again", {1, false, true, 100, 50, 3000, 2000}, 0, 0, false, {}},
        {"fits", {2, false, true, 100, 100, 800, 600}, 0, 0, false, {}},
        {"too wide only",
         {3, false, true, 100, 100, 2000, 600},
         0,
         0,
         true,
         {3, false, true, 0, 100, 1920, 600}},
        {"overflows the bottom",
         {4, false, true, 10, 700, 800, 600},
         0,
         0,
         true,
         {4, false, true, 10, 240, 800, 600}},
        {"a smaller controller area",
         {5, false, true, 0, 0, 1600, 900},
         1280,
         720,
         true,
         {5, false, true, 0, 0, 1280, 720}},
        {"our own window", {6, true, true, 0, 0, 4000, 4000}, 0, 0, false, {}},
        {"unreadable", {7, false, false, 0, 0, 4000, 4000}, 0, 0, false, {}},
        {"no foreground window", {0, false, true, 0, 0, 4000, 4000}, 0, 0, false, {}},
    };
    for (const auto& r : rows)
    {
        windows = {r.window, {99, false, true, 0, 0, 5000, 5000}};
        fg.controller_resolution_x = r.controller_x;
        fg.controller_resolution_y = r.controller_y;
        moved.clear();
        EXPECT_EQ(frame.fit_foreground_window(), r.moves) << r.name;
        ASSERT_EQ(moved.size(), r.moves ? 1u : 0u) << r.name;
        if (r.moves)
        {
            EXPECT_EQ(moved[0].handle, r.result.handle) << r.name;
            EXPECT_EQ(moved[0].left, r.result.left) << r.name;
            EXPECT_EQ(moved[0].top, r.result.top) << r.name;
            EXPECT_EQ(moved[0].width, r.result.width) << r.name;
            EXPECT_EQ(moved[0].height, r.result.height) << r.name;
        }
    }
}

TEST_F(model_frame_test,
       the_foreground_lock_is_applied_on_the_first_frame_and_on_changes_and_a_thief_is_named)
{
    model_frame::foreground_options fg;
    fg.auto_move_windows = false;
    frame.get_seams().foreground = [&] { return fg; };
    bool ours = true;
    std::optional<std::string> process = std::string("/usr/bin/other");
    std::vector<bool> locks;
    int restores = 0;
    auto& d = frame.get_desktop();
    d.lock_foreground = [&](bool lock)
    {
        locks.push_back(lock);
        return 7;
    };
    d.main_is_foreground = [&] { return ours; };
    d.foreground_process = [&] { return process; };
    d.restore_foreground = [&]
    {
        ++restores;
        return false;
    };
    frame.run();
    frame.run();
    EXPECT_EQ(locks, std::vector<bool>{false});
    EXPECT_TRUE(logged("Lock : 0 - result: 7"));

    fg.force_foreground_application = true;
    ours = false;
    frame.run();
    EXPECT_EQ(locks, (std::vector<bool>{false, true}));
    EXPECT_TRUE(logged("Lock : 1 - result: 7"));
    EXPECT_TRUE(logged("Another foreground application detected -  process name: /usr/bin/other"));
    EXPECT_TRUE(logged("Restored to foreground : 0"));
    process.reset();
    frame.run();
    EXPECT_TRUE(logged("Another foreground application detected - Unable to get process name."));
    EXPECT_EQ(restores, 2);
}

TEST_F(model_frame_test, the_scene_graph_gets_the_linked_outputs_except_on_the_controller)
{
    std::vector<std::pair<bool, std::vector<int32_t>>> told;
    auto& s = frame.get_seams();
    s.linked_outputs = [] { return std::vector<int32_t>{3, 5}; };
    s.sg_data_update = [&](bool controller, const std::vector<int32_t>& ids) {
        told.push_back({controller, ids});
    };
    role = 0;
    frame.run();
    role = 2;
    frame.run();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[0].first);
    EXPECT_TRUE(told[0].second.empty());
    EXPECT_FALSE(told[1].first);
    EXPECT_EQ(told[1].second, (std::vector<int32_t>{3, 5}));
}

TEST_F(model_frame_test, fps_statistics_are_kept_only_while_their_option_is_on)
{
    options[67] = true;
    frame.run();
    frame.run();
    EXPECT_EQ(frame.fps_sample_count(), 2u);
    options[67] = false;
    frame.run();
    EXPECT_EQ(frame.fps_sample_count(), 0u);
}
} // namespace
} // namespace krel
