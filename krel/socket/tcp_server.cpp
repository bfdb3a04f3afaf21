#include "krel/socket/tcp_server.h"

#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/timing/clock.h"
#include "krel/timing/date_time.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace krel::socket
{

namespace
{

void log_direct(const std::string& text, int32_t level, const std::string& module)
{
    log_manager::instance()->add_message(text, level, module, timing::date_time(timing::date_time::now), "");
}

const std::string probe_message = "?";

} // namespace

// ---------------------------------------------------------------------------
// peer_socket

peer_socket::peer_socket(int accepted_handle, uint64_t id)
    : socket(accepted_handle, adopt_t{}), id_(id), accepted_ms_(timing::get_time_ms())
{
    last_message_ms_ = accepted_ms_;
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!connected_)
    {
        // The address could not be read: the connection is already gone.
        log("SOCKET::set_in_address() - getpeername() Failed.\nIP : " + address_ +
                "\nError : " + error_name(get_last_error()),
            log_level_error);
        lost_ = true;
    }
}

peer_socket::~peer_socket()
{
    finish();
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
}

void peer_socket::start()
{
    if (!thread_.joinable())
        thread_ = std::thread(&peer_socket::thread_main, this);
}

void peer_socket::stop()
{
    stopping_ = true;
    wake();
}

void peer_socket::finish()
{
    stop();
    if (thread_.joinable())
        thread_.join();
}

void peer_socket::wake()
{
    if (wake_fd_ < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof(one));
}

void peer_socket::set_line_delimiter(const std::string& delimiter)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    framer_.set_delimiter(delimiter);
}

std::string peer_socket::get_line_delimiter() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return framer_.get_delimiter();
}

void peer_socket::set_max_queued_messages(int32_t count)
{
    {
        std::lock_guard<std::recursive_mutex> lock(receive_queue_mutex_);
        max_queued_messages_ = count;
    }
    wake();
}

bool peer_socket::reading_paused() const
{
    std::lock_guard<std::recursive_mutex> lock(receive_queue_mutex_);
    return max_queued_messages_ >= 0 && received_.size() >= size_t(max_queued_messages_);
}

void peer_socket::set_message_limit(int32_t limit)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    message_limit_ = limit;
}

void peer_socket::set_max_message_length(size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    framer_.set_max_message_length(length);
}

void peer_socket::send_async(std::shared_ptr<const std::string> message)
{
    int32_t limit = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        limit = message_limit_;
    }
    size_t dropped = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(send_queue_mutex_);
        send_queue_.push_back(std::move(message));
        while (limit >= 0 && send_queue_.size() > size_t(limit))
        {
            send_queue_.pop_front();
            ++dropped;
        }
    }
    if (dropped > 0)
        KREL_LOG_THROTTLED(5000, log_level_warning, "network.peer_socket",
                           "(" + get_address() +
                               ") : send - internal buffer stack overflow. Data will be lost.");
    wake();
}

int32_t peer_socket::get_send_queue_size() const
{
    std::lock_guard<std::recursive_mutex> lock(send_queue_mutex_);
    return int32_t(send_queue_.size());
}

std::vector<std::string> peer_socket::take_received_messages(size_t count)
{
    std::vector<std::string> taken;
    bool resume = false;
    {
        std::lock_guard<std::recursive_mutex> lock(receive_queue_mutex_);
        const size_t n = std::min(count, received_.size());
        resume = max_queued_messages_ >= 0 && received_.size() >= size_t(max_queued_messages_) && n > 0;
        taken.assign(std::make_move_iterator(received_.begin()),
                     std::make_move_iterator(received_.begin() + std::ptrdiff_t(n)));
        received_.erase(received_.begin(), received_.begin() + std::ptrdiff_t(n));
    }
    if (resume)
        wake();
    return taken;
}

