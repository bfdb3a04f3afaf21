#pragma once

#include "krel/monitoring/profiler_impl.h"
#include "krel/monitoring/repository_version.h"
#include "krel/monitoring/thread_record_map.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace krel::monitoring
{

// A region of the first generation's per-thread tree; its children are
// found by name.
class profiler_v1_node
{
  public:
    using children_map = std::map<std::string, std::unique_ptr<profiler_v1_node>, std::less<>>;

    profiler_v1_node(std::string name, bool gpu, profiler_v1_node* parent);

    std::shared_ptr<profiler> data_;
    profiler_v1_node* parent_;
    children_map children_;
};

// The first generation's record of one thread: its tree and innermost open
// region. The repository holds the record's lock around every call.
class profiler_v1_thread
{
  public:
    // A root named with the thread id in decimal.
    profiler_v1_thread(uint32_t thread_id, bool gpu);

    // Opens a child region of the current one (made on first use). Nothing
    // opens directly inside a region of the same name.
    void start_profiler(std::string_view name, bool gpu);

    uint32_t thread_id_;
    std::unique_ptr<profiler_v1_node> root_;
    profiler_v1_node* current_profiler_;

    std::recursive_mutex& get_mutex() const { return mutex_; }
    bool is_detached() const { return detached_; }
    void set_detached() { detached_ = true; }

  private:
    mutable std::recursive_mutex mutex_;
    bool detached_ = false;
};

// The first generation: regions by name, one pause flag, and statistics
// windows restarted by the user interface's refresh of its panel.
class profiler_repository_v1 : public repository_version
{
  public:
    profiler_repository_v1();
    ~profiler_repository_v1() override;

    bool enter_profiler(uint32_t id) override { return false; }
    // Always 0: the first generation has no region ids.
    uint32_t start_profiler(std::string_view name, bool gpu) override;
    void stop_profiler(uint32_t id) override {}
    void stop_profiler(std::string_view name) override;
    // Restarts the window: a thread whose root has no direct child called in
    // the window is dropped; in the others idle regions are dropped and the
    // rest zeroed.
    void reset_window() override;
    // The statistics panel in the container (its id is the panel's id
    // base): built when its list is missing, then its rows refreshed from a
    // snapshot of the trees unless paused. Nothing while disabled.
    void build_window(kglui::item* container) override;
    // The panel's pause toggle.
    void handle_event(const kglui::event& e) override;
    bool is_window_visible() const override;
    void show_window(bool show) override;

    // Calls `visit` for every thread record in ascending thread id, under the
    // repository's lock and the record's lock.
    void visit_threads(const std::function<void(const profiler_v1_thread&)>& visit);
    size_t get_thread_count() const { return threads_.size(); }

  protected:
    const char* get_class_name() const override { return "profiler_repository_v1"; }

  private:
    thread_record_map<profiler_v1_thread> threads_;
};

} // namespace krel::monitoring
