// The model's exchange with the other servers, through ends the test holds:
// the texts the peers and the server-information channel hand over, and what
// the model sends back.
#include "app/computer_data.h"
#include "app/orvane_model.h"
#include "app/orvane_utils.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/show/show_data.h"
#include "krel/show/show_interface.h"
#include "krel/system/compression.h"
#include "krel/undo_manager_impl.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

void set_zlib(bool on)
{
    std::istringstream text(std::string("<config_singleton> <zlib> ") + (on ? "1" : "0") +
                            " </zlib> </config_singleton>");
    krel::config_singleton::instance()->read(text);
}

std::string deflate(const std::string& text)
{
    std::istringstream source(text);
    std::string out;
    krel::system::compress_to_stream(source, out, 1, nullptr, 16384, false);
    return out;
}

class server_exchange_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        krel::kglui::kglui_interface::destroy_instance();
        char folder[] = "/tmp/velkran_exchange_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        krel::directory_manager::instance()->set_directory(6, folder_.string() + "/");
        krel::directory_manager::instance()->set_directory(11, folder_.string() + "/");
        model = std::make_unique<krel::orvane_model>();
        model->set_clock([this] { return now; });
        krel::orvane_model::exchange_channel channel;
        channel.take_tcp_messages = [this]
        {
            auto taken = std::move(tcp_in);
            tcp_in.clear();
            return taken;
        };
        channel.take_udp_message = [this](std::string& sender)
        {
            if (udp_in.empty())
                return std::string();
            auto [text, from] = udp_in.front();
            udp_in.erase(udp_in.begin());
            sender = from;
            return text;
        };
        channel.send_tcp_message = [this](const std::string& text) { tcp_out.push_back(text); };
        channel.send_udp_message = [this](const std::string& text) { udp_out.push_back(text); };
        channel.host_address = [this](const std::string& host)
        {
            const auto found = addresses.find(host);
            return found != addresses.end() ? found->second : std::string();
        };
        channel.own_address = [this] { return own_address; };
        model->set_exchange_channel(std::move(channel));
        local = model->get_local_orvane_id();
    }
    void TearDown() override
    {
        model.reset();
        set_zlib(false);
        krel::kglui::kglui_interface::destroy_instance();
        fs::remove_all(folder_);
        log_capture::TearDown();
    }
    // A listed peer "beta" at 10.77.0.2.
    void list_beta()
    {
        model->get_network().add_host("beta");
        addresses["beta"] = "10.77.0.2";
    }

    fs::path folder_;
    int64_t now = 100000;
    std::unique_ptr<krel::orvane_model> model;
    std::string local;
    std::vector<std::string> tcp_in, tcp_out, udp_out;
    std::vector<std::pair<std::string, std::string>> udp_in;
    std::map<std::string, std::string> addresses;
    std::string own_address = "10.77.0.1";
};

