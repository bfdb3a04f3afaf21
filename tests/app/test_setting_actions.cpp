// The show, time, display and network setting actions, through the
// dispatcher: events as the panels, show control and the peers send them,
// against the model's state afterwards.
#include "app/model_frame.h"
#include "app/orvane_model.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/log_manager_impl.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/show/container_state.h"
#include "krel/show/layer_container_impl.h"
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/show/time_engine.h"
#include "krel/show/time_line_impl.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sched.h>
#include <sstream>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using krel::kglui::event;

class setting_actions_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        krel::kglui::kglui_interface::destroy_instance();
        char folder[] = "/tmp/velkran_settings_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        krel::directory_manager::instance()->set_directory(6, folder_.string() + "/");
        krel::directory_manager::instance()->set_directory(11, folder_.string() + "/");
        make_model();
    }
    // A new model (and UI root) as a server starts with.
    void make_model()
    {
        model.reset();
        krel::kglui::kglui_interface::destroy_instance();
        tcp_out.clear();
        udp_out.clear();
        krel::monitoring::profiler_repository::instance()->red_threshold = 1.0;
        krel::monitoring::profiler_repository::instance()->yellow_threshold = 0.1;
        model = std::make_unique<krel::orvane_model>();
        model->set_clock([this] { return now; });
        krel::orvane_model::exchange_channel channel;
        channel.take_tcp_messages = [] { return std::vector<std::string>(); };
        channel.take_udp_message = [](std::string&) { return std::string(); };
        channel.send_tcp_message = [this](const std::string& text) { tcp_out.push_back(text); };
        channel.send_udp_message = [this](const std::string& text) { udp_out.push_back(text); };
        model->set_exchange_channel(std::move(channel));
    }
    void TearDown() override
    {
        model.reset();
        krel::kglui::kglui_interface::destroy_instance();
        fs::remove_all(folder_);
        log_capture::TearDown();
    }
    krel::show::show_data& show() { return model->get_project().show_interface().get_settings(); }
    // A local event, or the same event as a peer forwards it.
    void run(event e, bool from_peer = false)
    {
        if (from_peer)
        {
            e.id += 1000000000;
            model->execute_peer_event(e);
        }
        else
            model->execute_event(e);
    }
    // The kind-2 texts this server sent to its peers, as the ids they carry.
    std::vector<int32_t> forwarded_ids()
    {
        std::vector<int32_t> ids;
        for (const std::string& text : model->get_sent_to_peers())
        {
            std::istringstream is(text);
            event e;
            is >> e;
            ids.push_back(e.id);
        }
        return ids;
    }

    static void log_manager_reset() { krel::log_manager::destroy_instance(); }

    fs::path folder_;
    int64_t now = 100000;
    std::unique_ptr<krel::orvane_model> model;
    std::vector<std::string> tcp_out, udp_out;
};

event with_d(int32_t id, double d)
{
    event e(4, id);
    e.d = d;
    return e;
}
event with_b(int32_t id, bool b)
{
    return event(3, id, b);
}
event with_i(int32_t id, int32_t i)
{
    return event(12, id, i);
}
event with_s(int32_t id, const std::string& s, int32_t et = -1)
{
    event e(21, id);
    e.s = s;
    e.et = et;
    return e;
}

