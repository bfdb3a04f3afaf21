#pragma once

#include "krel/singleton.h"
#include "krel/socket/line_framer.h"
#include "krel/socket/socket.h"
#include "krel/threading/win32/thread_win32_impl.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace krel
{
class timer;
}

namespace krel::socket
{

// One outgoing TCP connection kept up on its own thread: it connects,
// reconnects after failures, sends what its owner queues and cuts what
// arrives into messages at the line delimiter. Messages queued while the
// link is down are dropped, never sent later. Owners hand clients they no
// longer need to tcp_client_garbage_collector::add instead of deleting them.
class tcp_client : public threading::thread
{
  public:
    tcp_client(const std::string& host, int port, const std::string& line_delimiter, const std::string& name);
    ~tcp_client() override;

    // Queues the message followed by the line delimiter.
    void send(const std::string& message);
    std::vector<std::string> get_received_messages(bool move);
    // Exchanges the received messages with the caller's vector, whose
    // previous contents are dropped.
    void swap_received_messages(std::vector<std::string>& messages);
    int get_send_queue_size() const;

    bool is_connecting() const;
    bool is_connected() const;
    // False while connecting or down; else the keep-alive check: the probe
    // with the inter-server delimiter (never written inside a message),
    // otherwise a look whether the server ended the stream.
    bool is_connection_valid();
    std::string get_ip_address() const;

    // Ignored while an attempt runs unless forced; a new value closes the
    // connection and the next step connects to it.
    void set_host(const std::string& host, bool force);
    void set_port(int port, bool force);
    std::string get_host() const;
    int get_port() const;
    void set_name(const std::string& name) { name_text_ = name; }
    const std::string& get_name_text() const { return name_text_; }
    void set_send_as_line(bool on);
    void set_non_blocking(bool on);
    void set_no_delay(bool on);
    // A server that sends more than this without the delimiter is dropped
    // (the connection is made again); received messages past the count drop
    // the oldest.
    void set_max_message_length(size_t length);
    void set_max_received_messages(size_t count);

    // Ends the thread's loop; with `wait`, until the thread has ended. A
    // connection attempt under way ends at once.
    void stop(bool wait);
    // Stops, empties everything (host included) and starts the thread again;
    // the client idles until set_host gives it a host.
    void reset();

    // Owners set these directly: 0 or less never gives up; failures of the
    // connection attempts are logged (the first of the process only).
    std::atomic<int32_t> max_failed_attempts{-1};
    std::atomic<bool> log_failures{true};

    static constexpr size_t receive_capacity = 1048575;
    static constexpr size_t default_max_message_length = 16 << 20;
    static constexpr size_t default_max_received_messages = 10000;

    void on_thread_start() override {}
    void run(void* argument) override;

  private:
    using threading::thread::stop;

    void update();
    void check_disconnection();
    void process_received_data(const std::string& text);
    // Sends what waits, without waiting for the server.
    void send_waiting();
    // Sleeps, or less when the client is stopped.
    void pause(int milliseconds);

    mutable std::recursive_mutex attempt_mutex_;
    mutable std::recursive_mutex client_mutex_;
    // Held by the thread while it writes; the keep-alive probe never goes
    // between the bytes of one message.
    std::mutex write_mutex_;
    socket_client socket_;
    std::string host_;
    std::string line_delimiter_;
    line_framer framer_;
    std::string name_text_;
    std::vector<std::string> send_queue_;
    std::vector<std::string> received_;
    // Bytes of taken messages the system has not taken yet (thread only,
    // under write_mutex_).
    std::string unsent_;
    int port_ = 0;
    int failed_attempts_ = 0;
    bool connecting_ = false;
    bool connected_ = false;
    bool send_as_line_ = true;
    bool non_blocking_ = false;
    bool no_delay_ = false;
    size_t max_received_messages_ = default_max_received_messages;
    bool running_loop_ = false;
    bool finished_ = false;
    bool stop_pending_ = false;
    bool thread_started_ = false;
    std::condition_variable_any state_changed_;
};

// Deletes the clients owners no longer need, one per 100 ms tick, each after
// its queued messages have gone (at most 500 polls of its queue), so that
// shutting devices down never blocks the caller.
class tcp_client_garbage_collector : public singleton<tcp_client_garbage_collector>
{
  public:
    tcp_client_garbage_collector();
    ~tcp_client_garbage_collector();

    // Takes ownership; null is ignored.
    void add(tcp_client* client);
    // Clients waiting, and clients deleted since the collector was made.
    size_t size() const;
    int64_t get_deleted_count() const;

    // Runs between two polls of a client's queue (tests count them); an
    // empty function restores the 1 ms sleep.
    void set_poll_pause(std::function<void()> pause);

    static constexpr int max_polls = 500;

  private:
    void collect();

    mutable std::recursive_mutex mutex_;
    std::unique_ptr<timer> timer_;
    std::deque<tcp_client*> clients_;
    std::function<void()> poll_pause_;
    std::atomic<int64_t> deleted_{0};
};

} // namespace krel::socket