bool peer_socket::check_connection()
{
    if (get_line_delimiter() == inter_server_delimiter)
    {
        // The probe frames as a message of its own here; the peer's thread
        // writes it between two messages, never inside one.
        probe_wanted_ = true;
        wake();
        return !is_lost();
    }
    return !has_ended();
}

void peer_socket::drop(const std::string& why)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    log(why, log_level_error);
    lost_ = true;
}

void peer_socket::thread_main()
{
    bool waits_for_system = false;
    while (!stopping_)
    {
        int handle = -1;
        bool gone = false;
        {
            std::lock_guard<std::recursive_mutex> lock(lock_);
            handle = handle_;
            gone = lost_ || handle_ < 0 || !connected_;
        }
        // While its received messages wait past their limit, the connection
        // is not read: the sender waits in TCP, nothing is dropped.
        const bool paused = reading_paused();
        pollfd watched[2] = {{wake_fd_, POLLIN, 0},
                             {handle, short((paused ? 0 : POLLIN) | (waits_for_system ? POLLOUT : 0)), 0}};
        // A lost connection waits only for the server to delete it.
        // A paused connection is not watched at all unless bytes wait to go
        // out: its end would wake the thread without pause.
        const int ready = ::poll(watched, gone || (paused && !waits_for_system) ? 1 : 2, -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (watched[0].revents != 0)
        {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t taken = ::read(wake_fd_, &count, sizeof(count));
        }
        if (stopping_)
            break;
        if (gone)
            continue;
        waits_for_system = !send_queued();
        if (!paused && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            receive_waiting();
    }
}

bool peer_socket::send_queued()
{
    while (!stopping_)
    {
        if (!current_)
        {
            if (probe_wanted_.exchange(false))
            {
                if (!is_valid())
                {
                    std::lock_guard<std::recursive_mutex> lock(lock_);
                    lost_ = true;
                    return true;
                }
                if (get_unsent_size() > 0)
                    return false;
                continue;
            }
            std::lock_guard<std::recursive_mutex> lock(send_queue_mutex_);
            if (send_queue_.empty())
                return true;
            current_ = std::move(send_queue_.front());
            send_queue_.pop_front();
            current_offset_ = 0;
        }
        if (current_offset_ >= current_->size())
        {
            current_.reset();
            continue;
        }
        const int32_t sent =
            send_bytes(current_->data() + current_offset_, current_->size() - current_offset_);
        if (sent > 0)
        {
            current_offset_ += size_t(sent);
            continue;
        }
        const uint32_t e = get_last_error();
        if (sent == 0 || e == error_wouldblock)
            return false; // the rest goes when the system takes more
        {
            std::lock_guard<std::recursive_mutex> lock(lock_);
            log("peer_socket::process_packets_to_send_async() Failed, packet will be lost.\nIP : " +
                    address_ + "\nError : " + error_name(e),
                log_level_error);
        }
        current_.reset();
        if (is_lost())
            return true;
    }
    return true;
}

void peer_socket::receive_waiting()
{
    std::string data;
    receive_bytes(data);
    if (data.empty())
        return;

    std::vector<std::string> messages;
    std::string address;
    bool too_long = false;
    size_t max_length = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        address = address_;
        max_length = framer_.get_max_message_length();
        too_long = !framer_.feed(data, messages);
        const size_t held = framer_.pending_size();
        const int64_t now = timing::get_time_ms();
        if (!messages.empty())
        {
            last_message_ms_ = now;
            completed_a_message_ = true;
        }
        // The time counts from the first byte of the unended message.
        if (held == 0)
            pending_since_ms_ = 0;
        else if (pending_bytes_.load() == 0 || !messages.empty())
            pending_since_ms_ = now;
        pending_bytes_ = held;
    }
    if (!messages.empty())
    {
        std::lock_guard<std::recursive_mutex> lock(receive_queue_mutex_);
        for (auto& message : messages)
            received_.push_back(std::move(message));
    }
    if (too_long)
        drop("peer_socket : (" + address + ") sent more than " + std::to_string(max_length) +
             " bytes without the line delimiter. The connection is closed.");
}

// ---------------------------------------------------------------------------
// tcp_server

tcp_server::tcp_server(int port) : tcp_server(port, deferred_start_t{})
{
    start_tcp_server();
}

tcp_server::tcp_server(int port, deferred_start_t) : threading::thread("tcp_server"), port_(port)
{
    listening_ = std::make_shared<socket_server>(uint16_t(port), SOMAXCONN, 1);
}

tcp_server::~tcp_server()
{
    stop_tcp_server();
    close_all_connections();
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    listening_.reset();
}

void tcp_server::start_tcp_server()
{
    std::lock_guard<std::recursive_mutex> control(control_mutex_);
    {
        std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
        if (running_server_)
        {
            log_direct("tcp_server::start_tcp_server() : thread already running.", log_level_error, "");
            return;
        }
        running_server_ = true;
        stop_request_ = false;
    }
    start();
}

void tcp_server::stop_tcp_server()
{
    std::lock_guard<std::recursive_mutex> control(control_mutex_);
    {
        std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
        stop_request_ = true;
    }
    // The loop ends within one pass (it never waits on a peer); collecting
    // the thread here waits for exactly that.
    stop();
    running_server_ = false;
}

void tcp_server::set_port(int port)
{
    if (port != get_port())
        restart(port);
}

void tcp_server::restart(int port)
{
    std::lock_guard<std::recursive_mutex> control(control_mutex_);
    stop_tcp_server();
    close_all_connections();
    {
        std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
        // The old socket closes first, so that the new one can take its port.
        listening_.reset();
        listening_ = std::make_shared<socket_server>(uint16_t(port), SOMAXCONN, 1);
        port_ = port;
    }
    start_tcp_server();
}

int tcp_server::get_port() const
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    return port_;
}