TEST(computer_data_test, the_text_is_written_as_the_record_says_and_reads_back)
{
    krel::computer_data d;
    d.cpu_usage = 12.5;
    d.memory_usage = 40;
    d.process_memory_usage = 123456;
    d.vram_usage = -1;
    d.vrec_usage = 0;
    d.disk_usage = 0.85;
    d.disk_bw = 1.0 / 3.0;
    d.gpu_usage = 0;
    d.gpu_temperature = 0;
    d.gsync = true;
    d.gsync_rate = 60;
    d.net = std::nan("");
    d.fps = 59.94;
    d.task = -1;
    d.status = 5;
    d.version = "11.5.13437";
    d.fmi = 58;
    d.fma = 61;
    const std::string plain = "5\n<computer_data>\n<host_name>\nalpha\n</host_name> <cpu_usage> 12.5 </cpu_usage> "
                              "<memory_usage> 40 </memory_usage> <process_memory_usage> 123456 "
                              "</process_memory_usage> <vram_usage> -1 </vram_usage> <vrec_usage> 0 </vrec_usage> "
                              "<disk_usage> 0.85 </disk_usage> <disk_bw> 0.333333 </disk_bw> <gpu_usage> 0 "
                              "</gpu_usage> <gpu_temperature> 0 </gpu_temperature> <gsync> 1 60 </gsync> <net> 0 "
                              "</net> <fps> 59.94 </fps> <task> -1 </task> <status> 5 </status> \n<version>\n"
                              "11.5.13437\n</version>";
    EXPECT_EQ(d.write("alpha", false), plain + "\n</computer_data>\n");
    d.master = true;
    EXPECT_EQ(d.write("alpha", true),
              plain + "\n<master/>\n<fmi> 58 </fmi> \n<fma> 61 </fma> \n</computer_data>\n");

    krel::computer_data back;
    std::string host;
    std::istringstream text(d.write("alpha", true));
    std::string type;
    std::getline(text, type);
    back.read(text, host);
    EXPECT_EQ(host, "alpha");
    EXPECT_EQ(back.disk_usage, 0.85);
    EXPECT_EQ(back.process_memory_usage, 123456u);
    EXPECT_TRUE(back.master);
    EXPECT_TRUE(back.gsync);
    EXPECT_EQ(back.gsync_rate, 60);
    EXPECT_EQ(back.status, 5);
    EXPECT_EQ(back.version, "11.5.13437");
    EXPECT_EQ(back.fma, 61);
}

TEST_F(server_exchange_test, computer_data_reaches_the_named_servers_record_plain_or_compressed)
{
    model->get_project().get_or_create_orvane_data("beta");
    krel::computer_data sent;
    sent.cpu_usage = 33;
    sent.master = true;
    sent.task = 0.5;
    const std::string text = sent.write("beta", false);
    tcp_in = {text};
    model->receive_system_state();
    const krel::orvane_data* beta = model->get_project().find_orvane_data("beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->state.cpu_usage, 33);
    EXPECT_TRUE(beta->state.master);
    EXPECT_EQ(beta->state.received_at, now);

    // Kind 8 around kind 5; a record without <task> keeps -1; another
    // server's name changes nothing here.
    std::string without_task = krel::computer_data{}.write("beta", false);
    without_task.erase(without_task.find("<task>"), std::string("<task> -1 </task> ").size());
    tcp_in = {"8 5 " + deflate(without_task.substr(2)), krel::computer_data{}.write("nobody", false)};
    model->receive_system_state();
    EXPECT_EQ(beta->state.cpu_usage, 0);
    EXPECT_EQ(beta->state.task, -1);
    EXPECT_FALSE(beta->state.master);
    EXPECT_EQ(model->get_project().find_orvane_data("nobody"), nullptr);

    // GET_SYSTEM_STATE answers this server's own record.
    std::vector<std::string> replies;
    std::vector<std::string> texts{"<orvane> GET_SYSTEM_STATE </orvane>"};
    model->set_show_control_channel([&] { return std::exchange(texts, {}); },
                                    [&](const std::string& r) { replies.push_back(r); });
    model->process_show_control_messages();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].rfind("5\n<computer_data>\n<host_name>\n" + local + "\n</host_name> <cpu_usage> ", 0), 0u)
        << replies[0];
    EXPECT_NE(replies[0].find("\n<version>\n11.5.13437\n</version>"), std::string::npos);
}

