#include "krel/monitoring/profiler_repository_v1.h"

#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/krel_assert.h"
#include "krel/monitoring/gpu_query_registry.h"
#include "krel/monitoring/profiler_versions.h"
#include "krel/monitoring/statistics_rows.h"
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

namespace
{

enum panel_offset : int32_t
{
    row_list = 1,
    pause_toggle = 2,
    gpu_line = 3,
};

constexpr int32_t skin_cell = 15;
constexpr int32_t skin_paused = 25;
constexpr int32_t skin_running = 28;
constexpr int32_t header_width = 1000;

// A header row: fixed, no title bar, its labels side by side without gaps.
kglui::widget* make_header_row()
{
    auto* row = new kglui::widget("", kglui::invalid_id, true, false, true, {0, 0});
    row->layout_mode_ = 1;
    row->set_spacing(0);
    row->set_margin(0);
    row->set_min_width(header_width);
    row->set_max_width(header_width);
    return row;
}

kglui::label* add_label(kglui::container& row, const std::string& text, int32_t id, int32_t width, bool cell)
{
    auto* label = new kglui::label(text, id);
    if (cell)
        label->set_skin_type(skin_cell);
    label->auto_size_ = false;
    label->set_size(width, 16);
    row.add_item(label);
    return label;
}

} // namespace

void profiler_repository_v1::build_window(kglui::item* container)
{
    if (container == nullptr)
        return;
    // The panel is known even while disabled: its visibility is what the
    // shell enables the repository by.
    ui_id_ = uint32_t(container->get_id());
    if (!is_enabled() || container->get_kind() != kglui::kind_container)
        return;
    auto& panel = *static_cast<kglui::container*>(container);
    const int32_t base = panel.get_id();
    auto* rows = static_cast<kglui::container*>(panel.find_item(base + row_list, kglui::item_type::widget));
    if (rows == nullptr)
    {
        panel.remove_all_items(true);
        panel.set_spacing(18);
        panel.set_margin(18);
        panel.set_items_alignment(1, 1);

        kglui::widget* first = make_header_row();
        auto* pause = new kglui::toggle("", base + pause_toggle, false);
        pause->set_skin_type(skin_running);
        pause->set_size(20, 16);
        first->add_item(pause);
        add_label(*first, "", base + gpu_line, 380, false);
        add_label(*first, "", kglui::invalid_id, 40, false);
        add_label(*first, "CPU (ms)", kglui::invalid_id, 280, true);
        add_label(*first, "GPU (ms)", kglui::invalid_id, 280, true);

        kglui::widget* second = make_header_row();
        const std::pair<const char*, int32_t> headings[] = {
            {"Name", 400}, {"Count", 40}, {"Min", 80}, {"Avg", 80}, {"Max", 80},
            {"%", 40},     {"Min", 80},   {"Avg", 80}, {"Max", 80}, {"%", 40}};
        for (const auto& [text, width] : headings)
            add_label(*second, text, kglui::invalid_id, width, true);

        rows = new kglui::widget("", base + row_list, true, false, true, {0, 0});
        rows->set_items_alignment(1, 1);
        rows->set_max_height(640);

        panel.add_item(first);
        panel.add_item(second);
        panel.add_item(rows);
    }
    if (is_paused())
        return;
    rows->remove_all_items(true);

    std::vector<table_node> snapshot;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        threads_.for_each(
            [&](uint32_t, profiler_v1_thread& record)
            {
                snapshot.emplace_back();
                snapshot_v1_tree(*record.root_, snapshot.back());
                return true;
            });
    }
    const double window = double(timing::get_precise_time_ms()) - window_start_ms_;
    double frame = 0;
    double latency = 0;
    double wait = 0;
    if (!snapshot.empty())
    {
        const gpu_query_registry* gpu = gpu_query_registry::instance();
        frame = gpu->get_gpu_frame_ms();
        latency = gpu->get_latency_ms();
        wait = gpu->get_wait_ms();
    }
    if (auto* line = static_cast<kglui::label*>(panel.find_item(base + gpu_line, kglui::item_type::label)))
        line->set_text(gpu_frame_line(frame, latency, wait));
    for (const table_node& thread : snapshot)
        add_table_rows(thread, *rows, 0, window, frame);
}

void profiler_repository_v1::handle_event(const kglui::event& e)
{
    if (e.id != int32_t(ui_id_) + pause_toggle)
        return;
    set_paused(e.b);
    if (auto* pause = static_cast<kglui::toggle*>(
            kglui::kglui_interface::instance()->find_item_by_id(e.id, kglui::item_type::toggle)))
        pause->set_skin_type(e.b ? skin_paused : skin_running);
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

bool profiler_repository_v1::is_window_visible() const
{
    return is_repository_window_visible(ui_id_);
}

void profiler_repository_v1::show_window(bool show)
{
    show_repository_window(ui_id_, show);
}

} // namespace krel::monitoring
