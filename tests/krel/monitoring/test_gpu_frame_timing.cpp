// GPU timing of presented frames on a real llvmpipe main context: one sample
// per frame for every GPU-timed region, read two frames after it ran, the
// frame values, and the queries of a destroyed main context.
#include "krel/gl/gfx.h"
#include "krel/gl/query_impl.h"
#include "krel/monitoring/gpu_query_registry.h"
#include "krel/monitoring/profiler_impl.h"
#include "tests/support/gl_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>

namespace krel::monitoring
{
namespace
{

class gpu_frame_test : public gl::test::gl_fixture
{
  protected:
    void SetUp() override
    {
        gl_fixture::SetUp();
        // A registry of this test's own: frame stamps of other contexts do
        // not count.
        gpu_query_registry::destroy_instance();
        window_ = make_window("gpu", 64, 48);
        ASSERT_NE(window_->get_context(), nullptr);
        // The context that presents becomes the main one.
        window_->get_context()->swap_buffers();
        ASSERT_TRUE(gl::gl_context::is_current_context_main());
    }
    void TearDown() override
    {
        window_.reset();
        gpu_query_registry::destroy_instance();
        gl_fixture::TearDown();
    }

    // One frame: the region around a draw, then the swap.
    void frame(profiler& record)
    {
        record.begin();
        gl::test::clear_to(0.1f, 0.2f, 0.3f);
        gl::GFX::instance()->set_color(1, 1, 1, 1);
        gl::GFX::instance()->draw_filled_rect(-0.5f, -0.5f, 1.0f, 1.0f);
        record.end();
        glFinish();
        window_->get_context()->swap_buffers();
    }

    static void expect_frame_values_sane(const std::string& when)
    {
        const auto* registry = gpu_query_registry::instance();
        for (double value :
             {registry->get_gpu_frame_ms(), registry->get_latency_ms(), registry->get_wait_ms()})
        {
            EXPECT_TRUE(std::isfinite(value)) << when;
            EXPECT_GE(value, 0.0) << when;
        }
    }

    std::unique_ptr<gl::gl_window> window_;
};

TEST_F(gpu_frame_test, a_region_takes_one_sample_per_frame_read_two_frames_later)
{
    profiler record("draw", true, true);
    auto& pairs = record.get_gpu_queries();
    gpu_query_pair first;
    double longest_frame = 0;
    for (int n = 1; n <= 6; ++n)
    {
        if (n == 1)
        {
            record.begin();
            first = pairs[0];
            record.end();
        }
        frame(record);
        EXPECT_EQ(record.gpu_num_iter, n);
        expect_frame_values_sane("frame " + std::to_string(n));
        EXPECT_TRUE(std::isfinite(record.gpu_usage));
        if (n <= 3)
            // No frame time without two frame stamps read back: no usage.
            EXPECT_EQ(gpu_query_registry::instance()->get_gpu_frame_ms(), 0.0) << n;
        else
            longest_frame = std::max(longest_frame, gpu_query_registry::instance()->get_gpu_frame_ms());
        if (n == 3)
        {
            // The pair written in the first frame is the one just read.
            EXPECT_EQ(pairs[0].begin, first.begin);
            uint64_t begin = 0;
            uint64_t end = 0;
            ASSERT_TRUE(first.begin->get_result(gpu_query_registry::query_result, begin));
            ASSERT_TRUE(first.end->get_result(gpu_query_registry::query_result, end));
            ASSERT_GE(end, begin);
            EXPECT_DOUBLE_EQ(record.gpu_last, double(end - begin) / 1e6);
        }
    }
    EXPECT_GT(longest_frame, 0.0);
    EXPECT_GE(record.gpu_min, 0.0);
    EXPECT_LE(record.gpu_min, record.gpu_max);
    const double frame_ms = gpu_query_registry::instance()->get_gpu_frame_ms();
    EXPECT_NEAR(record.gpu_usage, frame_ms > 0 ? record.gpu_last * 100 / frame_ms : 0.0, 1e-9);

    // A region that no longer runs still takes its sample every frame.
    window_->get_context()->swap_buffers();
    EXPECT_EQ(record.gpu_num_iter, 7);

    // A copy (a message's) that goes on the main context leaves the live
    // region's stamps alone.
    {
        profiler copy(record);
        EXPECT_FALSE(gpu_query_registry::instance()->contains(&copy));
    }
    EXPECT_TRUE(pairs[0].begin->is_valid());
    EXPECT_TRUE(pairs[1].end->is_valid());
}

TEST_F(gpu_frame_test, a_destroyed_main_context_releases_the_queries_and_begin_makes_new_ones)
{
    profiler record("draw", true, true);
    frame(record);
    frame(record);
    ASSERT_NE(record.get_gpu_queries()[0].begin, nullptr);
    const size_t live = gl::query::get_live_count();

    window_->get_context()->destroy();
    for (const auto& pair : record.get_gpu_queries())
    {
        EXPECT_EQ(pair.begin, nullptr);
        EXPECT_EQ(pair.end, nullptr);
    }
    EXPECT_EQ(gl::query::get_live_count(), live - 6);
    EXPECT_FALSE(record.is_gpu_query_open());

    window_ = make_window("gpu again", 64, 48);
    window_->get_context()->swap_buffers();
    ASSERT_TRUE(gl::gl_context::is_current_context_main());
    const int32_t samples = record.gpu_num_iter;
    frame(record);
    for (const auto& pair : record.get_gpu_queries())
        EXPECT_NE(pair.begin, nullptr);
    frame(record);
    frame(record);
    EXPECT_EQ(record.gpu_num_iter, samples + 3);
    expect_frame_values_sane("after the new context");
    EXPECT_TRUE(errors().empty());
}

TEST(gpu_frame_values, durations_are_signed_differences_never_negative)
{
    struct
    {
        uint64_t later;
        uint64_t earlier;
        double ms;
    } cases[] = {
        {5'000'000, 3'000'000, 2.0},
        {3'000'000, 5'000'000, 0.0}, // an earlier stamp, not 18 million years
        {7, 7, 0.0},
        {1'000'000'000'000, 0, 1'000'000.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gpu_query_registry::elapsed_ms(c.later, c.earlier), c.ms) << c.later << " - " << c.earlier;
}

} // namespace
} // namespace krel::monitoring
