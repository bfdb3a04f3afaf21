#include "krel/socket/socket.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace krel::socket
{
namespace
{

using namespace std::chrono;

// A raw TCP endpoint on 127.0.0.1 (listening or not), so that client sockets
// can be tested against the real stack without leaving the machine.
class loopback_endpoint
{
  public:
    explicit loopback_endpoint(bool listening)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t size = sizeof(address);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        if (listening)
            ::listen(fd_, 4);
    }
    ~loopback_endpoint() { shut(); }
    void shut()
    {
        if (peer_ >= 0)
            ::close(peer_);
        if (fd_ >= 0)
            ::close(fd_);
        peer_ = fd_ = -1;
    }
    uint16_t port() const { return port_; }
    int accept_peer()
    {
        peer_ = ::accept(fd_, nullptr, nullptr);
        return peer_;
    }
    std::string read_exactly(size_t count)
    {
        std::string text;
        char buffer[8192];
        while (text.size() < count)
        {
            const ssize_t n = ::recv(peer_, buffer, std::min(sizeof(buffer), count - text.size()), 0);
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
        }
        return text;
    }
    void write(const std::string& text) { ::send(peer_, text.data(), text.size(), MSG_NOSIGNAL); }

  private:
    int fd_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
};

class socket_test : public test::log_capture
{
  protected:
    size_t count_logged(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& m : messages())
            n += m.message.find(text) != std::string::npos;
        return n;
    }
};

TEST_F(socket_test, names_errors_and_reports_unknown_codes)
{
    EXPECT_EQ(socket::error_name(10035), "KREL_SOCKET_ERROR_WOULDBLOCK");
    EXPECT_EQ(socket::error_name(10061), "KREL_SOCKET_ERROR_CONNREFUSED");
    EXPECT_EQ(socket::error_name(error_from_errno(ECONNRESET)), "KREL_SOCKET_ERROR_CONNRESET");
    EXPECT_EQ(socket::error_name(error_from_errno(EAGAIN)), "KREL_SOCKET_ERROR_WOULDBLOCK");
    EXPECT_EQ(socket::error_name(error_from_errno(EHOSTUNREACH)), "KREL_SOCKET_ERROR_HOSTUNREACH");
    testing::internal::CaptureStdout();
    EXPECT_EQ(socket::error_name(10092), "WSA_UNKNOWN_ERROR : 10092");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Default error : 10092\n");
}

TEST_F(socket_test, the_first_socket_starts_the_system_and_the_last_ends_it)
{
    const int32_t before = socket::get_startup_calls();
    {
        socket_client a;
        socket_client b;
        EXPECT_EQ(socket::get_start_count(), 2);
        EXPECT_EQ(socket::get_startup_calls(), before + 1);
    }
    EXPECT_EQ(socket::get_start_count(), 0);
    EXPECT_TRUE(logged("SOCKET::end() - WSACleanup() successful"));
    socket_client c;
    EXPECT_EQ(socket::get_startup_calls(), before + 2);
}

TEST_F(socket_test, connects_sends_and_receives_over_loopback)
{
    loopback_endpoint server(true);
    socket_client client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), false));
    ASSERT_GE(server.accept_peer(), 0);
    EXPECT_TRUE(client.is_connected());
    EXPECT_EQ(client.get_address(), "127.0.0.1");

    EXPECT_EQ(client.send_line(""), 1);
    EXPECT_EQ(server.read_exactly(1), "\n");

    // Longer than one chunk: sent in pieces, received whole.
    std::string big(7169, 'x');
    big.back() = 'y';
    EXPECT_EQ(client.send_bytes(big.data(), big.size()), 7169);
    EXPECT_EQ(server.read_exactly(7169), big);

    // Blocking mode reads only what is there: nothing waiting returns at once.
    std::string out = "kept";
    EXPECT_EQ(client.receive_bytes(out), 4);
    server.write("hello");
    ASSERT_TRUE(test::wait_until(
        [&]
        {
            client.receive_bytes(out);
            return out == "kepthello";
        },
        2000));

    // Non-blocking: the data is appended, then the would-block ends the read.
    client.set_socket_mode(1);
    server.write("more");
    pollfd readable{client.get_handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 10000), 1);
    std::string more;
    EXPECT_LT(client.receive_bytes(more), 0);
    EXPECT_EQ(more, "more");
    EXPECT_FALSE(client.is_lost());

    // The keep-alive probe is "?" and the inter-server delimiter.
    EXPECT_TRUE(client.is_valid());
    EXPECT_EQ(server.read_exactly(42), std::string("?") + inter_server_delimiter);
}