bool tcp_server::is_listening() const
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    return listening_ && listening_->get_handle() >= 0;
}

bool tcp_server::admits(const std::string& address) const
{
    return !filter_ || filter_(address);
}

void tcp_server::send_to_all(const std::string& message)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    if (peers_.empty())
        return;
    auto shared = std::make_shared<const std::string>(message + line_delimiter_);
    for (auto& peer : peers_)
        if (!filter_ || admits(peer->get_address()))
            peer->send_async(shared);
}

void tcp_server::send_to(const std::string& message, const std::string& ip)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    for (auto& peer : peers_)
        if (peer->get_address() == ip)
        {
            if (admits(ip))
                peer->send_async(std::make_shared<const std::string>(message + line_delimiter_));
            return;
        }
}

void tcp_server::send_to_connection(const std::string& message, uint64_t connection)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    for (auto& peer : peers_)
        if (peer->get_id() == connection)
        {
            if (admits(peer->get_address()))
                peer->send_async(std::make_shared<const std::string>(message + line_delimiter_));
            return;
        }
}

void tcp_server::send_to_each(const std::string& message, const address_filter& which)
{
    std::shared_ptr<const std::string> framed;
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    for (auto& peer : peers_)
    {
        const std::string address = peer->get_address();
        if (!admits(address) || !which(address))
            continue;
        if (!framed)
            framed = std::make_shared<const std::string>(message + line_delimiter_);
        peer->send_async(framed);
    }
}

std::list<std::string> tcp_server::get_received_messages()
{
    std::list<std::string> taken;
    for (auto& message : take_messages())
        taken.push_back(std::move(message.text));
    return taken;
}

std::vector<received_message> tcp_server::take_messages(size_t count)
{
    std::lock_guard<std::recursive_mutex> lock(received_mutex_);
    const size_t n = std::min(count, received_.size());
    std::vector<received_message> taken(std::make_move_iterator(received_.begin()),
                                        std::make_move_iterator(received_.begin() + std::ptrdiff_t(n)));
    received_.erase(received_.begin(), received_.begin() + std::ptrdiff_t(n));
    for (const received_message& message : taken)
    {
        const auto it = received_per_connection_.find(message.connection);
        if (it != received_per_connection_.end() && --it->second == 0)
            received_per_connection_.erase(it);
    }
    return taken;
}

