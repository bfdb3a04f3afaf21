#include "app/action_dispatcher.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/undo_manager_impl.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace krel
{
namespace
{
class action_dispatcher_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        undo_manager::instance()->is_enable_ = true;
        for (const auto& name : action_dispatcher::range_names())
            dispatcher.set_range_owner(name, [this, name](kglui::event& e) { calls.push_back(name); });
    }

    action_dispatcher::seams recording_seams()
    {
        action_dispatcher::seams s;
        s.item_echo = [this](kglui::event& e, bool undo) { calls.push_back(undo ? "echo+undo" : "echo"); };
        s.record_cue = [this](const kglui::event&) { calls.push_back("cue"); };
        s.learn_mapping = [this](const kglui::event&) { calls.push_back("learn"); };
        s.save_orvane_data = [this] { calls.push_back("save_orvane_data"); };
        s.custom_panels = [this](const kglui::event&) { calls.push_back("panels"); };
        s.send_event_to_peers = [this](const std::string& xml)
        {
            kglui::event sent;
            std::istringstream in(xml);
            in >> sent;
            calls.push_back("forward " + std::to_string(sent.id));
        };
        s.send_show_to_peers = [this] { calls.push_back("show to peers"); };
        s.send_sequence_to_peers = [this](int32_t n) { calls.push_back("sequence " + std::to_string(n)); };
        s.remote_client_count = [this] { return remote_clients; };
        s.send_remote_refresh = [this](const kglui::event&) { calls.push_back("remote refresh"); };
        s.option_27 = [this] { return option_27; };
        s.preview_programming = [] { return false; };
        s.transport_xml = [] { return std::string("<seq_id> 3 </seq_id>"); };
        s.handle_event = [this](kglui::event& e)
        { calls.push_back("ui " + std::to_string(e.id) + " " + e.sd); };
        s.show_drop = [this](const action_dispatcher::drop_record& d)
        {
            calls.push_back("show drop " + std::to_string(d.target_id));
            return show_accepts;
        };
        s.scene_drop = [this](const action_dispatcher::drop_record&) { calls.push_back("scene drop"); };
        s.io_drop = [this](const action_dispatcher::drop_record&) { calls.push_back("io drop"); };
        s.send_mouse_data_to_peers = [this](const std::string& xml)
        {
            const bool whole = xml.find("<mouse_data>") != std::string::npos;
            calls.push_back(whole ? "mouse data to peers" : "broken mouse data");
        };
        s.push_scene_transforms = [this] { calls.push_back("scene transforms"); };
        return s;
    }

    std::vector<std::string> run(kglui::event e,
                                 action_dispatcher::origin from = action_dispatcher::origin::local)
    {
        calls.clear();
        dispatcher.execute_event(e, from);
        return calls;
    }

    std::vector<std::string> calls;
    int remote_clients = 0;
    bool option_27 = false;
    bool show_accepts = true;
    action_dispatcher dispatcher{recording_seams()};
};

TEST_F(action_dispatcher_test, ranges_route_in_their_order_up_to_their_edges)
{
    const struct
    {
        int32_t id;
        const char* owner;
    } rows[] = {
        {19999999, ""},
        {20000000, "show"},
        {119999999, "show"},
        {120000000, "scene"},
        {130003505, "project_menus"},
        {130003506, "profiler"},
        {130003625, "profiler"},
        {130003626, "project_menus"},
        {130003627, "profiler"},
        {130003636, "profiler"},
        {130003637, "project_menus"},
        {120199999, "scene"},
        {120200000, ""},
        {120499999, ""},
        {120500000, "input_recording"},
        {120509999, "input_recording"},
        {120510000, ""},
        {120520000, "companion_modules"},
        {120529999, "companion_modules"},
        {120530000, ""},
        {159999999, ""},
        {160000000, "scheduler"},
        {169999999, "scheduler"},
        {170000000, ""},
        {10146999, ""},
        {10147000, "io_modules"},
        {10246999, "io_modules"},
        {10247000, ""},
        {10499999, ""},
        {10500000, "mapping"},
        {10599999, "mapping"},
        {10600000, ""},
        {129999999, ""},
        {130000000, "project_menus"},
        {130999999, "project_menus"},
        {131000000, ""},
        {120214999, ""},
        {120215000, "option_menus"},
        {120215499, "option_menus"},
        {120215500, ""},
        {120236999, ""},
        {120237000, "log_panel"},
        {120237099, "log_panel"},
        {120237100, ""},
        {2001, ""},
        {2002, "small_families"},
        {2099, "small_families"},
        {2100, ""},
        {2101, ""},
        {2102, "small_families"},
        {2199, "small_families"},
        {2200, ""},
        {399, ""},
        {400, "small_families"},
        {598, "small_families"},
        {599, ""},
        {120312000, ""},
        {120312001, "colour_correction"},
        {120314000, "colour_correction"},
        {120314001, ""},
    };
    std::vector<int32_t> exact;
    dispatcher.set_action(10003024, [&](kglui::event& e) { exact.push_back(e.id); });
    for (const auto& r : rows)
    {
        EXPECT_EQ(action_dispatcher::range_of(r.id), r.owner) << r.id;
        const auto c = run(kglui::event(4, r.id));
        const bool routed = std::find(c.begin(), c.end(), std::string(r.owner)) != c.end();
        EXPECT_EQ(routed, std::string(r.owner) != "") << r.id;
    }
    run(kglui::event(4, 10003024, int32_t(2)));
    EXPECT_EQ(exact, std::vector<int32_t>{10003024});
}