TEST_F(socket_test, resolves_host_names_and_takes_dotted_addresses_as_they_are)
{
    loopback_endpoint server(true);
    socket_client client;
    ASSERT_TRUE(client.connect("localhost", server.port(), true));
    EXPECT_EQ(client.get_address(), "127.0.0.1");

    host_info dotted("192.168.1.20");
    EXPECT_EQ(dotted.ip, "192.168.1.20");
    EXPECT_EQ(dotted.broadcast, "192.168.1.255");
    EXPECT_EQ(dotted.host_number, 20);
    host_info local("localhost");
    EXPECT_EQ(local.ip, "127.0.0.1");
    EXPECT_EQ(local.host_number, 1);
}

TEST_F(socket_test, an_unknown_host_name_resolves_to_minus_one)
{
    // A lookup may ask a name server: only inside the isolated network.
    if (!test::enter_private_show_network())
        GTEST_SKIP() << "no isolated show network";
    // Without a route to a name server the lookup fails at once.
    ASSERT_TRUE(test::run_command("ip route del default"));
    host_info unknown("no-such-host.invalid");
    EXPECT_EQ(unknown.ip, "-1");
    EXPECT_EQ(unknown.host_number, -1);
    EXPECT_TRUE(unknown.broadcast.empty());
}

TEST_F(socket_test, a_refused_connection_is_logged_once_and_never_reported_as_success)
{
    loopback_endpoint closed(false); // bound, not listening: connections are refused
    socket_client client;
    const std::string report =
        "connecting to 127.0.0.1:[" + std::to_string(closed.port()) + "] KREL_SOCKET_ERROR_CONNREFUSED";

    EXPECT_FALSE(client.connect("127.0.0.1", closed.port(), false));
    EXPECT_EQ(count_logged(report), 1u);
    // Repeated refusals stay quiet, fail, and do not pause.
    const auto t0 = steady_clock::now();
    EXPECT_FALSE(client.connect("127.0.0.1", closed.port(), false));
    EXPECT_FALSE(client.connect("127.0.0.1", closed.port(), false));
    EXPECT_LT(steady_clock::now() - t0, milliseconds(500));
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(count_logged(report), 1u);

    // After a success the next refusal is reported again.
    loopback_endpoint open(true);
    ASSERT_TRUE(client.connect("127.0.0.1", open.port(), false));
    EXPECT_FALSE(client.connect("127.0.0.1", closed.port(), false));
    EXPECT_EQ(count_logged(report), 2u);
}

TEST_F(socket_test, the_pause_after_a_refusal_holds_no_lock_and_ends_on_interrupt)
{
    loopback_endpoint closed(false);
    socket_client client;
    auto attempt =
        std::async(std::launch::async, [&] { return client.connect("127.0.0.1", closed.port(), false); });
    ASSERT_TRUE(test::wait_until([&] { return logged("KREL_SOCKET_ERROR_CONNREFUSED"); }, 10000));

    // While the caller pauses, the socket stays usable from other threads...
    const auto t0 = steady_clock::now();
    client.get_address();
    client.close();
    EXPECT_LT(steady_clock::now() - t0, milliseconds(200));
    // ...and an owner that stops does not wait for the pause.
    client.interrupt();
    ASSERT_EQ(attempt.wait_for(milliseconds(300)), std::future_status::ready);
    EXPECT_FALSE(attempt.get());
}

