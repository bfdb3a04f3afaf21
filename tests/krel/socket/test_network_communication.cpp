#include "krel/config_singleton_impl.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/socket/network_communication.h"
#include "krel/socket/tcp_client.h"
#include "krel/socket/tcp_server.h"
#include "krel/timing/clock.h"
#include "tests/krel/socket/network_communication_access.h"
#include "tests/krel/socket/show_control_frame_loop.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace krel::socket
{

namespace
{

using access = network_communication_test_access;
const std::string command_3 = "<qyx> CUE_EXEC_ID 3 </qyx>";
const std::string reply_3 = "<qyx_response> CUE_EXEC_ID 3 </qyx_response>";

class network_communication_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
        network_adapter_manager::instance()->update();
        config_singleton::instance()->set_toggle(26, true);
        test::write_text_file(path, "<hosts_list>\n</hosts_list>\n");
    }
    void TearDown() override
    {
        communication.reset();
        config_singleton::instance()->set_toggle(26, true);
        network_adapter_manager::destroy_instance();
        log_capture::TearDown();
    }

    network_communication& make(const std::string& name = "alpha")
    {
        network_communication::settings options;
        options.config_path = path;
        options.computer_name = [name] { return name; };
        communication = std::make_unique<network_communication>(55514, options);
        return *communication;
    }

    size_t count_logged(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& m : messages())
            n += m.message.find(text) != std::string::npos;
        return n;
    }

    test::temp_directory folder;
    const std::string path = folder.file("network_config.dat");
    std::unique_ptr<network_communication> communication;
};

TEST_F(network_communication_test, every_show_control_client_receives_every_reply_and_nothing_else)
{
    auto& c = make();
    EXPECT_EQ(c.get_group_address(), "236.11.11.8");
    auto& server = access::show_control(c);
    frame_loop loop(c);
    loop.start();

    test::python_peer python;
    ASSERT_TRUE(python.ok("udp group 236.11.11.8 50503 10.77.0.1"));
    ASSERT_TRUE(python.ok("tcp py 10.77.0.1 50503"));
    test::peer_process nc({"nc", "10.77.0.1", "50503"});
    test::peer_process socat({"socat", "STDIO", "TCP:10.77.0.1:50503"});
    ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 3; }, 10000));

    nc.write(command_3 + "\n");
    socat.write(command_3 + "\r\n");
    ASSERT_TRUE(python.ok("send py " + test::to_hex(command_3 + "\r\n")));
    ASSERT_TRUE(python.ok("udp cmd 10.77.0.1 0"));
    ASSERT_TRUE(python.ok("sendto cmd 10.77.0.1 50503 " + test::to_hex(command_3)));

    const std::string line = reply_3 + "\n";
    std::string expected;
    for (int i = 0; i < 4; ++i)
        expected += line;
    ASSERT_TRUE(nc.wait_for_size(expected.size(), 20000)) << nc.output();
    ASSERT_TRUE(socat.wait_for_size(expected.size(), 20000)) << socat.output();
    EXPECT_EQ(python.command("read py " + std::to_string(expected.size())), "ok " + test::to_hex(expected));
    for (int i = 0; i < 4; ++i)
    {
        const std::string datagram = python.command("recvfrom group");
        EXPECT_EQ(datagram.substr(datagram.rfind(' ') + 1), test::to_hex(reply_3));
    }

    // Keep-alive checks and the replies that came back over the group pass:
    // still nothing else reaches the clients.
    const int64_t checks = server.get_validity_check_count();
    ASSERT_TRUE(test::wait_until([&] { return server.get_validity_check_count() >= checks + 2; }, 10000));
    ASSERT_TRUE(test::wait_until(
        [&]
        {
            const auto seen = loop.seen();
            return std::count(seen.begin(), seen.end(), reply_3) >= 4;
        },
        10000));
    ASSERT_TRUE(python.ok("tcp last 10.77.0.1 50503"));
    ASSERT_TRUE(python.ok("send last " + test::to_hex("<qyx> END </qyx>\n")));
    const std::string end = "<qyx_response> END </qyx_response>\n";
    ASSERT_TRUE(nc.wait_for_size(expected.size() + end.size(), 20000));
    ASSERT_TRUE(socat.wait_for_size(expected.size() + end.size(), 20000));
    EXPECT_EQ(nc.output(), expected + end);
    EXPECT_EQ(socat.output(), expected + end);
    EXPECT_EQ(python.command("read py " + std::to_string(end.size())), "ok " + test::to_hex(end));
    EXPECT_EQ(python.command("drain py"), "ok ");
    EXPECT_EQ(loop.executed(), 5);
}

