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

// Past its share of waiting messages a connection is not read: TCP holds the
// sender back, and every message still reaches the owner, in order.
TEST_F(tcp_server_test, a_connection_whose_messages_wait_is_held_back_and_loses_none)
{
    tcp_server server(port);
    server.set_line_delimiter("\n");
    server.set_max_received_messages(3);
    test::python_peer peer;
    ASSERT_TRUE(peer.ok("tcp c 127.0.0.1 " + std::to_string(port)));
    ASSERT_TRUE(peer.ok("tcp d 127.0.0.1 " + std::to_string(port)));
    ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 2; }, 10000));
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines += "m" + std::to_string(i) + "\n";
    ASSERT_TRUE(peer.ok("send c " + test::to_hex(lines)));
    ASSERT_TRUE(peer.ok("send d " + test::to_hex("other\n")));
    // Both connections have their share waiting; the flood no more.
    ASSERT_TRUE(test::wait_until([&] { return server.get_received_count() == 4; }, 10000));
    std::vector<std::string> from_c;
    bool other = false;
    ASSERT_TRUE(test::wait_until(
        [&]
        {
            // A frame that takes two at a time.
            for (auto& m : server.take_messages(2))
            {
                EXPECT_LE(server.get_received_count(), 4u);
                if (m.text == "other")
                    other = true;
                else
                    from_c.push_back(m.text);
            }
            return from_c.size() == 2000;
        },
        20000));
    EXPECT_TRUE(other);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(from_c[size_t(i)], "m" + std::to_string(i));
    EXPECT_FALSE(logged("Data will be lost"));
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

// Connections that hold a message open, sit idle in a full table or together
// hold too much unended text give way; the others are served throughout.
TEST_F(tcp_server_test, slow_idle_and_heavy_connections_give_way_to_the_others)
{
    timing::manual_clock clock(900'000'000);
    timing::set_clock_source(&clock);
    {
        tcp_server server(port);
        server.set_line_delimiter("\n");
        server.set_message_timeout(5000);
        server.set_max_buffered_bytes(300000);
        server.set_max_peers(4, 5);
        server.set_idle_connection_eviction(true);
        test::python_peer peer;
        const auto connect = [&](const std::string& name)
        {
            ASSERT_TRUE(peer.ok("tcp " + name + " 127.0.0.1 " + std::to_string(port)));
        };
        const auto connected = [&](int n)
        { return test::wait_until([&] { return server.get_client_count() == n; }, 10000); };
        connect("console");
        ASSERT_TRUE(connected(1));
        ASSERT_TRUE(peer.ok("send console " + test::to_hex("hello\n")));
        ASSERT_EQ(gather(server, 1), std::vector<std::string>{"hello"});

        // One byte of a line that never ends: closed once it is older than
        // the time-out, the console (which ends its lines) is not.
        connect("loris");
        ASSERT_TRUE(connected(2));
        ASSERT_TRUE(peer.ok("send loris " + test::to_hex("x")));
        ASSERT_TRUE(test::wait_until([&] { return test::socket_receive_queue(true, port) <= 0; }, 10000));
        clock.advance_ms(5001);
        EXPECT_TRUE(peer.ok("closed loris"));
        EXPECT_TRUE(logged("a message was not ended within 5000 ms"));
        EXPECT_EQ(server.get_client_count(), 1);

        // Two connections that together hold more than the port allows: the
        // heavier goes. (Past the interval of the limits' log line.)
        clock.advance_ms(tcp_server::limit_log_interval_ms);
        connect("heavy");
        connect("light");
        ASSERT_TRUE(connected(3));
        ASSERT_TRUE(peer.ok("send heavy " + test::to_hex(std::string(200000, 'h'))));
        ASSERT_TRUE(peer.ok("send light " + test::to_hex(std::string(120000, 'l'))));
        EXPECT_TRUE(peer.ok("closed heavy"));
        EXPECT_TRUE(logged("bytes of unended messages; this one held 200000"));
        ASSERT_TRUE(peer.ok("send light " + test::to_hex("\n")));
        EXPECT_EQ(gather(server, 1).at(0).size(), 120000u);

        // A full table: the connection idle the longest (one that never ended
        // a message) makes room for a new one.
        clock.advance_ms(tcp_server::limit_log_interval_ms);
        connect("silent");
        ASSERT_TRUE(connected(3));
        clock.advance_ms(1000);
        ASSERT_TRUE(peer.ok("send console " + test::to_hex("still here\n")));
        ASSERT_EQ(gather(server, 1), std::vector<std::string>{"still here"});
        connect("fourth");
        ASSERT_TRUE(connected(4));
        connect("fifth");
        EXPECT_TRUE(peer.ok("closed silent"));
        EXPECT_TRUE(logged("the connection table is full and it was idle the longest"));
        ASSERT_TRUE(peer.ok("send fifth " + test::to_hex("new\n")));
        ASSERT_TRUE(peer.ok("send console " + test::to_hex("again\n")));
        auto got = gather(server, 2);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::string>{"again", "new"}));

        // An address at its share: a new connection of it takes the place of
        // one of its own that never ended a message, never a working one's.
        server.set_max_peers(8, 4);
        clock.advance_ms(tcp_server::limit_log_interval_ms);
        connect("sixth");
        EXPECT_TRUE(peer.ok("closed fourth"));
        EXPECT_TRUE(logged("its address has all its connections and it never ended a message"));
        ASSERT_TRUE(connected(4));
        ASSERT_TRUE(peer.ok("send sixth " + test::to_hex("mine\n")));
        EXPECT_EQ(gather(server, 1), std::vector<std::string>{"mine"});
        connect("seventh");
        EXPECT_TRUE(peer.ok("closed seventh"));
        EXPECT_EQ(server.get_client_count(), 4);
    }
    timing::set_clock_source(nullptr);
}

