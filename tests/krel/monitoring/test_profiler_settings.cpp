// The profiler's value texts and colours, and the network settings file of
// the profiling mesh (written and read back through real files).
#include "krel/monitoring/profiler_impl.h"
#include "krel/monitoring/profiler_network_manager.h"
#include "krel/monitoring/profiler_window.h"
#include "krel/monitoring/view_values.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <gtest/gtest.h>

namespace krel::monitoring::view
{
namespace
{

void expect_color(const color& actual, const color& expected, const std::string& what)
{
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " component " << i;
}

// A record measured once with these values.
profiler measured(int32_t calls, double cpu_time, double cpu_usage, double gpu_time = -1,
                  double gpu_usage = 0)
{
    profiler record;
    record.num_iter = calls;
    record.cpu_min = record.cpu_max = cpu_time;
    record.cpu_total = cpu_time * calls;
    record.cpu_usage = cpu_usage;
    if (gpu_time >= 0)
    {
        record.gpu_num_iter = 1;
        record.gpu_min = record.gpu_max = record.gpu_total = record.gpu_last = gpu_time;
        record.gpu_usage = gpu_usage;
    }
    return record;
}

constexpr color dark_green{0.0, 0.3, 0.0, 1.0};
constexpr color yellow{0.9, 0.9, 0.0, 1.0};
constexpr color dark_red{0.8, 0.0, 0.0, 1.0};
constexpr color green_to_yellow{0.45, 0.6, 0.0, 1.0};
constexpr color yellow_to_red{0.85, 0.45, 0.0, 1.0};

TEST(profiler_values, cell_colours_follow_the_thresholds)
{
    struct
    {
        const char* what;
        profiler record;
        int32_t column;
        double red;
        color expected;
    } cases[] = {
        {"0 ms", measured(1, 0.0, 0), 1, 1.0, dark_green},
        {"0.05 ms", measured(1, 0.05, 0), 1, 1.0, green_to_yellow},
        {"0.1 ms", measured(1, 0.1, 0), 3, 1.0, yellow},
        {"0.55 ms", measured(1, 0.55, 0), 2, 1.0, yellow_to_red},
        {"5 ms", measured(1, 5.0, 0), 1, 1.0, dark_red},
        {"red threshold 0 counts as 1", measured(1, 0.55, 0), 1, 0.0, yellow_to_red},
        {"red threshold -2 counts as 1", measured(1, 0.05, 0), 1, -2.0, green_to_yellow},
        {"red threshold 2 doubles the scale", measured(1, 1.1, 0), 1, 2.0, yellow_to_red},
        {"62 calls", measured(62, 0.01, 0), 0, 1.0, color_black},
        {"63 calls", measured(63, 0.01, 0), 0, 1.0, color_red},
        {"usage 15", measured(1, 0.01, 15), 4, 1.0, yellow},
        {"usage 50", measured(1, 0.01, 50), 4, 1.0, dark_red},
        {"usage 80", measured(1, 0.01, 80), 4, 1.0, dark_red},
        {"GPU 0.05 ms", measured(1, 0.01, 0, 0.05), 6, 1.0, green_to_yellow},
        {"GPU usage 15", measured(1, 0.01, 0, 0.05, 15), 8, 1.0, yellow},
        {"unmeasured CPU", profiler(), 1, 1.0, color_black},
        {"unmeasured calls", profiler(), 0, 1.0, color_black},
        {"unmeasured GPU", measured(1, 0.01, 0), 5, 1.0, color_black},
        {"no such column", measured(1, 0.01, 0), 9, 1.0, color_black},
    };
    for (const auto& c : cases)
        expect_color(get_cell_color(c.column, c.record, c.red, 0.1 * (c.red > 0 ? c.red : 1.0)), c.expected,
                     c.what);
}

TEST(profiler_values, the_ramp_has_no_upper_segment_when_yellow_is_not_below_red)
{
    expect_color(threshold_color(0.5, 1.0), {0.45, 0.6, 0.0, 1.0}, "below");
    expect_color(threshold_color(1.0, 1.0), dark_red, "at");
    expect_color(threshold_color(3.0, 2.0), dark_red, "above");
    expect_color(threshold_color(-1.0, 0.1), dark_green, "negative");
}

TEST(profiler_values, texts_and_values_of_the_nine_columns)
{
    profiler record = measured(4, 0.25, 12.34, 1.5, 7.25);
    record.cpu_total = 1.0;
    record.gpu_num_iter = 2;
    record.gpu_total = 3.0;
    const char* texts[] = {"    4",  "0.2500", "0.2500", "0.2500", "12.3",
                           "1.5000", "1.5000", "1.5000", "7.2"};
    const double values[] = {4, 0.25, 0.25, 0.25, 12.34, 1.5, 1.5, 1.5, 7.25};
    for (int32_t i = 0; i < column_count; ++i)
    {
        EXPECT_EQ(column_text(i, record), texts[i]) << i;
        EXPECT_DOUBLE_EQ(column_value(i, record), values[i]) << i;
    }
    // Averages of blocks without counts divide by 1; unmeasured blocks are
    // "-" and 0.
    profiler unmeasured;
    unmeasured.num_iter = 3;
    unmeasured.cpu_total = 9;
    for (int32_t i = 0; i < column_count; ++i)
    {
        EXPECT_EQ(column_text(i, unmeasured), "-") << i;
        EXPECT_EQ(column_value(i, unmeasured), 0.0) << i;
    }
    profiler no_calls = measured(0, 0.5, 0);
    no_calls.cpu_total = 2.0;
    EXPECT_DOUBLE_EQ(column_value(2, no_calls), 2.0);
    EXPECT_EQ(std::string(column_titles[4]), "CPU Usage");
    EXPECT_EQ(std::string(column_short_titles[0]), "Calls/Sec");
}

TEST(profiler_values, leading_integers_are_read_like_strtoll_with_overflow_refused)
{
    struct
    {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"47624", true, 47624},
        {"  -12x", true, -12},
        {"+7", true, 7},
        {"abc", true, 0},
        {"", true, 0},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"99999999999999999999999", false, 0},
    };
    for (const auto& c : cases)
    {
        int64_t value = 1;
        EXPECT_EQ(read_leading_integer(c.text, value), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

class network_settings_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        manager_ = std::make_shared<profiler_network_manager>(std::make_shared<profiler_tree_map>());
        manager_->set_mesh_used(false);
        manager_->set_timers_used(false);
        manager_->configure_network("alpha", {{"alpha", "10.0.0.1", false}, {"beta", "10.0.0.2", false}});
        manager_->get_mesh().set_destination("beta", "alpha", true);
        window_ = std::make_unique<profiler_window>(manager_);
    }
    void TearDown() override
    {
        window_.reset();
        manager_.reset();
        log_capture::TearDown();
    }

    std::shared_ptr<profiler_network_manager> manager_;
    std::unique_ptr<profiler_window> window_;
    krel::test::temp_directory folder_;
};

TEST_F(network_settings_test, the_file_is_written_whole_and_read_back_into_the_mesh)
{
    socket::mesh_network& mesh = manager_->get_mesh();
    mesh.set_port(47000);
    mesh.set_multicast_ip("236.1.2.3");
    const std::string path = folder_.file("default_project.pm");
    ASSERT_TRUE(window_->save_network_settings(path));
    EXPECT_EQ(
        krel::test::read_text_file(path),
        "<profiler_network_manager>\n<network>\n<mesh_network>\n<server>\n<name>\nalpha\n</name>\n</server>\n"
        "<server>\n<name>\nbeta\n</name>\n<destinations>\nalpha\n</destinations>\n</server>\n<port>\n47000\n"
        "</port>\n<multicast_ip>\n236.1.2.3\n</multicast_ip>\n</mesh_network>\n\n</network>\n"
        "</profiler_network_manager>\n");

    mesh.set_port(5000);
    mesh.set_multicast_ip("236.9.9.9");
    mesh.set_destination("beta", "alpha", false);
    ASSERT_TRUE(window_->load_network_settings(path));
    EXPECT_EQ(mesh.get_port(), 47000);
    EXPECT_EQ(mesh.get_multicast_ip(), "236.1.2.3");
    EXPECT_TRUE(mesh.has_destination("beta", "alpha"));
}

TEST_F(network_settings_test, files_that_cannot_be_used_report_false_and_change_nothing)
{
    socket::mesh_network& mesh = manager_->get_mesh();
    mesh.set_port(47001);
    EXPECT_FALSE(window_->save_network_settings(folder_.file("missing/folder/x.pm")));
    EXPECT_FALSE(window_->load_network_settings(folder_.file("absent.pm")));

    struct
    {
        const char* what;
        const char* text;
    } cases[] = {
        {"another first element",
         "<project>\n<profiler_network_manager>\n<network>\n<mesh_network>\n<port>\n5\n"
         "</port>\n</mesh_network>\n</network>\n</profiler_network_manager>\n</project>\n"},
        {"no network", "<profiler_network_manager>\n<other>\n1\n</other>\n</profiler_network_manager>\n"},
        {"empty", ""},
    };
    for (const auto& c : cases)
    {
        const std::string path = folder_.file("case.pm");
        krel::test::write_text_file(path, c.text);
        EXPECT_FALSE(window_->load_network_settings(path)) << c.what;
        EXPECT_EQ(mesh.get_port(), 47001) << c.what;
    }
    // Saving replaces an existing file whole.
    const std::string kept = folder_.file("kept.pm");
    krel::test::write_text_file(kept, "old");
    ASSERT_TRUE(window_->save_network_settings(kept));
    EXPECT_NE(krel::test::read_text_file(kept), "old");
}

} // namespace
} // namespace krel::monitoring::view
