#include "krel/monitoring/profiler_repository.h"
#include "krel/threading/semaphore.h"
#include "krel/threading/thread_id.h"
#include "krel/threading/win32/thread_win32_impl.h"
#include "tests/support/log_capture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

namespace krel::threading
{
namespace
{

using namespace std::chrono_literals;

class thread_test : public test::log_capture
{
};

// A worker in the usual shape: a keep-running flag set at start, a loop that
// waits to be woken, and a stop request that makes run() return.
class worker : public thread
{
  public:
    worker() : thread("worker") {}
    ~worker() override { request_stop(); }

    void on_thread_start() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        keep_running_ = true;
    }

    void run(void*) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++runs;
        while (keep_running_)
        {
            condition_.wait(lock, [this] { return !keep_running_ || wake_; });
            if (wake_)
            {
                wake_ = false;
                ++wakes;
            }
        }
    }

    void wake()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_ = true;
        condition_.notify_all();
    }

    void request_stop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        keep_running_ = false;
        condition_.notify_all();
    }

    std::atomic<int> runs{0};
    std::atomic<int> wakes{0};

  private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool keep_running_ = false;
    bool wake_ = false;
};

TEST_F(thread_test, starts_wakes_stops_and_runs_again)
{
    worker w;
    EXPECT_FALSE(w.stop()); // never started
    ASSERT_TRUE(w.start());
    EXPECT_NE(w.get_thread_id(), 0u);
    EXPECT_NE(w.get_thread_id(), get_current_thread_id());
    EXPECT_EQ(monitoring::profiler_repository::instance()->get_thread_name(w.get_thread_id()), "worker");
    w.wake();
    while (w.wakes == 0)
        std::this_thread::sleep_for(1ms);
    w.request_stop();
    EXPECT_TRUE(w.stop());
    EXPECT_FALSE(w.is_running());

    ASSERT_TRUE(w.start());
    while (w.runs < 2) // the body must have set its flag before we clear it
        std::this_thread::sleep_for(1ms);
    w.request_stop();
    w.wait();
    EXPECT_TRUE(w.stop());
    EXPECT_EQ(w.runs.load(), 2);
    EXPECT_TRUE(messages().empty()); // start and end are DEBUG lines, which the log drops
}

class throwing_thread : public thread
{
  public:
    explicit throwing_thread(bool standard) : thread("decoder reader"), standard_(standard) {}
    void on_thread_start() override {}
    void run(void*) override
    {
        if (standard_)
            throw std::runtime_error("disk vanished");
        throw 42;
    }

  private:
    bool standard_;
};

TEST_F(thread_test, an_escaping_exception_is_logged_once_and_ends_only_the_body)
{
    std::atomic<int> crash_calls{0};
    // The profiler holder reads the configuration when it is first made, and
    // the configuration installs its own crash policy: make both first.
    monitoring::profiler_repository::instance();
    set_thread_crash_handler([&] { ++crash_calls; });
    {
        throwing_thread t(true);
        t.start();
        EXPECT_TRUE(t.stop());
    }
    {
        throwing_thread t(false);
        t.start();
        EXPECT_TRUE(t.stop());
    }
    set_thread_crash_handler(nullptr);

    const auto errors = messages_at(log_level_error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].message, "Qyx Software just generated a disk vanished exception in thread \"decoder "
                                 "reader\"\nThis thread is now stopped");
    EXPECT_EQ(errors[0].module, "global.thread");
    EXPECT_NE(
        errors[1].message.find(" just generated an uncatched exception in thread \"decoder reader\"\nThis "
                               "thread is now stopped"),
        std::string::npos);
    EXPECT_EQ(crash_calls.load(), 2);
}

TEST_F(thread_test, async_runs_its_function_once_and_clears_busy)
{
    std::atomic<int> calls{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    async a("async",
            [&]
            {
                released.wait(); // busy until the test has looked
                ++calls;
            });
    a.set_busy(true);
    a.start(nullptr);
    EXPECT_TRUE(a.is_busy());
    release.set_value();
    a.wait();
    EXPECT_FALSE(a.is_busy());
    EXPECT_EQ(calls.load(), 1);
}

// The function still runs (or has just ended) when the async goes: its
// members must outlive it. A destructor that left the wait to the base class
// frees them under the running thread; ThreadSanitizer reports that race
// however the threads are scheduled (scripts/test --tsan).
TEST_F(thread_test, destroying_a_running_async_waits_for_its_function)
{
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<bool> go{false};
        std::atomic<bool> finished{false};
        {
            async a("async",
                    [&]
                    {
                        while (!go)
                            std::this_thread::yield();
                        finished = true;
                    });
            a.set_busy(true);
            a.start(nullptr);
            go = true;
        }
        EXPECT_TRUE(finished.load());
    }
}

TEST(semaphore, saturates_at_its_maximum_and_waits_with_time_limits)
{
    semaphore s(0, 2);
    EXPECT_FALSE(s.wait_for(10ms));
    EXPECT_TRUE(s.post());
    EXPECT_TRUE(s.post());
    EXPECT_FALSE(s.post());
    EXPECT_EQ(s.count(), 2);
    EXPECT_TRUE(s.try_wait());
    s.wait();
    EXPECT_FALSE(s.try_wait());

    std::thread poster(
        [&]
        {
            std::this_thread::sleep_for(20ms);
            s.post();
        });
    EXPECT_TRUE(s.wait_for(5s));
    poster.join();
}

} // namespace
} // namespace krel::threading
