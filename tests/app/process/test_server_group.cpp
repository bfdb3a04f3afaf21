// Two servers, each its own process in its own network namespace: a group of
// servers made on one of them moves the ports of every server of the group,
// an output setting made on one reaches the other over the group's new data
// port, and a server taken out of the group goes back to its own ports and to
// a host list of itself.
#include "krel/gl/ui/kglui/event.h"
#include "tests/app/process/process_fixture.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace velkran_test;

class server_group_test : public process_test
{
  protected:
    // Events made on server A, as a remote client of A sends them.
    void send_to_a(const std::vector<krel::kglui::event>& events)
    {
        std::vector<std::string> texts;
        for (const krel::kglui::event& e : events)
        {
            std::ostringstream xml;
            xml << e;
            texts.push_back("<event> " + xml.str());
        }
        send_remote(texts);
    }

    static krel::kglui::event event(int32_t id, int32_t et, const std::string& s_id, const std::string& s = {},
                                    bool b = false, const std::string& sd = {})
    {
        krel::kglui::event e(4, id);
        e.et = et;
        e.s_id = s_id;
        e.s = s;
        e.b = b;
        e.sd = sd;
        return e;
    }

    // Prints the server-information datagrams heard on B's machine (B's own
    // included) that start with "<server_", as "SENDER HEX" lines, until
    // `count` of them came (60 s at most).
    static constexpr const char* group_listener = R"(
import socket, sys, time
count = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", 55514))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             socket.inet_aton("236.11.11.8") + socket.inet_aton("10.77.0.2"))
s.settimeout(1)
print("ready", flush=True)
deadline = time.time() + 60
seen = 0
while seen < count and time.time() < deadline:
    try:
        data, sender = s.recvfrom(65536)
    except socket.timeout:
        continue
    if data.startswith(b"<server_"):
        seen += 1
        print(sender[0], data.hex(), flush=True)
)";

    // The lines the listener printed: sender and text.
    std::vector<std::pair<std::string, std::string>> datagrams(const fs::path& file)
    {
        std::vector<std::pair<std::string, std::string>> found;
        std::istringstream lines(read_file(file));
        std::string line;
        while (std::getline(lines, line))
        {
            std::istringstream fields(line);
            std::string sender, hex;
            if (fields >> sender >> hex)
                found.emplace_back(sender, from_hex(hex));
        }
        return found;
    }
};

// This process becomes server A's machine for the case (the fixture takes it
// back to its own network afterwards).
TEST_F(server_group_test, a_group_made_on_a_moves_both_servers_ports_carries_an_output_change_and_lets_b_go)
{
    two_servers servers;
    start_two_servers(servers);
    if (IsSkipped() || HasFatalFailure())
        return;
    const started& a = servers.a;
    const started& b = servers.b;

    // A listener on B's machine sees the request from A and the replies.
    const fs::path listener = base_ / "group_listener.py";
    std::ofstream(listener) << group_listener;
    const fs::path heard = base_ / "heard.out";
    run(servers.in_b("/usr/bin/python3 " + listener.string() + " 3 > " + heard.string() + " 2>&1 &"));
    ASSERT_TRUE(wait_until(servers, [&] { return read_file(heard).rfind("ready", 0) == 0; })) << read_file(heard);

    // The group: both servers, the three ports of the group, then "Apply".
    send_to_a({event(120340013, 3, "server-a", {}, true), event(120340013, 3, "server-b", {}, true),
               event(120340007, 7, {}, "50601", false, "50501"), event(120340008, 7, {}, "50602", false, "50502"),
               event(120340009, 7, {}, "50603", false, "50503"), event(120340010, 4, {})});

    // Each server answers the request: both are recipients, and both take
    // the replies, so the data connections come back on the group's port.
    ASSERT_TRUE(wait_until(servers, [&] {
        return count_of(read_file(a.out), "(50601) - accepts new client 10.77.0.2") >= 1 &&
               count_of(read_file(b.out), "(50601) - accepts new client 10.77.0.1") >= 1;
    })) << read_file(a.out) << read_file(b.out) << read_file(heard);

    const std::string request = "<server_discovery_request>\n<recipients>\nserver-a|server-b\n</recipients>\n"
                                "<ports>\n50601|50602|50603|0\n</ports>\n</server_discovery_request>\n";
    const auto reply = [](const std::string& name)
    {
        return "<server_discovery_reply>\n<server_name>" + name +
               "</server_name><recipients>server-a|server-b</recipients><ports>50601|50602|50603|0</ports>"
               "</server_discovery_reply>\n";
    };
    ASSERT_TRUE(wait_until(servers, [&] { return datagrams(heard).size() >= 3; })) << read_file(heard);
    std::map<std::string, std::string> by_sender;
    for (const auto& [sender, text] : datagrams(heard))
        by_sender[sender] += text;
    EXPECT_EQ(by_sender["10.77.0.1"], request + reply("server-a"));
    EXPECT_EQ(by_sender["10.77.0.2"], reply("server-b"));

    // An output change on A, for B's record, over the new connection; the
    // input lock that follows it on the same connection tells when B has it.
    send_to_a({event(40019, 7, "server-b", "1200"), krel::kglui::event(4, 10003024, int32_t(1))});
    ASSERT_TRUE(wait_until(servers, [&] {
        return count_of(read_file(b.out), "input lock mode 1 (from another server)") >= 1;
    })) << read_file(b.out);

    // A takes B out of the group: B goes back to its own ports (its data
    // server leaves the group's port).
    send_to_a({event(120340014, 4, "server-b")});
    ASSERT_TRUE(wait_until(servers, [&] {
        return count_of(read_file(b.out), "TCP-server (50601): closing all connections") >= 1;
    })) << read_file(b.out);

    kill(a.pid, SIGTERM);
    kill(b.pid, SIGTERM);
    EXPECT_EQ(wait_for(a), 0);
    EXPECT_EQ(wait_for(b), 0);

    const fs::path config = fs::path("projects") / "default" / "config";
    const std::string network_a = read_file(servers.home_a / config / "network_config.dat");
    const std::string network_b = read_file(servers.home_b / config / "network_config.dat");
    EXPECT_NE(network_b.find("<hosts_list>\nserver-b\n</hosts_list>\n"), std::string::npos) << network_b;
    EXPECT_NE(network_b.find("<tcp_port> 4997 </tcp_port>"), std::string::npos) << network_b;
    EXPECT_NE(network_b.find("<udp_port> 4998 </udp_port>"), std::string::npos) << network_b;
    EXPECT_NE(network_b.find("<udp_show_control_port> 4999 </udp_show_control_port>"), std::string::npos)
        << network_b;
    // A stays on the group's ports and lets B go from its hosts.
    EXPECT_NE(network_a.find("<hosts_list>\nserver-a\n</hosts_list>\n"), std::string::npos) << network_a;
    EXPECT_NE(network_a.find("<tcp_port> 50601 </tcp_port>"), std::string::npos) << network_a;
    EXPECT_NE(network_a.find("<udp_port> 50602 </udp_port>"), std::string::npos) << network_a;
    EXPECT_NE(network_a.find("<udp_show_control_port> 50603 </udp_show_control_port>"), std::string::npos)
        << network_a;

    // B's own record keeps the width set on A.
    const std::string project_b = read_file(servers.home_b / config / "default_save.ovd");
    EXPECT_NE(project_b.find("<projector_resolution_x> 1200 </projector_resolution_x>"), std::string::npos)
        << project_b.substr(0, 4000);
}
} // namespace
