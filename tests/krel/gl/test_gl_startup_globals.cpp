// The GL layer's start-up globals: window-class and driver-profile names, the
// self-test registries, the texture-transfer counters and the per-thread
// current context.
#include "krel/gl/gl_self_test_registry.h"
#include "krel/gl/gl_transfer_counters.h"
#include "krel/gl/gl_window_class_names.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/timing/clock.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace krel::gl
{
namespace
{

TEST(gl_startup_globals, window_class_and_driver_profile_names)
{
    EXPECT_EQ(gl_window_class_name, "krel_gl_window_class");
    EXPECT_EQ(gl_window_class_name_no_cursor, "krel_gl_window_class_no_cursor");
    EXPECT_EQ(nvidia_driver_profile_name, "Workstation App - Dynamic Streaming");
}

TEST(gl_self_test_registry, all_runs_the_others_in_name_order)
{
    std::vector<std::string> ran;
    gl_self_test_registry registry{{"all", nullptr},
                                   {"vao_simple", [&] { ran.push_back("vao_simple"); }},
                                   {"fbo_simple", [&] { ran.push_back("fbo_simple"); }},
                                   {"query_simple", [&] { ran.push_back("query_simple"); }}};
    EXPECT_EQ(registry.get_names(),
              (std::vector<std::string>{"all", "fbo_simple", "query_simple", "vao_simple"}));
    EXPECT_TRUE(registry.run("all"));
    EXPECT_EQ(ran, (std::vector<std::string>{"fbo_simple", "query_simple", "vao_simple"}));
    EXPECT_FALSE(registry.run("missing"));
    ran.clear();
    EXPECT_TRUE(registry.run("query_simple"));
    EXPECT_EQ(ran, (std::vector<std::string>{"query_simple"}));
}

TEST(gl_self_test_registry, the_process_registries_list_their_tests)
{
    EXPECT_EQ(gl_object_tests().get_names(),
              (std::vector<std::string>{"all", "fbo_simple", "query_simple", "vao_simple"}));
    EXPECT_EQ(gl_primitive_tests().get_names(), (std::vector<std::string>{"all", "primitive_types"}));
    // Unbound entries run nothing; a bound one runs under "all".
    int runs = 0;
    gl_primitive_tests().set("primitive_types", [&] { ++runs; });
    EXPECT_TRUE(gl_primitive_tests().run("all"));
    EXPECT_TRUE(gl_object_tests().run("all"));
    EXPECT_EQ(runs, 1);
    gl_primitive_tests().set("primitive_types", nullptr);
}

TEST(gl_transfer_counters, a_rate_read_twice_within_a_second_prints_once)
{
    // The counters took their origin from the real clock before main.
    timing::manual_clock clock(int64_t(timing::get_precise_time_ms()) + 10'000);
    timing::set_clock_source(&clock);
    testing::internal::CaptureStdout();
    gl_write_counter().add(50);
    const double first = gl_write_counter().get_rate();
    clock.advance_ms(300);
    gl_write_counter().add(20);
    const double second = gl_write_counter().get_rate();
    clock.advance_ms(1000);
    const double third = gl_write_counter().get_rate();
    const std::string out = testing::internal::GetCapturedStdout();
    timing::set_clock_source(nullptr);

    EXPECT_GT(first, 0.0);
    EXPECT_EQ(second, first);
    // 20 MB over the 1.3 s since the first reading.
    EXPECT_NEAR(third, 20.0 / 1.3, 1e-6);
    size_t prints = 0;
    for (size_t at = out.find("GL Write:"); at != std::string::npos; at = out.find("GL Write:", at + 1))
        ++prints;
    EXPECT_EQ(prints, 2u);
    EXPECT_EQ(out.find("GL Read:"), std::string::npos);
    EXPECT_EQ(out.find("GL copy:"), std::string::npos);
}

TEST(gl_startup_globals, a_thread_that_never_made_a_context_current_has_none)
{
    gl_context* seen = reinterpret_cast<gl_context*>(1);
    bool main = true;
    std::thread(
        [&]
        {
            seen = gl_context::get_current_context();
            main = gl_context::is_current_context_main();
        })
        .join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_FALSE(main);
}

} // namespace
} // namespace krel::gl
