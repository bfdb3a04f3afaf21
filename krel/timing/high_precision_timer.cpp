#include "krel/timing/high_precision_timer.h"

#include "krel/timing/clock.h"

#include <algorithm>

namespace krel::timing
{

high_precision_timer::high_precision_timer() = default;

void high_precision_timer::start() { start_count_ = get_performance_counter(); }

void high_precision_timer::stop() { stop_count_ = get_performance_counter(); }

double high_precision_timer::get_elapsed_ms(int64_t count) const
{
    const double frequency = get_performance_frequency();
    return frequency > 0 ? double(count - start_count_) / frequency * 1000.0 : 0.0;
}

double high_precision_timer::get_elapsed_ms() const { return get_elapsed_ms(stop_count_); }

bool interval_timer::is_elapsed() const { return get_time_ms() - start_ms_ > period_ms_; }

void interval_timer::restart()
{
    period_ms_ = std::max<int64_t>(period_ms_, 1);
    start_ms_ = get_time_ms();
}

} // namespace krel::timing
