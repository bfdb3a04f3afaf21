#include "app/action_dispatcher.h"
#include "app/fatal_exception_policy.h"
#include "app/orvane_model.h"
#include "app/show_control_parser.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/system/command_runner.h"
#include "krel/system/credential_store.h"
#include "krel/system/restart.h"
#include "tests/support/log_capture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
const std::string code = "0123ABCD_0123_4567_89AB_0123456789AB";

// The model with show control wired to in-memory texts and a recording
// command runner, so nothing can reboot the machine.
class model_runtime_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        krel::kglui::kglui_interface::destroy_instance();
        char folder[] = "/tmp/velkran_runtime_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        krel::directory_manager::instance()->set_directory(6, folder_.string() + "/");
        krel::system::credential_store::instance()->set_file((folder_ / "credentials").string());
        krel::system::credential_store::instance()->set_password(krel::orvane_model::show_control_credential,
                                                                 code);
        previous_runner_ =
            krel::system::command_runner::install(std::make_unique<krel::system::recording_command_runner>());
    }
    void TearDown() override
    {
        krel::system::command_runner::install(std::move(previous_runner_));
        velkran::reset_fatal_exception_policy();
        krel::system::credential_store::instance()->set_file("");
        krel::kglui::kglui_interface::destroy_instance();
        fs::remove_all(folder_);
        log_capture::TearDown();
    }
    krel::system::recording_command_runner& runner()
    {
        return static_cast<krel::system::recording_command_runner&>(krel::system::command_runner::instance());
    }
    void wire(krel::orvane_model& model)
    {
        model.set_clock([this] { return now; });
        model.set_show_control_channel(
            [this]
            {
                auto t = std::move(texts);
                texts.clear();
                return t;
            },
            [this](const std::string& r) { replies.push_back(r); });
    }

    static std::vector<int32_t> forwarded_ids(krel::orvane_model& model)
    {
        std::vector<int32_t> ids;
        for (const std::string& text : model.get_sent_to_peers())
        {
            krel::kglui::event sent;
            std::istringstream in(text);
            in >> sent;
            ids.push_back(sent.id);
        }
        return ids;
    }

    fs::path folder_;
    int64_t now = 1000;
    std::vector<std::string> texts;
    std::vector<std::string> replies;
    std::unique_ptr<krel::system::command_runner> previous_runner_;
};

TEST_F(model_runtime_test, reboot_and_power_off_run_after_the_fade_with_the_project_saved_first)
{
    const struct
    {
        int c;
        std::vector<std::string> argv;
        // A reboot stays here; a power off reaches every server, once.
        std::vector<int32_t> forwarded;
    } rows[] = {{5, {"systemctl", "reboot"}, {}}, {7, {"systemctl", "poweroff"}, {1000000329}}};
    for (const auto& r : rows)
    {
        krel::orvane_model model;
        wire(model);
        runner().runs.clear();
        fs::remove(folder_ / "default_save.ovd");
        texts = {"<orvane> " + code + " " + std::to_string(r.c) + " </orvane>"};
        model.timer_update_win32();
        EXPECT_TRUE(runner().runs.empty());
        now += 999;
        model.timer_update_win32();
        EXPECT_TRUE(runner().runs.empty());
        EXPECT_FALSE(fs::exists(folder_ / "default_save.ovd"));
        now += 1;
        model.timer_update_win32();
        ASSERT_EQ(runner().runs.size(), 1u) << r.c;
        EXPECT_EQ(runner().runs[0], r.argv);
        EXPECT_TRUE(fs::exists(folder_ / "default_save.ovd"));
        EXPECT_TRUE(fs::exists(folder_ / "default_save_backup_pre_restart.ovd"));
        EXPECT_FALSE(logged(code));
        EXPECT_EQ(forwarded_ids(model), r.forwarded) << r.c;
    }
}

TEST_F(model_runtime_test, restart_runs_after_the_fade_everywhere_with_1_and_only_here_with_2)
{
    std::vector<std::vector<std::string>> launches;
    krel::system::set_process_launcher(
        [&](const krel::system::process_launch& launch)
        {
            launches.push_back(launch.command);
            return false; // nothing ends the test process
        });
    const struct
    {
        int32_t i;
        bool peer;
        bool runs;
        std::vector<int32_t> forwarded;
    } rows[] = {
        {1, false, true, {1000000327}}, // the first pass goes to the peers
        {2, false, true, {}},           // show control: this server only
        {1, true, true, {}},            // a peer's restart runs here, not sent back
        {2, true, false, {}},
        {0, false, false, {1000000327}}, // no mode: nothing runs (the event still travels)
    };
    for (const auto& r : rows)
    {
        krel::orvane_model model;
        wire(model);
        launches.clear();
        fs::remove(folder_ / "default_save.ovd");
        krel::kglui::event restart(4, 327, r.i);
        if (r.peer)
        {
            restart.id += krel::action_dispatcher::peer_event_offset;
            model.execute_peer_event(restart);
        }
        else
            model.execute_event(restart);
        model.timer_update_win32();
        EXPECT_TRUE(launches.empty());
        now += 1000;
        model.timer_update_win32();
        EXPECT_EQ(launches.size(), r.runs ? 1u : 0u) << r.i << r.peer;
        EXPECT_EQ(fs::exists(folder_ / "default_save.ovd"), r.runs) << r.i << r.peer;
        EXPECT_EQ(forwarded_ids(model), r.forwarded) << r.i << r.peer;
    }
    krel::system::set_process_launcher({});
}

TEST_F(model_runtime_test, a_shortcut_and_the_same_keyword_give_the_same_event_and_one_forward_each)
{
    krel::orvane_model model;
    wire(model);
    krel::kglui::event shortcut; // as the keyboard mapping builds it
    shortcut.type = 4;
    shortcut.id = 10003024;
    shortcut.v_type = krel::kglui::value_int;
    shortcut.i = 1;
    model.execute_event(shortcut);
    ASSERT_EQ(model.get_sent_to_peers().size(), 1u);
    EXPECT_EQ(model.get_input_lock_mode(), 1);
    krel::kglui::event unlock(4, 10003024, int32_t(0));
    model.execute_event(unlock);
    EXPECT_EQ(model.get_input_lock_mode(), 0);

    texts = {"<orvane> " + code + " 1 </orvane>"};
    model.timer_update_win32();
    EXPECT_EQ(model.get_input_lock_mode(), 1);
    ASSERT_EQ(model.get_sent_to_peers().size(), 3u);
    EXPECT_EQ(model.get_sent_to_peers()[2], model.get_sent_to_peers()[0]);
    krel::kglui::event sent;
    std::istringstream in(model.get_sent_to_peers()[2]);
    in >> sent;
    EXPECT_EQ(sent.id, 1010003024);

    // A peer's copy runs here without going out again; the same id from a
    // local entry is refused.
    std::istringstream back(model.get_sent_to_peers()[0]);
    krel::kglui::event echo;
    back >> echo;
    echo.i = 2;
    model.execute_peer_event(echo);
    EXPECT_EQ(model.get_input_lock_mode(), 2);
    EXPECT_EQ(model.get_sent_to_peers().size(), 3u);
    krel::kglui::event posing(4, 1010003024, int32_t(0));
    model.execute_event(posing);
    EXPECT_EQ(model.get_input_lock_mode(), 2);
    EXPECT_EQ(model.get_sent_to_peers().size(), 3u);
}
} // namespace
