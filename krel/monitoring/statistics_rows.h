#pragma once

#include "krel/monitoring/view_values.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace krel::kglui
{
class container;
}

namespace krel::monitoring
{

class profiler;
class profiler_v1_node;

// The first generation's statistics table: a snapshot of a thread's tree,
// and the cells of one row per region.
struct table_node
{
    // The record the tree keeps measuring (the snapshot shares it).
    std::shared_ptr<profiler> data;
    // In the order of the node's children (by name).
    std::vector<table_node> children;
};

// Fills `out` from a node and, recursively, its children (under the
// repository's lock).
void snapshot_v1_tree(const profiler_v1_node& node, table_node& out);

// One cell of a table row.
struct table_cell
{
    enum alignment : int32_t
    {
        centre = 0,
        left = 1,
        right = 2,
    };

    int32_t width = 0;
    std::string text;
    int32_t align = centre;
    // Both colours of the cell's label; none keeps the default.
    std::optional<view::color> colour;
};

// The cells of a region's row at `depth` (the thread roots, depth 0, have
// only the indentation and the name), reading the record under its lock.
// `window_ms` is the length of the statistics window and `gpu_frame_ms` the
// last GPU frame time; usages are 0 while either is not positive.
std::vector<table_cell> table_row_cells(const profiler& record, int32_t depth, double window_ms,
                                        double gpu_frame_ms, double red_threshold, double yellow_threshold);

// The panel's GPU line: "GPU - frame: … ms (… fps)  latency: … ms  wait: … ms";
// the frame rate is 0 while the frame time is not positive.
std::string gpu_frame_line(double frame_ms, double latency_ms, double wait_ms);

} // namespace krel::monitoring

namespace krel::monitoring
{

// Appends a row for the node at `depth` and then, one depth deeper, the rows
// of its children, to the table's container: label cells 16 pixels high.
void add_table_rows(const table_node& node, kglui::container& table, int32_t depth, double window_ms,
                    double gpu_frame_ms);

} // namespace krel::monitoring
