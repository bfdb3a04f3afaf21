#include "app/action_dispatcher.h"
#include "app/fatal_exception_policy.h"
#include "app/model_frame.h"
#include "app/orvane_model.h"
#include "app/project_data.h"
#include "app/show_control_parser.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/mapping/mapping_manager.h"
#include "krel/log_manager_impl.h"
#include "krel/media/media_item.h"
#include "krel/media/media_library.h"
#include "krel/media/media_system.h"
#include "krel/timing/date_time.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/show/show_controller.h"
#include "krel/show/show_data.h"
#include "krel/show/show_interface.h"
#include "krel/show/time_code_data.h"
#include "krel/show/time_code_interface_impl.h"
#include "krel/show/time_engine.h"
#include "krel/socket/network_communication.h"
#include "krel/system/command_runner.h"
#include "krel/system/credential_store.h"
#include "krel/system/restart.h"
#include "krel/undo_manager_impl.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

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

TEST_F(model_runtime_test, the_projects_master_names_decide_who_drives_the_outputs)
{
    krel::orvane_model model;
    wire(model);
    bool io = false, dmx = false;
    auto& seams = model.get_frame().get_seams();
    seams.set_io_master = [&](bool on) { io = on; };
    seams.set_dmx_master = [&](bool on) { dmx = on; };
    const std::string me = model.get_local_orvane_id();
    const struct
    {
        std::string io_master, dmx_master;
        bool io, dmx;
    } rows[] = {{me, "", true, true},
                {"other", "", false, false},
                {"other", me, false, true},
                {"", "", false, false}};
    for (const auto& r : rows)
    {
        model.get_project().master_names[4] = r.io_master;
        model.get_project().master_names[2] = r.dmx_master;
        model.timer_update_win32();
        EXPECT_EQ(io, r.io) << r.io_master << "/" << r.dmx_master;
        EXPECT_EQ(dmx, r.dmx) << r.io_master << "/" << r.dmx_master;
    }
}

// The peers' network layer and the show clock both take the adapter of the
// project opened.
TEST_F(model_runtime_test, an_opened_project_puts_the_peers_and_the_show_clock_on_its_adapter)
{
    if (!krel::test::enter_private_show_network())
        GTEST_SKIP() << "no isolated show network";
    auto* adapters = krel::socket::network_adapter_manager::instance();
    adapters->update();
    krel::test::write_text_file((folder_ / "network_config.dat").string(), "<hosts_list>\n</hosts_list>\n");
    {
        krel::orvane_model model;
        wire(model);
        model.start_network_communication((folder_ / "network_config.dat").string());
        // The project names the network the communication is not on yet.
        int32_t other = 0;
        for (const auto& a : adapters->get_adapters())
            if (a.network_id != 0 && a.network_id != model.get_network_communication()->get_network_id())
                other = a.network_id;
        ASSERT_NE(other, 0);
        model.get_project().local_network_id = uint32_t(other);
        const std::string path = (folder_ / "show.ovd").string();
        ASSERT_TRUE(model.save(path));
        ASSERT_NE(model.get_network_communication()->get_network_id(), other);
        ASSERT_TRUE(model.load_project(path));
        EXPECT_EQ(model.get_network_communication()->get_network_id(), other);
        EXPECT_EQ(model.get_project().show_interface().get_settings().get_clock().get_network_id(), other);
    }
    krel::socket::network_adapter_manager::destroy_instance();
}

