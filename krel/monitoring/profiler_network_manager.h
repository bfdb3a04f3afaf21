#pragma once

#include "krel/monitoring/profiling_data_impl.h"
#include "krel/monitoring/server_message.h"
#include "krel/monitoring/thread_record_map.h"
#include "krel/noncopyable.h"
#include "krel/signal.h"
#include "krel/socket/mesh_network.h"
#include "krel/timer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace krel::monitoring
{

// The profiler trees of the second generation, one per thread, shared by the
// repository and its exchange. The map's lock is the repository's tree lock.
using profiler_tree_map = thread_record_map<profiler_tree>;

// The exchange of profiling data between the servers of the show network,
// over a multicast mesh of its own. While enabled its mesh runs and it ticks
// once a second (the frame tick, which also restarts the repository's
// statistics windows through tick_signal) and every five seconds (the header
// tick).
//
// Every tick hands this server's own message to the listeners straight from
// the trees (frame_received, header_received) and, while the mesh runs, sends
// it to the other servers as compact JSON (object keys in ascending order),
// one object per datagram. A frame message too large for one datagram goes
// as several, each of whole entries with the same host and timestamp, which
// the receiver merges. Received messages reach the same signals.
//
// Locks: mutex_ guards the ticks (and the mesh's deliveries) and is held while
// tick_signal is emitted; the repository's tree lock comes after it. Enabling,
// disabling and reconfiguring start and stop the timer and mesh threads
// without holding mutex_ or the tree lock, so a tick or a delivery that waits
// for either can always finish and be joined.
class profiler_network_manager : public noncopyable
{
  public:
    static constexpr uint16_t default_port = 47624;
    static constexpr const char* default_multicast_ip = "236.10.10.19";
    static constexpr uint64_t default_buffer_size = 65536;
    static constexpr int32_t frame_period_ms = 1000;
    static constexpr int32_t header_period_ms = 5000;
    // Every tenth frame tick (and the first) asks for pruning.
    static constexpr int32_t prune_every = 10;
    // The largest payload of one UDP datagram.
    static constexpr size_t max_datagram_size = 65507;

    explicit profiler_network_manager(std::shared_ptr<profiler_tree_map> thread_trees);
    ~profiler_network_manager();

    // Enabling restarts both timers and starts the mesh; disabling stops them.
    // Only the change of state does anything.
    void set_enabled(bool value);
    bool is_enabled() const { return enabled_.load(); }

    // The frame tick: the local frame message (every indexed node of every
    // tree) to frame_received, the JSON frame message (active, not running
    // regions) to the mesh, then tick_signal (true on the first and every
    // tenth tick). Nothing while disabled.
    void send_frame();
    // The header tick: the local header message to header_received, the JSON
    // one to the mesh.
    void send_header();
    // The mesh's received-data slot: a message that reads whole and comes
    // from a host of the mesh goes to its signal; anything else is dropped.
    void on_mesh_data(const char* data, uint64_t size);

    // Reads a JSON message into `message`. False for a message that is not
    // a header or frame message, lacks its "root" or "frame_profilers", or
    // holds a value of the wrong type or out of its field's range (the last
    // two logged).
    static bool parse_server_message(const std::string& text, server_message& message);
    // The hierarchy of a tree node without values, for the local header.
    static profiler_data_header_ptr build_header_node(const profiler_node& node);
    // The JSON texts of this server's frame message, each at most `limit`
    // bytes; none when the limit cannot hold a single entry.
    std::vector<std::string> build_frame_texts(const std::string& host, int64_t timestamp,
                                               size_t limit = max_datagram_size);
    std::string build_header_text(const std::string& host, int64_t timestamp);
    // A frame message of the given (already dumped) entries, split into texts
    // of at most `limit` bytes, each holding whole entries.
    static std::vector<std::string> split_frame_message(const std::vector<std::string>& entries,
                                                        const std::string& host, int64_t timestamp,
                                                        size_t limit);

    // This server's name in the mesh: the name the profiler trees put in
    // their paths (empty until the servers are configured).
    std::string get_local_name() const { return mesh_.get_local_name(); }
    bool is_mesh_running() const { return mesh_.is_running(); }
    // This server's name and the servers of the show network, handed to the
    // mesh (a running mesh restarts).
    void configure_network(const std::string& local_name, const std::vector<socket::host_state>& hosts);
    // The mesh's <mesh_network> element (a running mesh restarts on reading).
    void write_network_settings(std::ostream& os) const;
    void read_network_settings(std::istream& is);
    socket::mesh_network& get_mesh() { return mesh_; }

    // Calls `visit` for every local tree in ascending thread id, holding the
    // repository's tree lock and the tree's own lock: the trees are walked
    // while their threads may be adding regions.
    void visit_trees(const std::function<void(const profiler_tree&)>& visit);

    bool is_timer_running() const { return frame_timer_.is_running(); }
    // With false, enabling starts no timer: the ticks run only when someone
    // calls send_frame and send_header (tests drive time this way). Applies
    // from the next enabling.
    void set_timers_used(bool used) { timers_used_.store(used); }
    // With false, enabling does not start the mesh (runs that must not open
    // network sockets). Applies from the next enabling.
    void set_mesh_used(bool used) { mesh_used_.store(used); }

    signal<bool> tick_signal;
    // Header and frame messages, this server's own and received ones.
    // Emitted with the manager's lock held.
    signal<const server_message_ptr&> header_received;
    signal<const server_message_ptr&> frame_received;

  private:
    std::atomic<bool> enabled_{false};
    std::atomic<bool> timers_used_{true};
    std::atomic<bool> mesh_used_{true};
    int32_t tick_count_ = prune_every;
    mutable std::recursive_mutex mutex_;
    // Serialises enabling and disabling; never taken by the timer threads.
    std::mutex control_mutex_;
    timer header_timer_{header_period_ms};
    timer frame_timer_{frame_period_ms};
    std::shared_ptr<profiler_tree_map> thread_trees_;
    socket::mesh_network mesh_{default_port};
    std::unique_ptr<signal<const char*, uint64_t>::token> mesh_token_;
    // When an oversized header was last reported (ms clock), -1 for never.
    int64_t last_oversize_report_ms_ = -1;
};

} // namespace krel::monitoring
