#include "krel/socket/socket.h"

#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/monitoring/profiler_repository.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace krel::socket
{

namespace
{

std::recursive_mutex& global_lock()
{
    static std::recursive_mutex mutex;
    return mutex;
}
int32_t start_count = 0;
int32_t startup_calls = 0;

void log_direct(const std::string& text, int32_t level, const std::string& module)
{
    log_manager::instance()->add_message(text, level, module, timing::date_time(timing::date_time::now), "");
}

bool is_refusal(uint32_t error)
{
    return error == error_connrefused || error == error_hostunreach;
}

// Name-resolution failures, numbered as the socket system numbers them.
uint32_t resolver_error(int code)
{
    switch (code)
    {
    case EAI_NONAME:
        return 11001;
    case EAI_AGAIN:
        return 11002;
    default:
        return 11003;
    }
}

// The first IPv4 address of a host name, or false.
bool resolve_name(const std::string& host, in_addr& address, uint32_t& error)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0 || found == nullptr)
    {
        error = result == EAI_SYSTEM ? get_last_error() : resolver_error(result);
        if (found)
            freeaddrinfo(found);
        return false;
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

std::string dotted(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return text;
}

} // namespace

uint32_t error_from_errno(int error)
{
    switch (error)
    {
    case EINTR:
        return error_intr;
    case EACCES:
    case EPERM:
        return error_acces;
    case EFAULT:
        return error_fault;
    case EINVAL:
        return error_inval;
    case EMFILE:
        return error_mfile;
    case EPIPE:
        return error_pipe;
    case EAGAIN:
        return error_wouldblock;
    case EINPROGRESS:
        return error_inprogress;
    case EALREADY:
        return error_already;
    case ENOTSOCK:
    case EBADF:
        return error_notsock;
    case EDESTADDRREQ:
        return error_destaddrreq;
    case EMSGSIZE:
        return error_msgsize;
    case EPROTOTYPE:
        return error_prototype;
    case ENOPROTOOPT:
        return error_noprotoopt;
    case EPROTONOSUPPORT:
        return error_protonosupport;
    case EOPNOTSUPP:
        return error_opnotsupp;
    case EAFNOSUPPORT:
        return error_afnosupport;
    case EADDRINUSE:
        return error_addrinuse;
    case EADDRNOTAVAIL:
        return error_addrnotavail;
    case ENETDOWN:
        return error_netdown;
    case ENETUNREACH:
        return error_netunreach;
    case ENETRESET:
        return error_netreset;
    case ECONNABORTED:
        return error_connaborted;
    case ECONNRESET:
        return error_connreset;
    case ENOBUFS:
    case ENOMEM:
        return error_nobufs;
    case EISCONN:
        return error_isconn;
    case ENOTCONN:
        return error_notconn;
    case ESHUTDOWN:
        return error_shutdown;
    case ETIMEDOUT:
        return error_timedout;
    case ECONNREFUSED:
        return error_connrefused;
    case EHOSTDOWN:
        return error_hostdown;
    case EHOSTUNREACH:
        return error_hostunreach;
    default:
        return uint32_t(error);
    }
}

uint32_t get_last_error()
{
    return error_from_errno(errno);
}

void log_object::log(const std::string& text, int32_t level) const
{
    std::lock_guard<std::recursive_mutex> lock(log_mutex_);
    log_direct(text, level, log_name());
}

host_info::host_info(const std::string& host)
{
    std::string address;
    const bool digits_and_dots = !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
    if (digits_and_dots && std::count(host.begin(), host.end(), '.') == 3)
        address = host;
    else
    {
        in_addr found{};
        uint32_t error = 0;
        if (host.empty() || !resolve_name(host, found, error))
            return;
        address = dotted(found);
    }
    ip = address;
    const auto dot = address.rfind('.');
    const std::string last = address.substr(dot + 1);
    // An address ending in "." has no host part: it keeps -1.
    host_number = last.empty() ? -1 : std::atoi(last.c_str());
    broadcast = address.substr(0, dot + 1) + "255";
}

// ---------------------------------------------------------------------------

bool socket::start()
{
    std::lock_guard<std::recursive_mutex> lock(global_lock());
    bool result = true;
    if (start_count == 0)
    {
        // POSIX sockets need no start-up; the first socket is still logged as
        // the start of the socket system.
        ++startup_calls;
        log_direct("SOCKET::start() - WSAStartup() successful", log_level_info, "network.socket");
    }
    ++start_count;
    return result;
}

void socket::end()
{
    std::lock_guard<std::recursive_mutex> lock(global_lock());
    if (start_count <= 0)
        return;
    if (--start_count == 0)
        log_direct("SOCKET::end() - WSACleanup() successful", log_level_info, "network.socket");
}

int32_t socket::get_start_count()
{
    std::lock_guard<std::recursive_mutex> lock(global_lock());
    return start_count;
}

int32_t socket::get_startup_calls()
{
    std::lock_guard<std::recursive_mutex> lock(global_lock());
    return startup_calls;
}

std::string socket::error_name(uint32_t code)
{
    switch (code)
    {
    case 10004:
        return "KREL_SOCKET_ERROR_INTR";
    case 10013:
        return "KREL_SOCKET_ERROR_ACCES";
    case 10014:
        return "KREL_SOCKET_ERROR_FAULT";
    case 10022:
        return "KREL_SOCKET_ERROR_INVAL";
    case 10032:
        return "KREL_SOCKET_ERROR_PIPE";
    case 10035:
        return "KREL_SOCKET_ERROR_WOULDBLOCK";
    case 10036:
        return "KREL_SOCKET_ERROR_INPROGRESS";
    case 10038:
        return "KREL_SOCKET_ERROR_NOTSOCK";
    case 10040:
        return "KREL_SOCKET_ERROR_MSGSIZE";
    case 10045:
        return "KREL_SOCKET_ERROR_OPNOTSUPP";
    case 10048:
        return "KREL_SOCKET_ERROR_ADDRINUSE";
    case 10049:
        return "KREL_SOCKET_ERROR_ADDRNOTAVAIL";
    case 10050:
        return "KREL_SOCKET_ERROR_NETDOWN";
    case 10051:
        return "KREL_SOCKET_ERROR_NETUNREACH";
    case 10052:
        return "KREL_SOCKET_ERROR_NETRESET";
    case 10053:
        return "KREL_SOCKET_ERROR_CONNABORTED";
    case 10054:
        return "KREL_SOCKET_ERROR_CONNRESET";
    case 10055:
        return "KREL_SOCKET_ERROR_NOBUFS";
    case 10056:
        return "KREL_SOCKET_ERROR_ISCONN";
    case 10057:
        return "KREL_SOCKET_ERROR_NOTCONN";
    case 10058:
        return "KREL_SOCKET_ERROR_SHUTDOWN";
    case 10060:
        return "KREL_SOCKET_ERROR_TIMEDOUT";
    case 10061:
        return "KREL_SOCKET_ERROR_CONNREFUSED";
    case 10065:
        return "KREL_SOCKET_ERROR_HOSTUNREACH";
    case 10093:
        return "KREL_SOCKET_ERROR_NOTINITIALISED";
    default:
        std::cout << "Default error : " << code << std::endl;
        return "WSA_UNKNOWN_ERROR : " + std::to_string(code);
    }
}

socket::socket(int32_t type) : type_(type)
{
    std::lock_guard<std::recursive_mutex> global(global_lock());
    std::lock_guard<std::recursive_mutex> lock(lock_);
    buffer_ = std::make_unique<char[]>(buffer_size);
    start();
    open_handle();
}

socket::socket(int accepted_handle, adopt_t) : type_(stream)
{
    std::lock_guard<std::recursive_mutex> global(global_lock());
    std::lock_guard<std::recursive_mutex> lock(lock_);
    buffer_ = std::make_unique<char[]>(buffer_size);
    start();
    handle_ = accepted_handle;
    if (handle_ >= 0)
        fcntl(handle_, F_SETFD, fcntl(handle_, F_GETFD) | FD_CLOEXEC);
    connected_ = set_in_address();
}

socket::~socket()
{
    interrupt();
    std::lock_guard<std::recursive_mutex> global(global_lock());
    std::lock_guard<std::recursive_mutex> lock(lock_);
    close();
    buffer_.reset();
    end();
}

void socket::open_handle()
{
    if (type_ == datagram)
    {
        handle_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (handle_ >= 0)
        {
            int on = 1;
            setsockopt(handle_, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        }
    }
    else
        handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void socket::close()
{
    interrupt_if_other_thread_connects();
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Bytes kept for a connection are never sent on the next one.
    unsent_.clear();
    if (handle_ <= 0)
    {
        handle_ = -1;
        address_.clear();
        return;
    }
    if (connected_)
    {
        if (::shutdown(handle_, SHUT_RDWR) != 0)
        {
            const uint32_t e = get_last_error();
            if (e != error_notconn && e != error_connreset)
                log("SOCKET::close() - shutdown() Failed.\nError : " + error_name(e), log_level_warning);
        }
        connected_ = false;
    }
    if (blocking_calls_ > 0)
    {
        // Another thread waits on the handle: shutting it down wakes it (a
        // close alone would not), and the handle is closed once it has left,
        // so that its number cannot be reused under it.
        ::shutdown(handle_, SHUT_RDWR);
        deferred_closes_.push_back(handle_);
        handle_ = -1;
        address_.clear();
        return;
    }
    // Linux releases the descriptor even when close reports an error: the
    // number is forgotten either way, or a later close could hit a file
    // that took it meanwhile.
    if (::close(handle_) != 0)
        log("SOCKET::close() - closesocket() Failed.\nError : " + error_name(get_last_error()),
            log_level_error);
    handle_ = -1;
    address_.clear();
}

void socket::reset()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    close();
    open_handle();
}

int socket::begin_blocking_call()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (handle_ < 0)
        return -1;
    ++blocking_calls_;
    return handle_;
}

void socket::end_blocking_call()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (--blocking_calls_ == 0)
    {
        for (int handle : deferred_closes_)
            ::close(handle);
        deferred_closes_.clear();
    }
}

