#pragma once

#include "krel/signal.h"
#include "krel/socket/mesh_network.h"
#include "krel/threading/win32/thread_win32_impl.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace krel::socket
{

class admission_service;
class socket_udp;
class tcp_client;
class tcp_server;
class source_filter;

// The one object through which this server talks to the other servers of
// the show network and receives show-control text:
// - the show-control TCP server and UDP socket (commands in, replies out to
//   every show-control client and to the group address);
// - the data server, which sends server-to-server messages to the peers
//   connected to it, and one TCP client to each listed peer, through which
//   their messages arrive (typed ones go to the listener of their type);
// - the server-info channel (UDP, multicast or broadcast as option 26
//   chooses) and the local network assistant channel;
// - the adapter in use, the ports and a thread that keeps the peer
//   connections up.
//
// Locks, always taken in this order: server lock, clients lock, UDP sockets
// lock, state lock. Listeners of typed messages and slots of the
// hosts-changed signal are called with none of them held. No call of the
// main thread waits for a connection attempt or a slow peer.
class network_communication : public threading::thread
{
  public:
    // What tests and the application may set apart from the defaults.
    struct settings
    {
        // The configuration file, relative to the current folder.
        std::string config_path = "config/network_config.dat";
        // This computer's host name (the system's when empty).
        std::function<std::string()> computer_name;
        // Who may drive this server; a service of its own when empty.
        std::shared_ptr<admission_service> admission;
    };

    using listener =
        std::function<void(const std::string& payload, const std::string& host, const std::string& ip)>;

    static constexpr const char* multicast_group = "236.11.11.8";
    static constexpr int assistant_in_port = 56503;
    static constexpr int assistant_out_port = 56504;
    // Show-control lines are short; a peer server's message may be a whole
    // project. Longer ones drop the connection.
    static constexpr size_t show_control_max_line = 64 * 1024;
    static constexpr size_t data_max_message = 512u << 20;
    // A show-control line begun and not ended within this is closed, and so
    // is a connection to the data server (nothing legitimate arrives there).
    static constexpr int64_t show_control_line_timeout_ms = 5000;
    // Unended lines all show-control connections may hold together.
    static constexpr size_t show_control_max_buffered = 8u << 20;
    // Replies queued for one show-control client before the oldest go.
    static constexpr int show_control_max_queued_replies = 100000;
    // Show-control lines (and untyped peer messages) kept while the frame
    // does not take them.
    static constexpr int max_waiting_messages = 1000;
    // Hosts remembered from server-info messages beyond the listed ones.
    static constexpr size_t max_registered_hosts = 256;

    explicit network_communication(int server_info_port);
    network_communication(int server_info_port, settings options);
    ~network_communication() override;

    // The one admission service every port of this server asks.
    admission_service& get_admission() { return *admission_; }
    std::shared_ptr<admission_service> get_admission_service() const { return admission_; }

    void set_enabled(bool enabled);
    bool is_enabled() const { return enabled_.load(); }
    bool is_started() const;
    void set_offline(bool offline) { offline_ = offline; }
    bool is_offline() const { return offline_.load(); }
    // From here on nothing more goes to the peers and no peer is listed:
    // the owner calls it when the program starts to end (the destructor
    // does too), so that other threads stop using the communication first.
    void begin_shutdown() { shutting_down_ = true; }
    bool is_shutting_down() const { return shutting_down_.load(); }

    int32_t get_network_id() const;
    void set_network_id(int32_t id);
    std::string get_own_name() const;
    std::string get_adapter_ip() const;
    std::string get_group_address() const;

    int get_udp_port() const { return udp_port_.load(); }
    void set_udp_port(int port) { udp_port_ = port; }
    int get_tcp_port() const { return tcp_port_.load(); }
    int get_show_control_port() const { return show_control_port_.load(); }
    int get_server_info_port() const { return server_info_port_; }
    void set_show_control_port(int port);
    void set_tcp_port(int port, bool keep_clients);

    // Show control: the lines the show-control clients sent since the last
    // call (at most `max_lines`; the rest wait, their senders held back by
    // TCP), then every datagram waiting (at most max_datagrams_per_call),
    // those of senders show control does not take dropped unread.
    std::vector<std::string> get_show_control_udp_message(size_t max_lines = std::numeric_limits<size_t>::max());
    static constexpr size_t max_datagrams_per_call = 256;
    // The senders show control takes texts from (addresses and prefixes);
    // empty: the loopback and this machine's own subnets. Clients no longer
    // admitted are closed.
    void set_show_control_sources(const std::vector<std::string>& entries);
    source_filter& get_show_control_sources() { return *show_control_sources_; }
    // The configured entries (empty while the defaults apply): what the
    // configuration file keeps in <show_control_sources>.
    std::vector<std::string> get_configured_show_control_sources() const;
    // Applies the list and saves the configuration file; false when the
    // file could not be written (the list applies all the same).
    bool store_show_control_sources(const std::vector<std::string>& entries);
    // Takes <show_control_sources> from the configuration file again when
    // the file changed since this object last read or wrote it (the network
    // thread asks once a second); true when it was read. The file's other
    // settings are read at start only, so a port changed since is kept.
    bool reload_show_control_sources_if_changed();
    static constexpr int64_t config_check_interval_ms = 1000;
    // Entries read from one file at most.
    static constexpr size_t max_show_control_sources = 256;
    // To the group address on the show-control port, and to every
    // admitted show-control client.
    void send_show_control_reply(const std::string& text);

    // Server info: one datagram (empty when none waits) and the sending.
    std::string get_udp_message();
    // The same, with the sender's address (empty when nothing arrived).
    std::string get_udp_message(std::string& sender);
    void send_udp_message(const std::string& text);

    // The network assistant: exactly one text, empty when nothing arrived.
    // Only datagrams from this machine's 127.0.0.1 are taken.
    std::vector<std::string> get_network_assistant_messages();
    void send_network_assistant_message(const std::string& text);
    static std::string network_assistant_name();
    static std::string get_network_assistant_path();
    // Starts the assistant program unless it runs already (found by its
    // process name); false when it was not started.
    static bool start_network_assistant();

    // The configuration file.
    void read_config();
    // Atomic; false (logged) when the file could not be written.
    bool write_config(std::string path);

    // Hosts list (names lower-cased, each once, in the order added).
    void add_host(std::string name);
    void remove_host(std::string name);
    void clear_hosts();
    std::vector<std::string> get_host_list() const;

    // Hosts announced on the server-info channel: refused for this server's
    // own name and for a name whose host is alive at another address (see
    // admission_service::bind_host); false then.
    bool register_host(std::string name, std::string ip, std::string alias);
    std::string get_host_ip(std::string name) const;
    std::string get_host_alias(const std::string& name) const;
    std::vector<std::string> get_detected_hosts() const;
    void expire_detected_hosts();

    // Connections to and from the listed peers.
    void update_clients();
    void update_connected_hosts();
    std::vector<std::string> get_connected_hosts() const;
    std::vector<std::string> get_incoming_hosts() const;
    // The host states last published.
    std::vector<host_state> get_host_states() const;
    void publish_host_states();

    // Messages between servers.
    void send_tcp_message(const std::string& text);
    void send_typed_message(uint32_t type, const std::string& text);
    void add_message_listener(uint32_t type, listener handler);
    void remove_message_listener(uint32_t type);
    void collect_peer_messages();
    std::vector<std::string> get_peer_messages();

    signal<> hosts_changed_;

    void on_thread_start() override;
    void run(void* argument) override;

  private:
    friend struct network_communication_test_access;

    std::string computer_name() const;
    void create_udp_sockets();
    void reset_connections();
    void apply_multicast_mode(bool multicast);
    void check_multicast_option();
    // Names of hosts neither listed nor detected go first, then the longest
    // unseen, until the maps hold at most max_registered_hosts names.
    void prune_registered_hosts();
    bool is_known_address(const std::string& address) const;
    void take_clients(std::vector<std::unique_ptr<tcp_client>>& out);
    static void collect_clients(std::vector<std::unique_ptr<tcp_client>>& clients);
    void pause(int milliseconds);
    // The configuration file's size and modification time as last read or
    // written ("" when it was missing).
    std::string config_stamp() const;
    void remember_config_stamp();

    settings settings_;

    std::unique_ptr<tcp_server> show_control_server_;
    std::unique_ptr<tcp_server> data_server_;
    std::unique_ptr<socket_udp> info_send_;
    std::unique_ptr<socket_udp> info_receive_;
    std::unique_ptr<socket_udp> show_control_udp_;
    std::shared_ptr<admission_service> admission_;
    // The admission service's show-control sources.
    std::shared_ptr<source_filter> show_control_sources_;
    std::atomic<bool> custom_show_control_sources_{false};
    // One change of the list at a time (the network thread reloads it).
    mutable std::mutex show_control_sources_mutex_;
    std::mutex config_stamp_mutex_;
    std::string config_stamp_;
    int64_t last_config_check_ms_ = 0;
    std::unique_ptr<socket_udp> assistant_;

    std::map<std::string, std::string> host_aliases_;
    std::map<std::string, int64_t> detected_hosts_;
    std::map<std::string, std::unique_ptr<tcp_client>> clients_;
    std::vector<std::string> incoming_hosts_;
    std::vector<std::string> outgoing_hosts_;
    std::vector<std::string> hosts_list_;
    std::vector<host_state> published_;

    mutable std::recursive_mutex server_mutex_;
    mutable std::recursive_mutex clients_mutex_;
    mutable std::recursive_mutex udp_mutex_;
    mutable std::recursive_mutex state_mutex_;
    // Held while peer messages are collected and delivered, so that the
    // listeners see each peer's messages in order whichever thread collects.
    std::recursive_mutex dispatch_mutex_;
    // Publications are delivered one at a time, newest last.
    mutable std::recursive_mutex publish_mutex_;
    uint64_t publish_generation_ = 0;
    uint64_t delivered_generation_ = 0;

    int32_t network_id_ = 0;
    std::string own_name_;
    std::string adapter_ip_;
    std::string group_address_ = multicast_group;
    std::atomic<int> tcp_port_{50501};
    std::atomic<int> udp_port_{50502};
    std::atomic<int> show_control_port_{50503};
    const int server_info_port_;
    int loop_period_ = 100;
    int64_t detected_timeout_ = 0;
    std::atomic<int> recorded_form_{-1};

    std::atomic<bool> enabled_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> running_loop_{false};
    std::atomic<bool> stopped_{true};
    std::atomic<bool> thread_made_{false};
    std::atomic<bool> offline_{false};
    std::atomic<bool> shutting_down_{false};
    std::mutex sleep_mutex_;
    std::condition_variable sleep_condition_;

    std::map<uint32_t, listener> listeners_;
    std::list<std::string> untyped_messages_;
};

} // namespace krel::socket