// Every setting of the family, local and from a peer alike: each event
// changes exactly its own value, and a local one is forwarded once.
TEST_F(setting_actions_test, each_setting_event_changes_its_value_on_every_server)
{
    using check = std::function<bool()>;
    // Each case makes a new model: the clock is looked up again every time.
    auto clock = [&]() -> krel::show::time_engine& { return show().get_clock(); };
    const struct
    {
        event e;
        check changed;
    } cases[] = {
        {with_i(10003038, 10113742), [&] { return clock().get_framerate() == 23976; }},
        {with_i(10003038, 10003095), [&] { return clock().get_framerate() == 60000; }},
        {with_s(10003118, "0:10:00:00"), [&] { return show().sequence_show_time == krel::timing::time(0, 10, 0, 0); }},
        {with_s(10003119, "0:03:00:00"), [&] { return show().composition_show_time == krel::timing::time(0, 3, 0, 0); }},
        {with_s(10003120, "0:01:00:00"), [&] { return show().clip_show_time == krel::timing::time(0, 1, 0, 0); }},
        {with_s(10003121, "0:04:00:00"), [&] { return show().region_show_time == krel::timing::time(0, 4, 0, 0); }},
        {with_s(10003122, "0:02:00:00"), [&] { return show().marker_clip_time == krel::timing::time(0, 2, 0, 0); }},
        {with_d(10003424, 7.5), [&] { return show().cross_fade_threshold_sec == 7.5; }},
        {with_b(10003425, false), [&] { return !show().show_regions_markers; }},
        {with_b(10003426, true), [&] { return show().auto_create_regions_cues; }},
        {event(2, 10003407), [&] { return show().default_media_play_mode == 2; }},
        {event(2, 10003406), [&] { return show().default_media_play_mode == 1; }},
        {with_d(10003408, 80.0), [&] { return show().default_media_volume == 80.0; }},
        {with_i(10003409, 0), [&] { return show().keep_media_resolution; }},
        {with_b(10003419, true), [&] { return show().are_clip_loop_cuts_enabled; }},
        {with_b(10003420, false), [&] { return !show().are_clip_icons_enabled; }},
        {with_d(10003201, 3.0), [&] { return clock().get_max_frame_offset() == 3.0; }},
        {with_d(10003202, 0.25), [&] { return clock().get_max_avg_frame_offset() == 0.25; }},
        {with_d(10003208, 5.9), [&] { return clock().get_max_system_time_frame_offset() == 5u; }},
        {with_d(10003203, 4.0), [&] { return show().time_code_sync_max_frame_offset == 4.0; }},
        {with_d(10003209, 6.7), [&] { return show().time_code_sync_min_consecutive_frames == 6; }},
        {with_d(10003210, 50.0), [&] { return show().time_code_sync_min_audio_level == 0.5; }},
        {with_d(10003204, 8.0), [&] { return show().audio_sync_max_frame_offset == 8.0; }},
        {with_d(10003205, 9.0), [&] { return show().freerun_sync_max_frame_offset == 9.0; }},
        {with_b(10003206, true), [&] { return model->get_project().accurate_vsync; }},
        {with_s(10003207, "144"), [&] { return model->get_project().vsync_fps == 144.0; }},
        {with_b(345, true), [&] { return model->get_project().autosave_enable; }},
        {with_d(346, 12.0), [&] { return model->get_project().autosave_frequency == 12.0f; }},
        {with_d(272, 40.0), [&] { return model->get_master_contrast() == 0.4; }},
        {with_b(2004, false), [&] { return model->get_borders_locked(); }},
        {with_d(2103, 16.0), [] { return krel::monitoring::profiler_repository::instance()->red_threshold == 16.0; }},
        {with_d(2104, 8.0), [] { return krel::monitoring::profiler_repository::instance()->yellow_threshold == 8.0; }},
        {with_b(10113756, true), [&] { return model->get_frame_lock_force_master(); }},
        {with_i(10003024, 2), [&] { return model->get_input_lock_mode() == 2; }},
    };
    for (bool from_peer : {false, true})
    {
        for (const auto& c : cases)
        {
            make_model();
            ASSERT_FALSE(c.changed()) << c.e.id << " holds before the event";
            run(c.e, from_peer);
            EXPECT_TRUE(c.changed()) << c.e.id << (from_peer ? " from a peer" : " local");
            const std::vector<int32_t> expected =
                from_peer ? std::vector<int32_t>{} : std::vector<int32_t>{c.e.id + 1000000000};
            EXPECT_EQ(forwarded_ids(), expected) << c.e.id;
        }
    }
}

// Values the settings refuse: frame rates other than the listed entries
// (a rate of 0 or less would divide later), durations under a minute or
// beyond the show, v-sync rates outside 1-240, other resolution modes.
TEST_F(setting_actions_test, refused_values_leave_the_settings_as_they_were)
{
    auto& clock = show().get_clock();
    const int32_t rate = clock.get_framerate();
    for (int32_t entry : {0, -25000, 10003035, 2147483647})
        run(with_i(10003038, entry));
    event nan_rate = with_i(10003038, 0);
    nan_rate.d = std::numeric_limits<double>::quiet_NaN();
    run(nan_rate);
    EXPECT_EQ(clock.get_framerate(), rate);
    EXPECT_TRUE(logged("frame rate entry 0 refused"));

    const krel::timing::time clip = show().clip_show_time;
    for (const std::string text : {"0:00:30:00", "", "31:00:00:00", "garbage"})
    {
        log_manager_reset();
        run(with_s(10003120, text));
        EXPECT_EQ(show().clip_show_time, clip) << text;
        const auto warnings = messages_at(krel::log_level_warning);
        ASSERT_EQ(warnings.size(), 1u) << text;
        EXPECT_EQ(warnings[0].message, "Invalid default clip time duration");
    }
    run(with_s(10003120, "+1:00:00"));
    EXPECT_EQ(show().clip_show_time, clip + krel::timing::time(0, 1, 0, 0));

    const struct
    {
        std::string text;
        double stored;
    } rates[] = {{"500", 240.0}, {"0", 1.0}, {"fast", 1.0}, {"-3", 1.0}, {"59.94", 59.94}};
    for (const auto& r : rates)
    {
        run(with_s(10003207, r.text));
        EXPECT_EQ(model->get_project().vsync_fps, r.stored) << r.text;
    }

    const bool keep = show().keep_media_resolution;
    run(with_i(10003409, 2));
    EXPECT_EQ(show().keep_media_resolution, keep);
    run(with_i(10003409, 1));
    EXPECT_FALSE(show().keep_media_resolution);
}

