#include "krel/socket/tcp_server.h"
#include "krel/timing/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace krel::socket
{
namespace
{

constexpr int port = 50700;
const std::string probe = std::string("?") + inter_server_delimiter;

class tcp_server_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
    }

    size_t count_logged(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& m : messages())
            n += m.message.find(text) != std::string::npos;
        return n;
    }

    // Every message the server gathered, until `count` have come.
    static std::vector<std::string> gather(tcp_server& server, size_t count)
    {
        std::vector<std::string> all;
        test::wait_until(
            [&]
            {
                for (auto& m : server.get_received_messages())
                    all.push_back(m);
                return all.size() >= count;
            },
            10000);
        return all;
    }

    // Sends the pieces one after the other, each read by the server before
    // the next one leaves, so that every piece arrives in a read of its own.
    static void send_in_reads(test::python_peer& peer, const std::string& name, int local_port,
                              const std::vector<std::string>& pieces)
    {
        for (const auto& piece : pieces)
        {
            ASSERT_TRUE(peer.ok("send " + name + " " + test::to_hex(piece)));
            ASSERT_TRUE(test::wait_until(
                [&] { return test::socket_receive_queue(true, port, local_port) == 0; }, 10000));
        }
    }

    static int local_port_of(const std::string& answer) { return std::stoi(answer.substr(3)); }
};

struct framing_case
{
    const char* name;
    std::string delimiter;
    std::vector<std::string> pieces;
    std::vector<std::string> expected;
};

TEST_F(tcp_server_test, cuts_each_stream_into_messages_at_its_delimiter)
{
    const std::string uuid = inter_server_delimiter;
    const std::vector<framing_case> cases = {
        {"line split over two reads", "\n", {"first\nsec", "ond\n"}, {"first", "second"}},
        {"two delimiters in a row give an empty message", "\n", {"a\n\nb\n"}, {"a", "", "b"}},
        {"a delimiter split over two reads",
         "</quorvel>",
         {"{x}</quo", "rvel>{y}</quorvel>"},
         {"{x}", "{y}"}},
        {"the probe is dropped", uuid, {"one" + uuid + probe + "two" + uuid}, {"one", "two"}},
        {"the probe is dropped when split",
         uuid,
         {"one" + uuid + "?UUID_3989", uuid.substr(9) + "two" + uuid},
         {"one", "two"}},
        {"an empty delimiter makes each read a message", "", {"abc", "de\nf"}, {"abc", "de\nf"}},
    };
    tcp_server server(port);
    test::python_peer peer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.set_line_delimiter(c.delimiter);
        const std::string answer = peer.command(std::string("tcp ") + "c 127.0.0.1 " + std::to_string(port));
        ASSERT_EQ(answer.rfind("ok", 0), 0u) << answer;
        send_in_reads(peer, "c", local_port_of(answer), c.pieces);
        EXPECT_EQ(gather(server, c.expected.size()), c.expected);
        ASSERT_TRUE(peer.ok("close c"));
        ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 0; }, 10000));
    }
}

// A peer that never reads keeps the newest messages, in order; the oldest
// go, with one warning per 5 s for the whole process.
TEST_F(tcp_server_test, a_full_send_queue_drops_the_oldest_and_warns_at_most_every_five_seconds)
{
    timing::manual_clock clock(900'000'000);
    timing::set_clock_source(&clock);
    {
        tcp_server server(port);
        server.set_max_buffered_messages(5);
        server.set_validity_check_interval(0);
        test::python_peer peer;
        ASSERT_TRUE(peer.ok("tcp c 127.0.0.1 " + std::to_string(port) + " 2048"));
        ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 1; }, 10000));

        const std::string filler(8000, 'x');
        auto send_numbered = [&](int from, int to)
        {
            for (int i = from; i < to; ++i)
                server.send_to_all(std::to_string(i) + ":" + filler);
        };
        const std::string warning = "send - internal buffer stack overflow. Data will be lost.";
        send_numbered(0, 400);
        EXPECT_EQ(count_logged(warning), 1u);
        clock.advance_ms(4999);
        send_numbered(400, 500);
        EXPECT_EQ(count_logged(warning), 1u);
        clock.advance_ms(1);
        send_numbered(500, 600);
        EXPECT_EQ(count_logged(warning), 2u);
        EXPECT_TRUE(logged("(127.0.0.1) : " + warning +
                           "\n(Note: This issue may have been triggered several times.)"));

        // What arrives is whole messages in order, ending with the newest.
        std::string stream;
        test::wait_until(
            [&]
            {
                const std::string answer = peer.command("drain c");
                stream += test::from_hex(answer.substr(3));
                return stream.find("599:" + filler + inter_server_delimiter) != std::string::npos;
            },
            20000);
        std::vector<int> numbers;
        const std::string delimiter = inter_server_delimiter;
        for (size_t at = 0, end = stream.find(delimiter); end != std::string::npos;
             at = end + delimiter.size(), end = stream.find(delimiter, at))
        {
            const std::string message = stream.substr(at, end - at);
            ASSERT_EQ(message.substr(message.find(':')), ":" + filler);
            numbers.push_back(std::stoi(message));
        }
        ASSERT_FALSE(numbers.empty());
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
        EXPECT_EQ(numbers.back(), 599);
        EXPECT_LT(numbers.size(), 600u);
    }
    timing::set_clock_source(nullptr);
}

