#include "krel/socket/tcp_server.h"

#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/timing/clock.h"
#include "krel/timing/date_time.h"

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

peer_socket::peer_socket(int accepted_handle) : socket(accepted_handle, adopt_t{})
{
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
    if (delimiter != line_delimiter_)
        scanned_ = 0;
    line_delimiter_ = delimiter;
}

std::string peer_socket::get_line_delimiter() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return line_delimiter_;
}

void peer_socket::set_message_limit(int32_t limit)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    message_limit_ = limit;
}

void peer_socket::set_max_message_length(size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    max_message_length_ = length;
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

std::vector<std::string> peer_socket::take_received_messages()
{
    std::lock_guard<std::recursive_mutex> lock(receive_queue_mutex_);
    std::vector<std::string> taken(std::make_move_iterator(received_.begin()),
                                   std::make_move_iterator(received_.end()));
    received_.clear();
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
        pollfd watched[2] = {{wake_fd_, POLLIN, 0},
                             {handle, short(POLLIN | (waits_for_system ? POLLOUT : 0)), 0}};
        // A lost connection waits only for the server to delete it.
        const int ready = ::poll(watched, gone ? 1 : 2, -1);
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
        if ((watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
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
    int32_t limit = 0;
    std::string address;
    bool too_long = false;
    size_t max_length = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        limit = message_limit_;
        address = address_;
        max_length = max_message_length_;
        const std::string& delimiter = line_delimiter_;
        if (delimiter.empty())
            messages.push_back(std::move(data));
        else
        {
            pending_ += data;
            size_t start = 0;
            // Only the new bytes (and a delimiter split over the two reads)
            // are searched: a long message is not scanned again per read.
            size_t from = scanned_;
            for (size_t found = pending_.find(delimiter, from); found != std::string::npos;
                 found = pending_.find(delimiter, start))
            {
                std::string message = pending_.substr(start, found - start);
                if (message != probe_message)
                    messages.push_back(std::move(message));
                start = found + delimiter.size();
            }
            pending_.erase(0, start);
            scanned_ = pending_.size() >= delimiter.size() ? pending_.size() - delimiter.size() + 1 : 0;
            if (pending_.size() > max_message_length_)
            {
                too_long = true;
                pending_.clear();
                pending_.shrink_to_fit();
                scanned_ = 0;
            }
        }
    }
    if (!messages.empty())
    {
        std::lock_guard<std::recursive_mutex> lock(receive_queue_mutex_);
        for (auto& message : messages)
            received_.push_back(std::move(message));
        while (limit >= 0 && received_.size() > size_t(limit))
        {
            received_.pop_front();
            log_direct("(" + address + ") : receive - internal buffer stack overflow. Data will be lost.",
                       log_level_warning, "network.peer_socket");
        }
    }
    if (too_long)
        drop("peer_socket : (" + address + ") sent more than " + std::to_string(max_length) +
             " bytes without the line delimiter. The connection is closed.");
}

// ---------------------------------------------------------------------------
// tcp_server

tcp_server::tcp_server(int port) : threading::thread("tcp_server"), port_(port)
{
    listening_ = std::make_shared<socket_server>(uint16_t(port), SOMAXCONN, 1);
    start_tcp_server();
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
    std::lock_guard<std::recursive_mutex> lock(received_mutex_);
    std::list<std::string> taken;
    taken.swap(received_);
    received_from_.clear();
    return taken;
}

std::list<std::pair<std::string, std::string>> tcp_server::take_messages_with_senders()
{
    std::lock_guard<std::recursive_mutex> lock(received_mutex_);
    std::list<std::pair<std::string, std::string>> taken;
    auto from = received_from_.begin();
    for (auto& message : received_)
        taken.emplace_back(std::move(message), from != received_from_.end() ? *from++ : std::string());
    received_.clear();
    received_from_.clear();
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
        peer->set_max_message_length(length);
}

void tcp_server::set_max_received_messages(int count)
{
    std::lock_guard<std::recursive_mutex> lock(received_mutex_);
    max_received_messages_ = count;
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

    auto peer = std::make_unique<peer_socket>(handle);
    if (no_delay_)
        peer->enable_tcp_no_delay(true);
    peer->set_receive_buffer_size(65535);
    peer->set_send_buffer_size(65535);
    peer->set_message_limit(max_buffered_messages_);
    peer->set_line_delimiter(line_delimiter_);
    peer->set_max_message_length(max_message_length_);
    log_direct(server + " - accepts new client " + peer->get_address() +
                   " - MAX_SND_BUFFER_SIZE : " + std::to_string(peer->get_send_buffer_size()) +
                   " - MAX_RCV_BUFFER_SIZE : " + std::to_string(peer->get_receive_buffer_size()),
               log_level_info, "");
    peer->set_socket_mode(1);
    peer->start();
    peers_.push_back(std::move(peer));
}

void tcp_server::gather(peer_socket& peer)
{
    std::vector<std::string> messages = peer.take_received_messages();
    if (messages.empty())
        return;
    size_t dropped = 0;
    int port = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(received_mutex_);
        const std::string sender = peer.get_address();
        for (auto& message : messages)
        {
            received_.push_back(std::move(message));
            received_from_.push_back(sender);
        }
        while (max_received_messages_ >= 0 && received_.size() > size_t(max_received_messages_))
        {
            received_.pop_front();
            received_from_.pop_front();
            ++dropped;
        }
        port = port_;
    }
    if (dropped > 0)
        KREL_LOG_THROTTLED(
            5000, log_level_warning, "network.tcp_server",
            "tcp_server (" + std::to_string(port) +
                ") : received messages are not taken: the oldest are dropped. Data will be lost.");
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
        gather(*peer);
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
