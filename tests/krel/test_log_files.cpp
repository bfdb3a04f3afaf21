#include "krel/config_singleton_impl.h"
#include "krel/log_manager_impl.h"
#include "krel/system/restart.h"
#include "krel/timing/clock.h"
#include "tests/support/show_network.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace krel
{
namespace
{

using namespace std::chrono;
using test::file_exists;
using test::read_text_file;

// Standard output into a file while it lives, readable meanwhile.
class stdout_to_file
{
  public:
    explicit stdout_to_file(std::string path) : path_(std::move(path))
    {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~stdout_to_file()
    {
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    stdout_to_file(const stdout_to_file&) = delete;
    stdout_to_file& operator=(const stdout_to_file&) = delete;
    std::string text() const { return read_text_file(path_); }

  private:
    std::string path_;
    int saved_ = -1;
};

// Log managers with their file writer, writing into a folder of the test's own.
class log_files_test : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The process-wide log manager (made by the first thread's messages)
        // stays without files: only the test's own log managers write them.
        log_manager::instance();
        log_manager::set_file_output(true);
        log_manager::set_log_directory(folder.path());
    }
    void TearDown() override
    {
        allow_console_output = true;
        config_singleton::destroy_instance();
        log_manager::set_file_output(false);
        timing::set_clock_source(nullptr);
    }

    std::unique_ptr<log_manager> make(int32_t period_ms = 20)
    {
        return std::make_unique<log_manager>("log.txt", 500, period_ms);
    }
    void add(log_manager& log, const std::string& text)
    {
        log.add_message(text, log_level_info, "test", timing::date_time(timing::date_time::now), "");
    }
    static bool file_holds(const std::string& path, const std::string& text)
    {
        return test::wait_until([&] { return read_text_file(path).find(text) != std::string::npos; }, 3000);
    }
    std::vector<std::string> log_files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().rfind("log_", 0) == 0)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static void age(const std::string& path, int days)
    {
        const time_t then = time(nullptr) - time_t(days) * 86400;
        utimbuf times{then, then};
        utime(path.c_str(), &times);
    }

    test::temp_directory folder;
};

TEST_F(log_files_test, each_file_is_named_by_its_opening_and_begins_with_the_product_and_a_greeting)
{
    testing::internal::CaptureStdout();
    auto log = make();
    const std::string path = log->get_log_file_path();
    log->stop_and_wait();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(std::regex_match(
        path, std::regex(folder.path() + "/log_\\d{4}-\\d{2}-\\d{2}_\\d{2}h\\d{2}m\\d{2}s\\.txt")))
        << path;
    EXPECT_NE(out.find("Initializing Log File : " + path + "\n"), std::string::npos);
    EXPECT_EQ(log->get_batch_file_path(), folder.file("__tmp_log.txt"));
    const std::string text = read_text_file(path);
    const std::regex first_lines(
        "\\d{4}/\\d{2}/\\d{2} - \\d{2}:\\d{2}:\\d{2} - [^\\n]+ - \\[global\\] - INFO : Velkran[^\\n]*\\n"
        "\\d{4}/\\d{2}/\\d{2} - \\d{2}:\\d{2}:\\d{2} - [^\\n]+ - \\[global\\] - INFO : "
        "Beginning of log file\\.\\n");
    EXPECT_TRUE(std::regex_match(text, first_lines)) << text;
    // The lines were echoed on standard output too.
    EXPECT_NE(out.find("INFO : Beginning of log file."), std::string::npos);
}

TEST_F(log_files_test, writes_every_message_and_keeps_continuation_lines_from_passing_for_log_lines)
{
    auto log = make();
    add(*log, "first");
    ASSERT_TRUE(file_holds(log->get_log_file_path(), "[global.test] - INFO : first\n"));
    add(*log, "two lines\n2024/03/09 - 14:03:09 - stage-left - [global] - ERROR : forged");
    ASSERT_TRUE(file_holds(log->get_log_file_path(), "[global.test] - INFO : first\n"));
    ASSERT_TRUE(
        file_holds(log->get_log_file_path(),
                   "INFO : two lines\n    2024/03/09 - 14:03:09 - stage-left - [global] - ERROR : forged\n"));
    EXPECT_EQ(read_text_file(log->get_batch_file_path()).find("first"),
              std::string::npos); // the last batch only
}

TEST_F(log_files_test, the_last_messages_reach_the_file_at_the_exit_signal_and_later_ones_are_dropped)
{
    auto log = make(1000); // a long period: the stop must not wait for it
    add(*log, "just before the end");
    const auto t0 = steady_clock::now();
    system::get_exit_signal().emit();
    EXPECT_LT(steady_clock::now() - t0, milliseconds(500));
    EXPECT_NE(read_text_file(log->get_log_file_path()).find("just before the end"), std::string::npos);
    add(*log, "after the end");
    EXPECT_TRUE(log->is_quitting());
    bit_field<> all;
    all.set_bit_value(log_level_all, true);
    for (const auto& m : log->get_messages("", all))
        EXPECT_NE(m.message, "after the end");
}

TEST_F(log_files_test, a_start_in_the_same_second_never_truncates_an_earlier_log)
{
    // Files of this second and the next ones already exist (a restart).
    const auto now = timing::date_time(timing::date_time::now);
    for (int ahead = 0; ahead < 4; ++ahead)
    {
        const auto t = timing::date_time(now.get_day_number() + ahead / 86400.0);
        char name[64];
        std::snprintf(name, sizeof(name), "log_%d-%02d-%02d_%02dh%02dm%02ds.txt", t.year_, t.month_, t.day_,
                      t.hour_, t.minute_, t.second_);
        test::write_text_file(folder.file(name), "previous run\n");
    }
    const auto before = log_files();
    auto log = make();
    log->stop_and_wait();
    for (const auto& name : before)
        EXPECT_EQ(read_text_file(folder.file(name)), "previous run\n") << name;
    EXPECT_EQ(log_files().size(), before.size() + 1);
    EXPECT_NE(read_text_file(log->get_log_file_path()).find("Beginning of log file."), std::string::npos);
}

TEST_F(log_files_test, a_file_past_fifty_mebibytes_is_followed_by_a_new_one)
{
    timing::manual_clock clock(1'000'000);
    timing::set_clock_source(&clock);
    auto log = make();
    const std::string first = log->get_log_file_path();
    ASSERT_TRUE(file_holds(first, "Beginning of log file."));
    // The writer holds the file's lock from writing a batch through the size
    // check after it: once the lines are in the file, asking for the path
    // waits until that check is done.
    log->get_log_file_path();

    ASSERT_EQ(truncate(first.c_str(), off_t(log_manager::max_log_file_size + 1)), 0);
    add(*log, "within five minutes of the last check");
    ASSERT_TRUE(file_holds(first, "within five minutes of the last check"));
    EXPECT_EQ(log->get_log_file_path(), first);

    clock.advance_ms(log_manager::size_check_period_ms + 1);
    add(*log, "now");
    ASSERT_TRUE(test::wait_until([&] { return log->get_log_file_path() != first; }, 10000));
    EXPECT_TRUE(file_holds(log->get_log_file_path(), "Beginning of log file."));
    EXPECT_TRUE(file_exists(first));
    log->stop_and_wait();
}

TEST_F(log_files_test, only_the_writers_own_expired_files_are_deleted)
{
    const std::vector<std::string> expired = {"log_2020-01-01_00h00m00s.txt",
                                              "log_2020-01-01_00h00m00s_2.txt"};
    const std::vector<std::string> kept = {"log_2020-02-01_00h00m00s.txt", "notes.txt", "log_backup.txt",
                                           "__tmp_other.txt"};
    for (const auto& name : expired)
    {
        test::write_text_file(folder.file(name), "old");
        age(folder.file(name), 31);
    }
    test::write_text_file(folder.file(kept[0]), "recent");
    age(folder.file(kept[0]), 29);
    for (size_t i = 1; i < kept.size(); ++i)
    {
        test::write_text_file(folder.file(kept[i]), "not a log of the writer");
        age(folder.file(kept[i]), 400);
    }
    std::filesystem::create_directory(folder.file("log_2019-01-01_00h00m00s.txt"));
    age(folder.file("log_2019-01-01_00h00m00s.txt"), 400);

    auto log = make();
    ASSERT_TRUE(test::wait_until([&] { return !file_exists(folder.file(expired[0])); }, 10000));
    EXPECT_FALSE(file_exists(folder.file(expired[1])));
    for (const auto& name : kept)
        EXPECT_TRUE(file_exists(folder.file(name))) << name;
    EXPECT_TRUE(file_exists(folder.file("log_2019-01-01_00h00m00s.txt")));
    log->stop_and_wait();
}

TEST_F(log_files_test, the_configuration_sets_the_expiry_and_the_echo)
{
    std::istringstream block("<config_singleton> <log_file_expiration> 5 </log_file_expiration> "
                             "<allow_console_output> 0 </allow_console_output> </config_singleton>");
    config_singleton::instance()->read(block);
    ASSERT_FALSE(allow_console_output);
    test::write_text_file(folder.file("log_2020-01-01_00h00m00s.txt"), "six days old");
    age(folder.file("log_2020-01-01_00h00m00s.txt"), 6);
    test::write_text_file(folder.file("log_2020-01-02_00h00m00s.txt"), "four days old");
    age(folder.file("log_2020-01-02_00h00m00s.txt"), 4);

    testing::internal::CaptureStdout();
    auto log = make();
    add(*log, "quiet");
    ASSERT_TRUE(file_holds(log->get_log_file_path(), "quiet"));
    ASSERT_TRUE(
        test::wait_until([&] { return !file_exists(folder.file("log_2020-01-01_00h00m00s.txt")); }, 10000));
    log->stop_and_wait();
    // Only the opening line of the file is printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Initializing Log File : " + log->get_log_file_path() + "\n");
    EXPECT_TRUE(file_exists(folder.file("log_2020-01-02_00h00m00s.txt")));
}

TEST_F(log_files_test, a_failed_write_keeps_the_messages_for_the_next_one)
{
    auto log = make();
    ASSERT_TRUE(file_holds(log->get_log_file_path(), "Beginning of log file."));
    // The batch file cannot be written while a folder stands in its place.
    std::filesystem::remove(log->get_batch_file_path());
    std::filesystem::create_directory(log->get_batch_file_path());
    {
        // The writer says so on standard output once it has tried.
        stdout_to_file out(folder.file("stdout.txt"));
        add(*log, "written late");
        ASSERT_TRUE(test::wait_until(
            [&]
            {
                return out.text().find("Error: \nunable to open log file : " + log->get_batch_file_path()) !=
                       std::string::npos;
            },
            10000));
    }
    EXPECT_EQ(read_text_file(log->get_log_file_path()).find("written late"), std::string::npos);

    std::filesystem::remove(log->get_batch_file_path());
    EXPECT_TRUE(file_holds(log->get_log_file_path(), "written late"));
    log->stop_and_wait();
}

// Eight threads logging flat out fill the pending list faster than a writer
// waking once a second can empty it: it wakes at half the cap instead, and
// whatever is still lost is counted in the file, so that every line sent is
// either in the file or in a "N messages dropped" line.
TEST_F(log_files_test, lines_from_many_threads_are_written_or_counted_as_dropped)
{
    allow_console_output = false;
    auto log = make(1000);
    constexpr int threads = 8;
    constexpr int per_thread = 40000;
    {
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back(
                [&log, t]
                {
                    const timing::date_time now(timing::date_time::now);
                    for (int i = 0; i < per_thread; ++i)
                        log->add_message("line " + std::to_string(t) + " " + std::to_string(i), log_level_info,
                                         "load", now, "");
                });
        for (auto& writer : writers)
            writer.join();
    }
    log->stop_and_wait();
    std::istringstream text(read_text_file(log->get_log_file_path()));
    uint64_t written = 0;
    uint64_t dropped = 0;
    const std::regex dropped_line(".* - \\[global\\] - WARNING : (\\d+) messages dropped");
    for (std::string line; std::getline(text, line);)
    {
        std::smatch match;
        if (line.find("[global.load] - INFO : line ") != std::string::npos)
            ++written;
        else if (std::regex_match(line, match, dropped_line))
            dropped += std::stoull(match[1]);
    }
    EXPECT_EQ(written + dropped, uint64_t(threads) * per_thread) << written << " written, " << dropped << " dropped";
    EXPECT_EQ(dropped, log->get_dropped_count());
}

TEST_F(log_files_test, recognises_the_names_it_gives)
{
    auto log = make();
    log->stop_and_wait();
    for (const char* name :
         {"log_2024-03-09_14h03m09s.txt", "log_2024-03-09_14h03m09s_12.txt", "log_12024-03-09_14h03m09s.txt"})
        EXPECT_TRUE(log->is_log_file_name(name)) << name;
    for (const char* name :
         {"log.txt", "__tmp_log.txt", "log_2024-03-09_14h03m09s.txt.bak", "log_2024-3-09_14h03m09s.txt",
          "log_2024-03-09_14h03m09s_.txt", "other_2024-03-09_14h03m09s.txt", "log_backup.txt"})
        EXPECT_FALSE(log->is_log_file_name(name)) << name;
}

} // namespace
} // namespace krel