TEST_F(model_runtime_test, the_dispatcher_hands_the_option_and_log_ranges_to_their_windows)
{
    krel::orvane_model model;
    wire(model);
    krel::config_singleton* config = krel::config_singleton::instance();
    config->create_kglui(120215000);
    krel::log_manager* log = krel::log_manager::instance();
    auto* logs = new krel::kglui::widget("Logs", 120237000, true, true, false, {768, 300});
    krel::kglui::kglui_interface::instance()->add_top_container(logs);
    log->build_log_window(logs);

    // "Zlib Compression" through the dispatcher.
    const bool zlib = config->get_zlib();
    krel::kglui::event on(3, 120215005, !zlib);
    model.execute_event(on);
    EXPECT_EQ(config->get_zlib(), !zlib);
    krel::kglui::event back(3, 120215005, zlib);
    model.execute_event(back);
    EXPECT_EQ(config->get_zlib(), zlib) << back.b;

    // A frame's UI phase shows the new message; "Clear Logs" empties the log.
    log->add_message("shown by the frame", krel::log_level_info, "global",
                     krel::timing::date_time(krel::timing::date_time::now), "");
    model.timer_update_win32();
    auto* rows = dynamic_cast<krel::kglui::container*>(logs->find_item(120237000 + 9, 0));
    ASSERT_NE(rows, nullptr);
    bool shown = false;
    for (krel::kglui::item* row : rows->get_items())
        shown = shown || row->get_label().find("shown by the frame") != std::string::npos;
    EXPECT_TRUE(shown);
    krel::kglui::event clear(2, 120237000 + 17);
    model.execute_event(clear);
    EXPECT_TRUE(messages().empty());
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

// The ids that change the server data push the model's "save_orvane_data"
// snapshot before they run; the ids beside them and a peer's copy do not.
TEST_F(model_runtime_test, a_peers_transport_change_goes_round_the_ui_root_with_this_servers_transport_state)
{
    krel::orvane_model model;
    wire(model);
    std::vector<krel::kglui::event> handled;
    krel::kglui::kglui_interface::instance()->set_event_handler([&handled](krel::kglui::event& e)
                                                                { handled.push_back(e); });
    krel::kglui::event peer(4, krel::action_dispatcher::peer_event_offset + 20001703, false);
    model.execute_peer_event(peer);
    const auto follow_up = std::find_if(handled.begin(), handled.end(),
                                        [](const krel::kglui::event& e) { return e.id == 20001704; });
    ASSERT_NE(follow_up, handled.end());
    EXPECT_EQ(follow_up->sd, model.get_project().show_interface().get_transport_state());

    // A local change, or one while previewing, has no follow-up.
    handled.clear();
    krel::kglui::event local(4, 20001703, false);
    model.execute_event(local);
    EXPECT_TRUE(std::none_of(handled.begin(), handled.end(),
                             [](const krel::kglui::event& e) { return e.id == 20001704; }));
}

TEST_F(model_runtime_test, the_show_range_reaches_the_show_and_its_time_code_panel_which_a_new_project_keeps)
{
    krel::orvane_model model;
    wire(model);
    krel::show::show_interface* show = &model.get_project().show_interface();
    show->create_widgets(20000000);
    const auto sources = [&] { return model.get_project().show_interface().get_settings().get_time_code_data()->size(); };
    const size_t before = sources();

    // The panel's "Create a New Time Code" button and the transport's pause and play.
    krel::kglui::event add(2, 20000087);
    model.execute_event(add);
    EXPECT_EQ(sources(), before + 1);
    krel::kglui::event pause(2, 20001016);
    model.execute_event(pause);
    EXPECT_EQ(show->get_settings().get_clock().get_speed(), 0.0);
    krel::kglui::event play(2, 20001015);
    model.execute_event(play);
    EXPECT_EQ(show->get_settings().get_clock().get_speed(), 1.0);

    // A new project's show has the panel again, in place of the old one.
    model.new_project();
    show = &model.get_project().show_interface();
    EXPECT_TRUE(show->has_widgets());
    krel::kglui::widget* window = show->get_controller().time_code_interface_.get_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(krel::kglui::kglui_interface::instance()->find_item_by_id(20000070), window);
    const size_t fresh = sources();
    krel::kglui::event again(2, 20000087);
    model.execute_event(again);
    EXPECT_EQ(sources(), fresh + 1);
}

TEST_F(model_runtime_test, remove_media_takes_the_named_media_out_of_the_projects_library)
{
    krel::orvane_model model;
    wire(model);
    krel::media::media_library& library = model.get_project().get_media_system().get_library();
    for (const char* name : {"a.mov", "b c.mov", "kept.mov"})
    {
        krel::media::media item;
        item.set_property(krel::media::media::name, std::string(name));
        library.add_media(item);
    }
    ASSERT_TRUE(library.has_media("b c.mov"));
    texts = {"<orvane> REMOVE_MEDIA \"a.mov\" </orvane> <orvane> REMOVE_MEDIA \"B C.mov\" </orvane>",
             "<orvane> REMOVE_MEDIA \"none.mov\" </orvane>"};
    model.timer_update_win32();
    EXPECT_FALSE(library.has_media("a.mov"));
    EXPECT_FALSE(library.has_media("b c.mov"));
    EXPECT_TRUE(library.has_media("kept.mov"));
    EXPECT_TRUE(logged("No media named \"none.mov\" to remove."));
    EXPECT_EQ(replies.size(), 3u);
}

TEST_F(model_runtime_test, the_item_echo_shows_every_copy_of_an_item_and_learning_captures_the_item_used)
{
    krel::orvane_model model;
    wire(model);
    // Two copies of one toggle (id 315 has no action of its own), one with
    // another string id.
    auto* panel = new krel::kglui::widget("panel", 9201, true, false, false, {0, 0});
    auto* first = new krel::kglui::toggle("a", 315, false);
    auto* second = new krel::kglui::toggle("b", 315, false);
    auto* other = new krel::kglui::toggle("c", 315, false);
    other->string_id_ = "other";
    panel->add_item(first);
    panel->add_item(second);
    panel->add_item(other);
    krel::kglui::kglui_interface::instance()->add_top_container(panel);

    // A cue trigger and a peer's change show on every copy of the item.
    krel::kglui::event cue(3, 315, true);
    cue.et = 12;
    cue.ct = true;
    model.execute_event(cue);
    EXPECT_TRUE(first->value_);
    EXPECT_TRUE(second->value_);
    EXPECT_FALSE(other->value_) << "another string id";
    krel::kglui::event peer(3, 315 + krel::action_dispatcher::peer_event_offset, false);
    peer.et = 12;
    model.execute_peer_event(peer);
    EXPECT_FALSE(first->value_);
    EXPECT_FALSE(second->value_);
    // A plain local click is the item's own doing: no echo.
    krel::kglui::event click(3, 315, true);
    click.et = 12;
    model.execute_event(click);
    EXPECT_FALSE(second->value_);

    // Control learning through the mapping panel's toggle: the next item
    // used is captured, a cue trigger or the panel's own ids are not.
    krel::mapping::mapping_manager& mappings = krel::mapping::mapping_manager::instance();
    krel::kglui::event learning(3, 10500012, true);
    model.execute_event(learning);
    ASSERT_TRUE(mappings.is_control_learning());
    EXPECT_EQ(mappings.get_learned_local_event().id_, -999999999);
    model.execute_event(cue);
    EXPECT_EQ(mappings.get_learned_local_event().id_, -999999999);
    krel::kglui::event used(3, 315, true);
    used.et = 12;
    used.en = "Use it";
    used.s_id = "other";
    model.execute_event(used);
    EXPECT_EQ(mappings.get_learned_local_event().id_, 315);
    EXPECT_EQ(mappings.get_learned_local_event().string_id_, "other");
    EXPECT_EQ(mappings.get_learned_local_event().name_, "Use it");
    krel::kglui::event panel_event(0, 10500020);
    panel_event.et = 0;
    model.execute_event(panel_event);
    EXPECT_EQ(mappings.get_learned_local_event().id_, 315);
    // A new project ends learning.
    model.new_project();
    EXPECT_FALSE(mappings.is_control_learning());
}

TEST_F(model_runtime_test, server_data_ids_take_an_undo_snapshot_first_and_a_peers_copy_none)
{
    krel::orvane_model model;
    wire(model);
    krel::undo_manager* undo = krel::undo_manager::instance();
    undo->clear();
    const struct
    {
        int32_t id;
        bool snapshot;
    } cases[] = {{40007, false}, {40008, true}, {41100, true}, {41101, false}, {10003401, true}, {10003400, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const size_t before = undo->get_undo_count();
        krel::kglui::event e(4, c.id, int32_t(0));
        model.execute_event(e);
        EXPECT_EQ(undo->get_undo_count(), before + (c.snapshot ? 1 : 0));
        if (c.snapshot)
        {
            EXPECT_EQ(undo->get_last_undo_action()->get_action_type(), "save_orvane_data");
        }
    }
    const size_t before = undo->get_undo_count();
    krel::kglui::event peer(4, 1000040008, int32_t(0));
    model.execute_peer_event(peer);
    EXPECT_EQ(undo->get_undo_count(), before);
    EXPECT_TRUE(undo->is_enable_);
    undo->clear();
}
} // namespace

namespace
{
using namespace std::string_literals;

std::string describe(const krel::kglui::event& e)
{
    std::ostringstream out;
    out << e.id << " t" << e.type << " v" << int(e.v_type) << " d" << e.d << " i" << e.i << " b" << e.b;
    if (!e.s.empty())
        out << " s'" << e.s << "'";
    return out.str();
}

// The model's own show-control port on the isolated show network, a python
// client on the other end; the owners of the actions record what reached them.
class model_show_control_test : public model_runtime_test
{
  protected:
    void SetUp() override
    {
        model_runtime_test::SetUp();
        if (!krel::test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
        krel::socket::network_adapter_manager::instance()->update();
        krel::config_singleton::instance()->set_toggle(26, true);
        krel::test::write_text_file((folder_ / "network_config.dat").string(),
                                    "<hosts_list>\n</hosts_list>\n");
        krel::socket::network_communication::settings options;
        options.config_path = (folder_ / "network_config.dat").string();
        options.computer_name = [] { return std::string("alpha"); };
        communication = std::make_unique<krel::socket::network_communication>(55515, options);
        model = std::make_unique<krel::orvane_model>();
        model->set_clock([this] { return now; });
        model->set_show_control_channel([this] { return communication->get_show_control_udp_message(); },
                                        [this](const std::string& r)
                                        { communication->send_show_control_reply(r); });
        auto record = [this](krel::kglui::event& e) { executed.push_back(describe(e)); };
        model->get_dispatcher().set_range_owner("show", record);
        model->get_dispatcher().set_default_action(record);
        // The cue commands, the input lock and offline have their own actions.
        for (const int32_t id : {10003033, 10113768, 10003024, 10003083})
            model->get_dispatcher().set_action(id, record);
    }
    void TearDown() override
    {
        model.reset();
        communication.reset();
        krel::socket::network_adapter_manager::destroy_instance();
        krel::config_singleton::instance()->set_toggle(26, false);
        model_runtime_test::TearDown();
    }
    bool frames_until(size_t count)
    {
        return krel::test::wait_until(
            [&]
            {
                model->timer_update_win32();
                return executed.size() >= count;
            },
            20000);
    }

    std::unique_ptr<krel::socket::network_communication> communication;
    std::unique_ptr<krel::orvane_model> model;
    std::vector<std::string> executed;
};

std::string orvane(const std::string& body)
{
    return "<orvane_response> " + body + " </orvane_response>";
}

std::string qyx(const std::string& body)
{
    return "<qyx_response> " + body + " </qyx_response>";
}

TEST_F(model_show_control_test, lines_over_tcp_run_their_events_through_the_dispatcher_and_are_answered)
{
    const std::string stars(36, '*');
    const struct
    {
        std::string text;
        std::vector<std::string> events;
        std::vector<std::string> replies;
    } rows[] = {
        {"<qyx> CUE_EXEC_ID 3 </qyx>", {"10113768 t4 v1 d3 i0 b0"}, {qyx("CUE_EXEC_ID 3")}},
        {"<orvane> MEDIA_OPACITY 0.5 </orvane>",
         {"20000140 t4 v1 d0.5 i0 b0"},
         {orvane("MEDIA_OPACITY 0.5")}},
        {"<orvane> MEDIA_VOL 0.03 </orvane>", {"20000157 t4 v1 d3 i0 b0"}, {orvane("MEDIA_VOL 3")}},
        {"<orvane> SET_TIME_SPEED 1e6 </orvane>",
         {"20001011 t4 v1 d1e+06 i0 b0"},
         {orvane("SET_TIME_SPEED 1e+06")}},
        {"<orvane> SET_TIME_FR 1 </orvane>", {"20000178 t3 v3 d0 i0 b1"}, {orvane("SET_TIME_FR 0")}},
        {"<orvane> SEL_MEDIA_ID 5 </orvane>", {"20024005 t3 v3 d0 i5 b1"}, {orvane("SEL_MEDIA_ID 0")}},
        {"<orvane> " + code + " 1 </orvane>", {"10003024 t4 v2 d0 i1 b0"}, {orvane(stars + " 0")}},
        {"<orvane> " + code + " 8 </orvane>", {"10003083 t3 v3 d0 i0 b1"}, {orvane(stars + " 0")}},
        {"<orvane> " + code + " 3 </orvane>", {}, {orvane(stars + " 0")}},
        {"<orvane> 0123ABCD_0123_4567_89AB_0123456789AC 6 </orvane>", {}, {}},
        // Hostile lines: nothing reaches another action.
        {"<orvane> SEL_MEDIA_ID -20023758 </orvane>", {}, {}},
        {"<orvane> SEL_MEDIA_ID 99999999999 </orvane>", {}, {}},
        {"<orvane> CUE_EXEC nan </orvane>", {}, {}},
        {"<orvane> CUE_EXEC inf </orvane>", {}, {}},
        {"<orvane> CUE_EXEC 1e400 </orvane>", {}, {}},
        {"<orvane> REMOVE_MEDIA \"a.mov\" </orvane> <orvane> REMOVE_MEDIA \"b c.mov\" </orvane>",
         {"71100418 t4 v2 d0 i0 b0 s'a.mov'", "71100418 t4 v2 d0 i0 b0 s'b c.mov'"},
         {orvane("REMOVE_MEDIA 0"), orvane("REMOVE_MEDIA 0")}},
        {"<orvane> REMOVE_MEDIA \"open.mov </orvane>", {}, {orvane("REMOVE_MEDIA 0")}},
        {"<orvane> REMOVE_MEDIA \"\"inner\"\" </orvane>", {}, {orvane("REMOVE_MEDIA 0")}},
        {"<orvane> CUE_EXEC 1 </orvane> \0\x01 tail"s, {"10003033 t4 v1 d1 i0 b0"}, {orvane("CUE_EXEC 1")}},
        {"\xff\xfe <orvane> CUE_EXEC_ID 2 </orvane> \xc3\xa9",
         {"10113768 t4 v1 d2 i0 b0"},
         {orvane("CUE_EXEC_ID 2")}},
    };
    krel::test::python_peer python;
    ASSERT_TRUE(python.ok("tcp console 10.77.0.1 50503"));
    // A client that sends a megabyte without a line end is dropped; the
    // others go on.
    ASSERT_TRUE(python.ok("tcp big 10.77.0.1 50503"));
    python.command("send big " + krel::test::to_hex(std::string(1 << 20, 'A')));

    std::string lines, answers;
    std::vector<std::string> events;
    for (const auto& r : rows)
    {
        lines += r.text + "\n";
        events.insert(events.end(), r.events.begin(), r.events.end());
        for (const auto& reply : r.replies)
            answers += reply + "\n";
    }
    ASSERT_TRUE(python.ok("send console " + krel::test::to_hex(lines)));
    ASSERT_TRUE(frames_until(events.size()));
    for (int frame = 0; frame < 10; ++frame)
        model->timer_update_win32();
    EXPECT_EQ(executed, events);
    EXPECT_EQ(python.command("read console " + std::to_string(answers.size())),
              "ok " + krel::test::to_hex(answers));
    EXPECT_TRUE(python.ok("closed big"));
    for (const auto& m : messages())
        EXPECT_EQ(m.message.find(code), std::string::npos) << m.message;
    // Every executed command went to the peers once, as a local action.
    EXPECT_EQ(model->get_sent_to_peers().size(), events.size());
}

TEST_F(model_show_control_test,
       the_sync_thread_makes_a_lone_controller_master_while_projects_are_replaced_and_preview_takes_it_off_the_network)
{
    model->timer_update_win32(); // the controller role makes this server a candidate
    EXPECT_TRUE(model->get_frame().sync_candidate());
    std::atomic<bool> stop{false};
    std::thread sync(
        [&]
        {
            while (!stop.load())
            {
                model->timer_update_sync();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    // A new project while the sync thread is inside the old show clock.
    for (int n = 0; n < 20; ++n)
    {
        model->new_project();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    model->timer_update_win32();
    EXPECT_TRUE(krel::test::wait_until([&] { return model->get_frame().sync_master(); }, 10000));

    // The main thread switches the time line to "Preview Programming" while
    // the sync thread runs: the clock leaves the network and the master
    // flag falls back; back in the show's mode the server is master again.
    krel::show::time_line& line = model->get_project().show_interface().get_controller().time_line_;
    krel::show::time_engine& clock = model->get_project().show_interface().get_settings().get_clock();
    line.set_playhead_follow_mode(krel::show::time_line::preview_programming);
    EXPECT_TRUE(krel::test::wait_until([&] { return !model->get_frame().sync_master() && !clock.is_networked(); },
                                       10000));
    line.set_playhead_follow_mode(krel::show::time_line::always_follow);
    EXPECT_TRUE(krel::test::wait_until([&] { return model->get_frame().sync_master() && clock.is_networked(); },
                                       10000));
    stop = true;
    sync.join();
}
} // namespace
