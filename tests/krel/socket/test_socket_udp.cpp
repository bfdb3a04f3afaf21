#include "krel/socket/socket_udp.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace krel::socket
{
namespace
{

using namespace std::chrono;

class socket_udp_test : public test::log_capture
{
  protected:
    size_t count_logged(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& m : messages())
            n += m.message.find(text) != std::string::npos;
        return n;
    }

    // A port on 127.0.0.1 that nothing uses right now.
    static uint16_t free_port()
    {
        socket_udp probe;
        probe.bind(0, "127.0.0.1");
        sockaddr_in address{};
        socklen_t size = sizeof(address);
        getsockname(probe.get_handle(), reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }
};

TEST_F(socket_udp_test, binds_lazily_once_per_port_and_address)
{
    const uint16_t port = free_port();
    socket_udp receiver(1);
    std::string out;
    EXPECT_LT(receiver.receive(out, port, "", 1024, "127.0.0.1"), 0);
    const int first_handle = receiver.get_handle();
    EXPECT_EQ(receiver.get_bound_port(), port);
    EXPECT_LT(receiver.receive(out, port, "", 1024, "127.0.0.1"), 0);
    EXPECT_EQ(receiver.get_handle(), first_handle); // the same binding

    const uint16_t other = free_port();
    EXPECT_LT(receiver.receive(out, other, "", 1024, "127.0.0.1"), 0);
    EXPECT_EQ(receiver.get_bound_port(), other);
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(socket_udp_test, a_non_blocking_receive_with_nothing_waiting_is_quiet)
{
    socket_udp receiver(1);
    std::string out = "untouched";
    EXPECT_LT(receiver.receive(out, free_port(), "", 0, "127.0.0.1"), 0);
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(logged("failed with error"));
}

TEST_F(socket_udp_test, sends_and_receives_datagrams_and_names_the_sender)
{
    const uint16_t port = free_port();
    socket_udp receiver(1);
    std::string out;
    receiver.receive(out, port, "", 0, "127.0.0.1");

    socket_udp sender;
    EXPECT_EQ(sender.send("hello", 5, port, ""), 0); // no destination, nothing sent
    EXPECT_EQ(sender.send("hello", 5, port, "127.0.0.1"), 5);
    EXPECT_EQ(sender.send("", 0, port, "localhost"), 0); // a name is resolved first; empty datagram
    ASSERT_TRUE(
        test::wait_until([&] { return receiver.receive(out, port, "", 0, "127.0.0.1") == 5; }, 10000));
    EXPECT_EQ(out, "hello");
    EXPECT_EQ(receiver.get_sender_ip(), "127.0.0.1");
    ASSERT_TRUE(
        test::wait_until([&] { return receiver.receive(out, port, "", 0, "127.0.0.1") == 0; }, 10000));
    EXPECT_EQ(out, "");
}

// Each datagram's age counts from its own arrival, the first one on a fresh
// socket too, however late it is read. The bounds are what this test itself
// saw of the clock around sending and reading, so a busy machine only widens
// them.
TEST_F(socket_udp_test, each_datagram_carries_its_own_arrival_age)
{
    const uint16_t port = free_port();
    socket_udp receiver(1);
    std::string out;
    receiver.receive(out, port, "", 0, "127.0.0.1"); // binds
    socket_udp sender;
    const auto since = [](system_clock::time_point t)
    { return duration_cast<microseconds>(system_clock::now() - t).count(); };

    const auto before_first = system_clock::now();
    ASSERT_EQ(sender.send("first", 5, port, "127.0.0.1"), 5);
    const auto after_first = system_clock::now();
    std::this_thread::sleep_for(milliseconds(200));
    const auto before_second = system_clock::now();
    ASSERT_EQ(sender.send("second", 6, port, "127.0.0.1"), 6);
    const auto after_second = system_clock::now();
    std::this_thread::sleep_for(milliseconds(100));

    struct expected
    {
        const char* text;
        system_clock::time_point sent_from, sent_by;
    };
    for (const expected& e :
         {expected{"first", before_first, after_first}, {"second", before_second, after_second}})
    {
        SCOPED_TRACE(e.text);
        const int64_t least = since(e.sent_by);
        ASSERT_GT(receiver.receive(out, port, "", 0, "127.0.0.1"), 0);
        const int64_t age = receiver.get_arrival_age_us();
        const int64_t most = since(e.sent_from);
        EXPECT_EQ(out, e.text);
        EXPECT_GE(age, least);
        EXPECT_LE(age, most);
    }
}

TEST_F(socket_udp_test, drops_an_oversized_datagram_with_one_report_per_period)
{
    const uint16_t port = free_port();
    socket_udp receiver(1);
    std::string out;
    receiver.receive(out, port, "", 16, "127.0.0.1");
    socket_udp sender;
    const std::string big(100, 'b');
    for (int i = 0; i < 2; ++i)
    {
        sender.send(big.data(), int32_t(big.size()), port, "127.0.0.1");
        ASSERT_TRUE(
            test::wait_until([&] { return receiver.receive(out, port, "", 16, "127.0.0.1") == 0; }, 10000));
    }
    EXPECT_EQ(count_logged("KREL_SOCKET_ERROR_MSGSIZE"), 1u);
    EXPECT_TRUE(logged(
        "socket_udp::receive from : 127.0.0.1 on port [" + std::to_string(port) +
        "] failed with error : KREL_SOCKET_ERROR_MSGSIZE\nlocal address : 127.0.0.1\n(Note: This issue "
        "may have been triggered several times.)"));
}

TEST_F(socket_udp_test, an_address_argument_is_reported_once_and_ignored)
{
    socket_udp receiver(1);
    std::string out;
    const uint16_t port = free_port();
    receiver.receive(out, port, "10.0.0.1", 0, "127.0.0.1");
    receiver.receive(out, port, "10.0.0.1", 0, "127.0.0.1");
    EXPECT_EQ(count_logged("Assertion: address.empty()"), 1u);
    EXPECT_EQ(receiver.get_bound_port(), port);
}

TEST_F(socket_udp_test, the_shared_flag_survives_a_rebind)
{
    socket_udp receiver(1);
    receiver.set_socket_shared(true);
    std::string out;
    receiver.receive(out, free_port(), "", 0, "127.0.0.1");
    int reuse = 0;
    socklen_t size = sizeof(reuse);
    getsockopt(receiver.get_handle(), SOL_SOCKET, SO_REUSEADDR, &reuse, &size);
    EXPECT_EQ(reuse, 1);
}

// True while the thread is inside the system call.
bool thread_is_in(pid_t thread, long call)
{
    std::ifstream state("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return state >> number && number == call;
}

TEST_F(socket_udp_test, a_blocking_receive_holds_no_lock_and_ends_when_closed)
{
    const uint16_t port = free_port();
    socket_udp receiver(0);
    receiver.bind(port, "127.0.0.1");
    std::string out;
    std::atomic<pid_t> receiving{0};
    auto waiting = std::async(std::launch::async,
                              [&]
                              {
                                  receiving = pid_t(::syscall(SYS_gettid));
                                  return receiver.receive(out, port, "", 0, "127.0.0.1");
                              });
    // Not asserted here: the receive must still be ended below, or the
    // future's end would wait for it for ever.
    const bool blocked =
        test::wait_until([&] { return receiving != 0 && thread_is_in(receiving, SYS_recvmsg); }, 10000);

    // Other operations go on while it waits (nothing ever reaches it: were
    // the lock held, they would wait for ever).
    EXPECT_EQ(receiver.send("x", 1, port, "127.0.0.2"), 1);
    EXPECT_EQ(receiver.get_bound_port(), port);

    receiver.close();
    EXPECT_GE(waiting.get(), 0);
    EXPECT_TRUE(blocked) << "the receive never waited in the system";
}

TEST_F(socket_udp_test, joins_multicast_groups_and_reaches_the_limited_broadcast)
{
    if (!test::enter_private_show_network())
        GTEST_SKIP() << "no isolated show network";
    const uint16_t port = 47123;
    socket_udp receiver(1);
    receiver.set_socket_shared(true);
    std::string out;
    receiver.receive(out, port, "", 0, "");
    EXPECT_EQ(receiver.join_multicast_group("236.77.0.5", ""), 0);

    socket_udp sender;
    EXPECT_EQ(sender.set_multicast_interface("10.77.0.1"), 0);
    EXPECT_EQ(sender.set_multicast_ttl(1), 0);
    EXPECT_EQ(sender.send("group", 5, port, "236.77.0.5"), 5);
    ASSERT_TRUE(test::wait_until([&] { return receiver.receive(out, port, "", 0, "") == 5; }, 10000));
    EXPECT_EQ(out, "group");

    EXPECT_EQ(sender.send("all", 3, port, "255.255.255.255"), 3);
    EXPECT_TRUE(logged(
        "SOCKET_UDP_V3::send() - inet_addr Failed and returned INADDR_NONE.\nIP : 255.255.255.255:47123"));
    ASSERT_TRUE(test::wait_until([&] { return receiver.receive(out, port, "", 0, "") == 3; }, 10000));
    EXPECT_EQ(out, "all");

    EXPECT_EQ(receiver.leave_multicast_group("236.77.0.5", ""), 0);
    EXPECT_LT(receiver.leave_multicast_group("236.77.0.5", ""), 0);
    EXPECT_TRUE(logged("SOCKET::socket_udp::leave_multicast_group() - Failed.\nError : "));
}

TEST_F(socket_udp_test, an_unreachable_network_is_reported_once_per_period)
{
    if (!test::enter_private_show_network())
        GTEST_SKIP() << "no isolated show network";
    ASSERT_TRUE(test::run_command("ip route del default"));
    socket_udp sender;
    EXPECT_EQ(sender.send("x", 1, 5000, "10.99.0.1"), 0);
    EXPECT_EQ(sender.send("x", 1, 5000, "10.99.0.1"), 0);
    EXPECT_EQ(count_logged("SOCKET_UDP_V3::send() : sendto() Failed.\nIP :  10.99.0.1:5000\nError: "
                           "KREL_SOCKET_ERROR_NETUNREACH"),
              1u);
}

} // namespace
} // namespace krel::socket
