#include "krel/cue_interface.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/krel_assert.h"
#include "krel/quorvel/cue_api_connector.h"
#include "krel/quorvel/kglui_api_connector.h"
#include "krel/quorvel/module_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace krel::quorvel
{
namespace
{

constexpr int32_t panel_base = 120520000;
constexpr int32_t trigger_event_id = 10113768;
const std::string end = "</quorvel>";

std::string request_text(const std::string& id, const std::string& command, const std::string& payload = "",
                         int version = -1)
{
    nlohmann::json json = {{"messageId", id},
                           {"frontendId", "front-" + id},
                           {"module", "cues"},
                           {"command", command},
                           {"payload", payload}};
    if (version >= 0)
        json["version"] = version;
    return json.dump() + end;
}

// A module server on 9876 in a private network, a "kglui" connector whose
// queries and executed events the test sees, and python3 modules.
class module_server_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        kglui::kglui_interface::destroy_instance();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
        server_ = std::make_unique<module_server>(module_server::default_port, [this] { return now_ms_; });
        auto connector = std::make_unique<kglui_api_connector>(
            server_->get_command_registry(), *server_,
            [this](kglui::event& e)
            {
                queried_.push_back(e.id);
                e.s = "[{\"id\":1,\"name\":\"Cue \\u00e9\"}]";
                return true;
            },
            [this](const kglui::event& e) { executed_.push_back(e); });
        server_->add_connector(std::move(connector)).enable();
        server_->get_registered_modules_view().build(panel_base);

        command_info query;
        query.event_id = 79001;
        query.kind = command_info::kind_query;
        server_->get_command_registry().add_command("get_cues", query);
        command_info trigger;
        trigger.event_id = trigger_event_id;
        trigger.kind = command_info::kind_event;
        trigger.converter = [](kglui::event& e, const message_request& request)
        { e.d = nlohmann::json::parse(request.payload).at("id").get<double>(); };
        server_->get_command_registry().add_command("trigger_cue", trigger);
    }

    void TearDown() override
    {
        modules_.reset();
        server_.reset();
        kglui::kglui_interface::destroy_instance();
        log_capture::TearDown();
    }

    // Connects `count` modules named m0, m1, ...
    void connect_modules(int count)
    {
        modules_ = std::make_unique<test::python_peer>();
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(modules_->ok("tcp m" + std::to_string(i) + " 127.0.0.1 9876"));
        ASSERT_TRUE(test::wait_until([&] { return server_->get_client_count() == count; }, 10000));
    }

    void send(int module, const std::string& bytes)
    {
        ASSERT_TRUE(modules_->ok("send m" + std::to_string(module) + " " + test::to_hex(bytes)));
    }

    // Waits until the server holds `count` messages, then runs one frame.
    void frame_after(size_t count)
    {
        ASSERT_TRUE(test::wait_until([&] { return server_->get_received_count() >= count; }, 10000));
        server_->update();
    }

    std::string read(int module, size_t count)
    {
        const std::string answer =
            modules_->command("read m" + std::to_string(module) + " " + std::to_string(count));
        return answer.rfind("ok ", 0) == 0 ? test::from_hex(answer.substr(3)) : answer;
    }

    bool nothing_arrived(int module)
    {
        return modules_->command("drain m" + std::to_string(module)) == "ok ";
    }

    int64_t now_ms_ = 1'000'000;
    std::vector<int32_t> queried_;
    std::vector<kglui::event> executed_;
    std::unique_ptr<module_server> server_;
    std::unique_ptr<test::python_peer> modules_;
};

TEST_F(module_server_test, a_query_is_answered_to_every_module_in_compact_json)
{
    connect_modules(2);
    send(1, request_text("7", "get_cues", "", 3));
    frame_after(1);
    const std::string expected =
        R"({"command":"get_cues","frontendId":"front-7","messageId":"7","module":"cues",)"
        R"("payload":"[{\"id\":1,\"name\":\"Cue \\u00e9\"}]","version":3})" +
        end;
    EXPECT_EQ(read(0, expected.size()), expected);
    EXPECT_EQ(read(1, expected.size()), expected);
    EXPECT_EQ(queried_, std::vector<int32_t>{79001});
}