TEST_F(server_exchange_test, compressed_messages_are_bounded_and_never_nested)
{
    model->get_project().get_or_create_orvane_data("beta");
    krel::computer_data big;
    big.cpu_usage = 77;
    big.version = std::string(4096, 'v');
    const std::string body = big.write("beta", false).substr(2);
    model->set_peer_inflate_limit(1024);
    const std::string inner = "8 5 " + deflate(body);
    tcp_in = {"8 5 " + deflate(body), "8 8 " + deflate(inner), "8 5 not zlib at all"};
    model->receive_system_state();
    EXPECT_EQ(model->get_project().find_orvane_data("beta")->state.cpu_usage, 0);
    EXPECT_TRUE(logged("of kind 5 does not inflate whole within 1024 bytes (zlib -5) ; dropped."));
    EXPECT_TRUE(logged("of kind 5 is not a whole zlib stream (zlib -3) ; dropped."));

    // Within the limit the same message is read; nested once more it is not.
    model->set_peer_inflate_limit(size_t(1) << 20);
    tcp_in = {"8 8 " + deflate(inner)};
    model->receive_system_state();
    EXPECT_EQ(model->get_project().find_orvane_data("beta")->state.cpu_usage, 0);
    EXPECT_TRUE(logged("a compressed peer message inside another is dropped"));
    tcp_in = {inner};
    model->receive_system_state();
    EXPECT_EQ(model->get_project().find_orvane_data("beta")->state.cpu_usage, 77);
}

TEST_F(server_exchange_test, discovery_requests_are_answered_by_the_servers_they_name)
{
    const struct
    {
        std::string recipients;
        bool answered;
    } cases[] = {{"", true}, {"x " + local + " y", true}, {"someone-else", false}};
    for (const auto& c : cases)
    {
        udp_out.clear();
        udp_in = {{"<server_discovery_request>\n<recipients>" + c.recipients +
                       "</recipients><ports>50601|50602|50603</ports></server_discovery_request>\n",
                   "10.77.0.9"}};
        model->receive_system_state();
        if (c.answered)
        {
            ASSERT_EQ(udp_out.size(), 1u) << c.recipients;
            EXPECT_EQ(udp_out[0], "<server_discovery_reply>\n<server_name>" + local + "</server_name><recipients>" +
                                      c.recipients +
                                      "</recipients><ports>50601|50602|50603</ports></server_discovery_reply>\n");
        }
        else
            EXPECT_TRUE(udp_out.empty()) << c.recipients;
    }
}

TEST_F(server_exchange_test, a_discovery_reply_moves_the_ports_only_when_asked_for_in_range_and_from_a_listed_host)
{
    const auto reply = [this](const std::string& ports)
    {
        return "<server_discovery_reply>\n<server_name>gamma</server_name><recipients>" + local +
               "</recipients><ports>" + ports + "</ports></server_discovery_reply>\n";
    };
    const auto& network = model->get_network();
    const int32_t tcp = network.tcp_port;

    // Nobody asked: ignored.
    udp_in = {{reply("50601|50602|50603"), "10.77.0.3"}};
    model->receive_system_state();
    EXPECT_EQ(network.tcp_port, tcp);
    EXPECT_EQ(model->get_project().find_orvane_data("gamma"), nullptr);

    // A stranger's request is answered but opens no window: its own reply,
    // heard back, moves nothing.
    udp_in = {{"<server_discovery_request>\n<ports>\n5100|5101|5102\n</ports>\n</server_discovery_request>\n",
               "10.77.0.66"}};
    model->receive_system_state();
    ASSERT_EQ(udp_out.size(), 1u);
    udp_in = {{udp_out[0], own_address}, {reply("5100|5101|5102"), "10.77.0.66"}};
    udp_out.clear();
    model->receive_system_state();
    EXPECT_EQ(network.tcp_port, tcp);
    EXPECT_EQ(model->get_project().find_orvane_data("gamma"), nullptr);

    // This server asks: a server not listed yet joins, but moves no port.
    model->send_server_discovery_request("", "");
    ASSERT_EQ(udp_out.size(), 1u);
    EXPECT_EQ(udp_out[0], "<server_discovery_request>\n<ports>\n\n</ports>\n</server_discovery_request>\n");
    udp_in = {{reply("50601|50602|50603"), "10.77.0.3"}};
    model->receive_system_state();
    EXPECT_EQ(network.tcp_port, tcp);
    EXPECT_NE(model->get_project().find_orvane_data("gamma"), nullptr);
    EXPECT_NE(std::find(network.hosts.begin(), network.hosts.end(), "gamma"), network.hosts.end());
    EXPECT_TRUE(logged("the ports of a discovery reply from 10.77.0.3, not a listed host, are ignored"));

    // Listed, at the address it announced: its ports apply when in range.
    addresses["gamma"] = "10.77.0.3";
    for (const std::string bad : {"80|50602|50603", "50601|65535|50603", "50601|50602", "a|b|c", "50601|50602|4999"})
    {
        udp_in = {{reply(bad), "10.77.0.3"}};
        model->receive_system_state();
        EXPECT_EQ(network.tcp_port, tcp) << bad;
    }
    EXPECT_TRUE(logged("of a discovery reply are not 5000-65534 and are ignored"));
    udp_in = {{reply("50601|50602|50603"), "10.77.0.3"}};
    model->receive_system_state();
    EXPECT_EQ(network.tcp_port, 50601);
    EXPECT_EQ(network.udp_port, 50602);
    EXPECT_EQ(network.udp_show_control_port, 50603);

    // The window closes.
    now += krel::orvane_model::discovery_reply_window_ms + 1;
    udp_in = {{reply("50701|50702|50703"), "10.77.0.3"}};
    model->receive_system_state();
    EXPECT_EQ(network.tcp_port, 50601);
}

