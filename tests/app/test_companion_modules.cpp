// Companion modules on the module port: a python3 module registers the
// "cues" and "customUI" modules, sends every command and reads the replies
// and pushed events, which python3's json compares with what they must be.
#include "app/orvane_model.h"
#include "krel/cue_interface.h"
#include "krel/custom_ui/custom_ui_manager.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/quorvel/module_server.h"
#include "krel/show/show_data.h"
#include "krel/show/show_interface.h"
#include "krel/socket/admission_service.h"
#include "krel/system/credential_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/python_oracle.h"
#include "tests/support/show_network.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{
namespace fs = std::filesystem;
const std::string end = "</quorvel>";

std::string request(const std::string& id, const std::string& module, const std::string& command,
                    const std::string& payload = "")
{
    return nlohmann::json{{"messageId", id},     {"frontendId", "front-" + id}, {"module", module},
                          {"command", command}, {"payload", payload},          {"version", 1}}
               .dump() +
           end;
}

// What a module must receive: a reply keeps the request's ids, a pushed
// event carries "-1" (or the requester's frontendId).
std::string message(const std::string& id, const std::string& frontend, const std::string& module,
                    const std::string& command, const nlohmann::json& payload, int version = 1)
{
    return nlohmann::json{{"messageId", id},     {"frontendId", frontend},   {"module", module},
                          {"command", command}, {"payload", payload.dump()}, {"version", version}}
        .dump();
}

// python3 parses both sides (the payloads too) and names every expected
// message that did not arrive, and every arrived one that was not expected.
std::string compare_as_json(const std::string& received, const std::vector<std::string>& expected)
{
    const std::string program = R"(
import json, sys
data = json.load(sys.stdin)
def parse(text):
    value = json.loads(text)
    try:
        value["payload"] = json.loads(value["payload"])
    except (ValueError, TypeError, KeyError):
        pass
    return value
got = [parse(t) for t in data["received"].split("</quorvel>") if t.strip()]
want = [parse(t) for t in data["expected"]]
for w in want:
    if w in got:
        got.remove(w)
    else:
        print("missing", json.dumps(w, sort_keys=True))
for g in got:
    print("unexpected", json.dumps(g, sort_keys=True))
)";
    return krel::test::run_python(program, nlohmann::json{{"received", received}, {"expected", expected}}.dump());
}

class companion_modules_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        krel::kglui::kglui_interface::destroy_instance();
        if (!krel::test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
        char folder[] = "/tmp/velkran_modules_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        krel::directory_manager::instance()->set_directory(6, folder_.string() + "/");
        krel::system::credential_store::instance()->set_file((folder_ / "credentials").string());
        krel::system::credential_store::instance()->set_password(krel::quorvel::module_server::key_credential,
                                                                 key);
        model = std::make_unique<krel::orvane_model>();
        model->start_module_server();
        server = model->get_module_server();
    }
    void TearDown() override
    {
        modules.reset();
        model.reset();
        krel::system::credential_store::instance()->set_file("");
        krel::kglui::kglui_interface::destroy_instance();
        if (!folder_.empty())
            fs::remove_all(folder_);
        log_capture::TearDown();
    }
    void send(const std::string& name, const std::string& bytes)
    {
        ASSERT_TRUE(modules->ok("send " + name + " " + krel::test::to_hex(bytes)));
    }
    // Waits until `count` messages wait, then runs one frame of the model.
    void frame_after(size_t count)
    {
        ASSERT_TRUE(krel::test::wait_until([&] { return server->get_received_count() >= count; }, 10000));
        model->timer_update_win32();
    }
    // Everything a module received so far, once `count` messages are in.
    std::string received(const std::string& name, size_t count)
    {
        std::string text;
        krel::test::wait_until(
            [&]
            {
                const std::string answer = modules->command("drain " + name);
                if (answer.rfind("ok ", 0) == 0)
                    text += krel::test::from_hex(answer.substr(3));
                size_t n = 0;
                for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, at + 1))
                    ++n;
                return n >= count;
            },
            5000);
        return text;
    }

    const std::string key = "companion-secret";
    fs::path folder_;
    std::unique_ptr<krel::orvane_model> model;
    krel::quorvel::module_server* server = nullptr;
    std::unique_ptr<krel::test::python_peer> modules;
};

