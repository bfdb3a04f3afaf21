#include "krel/socket/mesh_network.h"
#include "krel/socket/socket_udp.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace krel::socket
{
namespace
{

using namespace std::chrono;

constexpr uint16_t mesh_port = 55507;

// One server of the mesh, recording what reaches it and from whom.
struct endpoint
{
    explicit endpoint(std::string own_name) : name(std::move(own_name)), mesh(mesh_port)
    {
        token = mesh.received_.connect(
            [this](const char* bytes, uint64_t count)
            {
                std::lock_guard<std::mutex> lock(mutex);
                received.emplace_back(mesh_network::get_delivering_host(), std::string(bytes, size_t(count)));
            });
    }
    std::vector<std::pair<std::string, std::string>> messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    bool got(const std::string& text)
    {
        for (const auto& m : messages())
            if (m.second == text)
                return true;
        return false;
    }

    std::string name;
    mesh_network mesh;
    std::unique_ptr<signal_token_base> token;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> received;
};

class mesh_network_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
        for (const char* address : {"10.77.0.11", "10.77.0.12", "10.77.0.13", "10.77.0.19"})
            ASSERT_TRUE(test::add_show_address(address));
    }

    std::vector<host_state> table(bool gamma_connected = true) const
    {
        return {{"alpha", "10.77.0.11", false},
                {"beta", "10.77.0.12", false},
                {"gamma", "10.77.0.13", !gamma_connected}};
    }

    // alpha, beta and gamma, each knowing all three; alpha sends to beta.
    void make_mesh(const std::string& group)
    {
        for (auto* e : {&alpha, &beta, &gamma})
        {
            e->mesh.set_multicast_ip(group);
            e->mesh.set_hosts(e->name, table());
            e->mesh.set_destination("alpha", "beta", true);
            e->mesh.start();
        }
        ASSERT_TRUE(test::wait_until([&] { return alpha.mesh.can_send(); }, 10000));
    }

    // Sends a datagram to beta's mesh port from one of the machine's addresses.
    static void send_from(const std::string& source, const std::string& text,
                          const std::string& to = "10.77.0.12")
    {
        socket_udp raw;
        raw.bind(0, source);
        raw.send(text.data(), int32_t(text.size()), mesh_port, to);
    }

    endpoint alpha{"alpha"};
    endpoint beta{"beta"};
    endpoint gamma{"gamma"};
};

TEST_F(mesh_network_test, unicast_messages_reach_only_the_chosen_servers)
{
    make_mesh("");
    EXPECT_FALSE(beta.mesh.can_send()); // beta has no destination of its own
    alpha.mesh.send(std::string("to beta"));
    ASSERT_TRUE(test::wait_until([&] { return beta.got("to beta"); }, 10000));
    EXPECT_EQ(beta.messages()[0].first, "alpha");

    beta.mesh.send(std::string("dropped")); // nothing queued without destinations
    // Had it been queued, it would leave before a later message of beta's.
    for (auto* e : {&alpha, &beta, &gamma})
        e->mesh.set_destination("beta", "gamma", true);
    // beta's sender takes the new destination on its own thread.
    ASSERT_TRUE(test::wait_until([&] { return beta.mesh.can_send(); }, 10000));
    beta.mesh.send(std::string("marker"));
    ASSERT_TRUE(test::wait_until([&] { return gamma.got("marker"); }, 10000));
    EXPECT_EQ(gamma.messages().size(), 1u);
    EXPECT_TRUE(alpha.messages().empty());
}

TEST_F(mesh_network_test, multicast_messages_are_delivered_by_the_destination_rule)
{
    make_mesh("236.77.0.9");
    alpha.mesh.send(std::string("to beta"));
    ASSERT_TRUE(test::wait_until([&] { return beta.got("to beta"); }, 10000));
    EXPECT_EQ(beta.messages()[0].first, "alpha");
    // A receiver judges a datagram by its rules when it reads it: gamma must
    // have read "to beta" (if it was in the group then) before they change.
    // A datagram gamma takes, sent after it, comes out of its socket after it.
    for (auto* e : {&alpha, &beta, &gamma})
        e->mesh.set_destination("beta", "gamma", true);
    ASSERT_TRUE(test::wait_until([&] { return beta.mesh.can_send(); }, 10000));
    beta.mesh.send(std::string("marker"));
    ASSERT_TRUE(test::wait_until([&] { return gamma.got("marker"); }, 10000));

    // Now alpha also sends to gamma: one datagram reaches both.
    for (auto* e : {&alpha, &beta, &gamma})
        e->mesh.set_destination("alpha", "gamma", true);
    alpha.mesh.send(std::string("to both"));
    ASSERT_TRUE(test::wait_until([&] { return beta.got("to both") && gamma.got("to both"); }, 10000));
    EXPECT_FALSE(gamma.got("to beta"));
    EXPECT_TRUE(alpha.messages().empty()); // its own datagrams are not delivered to itself
}