TEST_F(server_exchange_test, ring_changes_and_udp_events_are_taken_only_from_listed_hosts)
{
    list_beta();
    model->get_project().get_or_create_orvane_data("beta");
    model->get_project().get_or_create_orvane_data("gamma");
    model->get_network().add_host("gamma");
    const std::string remove_self = "<remove_server_from_ring>\n<recipients></recipients><server_name>" + local +
                                    "</server_name></remove_server_from_ring>\n";
    const std::string lock_event = [] {
        krel::kglui::event e(4, 10003024, int32_t(1));
        std::ostringstream xml;
        xml << e;
        return "<udp_event_message> " + xml.str() + " </udp_event_message>";
    }();

    // A stranger: nothing moves, nothing runs.
    udp_in = {{remove_self, "10.77.0.66"}};
    model->receive_system_state();
    udp_in = {{lock_event, "10.77.0.66"}};
    model->receive_system_state();
    udp_in = {{"<orvane_network_info>\nintruder\n</orvane_network_info>", "10.77.0.66"}};
    model->receive_system_state();
    EXPECT_EQ(model->get_input_lock_mode(), 0);
    EXPECT_EQ(model->get_project().find_orvane_data("intruder"), nullptr);
    EXPECT_NE(model->get_project().find_orvane_data("gamma"), nullptr);
    EXPECT_TRUE(logged("not a listed host, is ignored"));

    // The listed peer.
    udp_in = {{lock_event, "10.77.0.2"}};
    model->receive_system_state();
    EXPECT_EQ(model->get_input_lock_mode(), 1);
    udp_in = {{"<orvane_network_info>\ndelta\n</orvane_network_info>", "10.77.0.2"}};
    model->receive_system_state();
    EXPECT_NE(model->get_project().find_orvane_data("delta"), nullptr);
    udp_in = {{remove_self, "10.77.0.2"}};
    model->receive_system_state();
    const auto& network = model->get_network();
    EXPECT_EQ(network.hosts, std::vector<std::string>{local});
    EXPECT_EQ(network.tcp_port, 4997);
    EXPECT_EQ(network.udp_port, 4998);
    EXPECT_EQ(network.udp_show_control_port, 4999);
    EXPECT_EQ(model->get_project().get_orvane_ids(), std::vector<std::string>{local});
}

