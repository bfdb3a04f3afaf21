#include "krel/monitoring/profiler_repository_v1.h"

#include "krel/gl/ui/kglui/item.h"
#include "krel/krel_assert.h"
#include "krel/threading/thread_id.h"
#include "krel/timing/clock.h"

namespace krel::monitoring
{

namespace
{

constexpr const char* source_name = "krel/monitoring/profiler_repository_v1";

// Zeroes the node; children called in the window (or running) are reset the
// same way, the others go with their subtrees.
void reset_subtree(profiler_v1_node& node)
{
    {
        std::lock_guard<std::recursive_mutex> lock(node.data_->get_mutex());
        node.data_->reset_statistics();
    }
    for (auto it = node.children_.begin(); it != node.children_.end();)
    {
        const profiler& data = *it->second->data_;
        if (data.num_iter != 0 || data.is_running())
        {
            reset_subtree(*it->second);
            ++it;
        }
        else
            it = node.children_.erase(it);
    }
}

} // namespace

profiler_v1_node::profiler_v1_node(std::string name, bool gpu, profiler_v1_node* parent)
    : data_(std::make_shared<profiler>(std::move(name), true, gpu)), parent_(parent)
{
}

profiler_v1_thread::profiler_v1_thread(uint32_t thread_id, bool gpu)
    : thread_id_(thread_id),
      root_(std::make_unique<profiler_v1_node>(std::to_string(thread_id), gpu, nullptr)),
      current_profiler_(root_.get())
{
}

void profiler_v1_thread::start_profiler(std::string_view name, bool gpu)
{
    if (!report_assertion(current_profiler_ != nullptr, "current_profiler_ != 0", source_name, 153))
        return;
    if (!report_assertion(current_profiler_->data_->get_name() != name,
                          "current_profiler_->data_->get_name() != profiler_name", source_name, 157))
        return;
    auto found = current_profiler_->children_.find(name);
    profiler_v1_node* child = nullptr;
    if (found != current_profiler_->children_.end())
        child = found->second.get();
    else
    {
        auto made = std::make_unique<profiler_v1_node>(std::string(name), gpu, current_profiler_);
        child = made.get();
        current_profiler_->children_.emplace(std::string(name), std::move(made));
    }
    current_profiler_ = child;
    child->data_->begin();
}

profiler_repository_v1::profiler_repository_v1() = default;

profiler_repository_v1::~profiler_repository_v1()
{
    threads_.clear();
}

uint32_t profiler_repository_v1::start_profiler(std::string_view name, bool gpu)
{
    if (!enabled_.load(std::memory_order_relaxed) || paused_.load(std::memory_order_relaxed))
        return 0;
    std::unique_lock<std::recursive_mutex> lock;
    auto record = threads_.acquire(
        lock,
        [gpu] { return std::make_shared<profiler_v1_thread>(threading::get_current_thread_id(), gpu); });
    if (record)
        record->start_profiler(name, gpu);
    return 0;
}

void profiler_repository_v1::stop_profiler(std::string_view name)
{
    if (paused_.load(std::memory_order_relaxed) || !enabled_.load(std::memory_order_relaxed))
        return;
    std::unique_lock<std::recursive_mutex> lock;
    auto record = threads_.acquire(lock);
    if (!record)
        return;
    if (!report_assertion(record->current_profiler_ != nullptr, "current_profiler_ != 0", source_name, 180))
        return;
    if (record->current_profiler_->data_->get_name() == name)
    {
        record->current_profiler_->data_->end();
        record->current_profiler_ = record->current_profiler_->parent_;
    }
}

void profiler_repository_v1::reset_window()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (paused_.load())
        return;
    window_start_ms_ = double(timing::get_time_ms());
    threads_.for_each(
        [](uint32_t, profiler_v1_thread& record)
        {
            bool called = false;
            for (const auto& child : record.root_->children_)
                if (child.second->data_->num_iter != 0)
                {
                    called = true;
                    break;
                }
            if (!called)
                return false;
            reset_subtree(*record.root_);
            return true;
        });
}

void profiler_repository_v1::build_window(kglui::item* container)
{
    if (container != nullptr)
        ui_id_ = uint32_t(container->get_id());
}

void profiler_repository_v1::visit_threads(const std::function<void(const profiler_v1_thread&)>& visit)
{
    threads_.for_each(
        [&](uint32_t, profiler_v1_thread& record)
        {
            visit(record);
            return true;
        });
}

} // namespace krel::monitoring