// Linux releases a descriptor even when close() reports an error: the socket
// must forget the number, or its next close would take a file that reused it.
TEST_F(socket_test, a_failed_close_still_forgets_the_handle)
{
    loopback_endpoint server(true);
    socket_client client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), false));
    const int number = client.get_handle();
    ASSERT_EQ(::close(number), 0); // gone behind the socket's back: its close fails
    client.close();
    EXPECT_TRUE(logged("SOCKET::close() - closesocket() Failed."));
    EXPECT_EQ(client.get_handle(), -1);

    const int reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(reused, number); // the lowest free number
    client.close();
    client.reset();
    EXPECT_NE(fcntl(reused, F_GETFD), -1) << "the socket closed a file it does not own";
    ::close(reused);
}

TEST_F(socket_test, close_of_a_closed_socket_only_forgets_the_address)
{
    loopback_endpoint server(true);
    socket_client client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), false));
    client.close();
    EXPECT_EQ(client.get_handle(), -1);
    EXPECT_TRUE(client.get_address().empty());
    EXPECT_FALSE(client.is_connected());
    client.close();
    EXPECT_EQ(client.get_handle(), -1);
    EXPECT_FALSE(logged("closesocket"));
}

TEST_F(socket_test, a_lost_peer_marks_the_connection_lost)
{
    loopback_endpoint server(true);
    socket_client client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port(), false));
    ASSERT_GE(server.accept_peer(), 0);
    server.shut();
    // The peer is gone: sends fail with a reset or a broken pipe.
    ASSERT_TRUE(test::wait_until(
        [&]
        {
            client.send_bytes("x", 1);
            return client.is_lost();
        },
        2000));
    EXPECT_TRUE(logged("SOCKET::send_bytes() - send() Failed.\nIP : 127.0.0.1\nError : KREL_SOCKET_ERROR_"));
    // The probe fails too, and the socket gets a fresh handle.
    EXPECT_FALSE(client.is_valid());
    EXPECT_FALSE(client.is_connected());
}

// True while this network namespace has a TCP connection to the address in
// the state ("02" is SYN_SENT: an attempt nobody has answered yet).
bool has_tcp_connection(const std::string& address, uint16_t port, const std::string& state)
{
    char remote[16];
    std::snprintf(remote, sizeof(remote), "%08X:%04X", inet_addr(address.c_str()), port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, peer, st;
        if (fields >> slot >> local >> peer >> st && peer == remote && st == state)
            return true;
    }
    return false;
}

// An attempt to a host that never answers takes up to five seconds. Other
// threads meanwhile read the socket's state and address and may send, all
// without waiting for it; an interrupt then ends it at once and quietly (if
// any of these waited, the attempt would end by its time limit, logged).
TEST_F(socket_test, an_attempt_to_a_silent_host_holds_no_lock_and_ends_when_interrupted)
{
    if (!test::enter_private_show_network())
        GTEST_SKIP() << "no isolated show network";
    socket_client client;
    // Nobody answers at this address of the show network.
    auto attempt = std::async(std::launch::async, [&] { return client.connect("10.77.0.50", 50501, false); });
    ASSERT_TRUE(test::wait_until([] { return has_tcp_connection("10.77.0.50", 50501, "02"); }, 4000));
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(client.get_address(), "10.77.0.50");
    EXPECT_LT(client.send_bytes("x", 1), 0);
    client.interrupt();
    EXPECT_FALSE(attempt.get());
    EXPECT_FALSE(logged("connecting to 10.77.0.50"));

    // A close from another thread ends an attempt as well.
    auto second = std::async(std::launch::async, [&] { return client.connect("10.77.0.50", 50502, false); });
    ASSERT_TRUE(test::wait_until([] { return has_tcp_connection("10.77.0.50", 50502, "02"); }, 4000));
    client.close();
    EXPECT_FALSE(second.get());
    EXPECT_FALSE(client.is_connected());
    EXPECT_FALSE(logged("connecting to 10.77.0.50"));
}

TEST_F(socket_test, a_server_socket_listens_and_reports_a_taken_port)
{
    if (!test::enter_private_show_network())
        GTEST_SKIP() << "no isolated show network";
    socket_server server(50999, SOMAXCONN, 1);
    EXPECT_GE(server.get_handle(), 0);
    EXPECT_TRUE(logged("Creating server socket on port : 50999"));
    socket_client client;
    EXPECT_TRUE(client.connect("10.77.0.1", 50999, false));

    socket_server second(50999, SOMAXCONN, 1);
    EXPECT_EQ(second.get_handle(), -1);
    EXPECT_TRUE(logged("failed to bind to port : 50999 with error : KREL_SOCKET_ERROR_ADDRINUSE"));
}