TEST_F(setting_actions_test, play_pause_turns_the_show_and_forwards_the_transport_event)
{
    auto& interface = model->get_project().show_interface();
    auto& timeline = interface.get_controller().time_line_;
    ASSERT_EQ(timeline.get_speed(), 0.0);
    run(event(2, 10003064));
    EXPECT_EQ(timeline.get_speed(), 1.0);
    EXPECT_EQ(interface.get_settings().get_clock().get_speed(), 1.0);
    run(event(2, 10003064));
    EXPECT_EQ(timeline.get_speed(), 0.0);
    // The peers' shows get play, then pause.
    EXPECT_EQ(forwarded_ids(), (std::vector<int32_t>{1020001015, 1020001016}));
}

TEST_F(setting_actions_test, default_clip_colours_are_picked_reset_and_given_to_every_clip)
{
    auto& colours = show().default_clips_color;
    event picked(18, 402);
    picked.s_id = "3";
    picked.ad = 0.1;
    picked.bd = 0.2;
    picked.cd = 0.3;
    run(picked);
    EXPECT_EQ(colours[3].r, 0.1);
    EXPECT_EQ(colours[3].g, 0.2);
    EXPECT_EQ(colours[3].b, 0.3);
    // A kind from outside the table changes nothing.
    const auto before = colours;
    for (const std::string kind : {"25", "-1", "x", ""})
    {
        picked.s_id = kind;
        run(picked);
    }
    for (size_t k = 0; k < colours.size(); ++k)
        EXPECT_EQ(colours[k].r, before[k].r) << k;

    run(event(2, 403));
    EXPECT_EQ(colours[3].r, krel::show::show_data::default_clip_colour(3).r);
    // Ids of the small ranges without an action do nothing.
    run(with_d(2005, 1.0));
    run(with_d(598, 1.0));
}

// ------------------------------------------------------------ network settings

event port_edit(int32_t id, const std::string& text, const std::string& previous = "60000")
{
    event e(21, id);
    e.et = 7;
    e.s = text;
    e.sd = previous;
    return e;
}

TEST_F(setting_actions_test, port_edits_take_5000_to_65534_and_reach_each_peer_once)
{
    const auto& network = model->get_network();
    const struct
    {
        std::string text;
        bool taken;
    } texts[] = {{"4999", false}, {"65535", false}, {"5000", true}, {"65534", true},
                 {"50x", false},  {"", false},      {"-1", false},  {" 6000 ", true}};
    for (const auto& t : texts)
    {
        const int32_t before = network.udp_port;
        const size_t sent = model->get_sent_to_peers().size();
        log_manager_reset();
        run(port_edit(319, t.text));
        if (t.taken)
        {
            EXPECT_EQ(network.udp_port, std::stoi(t.text)) << t.text;
            EXPECT_EQ(show().get_clock().get_sync_port(), network.udp_port) << t.text;
            ASSERT_EQ(model->get_sent_to_peers().size(), sent + 1) << t.text;
            EXPECT_EQ(forwarded_ids().back(), 1000000319);
        }
        else
        {
            EXPECT_EQ(network.udp_port, before) << t.text;
            EXPECT_EQ(model->get_sent_to_peers().size(), sent) << t.text;
            EXPECT_TRUE(logged("Please use a value between 5000 and 65534 for Port")) << t.text;
        }
    }
    run(port_edit(320, "50601"));
    run(port_edit(321, "50603"));
    EXPECT_EQ(network.tcp_port, 50601);
    EXPECT_EQ(network.udp_show_control_port, 50603);
    // 361 is checked and forwarded, nothing applied; an edit that is not
    // et 7 does nothing.
    const auto before = std::make_tuple(network.tcp_port, network.udp_port, network.udp_show_control_port);
    run(port_edit(361, "50999"));
    EXPECT_EQ(forwarded_ids().back(), 1000000361);
    event click = port_edit(320, "51000");
    click.et = 0;
    run(click);
    EXPECT_EQ(std::make_tuple(network.tcp_port, network.udp_port, network.udp_show_control_port), before);

    // From a peer: applied, not sent back; refused without a box.
    const size_t sent = model->get_sent_to_peers().size();
    run(port_edit(320, "52000"), true);
    run(port_edit(320, "80"), true);
    EXPECT_EQ(network.tcp_port, 52000);
    EXPECT_EQ(model->get_sent_to_peers().size(), sent);

    // The confirmed reset, and offline.
    run(with_b(323, true));
    EXPECT_EQ(std::make_tuple(network.tcp_port, network.udp_port, network.udp_show_control_port),
              std::make_tuple(50501, 50502, 50503));
    EXPECT_EQ(show().get_clock().get_sync_port(), 50502);
    run(with_b(10003083, true));
    EXPECT_TRUE(model->is_network_offline());
    run(with_b(10003083, false), true);
    EXPECT_FALSE(model->is_network_offline());
}