// Two requests in one write: both handled in the same frame; the one
// without "version" is answered with 0.
TEST_F(module_server_test, requests_of_one_write_are_handled_in_one_frame)
{
    connect_modules(1);
    send(0, request_text("1", "get_cues") + request_text("2", "trigger_cue", R"({"id":12})", 1));
    frame_after(2);
    const std::string expected =
        R"({"command":"get_cues","frontendId":"front-1","messageId":"1","module":"cues",)"
        R"("payload":"[{\"id\":1,\"name\":\"Cue \\u00e9\"}]","version":0})" +
        end;
    EXPECT_EQ(read(0, expected.size()), expected);
    ASSERT_EQ(executed_.size(), 1u);
    EXPECT_EQ(executed_[0].id, trigger_event_id);
    EXPECT_EQ(executed_[0].d, 12.0);
    // An action has no reply.
    EXPECT_TRUE(nothing_arrived(0));
}

// Messages that cannot be read are logged and never answered; the server
// keeps serving afterwards.
TEST_F(module_server_test, unreadable_messages_are_logged_and_unanswered)
{
    connect_modules(1);
    const std::vector<std::string> unreadable = {
        "{not json",
        R"({"command":"get_cues"} trailing)",
        R"({"command":"get_cues"} // comment)",
        // Deeper than any module writes: refused before parsing.
        std::string(100000, '[') + std::string(100000, ']'),
    };
    for (const std::string& text : unreadable)
    {
        log_manager::destroy_instance();
        send(0, text + end);
        frame_after(1);
        const auto errors = messages_at(log_level_error);
        ASSERT_EQ(errors.size(), 1u) << text.substr(0, 40);
        EXPECT_EQ(errors[0].message.rfind("Server Json : ", 0), 0u) << errors[0].message;
        EXPECT_TRUE(queried_.empty());
    }
    EXPECT_TRUE(nothing_arrived(0));
    send(0, request_text("9", "get_cues"));
    frame_after(1);
    EXPECT_EQ(queried_.size(), 1u);
}

// A module that sends more than a message may hold without the delimiter
// is dropped instead of filling memory.
TEST_F(module_server_test, an_endless_message_drops_its_module)
{
    connect_modules(1);
    const std::string chunk(64 * 1024, 'x');
    for (size_t sent = 0; sent <= module_server::max_message_bytes; sent += chunk.size())
        send(0, chunk);
    ASSERT_TRUE(test::wait_until([&] { return server_->get_client_count() == 0; }, 10000));
    server_->update();
    EXPECT_TRUE(queried_.empty());
}

TEST_F(module_server_test, wrongly_typed_keys_read_as_empty)
{
    const uint64_t reports = assertion_report_count();
    message_request request;
    request.from_json(nlohmann::json::parse(R"({"messageId":5,"command":"x","version":2.9})"));
    EXPECT_EQ(request.message_id, "");
    EXPECT_EQ(request.command, "x");
    EXPECT_EQ(request.version, 2);
    EXPECT_EQ(assertion_report_count(), reports + 1);
}