TEST_F(companion_modules_test, a_module_reads_cues_and_panels_triggers_cues_and_drives_controls)
{
    krel::cue_interface* cues = krel::cue_interface::instance();
    cues->create_cue("Intro");
    krel::custom_ui::custom_ui_manager& panels = model->get_custom_ui_manager();
    krel::custom_ui::custom_ui_panel& panel = panels.add_panel("Show");
    using kind = krel::custom_ui::custom_ui_item::kind;
    // Controls bound to setting actions, whose effect shows the event ran.
    panels.add_item(panel, {0, kind::toggle, 10003425, "markers", true, 0.0});
    panels.add_item(panel, {0, kind::slider, 10003424, "fade", false, 10.0});
    panels.add_item(panel, {0, kind::button, 403, "reset", false, 0.0});
    auto& show = model->get_project().show_interface().get_settings();

    modules = std::make_unique<krel::test::python_peer>();
    ASSERT_TRUE(modules->ok("tcp m 127.0.0.1 9876"));
    ASSERT_TRUE(krel::test::wait_until([&] { return server->get_client_count() == 1; }, 10000));

    // Nothing is pushed while no module is registered.
    cues->cues_changed_.emit();
    panels.panels_changed_.emit();
    EXPECT_EQ(modules->command("drain m"), "ok ");

    send("m", request("1", "", "on_registered_quorvel_modules_changed", R"({"modules":["cues","customUI"]})"));
    frame_after(1);
    nlohmann::json cue_list, playlists, active, ui;
    cues->cue_container_.to_json(cue_list);
    cues->cue_playlists_.to_json(playlists);
    cues->active_events_to_json(active);
    panels.to_json(ui);
    ASSERT_EQ(ui[0]["items"].size(), 3u);

    send("m", request("2", "cues", "get_cues") + request("3", "cues", "get_cue_playlists") +
                  request("4", "cues", "get_cue_active_events") + request("5", "customUI", "get_custom_uis"));
    frame_after(4);
    EXPECT_EQ(compare_as_json(received("m", 4), {message("2", "front-2", "cues", "get_cues", cue_list),
                                                 message("3", "front-3", "cues", "get_cue_playlists", playlists),
                                                 message("4", "front-4", "cues", "get_cue_active_events", active),
                                                 message("5", "front-5", "customUI", "get_custom_uis", ui)}),
              "");

    // The three controls: each runs its own event, and the change goes back
    // with the requester's frontendId.
    const int32_t toggle_id = ui[0]["items"][0]["id"], slider_id = ui[0]["items"][1]["id"],
                  button_id = ui[0]["items"][2]["id"];
    show.show_regions_markers = true;
    show.default_clips_color[3].r = 0.0;
    send("m", request("6", "customUI", "interact_with_custom_ui_item",
                      nlohmann::json{{"id", toggle_id}, {"customUIItemType", "toggle"}, {"value", false}}.dump()) +
                  request("7", "customUI", "interact_with_custom_ui_item",
                          nlohmann::json{{"id", slider_id}, {"customUIItemType", "slider"}, {"value", 0.5}}.dump()) +
                  request("8", "customUI", "interact_with_custom_ui_item",
                          nlohmann::json{{"id", button_id}, {"customUIItemType", "button"}}.dump()));
    frame_after(3);
    EXPECT_FALSE(show.show_regions_markers);
    EXPECT_EQ(show.cross_fade_threshold_sec, 0.5);
    EXPECT_EQ(show.default_clips_color[3].r, krel::show::show_data::default_clip_colour(3).r);
    const nlohmann::json toggle = {{"id", toggle_id}, {"customUIItemType", "toggle"}, {"value", false}};
    const nlohmann::json slider = {{"id", slider_id}, {"customUIItemType", "slider"}, {"value", 0.5}};
    const nlohmann::json button = {{"id", button_id}, {"customUIItemType", "button"}};
    EXPECT_EQ(compare_as_json(received("m", 3),
                              {message("-1", "front-6", "customUI", "on_custom_ui_item_changed", toggle),
                               message("-1", "front-7", "customUI", "on_custom_ui_item_changed", slider),
                               message("-1", "front-8", "customUI", "on_custom_ui_item_changed", button)}),
              "");

    // Cue triggers: an integer id runs the cue action once; a payload that
    // does not parse or has no integer id runs nothing.
    const auto triggered = [&]
    {
        const auto& ids = model->get_received_event_ids();
        return std::count(ids.begin(), ids.end(), 10113768);
    };
    send("m", request("9", "cues", "trigger_cue", R"({"id":12})") + request("10", "cues", "trigger_cue", "{bad") +
                  request("11", "cues", "trigger_cue", R"({"id":1.5})") +
                  request("12", "cues", "trigger_cue", R"({"cue":12})"));
    frame_after(4);
    EXPECT_EQ(triggered(), 1);
    EXPECT_TRUE(logged("Cue Bad Payload value : "));
    received("m", 0);

    // A change of the cues reaches the registered module.
    cues->create_cue("Finale");
    cues->cue_container_.to_json(cue_list);
    cues->cue_playlists_.to_json(playlists);
    cues->cues_changed_.emit();
    EXPECT_EQ(compare_as_json(received("m", 2), {message("-1", "-1", "cues", "on_cues_changed", cue_list),
                                                 message("-1", "-1", "cues", "on_cue_playlists_changed", playlists)}),
              "");
}