// One call takes the lines and every datagram waiting: a stranger's flood,
// refused unread, does not starve the admitted senders.
TEST_F(network_communication_test, each_call_takes_every_tcp_line_and_every_waiting_datagram)
{
    auto& c = make();
    c.set_show_control_sources({"10.77.0.1/32"});
    c.get_show_control_udp_message(); // binds the show-control socket
    test::python_peer python;
    ASSERT_TRUE(python.ok("tcp py 10.77.0.1 50503 - 10.77.0.1"));
    ASSERT_TRUE(python.ok("send py " + test::to_hex("line 1\nline 2\n")));
    ASSERT_TRUE(test::wait_until([&] { return access::show_control(c).get_received_count() == 2; }, 10000));

    ASSERT_TRUE(python.ok("udp stranger 127.0.0.1 0"));
    ASSERT_TRUE(python.ok("udp cmd 10.77.0.1 0"));
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(python.ok("sendto stranger 10.77.0.1 50503 " + test::to_hex("<qyx> STOP </qyx>")));
    for (const char* datagram : {"", "first", "second"})
        ASSERT_TRUE(python.ok("sendto cmd 10.77.0.1 50503 " + test::to_hex(datagram)));
    // Sent to an address of this machine, each is queued by the time the
    // peer answers.
    // The empty datagram is taken and not returned.
    EXPECT_EQ(c.get_show_control_udp_message(), (std::vector<std::string>{"line 1", "line 2", "first", "second"}));
    EXPECT_TRUE(c.get_show_control_udp_message().empty());
    EXPECT_TRUE(logged("Show control UDP : texts from 127.0.0.1 are refused"));
}

TEST_F(network_communication_test, a_port_change_moves_tcp_at_once_and_udp_at_the_next_receive)
{
    auto& c = make();
    c.get_show_control_udp_message();
    ASSERT_GE(test::socket_receive_queue(false, 50503), 0);
    c.set_show_control_port(50603);
    test::python_peer python;
    EXPECT_TRUE(python.ok("tcp moved 10.77.0.1 50603"));
    EXPECT_EQ(python.command("tcp old 10.77.0.1 50503").rfind("error", 0), 0u);
    EXPECT_GE(test::socket_receive_queue(false, 50503), 0);
    EXPECT_EQ(test::socket_receive_queue(false, 50603), -1);

    c.get_show_control_udp_message();
    EXPECT_EQ(test::socket_receive_queue(false, 50503), -1);
    EXPECT_GE(test::socket_receive_queue(false, 50603), 0);
    ASSERT_TRUE(python.ok("udp cmd 10.77.0.1 0"));
    ASSERT_TRUE(python.ok("sendto cmd 10.77.0.1 50603 " + test::to_hex("here")));
    std::vector<std::string> got;
    ASSERT_TRUE(test::wait_until(
        [&]
        {
            got = c.get_show_control_udp_message();
            return !got.empty();
        },
        10000));
    EXPECT_EQ(got, std::vector<std::string>{"here"});
}

// A client in the middle of a connection attempt is re-pointed too: left
// on the old port it would dial it for good.
TEST_F(network_communication_test, a_tcp_port_change_keeping_the_clients_moves_a_client_that_is_connecting)
{
    test::write_text_file(path, "<hosts_list>\nsilent\n</hosts_list>\n");
    auto& c = make();
    c.register_host("silent", "10.77.0.50", "silent"); // nobody answers there
    c.set_enabled(true);
    const tcp_client* client = nullptr;
    ASSERT_TRUE(test::wait_until(
        [&]
        {
            const auto clients = access::client_objects(c);
            client = clients.count("silent") ? clients.at("silent") : nullptr;
            return client != nullptr && client->is_connecting();
        },
        10000));
    c.set_tcp_port(50611, true);
    EXPECT_EQ(access::client_objects(c).at("silent"), client);
    EXPECT_EQ(client->get_port(), 50611);
    EXPECT_EQ(access::data(c).get_port(), 50611);
}