TEST_F(module_server_test, a_module_name_is_registered_only_while_a_module_is_connected)
{
    connect_modules(1);
    send(0, request_text("1", "on_registered_quorvel_modules_changed", R"({"modules":["cues"]})"));
    frame_after(1);
    EXPECT_TRUE(server_->is_module_registered("cues"));
    EXPECT_FALSE(server_->is_module_registered("customUI"));

    // A payload that is not JSON keeps the registration.
    send(0, request_text("2", "on_registered_quorvel_modules_changed", "{broken"));
    frame_after(1);
    EXPECT_TRUE(server_->is_module_registered("cues"));
    EXPECT_TRUE(nothing_arrived(0));

    ASSERT_TRUE(modules_->ok("close m0"));
    ASSERT_TRUE(test::wait_until([&] { return server_->get_client_count() == 0; }, 10000));
    EXPECT_FALSE(server_->is_module_registered("cues"));
    EXPECT_EQ(server_->get_registered_modules(), std::set<std::string>{"cues"});

    // Without a "modules" array the set empties.
    connect_modules(1);
    send(0, request_text("3", "on_registered_quorvel_modules_changed", "{}"));
    frame_after(1);
    EXPECT_FALSE(server_->is_module_registered("cues"));
}

TEST_F(module_server_test, disable_all_stops_every_command_until_switched_off)
{
    connect_modules(1);
    registered_modules_view& view = server_->get_registered_modules_view();
    kglui::event disable_all(12, panel_base + registered_modules_view::disable_all_offset, true);
    ASSERT_TRUE(view.handle_event(disable_all));
    EXPECT_FALSE(server_->find_connector("kglui")->is_enabled());

    send(0, request_text("1", "get_cues") + request_text("2", "trigger_cue", R"({"id":3})"));
    frame_after(2);
    EXPECT_TRUE(queried_.empty());
    EXPECT_TRUE(executed_.empty());
    EXPECT_TRUE(nothing_arrived(0));
    // The commands stay registered.
    EXPECT_TRUE(server_->get_command_registry().has_command("trigger_cue"));

    disable_all.b = false;
    ASSERT_TRUE(view.handle_event(disable_all));
    send(0, request_text("3", "trigger_cue", R"({"id":4})"));
    frame_after(1);
    ASSERT_EQ(executed_.size(), 1u);
    EXPECT_EQ(executed_[0].d, 4.0);
    EXPECT_FALSE(view.handle_event(kglui::event(12, panel_base + 10000, true)));
}

TEST_F(module_server_test, the_traffic_log_keeps_a_minute_while_logging_is_on)
{
    connect_modules(1);
    send(0, request_text("1", "get_cues"));
    frame_after(1);
    EXPECT_TRUE(server_->get_log_entries().empty()); // logging is off at first

    ASSERT_TRUE(server_->get_registered_modules_view().handle_event(
        kglui::event(12, panel_base + registered_modules_view::logs_menu_offset, true)));
    send(0, request_text("2", "get_cues"));
    frame_after(1);
    const auto& entries = server_->get_log_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "Received");
    EXPECT_EQ(entries[0].text, "Module : cues - Command get_cues");
    EXPECT_EQ(entries[1].label, "Sent");
    EXPECT_EQ(entries[1].text.rfind(R"({"command":"get_cues","frontendId":"front-2")", 0), 0u);
    EXPECT_NE(entries[0].to_string().find(" - Received - Module : cues"), std::string::npos);

    now_ms_ += 60000;
    server_->update();
    EXPECT_EQ(server_->get_log_entries().size(), 2u);
    now_ms_ += 1;
    server_->update();
    EXPECT_TRUE(server_->get_log_entries().empty());

    // The log stays bounded however much arrives within the minute.
    for (size_t i = 0; i < module_server::max_log_entries + 10; ++i)
        server_->add_log_entry(std::to_string(i), "Sent");
    ASSERT_EQ(server_->get_log_entries().size(), module_server::max_log_entries);
    EXPECT_EQ(server_->get_log_entries().back().text, std::to_string(module_server::max_log_entries + 9));
}