// A peer that reads slowly: sends hand over what the system takes and say
// how much, the rest stays with the caller, and nothing waits or repeats.
TEST_F(socket_test, sends_report_what_the_system_took_and_never_wait_or_repeat_bytes)
{
    for (const int32_t mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        loopback_endpoint server(true);
        socket_client client;
        ASSERT_TRUE(client.connect("127.0.0.1", server.port(), false));
        const int peer = server.accept_peer();
        ASSERT_GE(peer, 0);
        client.set_socket_mode(mode);
        std::string data(8 << 20, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = char((i * 7919) >> 8);

        // Nobody reads: the system takes a part, then nothing.
        const int32_t first = client.send_bytes(data.data(), data.size());
        ASSERT_GT(first, 0);
        ASSERT_LT(size_t(first), data.size());
        EXPECT_LT(client.send_bytes(data.data() + first, data.size() - size_t(first)), 0);
        EXPECT_EQ(get_last_error(), uint32_t(error_wouldblock));
        EXPECT_FALSE(client.is_lost());
        EXPECT_FALSE(logged("send() Failed"));

        // A line that does not fit now is kept whole and goes next.
        EXPECT_EQ(client.send_line("tail"), 5);
        EXPECT_EQ(client.get_unsent_size(), 5u);

        auto reader = std::async(std::launch::async, [&] { return server.read_exactly(data.size() + 5); });
        size_t sent = size_t(first);
        std::string expected = data.substr(0, sent) + "tail\n";
        while (client.get_unsent_size() > 0 || sent < data.size())
        {
            const int32_t n = client.send_bytes(data.data() + sent, data.size() - sent);
            if (n > 0)
            {
                sent += size_t(n);
                continue;
            }
            ASSERT_EQ(get_last_error(), uint32_t(error_wouldblock));
            pollfd writable{client.get_handle(), POLLOUT, 0};
            ::poll(&writable, 1, 1000);
        }
        expected += data.substr(size_t(first));
        EXPECT_TRUE(reader.get() == expected) << "the stream lost or repeated bytes";
    }
}

TEST_F(socket_test, a_read_takes_a_bounded_portion_and_an_ended_stream_marks_the_connection_lost)
{
    for (const int32_t mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        loopback_endpoint server(true);
        socket_client client;
        ASSERT_TRUE(client.connect("127.0.0.1", server.port(), false));
        ASSERT_GE(server.accept_peer(), 0);
        client.set_socket_mode(mode);
        const std::string flood(1 << 20, 'f');
        auto writer = std::async(std::launch::async, [&] { server.write(flood); });
        pollfd readable{client.get_handle(), POLLIN, 0};
        ASSERT_EQ(::poll(&readable, 1, 10000), 1);
        size_t total = 0;
        while (total < flood.size())
        {
            std::string part;
            client.receive_bytes(part);
            EXPECT_LE(part.size(), socket::max_read_per_call);
            total += part.size();
            if (part.empty())
                ::poll(&readable, 1, 1000);
        }
        writer.get();
        EXPECT_FALSE(client.is_lost());

        server.shut(); // the peer ends the stream
        ASSERT_TRUE(test::wait_until(
            [&]
            {
                std::string nothing;
                return client.receive_bytes(nothing) == 0 && client.is_lost();
            },
            10000));
    }
}

// A stopping owner cancels: an attempt that starts afterwards ends at once.
TEST_F(socket_test, a_cancelled_socket_makes_no_attempt_until_allowed_again)
{
    loopback_endpoint server(true);
    socket_client client;
    client.cancel(true);
    EXPECT_FALSE(client.connect("127.0.0.1", server.port(), false));
    EXPECT_EQ(client.get_last_connect_error(), uint32_t(error_intr));
    client.cancel(false);
    EXPECT_TRUE(client.connect("127.0.0.1", server.port(), false));
    EXPECT_EQ(client.get_last_connect_error(), 0u);
}

} // namespace
} // namespace krel::socket
