// The profiling records and the per-thread call trees: path ids, CPU
// statistics on a manual clock, GPU timestamps on a real main context,
// activation, pruning and entering regions again.
#include "krel/gl/query_impl.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/monitoring/gpu_query_registry.h"
#include "krel/monitoring/profiling_data_impl.h"
#include "krel/threading/thread_id.h"
#include "krel/timing/clock.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace krel::monitoring
{
namespace
{

class profiling_data_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        timing::set_clock_source(&clock_);
    }
    void TearDown() override
    {
        timing::set_clock_source(nullptr);
        log_capture::TearDown();
    }

    // One call of `ms` milliseconds.
    void run(profiler& record, int64_t ms)
    {
        record.begin();
        clock_.advance_ms(ms);
        record.end();
    }

    timing::manual_clock clock_;
};

std::string thread_text()
{
    return std::to_string(threading::get_current_thread_id());
}

TEST(profiler_path_hash, is_the_one_at_a_time_hash_over_signed_bytes)
{
    EXPECT_EQ(profiler_path_hash(""), 0u);
    EXPECT_EQ(profiler_path_hash("a"), 0xca2e9442u);
    // A byte above 0x7F is sign-extended before it is added.
    EXPECT_EQ(profiler_path_hash("caf\xE9"), 0xcdc7b50fu);

    profiler_path_hasher hasher;
    hasher.add("ca");
    hasher.add('f');
    hasher.add("\xE9");
    EXPECT_EQ(hasher.finish(), 0xcdc7b50fu);
}

