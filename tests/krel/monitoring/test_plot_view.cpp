// The profiler's plot: sources and their colours, series, the scale and its
// labels, and the lines drawn on a real llvmpipe context (pixels read back).
#include "krel/gl/gfx.h"
#include "krel/monitoring/plot_view.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace krel::monitoring::view
{
namespace
{

TEST(plot_view, sources_take_the_palette_in_turn)
{
    plot_view plot;
    color c{};
    for (uint32_t id = 1; id <= 14; ++id)
        ASSERT_TRUE(plot.add_source(id, c));
    EXPECT_EQ(c, plot_palette[0]); // the 14th is the 1st again
    EXPECT_FALSE(plot.add_source(3, c));

    plot_view other;
    for (uint32_t id = 1; id <= 13; ++id)
        other.add_source(id, c);
    other.remove_source(5);
    ASSERT_TRUE(other.add_source(99, c));
    EXPECT_EQ(c, plot_palette[12]);
    other.remove_source(1234); // nothing to remove
    EXPECT_EQ(other.sources_.size(), 13u);
}

TEST(plot_view, the_scale_follows_the_column_and_the_typed_maximum)
{
    plot_view plot;
    struct
    {
        int32_t column;
        double max;
    } columns[] = {{0, 1000.0}, {2, 50.0}, {1, 100.0}, {4, 100.0}, {8, 100.0}};
    for (const auto& c : columns)
    {
        plot.select_column(c.column);
        EXPECT_EQ(plot.max_, c.max) << c.column;
        EXPECT_EQ(plot.column_, c.column);
    }
    EXPECT_NE(plot.get_flags() & plot_view::scale_changed, 0);

    ASSERT_TRUE(plot.set_max_from_text("20"));
    const auto labels = plot.axis_labels(16);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].text, "0");
    EXPECT_EQ(labels[0].y, 320 - 16);
    EXPECT_EQ(labels[1].text, "10");
    EXPECT_EQ(labels[1].y, 160 - 8);
    EXPECT_EQ(labels[2].text, "20");
    EXPECT_EQ(labels[2].y, 0);
    EXPECT_TRUE(labels[2].is_top);

    // A text that is no number, or a top not above the bottom, keeps the
    // scale; so does a change within 0.001.
    for (const char* text : {"abc", "", "0", "-5", "20.0005"})
    {
        EXPECT_FALSE(plot.set_max_from_text(text)) << text;
        EXPECT_EQ(plot.max_, 20.0) << text;
    }
    ASSERT_TRUE(plot.set_max_from_text("0.5x"));
    EXPECT_EQ(plot.max_, 0.5);
    plot.axis_divisions_ = 4;
    plot.max_ = 1e7;
    EXPECT_EQ(plot.axis_labels(16)[1].text, "2.5e+06");
}

TEST(plot_view, series_keep_the_newest_samples_and_a_running_average)
{
    plot_view plot;
    color c{};
    plot.add_source(7, c);
    profiler record;
    record.num_iter = 10;
    record.cpu_min = 0.5;
    plot.update_source(7, record);
    record.num_iter = 20;
    plot.update_source(7, record);
    plot.update_source(8, record); // not plotted: nothing
    const plot_series& calls = plot.sources_.at(7)->series[0];
    EXPECT_EQ(calls.index, 2u);
    EXPECT_EQ(calls.ring[1], 10.0);
    EXPECT_EQ(calls.ring[2], 20.0);
    EXPECT_DOUBLE_EQ(calls.smoothed, 0.1 * 20 + 0.8999999761581421 * 10);
    EXPECT_EQ(calls.max, 100.0);
    EXPECT_EQ(calls.min, 0.0);
    EXPECT_EQ(plot.sources_.at(7)->profiler.num_iter, 20);
    // Unmeasured GPU columns give 0.
    EXPECT_EQ(plot.sources_.at(7)->series[5].ring[2], 0.0);

    std::vector<recorded_frame> frames(3);
    frames[0].emplace(7, record);
    frames[2].emplace(7, record);
    plot.fill_from_recording(7, frames);
    EXPECT_EQ(calls.ring, (std::vector<double>{20, 0, 20}));
    EXPECT_EQ(calls.index, 2u);

    EXPECT_EQ(plot_view::replay_width(10), 300);
    EXPECT_EQ(plot_view::replay_width(100), 800);
    EXPECT_EQ(plot_view::replay_width(0), 300);
}

class plot_draw_test : public gl::test::gl_fixture
{
  protected:
    static constexpr int size = 330;
    static constexpr int origin = 5;