TEST_F(setting_actions_test, the_group_request_and_the_removal_are_written_as_the_peers_read_them)
{
    auto& network = model->get_network();
    const std::string local = model->get_local_orvane_id();
    network.add_host(local);
    network.add_host("beta");
    network.add_host("gamma");
    const std::string ports = std::to_string(network.tcp_port) + "|" + std::to_string(network.udp_port) + "|" +
                              std::to_string(network.udp_show_control_port) + "|0";

    // No recipient: no recipients element.
    run(event(2, 120340010));
    ASSERT_EQ(udp_out.size(), 1u);
    EXPECT_EQ(udp_out[0], "<server_discovery_request>\n<ports>\n" + ports + "\n</ports>\n</server_discovery_request>\n");

    // Only this server is checked when the dialog opens (nobody is connected).
    run(event(2, 120340012));
    EXPECT_EQ(model->get_network_group_recipients(), std::set<std::string>{local});
    event box(3, 120340013, true);
    box.s_id = "gamma";
    run(box);
    run(port_edit(120340007, "50601"));
    run(port_edit(120340008, "50602"));
    run(port_edit(120340009, "50603"));
    run(port_edit(120340009, "70000"));
    EXPECT_TRUE(logged("Please use a Port value between 5000 and 65534"));
    udp_out.clear();
    run(event(2, 120340010));
    std::set<std::string> names{local, "gamma"};
    std::string joined;
    for (const std::string& n : names)
        joined += (joined.empty() ? "" : "|") + n;
    ASSERT_EQ(udp_out.size(), 1u);
    EXPECT_EQ(udp_out[0], "<server_discovery_request>\n<recipients>\n" + joined +
                              "\n</recipients>\n<ports>\n50601|50602|50603|0\n</ports>\n</server_discovery_request>\n");

    box.b = false;
    run(box);
    run(with_b(120340005, true));
    EXPECT_EQ(model->get_network_group_recipients(), (std::set<std::string>{local, "beta", "gamma"}));

    // 120340015 is checked like a port and stored first, with an error line.
    run(port_edit(120340015, "50700"));
    EXPECT_EQ(model->get_network_group_ports()[0], 50700);
    EXPECT_TRUE(logged("Port selection invalid : 120340015"));

    // Removal: always with recipients; never for this server itself.
    model->get_project().get_or_create_orvane_data("beta");
    udp_out.clear();
    model->select_server(local);
    run(event(2, 120340014));
    EXPECT_TRUE(udp_out.empty());
    model->select_server("beta");
    run(event(2, 120340014));
    ASSERT_EQ(udp_out.size(), 1u);
    EXPECT_EQ(udp_out[0], "<remove_server_from_ring>\n<server_name>\nbeta\n</server_name>\n<recipients>\n"
                          "beta|gamma|" + local + "\n</recipients>\n</remove_server_from_ring>\n");
}

} // namespace

// ------------------------------------------------------------ two servers

