#pragma once

#include "krel/socket/socket.h"
#include "krel/threading/win32/thread_win32_impl.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace krel::socket
{

class socket_server;

// One accepted connection of a TCP server. Its own thread sends what is
// queued for it and cuts what arrives into messages at the line delimiter.
// The thread sleeps until the peer sends, the system can take more bytes or
// the server queues something, so idle connections cost no processor time,
// and deleting the peer ends it at once.
class peer_socket : public socket
{
  public:
    explicit peer_socket(int accepted_handle);
    ~peer_socket() override;

    // Starts the thread, once the server has set the peer up.
    void start();
    // Asks the thread to end without waiting for it.
    void stop();
    // Ends the thread and waits for it (at once: it never waits for the peer).
    void finish();

    // Queues a message (its delimiter included); past the message limit the
    // oldest queued one is dropped, with a warning at most every 5 s.
    void send_async(std::shared_ptr<const std::string> message);
    void set_line_delimiter(const std::string& delimiter);
    std::string get_line_delimiter() const;
    void set_message_limit(int32_t limit);
    // A peer that sends more than this without a delimiter is dropped.
    void set_max_message_length(size_t length);
    // The keep-alive check: with the inter-server delimiter a probe is sent
    // between two messages; with another delimiter nothing is written into
    // the stream, and the check only looks whether the peer ended it. False
    // when the connection is gone.
    bool check_connection();

    // Moves the complete messages received so far out, oldest first.
    std::vector<std::string> take_received_messages();
    int32_t get_send_queue_size() const;

  private:
    void thread_main();
    void wake();
    // Sends until everything queued is out or the system takes no more;
    // false when bytes wait for the system.
    bool send_queued();
    void receive_waiting();
    void drop(const std::string& why);

    mutable std::recursive_mutex send_queue_mutex_;
    std::deque<std::shared_ptr<const std::string>> send_queue_;
    mutable std::recursive_mutex receive_queue_mutex_;
    std::deque<std::string> received_;

    // Read and written under the socket lock.
    int32_t message_limit_ = 1000;
    std::string line_delimiter_ = inter_server_delimiter;
    size_t max_message_length_ = 16 << 20;
    size_t scanned_ = 0; // bytes of pending_ known to hold no delimiter

    // The message being written and how much of it went out (thread only).
    std::shared_ptr<const std::string> current_;
    size_t current_offset_ = 0;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> probe_wanted_{false};
    int wake_fd_ = -1;
    std::thread thread_;
};

// Listens on one TCP port and exchanges text messages with every accepted
// connection: the byte stream of each is cut into messages at the line
// delimiter, and every message sent gets it appended. The server's thread
// accepts connections, checks that peers are alive, removes the dead ones
// and gathers their messages into one list, which the owner takes out once
// per frame. Every operation may be called from any thread and none of them
// waits for a peer.
//
// Limits keep one connection from costing the program more than its share:
// the length of a message without its delimiter (a longer one drops the
// peer), the number of peers in all and per remote address (more are
// refused), each peer's send and receive queues and the gathered list
// (the oldest are dropped), and, optionally, a filter of the addresses
// whose connections are kept.
class tcp_server : public threading::thread
{
  public:
    using address_filter = std::function<bool(const std::string& address)>;

    explicit tcp_server(int port);
    ~tcp_server() override;

    void start_tcp_server();
    void stop_tcp_server();
    void set_port(int port);
    void restart(int port);
    int get_port() const;
    // True while the listening socket is open on the port.
    bool is_listening() const;

    void send_to_all(const std::string& message);
    void send_to(const std::string& message, const std::string& ip);
    // To every peer (several may share an address) whose address `which` accepts.
    void send_to_each(const std::string& message, const address_filter& which);
    std::list<std::string> get_received_messages();
    // The same, each with the address of the peer that sent it.
    std::list<std::pair<std::string, std::string>> take_messages_with_senders();
    // How many gathered messages wait to be taken.
    size_t get_received_count() const;
    int get_client_count() const;
    std::vector<std::string> get_client_addresses() const;
    int get_max_send_queue_size() const;

    void set_line_delimiter(std::string delimiter);
    void set_max_buffered_messages(int count);
    void set_validity_check_interval(long long ms);
    void set_no_delay(bool on);
    void set_max_message_length(size_t length);
    // -1 keeps the gathered list unbounded.
    void set_max_received_messages(int count);
    void set_max_peers(int total, int per_address);
    // Connections from addresses the filter refuses are closed (at
    // acceptance and at revalidate_peers) and never sent anything.
    void set_address_filter(address_filter filter);
    // Closes the peers whose address the filter now refuses.
    void revalidate_peers();
    // How many keep-alive checks of the peers the server has made.
    int64_t get_validity_check_count() const { return validity_checks_.load(); }

    static constexpr int default_max_peers = 256;
    static constexpr int default_max_peers_per_address = 64;
    static constexpr size_t default_max_message_length = 16 << 20;

    void on_thread_start() override {}
    void run(void* argument) override;

  private:
    void accept_new_client();
    // Takes the peers out of the list (their last messages gathered) and
    // deletes them after the peer list lock is released.
    void remove_clients(const std::function<bool(peer_socket&)>& condition);
    void close_all_connections();
    void delete_peers(std::vector<std::unique_ptr<peer_socket>>& peers);
    void gather(peer_socket& peer);
    void update_client_addresses();
    bool admits(const std::string& address) const;

    int64_t last_validity_check_ = 0;
    // When a refused connection was last logged (accepting thread only).
    static constexpr int64_t refusal_log_interval_ms = 5000;
    int64_t last_refusal_log_ = 0;
    int64_t last_unknown_host_log_ = 0;
    std::atomic<int64_t> validity_checks_{0};
    long long validity_check_interval_ = 1000;
    int port_;
    int max_buffered_messages_ = 1000;
    std::atomic<bool> running_server_{false};
    std::atomic<bool> stop_request_{false};
    bool no_delay_ = false;
    std::string line_delimiter_ = inter_server_delimiter;
    size_t max_message_length_ = default_max_message_length;
    int max_received_messages_ = -1;
    int max_peers_ = default_max_peers;
    int max_peers_per_address_ = default_max_peers_per_address;
    address_filter filter_;
    std::shared_ptr<socket_server> listening_;
    std::vector<std::unique_ptr<peer_socket>> peers_;
    std::vector<std::string> client_addresses_;
    std::list<std::string> received_;
    // The sender of each received message, in the same order.
    std::list<std::string> received_from_;

    mutable std::recursive_mutex peer_list_mutex_;
    mutable std::recursive_mutex received_mutex_;
    mutable std::recursive_mutex address_mutex_;
    // Serialises start, stop and restart, which wait for the thread.
    std::recursive_mutex control_mutex_;
};

} // namespace krel::socket
