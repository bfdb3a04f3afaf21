#include "krel/monitoring/statistics_rows.h"

#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/monitoring/profiler_impl.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/monitoring/profiler_repository_v1.h"

#include <cstdio>
#include <mutex>

namespace krel::monitoring
{

namespace
{

constexpr int32_t indent_per_depth = 15;
constexpr int32_t name_width = 400;

std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), pattern, value);
    return text;
}

// A share, 0 when the whole it is taken of is not positive.
double ratio(double part, double whole)
{
    return whole > 0 ? part / whole : 0.0;
}

} // namespace

void snapshot_v1_tree(const profiler_v1_node& node, table_node& out)
{
    out.data = node.data_;
    out.children.resize(node.children_.size());
    size_t i = 0;
    for (const auto& [name, child] : node.children_)
        snapshot_v1_tree(*child, out.children[i++]);
}

std::vector<table_cell> table_row_cells(const profiler& record, int32_t depth, double window_ms,
                                        double gpu_frame_ms, double red_threshold, double yellow_threshold)
{
    std::lock_guard<std::recursive_mutex> lock(record.get_mutex());
    std::vector<table_cell> cells;
    cells.push_back({indent_per_depth * depth, "", table_cell::left, std::nullopt});
    cells.push_back(
        {name_width - indent_per_depth * depth, record.get_name(), table_cell::left, std::nullopt});
    if (depth <= 0)
        return cells;
    const double red = red_threshold > 0 ? red_threshold : 1.0;
    const auto time_color = [&](double v) { return view::threshold_color(v / red, yellow_threshold / red); };
    const auto usage_color = [](double u) { return view::threshold_color(2 * u, 0.3); };

    char calls[32];
    std::snprintf(calls, sizeof(calls), "%5d", record.num_iter);
    cells.push_back({40, calls, table_cell::centre,
                     record.num_iter > view::calls_red_above ? std::optional<view::color>(view::color_red)
                                                             : std::nullopt});
    const double cpu_average = record.cpu_total / (record.num_iter == 0 ? 1 : record.num_iter);
    for (double v : {record.cpu_min, cpu_average, record.cpu_max})
        cells.push_back({80, format("% 8.4f", v), table_cell::centre, time_color(v)});
    const double cpu_share = ratio(record.cpu_total, window_ms);
    cells.push_back({40, format("%0.1f   ", 100 * cpu_share), table_cell::right, usage_color(cpu_share)});

    if (record.gpu_num_iter <= 0)
    {
        for (int32_t width : {80, 80, 80, 40})
            cells.push_back({width, "-", table_cell::centre, std::nullopt});
        return cells;
    }
    const double gpu_average = record.gpu_total / record.gpu_num_iter;
    for (double v : {record.gpu_min, gpu_average, record.gpu_max})
        cells.push_back({80, format("% 8.4f", v), table_cell::centre, time_color(v)});
    const double gpu_share = ratio(record.gpu_last, gpu_frame_ms);
    cells.push_back({40, format("%0.1f   ", 100 * gpu_share), table_cell::right, usage_color(gpu_share)});
    return cells;
}

std::string gpu_frame_line(double frame_ms, double latency_ms, double wait_ms)
{
    char text[160];
    std::snprintf(text, sizeof(text), "GPU - frame: %.1f ms (%.0f fps)  latency: %.3f ms  wait: %.3f ms",
                  frame_ms, frame_ms > 0 ? 1000.0 / frame_ms : 0.0, latency_ms, wait_ms);
    return text;
}

void add_table_rows(const table_node& node, kglui::container& table, int32_t depth, double window_ms,
                    double gpu_frame_ms)
{
    if (!node.data)
        return;
    constexpr int32_t skin_cell = 15;
    const profiler_repository* holder = profiler_repository::instance();
    auto* row = new kglui::widget("", kglui::invalid_id, true, false, true, {0, 0});
    row->layout_mode_ = 1;
    row->set_spacing(0);
    row->set_margin(0);
    for (const table_cell& cell : table_row_cells(*node.data, depth, window_ms, gpu_frame_ms,
                                                  holder->red_threshold, holder->yellow_threshold))
    {
        auto* text = new kglui::label(cell.text, kglui::invalid_id);
        text->set_text_alignment(cell.align, 0);
        if (cell.colour)
        {
            const kglui::color c{(*cell.colour)[0], (*cell.colour)[1], (*cell.colour)[2], (*cell.colour)[3]};
            text->set_skin_type(skin_cell);
            text->set_colors(c, c);
        }
        text->auto_size_ = false;
        text->set_size(cell.width, 16);
        row->add_item(text);
    }
    table.add_item(row);
    for (const table_node& child : node.children)
        add_table_rows(child, table, depth + 1, window_ms, gpu_frame_ms);
}

} // namespace krel::monitoring
