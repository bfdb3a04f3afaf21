// The editors' view state in the show file: the time line, the keyframe
// editor and the preview windows, written and read back.
#include "krel/show/keyframe_editor_impl.h"
#include "krel/show/preview_window_manager_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/time_line_impl.h"
#include "tests/krel/show/show_test_support.h"

#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace krel::show
{
namespace
{

template <typename T> std::string xml_of(const T& module)
{
    std::ostringstream out;
    module.write_xml(out);
    return out.str();
}

template <typename T> void read_into(T& module, const std::string& text)
{
    std::istringstream in(text);
    module.read_xml(in);
}

class editor_state_test : public test::show_test
{
  protected:
    void TearDown() override
    {
        timing::time::set_default_frame_rate(30000);
        show_test::TearDown();
    }
};

TEST_F(editor_state_test, time_line_round_trip_and_its_line_forms)
{
    time_line line;
    auto& v = line.get_view_state();
    v.time_control_tab = 2;
    v.search_filter = "  two words ";
    v.time_offset = timing::time(1500000.0);
    v.tc_auto = true;
    v.tc_id = 7;
    v.time_line_size = std::array<int32_t, 2>{800, 120};
    v.source_adjustment_mode = 3;
    v.glfi = 12;
    line.set_current_time(timing::time(2000000.0));
    line.set_time_pos_range(0.25, 0.5);
    line.set_speed(1.5);
    const std::string text = xml_of(line);
    EXPECT_NE(text.find("<source_adjustment_mode> 3</source_adjustment_mode>\n<glfi> 12</glfi>\n"
                        "<playhead_follow_mode> 0</playhead_follow_mode>\n</time_line>\n"),
              std::string::npos);

    std::vector<int32_t> kinds;
    time_line other;
    other.set_update_callback([&](type::show_update_event& e) { kinds.push_back(e.kind); });
    other.set_playhead_follow_mode(1);
    read_into(other, text);
    EXPECT_EQ(xml_of(other), std::string(text).replace(text.find("<playhead_follow_mode> 0"), 24,
                                                       "<playhead_follow_mode> 1"));
    EXPECT_EQ(other.get_view_state().search_filter, "  two words ");
    EXPECT_EQ(kinds, (std::vector<int32_t>{3, 14}));
    EXPECT_EQ(count_logged("token =="), 0u);

    // An empty filter is an empty line; follow mode 2 writes no current time
    // and reading keeps it.
    line.get_view_state().search_filter.clear();
    line.set_playhead_follow_mode(time_line::preview_programming);
    const std::string programming = xml_of(line);
    EXPECT_NE(programming.find("<search_filter>\n\n</search_filter>"), std::string::npos);
    EXPECT_EQ(programming.find("<time_current>"), std::string::npos);
    time_line third;
    third.set_current_time(timing::time(9000000.0));
    read_into(third, programming);
    EXPECT_EQ(third.get_current_time(), timing::time(9000000.0));
    EXPECT_EQ(third.get_view_state().search_filter, "");
}

TEST_F(editor_state_test, visible_window_is_clamped_and_ordered)
{
    struct window_case
    {
        std::string min, max;
        double want_min, want_max;
    };
    const window_case cases[] = {{"0.2", "0.6", 0.2, 0.6},
                                 {"-0.5", "2", 0.0, 1.0},
                                 {"0.9", "0.1", 0.1, 0.9},
                                 {"1e308", "-1e308", 0.0, 1.0}};
    for (const window_case& c : cases)
    {
        time_line line;
        read_into(line, "<time_line>\n<time_pos_min>\n" + c.min + "\n</time_pos_min>\n<time_pos_max>\n" +
                            c.max + "\n</time_pos_max>\n</time_line>\n");
        EXPECT_DOUBLE_EQ(line.get_time_pos_min(), c.want_min) << c.min;
        EXPECT_DOUBLE_EQ(line.get_time_pos_max(), c.want_max) << c.max;
    }
    time_line line;
    line.set_time_pos_range(std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity());
    EXPECT_EQ(line.get_time_pos_min(), 0.0);
    EXPECT_EQ(line.get_time_pos_max(), 1.0);
}

TEST_F(editor_state_test, older_frame_rate_sets_clock_and_default)
{
    show_data settings;
    time_line line;
    line.set_owner(&settings);
    read_into(
        line,
        "<time_line>\n<frame_rate>\n25000\n</frame_rate>\n<region_list>\n</region_list>\n</time_line>\n");
    EXPECT_EQ(settings.get_clock().get_framerate(), 25000);
    EXPECT_EQ(timing::time::get_default_frame_rate(), 25000);
}

TEST_F(editor_state_test, keyframe_editor_fills_only_the_records_it_has)
{
    keyframe_editor source;
    source.get_windows().resize(2);
    source.get_windows()[0].pan_zoom_in_x = 0.125;
    source.get_windows()[0].grid_subdivisions = 8;
    source.get_windows()[0].editor_size = std::array<int32_t, 2>{300, 200};
    source.get_windows()[1].pan_zoom_out_y = 0.75;
    source.get_windows()[1].sync_with_timeline = false;
    const std::string text = xml_of(source);

    keyframe_editor one;
    one.get_windows().resize(1);
    read_into(one, text);
    ASSERT_EQ(one.get_windows().size(), 1u);
    EXPECT_EQ(one.get_windows()[0].pan_zoom_in_x, 0.125);
    EXPECT_EQ(one.get_windows()[0].grid_subdivisions, 8);
    EXPECT_TRUE(one.get_windows()[0].sync_with_timeline);

    keyframe_editor two;
    two.get_windows().resize(2);
    read_into(two, text);
    EXPECT_EQ(xml_of(two), text);
    EXPECT_EQ(count_logged("token =="), 0u);
}

TEST_F(editor_state_test, preview_windows_replace_or_extend)
{
    preview_window_manager source;
    source.get_previews().resize(2);
    source.get_previews()[0].zoom = 2.5;
    source.get_previews()[0].pan_x = std::numeric_limits<double>::infinity();
    source.get_previews()[1].selection_locked = true;
    source.get_previews()[1].preview_mode = 3;
    source.get_previews()[1].width = std::numeric_limits<double>::quiet_NaN();
    const std::string text = xml_of(source);
    EXPECT_NE(text.find("<view_pan>\n0 0\n</view_pan>"), std::string::npos);
    EXPECT_NE(text.find("<preview_window_size> 0 360 </preview_window_size>"), std::string::npos);

    preview_window_manager three;
    three.get_previews().resize(3);
    read_into(three, text);
    ASSERT_EQ(three.get_previews().size(), 2u);
    EXPECT_EQ(three.get_previews()[0].zoom, 2.5);
    EXPECT_TRUE(three.get_previews()[1].selection_locked);
    EXPECT_EQ(three.get_previews()[1].preview_mode, 3);

    // The older element adds records; its values go to the first ones. An
    // entry without a record gives its values to nobody.
    preview_window_manager older;
    older.get_previews().resize(1);
    std::string canvas = text;
    canvas.replace(canvas.find("<pwm>"), 5, "<canvas>");
    canvas.replace(canvas.find("</pwm>"), 6, "</canvas>");
    read_into(older, canvas);
    ASSERT_EQ(older.get_previews().size(), 3u);
    EXPECT_EQ(older.get_previews()[0].zoom, 2.5);
    EXPECT_EQ(older.get_previews()[1].preview_mode, 3);
    EXPECT_EQ(older.get_previews()[2].preview_mode, 0);

    // A missing "</display_clip_info>" is not reported.
    preview_window_manager lax;
    read_into(lax, "<pwm>\n<pwm_data_iter>\n<display_clip_info>\n1\n</pwm_data_iter>\n</pwm>\n");
    EXPECT_EQ(count_logged("token =="), 0u);
    ASSERT_EQ(lax.get_previews().size(), 1u);
    EXPECT_TRUE(lax.get_previews()[0].display_clip_info);
}

} // namespace
} // namespace krel::show
