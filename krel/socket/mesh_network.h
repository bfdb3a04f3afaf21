#pragma once

#include "krel/noncopyable.h"
#include "krel/serializable.h"
#include "krel/signal.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace krel
{
class xml_reader;
}

namespace krel::socket
{

class socket_udp;

// One configured peer server as the network communication reports it.
struct host_state
{
    std::string name;
    std::string ip;
    bool not_connected = false;
};

// One known host of a mesh: its address, whether it is connected, and the
// names of the hosts it sends its mesh messages to.
struct mesh_host
{
    std::string name;
    std::string ip;
    bool not_connected = false;
    std::set<std::string> destinations;
};

// The sender's queue of messages. It holds at most max_messages; past that
// the oldest message is dropped, so a mesh that cannot send cannot grow
// without bound.
class message_queue
{
public:
    static constexpr size_t max_messages = 4096;

    void push(std::string message);
    // Waits for a message; false (and an empty text) once woken with nothing queued.
    bool pop(std::string& message);
    void wake();
    void clear();
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<std::string> messages_;
    bool woken_ = false;
};

// Short messages between the servers of the show network over UDP: each
// message is one datagram, sent by a sender thread to a multicast group or to
// each destination host, and received by a receiver thread that hands it to
// the connected slots. Which servers a server sends to is a per-host set of
// destination names; the host table (names, addresses, connection state)
// comes from the network communication.
//
// A datagram is delivered only when it comes from the address of a known,
// connected host other than this one (and, with a multicast group, only when
// that host lists this server among its destinations): a message from any
// other address is dropped.
class mesh_network : public serializable<mesh_network>, public noncopyable
{
public:
    static constexpr uint64_t default_buffer_size = 32768;

    explicit mesh_network(uint16_t port);
    virtual ~mesh_network();

    // Opens the sockets and starts both threads; nothing when running.
    void start();
    // Stops both threads and closes the sockets; true when it was running.
    bool stop();
    bool is_running() const;

    // Queues one message for the destinations; nothing when there is none,
    // or when the message is larger than a receiver can take.
    void send(const void* data, uint64_t count);
    void send(const std::string& message) { send(message.data(), message.size()); }

    // Replaces the host table and this server's name, keeping the destination
    // sets of the hosts that stay; restarts a running mesh; emits changed_.
    void set_hosts(const std::string& local_name, const std::vector<host_state>& hosts);
    void set_destination(const std::string& host, const std::string& destination, bool on);
    bool has_destination(const std::string& host, const std::string& destination) const;
    bool is_host_not_connected(const std::string& host) const;
    // The host's status flag from the network communication (not
    // connected); true for a host the mesh does not know.
    bool is_host_flagged(const std::string& host) const { return is_host_not_connected(host); }
    std::vector<std::string> get_host_names() const;
    std::string get_local_name() const;
    std::string get_multicast_ip() const;
    uint16_t get_port() const { return port_.load(); }
    bool can_send() const { return can_send_.load(); }
    void set_multicast_ip(const std::string& multicast_ip);
    void set_port(uint16_t port);
    void set_buffer_size(uint64_t size) { buffer_size_ = size; }
    uint64_t get_buffer_size() const;
    // The host's address, or an empty text for an unknown host.
    std::string resolve_ip(const std::string& host) const;

    // The <mesh_network> element: the hosts with their names and
    // destinations, the port and the multicast group.
    void write(std::ostream& os) const;
    // Reads a <mesh_network> element (a running mesh is restarted); when the
    // next element is another one, nothing is read and the stream stays.
    void read(xml_reader& reader);
    void read(std::istream& is);

    // The mesh name of the host whose message the calling slot is handling:
    // set on the receiver thread while received_ runs, empty elsewhere.
    static std::string get_delivering_host();
    // True on a mesh's sender thread (whose own log messages must not be sent
    // back into a mesh).
    static bool is_sender_thread();

    signal<> changed_;
    signal<const char*, uint64_t> received_;

private:
    void sender_thread();
    void receiver_thread();
    void refresh_destinations();
    void refresh_membership();
    bool accepts(const std::string& address, std::string& host) const;

    // Serialises start and stop. It is never held by the mesh's own threads,
    // so stop can wait for them.
    std::recursive_mutex control_mutex_;
    std::atomic<bool> running_{false};
    mutable std::recursive_mutex lock_;
    std::thread sender_;
    std::unique_ptr<socket_udp> sender_socket_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> can_send_{false};
    message_queue queue_;
    signal<> hosts_changed_;
    std::thread receiver_;
    std::unique_ptr<socket_udp> receiver_socket_;
    std::atomic<bool> receiver_stopping_{false};
    bool joined_ = false;
    std::atomic<uint16_t> port_;
    std::string multicast_ip_;
    std::string local_name_;
    std::map<std::string, mesh_host> hosts_;
    std::map<std::string, std::string> names_by_ip_;
    std::atomic<uint64_t> buffer_size_{0};

    std::mutex sender_mutex_;
    std::vector<std::string> destination_addresses_;
    std::mutex receiver_mutex_;
};

} // namespace krel::socket