    void SetUp() override
    {
        gl_fixture::SetUp();
        window_ = make_window("plot", size, size);
        ASSERT_TRUE(window_->get_context() != nullptr);
        glViewport(0, 0, size, size);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        // The user interface's coordinates: y grows downwards.
        gl::GFX::instance()->push_projection(true);
        glOrtho(0, size, size, 0, -1, 1);
        gl::GFX::instance()->push_modelview(true);
        gl::test::clear_to(0.2f, 0.2f, 0.8f);
    }
    void TearDown() override
    {
        gl::GFX::instance()->pop_modelview();
        gl::GFX::instance()->pop_projection();
        window_.reset();
        gl_fixture::TearDown();
    }

    // The pixel at x, y in the user interface's coordinates.
    static std::array<unsigned char, 4> pixel(int x, int y) { return gl::test::read_pixel(x, size - 1 - y); }
    static bool is(const std::array<unsigned char, 4>& p, int r, int g, int b)
    {
        return std::abs(p[0] - r) < 8 && std::abs(p[1] - g) < 8 && std::abs(p[2] - b) < 8;
    }
    // The rows of column x (ui coordinates) that have that colour.
    static std::vector<int> rows_of(int x, int r, int g, int b)
    {
        std::vector<int> rows;
        for (int y = 0; y < size; ++y)
            if (is(pixel(x, y), r, g, b))
                rows.push_back(y);
        return rows;
    }
    // A line on a pixel boundary lights the column on either side.
    static bool near_column(int x, int r, int g, int b)
    {
        return !rows_of(x - 1, r, g, b).empty() || !rows_of(x, r, g, b).empty();
    }

    std::unique_ptr<gl::gl_window> window_;
};

TEST_F(plot_draw_test, lines_step_three_pixels_and_stay_inside_the_scale)
{
    plot_view plot;
    color c{};
    plot.add_source(1, c); // red: a constant at half the scale
    plot.add_source(2, c); // green: one sample far above the top, the rest below the bottom
    for (int i = 0; i < 100; ++i)
    {
        plot.sources_.at(1)->series[4].add(50.0);
        plot.sources_.at(2)->series[4].add(i == 49 ? 1e6 : -40.0);
    }
    plot.draw(origin, origin, 320, 320, 1.0f, false);

    // Black inside, the clear colour outside.
    EXPECT_TRUE(is(pixel(origin + 1, origin + 20), 0, 0, 0));
    EXPECT_TRUE(is(pixel(2, 2), 51, 51, 204));
    // Grey grid lines every 32 pixels.
    EXPECT_FALSE(rows_of(origin + 100, 77, 77, 77).empty());

    // The red line: at half height, from the left edge to 297 pixels.
    const int half = origin + 160;
    for (int x : {origin + 1, origin + 100, origin + 296})
    {
        const auto rows = rows_of(x, 255, 0, 0);
        ASSERT_FALSE(rows.empty()) << x;
        EXPECT_LE(std::abs(rows.front() - half), 1) << x;
    }
    for (int x = origin + 299; x < origin + 320; ++x)
        EXPECT_TRUE(rows_of(x, 255, 0, 0).empty()) << x;

    // The green spike: the oldest sample (index 0) is drawn first, so sample
    // 49 is the 50th point, at 49 * 3 pixels; clamped to the top edge.
    int top_x = -1;
    int top_y = size;
    for (int x = origin; x < origin + 320; ++x)
    {
        const auto rows = rows_of(x, 0, 255, 0);
        if (!rows.empty() && rows.front() < top_y)
        {
            top_y = rows.front();
            top_x = x;
        }
    }
    EXPECT_LE(std::abs(top_x - (origin + 49 * 3)), 1);
    EXPECT_LE(std::abs(top_y - origin), 1);
    // Elsewhere it lies on the bottom edge.
    const auto bottom = rows_of(origin + 200, 0, 255, 0);
    ASSERT_FALSE(bottom.empty());
    EXPECT_LE(std::abs(bottom.back() - (origin + 320)), 1);
}

TEST_F(plot_draw_test, the_replay_draws_a_cursor_on_the_shown_frame_and_a_flat_scale_draws_at_the_bottom)
{
    plot_view plot;
    color c{};
    plot.add_source(1, c);
    std::vector<recorded_frame> frames(10);
    plot.fill_from_recording(1, frames);
    plot.cursor_ = 2;
    const int width = plot_view::replay_width(frames.size());
    ASSERT_EQ(width, 300);
    plot.draw(origin, origin, width, 320, 1.0f, true);
    // 30 pixels per frame: the cursor stands at 60.
    EXPECT_TRUE(near_column(origin + 60, 255, 255, 255));
    EXPECT_FALSE(near_column(origin + 90, 255, 255, 255));

    // No height to the scale: every line lies at the bottom, nothing breaks.
    plot.min_ = plot.max_ = 5.0;
    plot.draw(origin, origin, width, 320, 1.0f, false);
    const auto red = rows_of(origin + 100, 255, 0, 0);
    ASSERT_FALSE(red.empty());
    EXPECT_LE(std::abs(red.back() - (origin + 320)), 1);
}

} // namespace
} // namespace krel::monitoring::view
