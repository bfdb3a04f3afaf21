#include "krel/socket/tcp_client.h"

#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/timer.h"
#include "krel/timing/date_time.h"
#include "krel/timing/scoped_duration_log.h"

#include <chrono>
#include <thread>

namespace krel::socket
{

namespace
{

void log_direct(const std::string& text, int32_t level, const std::string& module)
{
    log_manager::instance()->add_message(text, level, module, timing::date_time(timing::date_time::now), "");
}

} // namespace

tcp_client::tcp_client(const std::string& host, int port, const std::string& line_delimiter,
                       const std::string& name)
    : threading::thread(name.empty() ? "tcp_client" : name), host_(host), line_delimiter_(line_delimiter),
      name_text_(name), port_(port)
{
    framer_.set_delimiter(line_delimiter_);
    framer_.set_max_message_length(default_max_message_length);
    framer_.set_keep_empty(false);
    // Running is set before the thread exists, so that a stop that comes
    // before the thread's first step still ends it.
    running_loop_ = true;
    thread_started_ = start();
    log_direct("Starting TCP client " + (name.empty() ? std::string("(anonymous)") : name) + " [" + host +
                   ":" + std::to_string(port) + "]",
               log_level_verbose, "network.tcp_client");
}

tcp_client::~tcp_client()
{
    timing::scoped_duration_log duration("~tcp_client( ) " + name_text_ + " [" + get_host() + ":" +
                                         std::to_string(get_port()) + "]");
    stop(true);
    std::lock_guard<std::recursive_mutex> lock(attempt_mutex_);
    connecting_ = false;
}

void tcp_client::send(const std::string& message)
{
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    send_queue_.push_back(message + line_delimiter_);
}

std::vector<std::string> tcp_client::get_received_messages(bool move)
{
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    if (!move)
        return received_;
    std::vector<std::string> taken;
    taken.swap(received_);
    return taken;
}

void tcp_client::swap_received_messages(std::vector<std::string>& messages)
{
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    messages.swap(received_);
    received_.clear();
}

int tcp_client::get_send_queue_size() const
{
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    return int(send_queue_.size());
}

bool tcp_client::is_connecting() const
{
    std::lock_guard<std::recursive_mutex> lock(attempt_mutex_);
    return connecting_;
}

bool tcp_client::is_connected() const
{
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    return connected_;
}

bool tcp_client::is_connection_valid()
{
    if (is_connecting())
        return false;
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    if (!connected_)
        return false;
    // While the thread writes a message, the connection takes data: a probe
    // now would land inside that message.
    std::unique_lock<std::mutex> writing(write_mutex_, std::try_to_lock);
    if (!writing.owns_lock() || !unsent_.empty())
        return true;
    if (line_delimiter_ == inter_server_delimiter)
        return socket_.is_valid();
    // Another delimiter does not frame the probe: the server would read it
    // inside its stream. Only look whether the server ended the stream.
    return !socket_.has_ended();
}

std::string tcp_client::get_ip_address() const
{
    if (is_connecting())
        return {};
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    return socket_.get_address();
}

void tcp_client::set_host(const std::string& host, bool force)
{
    if (!force && is_connecting())
        return;
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    if (host == host_)
        return;
    host_ = host;
    socket_.reset();
    connected_ = false;
}

void tcp_client::set_port(int port, bool force)
{
    if (!force && is_connecting())
        return;
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    if (port == port_)
        return;
    port_ = port;
    socket_.reset();
    connected_ = false;
}

std::string tcp_client::get_host() const
{
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    return host_;
}

int tcp_client::get_port() const
{
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    return port_;
}

void tcp_client::set_send_as_line(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    send_as_line_ = on;
}

void tcp_client::set_non_blocking(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    non_blocking_ = on;
}

void tcp_client::set_no_delay(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    no_delay_ = on;
}

void tcp_client::set_max_message_length(size_t length)
{
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    framer_.set_max_message_length(length);
}

void tcp_client::set_max_received_messages(size_t count)
{
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    max_received_messages_ = count;
}

void tcp_client::stop(bool wait)
{
    bool started = false;
    {
        std::lock_guard<std::recursive_mutex> lock(client_mutex_);
        if (running_loop_)
        {
            stop_pending_ = true;
            running_loop_ = false;
        }
        started = thread_started_;
    }
    state_changed_.notify_all();
    // An attempt under way (up to 5 s to a silent host) ends now.
    socket_.cancel(true);
    if (!wait)
        return;
    if (started)
    {
        std::unique_lock<std::recursive_mutex> lock(client_mutex_);
        state_changed_.wait(lock, [this] { return finished_; });
        lock.unlock();
        threading::thread::stop();
    }
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    stop_pending_ = false;
    thread_started_ = false;
}

void tcp_client::reset()
{
    stop(true);
    {
        std::lock_guard<std::recursive_mutex> lock(attempt_mutex_);
        connecting_ = false;
    }
    socket_.reset();
    {
        std::lock_guard<std::mutex> writing(write_mutex_);
        unsent_.clear();
    }
    std::lock_guard<std::recursive_mutex> lock(client_mutex_);
    failed_attempts_ = 0;
    connected_ = false;
    send_queue_.clear();
    received_.clear();
    host_.clear();
    framer_.clear();
    running_loop_ = true;
    finished_ = false;
    stop_pending_ = false;
    socket_.cancel(false);
    thread_started_ = start();
}

void tcp_client::pause(int milliseconds)
{
    std::unique_lock<std::recursive_mutex> lock(client_mutex_);
    state_changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !running_loop_; });
}

