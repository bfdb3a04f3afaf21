#pragma once

#include "krel/monitoring/profiling_data_impl.h"
#include "krel/monitoring/thread_record_map.h"
#include "krel/noncopyable.h"
#include "krel/signal.h"
#include "krel/timer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace krel::monitoring
{

// The profiler trees of the second generation, one per thread, shared by the
// repository and its exchange. The map's lock is the repository's tree lock.
using profiler_tree_map = thread_record_map<profiler_tree>;

// The exchange of profiling data between the servers of the show network.
// While enabled it ticks once a second (the frame tick, which also restarts
// the repository's statistics windows through tick_signal) and every five
// seconds (the header tick).
//
// Locks: mutex_ guards the ticks and is held while tick_signal is emitted;
// the repository's tree lock comes after it. Enabling and disabling start and
// stop the timer threads without holding mutex_, so a tick that waits for it
// can always finish and be joined.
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

    explicit profiler_network_manager(std::shared_ptr<profiler_tree_map> thread_trees);
    ~profiler_network_manager();

    // Enabling restarts both timers; disabling stops them. Only the change of
    // state does anything.
    void set_enabled(bool value);
    bool is_enabled() const { return enabled_.load(); }

    // The frame tick: counts the tick and emits tick_signal (true on the
    // first and every tenth tick). Nothing while disabled.
    void send_frame();
    // The header tick (the header message of the exchange).
    void send_header();

    // This server's name among the servers: the name the profiler trees put
    // in their paths.
    std::string get_local_name() const;
    // Where the name comes from (by default the machine's host name); for
    // the mesh of the exchange and for tests.
    void set_local_name_source(std::function<std::string()> source);

    // Calls `visit` for every local tree in ascending thread id, holding the
    // repository's tree lock and the tree's own lock: the trees are walked
    // while their threads may be adding regions.
    void visit_trees(const std::function<void(const profiler_tree&)>& visit);

    bool is_timer_running() const { return frame_timer_.is_running(); }
    // With false, enabling starts no timer: the ticks run only when someone
    // calls send_frame and send_header (tests drive time this way). Applies
    // from the next enabling.
    void set_timers_used(bool used) { timers_used_.store(used); }

    signal<bool> tick_signal;

private:
    std::atomic<bool> enabled_{false};
    std::atomic<bool> timers_used_{true};
    int32_t tick_count_ = prune_every;
    mutable std::recursive_mutex mutex_;
    // Serialises enabling and disabling; never taken by the timer threads.
    std::mutex control_mutex_;
    timer header_timer_{header_period_ms};
    timer frame_timer_{frame_period_ms};
    std::shared_ptr<profiler_tree_map> thread_trees_;
    mutable std::mutex name_mutex_;
    std::function<std::string()> local_name_source_;
};

} // namespace krel::monitoring