// Clients that trickle, never read, idle by the hundred or reset in the
// middle of a reply: the frame keeps turning and the others get every reply.
TEST_F(network_communication_test, hostile_show_control_clients_stall_neither_the_frame_nor_the_others)
{
    auto& c = make();
    auto& server = access::show_control(c);
    frame_loop loop(c);
    loop.start();
    ASSERT_TRUE(test::add_show_address("10.77.0.5"));
    test::python_peer good;
    ASSERT_TRUE(good.ok("tcp good 10.77.0.1 50503 - 10.77.0.5"));

    test::python_peer hostile;
    ASSERT_TRUE(hostile.ok("tcp deaf 10.77.0.1 50503 1024"));
    ASSERT_TRUE(hostile.ok("tcp loris 10.77.0.1 50503"));
    ASSERT_TRUE(hostile.ok("tcp resetter 10.77.0.1 50503"));
    int idle = 0;
    for (; idle < 200; ++idle)
        ASSERT_TRUE(hostile.ok("tcp idle" + std::to_string(idle) + " 127.0.0.1 50503"));
    // Past the limit per address each new one took the place of an idle one
    // of its address: the address never holds more than its share.
    ASSERT_TRUE(test::wait_until(
        [&] {
            return logged("closes client 127.0.0.1 : its address has all its connections and it never ended");
        },
        10000));

    // A long command: its reply is long too; the resetter aborts while it comes.
    const std::string long_command = "<qyx>" + std::string(60000, 'L') + "</qyx>";
    ASSERT_TRUE(hostile.ok("send resetter " + test::to_hex(long_command + "\n")));
    ASSERT_TRUE(hostile.ok("read resetter 1"));
    ASSERT_TRUE(hostile.ok("reset resetter"));

    const std::string big(2000, 'x');
    std::string expected;
    for (int i = 0; i < 300; ++i)
    {
        // The trickler never sends a delimiter.
        if (i % 10 == 0)
            hostile.command("send loris " + test::to_hex(std::string(3000, 'z')));
        const std::string text = "<qyx> " + std::to_string(i) + big + " </qyx>";
        ASSERT_TRUE(good.ok("send good " + test::to_hex(text + "\n")));
        expected += "<qyx_response> " + std::to_string(i) + big + " </qyx_response>\n";
    }
    std::string got;
    ASSERT_TRUE(test::wait_until(
        [&]
        {
            const std::string answer = good.command("drain good");
            got += test::from_hex(answer.substr(3));
            const std::string long_reply = "<qyx_response>" + std::string(60000, 'L') + "</qyx_response>\n";
            return got.size() >= expected.size() + long_reply.size();
        },
        60000));
    // The long reply came first (its command came first), then every other.
    EXPECT_EQ(got.substr(got.size() - expected.size()), expected);
    EXPECT_TRUE(hostile.ok("closed loris"));
    EXPECT_TRUE(logged("sent more than 65536 bytes without the line delimiter. The connection is closed."));
    const int64_t frames = loop.frames();
    ASSERT_TRUE(test::wait_until([&] { return loop.frames() > frames + 10; }, 10000));
    EXPECT_LE(server.get_client_count(), 66);
}

// Lines the frame does not take wait (their senders held back by TCP):
// every line of every client arrives, each client's in its order.
TEST_F(network_communication_test, show_control_lines_the_frame_does_not_take_wait_and_none_is_lost)
{
    auto& c = make();
    test::python_peer python;
    std::string lines[3];
    for (int client = 0; client < 3; ++client)
    {
        for (int i = 0; i < 3000; ++i)
            lines[client] += std::to_string(client * 10000 + i) + "\n";
        ASSERT_TRUE(python.ok("tcp c" + std::to_string(client) + " 10.77.0.1 50503"));
    }
    for (int client = 0; client < 3; ++client)
        ASSERT_TRUE(python.ok("send c" + std::to_string(client) + " " + test::to_hex(lines[client])));
    std::vector<int> got[3];
    size_t total = 0;
    ASSERT_TRUE(test::wait_until(
        [&]
        {
            // A frame that takes at most 500 lines.
            const auto taken = c.get_show_control_udp_message(500);
            EXPECT_LE(taken.size(), 500u);
            for (const std::string& line : taken)
            {
                const int n = std::stoi(line);
                got[n / 10000].push_back(n % 10000);
            }
            total += taken.size();
            return total >= 9000;
        },
        30000));
    for (int client = 0; client < 3; ++client)
    {
        ASSERT_EQ(got[client].size(), 3000u) << client;
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(got[client][size_t(i)], i) << client;
    }
    EXPECT_EQ(count_logged("Data will be lost"), 0u);
}