void socket::interrupt()
{
    {
        std::lock_guard<std::mutex> lock(interrupt_mutex_);
        interrupted_ = true;
    }
    interrupt_condition_.notify_all();
}

void socket::cancel(bool on)
{
    {
        std::lock_guard<std::mutex> lock(interrupt_mutex_);
        cancelled_ = on;
    }
    interrupt_condition_.notify_all();
}

uint32_t socket::get_last_connect_error() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return last_connect_error_;
}

void socket::interrupt_if_other_thread_connects()
{
    const std::thread::id connecting = connecting_thread_.load();
    if (connecting != std::thread::id() && connecting != std::this_thread::get_id())
        interrupt();
}

void socket::pause(int milliseconds)
{
    std::unique_lock<std::mutex> lock(interrupt_mutex_);
    interrupt_condition_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [this] { return stop_waiting(); });
}

bool socket::connect_handle(int handle, int32_t mode, const void* address, size_t length, uint32_t& error)
{
    // The attempt runs non-blocking and is watched in short steps, so that it
    // ends at the time limit or as soon as the owner interrupts it.
    const int flags = fcntl(handle, F_GETFL);
    fcntl(handle, F_SETFL, flags | O_NONBLOCK);
    bool connected = ::connect(handle, static_cast<const sockaddr*>(address), socklen_t(length)) == 0;
    error = connected ? 0 : get_last_error();
    if (!connected && error == error_inprogress)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(connect_timeout_ms);
        error = error_timedout;
        while (!stop_waiting() && std::chrono::steady_clock::now() < deadline)
        {
            pollfd watch{handle, POLLOUT, 0};
            const int ready = ::poll(&watch, 1, 50);
            if (ready < 0 && errno != EINTR)
            {
                error = get_last_error();
                break;
            }
            if (ready > 0)
            {
                int result = 0;
                socklen_t size = sizeof(result);
                getsockopt(handle, SOL_SOCKET, SO_ERROR, &result, &size);
                connected = result == 0;
                error = connected ? 0 : error_from_errno(result);
                break;
            }
        }
        if (stop_waiting() && !connected)
            error = error_intr;
    }
    fcntl(handle, F_SETFL, mode == 1 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
    return connected;
}

