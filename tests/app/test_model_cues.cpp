// The cues inside the application: the project document carries them, the
// show-control keywords and the companion module's requests reach them, and
// the frame update replays them.
#include "app/orvane_model.h"
#include "app/project_data.h"
#include "krel/config_singleton_impl.h"
#include "krel/cue_interface.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/krel_assert.h"
#include "krel/show/show_interface.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/socket/network_communication.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

class model_cues_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        krel::kglui::kglui_interface::destroy_instance();
        krel::cue_interface::destroy_instance();
        char folder[] = "/tmp/velkran_cues_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        krel::directory_manager::instance()->set_directory(6, folder_.string() + "/");
    }
    void TearDown() override
    {
        krel::cue_interface::destroy_instance();
        krel::kglui::kglui_interface::destroy_instance();
        fs::remove_all(folder_);
        log_capture::TearDown();
    }

    static krel::cue& add(int32_t id, const std::string& name, int32_t is_custom = 1)
    {
        krel::cue c;
        c.id = id;
        c.name = name;
        c.is_custom = is_custom;
        auto& list = krel::cue_interface::instance()->cue_container_.cue_list;
        list.push_back(c);
        return list.back();
    }
    static krel::cue_event_info button(int32_t event_id, int64_t delay_ms)
    {
        krel::cue_event_info record;
        record.name = "button " + std::to_string(event_id);
        record.event = krel::kglui::event(1, event_id);
        record.execution_delay = krel::timing::time(double(delay_ms) * 1000.0);
        record.execution_time = krel::timing::time(0.0);
        return record;
    }

    fs::path folder_;
};

TEST_F(model_cues_test, show_control_keywords_execute_cues_by_id_and_by_position)
{
    krel::orvane_model model;
    std::vector<std::string> texts;
    std::vector<std::string> replies;
    int64_t now = 5000;
    // The frame's show-control budget runs on this clock: both texts are
    // worked through in one frame however busy the machine is.
    model.set_clock([&] { return now; });
    model.set_show_control_channel(
        [&]
        {
            auto taken = std::move(texts);
            texts.clear();
            return taken;
        },
        [&](const std::string& reply) { replies.push_back(reply); });
    std::vector<std::pair<int64_t, int32_t>> seen;
    krel::cue_interface* cues = krel::cue_interface::instance();
    cues->set_clock([&] { return now; });
    cues->set_event_sink(
        [&](krel::kglui::event& e)
        {
            EXPECT_TRUE(e.ct);
            seen.emplace_back(now, e.id);
        });
    add(0, "first").event_list = {button(501, 0)};
    add(3, "third").event_list = {button(601, 0), button(602, 500)};

    texts = {"<qyx> CUE_EXEC_ID 3 </qyx>", "<qyx> CUE_EXEC 0 </qyx>"};
    model.timer_update_win32();
    EXPECT_EQ(replies, (std::vector<std::string>{"<qyx_response> CUE_EXEC_ID 3 </qyx_response>",
                                                 "<qyx_response> CUE_EXEC 0 </qyx_response>"}));
    EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int32_t>>{{5000, 601}, {5000, 501}}));
    now = 5499;
    model.timer_update_win32();
    EXPECT_EQ(seen.size(), 2u);
    now = 5500;
    model.timer_update_win32();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], (std::pair<int64_t, int32_t>{5500, 602}));

    // Positions and ids that name no cue, and NaN, execute nothing.
    seen.clear();
    for (const double value : {2.0, -1.0, 1e300, std::numeric_limits<double>::quiet_NaN()})
    {
        krel::kglui::event by_position(4, 10003033, value);
        model.execute_event(by_position);
        krel::kglui::event by_id(4, 10113768, value);
        model.execute_event(by_id);
    }
    model.timer_update_win32();
    EXPECT_TRUE(seen.empty());
}

