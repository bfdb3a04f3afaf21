// The CPU time of the process's threads as the system lists them, logged
// against each thread's own CPU clock, and the reports of lists that cannot
// be read.
#include "krel/monitoring/profiler_repository_v1.h"
#include "krel/monitoring/profiler_repository_v2.h"
#include "krel/monitoring/thread_usage.h"
#include "krel/threading/thread_id.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace krel::monitoring
{
namespace
{

int64_t thread_cpu_ns()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A thread that burns CPU in steps the test asks for, reporting its own CPU
// clock after each, and waits (using no CPU) in between.
class busy_thread
{
  public:
    busy_thread()
        : thread_(
              [this]
              {
                  std::unique_lock<std::mutex> lock(mutex_);
                  id_ = threading::get_current_thread_id();
                  condition_.notify_all();
                  for (;;)
                  {
                      condition_.wait(lock, [this] { return asked_ > done_ || quit_; });
                      if (quit_)
                          return;
                      lock.unlock();
                      const int64_t until = thread_cpu_ns() + 60'000'000; // 60 ms of CPU
                      volatile uint64_t sink = 0;
                      while (thread_cpu_ns() < until)
                          sink = sink + 1;
                      lock.lock();
                      cpu_ns_ = thread_cpu_ns();
                      ++done_;
                      condition_.notify_all();
                  }
              })
    {
    }
    ~busy_thread() { end(); }

    // Burns one step; returns the thread's CPU clock after it.
    int64_t burn()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++asked_;
        condition_.notify_all();
        condition_.wait(lock, [this] { return done_ == asked_; });
        return cpu_ns_;
    }
    uint32_t id()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return id_ != 0; });
        return id_;
    }
    void end()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        condition_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable condition_;
    int asked_ = 0;
    int done_ = 0;
    bool quit_ = false;
    uint32_t id_ = 0;
    int64_t cpu_ns_ = 0;
    std::thread thread_;
};

class thread_usage_test : public test::log_capture
{
  protected:
    // The reported nanoseconds of a thread in the last report, or -1.
    int64_t reported(uint32_t id, const std::string& marker)
    {
        const std::regex line("^-?[0-9]+" + marker + std::to_string(id) +
                              " \\(busy\\) - ([0-9]+) ns - ([0-9]+) ms\n$");
        int64_t found = -1;
        for (const auto& m : messages_at(log_level_info))
        {
            std::smatch match;
            if (m.module.find("thread") != std::string::npos && std::regex_match(m.message, match, line))
            {
                found = std::stoll(match[1]);
                EXPECT_EQ(std::stoll(match[2]), found / 1'000'000);
            }
        }
        return found;
    }
};

TEST_F(thread_usage_test, a_thread_is_reported_new_with_its_whole_time_then_by_its_increments)
{
    profiler_repository_v1 repository;
    busy_thread busy;
    const uint32_t id = busy.id();
    repository.set_thread_name(id, "busy");
    const int64_t tick_ns = 1'000'000'000 / sysconf(_SC_CLK_TCK);

    repository.get_thread_usage(); // disabled: nothing
    EXPECT_TRUE(messages().empty());
    repository.set_enabled(true);

    const int64_t first = busy.burn();
    repository.get_thread_usage();
    EXPECT_TRUE(logged("profiler_repository_v1::get_thread_usage() :\n"));
    const int64_t whole = reported(id, " NEW thread id : ");
    ASSERT_GE(whole, 0);
    EXPECT_LE(std::abs(whole - first), 3 * tick_ns) << "proc " << whole << " ns, clock " << first << " ns";

    log_manager::destroy_instance();
    const int64_t second = busy.burn();
    repository.get_thread_usage();
    const int64_t increment = reported(id, " thread id : ");
    ASSERT_GE(increment, 0);
    EXPECT_EQ(reported(id, " NEW thread id : "), -1);
    EXPECT_LE(std::abs(whole + increment - second), 3 * tick_ns);
    EXPECT_LE(std::abs(increment - (second - first)), 6 * tick_ns);

    // An ended thread is forgotten: it is not reported, and a thread that
    // later gets its id would be new.
    busy.end();
    log_manager::destroy_instance();
    repository.get_thread_usage();
    EXPECT_EQ(reported(id, " thread id : "), -1);
    EXPECT_TRUE(logged(" NEW thread id : ") || logged(" thread id : ")); // this thread at least
}

TEST_F(thread_usage_test, thread_lists_that_cannot_be_read_are_reported)
{
    test::temp_directory folder;
    profiler_repository_v2 repository;
    repository.get_network().set_mesh_used(false);
    repository.get_network().set_timers_used(false);
    repository.set_enabled(true);

    repository.set_task_directory(folder.file("absent"));
    repository.get_thread_usage();
    EXPECT_TRUE(logged(
        "profiler_repository_v2::get_thread_usage() : Cannot take a snapshot of all running threads."));

    repository.set_task_directory(folder.path());
    repository.get_thread_usage();
    EXPECT_TRUE(logged(
        "profiler_repository_v2::get_thread_usage() : Cannot retrieve information about the first thread."));
    for (const auto& m : messages_at(log_level_error))
        EXPECT_NE(m.module.find("thread"), std::string::npos);

    // A listed thread that has ended meanwhile (no stat) is left out.
    std::filesystem::create_directories(folder.file("12"));
    std::filesystem::create_directories(folder.file("13"));
    test::write_text_file(folder.file("13/stat"),
                          "13 (a (b) c) S 1 1 1 0 -1 4194560 0 0 0 0 250 50 0 0 20 0 1 0 100 0 0\n");
    log_manager::destroy_instance();
    repository.get_thread_usage();
    EXPECT_TRUE(logged("20 NEW thread id : 13 - 3000000000 ns - 3000 ms\n") || sysconf(_SC_CLK_TCK) != 100);
    EXPECT_FALSE(logged("thread id : 12"));
}

TEST(thread_stat, the_time_and_priority_are_read_after_the_name)
{
    thread_cpu_time time;
    ASSERT_TRUE(parse_thread_stat("7 (we)ird) name) R 1 1 1 0 -1 0 0 0 0 0 3 2 0 0 -5 0 1 0 0\n", 100, time));
    EXPECT_EQ(time.time_100ns, 5 * 100'000);
    EXPECT_EQ(time.base_priority, -5);
    EXPECT_FALSE(parse_thread_stat("7 (x) R 1 1", 100, time));
    EXPECT_FALSE(parse_thread_stat("no name", 100, time));
    EXPECT_FALSE(parse_thread_stat("7 (x) R 1 1 1 0 -1 0 0 0 0 0 x 2 0 0 20", 100, time));
}

} // namespace
} // namespace krel::monitoring