TEST_F(tcp_server_test, a_full_receive_queue_drops_the_oldest_and_logs_every_drop)
{
    tcp_server server(port);
    server.set_line_delimiter("\n");
    server.set_max_buffered_messages(3);
    test::python_peer peer;
    ASSERT_TRUE(peer.ok("tcp c 127.0.0.1 " + std::to_string(port)));
    ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 1; }, 10000));
    // One read brings ten messages: the peer keeps the newest three.
    std::string lines;
    for (int i = 0; i < 10; ++i)
        lines += "m" + std::to_string(i) + "\n";
    ASSERT_TRUE(peer.ok("send c " + test::to_hex(lines)));
    const auto got = gather(server, 3);
    EXPECT_EQ(got, (std::vector<std::string>{"m7", "m8", "m9"}));
    EXPECT_EQ(count_logged("(127.0.0.1) : receive - internal buffer stack overflow. Data will be lost."), 7u);
}

TEST_F(tcp_server_test, set_port_restarts_only_for_another_port)
{
    tcp_server server(port);
    server.set_line_delimiter("\n");
    test::python_peer peer;
    ASSERT_TRUE(peer.ok("tcp c 127.0.0.1 " + std::to_string(port)));
    server.set_port(port); // the same port: the connection stays
    ASSERT_TRUE(peer.ok("send c " + test::to_hex("still here\n")));
    EXPECT_EQ(gather(server, 1), std::vector<std::string>{"still here"});

    server.set_port(port + 1);
    EXPECT_EQ(server.get_port(), port + 1);
    EXPECT_TRUE(peer.ok("closed c")); // every peer of the old port was closed
    EXPECT_EQ(peer.command("tcp d 127.0.0.1 " + std::to_string(port)).rfind("error", 0), 0u);
    ASSERT_TRUE(peer.ok("tcp e 127.0.0.1 " + std::to_string(port + 1)));
    ASSERT_TRUE(peer.ok("send e " + test::to_hex("moved\n")));
    EXPECT_EQ(gather(server, 1), std::vector<std::string>{"moved"});
}

TEST_F(tcp_server_test, send_to_reaches_one_address_and_the_client_list_follows_the_peers)
{
    tcp_server server(port);
    server.set_line_delimiter("\n");
    test::python_peer peer;
    ASSERT_TRUE(peer.ok("tcp local 127.0.0.1 " + std::to_string(port)));
    ASSERT_TRUE(peer.ok("tcp show 10.77.0.1 " + std::to_string(port) + " - 10.77.0.1"));
    // The list is rebuilt by the server's loop: it follows the peers.
    ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 2; }, 10000));
    auto addresses = server.get_client_addresses();
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses, (std::vector<std::string>{"10.77.0.1", "127.0.0.1"}));

    server.send_to("nobody", "10.77.0.99");
    server.send_to("for show", "10.77.0.1");
    server.send_to_all("for all");
    EXPECT_EQ(peer.command("read show 17"), "ok " + test::to_hex("for show\nfor all\n"));
    EXPECT_EQ(peer.command("read local 8"), "ok " + test::to_hex("for all\n"));

    ASSERT_TRUE(peer.ok("close local"));
    ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 1; }, 10000));
}

// The keep-alive probe frames as a message only where the inter-server
// delimiter cuts the stream; elsewhere dead peers are found without writing.
TEST_F(tcp_server_test, the_probe_goes_only_into_streams_it_frames_and_dead_peers_still_go)
{
    tcp_server server(port);
    server.set_validity_check_interval(5);
    test::python_peer peer;
    ASSERT_TRUE(peer.ok("tcp framed 127.0.0.1 " + std::to_string(port)));
    EXPECT_EQ(peer.command("read framed " + std::to_string(probe.size())), "ok " + test::to_hex(probe));

    server.set_line_delimiter("\n");
    ASSERT_TRUE(peer.ok("close framed"));
    ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 0; }, 10000));
    ASSERT_TRUE(peer.ok("tcp lines 127.0.0.1 " + std::to_string(port)));
    ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 1; }, 10000));
    const int64_t checks = server.get_validity_check_count();
    ASSERT_TRUE(test::wait_until([&] { return server.get_validity_check_count() >= checks + 3; }, 10000));
    server.send_to_all("reply");
    EXPECT_EQ(peer.command("read lines 6"), "ok " + test::to_hex("reply\n"));
    EXPECT_EQ(peer.command("drain lines"), "ok ");

    // With the checks off, a peer that leaves is still removed.
    server.set_validity_check_interval(0);
    ASSERT_TRUE(peer.ok("close lines"));
    EXPECT_TRUE(test::wait_until([&] { return server.get_client_count() == 0; }, 10000));
}

