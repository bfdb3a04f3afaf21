// The first generation's statistics table: the snapshot of a thread's tree
// and the cells of its rows, and the panel's GPU line.
#include "krel/monitoring/profiler_impl.h"
#include "krel/monitoring/profiler_repository_v1.h"
#include "krel/monitoring/statistics_rows.h"

#include <gtest/gtest.h>

namespace krel::monitoring
{
namespace
{

TEST(statistics_rows, the_snapshot_shares_the_records_in_name_order)
{
    profiler_v1_thread thread(42, false);
    thread.start_profiler("render", false);
    thread.start_profiler("draw", false);
    thread.current_profiler_ = thread.current_profiler_->parent_;
    thread.start_profiler("blit", false);
    thread.current_profiler_ = thread.current_profiler_->parent_->parent_;
    thread.start_profiler("audio", false);

    table_node root;
    snapshot_v1_tree(*thread.root_, root);
    EXPECT_EQ(root.data, thread.root_->data_);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].data->get_name(), "audio");
    EXPECT_EQ(root.children[1].data->get_name(), "render");
    ASSERT_EQ(root.children[1].children.size(), 2u);
    EXPECT_EQ(root.children[1].children[0].data->get_name(), "blit");
    EXPECT_EQ(root.children[1].children[1].data->get_name(), "draw");
}

view::color ramp(double x, double t)
{
    return view::threshold_color(x, t);
}

TEST(statistics_rows, cells_show_the_values_with_their_colours)
{
    profiler record("decode", true, false);
    record.num_iter = 63;
    record.cpu_min = 0.05;
    record.cpu_max = 0.55;
    record.cpu_total = 0.1 * 63;
    record.gpu_num_iter = 0;

    // 150 ms of CPU in a 1000 ms window: 15 %.
    record.cpu_total = 150;
    auto cells = table_row_cells(record, 2, 1000.0, 16.0, 1.0, 0.1);
    ASSERT_EQ(cells.size(), 11u);
    EXPECT_EQ(cells[0].width, 30);
    EXPECT_EQ(cells[1].width, 370);
    EXPECT_EQ(cells[1].text, "decode");
    EXPECT_EQ(cells[1].align, table_cell::left);
    EXPECT_EQ(cells[2].text, "   63");
    EXPECT_EQ(cells[2].colour, view::color_red);
    EXPECT_EQ(cells[3].text, "  0.0500");
    EXPECT_EQ(cells[3].colour, ramp(0.05, 0.1));
    EXPECT_EQ(cells[5].colour, ramp(0.55, 0.1));
    EXPECT_EQ(cells[6].text, "15.0   ");
    EXPECT_EQ(cells[6].align, table_cell::right);
    EXPECT_EQ(cells[6].colour, ramp(0.3, 0.3)); // yellow
    // No GPU samples: four "-" cells in the default colour.
    for (size_t i = 7; i < 11; ++i)
    {
        EXPECT_EQ(cells[i].text, "-");
        EXPECT_FALSE(cells[i].colour.has_value());
    }
    EXPECT_EQ(cells[10].width, 40);

    record.num_iter = 62;
    record.gpu_num_iter = 2;
    record.gpu_min = 0.1;
    record.gpu_total = 2.0;
    record.gpu_max = 1.0;
    record.gpu_last = 8.0;
    cells = table_row_cells(record, 1, 1000.0, 16.0, 1.0, 0.1);
    EXPECT_FALSE(cells[2].colour.has_value());
    EXPECT_EQ(cells[7].colour, ramp(0.1, 0.1));
    EXPECT_EQ(cells[8].text, "  1.0000");
    EXPECT_EQ(cells[9].colour, ramp(1.0, 0.1));
    EXPECT_EQ(cells[10].text, "50.0   ");
    EXPECT_EQ(cells[10].colour, ramp(1.0, 0.3)); // red from 50 %

    // A window or frame time of 0 gives 0 % rather than an infinity.
    cells = table_row_cells(record, 1, 0.0, 0.0, 0.0, 0.1);
    EXPECT_EQ(cells[6].text, "0.0   ");
    EXPECT_EQ(cells[10].text, "0.0   ");
    // Thread roots have only their name.
    EXPECT_EQ(table_row_cells(record, 0, 1000.0, 16.0, 1.0, 0.1).size(), 2u);
}

TEST(statistics_rows, the_gpu_line_shows_no_frame_rate_without_a_frame_time)
{
    EXPECT_EQ(gpu_frame_line(0, 0, 0), "GPU - frame: 0.0 ms (0 fps)  latency: 0.000 ms  wait: 0.000 ms");
    EXPECT_EQ(gpu_frame_line(16.0, 1.25, 0.0625),
              "GPU - frame: 16.0 ms (62 fps)  latency: 1.250 ms  wait: 0.062 ms");
}

} // namespace
} // namespace krel::monitoring