bool socket::connect(const std::string& host, uint16_t port, bool verbose)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    std::string resolved;
    if (host.find('.') != std::string::npos)
    {
        to.sin_addr.s_addr = inet_addr(host.c_str());
        resolved = host;
    }
    else
    {
        // Resolved before the lock is taken: a slow name service must not
        // hold up a close from another thread.
        uint32_t error = 0;
        if (!resolve_name(host, to.sin_addr, error))
        {
            log("gethostbyname failed : " + error_name(error), log_level_error);
            return false;
        }
        resolved = dotted(to.sin_addr);
        if (verbose)
            log("Socket_Client_V3 - remote host-name : " + host + " IP : " + resolved, log_level_debug);
    }

    std::unique_lock<std::recursive_mutex> lock(lock_);
    reset();
    address_ = resolved;
    if (cancelled_)
    {
        // The owner is stopping: no attempt starts any more.
        last_connect_error_ = error_intr;
        return false;
    }
    if (handle_ < 0)
    {
        log("connecting to " + host + ":[" + std::to_string(port) + "] " + error_name(error_notsock),
            log_level_error);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(interrupt_mutex_);
        interrupted_ = false;
    }
    connecting_thread_ = std::this_thread::get_id();
    // The attempt may take up to connect_timeout_ms: it runs as a blocking
    // call, without the lock, so that other threads can read the address,
    // ask for the state, send or close meanwhile. A close ends it.
    const int32_t mode = mode_;
    const int handle = begin_blocking_call();
    lock.unlock();
    uint32_t error = 0;
    bool connected = connect_handle(handle, mode, &to, sizeof(to), error);
    lock.lock();
    end_blocking_call();
    connecting_thread_ = std::thread::id();
    if (handle_ != handle)
    {
        // Closed (or reset) by another thread meanwhile: whatever the
        // attempt gave belongs to a handle that is gone.
        connected = false;
        error = error_intr;
    }
    last_connect_error_ = connected ? 0 : error;
    if (connected)
    {
        refusal_reported_ = false;
        connected_ = true;
        if (verbose)
            log("connected to '" + host + "' " + address_ + ":" + std::to_string(port) + "]",
                log_level_debug);
        return true;
    }
    if (error == error_intr)
        return false; // the owner is stopping
    if (is_refusal(error) && refusal_reported_)
        return false; // already reported; the caller keeps trying quietly
    if (is_refusal(error))
        refusal_reported_ = true;
    log("connecting to " + host + ":[" + std::to_string(port) + "] " + error_name(error), log_level_error);
    // The pause keeps a caller's retry loop slow; it runs without the lock
    // and ends early when the owner interrupts the socket.
    lock.unlock();
    pause(refusal_pause_ms);
    return false;
}