void tcp_client::run(void*)
{
    while (true)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(client_mutex_);
            if (!running_loop_)
            {
                finished_ = true;
                break;
            }
        }
        pause(1);
        update();
    }
    state_changed_.notify_all();
}

void tcp_client::update()
{
    std::string host;
    int port = 0;
    bool link = false;
    {
        std::lock_guard<std::recursive_mutex> lock(client_mutex_);
        host = host_;
        port = port_;
        link = connected_ && socket_.is_connected();
    }
    if (!link && !host.empty())
    {
        {
            std::lock_guard<std::recursive_mutex> lock(attempt_mutex_);
            connecting_ = true;
        }
        {
            std::lock_guard<std::recursive_mutex> lock(client_mutex_);
            ++failed_attempts_;
        }
        // Runs without the client lock: the owner's calls answer meanwhile.
        const bool connected = socket_.connect(host, uint16_t(port), true);
        bool stopping = false;
        int failed = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(client_mutex_);
            stopping = !running_loop_;
            if (connected)
            {
                failed_attempts_ = 0;
                socket_.set_socket_mode(non_blocking_ ? 1 : 0);
                socket_.enable_tcp_no_delay(no_delay_);
                // A message cut off by the previous connection never glues
                // onto the first one of this connection.
                framer_.clear();
            }
            failed = failed_attempts_;
        }
        if (connected)
        {
            std::lock_guard<std::mutex> writing(write_mutex_);
            unsent_.clear();
        }
        else if (log_failures && !stopping)
            KREL_LOG_ONCE(
                log_level_error, "",
                "tcp_client : connection to [" + host + ":" + std::to_string(port) +
                    "] failed with error : " + socket::error_name(socket_.get_last_connect_error()));
        {
            std::lock_guard<std::recursive_mutex> lock(attempt_mutex_);
            connecting_ = false;
        }
        const int32_t most = max_failed_attempts;
        if (most > 0 && failed > most)
        {
            log_direct("Connection to [" + host + ":" + std::to_string(port) +
                           "] has been failing for too long. Stopping client thread",
                       log_level_error, "");
            {
                std::lock_guard<std::recursive_mutex> lock(client_mutex_);
                if (running_loop_)
                {
                    stop_pending_ = true;
                    running_loop_ = false;
                }
            }
            return;
        }
        pause(100);
        link = connected;
    }

    bool rest_waits = false;
    {
        std::lock_guard<std::mutex> writing(write_mutex_);
        rest_waits = !unsent_.empty();
    }
    std::vector<std::string> taken;
    bool as_line = true;
    {
        std::lock_guard<std::recursive_mutex> lock(client_mutex_);
        connected_ = link;
        as_line = send_as_line_;
        // While the server has not taken the previous messages, new ones
        // wait in the queue (they count for the collector).
        if (!(link && rest_waits))
            taken.swap(send_queue_);
    }
    if (link)
    {
        {
            std::lock_guard<std::mutex> writing(write_mutex_);
            for (const auto& message : taken)
            {
                unsent_ += message;
                if (as_line)
                    unsent_ += "\n";
            }
            send_waiting();
        }
        check_disconnection();
        for (int read = 0; read < 20; ++read)
        {
            std::string received;
            const int32_t result = socket_.receive_bytes(received);
            if (result == 0)
                check_disconnection();
            if (!received.empty())
                process_received_data(received);
            if (result <= 0)
                break;
        }
    }
    else
        check_disconnection();
    // Messages taken while the link was down are dropped here.
    check_disconnection();
}