TEST_F(mesh_network_test, datagrams_from_unknown_or_disconnected_addresses_are_dropped)
{
    make_mesh("");
    send_from("10.77.0.19", "stranger");
    send_from("10.77.0.11", ""); // an empty datagram from alpha does not end reception
    send_from("10.77.0.11", "from alpha's address");
    ASSERT_TRUE(test::wait_until([&] { return beta.got("from alpha's address"); }, 10000));
    EXPECT_FALSE(beta.got("stranger"));
    EXPECT_FALSE(beta.got(""));

    // A host reported as not connected is not listened to; a datagram of a
    // connected one sent after it shows it was read (and dropped).
    beta.mesh.set_hosts(
        "beta",
        {{"alpha", "10.77.0.11", true}, {"beta", "10.77.0.12", false}, {"gamma", "10.77.0.13", false}});
    send_from("10.77.0.11", "while disconnected");
    send_from("10.77.0.13", "marker");
    ASSERT_TRUE(test::wait_until([&] { return beta.got("marker"); }, 10000));
    EXPECT_FALSE(beta.got("while disconnected"));
}

TEST_F(mesh_network_test, never_sends_to_itself_unknown_or_disconnected_hosts)
{
    alpha.mesh.set_hosts("alpha", table(false));
    alpha.mesh.send(std::string("before start"));
    for (const char* destination : {"alpha", "gamma", "nobody"})
        alpha.mesh.set_destination("alpha", destination, true);
    EXPECT_TRUE(alpha.mesh.has_destination("alpha", "nobody"));
    alpha.mesh.start();
    EXPECT_FALSE(alpha.mesh.can_send()); // known once start returns

    alpha.mesh.set_destination("alpha", "beta", true);
    EXPECT_TRUE(test::wait_until([&] { return alpha.mesh.can_send(); }, 10000));
    alpha.mesh.set_destination("alpha", "beta", false);
    EXPECT_TRUE(test::wait_until([&] { return !alpha.mesh.can_send(); }, 10000));
    alpha.mesh.set_destination("nobody", "beta", true); // unknown host: nothing
    EXPECT_FALSE(alpha.mesh.has_destination("nobody", "beta"));
}

TEST_F(mesh_network_test, the_host_table_keeps_destinations_of_hosts_that_stay)
{
    alpha.mesh.set_hosts("alpha", table());
    alpha.mesh.set_destination("alpha", "beta", true);
    alpha.mesh.set_destination("alpha", "gamma", true);
    alpha.mesh.set_destination("gamma", "alpha", true);
    int changes = 0;
    auto token = alpha.mesh.changed_.connect([&] { ++changes; });
    alpha.mesh.set_hosts("alpha", {{"alpha", "10.77.0.11", false}, {"beta", "10.77.0.12", true}});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(alpha.mesh.get_host_names(), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_TRUE(alpha.mesh.has_destination("alpha", "beta"));
    EXPECT_FALSE(alpha.mesh.has_destination("alpha", "gamma"));
    EXPECT_TRUE(alpha.mesh.is_host_not_connected("beta"));
    EXPECT_TRUE(alpha.mesh.is_host_not_connected("gamma"));
    EXPECT_FALSE(alpha.mesh.is_host_not_connected("alpha"));
    EXPECT_EQ(alpha.mesh.resolve_ip("beta"), "10.77.0.12");
    EXPECT_EQ(alpha.mesh.resolve_ip("gamma"), "");
    EXPECT_EQ(alpha.mesh.get_local_name(), "alpha");
}

TEST_F(mesh_network_test, an_oversized_datagram_is_dropped_with_one_report_and_reception_goes_on)
{
    // The system's receive buffer is then about one datagram: beta may drop
    // what arrives while it still holds one, so each step waits for the last.
    beta.mesh.set_buffer_size(1024);
    make_mesh("");
    const std::string big(2000, 'x');
    const auto reports = [&]
    {
        size_t count = 0;
        for (const auto& m : messages())
            count +=
                m.message.find(
                    "mesh_network::receiver_thread() - :55507 - Packet is too big (>1024) - Dropped.") == 0;
        return count;
    };
    send_from("10.77.0.11", big);
    ASSERT_TRUE(test::wait_until([&] { return reports() == 1; }, 10000));
    send_from("10.77.0.11", big);
    // Resent until taken: a datagram arriving while the big one is still
    // queued is the system's to drop.
    bool arrived = false;
    for (int attempt = 0; attempt < 50 && !arrived; ++attempt)
    {
        send_from("10.77.0.11", "small");
        arrived = test::wait_until([&] { return beta.got("small"); }, 200);
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(reports(), 1u);

    // A sender does not queue what no receiver could take.
    alpha.mesh.send(std::string(40000, 'y'));
    EXPECT_TRUE(logged("larger than the receivers take"));
}

TEST_F(mesh_network_test, stops_at_once_and_restarts_with_a_new_port)
{
    make_mesh("");
    // The receiver is blocked in a read that no datagram ends: stop closes
    // its socket to end it (else this test would hang).
    EXPECT_TRUE(beta.mesh.stop());
    EXPECT_FALSE(beta.mesh.stop());
    EXPECT_FALSE(beta.mesh.is_running());

    for (auto* e : {&alpha, &beta})
        e->mesh.set_port(55600);
    beta.mesh.start();
    alpha.mesh.send(std::string("on the new port"));
    ASSERT_TRUE(test::wait_until([&] { return beta.got("on the new port"); }, 10000));
}

// The UDP sockets of this process bound to the address (any port when 0).
std::vector<int> udp_sockets_bound_to(const std::string& address, uint16_t port)
{
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        const int fd = std::atoi(entry.path().filename().c_str());
        int type = 0;
        socklen_t length = sizeof(type);
        sockaddr_in local{};
        socklen_t local_length = sizeof(local);
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
            local.sin_family != AF_INET)
            continue;
        if (local.sin_addr.s_addr == inet_addr(address.c_str()) &&
            (port == 0 || ntohs(local.sin_port) == port))
            found.push_back(fd);
    }
    return found;
}