bool socket::is_connected() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return connected_;
}

bool socket::is_valid()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // The probe is written whole or kept whole for later, never cut: a part
    // of it followed by another message would corrupt the stream.
    const std::string probe = std::string("?") + inter_server_delimiter;
    uint32_t e = 0;
    if (send_keeping_rest(probe, e) || e == error_wouldblock)
        return true; // sent, kept for later, or the peer is busy reading what waits
    // A peer whose refusal was reported already is not reported again.
    const bool quiet = e == error_notconn && refusal_reported_;
    if (!quiet && (e == error_notconn || e == error_pipe || e == error_netunreach))
        log("SOCKET::is_valid() : no connection to : " + address_ + "\nError : " + error_name(e),
            log_level_warning);
    else if (!quiet)
        log("SOCKET::is_valid() - send_bytes() Failed.\nIP : " + address_ + "\nError : " + error_name(e),
            log_level_error);
    reset();
    return false;
}

bool socket::send_keeping_rest(const std::string& bytes, uint32_t& error)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    error = 0;
    if (!flush())
    {
        error = get_last_error();
        if (error != error_wouldblock)
            return false;
        if (unsent_.size() + bytes.size() > max_unsent)
            return false;
        unsent_ += bytes;
        return true;
    }
    const ssize_t result = ::send(handle_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (result < 0)
    {
        error = get_last_error();
        if (error != error_wouldblock)
            return false;
        unsent_ = bytes;
        return true;
    }
    unsent_.assign(bytes, size_t(result), std::string::npos);
    return true;
}

bool socket::flush()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    while (!unsent_.empty())
    {
        const ssize_t result = ::send(handle_, unsent_.data(), unsent_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result <= 0)
        {
            if (result == 0)
                errno = EAGAIN;
            return false;
        }
        unsent_.erase(0, size_t(result));
    }
    return true;
}

size_t socket::get_unsent_size() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return unsent_.size();
}

int32_t socket::send_chunked(const void* data, uint64_t length)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A kept rest goes first; while it cannot, these bytes wait with the caller.
    if (!flush())
        return -1;
    const char* bytes = static_cast<const char*>(data);
    const uint64_t total = std::min<uint64_t>(length, uint64_t(INT32_MAX));
    uint64_t sent = 0;
    do
    {
        // The socket never waits for the peer, whatever its mode: what the
        // system does not take now stays with the caller for its next turn,
        // so no thread holds this lock while a slow peer reads.
        const size_t chunk = size_t(std::min<uint64_t>(buffer_size, total - sent));
        const ssize_t result = ::send(handle_, bytes + sent, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result < 0)
        {
            // Bytes already sent are reported; the error comes back at the next call.
            if (sent > 0)
                return int32_t(sent);
            return -1;
        }
        sent += uint64_t(result);
        if (size_t(result) < chunk)
            break; // the system's buffer is full
    } while (sent < total);
    return int32_t(sent);
}