// The "cues" connector in place of the test's own commands: its queries
// carry the cue window's ids, cue changes reach modules that registered
// "cues" as compact JSON, and a trigger without an integer id runs nothing.
TEST_F(module_server_test, the_cue_connector_answers_pushes_and_triggers_cues)
{
    cue_interface cues;
    cues.kglui_base_id_ = cue_interface::editor_base_id;
    cues.create_cue("Intro");
    server_->get_command_registry().remove_command("get_cues");
    server_->get_command_registry().remove_command("trigger_cue");
    module_api_connector& connector =
        server_->add_connector(std::make_unique<cue_api_connector>(server_->get_command_registry(), *server_, &cues));
    EXPECT_FALSE(connector.is_enabled());
    connector.enable();
    EXPECT_TRUE(connector.is_enabled());

    connect_modules(1);
    send(0, request_text("5", "get_cues") + request_text("6", "get_cue_playlists") +
                request_text("7", "get_cue_active_events"));
    frame_after(3);
    EXPECT_EQ(queried_, (std::vector<int32_t>{79001, 79002, 79003}));
    std::string replies;
    for (const auto& [id, command] : {std::pair{"5", "get_cues"}, std::pair{"6", "get_cue_playlists"},
                                      std::pair{"7", "get_cue_active_events"}})
        replies += nlohmann::json{{"messageId", id},
                                  {"frontendId", std::string("front-") + id},
                                  {"module", "cues"},
                                  {"command", command},
                                  {"payload", "[{\"id\":1,\"name\":\"Cue \\u00e9\"}]"},
                                  {"version", 0}}
                       .dump() +
                   end;
    EXPECT_EQ(read(0, replies.size()), replies);
    EXPECT_TRUE(nothing_arrived(0));

    // Nothing is pushed until a module registers "cues".
    cues.cues_changed_.emit();
    EXPECT_TRUE(nothing_arrived(0));
    send(0, request_text("1", "on_registered_quorvel_modules_changed", R"({"modules":["cues"]})"));
    frame_after(1);
    auto pushed = [&](const std::string& command, const nlohmann::json& data)
    {
        const nlohmann::json json = {{"messageId", "-1"}, {"frontendId", "-1"}, {"module", "cues"},
                                     {"command", command},  {"payload", data.dump()}, {"version", 1}};
        return json.dump() + end;
    };
    nlohmann::json list, playlists, active;
    cues.cue_container_.to_json(list);
    cues.cue_playlists_.to_json(playlists);
    cues.active_events_to_json(active);
    const std::string changed = pushed("on_cues_changed", list) + pushed("on_cue_playlists_changed", playlists);
    ASSERT_NE(list.dump().find("Intro"), std::string::npos);
    cues.cues_changed_.emit();
    EXPECT_EQ(read(0, changed.size()), changed);
    const std::string running = pushed("on_cue_active_events_changed", active);
    cues.active_events_changed_.emit();
    EXPECT_EQ(read(0, running.size()), running);

    // A trigger with an integer id runs the cue action; anything else is
    // logged and runs nothing.
    send(0, request_text("2", "trigger_cue", R"({"id":3})") + request_text("3", "trigger_cue", "{bad") +
                request_text("4", "trigger_cue", R"({"id":"3"})") + request_text("5", "trigger_cue", "[3]"));
    frame_after(4);
    ASSERT_EQ(executed_.size(), 1u);
    EXPECT_EQ(executed_[0].id, cue_api_connector::trigger_event_id);
    EXPECT_EQ(executed_[0].d, 3.0);
    size_t bad = 0;
    for (const auto& m : messages_at(log_level_error))
        bad += m.message.rfind("Cue Bad Payload value : ", 0) == 0 &&
                       m.module.find("QUORVEL_MODULE") != std::string::npos
                   ? 1
                   : 0;
    EXPECT_EQ(bad, 3u);

    // Disabled: its commands are gone and changes are not pushed.
    connector.disable();
    EXPECT_FALSE(connector.is_enabled());
    for (const char* name : {"get_cues", "get_cue_playlists", "get_cue_active_events", "trigger_cue"})
        EXPECT_FALSE(server_->get_command_registry().has_command(name)) << name;
    cues.cues_changed_.emit();
    EXPECT_TRUE(nothing_arrived(0));
}

