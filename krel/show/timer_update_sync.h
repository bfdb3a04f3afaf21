#pragma once

#include "krel/timer.h"

#include <cstdint>
#include <functional>

namespace krel::show
{

class time_engine;

// Drives the time sync of the show clock every 5 ms on a timer thread: reads
// the others' datagrams, switches network mode off in "Preview Programming",
// and sends this server's message three times as often while it is master.
class timer_update_sync : public timer
{
  public:
    struct hooks
    {
        std::function<bool()> sync_enabled;
        std::function<bool()> preview_programming;
        std::function<bool()> shutting_down;
        // The first pass waits this long after each of its five reads (a
        // test passes 0).
        int32_t first_pass_sleep_ms = 100;
    };

    timer_update_sync(time_engine& engine, hooks hooks);
    ~timer_update_sync() override;

    // One pass of the driver (what the timer runs every period).
    void pass();

  protected:
    void on_timer() override { pass(); }

  private:
    time_engine& engine_;
    hooks hooks_;
    bool first_pass_ = true;
    bool was_master_ = false;
    int64_t last_send_ms_ = 0;
};

} // namespace krel::show