int32_t socket::send_bytes(const void* data, uint64_t length)
{
    monitoring::profiler_scope scope("send_bytes");
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const int32_t result = send_chunked(data, length);
    if (result < 0)
    {
        const int saved = errno;
        const uint32_t e = error_from_errno(saved);
        if (e != error_notconn && e != error_wouldblock)
            log("SOCKET::send_bytes() - send() Failed.\nIP : " + address_ + "\nError : " + error_name(e),
                log_level_warning);
        note_error(e);
        errno = saved; // the caller reads the reason as the last error
    }
    return result;
}

int32_t socket::send_line(std::string text)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    text += "\n";
    uint32_t e = 0;
    if (send_keeping_rest(text, e))
        return int32_t(text.size());
    const int saved = errno;
    if (e == error_wouldblock)
        // Earlier lines still wait and this one does not fit beside them.
        log("SOCKET::send_line() - send() Failed.\nIP : " + address_ + "\nError : " + error_name(e) +
                "\n(the peer does not read: " + std::to_string(unsent_.size()) + " bytes wait)",
            log_level_warning);
    else if (e != error_notconn)
        log("SOCKET::send_line() - send() Failed.\nIP : " + address_ + "\nError : " + error_name(e),
            log_level_warning);
    note_error(e);
    errno = saved;
    return -1;
}

int32_t socket::receive_bytes(std::string& out)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    size_t taken = 0;
    while (true)
    {
        // A peer that sends faster than this reader is read in portions: the
        // rest waits in the system for the next call.
        if (taken >= max_read_per_call)
            return int32_t(out.size());
        size_t size = buffer_size;
        if (mode_ == 0)
        {
            int available = 0;
            if (::ioctl(handle_, FIONREAD, &available) != 0)
            {
                log("SOCKET::receive_bytes() - ioctlsocket() Failed.\nIP : " + address_ +
                        "\nError : " + error_name(get_last_error()),
                    log_level_error);
                return int32_t(out.size());
            }
            if (available <= 0)
            {
                // Nothing to read; an ended stream also reads as nothing, so
                // look once whether the peer has gone.
                if (taken == 0 && connected_ && has_ended())
                    return 0;
                return int32_t(out.size());
            }
            size = std::min(size_t(available), buffer_size);
        }
        size = std::min(size, max_read_per_call - taken);
        errno = 0;
        const ssize_t result = ::recv(handle_, buffer_.get(), size, 0);
        if (result > 0)
        {
            out.append(buffer_.get(), size_t(result));
            taken += size_t(result);
            connected_ = true;
            continue;
        }
        if (result == 0)
        {
            // The peer ended the stream: nothing more will come on it.
            lost_ = true;
            return 0;
        }
        const int saved = errno;
        const uint32_t e = error_from_errno(saved);
        note_error(e);
        if (e == error_wouldblock && mode_ == 1)
            return int32_t(result);
        if (connected_)
        {
            if (e == error_pipe || e == error_netunreach || e == error_notconn)
                log("SOCKET::receive_bytes : host " + address_ +
                        " is no longer sending\nError : " + error_name(e),
                    log_level_warning);
            else
                log("SOCKET::receive_bytes() - recv() Failed.\nIP : " + address_ +
                        "\nError : " + error_name(e),
                    log_level_error);
        }
        reset();
        errno = saved;
        return int32_t(result);
    }
}

bool socket::has_ended()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (handle_ < 0)
        return true;
    char byte = 0;
    const ssize_t result = ::recv(handle_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (result > 0)
        return false;
    if (result == 0)
    {
        lost_ = true;
        return true;
    }
    const uint32_t e = get_last_error();
    if (e == error_wouldblock || e == error_intr)
        return false;
    note_error(e);
    return lost_;
}

void socket::note_error(uint32_t e)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    switch (e)
    {
    case 10032:
    case 10038:
    case 10045:
    case 10049:
    case 10050:
    case 10051:
    case 10052:
    case 10053:
    case 10054:
    case 10057:
    case 10058:
    case 10093:
        lost_ = true;
        break;
    default:
        break;
    }
}

