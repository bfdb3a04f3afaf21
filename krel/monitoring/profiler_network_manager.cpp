#include "krel/monitoring/profiler_network_manager.h"

#include "krel/system/system_info.h"

namespace krel::monitoring
{

profiler_network_manager::profiler_network_manager(std::shared_ptr<profiler_tree_map> thread_trees)
    : thread_trees_(std::move(thread_trees))
{
    frame_timer_.callback_ = [this] { send_frame(); };
    header_timer_.callback_ = [this] { send_header(); };
}

profiler_network_manager::~profiler_network_manager()
{
    set_enabled(false);
}

void profiler_network_manager::set_enabled(bool value)
{
    std::lock_guard<std::mutex> control(control_mutex_);
    bool was = false;
    {
        // Ticks already waiting see the new state once they get the lock.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        was = enabled_.exchange(value);
    }
    if (was == value)
        return;
    frame_timer_.stop_timer();
    header_timer_.stop_timer();
    if (value && timers_used_.load())
    {
        frame_timer_.start_timer();
        header_timer_.start_timer();
    }
}

void profiler_network_manager::send_frame()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!enabled_.load())
        return;
    ++tick_count_;
    const bool reset = tick_count_ >= prune_every;
    if (reset)
        tick_count_ = 0;
    tick_signal.emit(reset);
}

void profiler_network_manager::send_header()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
}

std::string profiler_network_manager::get_local_name() const
{
    std::function<std::string()> source;
    {
        std::lock_guard<std::mutex> lock(name_mutex_);
        source = local_name_source_;
    }
    return source ? source() : system::get_computer_name();
}

void profiler_network_manager::set_local_name_source(std::function<std::string()> source)
{
    std::lock_guard<std::mutex> lock(name_mutex_);
    local_name_source_ = std::move(source);
}

void profiler_network_manager::visit_trees(const std::function<void(const profiler_tree&)>& visit)
{
    if (!thread_trees_)
        return;
    thread_trees_->for_each([&](uint32_t, profiler_tree& tree) {
        visit(tree);
        return true;
    });
}

} // namespace krel::monitoring