// A connector of the companion API with no commands of its own.
class named_connector : public module_api_connector
{
  public:
    named_connector(module_server& server, std::string name)
        : module_api_connector(server.get_command_registry(), server), name_(std::move(name))
    {
    }
    std::string get_name() const override { return name_; }
    void enable() override { token_ = std::make_unique<int>(1); }
    void disable() override { token_.reset(); }
    bool is_enabled() const override { return token_ != nullptr; }

  private:
    std::string name_;
    std::unique_ptr<int> token_;
};

// The panel: a row per connector but "kglui", their registration status,
// "Disable All", and the traffic log while logging is on.
TEST_F(module_server_test, the_panel_shows_the_connectors_their_status_and_the_log)
{
    server_->add_connector(std::make_unique<named_connector>(*server_, "customUI"));
    server_->add_connector(std::make_unique<named_connector>(*server_, "cues")).enable();
    connect_modules(1);
    send(0, request_text("1", "on_registered_quorvel_modules_changed", R"({"modules":["cues"]})"));
    frame_after(1);
    kglui::kglui_interface* root = kglui::kglui_interface::instance();
    auto toggles = [&](int32_t offset)
    {
        std::map<std::string, std::pair<std::string, bool>> found;
        for (kglui::item* it : root->get_items_by_id(panel_base + offset, kglui::item_type::toggle))
            found[it->get_string_id()] = {it->get_label(), static_cast<kglui::toggle*>(it)->value_};
        return found;
    };
    using row = std::map<std::string, std::pair<std::string, bool>>;
    EXPECT_EQ(toggles(registered_modules_view::enable_offset),
              (row{{"cues", {"Enable", true}}, {"customUI", {"Enable", false}}}));
    EXPECT_EQ(toggles(registered_modules_view::status_offset),
              (row{{"cues", {"Registered", true}}, {"customUI", {"Not Registered", false}}}));
    ASSERT_EQ(toggles(registered_modules_view::disable_all_offset).size(), 1u);
    EXPECT_FALSE(toggles(registered_modules_view::disable_all_offset).begin()->second.second);

    // Updated in place: Disable All and the log.
    registered_modules_view& view = server_->get_registered_modules_view();
    view.handle_event(kglui::event(12, panel_base + registered_modules_view::disable_all_offset, true));
    view.handle_event(kglui::event(12, panel_base + registered_modules_view::logs_menu_offset, true));
    send(0, request_text("2", "get_cues"));
    frame_after(1);
    EXPECT_TRUE(toggles(registered_modules_view::disable_all_offset).begin()->second.second);
    EXPECT_TRUE(toggles(registered_modules_view::logs_menu_offset).begin()->second.second);
    const auto logs =
        root->get_items_by_id(panel_base + registered_modules_view::logs_offset, kglui::item_type::widget);
    ASSERT_EQ(logs.size(), 1u);
    const auto lines = static_cast<kglui::container*>(logs[0])->get_items();
    ASSERT_EQ(lines.size(), 1u); // received only: the kglui connector is off, no answer
    EXPECT_NE(static_cast<kglui::label*>(lines[0])->get_label().find(
                  " - Received - Module : cues - Command get_cues"),
              std::string::npos);
    // Removing a connector rebuilds the rows.
    server_->get_connectors().erase("customUI");
    server_->update();
    EXPECT_EQ(toggles(registered_modules_view::enable_offset).size(), 1u);
}

TEST(module_server_nesting, depth_counts_brackets_outside_strings)
{
    struct
    {
        std::string text;
        int limit;
        bool within;
    } cases[] = {
        {"[[[]]]", 3, true},
        {"[[[[]]]]", 3, false},
        {R"({"a":"[[[[[[["})", 1, true},
        {R"({"a":"\"[[[["})", 1, true},
        {R"([{"a":[1]},{"b":[2]}])", 3, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(module_server::nesting_within(c.text, c.limit), c.within) << c.text;
}

} // namespace
} // namespace krel::quorvel