size_t tcp_server::get_received_count() const
{
    std::lock_guard<std::recursive_mutex> lock(received_mutex_);
    return received_.size();
}

int tcp_server::get_client_count() const
{
    std::lock_guard<std::recursive_mutex> lock(address_mutex_);
    return int(client_addresses_.size());
}

std::vector<std::string> tcp_server::get_client_addresses() const
{
    std::lock_guard<std::recursive_mutex> lock(address_mutex_);
    return client_addresses_;
}

int tcp_server::get_max_send_queue_size() const
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    int largest = 0;
    for (const auto& peer : peers_)
        largest = std::max(largest, int(peer->get_send_queue_size()));
    return largest;
}

void tcp_server::set_line_delimiter(std::string delimiter)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    line_delimiter_ = std::move(delimiter);
    for (auto& peer : peers_)
        peer->set_line_delimiter(line_delimiter_);
}

void tcp_server::set_max_buffered_messages(int count)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    max_buffered_messages_ = count;
    for (auto& peer : peers_)
        peer->set_message_limit(count);
}

void tcp_server::set_validity_check_interval(long long ms)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    validity_check_interval_ = ms;
}

void tcp_server::set_no_delay(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    no_delay_ = on;
}

void tcp_server::set_max_message_length(size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    max_message_length_ = length;
    for (auto& peer : peers_)
        peer->set_max_message_length(peer->is_admitted() ? length
                                                         : std::min(length, unadmitted_max_message_length_));
}

void tcp_server::set_max_received_messages(int count)
{
    {
        std::lock_guard<std::recursive_mutex> lock(received_mutex_);
        max_received_messages_ = count;
    }
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    for (auto& peer : peers_)
        peer->set_max_queued_messages(count);
}

void tcp_server::set_idle_connection_eviction(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    evict_idle_ = on;
}

void tcp_server::set_message_timeout(int64_t ms)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    message_timeout_ms_ = ms;
}

void tcp_server::set_max_buffered_bytes(size_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    max_buffered_bytes_ = bytes;
}

void tcp_server::set_admission_window(address_filter admitted_on_accept, int64_t window_ms,
                                      size_t max_message_length)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    admitted_on_accept_ = std::move(admitted_on_accept);
    admission_window_ms_ = window_ms;
    unadmitted_max_message_length_ = max_message_length;
}

void tcp_server::admit_connection(uint64_t connection)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    for (auto& peer : peers_)
        if (peer->get_id() == connection && !peer->is_admitted())
        {
            peer->set_admitted(true);
            peer->set_max_message_length(max_message_length_);
        }
}

bool tcp_server::is_connection_admitted(uint64_t connection) const
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    for (const auto& peer : peers_)
        if (peer->get_id() == connection)
            return peer->is_admitted();
    return false;
}

std::vector<uint64_t> tcp_server::get_connections() const
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    std::vector<uint64_t> ids;
    for (const auto& peer : peers_)
        ids.push_back(peer->get_id());
    return ids;
}

void tcp_server::close_connection(uint64_t connection, const std::string& why)
{
    int port = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
        port = port_;
    }
    remove_clients(
        [&](peer_socket& peer)
        {
            if (peer.get_id() != connection)
                return false;
            log_direct("TCP-server  (" + std::to_string(port) + ") - closes client " + peer.get_address() +
                           " : " + why,
                       log_level_warning, "");
            return true;
        });
}