TEST_F(server_exchange_test, the_name_and_address_are_announced_once_a_second_while_the_address_is_known)
{
    own_address.clear();
    for (int k = 0; k < 4; ++k, now += 600)
        model->announce_name_and_address();
    EXPECT_TRUE(udp_out.empty());
    own_address = "10.77.0.1";
    for (int k = 0; k < 4; ++k, now += 600)
        model->announce_name_and_address();
    ASSERT_EQ(udp_out.size(), 2u);
    EXPECT_EQ(udp_out[0].rfind("<orvane_name_ip> <name/> ", 0), 0u);
    EXPECT_NE(udp_out[0].find(" <ip/> 10.77.0.1 </orvane_name_ip>\n"), std::string::npos);
}

TEST_F(server_exchange_test, peers_get_kind_one_compressed_with_zlib_and_events_always_plain)
{
    set_zlib(true);
    ASSERT_TRUE(krel::config_singleton::instance()->get_zlib());
    krel::kglui::event e(4, 10003024, int32_t(1));
    model->execute_event(e);
    model->send_project_to_peers();
    set_zlib(false);
    model->send_project_to_peers();
    ASSERT_EQ(tcp_out.size(), 3u);
    EXPECT_EQ(tcp_out[0], "2\n" + model->get_sent_to_peers().back());
    EXPECT_EQ(tcp_out[0].rfind("2\n<kglui_event_v2>", 0), 0u) << tcp_out[0];
    ASSERT_EQ(tcp_out[1].rfind("8 1 ", 0), 0u);
    ASSERT_EQ(tcp_out[2].rfind("1 V2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696\n<data>\n", 0), 0u);
    std::string inflated;
    ASSERT_EQ(krel::inflate_to_string(tcp_out[1].substr(4), inflated), 0);
    // The document holds the option itself, on in the first and off in the second.
    const size_t option = inflated.find("<zlib> 1 </zlib>");
    ASSERT_NE(option, std::string::npos);
    inflated.replace(option, 16, "<zlib> 0 </zlib>");
    EXPECT_TRUE(inflated == tcp_out[2].substr(2)) << "the compressed project differs from the plain one";

    // The show goes at most once per 300 ms, the first call starting the clock.
    tcp_out.clear();
    model->send_show_to_peers();
    now += 301;
    model->send_show_to_peers();
    now += 100;
    model->send_show_to_peers();
    ASSERT_EQ(tcp_out.size(), 1u);
    EXPECT_EQ(tcp_out[0].rfind("4 <show_interface>", 0), 0u) << tcp_out[0].substr(0, 40);
}

TEST_F(server_exchange_test, the_file_menus_synchronise_sends_the_project_and_the_io_modules_to_the_servers)
{
    // Through the dispatcher as a click on "Synchronize All Servers" arrives.
    krel::kglui::event e(4, 130001001, int32_t(0));
    model->execute_event(e);
    std::vector<std::string> kinds;
    for (const std::string& text : tcp_out)
        kinds.push_back(text.substr(0, text.find_first_of(" \n")));
    // The project (kind 1) and the io modules (kind 10), besides the click
    // itself forwarded as an event (kind 2).
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "1"), kinds.end()) << ::testing::PrintToString(kinds);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "10"), kinds.end()) << ::testing::PrintToString(kinds);
    const auto project = std::find(kinds.begin(), kinds.end(), "1") - kinds.begin();
    if (size_t(project) < tcp_out.size())
    {
        EXPECT_NE(tcp_out[size_t(project)].substr(0, 80).find("\n<data>\n"), std::string::npos)
            << tcp_out[size_t(project)].substr(0, 80);
    }
}