namespace
{

// Two servers, "server-a" (10.77.0.1) and "server-b" (10.77.0.2), whose
// server-information texts go to both, as the show network's group address
// delivers them (the sender's own copy included).
class network_group_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        char name[256] = {};
        ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
        original_name_ = name;
        // The servers' keys are their host names: a name space of our own
        // gives each its name.
        if (unshare(CLONE_NEWUTS) != 0)
            GTEST_SKIP() << "no host name space of our own";
        char folder[] = "/tmp/velkran_group_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        krel::directory_manager::instance()->set_directory(6, folder_.string() + "/");
        krel::directory_manager::instance()->set_directory(11, folder_.string() + "/");
        for (int n = 0; n < 2; ++n)
        {
            const std::string key = n == 0 ? "server-a" : "server-b";
            ASSERT_EQ(sethostname(key.c_str(), key.size()), 0);
            servers[n] = std::make_unique<krel::orvane_model>();
            ASSERT_EQ(servers[n]->get_local_orvane_id(), key);
            servers[n]->set_clock([this] { return now; });
            servers[n]->get_network().add_host("server-a");
            servers[n]->get_network().add_host("server-b");
            krel::orvane_model::exchange_channel channel;
            channel.take_tcp_messages = [] { return std::vector<std::string>(); };
            channel.take_udp_message = [this, n](std::string& sender)
            {
                if (inbox[n].empty())
                    return std::string();
                auto [text, from] = inbox[n].front();
                inbox[n].erase(inbox[n].begin());
                sender = from;
                return text;
            };
            channel.send_udp_message = [this, n](const std::string& text)
            {
                for (auto& each : inbox)
                    each.emplace_back(text, address(n));
            };
            channel.send_tcp_message = [](const std::string&) {};
            channel.host_address = [](const std::string& host)
            { return host == "server-a" ? address(0) : host == "server-b" ? address(1) : std::string(); };
            channel.own_address = [n] { return address(n); };
            servers[n]->set_exchange_channel(std::move(channel));
        }
    }
    void TearDown() override
    {
        for (auto& server : servers)
            server.reset();
        krel::kglui::kglui_interface::destroy_instance();
        if (!original_name_.empty())
            sethostname(original_name_.c_str(), original_name_.size());
        if (!folder_.empty())
            fs::remove_all(folder_);
        log_capture::TearDown();
    }
    static std::string address(int n) { return n == 0 ? "10.77.0.1" : "10.77.0.2"; }
    // Each server reads what reached it until nothing is left.
    void deliver()
    {
        for (int round = 0; round < 8 && (!inbox[0].empty() || !inbox[1].empty()); ++round)
            for (auto& server : servers)
                for (int i = 0; i < 8; ++i)
                    server->receive_system_state();
    }
    static void run_on(krel::orvane_model& server, event e) { server.execute_event(e); }
    std::tuple<int32_t, int32_t, int32_t> ports(int n)
    {
        const auto& network = servers[n]->get_network();
        return {network.tcp_port, network.udp_port, network.udp_show_control_port};
    }

    std::string original_name_;
    fs::path folder_;
    int64_t now = 100000;
    std::unique_ptr<krel::orvane_model> servers[2];
    std::vector<std::pair<std::string, std::string>> inbox[2];
};

// A group made on A moves B's ports (and A's) through the discovery replies;
// removing B from the ring resets B alone.
TEST_F(network_group_test, a_group_made_on_one_server_moves_the_other_and_a_removal_resets_it)
{
    krel::orvane_model& a = *servers[0];
    run_on(a, event(2, 120340012));
    run_on(a, event(3, 120340005, true));
    EXPECT_EQ(a.get_network_group_recipients(), (std::set<std::string>{"server-a", "server-b"}));
    for (const auto& [id, text] : {std::pair{120340007, "50601"}, {120340008, "50602"}, {120340009, "50603"}})
        run_on(a, port_edit(id, text));
    run_on(a, event(2, 120340010));
    deliver();
    EXPECT_EQ(ports(1), std::make_tuple(50601, 50602, 50603));
    EXPECT_EQ(ports(0), std::make_tuple(50601, 50602, 50603));
    EXPECT_EQ(servers[1]->get_project().show_interface().get_settings().get_clock().get_sync_port(), 50602);

    // A reply long after nobody asked moves nothing.
    now += krel::orvane_model::discovery_reply_window_ms + 1;
    servers[1]->get_network_group_ports() = {50701, 50702, 50703, 0};
    inbox[0].emplace_back("<server_discovery_reply>\n<server_name>server-b</server_name><recipients>server-a|server-b"
                          "</recipients><ports>50701|50702|50703|0</ports></server_discovery_reply>\n",
                          address(1));
    deliver();
    EXPECT_EQ(ports(0), std::make_tuple(50601, 50602, 50603));

    a.get_project().get_or_create_orvane_data("server-b");
    a.select_server("server-b");
    run_on(a, event(2, 120340014));
    deliver();
    EXPECT_EQ(ports(1), std::make_tuple(4997, 4998, 4999));
    EXPECT_EQ(servers[1]->get_network().hosts, std::vector<std::string>{"server-b"});
    EXPECT_EQ(ports(0), std::make_tuple(50601, 50602, 50603));
    EXPECT_NE(std::find(a.get_network().hosts.begin(), a.get_network().hosts.end(), "server-a"),
              a.get_network().hosts.end());
}

} // namespace