TEST_F(action_dispatcher_test, the_common_end_runs_in_order_and_forwards_local_events_once)
{
    EXPECT_EQ(run(kglui::event(4, 10003033, 1.0)),
              (std::vector<std::string>{"cue", "learn", "panels", "forward 1010003033"}));
    // Id -1: nothing at all, not even the cue.
    EXPECT_TRUE(run(kglui::event(4, -1)).empty());
    // An echoed local event records undo; a cue trigger neither records nor forwards.
    kglui::event echoed(4, 10003033, 1.0);
    echoed.re = true;
    EXPECT_EQ(run(echoed),
              (std::vector<std::string>{"echo+undo", "cue", "learn", "panels", "forward 1010003033"}));
    kglui::event cue(4, 10003033, 1.0);
    cue.ct = true;
    EXPECT_EQ(run(cue), (std::vector<std::string>{"echo", "cue", "learn", "panels"}));
    // Remote refresh only with nru + re and a connected remote client.
    kglui::event refresh(4, 10003033, 1.0);
    refresh.re = refresh.nru = true;
    EXPECT_EQ(run(refresh).back(), "forward 1010003033");
    remote_clients = 1;
    EXPECT_EQ(run(refresh).back(), "remote refresh");
    // The server-data snapshots, the edges included.
    for (const int32_t id : {40007, 40008, 41100, 41101, 10100241, 1013799})
    {
        const auto c = run(kglui::event(4, id));
        const bool snapshot = std::find(c.begin(), c.end(), "save_orvane_data") != c.end();
        EXPECT_EQ(snapshot, id != 40007 && id != 41101) << id;
    }
}

TEST_F(action_dispatcher_test, peer_events_run_quietly_and_only_from_the_server_exchange)
{
    bool seen_ne = false;
    bool undo_during = true;
    dispatcher.set_action(10003033,
                          [&](kglui::event& e)
                          {
                              seen_ne = e.ne;
                              undo_during = undo_manager::instance()->is_enable_;
                          });
    const auto peer = [](int32_t id, int32_t et = 0)
    {
        kglui::event e(4, id + action_dispatcher::peer_event_offset);
        e.et = et;
        return e;
    };
    EXPECT_EQ(run(peer(10003033), action_dispatcher::origin::server_exchange),
              (std::vector<std::string>{"echo", "cue", "learn", "panels"}));
    EXPECT_TRUE(seen_ne);
    EXPECT_FALSE(undo_during);
    EXPECT_TRUE(undo_manager::instance()->is_enable_);
    // The item-echo exceptions.
    const struct
    {
        int32_t id, et;
        bool echo;
    } rows[] = {{140000000, 0, false}, {150000000, 0, false}, {139999999, 0, true},  {150000001, 0, true},
                {10003033, 9, false},  {10003033, 18, false}, {10003033, 20, false}, {10003033, 21, true},
                {120000032, 9, true},  {120000032, 19, false}};
    for (const auto& r : rows)
    {
        const auto c = run(peer(r.id, r.et), action_dispatcher::origin::server_exchange);
        EXPECT_EQ(!c.empty() && c.front() == "echo", r.echo) << r.id << " et " << r.et;
    }
    // From any other entry such an id is refused.
    EXPECT_TRUE(run(peer(10003033)).empty());
    EXPECT_TRUE(logged("poses as another server"));
}

TEST_F(action_dispatcher_test, show_follow_ups_send_the_show_instead_of_the_event)
{
    for (const int32_t id : {20030104, 20001852, 20000119, 20000122})
        EXPECT_EQ(run(kglui::event(4, id)),
                  (std::vector<std::string>{"cue", "learn", "show", "show to peers", "panels"}))
            << id;
    EXPECT_EQ(run(kglui::event(4, 20000123)).back(), "forward 1020000123");
    EXPECT_EQ(run(kglui::event(4, 20001837)).back(), "panels");
    option_27 = true;
    EXPECT_EQ(run(kglui::event(4, 20001837)).back(), "forward 1020001837");

    kglui::event transport(4, 20001703 + action_dispatcher::peer_event_offset);
    EXPECT_EQ(run(transport, action_dispatcher::origin::server_exchange),
              (std::vector<std::string>{"echo", "cue", "learn", "show", "ui 20001704 <seq_id> 3 </seq_id>",
                                        "panels"}));
    transport.b = true;
    transport.id = 20001703 + action_dispatcher::peer_event_offset;
    EXPECT_EQ(run(transport, action_dispatcher::origin::server_exchange).size(), 5u);

    kglui::event sequence(4, 20001119);
    sequence.cs_id = "7";
    EXPECT_EQ(run(sequence), (std::vector<std::string>{"cue", "learn", "show", "sequence 7", "panels",
                                                       "forward 1020001119"}));
}