TEST_F(network_communication_test, the_server_info_channel_follows_option_26_and_the_offline_switch)
{
    auto& c = make();
    test::python_peer python;
    ASSERT_TRUE(python.ok("udp group 236.11.11.8 55514 10.77.0.1"));
    ASSERT_TRUE(python.ok("udp sender 10.77.0.1 0"));
    // The multicast form from the start: the receive socket is in the group
    // (this sender is not), and datagrams go to the group.
    c.send_udp_message("info 1");
    EXPECT_EQ(python.command("recvfrom group"), "ok 10.77.0.1 " + test::to_hex("info 1"));
    ASSERT_TRUE(python.ok("sendto sender 236.11.11.8 55514 " + test::to_hex("from a peer")));
    EXPECT_EQ(python.command("recvfrom group"), "ok 10.77.0.1 " + test::to_hex("from a peer"));
    // Our own datagram comes back first; then the peer's.
    std::vector<std::string> got;
    ASSERT_TRUE(test::wait_until(
        [&]
        {
            const std::string text = c.get_udp_message();
            if (!text.empty())
                got.push_back(text);
            return got.size() == 2;
        },
        10000))
        << testing::PrintToString(got);
    EXPECT_EQ(got, (std::vector<std::string>{"info 1", "from a peer"}));

    // Offline: nothing is sent, and what arrives is taken and dropped.
    c.set_offline(true);
    c.send_udp_message("never");
    ASSERT_TRUE(python.ok("sendto sender 236.11.11.8 55514 " + test::to_hex("dropped")));
    EXPECT_EQ(python.command("recvfrom group"), "ok 10.77.0.1 " + test::to_hex("dropped"));
    ASSERT_TRUE(test::wait_until([&] { return test::socket_receive_queue(false, 55514) > 0; }, 10000));
    EXPECT_EQ(c.get_udp_message(), "");
    c.set_offline(false);
    c.send_udp_message("after");
    EXPECT_EQ(python.command("recvfrom group"), "ok 10.77.0.1 " + test::to_hex("after"));

    // Option 26 off: the broadcast form, from the next send on.
    config_singleton::instance()->set_toggle(26, false);
    ASSERT_TRUE(python.ok("udp broadcast 10.77.0.255 55514"));
    c.send_udp_message("info 2");
    EXPECT_EQ(c.get_group_address(), "10.77.0.255");
    EXPECT_EQ(python.command("recvfrom broadcast"), "ok 10.77.0.1 " + test::to_hex("info 2"));
}

// Server-to-server messages carry project data: only registered hosts get
// them, and a flood of announced names cannot grow the host maps.
TEST_F(network_communication_test, server_messages_reach_only_registered_hosts_and_the_host_maps_stay_bounded)
{
    auto& c = make();
    auto& data = access::data(c);
    data.set_validity_check_interval(0); // no keep-alive probe between the messages read here
    test::python_peer python;
    ASSERT_TRUE(python.ok("tcp stranger 127.0.0.1 50501"));
    EXPECT_TRUE(python.ok("closed stranger"));
    EXPECT_TRUE(test::wait_until(
        [&] { return count_logged("closes client 127.0.0.1 : not a known host") > 0; }, 10000));

    // Announced but not a configured host: still refused.
    c.register_host("peer", "127.0.0.1", "peer");
    ASSERT_TRUE(python.ok("tcp unlisted 127.0.0.1 50501"));
    EXPECT_TRUE(python.ok("closed unlisted"));
    c.add_host("peer");
    ASSERT_TRUE(python.ok("tcp peer 127.0.0.1 50501"));
    ASSERT_TRUE(test::wait_until([&] { return data.get_client_count() == 1; }, 10000));
    c.send_tcp_message("project");
    const std::string expected = std::string("project") + inter_server_delimiter;
    EXPECT_EQ(python.command("read peer " + std::to_string(expected.size())), "ok " + test::to_hex(expected));

    c.add_host("beta");
    c.register_host("beta", "10.77.0.2", "beta");
    for (int i = 0; i < 1000; ++i)
        c.register_host("flood" + std::to_string(i),
                        "10.66." + std::to_string(i / 250) + "." + std::to_string(i % 250), "x");
    EXPECT_LE(c.get_detected_hosts().size(), network_communication::max_registered_hosts);
    EXPECT_EQ(c.get_host_ip("beta"), "10.77.0.2");
    EXPECT_EQ(c.get_host_ip("alpha"), "10.77.0.1");
    EXPECT_EQ(c.get_host_ip("flood0"), "");
}