TEST(profiler_path_hash, paths_join_with_one_backslash)
{
    struct row
    {
        const char* directory;
        const char* name;
        const char* path;
    };
    const row rows[] = {
        {"host\\12", "frame", "host\\12\\frame"},
        {"host\\12\\/\\", "frame", "host\\12\\frame"},
        {"", "frame", "frame"},
        {"a/b", "", "a/b\\"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(make_profiler_path(r.directory, r.name), r.path) << r.directory << " + " << r.name;
}

TEST_F(profiling_data_test, cpu_statistics_of_one_window)
{
    profiler record("draw", true, false);
    EXPECT_EQ(record.cpu_min, 1.7976931348623157e308);
    EXPECT_EQ(record.gpu_min, 1.7976931348623157e308);
    EXPECT_EQ(record.get_id(), 0u);
    EXPECT_TRUE(record.is_active());

    run(record, 100);
    run(record, 50);
    run(record, 150);
    EXPECT_EQ(record.num_iter, 3);
    EXPECT_DOUBLE_EQ(record.cpu_last, 150.0);
    EXPECT_DOUBLE_EQ(record.cpu_min, 50.0);
    EXPECT_DOUBLE_EQ(record.cpu_max, 150.0);
    EXPECT_DOUBLE_EQ(record.cpu_total, 300.0);
    EXPECT_DOUBLE_EQ(record.cpu_usage, 30.0);
    EXPECT_FALSE(record.is_running());

    // An inactive record ignores both ends.
    record.set_active(false);
    run(record, 10);
    EXPECT_EQ(record.num_iter, 3);

    record.reset_statistics();
    EXPECT_EQ(record.num_iter, 0);
    EXPECT_EQ(record.cpu_total, 0.0);
    EXPECT_EQ(record.cpu_min, profiler::unmeasured_min);
}

TEST_F(profiling_data_test, copies_share_the_queries_and_only_gpu_records_register)
{
    auto* registry = gpu_query_registry::instance();
    const size_t before = registry->get_profiler_count();
    {
        profiler cpu_only("cpu", true, false);
        EXPECT_EQ(registry->get_profiler_count(), before);
        auto gpu = std::make_unique<profiler>("gpu", true, true);
        EXPECT_TRUE(registry->contains(gpu.get()));
        run(*gpu, 20);
        gpu->set_id(7);

        profiler copy(*gpu);
        EXPECT_FALSE(registry->contains(&copy));
        EXPECT_EQ(copy.get_name(), "gpu");
        EXPECT_EQ(copy.get_id(), 7u);
        EXPECT_EQ(copy.num_iter, 1);
        EXPECT_TRUE(copy.is_gpu_timing());
        EXPECT_EQ(copy.get_gpu_queries()[0].begin, gpu->get_gpu_queries()[0].begin);

        gpu.reset();
        EXPECT_EQ(registry->get_profiler_count(), before);
    }
    EXPECT_EQ(registry->get_profiler_count(), before);
}

TEST_F(profiling_data_test, gpu_timestamps_are_taken_only_on_the_main_context)
{
    gl::gl_window window("profiler", 0, 0, 32, 24, 0u, false);
    ASSERT_TRUE(window.has_window());
    ASSERT_TRUE(window.init_context(false, 0, true));
    // The context that swaps becomes the main one.
    window.get_context()->swap_buffers();
    ASSERT_TRUE(gl::gl_context::is_current_context_main());

    profiler record("gpu", true, true);
    // Elsewhere only the CPU is timed.
    std::thread(
        [&]
        {
            record.begin();
            EXPECT_FALSE(record.is_gpu_query_open());
            record.end();
        })
        .join();
    EXPECT_EQ(record.get_gpu_queries()[0].begin, nullptr);

    record.begin();
    EXPECT_TRUE(record.is_gpu_query_open());
    auto& pairs = record.get_gpu_queries();
    for (auto& pair : pairs)
    {
        ASSERT_NE(pair.begin, nullptr);
        ASSERT_NE(pair.end, nullptr);
    }
    record.end();
    EXPECT_FALSE(record.is_gpu_query_open());
    EXPECT_EQ(record.num_iter, 2);
    // Every query of the three pairs holds a timestamp.
    for (auto& pair : pairs)
    {
        uint64_t begin = 0;
        uint64_t end = 0;
        EXPECT_TRUE(pair.begin->get_result(0x8866, begin));
        EXPECT_TRUE(pair.end->get_result(0x8866, end));
        EXPECT_GT(begin, 0u);
        EXPECT_GE(end, begin);
    }

    // An end away from the main context is reported and writes nothing.
    record.begin();
    window.get_context()->release_current();
    record.end();
    EXPECT_FALSE(record.is_gpu_query_open());
    EXPECT_TRUE(logged("Assertion: gl::gl_context::is_current_context_main()"));
    EXPECT_TRUE(logged("File: krel/monitoring/profiler_impl"));
    EXPECT_TRUE(logged("Line: 734"));
    window.get_context()->make_current();
}

TEST_F(profiling_data_test, a_tree_roots_itself_at_the_host_and_thread)
{
    profiler_tree tree("stage-left", false);
    const std::string t = thread_text();
    EXPECT_EQ(tree.get_thread_id(), threading::get_current_thread_id());
    EXPECT_EQ(tree.get_root()->get_path(), "stage-left\\" + t);
    EXPECT_EQ(tree.get_root()->get_profiler().get_id(), profiler_path_hash("stage-left\\" + t));
    EXPECT_EQ(tree.get_root()->get_profiler().get_name(), t);
    // Indexed under the bare thread id's hash.
    ASSERT_EQ(tree.get_nodes().size(), 1u);
    EXPECT_EQ(tree.get_nodes().begin()->first, profiler_path_hash(t));
    EXPECT_EQ(tree.get_current_node(), tree.get_root());

    profiler_tree anonymous("", false);
    EXPECT_EQ(anonymous.get_root()->get_path(), t);
}

TEST_F(profiling_data_test, regions_nest_by_path_even_under_the_same_name)
{
    profiler_tree tree("host", false);
    const std::string root = "host\\" + thread_text();

    const uint32_t outer = tree.start_profiler("update", false);
    EXPECT_EQ(outer, profiler_path_hash(root + "\\update"));
    clock_.advance_ms(5);
    const uint32_t inner = tree.start_profiler("update", false);
    EXPECT_EQ(inner, profiler_path_hash(root + "\\update\\update"));
    EXPECT_EQ(tree.get_current_node()->get_path(), root + "\\update\\update");
    clock_.advance_ms(2);
    tree.stop_current();
    tree.stop_current();
    EXPECT_EQ(tree.get_current_node(), tree.get_root());

    const auto& nodes = tree.get_nodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_DOUBLE_EQ(nodes.at(inner)->get_profiler().cpu_last, 2.0);
    EXPECT_DOUBLE_EQ(nodes.at(outer)->get_profiler().cpu_last, 7.0);
    EXPECT_EQ(nodes.at(inner)->get_parent(), nodes.at(outer));

    // The same region again reuses its node.
    EXPECT_EQ(tree.start_profiler("update", false), outer);
    tree.stop_current();
    EXPECT_EQ(nodes.at(outer)->get_profiler().num_iter, 2);
    EXPECT_EQ(tree.get_nodes().size(), 3u);
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(profiling_data_test, two_threads_give_one_region_two_ids)
{
    uint32_t here = 0;
    uint32_t there = 0;
    {
        profiler_tree tree("host", false);
        here = tree.start_profiler("decode", false);
    }
    std::thread(
        [&]
        {
            profiler_tree tree("host", false);
            there = tree.start_profiler("decode", false);
        })
        .join();
    EXPECT_NE(here, 0u);
    EXPECT_NE(there, 0u);
    EXPECT_NE(here, there);
}

TEST_F(profiling_data_test, an_inactive_region_becomes_current_untimed_and_opens_nothing_inside)
{
    profiler_tree tree("host", false);
    const uint32_t id = tree.start_profiler("io", false);
    tree.stop_current();
    profiler& record = tree.get_nodes().at(id)->get_profiler();
    record.set_active(false);

    EXPECT_EQ(tree.start_profiler("io", false), id);
    EXPECT_EQ(tree.get_current_node()->get_profiler().get_id(), id);
    EXPECT_FALSE(record.is_running());
    EXPECT_EQ(tree.start_profiler("read", false), 0u);
    tree.stop_current();
    EXPECT_EQ(record.num_iter, 1);
    EXPECT_EQ(tree.get_current_node(), tree.get_root());
}

TEST_F(profiling_data_test, closing_the_root_leaves_a_tree_that_opens_nothing)
{
    profiler_tree tree("host", false);
    tree.stop_current();
    EXPECT_EQ(tree.get_current_node(), nullptr);
    EXPECT_EQ(tree.start_profiler("late", false), 0u);
    EXPECT_TRUE(logged("Assertion: current_node_ != nullptr"));
    EXPECT_TRUE(logged("File: krel/monitoring/profiling_data_impl"));
    EXPECT_TRUE(logged("Line: 240"));
}

TEST_F(profiling_data_test, entering_finds_direct_children_only)
{
    profiler_tree tree("host", false);
    const uint32_t frame = tree.start_profiler("frame", false);
    const uint32_t draw = tree.start_profiler("draw", false);
    tree.stop_current();
    tree.stop_current();

    EXPECT_TRUE(tree.enter_profiler(frame));
    EXPECT_TRUE(tree.get_current_node()->get_profiler().is_running());
    EXPECT_TRUE(tree.enter_profiler(draw));
    tree.stop_current();
    tree.stop_current();
    EXPECT_EQ(tree.get_nodes().at(frame)->get_profiler().num_iter, 2);

    // "draw" is a grandchild of the root, not a child.
    EXPECT_FALSE(tree.enter_profiler(draw));
    EXPECT_TRUE(logged("Profiler: Could not find given profiler with id " + std::to_string(draw)));
    ASSERT_FALSE(messages_at(log_level_warning).empty());
    EXPECT_EQ(tree.get_current_node(), tree.get_root());
}

TEST_F(profiling_data_test, reset_prunes_idle_prunable_regions_and_keeps_the_rest)
{
    profiler_tree tree("host", false);
    const uint32_t busy = tree.start_profiler("busy", false);
    tree.stop_current();
    const uint32_t idle = tree.start_profiler("idle", false);
    tree.stop_current();
    const uint32_t open = tree.start_profiler("open", false);
    auto& root = *tree.get_root();

    // A window with calls: nothing goes, every count is zeroed.
    root.reset(true);
    EXPECT_EQ(root.get_children().size(), 3u);
    EXPECT_EQ(tree.get_nodes().at(busy)->get_profiler().num_iter, 0);

    // Only "busy" is called in the next window; "open" is still running.
    {
        profiler& b = tree.get_nodes().at(busy)->get_profiler();
        b.begin();
        b.end();
    }
    root.reset(true);
    EXPECT_EQ(root.get_children().count(idle), 0u);
    EXPECT_EQ(root.get_children().count(busy), 1u);
    EXPECT_EQ(root.get_children().count(open), 1u);
    // The index keeps the pruned node.
    EXPECT_EQ(tree.get_nodes().count(idle), 1u);
    tree.stop_current();

    // Without pruning nothing goes.
    root.reset(false);
    EXPECT_EQ(root.get_children().size(), 2u);
}

TEST_F(profiling_data_test, inactive_and_unprunable_regions_survive_the_reset)
{
    profiler_tree tree("host", false);
    const uint32_t parent = tree.start_profiler("parent", false);
    const uint32_t child = tree.start_profiler("child", false);
    tree.stop_current();
    tree.stop_current();
    const uint32_t kept = tree.start_profiler("kept", false);
    tree.stop_current();

    auto& nodes = tree.get_nodes();
    nodes.at(parent)->get_profiler().set_active(false);
    // The inactive region and its subtree keep their counts.
    tree.get_root()->reset(true);
    EXPECT_EQ(nodes.at(parent)->get_profiler().num_iter, 1);
    EXPECT_EQ(nodes.at(child)->get_profiler().num_iter, 1);
    EXPECT_EQ(nodes.at(kept)->get_profiler().num_iter, 0);

    // An unprunable idle region stays.
    tree.get_root()->set_prunable(false);
    EXPECT_FALSE(nodes.at(kept)->is_prunable());
    EXPECT_FALSE(nodes.at(child)->is_prunable());
    tree.get_root()->reset(true);
    EXPECT_EQ(tree.get_root()->get_children().count(kept), 1u);
    tree.get_root()->set_prunable(true);
    EXPECT_TRUE(nodes.at(child)->is_prunable());
    tree.get_root()->reset(true);
    EXPECT_EQ(tree.get_root()->get_children().count(kept), 0u);
    EXPECT_EQ(tree.get_root()->get_children().count(parent), 1u);
}

} // namespace
} // namespace krel::monitoring