void tcp_server::apply_connection_limits(int64_t now)
{
    std::vector<std::pair<uint64_t, std::string>> closing;
    {
        std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
        size_t buffered = 0;
        for (const auto& peer : peers_)
        {
            buffered += peer->get_pending_bytes();
            const int64_t since = peer->get_pending_since_ms();
            if (message_timeout_ms_ > 0 && since != 0 && now - since > message_timeout_ms_)
                closing.emplace_back(peer->get_id(), "a message was not ended within " +
                                                         std::to_string(message_timeout_ms_) + " ms");
            else if (admission_window_ms_ > 0 && !peer->is_admitted() &&
                     now - peer->get_accepted_ms() > admission_window_ms_)
                closing.emplace_back(peer->get_id(), "not authenticated within " +
                                                         std::to_string(admission_window_ms_) + " ms");
        }
        if (max_buffered_bytes_ > 0 && buffered > max_buffered_bytes_)
        {
            // The connections holding the most go first, until the rest fit.
            std::vector<std::pair<size_t, uint64_t>> by_size;
            for (const auto& peer : peers_)
                by_size.emplace_back(peer->get_pending_bytes(), peer->get_id());
            std::sort(by_size.rbegin(), by_size.rend());
            for (const auto& [bytes, id] : by_size)
            {
                if (buffered <= max_buffered_bytes_ || bytes == 0)
                    break;
                buffered -= bytes;
                closing.emplace_back(id, "the connections hold more than " + std::to_string(max_buffered_bytes_) +
                                             " bytes of unended messages; this one held " + std::to_string(bytes));
            }
        }
    }
    if (closing.empty())
        return;
    const bool log = now - last_limit_log_ >= limit_log_interval_ms || last_limit_log_ == 0;
    if (log)
        last_limit_log_ = now;
    const int port = get_port();
    size_t logged = 0;
    remove_clients(
        [&](peer_socket& peer)
        {
            for (const auto& [id, why] : closing)
                if (id == peer.get_id())
                {
                    if (log && logged++ == 0)
                        log_direct("TCP-server  (" + std::to_string(port) + ") - closes client " +
                                       peer.get_address() + " : " + why +
                                       (closing.size() > 1 ? " (and " + std::to_string(closing.size() - 1) +
                                                                 " more)"
                                                           : std::string()) +
                                       "\n(Note: This issue may have been triggered several times.)",
                                   log_level_warning, "");
                    return true;
                }
            return false;
        });
}

void tcp_server::set_max_peers(int total, int per_address)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    max_peers_ = total;
    max_peers_per_address_ = per_address;
}

void tcp_server::set_address_filter(address_filter filter)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    filter_ = std::move(filter);
}

void tcp_server::revalidate_peers()
{
    address_filter filter;
    int port = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
        filter = filter_;
        port = port_;
    }
    if (!filter)
        return;
    remove_clients(
        [&](peer_socket& peer)
        {
            const std::string address = peer.get_address();
            if (filter(address))
                return false;
            log_direct("TCP-server  (" + std::to_string(port) + ") - closes client " + address +
                           " : not a known host",
                       log_level_info, "");
            return true;
        });
}

void tcp_server::run(void*)
{
    while (true)
    {
        long long interval = 0;
        int listening = -1;
        {
            std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
            if (stop_request_)
            {
                running_server_ = false;
                return;
            }
            interval = validity_check_interval_;
            listening = listening_ ? listening_->get_handle() : -1;
        }
        // One pass per millisecond, or as soon as a connection waits.
        if (listening >= 0)
        {
            pollfd pending{listening, POLLIN, 0};
            ::poll(&pending, 1, 1);
        }
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int64_t now = timing::get_time_ms();

        accept_new_client();
        apply_connection_limits(now);
        if (interval > 0 && now - last_validity_check_ > interval)
        {
            remove_clients([](peer_socket& peer) { return !peer.check_connection(); });
            last_validity_check_ = now;
            ++validity_checks_;
        }
        update_client_addresses();
        remove_clients([](peer_socket& peer) { return peer.is_lost(); });
        std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
        for (auto& peer : peers_)
            gather(*peer);
    }
}

