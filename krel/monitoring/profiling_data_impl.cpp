#include "krel/monitoring/profiling_data_impl.h"

#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/threading/thread_id.h"
#include "krel/timing/date_time.h"

namespace krel::monitoring
{

namespace
{

constexpr const char* source_name = "krel/monitoring/profiling_data_impl";

} // namespace

profiler_node::profiler_node(uint32_t id, std::string name, bool gpu,
                             const std::shared_ptr<profiler_node>& parent)
    : profiler_(std::move(name), true, gpu), parent_(parent)
{
    set_path(parent ? make_profiler_path(parent->path_, profiler_.get_name()) : profiler_.get_name());
    profiler_.set_id(id);
}

void profiler_node::set_path(std::string path)
{
    path_ = std::move(path);
    size_t end = path_.size();
    while (end > 0 && (path_[end - 1] == '\\' || path_[end - 1] == '/'))
        --end;
    profiler_path_hasher hasher;
    hasher.add(std::string_view(path_).substr(0, end));
    path_state_ = hasher.state();
}

uint32_t profiler_node::get_child_id(std::string_view name) const
{
    if (path_.empty())
        return profiler_path_hash(name);
    profiler_path_hasher hasher(path_state_);
    hasher.add('\\');
    hasher.add(name);
    return hasher.finish();
}

void profiler_node::set_prunable(bool value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (prunable_ == value)
        return;
    prunable_ = value;
    for (auto& child : children_)
        child.second->set_prunable(value);
}

void profiler_node::reset(bool prune)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!profiler_.is_active())
        return;
    {
        std::lock_guard<std::recursive_mutex> values_lock(profiler_.get_mutex());
        profiler_.reset_statistics();
    }
    for (auto it = children_.begin(); it != children_.end();)
    {
        profiler_node& child = *it->second;
        if (!child.profiler_.is_active())
        {
            ++it;
            continue;
        }
        if (prune && child.prunable_ && child.profiler_.num_iter == 0 && !child.profiler_.is_running())
        {
            it = children_.erase(it);
            continue;
        }
        child.reset(prune);
        ++it;
    }
}

profiler_tree::profiler_tree(const std::string& host_name, bool gpu)
    : thread_id_(threading::get_current_thread_id())
{
    const std::string thread_text = std::to_string(thread_id_);
    const uint32_t key = profiler_path_hash(thread_text);
    root_ = std::make_shared<profiler_node>(key, thread_text, gpu, nullptr);
    root_->set_path(make_profiler_path(host_name, thread_text));
    root_->profiler_.set_id(profiler_path_hash(root_->path_));
    current_node_ = root_;
    nodes_.emplace(key, root_);
}

uint32_t profiler_tree::start_profiler(std::string_view name, bool gpu)
{
    if (!report_assertion(current_node_ != nullptr, "current_node_ != nullptr", source_name, 240))
        return 0;
    if (!current_node_->profiler_.is_active())
        return 0;
    const uint32_t id = current_node_->get_child_id(name);
    if (!report_assertion(current_node_->profiler_.get_id() != id,
                          "current_node_->get_profiler().get_id() != id", source_name, 244))
        return 0;

    auto found = current_node_->children_.find(id);
    if (found != current_node_->children_.end())
        current_node_ = found->second;
    else
    {
        auto child = std::make_shared<profiler_node>(id, std::string(name), gpu, current_node_);
        current_node_->children_.emplace(id, child);
        nodes_.emplace(id, child);
        current_node_ = std::move(child);
    }
    if (current_node_->profiler_.is_active())
        current_node_->profiler_.begin();
    return id;
}

bool profiler_tree::can_enter(uint32_t id) const
{
    if (!report_assertion(current_node_ != nullptr, "current_node_ != nullptr", source_name, 240))
        return false;
    if (!current_node_->profiler_.is_active())
        return false;
    return report_assertion(current_node_->profiler_.get_id() != id,
                            "current_node_->get_profiler().get_id() != id", source_name, 244);
}

bool profiler_tree::find_child(uint32_t id, node_ptr& node) const
{
    if (!current_node_)
        return false;
    auto found = current_node_->children_.find(id);
    if (found == current_node_->children_.end())
        return false;
    node = found->second;
    return true;
}

bool profiler_tree::enter_profiler(uint32_t id)
{
    node_ptr child;
    if (can_enter(id) && find_child(id, child))
    {
        current_node_ = child;
        if (child->profiler_.is_active())
            child->profiler_.begin();
        return true;
    }
    log_manager::instance()->add_message(
        "Profiler: Could not find given profiler with id " + std::to_string(id), log_level_warning, "",
        timing::date_time(timing::date_time::now), "");
    return false;
}

void profiler_tree::stop_current()
{
    if (!current_node_)
        return;
    current_node_->profiler_.end();
    current_node_ = current_node_->parent_.lock();
}

} // namespace krel::monitoring