TEST_F(model_cues_test, the_dispatcher_hands_every_event_to_the_cue_editor_first)
{
    krel::orvane_model model;
    krel::cue_interface* cues = krel::cue_interface::instance();
    std::vector<int32_t> seen;
    cues->set_event_sink([&](krel::kglui::event& e) { seen.push_back(e.id); });
    add(2, "two").event_list = {button(501, 0)};
    krel::kglui::event execute(1, 74000);
    execute.s_id = "2";
    // Without the editor window its events do nothing. (The dispatcher
    // changes the event it runs: each call gets a copy.)
    krel::kglui::event first = execute;
    model.execute_event(first);
    EXPECT_TRUE(cues->active_events_.empty());

    krel::kglui::container window("Cue Editor", 70001, false, false, false, krel::kglui::vector2i{0, 0});
    cues->editor_widget_ = &window;
    krel::kglui::event second = execute;
    model.execute_event(second);
    EXPECT_EQ(cues->active_events_.size(), 1u);
    krel::kglui::event toggle(1, 70059);
    model.execute_event(toggle);
    EXPECT_EQ(cues->view_mode_, 0);
    // The event passed on to the other servers carries the new mode.
    ASSERT_FALSE(model.get_sent_to_peers().empty());
    EXPECT_NE(model.get_sent_to_peers().back().find("<id>\n1000070059\n</id>\n"), std::string::npos);
    EXPECT_NE(model.get_sent_to_peers().back().find("<i>\n0\n</i>"), std::string::npos);
    cues->editor_widget_ = nullptr;
}

TEST_F(model_cues_test, companion_requests_are_answered_as_json)
{
    krel::orvane_model model;
    add(4, "one");
    krel::kglui::event active(0, 79003);
    model.execute_event(active);
    EXPECT_EQ(active.s, "null");
    krel::kglui::event list(0, 79001);
    model.execute_event(list);
    EXPECT_EQ(list.s, R"({"cues":[{"id":4,"name":"one"}]})");
    krel::kglui::event playlists(0, 79002);
    model.execute_event(playlists);
    EXPECT_NE(playlists.s.find("\"predefinedCuePlaylists\""), std::string::npos);
}

TEST_F(model_cues_test, a_project_keeps_its_cues_and_playlists_byte_for_byte_and_default_cues_survive)
{
    krel::cue_interface* cues = krel::cue_interface::instance();
    add(10000, "house lights", 0);
    krel::cue& opening = add(0, "  Opening & <intro>");
    opening.event_list = {button(501, 0), button(502, 1500)};
    opening.event_list[1].event = krel::kglui::event(4, 20000140, 0.75);
    opening.event_list[1].ease_in = 0.5;
    opening.selected_event = 1;
    add(7, "");
    krel::playlist* show = cues->cue_playlists_.create_playlist("Show <A> & B");
    show->items.emplace_back("  Opening & <intro>", 0);
    cues->cue_playlists_.current_playlist = 0;

    krel::project_data saved;
    saved.set_local_orvane_id("here");
    saved.reset_orvane_data();
    // A show always holds a time-code source once read.
    saved.show_interface().get_controller().time_code_interface_.add_time_code_parameters();
    std::ostringstream first;
    saved.write(first);
    const std::string text = first.str();
    EXPECT_NE(text.find("<data_cue_interface>\n<cue_interface>\n"), std::string::npos);
    EXPECT_NE(text.find("</cue_interface>\n</data_cue_interface>\n"), std::string::npos);
    EXPECT_EQ(text.find("house lights"), std::string::npos);

    // The load replaces what changed since.
    cues->cue_container_.find_cue(0)->name = "changed";
    cues->cue_playlists_.clear_user_playlists();
    add(9, "extra");
    krel::project_data loaded;
    loaded.set_local_orvane_id("here");
    loaded.reset_orvane_data();
    const uint64_t reports = krel::assertion_report_count();
    std::istringstream in(text);
    EXPECT_EQ(loaded.read(in), 0);
    EXPECT_EQ(krel::assertion_report_count(), reports);
    ASSERT_EQ(cues->cue_container_.cue_list.size(), 3u);
    EXPECT_EQ(cues->cue_container_.cue_list[0].name, "house lights");
    EXPECT_EQ(cues->cue_container_.cue_list[0].id, 10000);
    EXPECT_EQ(cues->cue_container_.find_cue(0)->name, "  Opening & <intro>");
    EXPECT_EQ(cues->cue_container_.find_cue(9), nullptr);
    ASSERT_EQ(cues->cue_playlists_.cue_playlists.size(), 1u);
    EXPECT_EQ(cues->cue_playlists_.cue_playlists[0].name, "Show <A> & B");
    std::ostringstream second;
    loaded.write(second);
    EXPECT_EQ(second.str(), text);

    // The show-only import takes the cues too.
    cues->cue_container_.find_cue(0)->name = "changed again";
    krel::project_data show_only;
    std::istringstream again(text);
    show_only.read_show_only(again);
    EXPECT_EQ(cues->cue_container_.find_cue(0)->name, "  Opening & <intro>");
}

