#pragma once

#include "krel/timer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace krel::show
{

class time_engine;

// What the driver asks of the time engine's sync exchange; a test scripts
// its own.
class sync_endpoint
{
  public:
    virtual ~sync_endpoint() = default;
    virtual int64_t clock_ms() const = 0;
    virtual void set_networked(bool networked) = 0;
    virtual void send() = 0;
    // Reads the pending messages of the others.
    virtual void receive() = 0;
    virtual bool is_sync_master() const = 0;
};

// Drives the time sync of the show clock every 5 ms on a timer thread: reads
// the others' datagrams, switches network mode off in "Preview Programming",
// and sends this server's message three times as often while it is master.
// A server whose role may send listens for half a second before it sends
// for the first time, so it hears an existing master.
class timer_update_sync : public timer
{
  public:
    static constexpr int32_t master_period_ms = 33;
    static constexpr int32_t candidate_period_ms = 100;
    static constexpr int32_t listen_first_passes = 5;

    struct hooks
    {
        // Off: the driver neither sends nor reads (empty: on).
        std::function<bool()> sync_enabled;
        std::function<bool()> preview_programming;
        std::function<bool()> shutting_down;
        // The first pass waits this long after each of its five reads (a
        // test passes 0).
        int32_t first_pass_sleep_ms = 100;
        // The model's flags (single reads and writes under its mutex): this
        // server's role may send (empty: it may), and the master flag as
        // last reported (empty: the driver keeps its own).
        std::function<bool()> sync_candidate;
        std::function<bool()> sync_master;
        std::function<void(bool)> set_sync_master;
        // Empty: the thread sleeps.
        std::function<void(int32_t ms)> sleep_ms;
    };

    timer_update_sync(time_engine& engine, hooks hooks);
    timer_update_sync(std::unique_ptr<sync_endpoint> endpoint, hooks hooks);
    ~timer_update_sync() override;

    // One pass of the driver (what the timer runs every period). Never throws.
    void pass();

  protected:
    void on_timer() override { pass(); }

  private:
    std::unique_ptr<sync_endpoint> endpoint_;
    hooks hooks_;
    bool first_pass_ = true;
    bool was_master_ = false;
    int64_t last_send_ms_ = 0;
};

} // namespace krel::show