TEST_F(server_exchange_test, a_peers_event_runs_once_and_is_not_sent_back)
{
    krel::kglui::event e(4, 10003024, int32_t(2));
    e.id += 1000000000;
    std::ostringstream xml;
    xml << e;
    tcp_in = {"2\n" + xml.str()};
    model->receive_system_state();
    EXPECT_EQ(model->get_input_lock_mode(), 2);
    EXPECT_TRUE(tcp_out.empty());
    // A plain id (not a peer's copy) in a kind-2 message is not run.
    krel::kglui::event plain(4, 10003024, int32_t(1));
    std::ostringstream plain_xml;
    plain_xml << plain;
    tcp_in = {"2\n" + plain_xml.str()};
    model->receive_system_state();
    EXPECT_EQ(model->get_input_lock_mode(), 2);
}

TEST(server_exchange_names, a_shared_projects_name_is_one_plain_folder_name)
{
    const struct
    {
        const char* name;
        bool plain;
    } cases[] = {{"show", true},  {"Show 2026", true}, {"", false},      {".", false},  {"..", false},
                 {"../etc", false}, {"a/b", false},    {"a\\b", false},   {"/abs", false}, {"c:x", false}};
    for (const auto& c : cases)
        EXPECT_EQ(krel::orvane_model::is_plain_project_name(c.name), c.plain) << c.name;
}

TEST_F(server_exchange_test, a_shared_project_with_a_path_for_a_name_is_refused)
{
    model->get_project().vsync_fps = 33.0;
    std::ostringstream document;
    krel::orvane_model other;
    other.get_project().vsync_fps = 48.0;
    other.get_project().write(document);
    tcp_in = {"12\n../../escape\n0\n" + document.str()};
    model->receive_system_state();
    EXPECT_EQ(model->get_project().vsync_fps, 33.0);
    EXPECT_TRUE(logged("is refused: a project name is one plain folder name"));
}
} // namespace

namespace
{
// The show and a panel's mouse record, from one model to another through the
// texts the first sends.
TEST_F(server_exchange_test, the_show_and_mouse_records_reach_the_receiving_model)
{
    krel::orvane_model sender;
    int64_t sender_now = 5000;
    sender.set_clock([&] { return sender_now; });
    krel::orvane_model::exchange_channel out;
    out.send_tcp_message = [this](const std::string& text) { tcp_in.push_back(text); };
    sender.set_exchange_channel(out);

    sender.get_project().show_interface().get_settings().cross_fade_threshold_sec = 7.5;
    sender.send_show_to_peers();
    sender_now += krel::orvane_model::show_message_interval_ms + 1;
    sender.send_show_to_peers();
    krel::kglui::mouse_data data(10, 20, 30, 40, -1, 1, 20000127, {}, false, false, false);
    std::ostringstream mouse_xml;
    mouse_xml << data;
    sender.send_mouse_data_to_peers(mouse_xml.str());
    ASSERT_EQ(tcp_in.size(), 2u);
    EXPECT_EQ(tcp_in[1].rfind("7\n<mouse_data>", 0), 0u) << tcp_in[1].substr(0, 30);

    model->receive_system_state();
    EXPECT_EQ(model->get_project().show_interface().get_settings().cross_fade_threshold_sec, 7.5);
    ASSERT_EQ(model->get_received_mouse_data().size(), 1u);
    EXPECT_EQ(model->get_received_mouse_data()[0].item_id, 20000127);
}
} // namespace

namespace
{
TEST_F(server_exchange_test, a_cut_project_message_loads_nothing_and_a_whole_one_loads)
{
    krel::orvane_model sender;
    sender.get_project().vsync_fps = 48.0;
    std::ostringstream document;
    sender.get_project().write(document);
    const std::string whole = "1 " + document.str();
    model->get_project().vsync_fps = 33.0;
    tcp_in = {whole.substr(0, whole.size() / 2), "1 not a project"};
    model->receive_system_state();
    EXPECT_EQ(model->get_project().vsync_fps, 33.0);
    EXPECT_TRUE(logged("a project from a peer is not a whole project document"));
    tcp_in = {whole};
    model->receive_system_state();
    EXPECT_EQ(model->get_project().vsync_fps, 48.0);
}
} // namespace