// Until the owner admits it, a connection from an address that is not
// admitted as such sends short messages only and must be admitted in time;
// each connection is reached on its own.
TEST_F(tcp_server_test, unadmitted_connections_are_held_to_the_admission_limits)
{
    timing::manual_clock clock(900'000'000);
    timing::set_clock_source(&clock);
    {
        tcp_server server(port);
        server.set_line_delimiter("\n");
        server.set_admission_window([](const std::string& address) { return address == "10.77.0.1"; }, 10000,
                                    1000);
        test::python_peer peer;
        ASSERT_TRUE(peer.ok("tcp known 10.77.0.1 " + std::to_string(port) + " - 10.77.0.1"));
        ASSERT_TRUE(peer.ok("tcp big 10.77.0.1 " + std::to_string(port) + " - 127.0.0.1"));
        ASSERT_TRUE(peer.ok("tcp slow 10.77.0.1 " + std::to_string(port) + " - 127.0.0.1"));
        ASSERT_TRUE(peer.ok("tcp later 10.77.0.1 " + std::to_string(port) + " - 127.0.0.1"));
        ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 4; }, 10000));
        // The configured address may send long messages at once.
        ASSERT_TRUE(peer.ok("send known " + test::to_hex(std::string(5000, 'k') + "\n")));
        EXPECT_EQ(gather(server, 1).at(0).size(), 5000u);
        // Another address past the short limit is closed.
        ASSERT_TRUE(peer.ok("send big " + test::to_hex(std::string(1001, 'b'))));
        EXPECT_TRUE(peer.ok("closed big"));
        // One admitted in time may send long messages too; replies reach
        // only the connection they are for.
        ASSERT_TRUE(peer.ok("send later " + test::to_hex("hi\n")));
        const auto messages = [&]
        {
            std::vector<received_message> all;
            test::wait_until(
                [&]
                {
                    for (auto& m : server.take_messages())
                        all.push_back(m);
                    return !all.empty();
                },
                10000);
            return all;
        }();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].address, "127.0.0.1");
        EXPECT_FALSE(server.is_connection_admitted(messages[0].connection));
        server.admit_connection(messages[0].connection);
        EXPECT_TRUE(server.is_connection_admitted(messages[0].connection));
        server.send_to_connection("only you", messages[0].connection);
        EXPECT_EQ(peer.command("read later 9"), "ok " + test::to_hex("only you\n"));
        ASSERT_TRUE(peer.ok("send later " + test::to_hex(std::string(5000, 'l') + "\n")));
        EXPECT_EQ(gather(server, 1).at(0).size(), 5000u);
        // The window ends: the unadmitted one goes, the others stay.
        clock.advance_ms(10001);
        EXPECT_TRUE(peer.ok("closed slow"));
        EXPECT_TRUE(logged("not authenticated within 10000 ms"));
        ASSERT_TRUE(test::wait_until([&] { return server.get_client_count() == 2; }, 10000));
    }
    timing::set_clock_source(nullptr);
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