TEST_F(action_dispatcher_test, an_action_may_dispatch_again_and_each_level_keeps_its_own_flags)
{
    dispatcher.set_action(242,
                          [&](kglui::event&)
                          {
                              kglui::event inner(4, 2000000000); // a peer's 1,000,000,000: local id range
                              inner.id = 1000000000 + 313;
                              dispatcher.execute_event(inner, action_dispatcher::origin::server_exchange);
                              calls.push_back(undo_manager::instance()->is_enable_ ? "undo on" : "undo off");
                          });
    dispatcher.set_action(313, [&](kglui::event&) { dispatcher.clear_forward(); });
    const auto c = run(kglui::event(4, 242));
    EXPECT_EQ(c, (std::vector<std::string>{"cue", "learn", "echo", "cue", "learn", "panels", "undo on",
                                           "panels", "forward 1000000242"}));
    // An action replacing its id by invalid_id sends nothing.
    dispatcher.set_action(327, [](kglui::event& e) { e.id = kglui::invalid_id; });
    EXPECT_EQ(run(kglui::event(4, 327)).back(), "panels");
}

// An action that throws leaves undo recording and forwarding as they were
// before the event, for the next event.
TEST_F(action_dispatcher_test, an_action_that_throws_leaves_the_flags_as_they_were)
{
    dispatcher.set_action(242, [](kglui::event&) { throw std::runtime_error("broken action"); });
    ASSERT_TRUE(undo_manager::instance()->is_enable_);
    kglui::event peer(4, 1000000000 + 242);
    EXPECT_THROW(dispatcher.execute_event(peer, action_dispatcher::origin::server_exchange), std::runtime_error);
    EXPECT_TRUE(undo_manager::instance()->is_enable_);
    // A local event after it is forwarded again.
    dispatcher.set_action(313, [](kglui::event&) {});
    EXPECT_EQ(run(kglui::event(4, 313)).back(), "forward 1000000313");
}

TEST_F(action_dispatcher_test, drops_go_to_the_owner_of_their_target_and_the_second_pass_sends_nothing)
{
    using strings = std::vector<std::string>;
    const struct
    {
        int32_t target;
        int32_t kind;
        bool flag, accepted;
        int remote_clients;
        strings first, second;
    } rows[] = {
        {20000127, 0, false, false, 0, {"show drop 20000127", "mouse data to peers"}, {"show drop 20000127"}},
        {20000200, 1, false, true, 0, {"show drop 20000200", "show to peers"}, {"show drop 20000200"}},
        {20000200, 1, true, true, 0, {"show drop 20000200"}, {"show drop 20000200"}},   // flag set
        {20000200, 1, false, false, 0, {"show drop 20000200"}, {"show drop 20000200"}}, // refused
        {70531500, 4, false, true, 0, {"show drop 70531500", "show to peers"}, {"show drop 70531500"}},
        {70541499, 4, false, true, 0, {"show drop 70541499", "show to peers"}, {"show drop 70541499"}},
        {70541500, 4, false, true, 0, {"show drop 70541500"}, {"show drop 70541500"}}, // kind 4 outside
        {119999999, 2, false, true, 0, {"show drop 119999999"}, {"show drop 119999999"}},
        {120000032, 0, false, true, 1, {"scene drop", "scene transforms"}, {"scene drop"}},
        {120000032, 0, false, true, 0, {"scene drop"}, {"scene drop"}}, // nobody to tell
        {120000999, 0, false, true, 1, {"scene drop"}, {"scene drop"}},
        {120001000, 0, false, true, 1, {}, {}},
        {10147000, 0, false, true, 0, {"io drop", "mouse data to peers"}, {"io drop"}},
        {10246999, 0, false, true, 0, {"io drop", "mouse data to peers"}, {"io drop"}},
        {10247000, 0, false, true, 0, {}, {}},
        {19999999, 0, false, true, 0, {}, {}},
    };
    for (const auto& r : rows)
    {
        action_dispatcher::drop_record drop;
        drop.target_id = r.target;
        drop.kind = r.kind;
        drop.flag = r.flag;
        show_accepts = r.accepted;
        remote_clients = r.remote_clients;
        for (const bool second : {false, true})
        {
            calls.clear();
            dispatcher.route_drop(drop, second);
            EXPECT_EQ(calls, second ? r.second : r.first) << r.target << (second ? " second pass" : "");
        }
    }
}
} // namespace
} // namespace krel
