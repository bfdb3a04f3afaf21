#include "krel/monitoring/profiler_network_manager.h"

namespace krel::monitoring
{

profiler_network_manager::profiler_network_manager(std::shared_ptr<profiler_tree_map> thread_trees)
    : thread_trees_(std::move(thread_trees))
{
    mesh_.set_multicast_ip(default_multicast_ip);
    mesh_.set_buffer_size(default_buffer_size);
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
    if (value && mesh_used_.load())
        mesh_.start();
    else if (!value)
        mesh_.stop();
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

void profiler_network_manager::configure_network(const std::string& local_name,
                                                 const std::vector<socket::host_state>& hosts)
{
    mesh_.set_hosts(local_name, hosts);
}

void profiler_network_manager::write_network_settings(std::ostream& os) const
{
    mesh_.write(os);
}

void profiler_network_manager::read_network_settings(std::istream& is)
{
    mesh_.read(is);
}

void profiler_network_manager::visit_trees(const std::function<void(const profiler_tree&)>& visit)
{
    if (!thread_trees_)
        return;
    thread_trees_->for_each(
        [&](uint32_t, profiler_tree& tree)
        {
            visit(tree);
            return true;
        });
}

} // namespace krel::monitoring
