#include "app/fatal_exception_policy.h"
#include "krel/system/event_log.h"
#include "krel/system/restart.h"
#include "tests/support/log_capture.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
class policy_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        velkran::reset_fatal_exception_policy();
        krel::system::set_terminate_function([this](int32_t code) { exit_codes.push_back(code); });
        krel::system::set_process_launcher(
            [this](const krel::system::process_launch& launch)
            {
                launches.push_back(launch.command);
                return true;
            });
        krel::win32::set_event_log_sink(
            [this](const krel::win32::event_log_entry& entry)
            {
                event_log.push_back(entry.message);
                return true;
            });
    }
    void TearDown() override
    {
        velkran::reset_fatal_exception_policy();
        krel::system::set_terminate_function({});
        krel::system::set_process_launcher({});
        krel::win32::set_event_log_sink({});
        log_capture::TearDown();
    }

    std::vector<int32_t> exit_codes;
    std::vector<std::vector<std::string>> launches;
    std::vector<std::string> event_log;
};

TEST_F(policy_test,
       with_a_maximum_of_three_two_exceptions_go_on_and_the_third_ends_the_run_with_a_failure_code)
{
    velkran::set_max_exception_count(3);
    velkran::handle_unhandled_exception("first", true);
    EXPECT_TRUE(logged("Exception left before quit : 2"));
    velkran::handle_unhandled_exception("second", true);
    EXPECT_TRUE(logged("Exception left before quit : 1"));
    EXPECT_TRUE(exit_codes.empty());

    velkran::handle_unhandled_exception("third", true);
    ASSERT_EQ(exit_codes, std::vector<int32_t>{velkran::fatal_exception_exit_code});
    EXPECT_NE(velkran::fatal_exception_exit_code, 0);
    EXPECT_TRUE(logged("unhandled exception during timer_update() "));
    EXPECT_TRUE(logged("Now Exiting"));
    EXPECT_TRUE(logged("We are very sorry but Velkran just had an error that it could not recover from."));
    EXPECT_EQ(velkran::get_exception_count(), 3);
    ASSERT_EQ(event_log.size(), 1u);
    EXPECT_EQ(event_log[0], "Velkran 11.5.13437 had an unhandled exception, exiting...");
}

TEST_F(policy_test,
       the_default_maximum_makes_the_first_exception_fatal_and_a_non_continuable_one_is_always_fatal)
{
    velkran::handle_unhandled_exception("frame", true);
    EXPECT_EQ(exit_codes, std::vector<int32_t>{velkran::fatal_exception_exit_code});

    velkran::reset_fatal_exception_policy();
    exit_codes.clear();
    velkran::set_max_exception_count(10);
    velkran::handle_unhandled_exception("\nException : Noncontinuable exception\nException Code : 0xc0000025",
                                        false);
    EXPECT_EQ(exit_codes, std::vector<int32_t>{velkran::fatal_exception_exit_code});
}

TEST_F(policy_test, with_restart_on_a_fatal_exception_restarts_the_program_once_then_exits)
{
    velkran::install_fatal_exception_policy(true);
    velkran::handle_unhandled_exception("frame", true);
    EXPECT_TRUE(logged("Now Restarting"));
    ASSERT_EQ(launches.size(), 1u);
    // The program itself with its own arguments: no shell, no command line
    // pasted into a command.
    std::vector<std::string> expected = krel::system::get_own_arguments();
    if (expected.empty())
        expected.push_back({});
    expected[0] = krel::system::get_own_executable();
    EXPECT_EQ(launches[0], expected);
    EXPECT_EQ(exit_codes, std::vector<int32_t>{0});
    EXPECT_FALSE(velkran::is_restart_armed());

    velkran::handle_unhandled_exception("again", true);
    EXPECT_EQ(launches.size(), 1u);
    EXPECT_EQ(exit_codes, (std::vector<int32_t>{0, velkran::fatal_exception_exit_code}));
}

TEST_F(policy_test, exceptions_reported_from_several_threads_are_all_counted)
{
    velkran::set_max_exception_count(1000000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            []
            {
                for (int i = 0; i < 200; ++i)
                    velkran::handle_unhandled_exception("worker", true);
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(velkran::get_exception_count(), 800);
    EXPECT_TRUE(exit_codes.empty());
}

TEST(exception_code_test, codes_and_signals_are_described_as_the_crash_report_writes_them)
{
    EXPECT_EQ(velkran::describe_exception_code(0xC0000005u, true, 0x1F), "Access violation writing 0x1F");
    EXPECT_EQ(velkran::describe_exception_code(0xC0000005u, false, 0), "Access violation reading 0x0");
    EXPECT_EQ(velkran::describe_exception_code(0xC0000025u), "Noncontinuable exception");
    EXPECT_EQ(velkran::describe_exception_code(0xC0000094u), "Integer divide by zero");
    EXPECT_EQ(velkran::describe_exception_code(0x12345678u), "Unknown (0x12345678)");

    const struct
    {
        int signal_number;
        int code;
        uint32_t expected;
    } signals[] = {
        {SIGSEGV, SEGV_MAPERR, 0xC0000005u},
        {SIGABRT, 0, 0xC0000025u},
        {SIGILL, ILL_ILLOPC, 0xC000001Du},
        {SIGILL, ILL_PRVOPC, 0xC0000096u},
        {SIGFPE, FPE_INTDIV, 0xC0000094u},
        {SIGFPE, FPE_FLTDIV, 0xC000008Eu},
        {SIGTERM, 0, 0u},
    };
    for (const auto& s : signals)
        EXPECT_EQ(velkran::exception_code_of_signal(s.signal_number, s.code), s.expected) << s.signal_number;
}
} // namespace
