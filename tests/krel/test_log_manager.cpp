#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/string_utils.h"
#include "krel/system/system_info.h"
#include "krel/timing/clock.h"
#include "tests/support/log_capture.h"

#include <thread>

namespace krel
{

// Reaches the per-level counts, so a test can stand where 2^32 messages of one
// level would have brought them.
struct log_manager_test_access
{
    static void set_level_count(log_manager& log, int32_t level, uint32_t count)
    {
        std::lock_guard<std::recursive_mutex> lock(log.messages_mutex_);
        log.level_counts_[size_t(level)] = count;
    }
};

namespace
{

using test::log_capture;

const timing::date_time when(2024, 3, 9, 6, 14, 3, 9, 0);

class log_manager_test : public log_capture
{
};

TEST_F(log_manager_test, drops_debug_out_of_range_levels_and_verbose_until_shown)
{
    for (int level : {3, 6, 7, -1})
        log()->add_message("dropped", level, "m", when, "");
    log()->add_message("quiet", log_level_verbose, "m", when, "");
    EXPECT_TRUE(messages().empty());

    auto filter = log()->get_level_filter();
    filter.set_bit_value(log_level_verbose, true);
    log()->set_level_filter(filter);
    log()->add_message("loud", log_level_verbose, "m", when, "");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].message, "loud");
}

TEST_F(log_manager_test, keeps_the_newest_five_hundred_of_each_level)
{
    for (int i = 0; i < 600; ++i)
        log()->add_message("error " + std::to_string(i), log_level_error, "", when, "");
    for (int i = 0; i < 10; ++i)
        log()->add_message("warning", log_level_warning, "", when, "");

    const auto errors = messages_at(log_level_error);
    ASSERT_EQ(errors.size(), 500u);
    EXPECT_EQ(errors.front().message, "error 100");
    EXPECT_EQ(errors.back().message, "error 599");
    EXPECT_EQ(messages_at(log_level_warning).size(), 10u);
    EXPECT_EQ(log()->get_level_count(log_level_error), 600u);

    // All levels together come back in id order.
    const auto all = messages();
    ASSERT_EQ(all.size(), 510u);
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LT(all[i - 1].id, all[i].id);
}

// After 2^32 messages of one level its count wraps; the cap must hold all the
// same, and an error message must never make the manager report on itself.
TEST_F(log_manager_test, the_cap_holds_when_the_level_count_wraps)
{
    for (const int32_t level : {log_level_info, log_level_warning, log_level_error})
    {
        SCOPED_TRACE(level);
        for (int i = 0; i < 500; ++i)
            log()->add_message("before " + std::to_string(i), level, "", when, "");
        log_manager_test_access::set_level_count(*log(), level, UINT32_MAX - 5);
        for (int i = 0; i < 600; ++i)
            log()->add_message("after " + std::to_string(i), level, "", when, "");
        const auto kept = messages_at(level);
        ASSERT_EQ(kept.size(), 500u);
        EXPECT_EQ(kept.front().message, "after 100");
        EXPECT_EQ(kept.back().message, "after 599");
        EXPECT_EQ(log()->get_level_count(level), 594u); // wrapped, as a 32-bit count does
    }
    EXPECT_FALSE(logged("Assertion"));
}

TEST_F(log_manager_test, roots_module_names_at_global_and_lists_their_prefixes)
{
    struct
    {
        const char* given;
        const char* stored;
    } cases[] = {{"", "global"},
                 {"gl", "global.gl"},
                 {"glob", "global.glob"},
                 {"globalx", "globalx"},
                 {"global.media", "global.media"},
                 {"gl.context", "global.gl.context"}};
    for (const auto& c : cases)
    {
        log()->add_message("x", log_level_info, c.given, when, "");
        EXPECT_EQ(messages().back().module, c.stored) << c.given;
    }
    EXPECT_EQ(log()->get_modules(), (std::vector<std::string>{"global", "global.gl", "global.gl.context",
                                                              "global.glob", "global.media", "globalx"}));
    // a plain text prefix: "global.gl" also selects "global.glob"
    EXPECT_EQ(log()->get_messages("global.gl", bit_field<>(1)).size(), 3u);
}

TEST_F(log_manager_test, stamps_own_messages_with_the_host_name_and_keeps_received_names)
{
    log()->add_message("mine", log_level_info, "", when, "");
    log()->add_message("theirs", log_level_info, "", when, "stage-left");
    EXPECT_EQ(messages()[0].server_name, string_utils::to_lower(system::get_computer_name()));
    EXPECT_EQ(messages()[1].server_name, "stage-left");
}

