#include "krel/socket/tcp_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace krel::socket
{
namespace
{

constexpr int port = 50710;
const std::string port_text = std::to_string(port);

class tcp_client_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
    }

    std::unique_ptr<tcp_client> make(const std::string& host = "127.0.0.1",
                                     const std::string& delimiter = "</x>")
    {
        return std::make_unique<tcp_client>(host, port, delimiter, "test_client");
    }
};

// True while this namespace has a TCP connection to the address in the
// state ("02" is SYN_SENT: an attempt nobody has answered yet).
size_t connections_in_state(const std::string& address_prefix_hex, const std::string& state)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    size_t count = 0;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, peer, st;
        if (fields >> slot >> local >> peer >> st && peer.find(address_prefix_hex) != std::string::npos &&
            st == state)
            ++count;
    }
    return count;
}

TEST_F(tcp_client_test, messages_leave_with_the_delimiter_and_a_line_feed_in_line_mode)
{
    test::python_peer server;
    ASSERT_TRUE(server.ok("listen l 127.0.0.1 " + port_text));
    auto client = make();
    ASSERT_TRUE(server.ok("accept l c"));
    ASSERT_TRUE(test::wait_until([&] { return client->is_connected(); }, 10000));
    client->send("hello");
    EXPECT_EQ(server.command("read c 10"), "ok " + test::to_hex("hello</x>\n"));
    client->set_send_as_line(false);
    client->send("bytes");
    client->send("more");
    EXPECT_EQ(server.command("read c 17"), "ok " + test::to_hex("bytes</x>more</x>"));
    EXPECT_EQ(client->get_ip_address(), "127.0.0.1");
}

TEST_F(tcp_client_test, nothing_queued_while_the_link_is_down_is_ever_sent)
{
    auto client = make(); // nobody listens yet: refused
    ASSERT_TRUE(test::wait_until([&] { return logged("KREL_SOCKET_ERROR_CONNREFUSED"); }, 10000));
    client->send("early");
    ASSERT_TRUE(test::wait_until([&] { return client->get_send_queue_size() == 0; }, 10000));

    test::python_peer server;
    ASSERT_TRUE(server.ok("listen l 127.0.0.1 " + port_text));
    ASSERT_TRUE(server.ok("accept l c"));
    ASSERT_TRUE(test::wait_until([&] { return client->is_connected(); }, 10000));
    client->send("late");
    EXPECT_EQ(server.command("read c 9"), "ok " + test::to_hex("late</x>\n"));
}

TEST_F(tcp_client_test, a_client_that_keeps_failing_stops_after_its_maximum)
{
    auto client = make();
    client->max_failed_attempts = 3;
    ASSERT_TRUE(test::wait_until(
        [&]
        {
            return logged("Connection to [127.0.0.1:" + port_text +
                          "] has been failing for too long. Stopping client thread");
        },
        20000));
    // The thread has ended; the client stays whole and is deleted at once.
    client->send("ignored");
    EXPECT_EQ(client->get_send_queue_size(), 1);
    client.reset();
}

TEST_F(tcp_client_test, set_host_moves_the_connection_only_for_another_host)
{
    test::python_peer server;
    ASSERT_TRUE(server.ok("listen local 127.0.0.1 " + port_text));
    ASSERT_TRUE(server.ok("listen show 10.77.0.1 " + port_text));
    auto client = make();
    ASSERT_TRUE(server.ok("accept local c"));
    ASSERT_TRUE(test::wait_until([&] { return client->is_connected(); }, 10000));
    client->set_host("127.0.0.1", false);
    client->send("same");
    EXPECT_EQ(server.command("read c 9"), "ok " + test::to_hex("same</x>\n"));

    client->set_host("10.77.0.1", false);
    EXPECT_TRUE(server.ok("closed c"));
    EXPECT_EQ(server.command("accept show d"), "ok 10.77.0.1");
    ASSERT_TRUE(test::wait_until([&] { return client->get_ip_address() == "10.77.0.1"; }, 10000));
}

