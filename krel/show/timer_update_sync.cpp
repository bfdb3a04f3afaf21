#include "krel/show/timer_update_sync.h"

#include "krel/log_stream.h"
#include "krel/show/time_engine.h"

#include <chrono>
#include <exception>
#include <thread>

namespace krel::show
{
namespace
{
class engine_endpoint : public sync_endpoint
{
  public:
    explicit engine_endpoint(time_engine& engine) : engine_(engine) {}
    int64_t clock_ms() const override { return engine_.clock_ms(); }
    void set_networked(bool networked) override { engine_.set_networked(networked); }
    void send() override { engine_.udp_send_sync(); }
    void receive() override { engine_.udp_receive_sync(); }
    bool is_sync_master() const override { return engine_.is_sync_master(); }

  private:
    time_engine& engine_;
};
} // namespace

timer_update_sync::timer_update_sync(time_engine& engine, hooks hooks)
    : timer_update_sync(std::make_unique<engine_endpoint>(engine), std::move(hooks))
{
}

timer_update_sync::timer_update_sync(std::unique_ptr<sync_endpoint> endpoint, hooks hooks)
    : timer(5), endpoint_(std::move(endpoint)), hooks_(std::move(hooks))
{
}

timer_update_sync::~timer_update_sync()
{
    stop_timer();
}

void timer_update_sync::pass()
{
    try
    {
        if (hooks_.shutting_down && hooks_.shutting_down())
            return;
    }
    catch (...)
    {
        return;
    }
    bool enabled = true;
    bool candidate = true;
    bool master = was_master_;
    try
    {
        enabled = !hooks_.sync_enabled || hooks_.sync_enabled();
        candidate = enabled && (!hooks_.sync_candidate || hooks_.sync_candidate());
        if (hooks_.sync_master)
            master = hooks_.sync_master();
        if (candidate && first_pass_)
        {
            // Hear an existing master for half a second before speaking.
            first_pass_ = false;
            for (int i = 0; i < listen_first_passes; ++i)
            {
                endpoint_->receive();
                if (hooks_.first_pass_sleep_ms <= 0)
                    continue;
                if (hooks_.sleep_ms)
                    hooks_.sleep_ms(hooks_.first_pass_sleep_ms);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(hooks_.first_pass_sleep_ms));
            }
        }
    }
    catch (...)
    {
        log_stream::error() << "orvane_model : exception during UDP send/receive sync";
        return;
    }
    try
    {
        endpoint_->set_networked(!(hooks_.preview_programming && hooks_.preview_programming()));
        if (enabled)
        {
            const int64_t now = endpoint_->clock_ms();
            if (candidate && now - last_send_ms_ > (master ? master_period_ms : candidate_period_ms))
            {
                last_send_ms_ = now;
                endpoint_->send();
            }
            endpoint_->receive();
        }
        was_master_ = endpoint_->is_sync_master();
        if (hooks_.set_sync_master)
            hooks_.set_sync_master(was_master_);
    }
    catch (...)
    {
        log_stream::error() << "orvane_model : exception during UDP send/receive sync";
    }
}

} // namespace krel::show