TEST_F(log_manager_test, formats_lines)
{
    log_message m;
    m.time = when;
    m.module = "global";
    m.level = log_level_info;
    m.message = "Beginning of log file";
    m.server_name = "stage-left";
    EXPECT_EQ(log_manager::format_line(m),
              "2024/03/09 - 14:03:09 - stage-left - [global] - INFO : Beginning of log file");
    m.server_name.clear();
    m.level = 7;
    EXPECT_EQ(log_manager::format_line(m), "2024/03/09 - 14:03:09 - [global] -  : Beginning of log file");
}

TEST_F(log_manager_test, takes_messages_from_many_threads_with_unique_ids)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [this]
            {
                for (int i = 0; i < 200; ++i)
                    log()->add_message("m", log_level_info, "worker", when, "");
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(log()->get_level_count(log_level_info), 1600u);
    EXPECT_EQ(log()->take_pending_messages().size(), 1600u);
    EXPECT_TRUE(log()->take_pending_messages().empty());
}

TEST_F(log_manager_test, failed_assertion_logs_a_report_and_returns_false)
{
    EXPECT_TRUE(KREL_ASSERT(1 + 1 == 2));
    EXPECT_TRUE(messages().empty());

    const unsigned line = __LINE__ + 1;
    EXPECT_FALSE(KREL_ASSERT(1 + 1 == 3));
    EXPECT_FALSE(KREL_ASSERT(false, "with a reason"));

    const auto errors = messages_at(log_level_error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].module, "global");
    EXPECT_EQ(errors[0].message, "KREL_ASSERT\nFile: tests/krel/test_log_manager.cpp\nLine: " +
                                     std::to_string(line) + "\nAssertion: 1 + 1 == 3\n");
    EXPECT_NE(errors[1].message.find("\nAssertion: false\nMsg: with a reason\n"), std::string::npos);
}

TEST_F(log_manager_test, streams_post_at_their_level_on_flush_and_at_their_end)
{
    log_stream::warning("io.audio") << "buffer " << 12 << " ms";
    {
        auto s = log_stream::info("x");
        s.flush_info(); // an explicit flush posts even an empty text
        s << "once";
        s.flush_info();
    } // nothing left at the end
    {
        auto s = log_stream::error("x");
    } // an empty stream posts nothing at its end
    log_stream::debug("x") << "never";

    const auto all = messages();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].message, "buffer 12 ms");
    EXPECT_EQ(all[0].level, log_level_warning);
    EXPECT_EQ(all[0].module, "global.io.audio");
    EXPECT_EQ(all[1].message, "");
    EXPECT_EQ(all[2].message, "once");

    log_stream::with_text(log_level_error, "first ") << "second";
    log_info("i");
    log_warning("w");
    log_error("e");
    const auto more = messages();
    ASSERT_EQ(more.size(), 7u);
    EXPECT_EQ(more[3].message, "first second");
    EXPECT_EQ(more[3].module, "global");
    EXPECT_EQ(more[6].level, log_level_error);
}

TEST_F(log_manager_test, once_and_throttled_forms_limit_repeats)
{
    for (int i = 0; i < 1000; ++i)
        KREL_LOG_ONCE(log_level_warning, "io.audio", "too much audio");
    KREL_LOG_ONCE(log_level_warning, "io.audio", "other place");
    auto all = messages();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].message, "too much audio\n(Note: This issue may have been triggered several times.)");

    timing::manual_clock clock;
    timing::set_clock_source(&clock);
    for (int i = 0; i < 625; ++i) // ten seconds at 16 ms
    {
        KREL_LOG_THROTTLED(1000, log_level_error, "", "slow lookup");
        clock.advance_ms(16);
    }
    timing::set_clock_source(nullptr);
    const auto errors = messages_at(log_level_error);
    EXPECT_GE(errors.size(), 10u);
    EXPECT_LE(errors.size(), 11u);
}

TEST_F(log_manager_test, bit_field_checks_its_index)
{
    bit_field<> f;
    f.set_bit_value(31, true);
    EXPECT_EQ(f.get_value(), 0x80000000u);
    EXPECT_TRUE(f.get_bit_value(31));
    EXPECT_FALSE(f.get_bit_value(32));
    f.set_bit_value(40, true);
    EXPECT_EQ(f.get_value(), 0x80000000u);
    f.set_bit(3);
    EXPECT_TRUE(f.get_and_clear_bit(3));
    EXPECT_EQ(f.get_value(), 0x80000000u);

    const auto errors = messages_at(log_level_error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].message.find("bit < (int)sizeof( type ) * 8"), std::string::npos);
    EXPECT_NE(errors[0].message.find("bit_field::get_bit_value : invalid bit index"), std::string::npos);
    EXPECT_NE(errors[1].message.find("bit_field::set_bit_value : invalid bit index"), std::string::npos);
}

} // namespace
} // namespace krel