TEST_F(tcp_client_test, received_messages_are_cut_at_the_delimiter_and_handed_out)
{
    test::python_peer server;
    ASSERT_TRUE(server.ok("listen l 127.0.0.1 " + port_text));
    auto client = make();
    ASSERT_TRUE(server.ok("accept l c"));
    ASSERT_TRUE(server.ok("send c " + test::to_hex("a</x></x>?</x>b</")));
    ASSERT_TRUE(server.ok("send c " + test::to_hex("x>cd")));
    ASSERT_TRUE(test::wait_until([&] { return client->get_received_messages(false).size() == 2; }, 10000));
    const std::vector<std::string> expected = {"a", "b"};
    EXPECT_EQ(client->get_received_messages(false), expected);
    EXPECT_EQ(client->get_received_messages(true), expected);
    EXPECT_TRUE(client->get_received_messages(true).empty());

    ASSERT_TRUE(server.ok("send c " + test::to_hex("</x>")));
    ASSERT_TRUE(test::wait_until([&] { return client->get_received_messages(false).size() == 1; }, 10000));
    std::vector<std::string> mine = {"dropped"};
    client->swap_received_messages(mine);
    EXPECT_EQ(mine, std::vector<std::string>{"cd"});
    EXPECT_TRUE(client->get_received_messages(false).empty());
}

TEST_F(tcp_client_test, a_server_that_never_sends_the_delimiter_is_dropped_and_dialled_again)
{
    test::python_peer server;
    ASSERT_TRUE(server.ok("listen l 127.0.0.1 " + port_text));
    auto client = make();
    client->set_max_message_length(4096);
    client->set_max_received_messages(2);
    ASSERT_TRUE(server.ok("accept l c"));
    ASSERT_TRUE(server.ok("send c " + test::to_hex("1</x>2</x>3</x>")));
    ASSERT_TRUE(test::wait_until([&] { return logged("received messages are not taken"); }, 10000));
    EXPECT_EQ(client->get_received_messages(true), (std::vector<std::string>{"2", "3"}));

    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(server.ok("send c " + test::to_hex(std::string(1000, 'z'))));
    EXPECT_TRUE(server.ok("closed c"));
    // The line is logged just after the connection is closed.
    EXPECT_TRUE(test::wait_until(
        [&]
        {
            return logged(
                "the server sent more than 4096 bytes without the line delimiter. The connection is "
                "closed.");
        },
        10000));
    ASSERT_TRUE(server.ok("accept l again"));
    ASSERT_TRUE(server.ok("send again " + test::to_hex("fresh</x>")));
    ASSERT_TRUE(test::wait_until([&] { return !client->get_received_messages(false).empty(); }, 10000));
    EXPECT_EQ(client->get_received_messages(true), std::vector<std::string>{"fresh"});
}

// An attempt to a silent host may take five seconds: deleting the client
// ends it at once (one that ran out its time would be logged).
TEST_F(tcp_client_test, deleting_a_client_ends_its_connection_attempt)
{
    auto client = make("10.77.0.50");
    ASSERT_TRUE(test::wait_until([] { return connections_in_state("32004D0A", "02") == 1; }, 4000));
    EXPECT_TRUE(client->is_connecting());
    EXPECT_EQ(client->get_ip_address(), "");
    client.reset();
    EXPECT_FALSE(logged("connecting to 10.77.0.50"));
    EXPECT_FALSE(logged("KREL_SOCKET_ERROR_TIMEDOUT"));
}

TEST_F(tcp_client_test, a_stop_right_after_construction_ends_the_thread)
{
    for (int i = 0; i < 50; ++i)
    {
        tcp_client client("", port, "\n", "");
        ASSERT_TRUE(client.is_running());
        client.stop(true);
        // The thread has ended and been collected by the time stop returns,
        // even when it had not begun its loop yet; a second stop is harmless.
        EXPECT_FALSE(client.is_running());
        EXPECT_FALSE(client.is_connecting());
        client.stop(true);
        EXPECT_FALSE(client.is_running());
    }
}

class garbage_collector_test : public tcp_client_test
{
  protected:
    void TearDown() override
    {
        tcp_client_garbage_collector::instance()->set_poll_pause({});
        tcp_client_test::TearDown();
    }
};

TEST_F(garbage_collector_test, a_client_whose_messages_cannot_go_is_deleted_after_its_polls)
{
    auto* collector = tcp_client_garbage_collector::instance();
    std::atomic<int> polls{0};
    collector->set_poll_pause([&] { ++polls; });
    auto client = make();
    client->stop(true); // its messages stay queued
    for (int i = 0; i < 10; ++i)
        client->send("m");
    const int64_t deleted = collector->get_deleted_count();
    collector->add(client.release());
    collector->add(nullptr);
    ASSERT_TRUE(test::wait_until([&] { return collector->get_deleted_count() == deleted + 1; }, 10000));
    EXPECT_EQ(polls.load(), tcp_client_garbage_collector::max_polls);
    EXPECT_EQ(collector->size(), 0u);
}

} // namespace
} // namespace krel::socket
