#include "krel/show/timer_update_sync.h"

#include "krel/log_stream.h"
#include "krel/show/time_engine.h"

#include <chrono>
#include <exception>
#include <thread>

namespace krel::show
{

timer_update_sync::timer_update_sync(time_engine& engine, hooks hooks)
    : timer(5), engine_(engine), hooks_(std::move(hooks))
{
}

timer_update_sync::~timer_update_sync()
{
    stop_timer();
}

void timer_update_sync::pass()
{
    if (hooks_.shutting_down && hooks_.shutting_down())
        return;
    const bool enabled = !hooks_.sync_enabled || hooks_.sync_enabled();
    try
    {
        if (enabled && first_pass_)
        {
            first_pass_ = false;
            for (int i = 0; i < 5; ++i)
            {
                engine_.udp_receive_sync();
                if (hooks_.first_pass_sleep_ms > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(hooks_.first_pass_sleep_ms));
            }
        }
        engine_.set_networked(!(hooks_.preview_programming && hooks_.preview_programming()));
        if (enabled)
        {
            const int64_t now = engine_.clock_ms();
            if (now - last_send_ms_ > (was_master_ ? 33 : 100))
            {
                engine_.udp_send_sync();
                last_send_ms_ = now;
            }
            engine_.udp_receive_sync();
        }
    }
    catch (const std::exception&)
    {
        log_stream::error() << "orvane_model : exception during UDP send/receive sync";
    }
    was_master_ = engine_.is_sync_master();
}

} // namespace krel::show
