#pragma once

#include "krel/socket/line_framer.h"
#include "krel/socket/socket.h"
#include "krel/threading/win32/thread_win32_impl.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <map>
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
// and deleting the peer ends it at once. While its received messages wait
// past their limit it reads nothing more: the sender is held back by TCP
// itself, and nothing it sent is dropped.
class peer_socket : public socket
{
  public:
    explicit peer_socket(int accepted_handle, uint64_t id = 0);
    ~peer_socket() override;

    // The server's number for this connection (never reused in a process).
    uint64_t get_id() const { return id_; }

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

    // Moves at most `count` of the complete messages received so far out,
    // oldest first; reading goes on once the queue is below its limit.
    std::vector<std::string> take_received_messages(size_t count = std::numeric_limits<size_t>::max());
    int32_t get_send_queue_size() const;
    // Messages received and not yet taken, past which nothing more is read
    // (negative: no limit).
    void set_max_queued_messages(int32_t count);

    // Bytes received that no delimiter ended yet, and since when (the clock
    // of timing::get_time_ms; 0 while none are held).
    size_t get_pending_bytes() const { return pending_bytes_.load(); }
    int64_t get_pending_since_ms() const { return pending_since_ms_.load(); }
    // When the connection last completed a message (its acceptance before).
    int64_t get_last_message_ms() const { return last_message_ms_.load(); }
    bool has_completed_a_message() const { return completed_a_message_.load(); }
    int64_t get_accepted_ms() const { return accepted_ms_; }
    // A connection that the owner admitted (configured or authenticated);
    // until then the server keeps it under the admission limits.
    bool is_admitted() const { return admitted_.load(); }
    void set_admitted(bool admitted) { admitted_ = admitted; }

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
    bool reading_paused() const;

    mutable std::recursive_mutex receive_queue_mutex_;
    std::deque<std::string> received_;
    int32_t max_queued_messages_ = -1;

    // Read and written under the socket lock.
    int32_t message_limit_ = 1000;
    line_framer framer_{inter_server_delimiter, size_t(16) << 20};

    const uint64_t id_;
    const int64_t accepted_ms_;
    std::atomic<size_t> pending_bytes_{0};
    std::atomic<int64_t> pending_since_ms_{0};
    std::atomic<int64_t> last_message_ms_{0};
    std::atomic<bool> completed_a_message_{false};
    std::atomic<bool> admitted_{true};

    // The message being written and how much of it went out (thread only).
    std::shared_ptr<const std::string> current_;
    size_t current_offset_ = 0;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> probe_wanted_{false};
    int wake_fd_ = -1;
    std::thread thread_;
};

// One message a server received: its text, the address of the connection
// that sent it and that connection's number.
struct received_message
{
    std::string text;
    std::string address;
    uint64_t connection = 0;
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
// refused, or the most idle connection gives way), each peer's send queue
// (the oldest are dropped), the messages received and not taken (past them
// the connection is not read: TCP holds the sender back, nothing is
// dropped), the time a connection may hold a message without ending it,
// the bytes held unterminated by all connections together (the connections
// holding the most are closed), and, optionally, a filter of the addresses
// whose connections are kept and an admission window: connections the owner
// has not admitted (authenticated) are held to a short message length and
// closed when the window ends.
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
    // To one connection (nothing when it is gone).
    void send_to_connection(const std::string& message, uint64_t connection);
    std::list<std::string> get_received_messages();
    // At most `count` received messages, oldest first (each connection's in
    // the order it sent them); the rest wait for the next call.
    std::vector<received_message> take_messages(size_t count = std::numeric_limits<size_t>::max());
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
    // Messages of one connection received and not taken, past which the
    // connection is not read until the owner takes some; -1: no limit.
    void set_max_received_messages(int count);
    void set_max_peers(int total, int per_address);
    // When the table is full, the connection idle the longest (one that
    // never completed a message first) is closed for a new one; the limit
    // per address still refuses.
    void set_idle_connection_eviction(bool on);
    // A connection that holds the start of a message this long without
    // ending it is closed (0: never).
    void set_message_timeout(int64_t ms);
    // The most all connections together may hold unterminated; past it the
    // connections holding the most are closed (0: no limit).
    void set_max_buffered_bytes(size_t bytes);
    // Connections from addresses `admitted_on_accept` refuses start
    // unadmitted: messages longer than `max_message_length` close them, and
    // so does the end of `window_ms` unless admit_connection came first.
    void set_admission_window(address_filter admitted_on_accept, int64_t window_ms, size_t max_message_length);
    void admit_connection(uint64_t connection);
    bool is_connection_admitted(uint64_t connection) const;
    // The numbers of the open connections.
    std::vector<uint64_t> get_connections() const;
    void close_connection(uint64_t connection, const std::string& why);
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
    // How often a server logs the connections its limits closed.
    static constexpr int64_t limit_log_interval_ms = 5000;

    void on_thread_start() override {}
    void run(void* argument) override;

  protected:
    // For classes that derive from the server: the thread starts only when
    // they call start_tcp_server, once they are whole.
    struct deferred_start_t
    {
    };
    tcp_server(int port, deferred_start_t);

  private:
    void apply_connection_limits(int64_t now);
    // Closes the most idle connection to make room (with an address, only
    // one of that address that never ended a message); false when none may go.
    bool evict_idle_connection(const std::string& server, const std::string& of_address = {});
    void accept_new_client();
    // Takes the peers out of the list (their last messages gathered) and
    // deletes them after the peer list lock is released.
    void remove_clients(const std::function<bool(peer_socket&)>& condition);
    void close_all_connections();
    void delete_peers(std::vector<std::unique_ptr<peer_socket>>& peers);
    // Moves the peer's messages into the gathered list, as many as its
    // share of the list allows (all of them when `all`).
    void gather(peer_socket& peer, bool all = false);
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
    std::deque<received_message> received_;
    // How many gathered messages each connection has in received_.
    std::map<uint64_t, size_t> received_per_connection_;
    uint64_t next_connection_ = 1;
    bool evict_idle_ = false;
    int64_t message_timeout_ms_ = 0;
    size_t max_buffered_bytes_ = 0;
    address_filter admitted_on_accept_;
    int64_t admission_window_ms_ = 0;
    size_t unadmitted_max_message_length_ = 64 * 1024;
    int64_t last_limit_log_ = 0;

    mutable std::recursive_mutex peer_list_mutex_;
    mutable std::recursive_mutex received_mutex_;
    mutable std::recursive_mutex address_mutex_;
    // Serialises start, stop and restart, which wait for the thread.
    std::recursive_mutex control_mutex_;
};

} // namespace krel::socket
