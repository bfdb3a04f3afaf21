// Proves the isolated show network: a multicast datagram sent out of show0 is
// received in the same namespace. Skipped when show0 does not exist (outside
// the test script's namespace), so it can never send on a real network.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace
{

TEST(multicast_smoke, datagram_on_show0_is_received)
{
    if (if_nametoindex("show0") == 0)
        GTEST_SKIP() << "no isolated show network (run through scripts/test)";
    const char* group = "239.77.0.1";
    const uint16_t port = 47001;

    int rx = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(rx, 0);
    int yes = 1;
    setsockopt(rx, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in bind_addr{};
    bind_addr.sin_family = AF_INET;
    bind_addr.sin_port = htons(port);
    bind_addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&bind_addr), sizeof(bind_addr)), 0) << strerror(errno);
    ip_mreq membership{};
    inet_pton(AF_INET, group, &membership.imr_multiaddr);
    inet_pton(AF_INET, "10.77.0.1", &membership.imr_interface);
    ASSERT_EQ(setsockopt(rx, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)), 0) << strerror(errno);
    timeval timeout{2, 0};
    setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

    int tx = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(tx, 0);
    in_addr out_if{};
    inet_pton(AF_INET, "10.77.0.1", &out_if);
    ASSERT_EQ(setsockopt(tx, IPPROTO_IP, IP_MULTICAST_IF, &out_if, sizeof(out_if)), 0);
    unsigned char loop = 1;
    setsockopt(tx, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, group, &to.sin_addr);
    const std::string text = "<qyx> PING </qyx>";
    ASSERT_EQ(sendto(tx, text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
              ssize_t(text.size()));

    char buffer[256] = {};
    const ssize_t n = recv(rx, buffer, sizeof(buffer), 0);
    ASSERT_EQ(n, ssize_t(text.size())) << strerror(errno);
    EXPECT_EQ(std::string(buffer, n), text);
    close(tx);
    close(rx);
}

} // namespace
