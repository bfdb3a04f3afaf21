#pragma once

#include "krel/monitoring/profiler_network_manager.h"
#include "krel/monitoring/profiling_data_impl.h"
#include "krel/monitoring/repository_version.h"
#include "krel/signal.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace krel::monitoring
{

namespace view
{
class profiler_window;
}

// The second generation: regions identified by the hash of their path,
// activation of single regions, statistics windows restarted by the
// exchange's one-second tick (pruning idle regions on the first and every
// tenth tick), and the exchange of profiling data between servers.
//
// Each thread's tree has a lock of its own, so threads that open and close
// regions do not wait for each other; the repository's tree lock (the lock
// of the shared map) is taken to add or drop a tree and to walk them all.
class profiler_repository_v2 : public repository_version
{
  public:
    profiler_repository_v2();
    ~profiler_repository_v2() override;

    // Also enables or disables the exchange. Disabling always disables.
    void set_enabled(bool value) override;
    void set_profiler_active(uint32_t thread_id, uint32_t profiler_id, bool active) override;
    bool enter_profiler(uint32_t id) override;
    uint32_t start_profiler(std::string_view name, bool gpu) override;
    void stop_profiler(uint32_t id) override;
    void stop_profiler(std::string_view name) override;
    // The second generation's windows follow the exchange's ticks instead.
    void reset_window() override {}
    // Builds the profiler window into the container (whose id is the
    // window's id base).
    void build_window(kglui::item* container) override;
    void handle_event(const kglui::event& e) override;
    bool is_window_visible() const override;
    void show_window(bool show) override;
    void update_window() override;
    void configure_network(const std::string& local_name,
                           const std::vector<socket::host_state>& hosts) override;
    void write_network_settings(std::ostream& os) override;
    void read_network_settings(std::istream& is) override;

    // Restarts the statistics window (the slot of the exchange's tick). With
    // `prune`, a tree whose active root is prunable is dropped whole (the
    // thread gets a new one at its next start); otherwise the active trees
    // are zeroed and, with `prune`, lose their idle prunable regions.
    void reset_window_stats(bool prune);

    const std::shared_ptr<profiler_tree_map>& get_trees() const { return trees_; }
    profiler_network_manager& get_network() { return *network_; }
    view::profiler_window& get_window() { return *window_; }

  protected:
    const char* get_class_name() const override { return "profiler_repository_v2"; }

  private:
    // Serialise set_enabled, and the network settings; no tick, delivery or
    // tree operation takes them, so the exchange's threads can be joined
    // while they are held.
    std::mutex enable_mutex_;
    std::recursive_mutex network_settings_mutex_;
    std::shared_ptr<profiler_tree_map> trees_;
    std::shared_ptr<profiler_network_manager> network_;
    std::unique_ptr<signal<bool>::token> tick_connection_;
    std::unique_ptr<view::profiler_window> window_;
};

} // namespace krel::monitoring
