#include "krel/socket/socket_udp.h"

#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

namespace krel::socket
{

namespace
{

std::string dotted(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return text;
}

} // namespace

socket_udp::socket_udp(int32_t mode) : socket(datagram), udp_mode_(mode) {}

socket_udp::~socket_udp()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    datagram_buffer_.reset();
}

void socket_udp::reset()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    close();
    open_handle();
    // The new handle keeps what this socket says it is.
    if (shared_)
        set_socket_shared(true);
    if (udp_mode_ == 1)
        set_socket_mode(1);
    bound_port_ = -1;
    bound_address_.clear();
}

void socket_udp::bind(uint16_t port, const std::string& local_address)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!local_address.empty())
    {
        local.sin_addr.s_addr = inet_addr(local_address.c_str());
        if (local.sin_addr.s_addr == INADDR_NONE)
            log("SOCKET_UDP_V3::bind() - inet_addr Failed and returned INADDR_NONE.\nIP : " + local_address +
                    ":" + std::to_string(port),
                log_level_error);
        else if (local.sin_addr.s_addr == 0)
            log("SOCKET_UDP_V3::bind() - inet_addr Failed and returned INADDR_ANY.\nIP : " + local_address +
                    ":" + std::to_string(port),
                log_level_error);
    }
    if (int32_t(port) == bound_port_ && local_address == bound_address_)
        return;
    reset();
    bound_port_ = port;
    bound_address_ = local_address;
    // Every datagram gets the system's arrival stamp from the first one on
    // (get_arrival_age_us).
    const int stamp = 1;
    ::setsockopt(handle_, SOL_SOCKET, SO_TIMESTAMP, &stamp, sizeof(stamp));
    if (::bind(handle_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        log("SOCKET_UDP_V3::bind() : bind() Failed.\nIP : " + local_address + ":" + std::to_string(port) +
                "\nError: " + error_name(get_last_error()),
            log_level_error);
}

int32_t socket_udp::receive(std::string& out, int32_t port, const std::string& address, int32_t max_size,
                            const std::string& local_address)
{
    if (!address.empty())
    {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            report_assertion(
                false, "address.empty()", __FILE__, __LINE__,
                "The third parameter 'address'         of the receive method should not be use. If you "
                "want to receive on a specific interface,         use the fifth parameter "
                "'local_address' instead");
    }
    std::lock_guard<std::mutex> serial(receive_mutex_);
    int handle = -1;
    int32_t size = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        bind(uint16_t(port), local_address);
        int non_blocking = udp_mode_ == 1 ? 1 : 0;
        if (::ioctl(handle_, FIONBIO, &non_blocking) != 0)
            return 0;
        size = max_size > 0 ? max_size : get_max_msg_size();
        if (size != datagram_buffer_size_ || !datagram_buffer_)
        {
            datagram_buffer_ = std::make_unique<char[]>(size_t(std::max(size, 1)));
            datagram_buffer_size_ = size;
        }
        handle = begin_blocking_call();
    }

    sockaddr_in from{};
    // The arrival stamp comes with the datagram itself (SO_TIMESTAMP, set at
    // bind): a reader that comes late still knows how old each one is.
    // Asking the socket for its last stamp instead fails once stamping is on.
    iovec part{datagram_buffer_.get(), size_t(size)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))] = {};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    // MSG_TRUNC gives the datagram's real length, so an oversized one is
    // recognised and dropped instead of being passed on cut.
    ssize_t result = handle < 0 ? -1 : ::recvmsg(handle, &message, MSG_TRUNC);
    uint32_t e = handle < 0 ? uint32_t(error_notsock) : get_last_error();
    int64_t arrival = 0;
    if (result >= 0)
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP &&
                c->cmsg_len >= CMSG_LEN(sizeof(timeval)))
            {
                timeval stamp{};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
                arrival = int64_t(stamp.tv_sec) * 1000000 + stamp.tv_usec;
            }
    if (handle >= 0)
        end_blocking_call();

    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (result >= 0)
    {
        sender_ = from;
        arrival_us_ = arrival;
    }
    if (result > size)
    {
        result = -1;
        e = error_msgsize;
    }
    if (result >= 0)
    {
        out.assign(datagram_buffer_.get(), size_t(result));
        return int32_t(result);
    }
    note_error(e);
    if (e == error_wouldblock || e == error_connreset)
        return int32_t(result);
    const std::string text = "socket_udp::receive from : " + dotted(sender_.sin_addr) + " on port [" +
                             std::to_string(port) + "] failed with error : " + error_name(e) +
                             "\nlocal address : " + (local_address.empty() ? "was empty" : local_address);
    KREL_LOG_THROTTLED(5000, log_level_error, "", text);
    return 0;
}