TEST_F(model_cues_test, a_show_control_client_on_the_network_executes_cues)
{
    if (!krel::test::enter_private_show_network())
        GTEST_SKIP() << "no isolated show network";
    krel::socket::network_adapter_manager::instance()->update();
    krel::config_singleton::instance()->set_toggle(26, true);
    krel::test::temp_directory folder;
    const std::string path = folder.file("network_config.dat");
    krel::test::write_text_file(path, "<hosts_list>\n</hosts_list>\n");
    krel::socket::network_communication::settings options;
    options.config_path = path;
    options.computer_name = [] { return std::string("alpha"); };
    auto communication = std::make_unique<krel::socket::network_communication>(55514, options);
    {
        krel::orvane_model model;
        model.set_show_control_channel([&] { return communication->get_show_control_udp_message(); },
                                       [&](const std::string& text)
                                       { communication->send_show_control_reply(text); });
        int64_t now = 0;
        std::vector<std::pair<int64_t, int32_t>> seen;
        krel::cue_interface* cues = krel::cue_interface::instance();
        cues->set_clock([&] { return now; });
        cues->set_event_sink([&](krel::kglui::event& e) { seen.emplace_back(now, e.id); });
        add(0, "first").event_list = {button(501, 0)};
        add(3, "third").event_list = {button(601, 0), button(602, 250)};

        krel::test::python_peer python;
        ASSERT_TRUE(python.ok("tcp py 10.77.0.1 50503"));
        ASSERT_TRUE(python.ok("send py " + krel::test::to_hex("<qyx> CUE_EXEC_ID 3 </qyx>\n")));
        // The frames run on the model's own loop; the clock stands still
        // until the command has arrived.
        ASSERT_TRUE(krel::test::wait_until(
            [&]
            {
                model.timer_update_win32();
                return !seen.empty();
            },
            20000));
        ASSERT_TRUE(python.ok("send py " + krel::test::to_hex("<qyx> CUE_EXEC 0 </qyx>\n")));
        ASSERT_TRUE(krel::test::wait_until(
            [&]
            {
                model.timer_update_win32();
                return seen.size() >= 2;
            },
            20000));
        now = 250;
        model.timer_update_win32();
        EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int32_t>>{{0, 601}, {0, 501}, {250, 602}}));
        const std::string replies = "<qyx_response> CUE_EXEC_ID 3 </qyx_response>\n"
                                    "<qyx_response> CUE_EXEC 0 </qyx_response>\n";
        EXPECT_EQ(python.command("read py " + std::to_string(replies.size())),
                  "ok " + krel::test::to_hex(replies));
    }
    communication.reset();
    krel::socket::network_adapter_manager::destroy_instance();
}

} // namespace
