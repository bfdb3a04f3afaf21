#include "krel/monitoring/profiler_repository_v2.h"

#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/item.h"
#include "krel/krel_assert.h"
#include "krel/monitoring/profiler_versions.h"
#include "krel/monitoring/profiler_window.h"
#include "krel/timing/clock.h"

namespace krel::monitoring
{

namespace
{

constexpr const char* data_source_name = "krel/monitoring/profiling_data_impl";

} // namespace

profiler_repository_v2::profiler_repository_v2()
    : trees_(std::make_shared<profiler_tree_map>()),
      network_(std::make_shared<profiler_network_manager>(trees_))
{
    tick_connection_ = network_->tick_signal.connect([this](bool prune) { reset_window_stats(prune); });
    window_ = std::make_unique<view::profiler_window>(network_);
}

profiler_repository_v2::~profiler_repository_v2()
{
    // The exchange's threads stop first; then no tick reaches the trees and
    // no message the window.
    network_->set_enabled(false);
    tick_connection_.reset();
    window_.reset();
    network_.reset();
    trees_->clear();
}

void profiler_repository_v2::set_enabled(bool value)
{
    std::lock_guard<std::mutex> lock(enable_mutex_);
    if (value == enabled_.load())
        return;
    enabled_.store(value);
    // Outside every tree lock: the exchange joins its timer threads, whose
    // ticks take the tree lock.
    network_->set_enabled(value);
}

uint32_t profiler_repository_v2::start_profiler(std::string_view name, bool gpu)
{
    if (!enabled_.load(std::memory_order_relaxed))
        return 0;
    std::unique_lock<std::recursive_mutex> lock;
    auto tree = trees_->acquire(
        lock, [this] { return std::make_shared<profiler_tree>(network_->get_local_name(), false); });
    return tree ? tree->start_profiler(name, gpu) : 0;
}

bool profiler_repository_v2::enter_profiler(uint32_t id)
{
    if (!enabled_.load(std::memory_order_relaxed))
        return false;
    std::unique_lock<std::recursive_mutex> lock;
    auto tree = trees_->acquire(
        lock, [this] { return std::make_shared<profiler_tree>(network_->get_local_name(), false); });
    return tree ? tree->enter_profiler(id) : false;
}

void profiler_repository_v2::stop_profiler(uint32_t id)
{
    if (!enabled_.load(std::memory_order_relaxed))
        return;
    std::unique_lock<std::recursive_mutex> lock;
    auto tree = trees_->acquire(lock);
    if (!tree)
        return;
    if (!report_assertion(tree->current_node_ != nullptr, "current_node_ != nullptr", data_source_name, 330))
        return;
    if (tree->current_node_->get_profiler().get_id() == id)
    {
        tree->current_node_->get_profiler().end();
        tree->current_node_ = tree->current_node_->get_parent();
    }
}

void profiler_repository_v2::stop_profiler(std::string_view name)
{
    if (!enabled_.load(std::memory_order_relaxed))
        return;
    std::unique_lock<std::recursive_mutex> lock;
    auto tree = trees_->acquire(lock);
    if (!tree)
        return;
    if (!report_assertion(tree->current_node_ != nullptr, "current_node_ != nullptr", data_source_name, 341))
        return;
    if (tree->current_node_->get_profiler().get_name() == name)
        tree->stop_current();
}

void profiler_repository_v2::set_profiler_active(uint32_t thread_id, uint32_t profiler_id, bool active)
{
    std::unique_lock<std::recursive_mutex> lock;
    auto tree = trees_->find(thread_id, lock);
    if (!tree)
        return;
    auto found = tree->nodes_.find(profiler_id);
    if (found == tree->nodes_.end())
        return;
    profiler& record = found->second->get_profiler();
    // A running region ends at once with its partial time. A region that is
    // not running has nothing to end: ending it would count a call that
    // never happened, timed from its last start.
    if (!active && record.is_active() && record.is_running())
        record.end();
    record.set_active(active);
    tree->root_->set_prunable(active);
}

void profiler_repository_v2::reset_window_stats(bool prune)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        window_start_ms_ = double(timing::get_time_ms());
    }
    trees_->for_each(
        [prune](uint32_t, profiler_tree& tree)
        {
            profiler_node& root = *tree.root_;
            if (!root.get_profiler().is_active())
                return true;
            if (prune && root.is_prunable() && root.get_profiler().num_iter == 0)
                return false;
            root.reset(prune);
            return true;
        });
}

void profiler_repository_v2::build_window(kglui::item* container)
{
    if (container == nullptr)
        return;
    ui_id_ = uint32_t(container->get_id());
    if (container->get_kind() == kglui::kind_container)
        window_->build(*static_cast<kglui::container*>(container));
}

void profiler_repository_v2::handle_event(const kglui::event& e)
{
    window_->handle_event(e);
}

void profiler_repository_v2::update_window()
{
    window_->update();
}

void profiler_repository_v2::configure_network(const std::string& local_name,
                                               const std::vector<socket::host_state>& hosts)
{
    // Not under the tree lock: a running mesh restarts, joining its threads.
    std::lock_guard<std::recursive_mutex> lock(network_settings_mutex_);
    network_->configure_network(local_name, hosts);
}

void profiler_repository_v2::write_network_settings(std::ostream& os)
{
    std::lock_guard<std::recursive_mutex> lock(network_settings_mutex_);
    network_->write_network_settings(os);
}

void profiler_repository_v2::read_network_settings(std::istream& is)
{
    std::lock_guard<std::recursive_mutex> lock(network_settings_mutex_);
    network_->read_network_settings(is);
}

bool profiler_repository_v2::is_window_visible() const
{
    return is_repository_window_visible(ui_id_);
}

void profiler_repository_v2::show_window(bool show)
{
    show_repository_window(ui_id_, show);
}

} // namespace krel::monitoring