void tcp_server::accept_new_client()
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    if (!listening_)
        return;
    int handle = -1;
    sockaddr_in from{};
    {
        std::lock_guard<std::recursive_mutex> listening_lock(listening_->get_lock());
        const int listening = listening_->get_handle();
        if (listening < 0)
            return;
        socklen_t size = sizeof(from);
        handle = ::accept4(listening, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
    }
    if (handle < 0)
        return;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    const std::string address = text;
    const std::string server = "TCP-server  (" + std::to_string(port_) + ")";

    // Throttled per server: a flood on one server hides nothing of another.
    const auto throttled = [](int64_t& last)
    {
        const int64_t now = timing::get_time_ms();
        if (last != 0 && now - last < refusal_log_interval_ms)
            return true;
        last = now;
        return false;
    };
    if (!admits(address))
    {
        if (!throttled(last_unknown_host_log_))
            log_direct(server + " - closes client " + address + " : not a known host", log_level_info, "");
        ::close(handle);
        return;
    }
    int from_address = 0;
    for (const auto& peer : peers_)
        from_address += peer->get_address() == address;
    // A full table makes room when it may: the most idle connection goes.
    // An address at its share makes room only among its own connections
    // that never ended a message, so idle ones of an address never lock its
    // working clients out, and never push out another address's.
    if (evict_idle_ && from_address >= max_peers_per_address_ && evict_idle_connection(server, address))
        --from_address;
    if (evict_idle_ && from_address < max_peers_per_address_ && int(peers_.size()) >= max_peers_)
        evict_idle_connection(server);
    if (int(peers_.size()) >= max_peers_ || from_address >= max_peers_per_address_)
    {
        // Each connection costs a thread: past the limits they are refused.
        if (!throttled(last_refusal_log_))
            log_direct(server + " - refuses client " + address + " : too many connections (" +
                           std::to_string(from_address) + " from this address, " +
                           std::to_string(peers_.size()) + " in all)",
                       log_level_warning, "");
        ::close(handle);
        return;
    }

    auto peer = std::make_unique<peer_socket>(handle, next_connection_++);
    if (no_delay_)
        peer->enable_tcp_no_delay(true);
    peer->set_receive_buffer_size(65535);
    peer->set_send_buffer_size(65535);
    peer->set_message_limit(max_buffered_messages_);
    peer->set_line_delimiter(line_delimiter_);
    {
        std::lock_guard<std::recursive_mutex> received(received_mutex_);
        peer->set_max_queued_messages(max_received_messages_);
    }
    // Until the owner admits it, a connection from an address that is not
    // admitted as such may send only short messages.
    const bool admitted = admission_window_ms_ <= 0 || (admitted_on_accept_ && admitted_on_accept_(address));
    peer->set_admitted(admitted);
    peer->set_max_message_length(admitted ? max_message_length_
                                          : std::min(max_message_length_, unadmitted_max_message_length_));
    log_direct(server + " - accepts new client " + peer->get_address() +
                   " - MAX_SND_BUFFER_SIZE : " + std::to_string(peer->get_send_buffer_size()) +
                   " - MAX_RCV_BUFFER_SIZE : " + std::to_string(peer->get_receive_buffer_size()),
               log_level_info, "");
    peer->set_socket_mode(1);
    peer->start();
    peers_.push_back(std::move(peer));
}

void tcp_server::gather(peer_socket& peer, bool all)
{
    std::lock_guard<std::recursive_mutex> lock(received_mutex_);
    size_t room = std::numeric_limits<size_t>::max();
    if (!all && max_received_messages_ >= 0)
    {
        const auto found = received_per_connection_.find(peer.get_id());
        const size_t held = found == received_per_connection_.end() ? 0 : found->second;
        room = held >= size_t(max_received_messages_) ? 0 : size_t(max_received_messages_) - held;
    }
    if (room == 0)
        return;
    std::vector<std::string> messages = peer.take_received_messages(room);
    if (messages.empty())
        return;
    const std::string sender = peer.get_address();
    for (auto& message : messages)
        received_.push_back({std::move(message), sender, peer.get_id()});
    received_per_connection_[peer.get_id()] += messages.size();
}