void tcp_client::send_waiting()
{
    while (!unsent_.empty())
    {
        const int32_t sent = socket_.send_bytes(unsent_.data(), unsent_.size());
        if (sent <= 0)
            return; // would block: the rest goes at the next step; a failure marks the socket lost
        unsent_.erase(0, size_t(sent));
    }
}

void tcp_client::check_disconnection()
{
    {
        std::lock_guard<std::recursive_mutex> lock(client_mutex_);
        if (!socket_.is_lost())
            return;
        connected_ = false;
        socket_.reset();
        socket_.clear_lost();
        framer_.clear();
    }
    std::lock_guard<std::mutex> writing(write_mutex_);
    unsent_.clear();
}

void tcp_client::process_received_data(const std::string& text)
{
    size_t dropped = 0;
    bool too_long = false;
    size_t max_length = 0;
    std::string where;
    {
        std::lock_guard<std::recursive_mutex> lock(client_mutex_);
        if (!framer_.feed(text, received_))
        {
            too_long = true;
            connected_ = false;
            socket_.reset();
        }
        if (received_.size() > max_received_messages_)
        {
            dropped = received_.size() - max_received_messages_;
            received_.erase(received_.begin(), received_.begin() + std::ptrdiff_t(dropped));
        }
        max_length = framer_.get_max_message_length();
        where = "tcp_client " + name_text_ + " [" + host_ + ":" + std::to_string(port_) + "]";
    }
    if (dropped > 0)
        KREL_LOG_THROTTLED(
            5000, log_level_warning, "network.tcp_client",
            where + " : received messages are not taken: the oldest are dropped. Data will be lost.");
    if (too_long)
        log_direct(where + " : the server sent more than " + std::to_string(max_length) +
                       " bytes without the line delimiter. The connection is closed.",
                   log_level_error, "network.tcp_client");
}

// ---------------------------------------------------------------------------

tcp_client_garbage_collector::tcp_client_garbage_collector() : timer_(std::make_unique<timer>(100))
{
    timer_->callback_ = [this] { collect(); };
    timer_->start_timer();
}

tcp_client_garbage_collector::~tcp_client_garbage_collector()
{
    timing::scoped_duration_log duration("~tcp_client_garbage_collector()");
    timer_->stop_timer();
    std::deque<tcp_client*> clients;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Every client is told to stop first, so that none waits for another.
        for (auto* client : clients_)
            client->stop(false);
        clients.swap(clients_);
    }
    for (auto* client : clients)
        delete client;
}

void tcp_client_garbage_collector::add(tcp_client* client)
{
    if (client == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    clients_.push_back(client);
}

size_t tcp_client_garbage_collector::size() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return clients_.size();
}

int64_t tcp_client_garbage_collector::get_deleted_count() const
{
    return deleted_.load();
}

void tcp_client_garbage_collector::set_poll_pause(std::function<void()> pause)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    poll_pause_ = std::move(pause);
}

void tcp_client_garbage_collector::collect()
{
    tcp_client* client = nullptr;
    std::function<void()> pause;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (clients_.empty())
            return;
        client = clients_.front();
        clients_.pop_front();
        pause = poll_pause_;
    }
    for (int poll = 0; poll < max_polls && client->get_send_queue_size() > 0; ++poll)
    {
        if (pause)
            pause();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    delete client;
    ++deleted_;
}

} // namespace krel::socket
