#pragma once

#include "krel/noncopyable.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace krel::kglui
{
class event;
class item;
} // namespace krel::kglui

namespace krel::socket
{
struct host_state;
}

namespace krel::monitoring
{

// One generation of profiler repository: a call tree per thread, opened and
// closed on the calling thread, statistics windows, thread names and the
// repository's window. Nothing is measured while it is disabled.
class repository_version : public noncopyable
{
  public:
    repository_version();
    virtual ~repository_version();

    bool is_enabled() const { return enabled_.load(std::memory_order_relaxed); }
    bool is_paused() const { return paused_.load(std::memory_order_relaxed); }

    virtual void set_enabled(bool value);
    // Activates or deactivates one region of a thread's tree.
    virtual void set_profiler_active(uint32_t thread_id, uint32_t profiler_id, bool active) {}
    virtual void set_paused(bool value);
    // Makes an existing child of the calling thread's current region current
    // again; false when there is none.
    virtual bool enter_profiler(uint32_t id) = 0;
    // Opens a region on the calling thread; its id, or 0 when none.
    virtual uint32_t start_profiler(std::string_view name, bool gpu) = 0;
    // Closes the calling thread's current region when it matches.
    virtual void stop_profiler(uint32_t id) = 0;
    virtual void stop_profiler(std::string_view name) = 0;
    // Starts a new statistics window.
    virtual void reset_window();
    virtual void set_thread_name(uint32_t thread_id, const std::string& name);
    // Logs the CPU time each thread of the process used since the previous
    // call (nothing while disabled).
    virtual void get_thread_usage();
    // Where the threads of the process are listed (tests point it elsewhere).
    void set_task_directory(const std::string& path);
    // The stored name of a thread, empty when none.
    std::string get_thread_name(uint32_t thread_id) const;

    // The repository's window in the user interface, found by its id base
    // (each generation with the toolkit: is_repository_window_visible).
    virtual bool is_window_visible() const = 0;
    virtual void show_window(bool show) = 0;
    virtual void build_window(kglui::item* container) {}
    virtual void handle_event(const kglui::event& e) {}
    virtual void update_window() {}

    // The network settings of the profiling exchange (second generation):
    // this server's name and the servers, and the mesh's stored element.
    virtual void configure_network(const std::string& local_name,
                                   const std::vector<socket::host_state>& hosts)
    {
    }
    virtual void write_network_settings(std::ostream& os) {}
    virtual void read_network_settings(std::istream& is) {}

    uint32_t get_ui_id() const { return ui_id_; }
    // Start of the current statistics window (whole milliseconds).
    double get_window_start_ms() const;

  protected:
    // The class name that starts the thread report's texts.
    virtual const char* get_class_name() const = 0;

    mutable std::recursive_mutex mutex_;
    uint32_t ui_id_ = 0;
    std::atomic<bool> enabled_{false};
    std::atomic<bool> paused_{false};
    double window_start_ms_ = 0;
    std::map<uint32_t, std::string> thread_names_;
    // Each thread's CPU time (100 ns units) at the last report.
    std::vector<std::pair<uint32_t, int64_t>> previous_cpu_times_;
    std::string task_directory_ = "/proc/self/task";
};

} // namespace krel::monitoring