int32_t socket_udp::receive_from(char* buffer, int32_t size, int flags)
{
    const int handle = begin_blocking_call();
    sockaddr_in from{};
    socklen_t from_size = sizeof(from);
    const ssize_t result = handle < 0 ? -1
                                      : ::recvfrom(handle, buffer, size_t(size), flags,
                                                   reinterpret_cast<sockaddr*>(&from), &from_size);
    const int saved = handle < 0 ? EBADF : errno;
    if (handle >= 0)
        end_blocking_call();
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (result >= 0)
        sender_ = from;
    errno = saved;
    return int32_t(result);
}

int64_t socket_udp::get_arrival_age_us() const
{
    int64_t arrival = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        arrival = arrival_us_;
    }
    if (arrival == 0)
        return 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t age = int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000 - arrival;
    return std::max<int64_t>(age, 0);
}

std::string socket_udp::get_sender_ip() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return dotted(sender_.sin_addr);
}

sockaddr_in socket_udp::get_sender() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return sender_;
}

int32_t socket_udp::send(const void* data, int32_t length, uint16_t port, std::string destination)
{
    if (destination.empty())
        return 0;
    if (destination.find('.') == std::string::npos)
        destination = host_info(destination).ip;

    std::lock_guard<std::recursive_mutex> lock(lock_);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = inet_addr(destination.c_str());
    if (to.sin_addr.s_addr == INADDR_NONE)
        log("SOCKET_UDP_V3::send() - inet_addr Failed and returned INADDR_NONE.\nIP : " + destination + ":" +
                std::to_string(port),
            log_level_error);
    else if (to.sin_addr.s_addr == 0)
        log("SOCKET_UDP_V3::send() - inet_addr Failed and returned INADDR_ANY.\nIP : " + destination + ":" +
                std::to_string(port),
            log_level_error);
    const ssize_t result = ::sendto(handle_, data, size_t(std::max(length, 0)), MSG_NOSIGNAL,
                                    reinterpret_cast<sockaddr*>(&to), sizeof(to));
    if (result >= 0)
        return int32_t(result);
    const uint32_t e = get_last_error();
    note_error(e);
    if (e == error_wouldblock)
        return int32_t(result);
    const std::string text = "SOCKET_UDP_V3::send() : sendto() Failed.\nIP :  " + destination + ":" +
                             std::to_string(port) + "\nError: " + error_name(e);
    if (e == error_netunreach || e == error_hostunreach)
        KREL_LOG_THROTTLED(10000, log_level_error, "", text);
    else
        log(text, log_level_error);
    return 0;
}

int32_t socket_udp::get_max_msg_size()
{
    // There is no per-socket query here; the limit is that of IPv4 UDP.
    return max_datagram_size;
}

void socket_udp::set_socket_mode(int32_t mode)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    udp_mode_ = mode;
    int on = mode == 1 ? 1 : 0;
    if (::ioctl(handle_, FIONBIO, &on) != 0)
        log("SOCKET::socket_udp::set_socket_mode() - ioctlsocket() Failed.\nError: " +
                error_name(get_last_error()),
            log_level_error);
}

void socket_udp::set_socket_shared(bool shared)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    shared_ = shared;
    int on = shared ? 1 : 0;
    if (setsockopt(handle_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
        log("SOCKET::socket_udp::set_socket_shared() - setsockopt() Failed, Error: " +
                error_name(get_last_error()),
            log_level_error);
}

int32_t socket_udp::membership(const std::string& group, const std::string& local_address, int option,
                               const char* what)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ip_mreq request{};
    request.imr_multiaddr.s_addr = inet_addr(group.c_str());
    request.imr_interface.s_addr =
        local_address.empty() ? htonl(INADDR_ANY) : inet_addr(local_address.c_str());
    const int result = setsockopt(handle_, IPPROTO_IP, option, &request, sizeof(request));
    if (result < 0)
        log(std::string(what) + error_name(get_last_error()), log_level_error);
    return result;
}

int32_t socket_udp::join_multicast_group(const std::string& group, const std::string& local_address)
{
    return membership(group, local_address, IP_ADD_MEMBERSHIP,
                      "SOCKET::socket_udp::join_multicast_group() - Failed.\nError : ");
}

int32_t socket_udp::leave_multicast_group(const std::string& group, const std::string& local_address)
{
    return membership(group, local_address, IP_DROP_MEMBERSHIP,
                      "SOCKET::socket_udp::leave_multicast_group() - Failed.\nError : ");
}

int32_t socket_udp::set_multicast_interface(const std::string& local_address)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    in_addr address{};
    address.s_addr = local_address.empty() ? htonl(INADDR_ANY) : inet_addr(local_address.c_str());
    return setsockopt(handle_, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof(address));
}

int32_t socket_udp::set_multicast_ttl(uint8_t ttl)
{
    return setsockopt(get_handle(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, 1);
}

int32_t socket_udp::set_receive_buffer(int32_t size)
{
    return setsockopt(get_handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
}

int32_t socket_udp::get_bound_port() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return bound_port_;
}

} // namespace krel::socket