// A module from another host is served only once it answered the
// challenge with the key; until then it gets nothing, not even pushes.
TEST_F(companion_modules_test, modules_from_other_hosts_are_served_only_once_authenticated)
{
    modules = std::make_unique<krel::test::python_peer>();
    ASSERT_TRUE(modules->ok("tcp far 10.77.0.1 9876 - 10.77.0.1"));
    ASSERT_TRUE(modules->ok("tcp near 127.0.0.1 9876"));
    ASSERT_TRUE(krel::test::wait_until([&] { return server->get_client_count() == 2; }, 10000));
    send("near", request("1", "", "on_registered_quorvel_modules_changed", R"({"modules":["cues"]})"));
    send("far", request("2", "cues", "get_cues") + request("3", "cues", "trigger_cue", R"({"id":1})"));
    frame_after(3);
    EXPECT_EQ(std::count(model->get_received_event_ids().begin(), model->get_received_event_ids().end(), 10113768), 0);
    krel::cue_interface::instance()->cues_changed_.emit();
    EXPECT_EQ(received("near", 2).empty(), false);
    EXPECT_EQ(modules->command("drain far"), "ok ");

    send("far", "<auth_request/>" + end);
    frame_after(1);
    const std::string challenge = received("far", 1);
    const std::string prefix = "<auth_challenge> ";
    ASSERT_EQ(challenge.rfind(prefix, 0), 0u) << challenge;
    const std::string nonce = challenge.substr(prefix.size(), challenge.find(' ', prefix.size()) - prefix.size());
    send("far", "<auth> " + krel::socket::admission_service::hmac_sha256_hex(key, nonce) + " </auth>" + end);
    send("far", request("4", "cues", "get_cues"));
    frame_after(2);
    nlohmann::json cue_list;
    krel::cue_interface::instance()->cue_container_.to_json(cue_list);
    EXPECT_EQ(compare_as_json(received("far", 1), {message("4", "front-4", "cues", "get_cues", cue_list)}), "");
    EXPECT_TRUE(logged("Companion module TCP : 10.77.0.1 authenticated."));
}

} // namespace