void socket::set_socket_mode(int32_t mode)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    int on = mode == 1 ? 1 : 0;
    if (::ioctl(handle_, FIONBIO, &on) != 0)
        log("SOCKET::set_socket_mode() - ioctlsocket() Failed.\nIP : " + address_ +
                "\nError : " + error_name(get_last_error()),
            log_level_error);
    mode_ = mode;
}

bool socket::enable_tcp_no_delay(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (on)
        std::cout << "TCP-no-delay is on" << std::endl;
    int value = on ? 1 : 0;
    if (setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0)
        log("SOCKET::enable_tcp_no_delay() - setsockopt() Failed.\nIP : " + address_ +
                "\nError : " + error_name(get_last_error()),
            log_level_error);
    int read_back = on ? 1 : 0;
    socklen_t size = sizeof(read_back);
    if (getsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &read_back, &size) != 0)
    {
        log("SOCKET::enable_tcp_no_delay() - getsockopt() Failed.\nIP : " + address_ +
                "\nError : " + error_name(get_last_error()),
            log_level_error);
        return on;
    }
    return read_back != 0;
}

namespace
{

bool set_int_option(socket& s, int handle, int option, int32_t value, const char* what)
{
    if (setsockopt(handle, SOL_SOCKET, option, &value, sizeof(value)) == 0)
        return true;
    s.log(std::string(what) + s.get_address() + "\nError : " + socket::error_name(get_last_error()),
          log_level_error);
    return false;
}

int32_t get_int_option(socket& s, int handle, int option, const char* what)
{
    int32_t value = 0;
    socklen_t size = sizeof(value);
    if (getsockopt(handle, SOL_SOCKET, option, &value, &size) != 0)
        s.log(std::string(what) + s.get_address() + "\nError : " + socket::error_name(get_last_error()),
              log_level_error);
    return value;
}

} // namespace

bool socket::set_send_buffer_size(int32_t size)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return set_int_option(*this, handle_, SO_SNDBUF, size,
                          "SOCKET::set_send_buffer_size() - setsockopt() Failed.\nIP : ");
}

bool socket::set_receive_buffer_size(int32_t size)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return set_int_option(*this, handle_, SO_RCVBUF, size,
                          "SOCKET::set_receive_buffer_size() - setsockopt() Failed.\nIP : ");
}

int32_t socket::get_send_buffer_size()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return get_int_option(*this, handle_, SO_SNDBUF,
                          "SOCKET::get_send_buffer_size() - getsockopt() Failed.\nIP : ");
}

int32_t socket::get_receive_buffer_size()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return get_int_option(*this, handle_, SO_RCVBUF,
                          "SOCKET::get_receive_buffer_size() - getsockopt() Failed.\nIP : ");
}

bool socket::set_in_address()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    sockaddr_in peer{};
    socklen_t size = sizeof(peer);
    if (handle_ < 0 || getpeername(handle_, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return false;
    address_ = dotted(peer.sin_addr);
    return true;
}

bool socket::is_lost() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return lost_;
}

void socket::clear_lost()
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    lost_ = false;
}

std::string socket::get_address() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return address_;
}

int socket::get_handle() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return handle_;
}

int32_t socket::get_mode() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return mode_;
}

// ---------------------------------------------------------------------------

socket_server::socket_server(uint16_t port, int32_t backlog, int32_t non_blocking) : socket(stream)
{
    log_direct("Creating server socket on port : " + std::to_string(port), log_level_info, "");
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (handle_ >= 0)
        ::close(handle_);
    handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle_ < 0)
    {
        const std::string text = "failed to create server socket on port : " + std::to_string(port) +
                                 " with error : " + error_name(get_last_error());
        KREL_LOG_THROTTLED(1000, log_level_warning, "", text);
        return;
    }
    int on = 1;
    setsockopt(handle_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (non_blocking == 1)
    {
        ::ioctl(handle_, FIONBIO, &on);
        mode_ = 1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(handle_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
    {
        log_direct("failed to bind to port : " + std::to_string(port) +
                       " with error : " + error_name(get_last_error()),
                   log_level_warning, "");
        ::close(handle_);
        handle_ = -1;
        return;
    }
    ::listen(handle_, backlog);
}

} // namespace krel::socket