TEST_F(tcp_server_test, a_message_without_its_delimiter_past_the_limit_drops_only_that_peer)
{
    tcp_server server(port);
    server.set_line_delimiter("\n");
    server.set_max_message_length(1000);
    test::python_peer peer;
    ASSERT_TRUE(peer.ok("tcp good 127.0.0.1 " + std::to_string(port)));
    ASSERT_TRUE(peer.ok("tcp loris 127.0.0.1 " + std::to_string(port)));
    // Trickled in small pieces, never a delimiter.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(peer.ok("send loris " + test::to_hex(std::string(100, 'z'))));
    EXPECT_TRUE(peer.ok("closed loris"));
    EXPECT_TRUE(logged(
        "(127.0.0.1) sent more than 1000 bytes without the line delimiter. The connection is closed."));
    ASSERT_TRUE(peer.ok("send good " + test::to_hex("fine\n")));
    EXPECT_EQ(gather(server, 1), std::vector<std::string>{"fine"});
}

TEST_F(tcp_server_test, connections_past_the_limits_are_refused)
{
    tcp_server server(port);
    server.set_max_peers(3, 2);
    test::python_peer peer;
    for (const char* name : {"a", "b"})
        ASSERT_TRUE(peer.ok(std::string("tcp ") + name + " 127.0.0.1 " + std::to_string(port)));
    ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 2; }, 10000));
    ASSERT_TRUE(peer.ok("tcp c 127.0.0.1 " + std::to_string(port)));
    EXPECT_TRUE(peer.ok("closed c")); // a third from the same address
    EXPECT_TRUE(logged("refuses client 127.0.0.1 : too many connections (2 from this address, 2 in all)"));
    ASSERT_TRUE(peer.ok("tcp d 10.77.0.1 " + std::to_string(port) + " - 10.77.0.1"));
    ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 3; }, 10000));
    ASSERT_TRUE(peer.ok("tcp e 10.77.0.1 " + std::to_string(port) + " - 10.77.0.1"));
    EXPECT_TRUE(peer.ok("closed e")); // a fourth in all
    EXPECT_EQ(server.get_client_count(), 3);
}

TEST_F(tcp_server_test, an_address_filter_closes_other_hosts_and_sends_them_nothing)
{
    tcp_server server(port);
    server.set_line_delimiter("\n");
    std::atomic<bool> local_known{true};
    server.set_address_filter([&](const std::string& address)
                              { return address == "10.77.0.1" || (address == "127.0.0.1" && local_known); });
    test::python_peer peer;
    ASSERT_TRUE(peer.ok("tcp stranger 10.77.0.1 " + std::to_string(port) + " - 127.0.0.1"));
    ASSERT_TRUE(peer.ok("tcp host 10.77.0.1 " + std::to_string(port) + " - 10.77.0.1"));
    ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 2; }, 10000));
    local_known = false;
    server.revalidate_peers();
    EXPECT_TRUE(peer.ok("closed stranger"));
    EXPECT_TRUE(logged("closes client 127.0.0.1 : not a known host"));
    server.send_to_all("data");
    EXPECT_EQ(peer.command("read host 5"), "ok " + test::to_hex("data\n"));
    ASSERT_TRUE(peer.ok("tcp again 10.77.0.1 " + std::to_string(port) + " - 127.0.0.1"));
    EXPECT_TRUE(peer.ok("closed again"));
}

// A client that sends a command and leaves at once is still heard.
TEST_F(tcp_server_test, the_last_messages_of_a_peer_that_leaves_reach_the_owner)
{
    tcp_server server(port);
    server.set_line_delimiter("\n");
    test::python_peer peer;
    for (int i = 0; i < 20; ++i)
    {
        const std::string name = "c" + std::to_string(i);
        ASSERT_TRUE(peer.ok("tcp " + name + " 127.0.0.1 " + std::to_string(port)));
        ASSERT_TRUE(peer.ok("send " + name + " " + test::to_hex("bye " + std::to_string(i) + "\n")));
        ASSERT_TRUE(peer.ok("close " + name));
    }
    auto got = gather(server, 20);
    EXPECT_EQ(got.size(), 20u);
}

} // namespace
} // namespace krel::socket
