#pragma once

#include "krel/socket/socket.h"

#include <netinet/in.h>

namespace krel::socket
{

// IPv4 datagrams: unicast, broadcast and multicast. A receiver names its port
// (and the local address of one interface when it must listen there only) on
// every receive; the socket binds itself on the first receive and rebinds
// only when the port or the local address change.
class socket_udp : public socket
{
public:
    // The largest payload of one UDP datagram.
    static constexpr int32_t max_datagram_size = 65507;

    explicit socket_udp(int32_t mode = 0);
    ~socket_udp() override;

    std::string log_name() const override { return "network.socket.udp"; }
    void reset() override;

    void bind(uint16_t port, const std::string& local_address);
    // One datagram into `out`: its size; 0 after a logged failure; negative
    // when nothing was waiting on a non-blocking socket. `address` must be
    // empty (listen on one interface through `local_address`). The wait for a
    // datagram holds no lock: a close from another thread ends it.
    int32_t receive(std::string& out, int32_t port, const std::string& address, int32_t max_size,
                    const std::string& local_address);
    // recvfrom() on the handle as it is, without logging; errno tells a
    // failure. With MSG_TRUNC in the flags an oversized datagram gives its
    // whole length.
    int32_t receive_from(char* buffer, int32_t size, int flags = 0);
    std::string get_sender_ip() const;
    // How long ago the last datagram received arrived, by the system's
    // stamp (microseconds; 0 when the system gave none).
    int64_t get_arrival_age_us() const;
    sockaddr_in get_sender() const;
    int32_t send(const void* data, int32_t length, uint16_t port, std::string destination);
    int32_t get_max_msg_size();
    void set_socket_mode(int32_t mode);
    void set_socket_shared(bool shared);
    int32_t join_multicast_group(const std::string& group, const std::string& local_address);
    int32_t leave_multicast_group(const std::string& group, const std::string& local_address);
    int32_t set_multicast_interface(const std::string& local_address);
    int32_t set_multicast_ttl(uint8_t ttl);
    int32_t set_receive_buffer(int32_t size);

    int32_t get_bound_port() const;

private:
    int32_t membership(const std::string& group, const std::string& local_address, int option, const char* what);

    int32_t udp_mode_;
    sockaddr_in sender_{};
    int32_t bound_port_ = -1;
    int64_t arrival_us_ = 0;
    bool shared_ = false;
    std::string bound_address_;
    std::unique_ptr<char[]> datagram_buffer_;
    int32_t datagram_buffer_size_ = 0;
    // Serialises receive() calls, which wait without the socket lock.
    std::mutex receive_mutex_;
};

} // namespace krel::socket