int int_option(int fd, int level, int name)
{
    int value = 0;
    socklen_t length = sizeof(value);
    getsockopt(fd, level, name, &value, &length);
    return value;
}

std::string multicast_interface(int fd)
{
    in_addr address{};
    socklen_t length = sizeof(address);
    getsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &address, &length);
    return inet_ntoa(address);
}

// Binding makes a new handle: the mesh's options must be on the sockets it
// really uses, not on the ones the binding replaced.
TEST_F(mesh_network_test, the_sockets_keep_their_options_after_binding)
{
    constexpr int buffer = 50000; // the system reports twice what was asked
    alpha.mesh.set_buffer_size(buffer);
    alpha.mesh.set_multicast_ip("236.77.0.9");
    alpha.mesh.set_hosts("alpha", table());
    alpha.mesh.set_destination("alpha", "beta", true);
    alpha.mesh.start();
    ASSERT_TRUE(alpha.mesh.can_send());

    const auto senders = udp_sockets_bound_to("10.77.0.11", 0);
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_NE(fcntl(senders[0], F_GETFL) & O_NONBLOCK, 0) << "a blocking sender stalls on a full buffer";
    EXPECT_EQ(int_option(senders[0], SOL_SOCKET, SO_SNDBUF), 2 * buffer);
    EXPECT_EQ(multicast_interface(senders[0]), "10.77.0.11");

    const auto receivers = udp_sockets_bound_to("0.0.0.0", mesh_port);
    ASSERT_EQ(receivers.size(), 1u);
    EXPECT_EQ(int_option(receivers[0], SOL_SOCKET, SO_RCVBUF), 2 * buffer);
    EXPECT_EQ(int_option(receivers[0], SOL_SOCKET, SO_REUSEADDR), 1);
    EXPECT_EQ(multicast_interface(receivers[0]), "10.77.0.11");
}

} // namespace
} // namespace krel::socket

namespace krel::socket
{
namespace
{

TEST(mesh_network_xml, writes_and_reads_back_hosts_destinations_port_and_group)
{
    mesh_network mesh(47624);
    mesh.set_hosts("a&b", {{"a&b", "10.0.0.1", false}, {"c<d\ne", "10.0.0.2", true}});
    mesh.set_destination("a&b", "c<d\ne", true);
    mesh.set_multicast_ip("236.10.10.19");
    std::ostringstream os;
    os << mesh;
    EXPECT_EQ(
        os.str(),
        "<mesh_network>\n<server>\n<name>\na&amp;b\n</name>\n<destinations>\nc&lt;d&#xA;e\n</destinations>\n"
        "</server>\n<server>\n<name>\nc&lt;d&#xA;e\n</name>\n</server>\n<port>\n47624\n</port>\n"
        "<multicast_ip>\n236.10.10.19\n</multicast_ip>\n</mesh_network>\n");

    mesh_network copy(1);
    int changes = 0;
    auto token = copy.changed_.connect([&] { ++changes; });
    std::istringstream is(os.str());
    is >> copy;
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(copy.has_destination("a&b", "c<d\ne"));
    EXPECT_EQ(copy.get_port(), 47624);
    EXPECT_EQ(copy.get_multicast_ip(), "236.10.10.19");
    // Hosts named only by the file keep their names until the network names them.
    std::ostringstream again;
    copy.write(again);
    EXPECT_EQ(again.str(), os.str());
}

TEST(mesh_network_xml, an_element_without_a_port_sets_port_zero_and_another_element_changes_nothing)
{
    mesh_network mesh(55507);
    std::istringstream without_port("<mesh_network>\n<multicast_ip>\n\n</multicast_ip>\n</mesh_network>\n");
    mesh.read(without_port);
    EXPECT_EQ(mesh.get_port(), 0);

    mesh.set_port(55507);
    int changes = 0;
    auto token = mesh.changed_.connect([&] { ++changes; });
    std::istringstream other("<something>\n1\n</something>\n");
    mesh.read(other);
    EXPECT_EQ(mesh.get_port(), 55507);
    EXPECT_EQ(changes, 1); // still announced
    std::string token_text;
    other >> token_text;
    EXPECT_EQ(token_text, "<something>");
}

} // namespace
} // namespace krel::socket