bool tcp_server::evict_idle_connection(const std::string& server, const std::string& of_address)
{
    std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
    // One that never ended a message goes before any that did; then the
    // one silent the longest.
    auto chosen = peers_.end();
    for (auto it = peers_.begin(); it != peers_.end(); ++it)
    {
        if (!of_address.empty() && ((*it)->get_address() != of_address || (*it)->has_completed_a_message()))
            continue;
        if (chosen == peers_.end())
        {
            chosen = it;
            continue;
        }
        const auto rank = [](const peer_socket& p)
        { return std::make_pair(p.has_completed_a_message(), p.get_last_message_ms()); };
        if (rank(**it) < rank(**chosen))
            chosen = it;
    }
    if (chosen == peers_.end())
        return false;
    const int64_t now = timing::get_time_ms();
    if (last_limit_log_ == 0 || now - last_limit_log_ >= limit_log_interval_ms)
    {
        last_limit_log_ = now;
        log_direct(server + " - closes client " + (*chosen)->get_address() +
                       (of_address.empty()
                            ? " : the connection table is full and it was idle the longest"
                            : " : its address has all its connections and it never ended a message") +
                       "\n(Note: This issue may have been triggered several times.)",
                   log_level_warning, "");
    }
    std::vector<std::unique_ptr<peer_socket>> removed;
    (*chosen)->stop();
    removed.push_back(std::move(*chosen));
    peers_.erase(chosen);
    delete_peers(removed);
    return true;
}

void tcp_server::remove_clients(const std::function<bool(peer_socket&)>& condition)
{
    std::vector<std::unique_ptr<peer_socket>> removed;
    {
        std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
        for (auto it = peers_.begin(); it != peers_.end();)
        {
            if (!KREL_ASSERT((*it) != 0))
            {
                it = peers_.erase(it);
                continue;
            }
            if (!condition(**it))
            {
                ++it;
                continue;
            }
            log_direct("TCP_server : Client \"" + (*it)->get_address() + "\" is shutting down - ",
                       log_level_info, "");
            (*it)->stop();
            removed.push_back(std::move(*it));
            it = peers_.erase(it);
        }
    }
    // The peers' threads end on their own; none is joined under the lock
    // that sends to the others.
    delete_peers(removed);
}

void tcp_server::delete_peers(std::vector<std::unique_ptr<peer_socket>>& peers)
{
    for (auto& peer : peers)
    {
        peer->finish();
        // What it received before it went still reaches the owner: a client
        // that sends a command and closes at once is heard.
        gather(*peer, true);
        peer.reset();
        log_direct("done\n", log_level_info, "");
    }
    peers.clear();
}

void tcp_server::close_all_connections()
{
    std::vector<std::unique_ptr<peer_socket>> all;
    {
        std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
        log_direct("TCP-server (" + std::to_string(port_) + "): closing all connections ", log_level_info,
                   "");
        for (auto& peer : peers_)
            if (peer)
            {
                log_direct("TCP_server : Client \"" + peer->get_address() + "\" is shutting down - ",
                           log_level_info, "");
                peer->stop();
                all.push_back(std::move(peer));
            }
        peers_.clear();
    }
    delete_peers(all);
}

void tcp_server::update_client_addresses()
{
    std::vector<std::string> addresses;
    {
        std::lock_guard<std::recursive_mutex> lock(peer_list_mutex_);
        for (const auto& peer : peers_)
            addresses.push_back(peer->get_address());
    }
    std::lock_guard<std::recursive_mutex> lock(address_mutex_);
    client_addresses_ = std::move(addresses);
}

} // namespace krel::socket