TEST_F(network_communication_test, an_adapter_switch_restarts_the_servers_and_publishes_empty_lists)
{
    auto& c = make();
    const int32_t show_id = c.get_network_id();
    ASSERT_NE(show_id, 0);
    int published = 0;
    auto token = c.hosts_changed_.connect([&] { ++published; });
    test::python_peer python;
    ASSERT_TRUE(python.ok("tcp stays 10.77.0.1 50503"));
    ASSERT_TRUE(test::wait_until([&] { return access::show_control(c).get_client_count() == 1; }, 10000));

    // The current id, 0 and an id no adapter has change nothing.
    for (const int32_t id : {show_id, 0, 12345})
        c.set_network_id(id);
    EXPECT_EQ(published, 0);
    ASSERT_TRUE(python.ok("send stays " + test::to_hex("still\n")));
    ASSERT_TRUE(test::wait_until([&] { return access::show_control(c).get_received_count() == 1; }, 10000));

    ASSERT_TRUE(test::run_command("ip addr add 10.88.0.1/24 dev show0"));
    network_adapter_manager::instance()->update();
    const int32_t other = (10 << 24) | (88 << 16);
    c.set_network_id(other);
    EXPECT_EQ(c.get_network_id(), other);
    EXPECT_EQ(c.get_adapter_ip(), "10.88.0.1");
    EXPECT_EQ(c.get_own_name(), "alpha");
    EXPECT_EQ(c.get_group_address(), "236.11.11.8"); // option 26 is on
    EXPECT_EQ(published, 1);
    EXPECT_TRUE(c.get_connected_hosts().empty());
    EXPECT_TRUE(c.get_incoming_hosts().empty());
    EXPECT_TRUE(python.ok("closed stays"));

    config_singleton::instance()->set_toggle(26, false);
    c.set_network_id(show_id);
    EXPECT_EQ(c.get_group_address(), "10.77.0.255");
}

// Every client is told to stop before any is waited for, and an attempt to
// a silent host ends at once: destruction does not wait for the attempts.
TEST_F(network_communication_test, destruction_does_not_wait_for_hosts_that_never_answer)
{
    test::write_text_file(
        path, "<hosts_list>\n" +
                  []
                  {
                      std::string names;
                      for (int i = 0; i < 10; ++i)
                          names += "silent" + std::to_string(i) + "\n";
                      return names;
                  }() +
                  "</hosts_list>\n");
    auto& c = make();
    for (int i = 0; i < 10; ++i)
        c.register_host("silent" + std::to_string(i), "10.77.0." + std::to_string(50 + i), "");
    c.set_enabled(true);
    auto attempts = []
    {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        int count = 0;
        while (std::getline(table, line))
        {
            std::istringstream fields(line);
            std::string slot, local, peer, state;
            if (fields >> slot >> local >> peer >> state && state == "02" &&
                peer.find("004D0A:") != std::string::npos)
                ++count;
        }
        return count;
    };
    ASSERT_TRUE(test::wait_until([&] { return attempts() == 10; }, 4000));
    communication.reset();
    EXPECT_FALSE(logged("KREL_SOCKET_ERROR_TIMEDOUT"));
    EXPECT_TRUE(logged("Network Communication V3 : TCP connection closed\n"));
}

} // namespace
} // namespace krel::socket
