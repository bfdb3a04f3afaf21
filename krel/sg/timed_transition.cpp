#include "krel/sg/timed_transition.h"

#include "krel/timing/clock.h"

namespace krel::sg
{

timed_transition::timed_transition(double value)
    : start_time_ms_(timing::get_time_ms()), start_value_(value), target_(value)
{
}

void timed_transition::set_target(double target, double duration_s, double delay_s)
{
    if (duration_s == 0.0 && delay_s == 0.0)
    {
        start_value_ = target_ = target;
        start_time_ms_ = timing::get_time_ms();
        duration_ = delay_ = 0.0;
        return;
    }
    if (target == target_)
    {
        duration_ = duration_s;
        delay_ = delay_s;
        return;
    }
    start_value_ = get_value();
    target_ = target;
    start_time_ms_ = timing::get_time_ms();
    duration_ = duration_s;
    delay_ = delay_s;
}

double timed_transition::get_progress() const
{
    if (duration_ <= 0.0 && delay_ <= 0.0)
        return 1.0;
    const double elapsed_s = double(timing::get_time_ms() - start_time_ms_) / 1000.0;
    if (duration_ <= 0.0)
        return elapsed_s >= delay_ ? 1.0 : 0.0;
    const double numerator = elapsed_s - delay_;
    return numerator > 0.0 ? numerator / duration_ : 0.0;
}

double timed_transition::get_value() const
{
    const double progress = get_progress();
    if (progress >= 1.0)
        return target_;
    return progress * target_ + (1.0 - progress) * start_value_;
}

} // namespace krel::sg
