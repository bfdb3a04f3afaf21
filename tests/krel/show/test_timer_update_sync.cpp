// The time-sync driver's pacing on a scripted engine and a clock the test
// moves: who listens first, who sends and how often, and what an exception
// leaves behind.
#include "krel/show/timer_update_sync.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace krel::show
{
namespace
{
struct script
{
    int64_t now = 10000;
    bool master = false;
    bool throw_on_send = false;
    std::vector<std::string> calls;
    std::vector<int64_t> sends;
};

class scripted_endpoint : public sync_endpoint
{
  public:
    explicit scripted_endpoint(script& s) : s_(s) {}
    int64_t clock_ms() const override { return s_.now; }
    void set_networked(bool networked) override { s_.calls.push_back(networked ? "net on" : "net off"); }
    void send() override
    {
        if (s_.throw_on_send)
            throw std::runtime_error("socket gone");
        s_.calls.push_back("send");
        s_.sends.push_back(s_.now);
    }
    void receive() override { s_.calls.push_back("receive"); }
    bool is_sync_master() const override { return s_.master; }

  private:
    script& s_;
};

// The driver wired like the model wires it: both flags under one mutex.
class timer_update_sync_test : public test::log_capture
{
  protected:
    std::unique_ptr<timer_update_sync> make_driver()
    {
        timer_update_sync::hooks h;
        h.preview_programming = [this] { return preview; };
        h.shutting_down = [this] { return shutting_down; };
        h.sync_candidate = [this]
        {
            std::lock_guard lock(mutex);
            return candidate;
        };
        h.sync_master = [this]
        {
            std::lock_guard lock(mutex);
            return master_flag;
        };
        h.set_sync_master = [this](bool m)
        {
            std::lock_guard lock(mutex);
            master_flag = m;
        };
        h.sleep_ms = [this](int32_t ms) { s.calls.push_back("sleep " + std::to_string(ms)); };
        return std::make_unique<timer_update_sync>(std::make_unique<scripted_endpoint>(s), h);
    }
    // Passes 5 ms apart for `ms` milliseconds.
    void run_for(timer_update_sync& driver, int64_t ms)
    {
        for (int64_t t = 0; t < ms; t += 5)
        {
            s.now += 5;
            driver.pass();
        }
    }
    static std::vector<int64_t> gaps(const std::vector<int64_t>& times)
    {
        std::vector<int64_t> g;
        for (size_t n = 1; n < times.size(); ++n)
            g.push_back(times[n] - times[n - 1]);
        return g;
    }

    script s;
    std::mutex mutex;
    bool candidate = true;
    bool master_flag = false;
    bool preview = false;
    bool shutting_down = false;
};

TEST_F(timer_update_sync_test, a_candidate_listens_five_times_before_its_first_send)
{
    auto driver = make_driver();
    driver->pass();
    const std::vector<std::string> expected = {
        "receive",   "sleep 100", "receive",   "sleep 100", "receive", "sleep 100", "receive",
        "sleep 100", "receive",   "sleep 100", "net on",    "send",    "receive"};
    EXPECT_EQ(s.calls, expected);
    // Only once.
    s.calls.clear();
    s.now += 5;
    driver->pass();
    EXPECT_EQ(s.calls, (std::vector<std::string>{"net on", "receive"}));
}

TEST_F(timer_update_sync_test, a_display_never_sends_and_never_waits_but_keeps_reading)
{
    candidate = false;
    auto driver = make_driver();
    run_for(*driver, 1000);
    EXPECT_TRUE(s.sends.empty());
    EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "receive"), 200);
    EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "sleep 100"), 0);
    // The role changes to display master: it listens first, then sends.
    candidate = true;
    s.calls.clear();
    driver->pass();
    EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "sleep 100"), 5);
    EXPECT_EQ(s.sends.size(), 1u);
}

TEST_F(timer_update_sync_test, a_candidate_sends_every_100_ms_and_every_33_once_its_message_is_in_force)
{
    auto driver = make_driver();
    driver->pass();
    run_for(*driver, 1000);
    for (int64_t gap : gaps(s.sends))
    {
        EXPECT_GT(gap, 100);
        EXPECT_LE(gap, 105);
    }
    EXPECT_FALSE(master_flag);

    // The engine now reports this server as master; the flag follows on
    // the next pass and the period after it.
    s.master = true;
    driver->pass();
    EXPECT_TRUE(master_flag);
    s.sends.clear();
    run_for(*driver, 1000);
    ASSERT_GE(s.sends.size(), 20u);
    for (int64_t gap : gaps(s.sends))
    {
        EXPECT_GT(gap, 33);
        EXPECT_LE(gap, 35);
    }

    // Another master took over: back to 100 ms.
    s.master = false;
    driver->pass();
    s.sends.clear();
    run_for(*driver, 1000);
    for (int64_t gap : gaps(s.sends))
        EXPECT_GT(gap, 100);
}

TEST_F(timer_update_sync_test, preview_programming_takes_the_engine_off_the_network_and_shutdown_stops_all)
{
    auto driver = make_driver();
    driver->pass();
    preview = true;
    s.calls.clear();
    s.now += 200;
    driver->pass();
    EXPECT_EQ(s.calls.front(), "net off");

    shutting_down = true;
    s.calls.clear();
    s.master = true;
    s.now += 200;
    driver->pass();
    EXPECT_TRUE(s.calls.empty());
    EXPECT_FALSE(master_flag);
}

TEST_F(timer_update_sync_test, an_exception_is_logged_and_the_next_pass_starts_afresh)
{
    auto driver = make_driver();
    s.throw_on_send = true;
    EXPECT_NO_THROW(driver->pass());
    EXPECT_TRUE(logged("orvane_model : exception during UDP send/receive sync"));
    s.throw_on_send = false;
    s.now += 200;
    s.calls.clear();
    driver->pass();
    EXPECT_EQ(s.calls, (std::vector<std::string>{"net on", "send", "receive"}));
}
} // namespace
} // namespace krel::show
