#pragma once

#include <cstdint>

namespace krel::sg
{

// A double that moves linearly from where it is to a target over a duration,
// after a delay, on the millisecond clock (krel::timing::get_time_ms, which
// tests replace with a manual clock). Durations and delays are seconds.
class timed_transition
{
public:
    explicit timed_transition(double value = 0.0);

    // Duration and delay both 0: the value jumps to the target. The same
    // target again: only the duration and delay change, the running movement
    // keeps its start. Otherwise the movement restarts from the current value.
    void set_target(double target, double duration_s, double delay_s);
    // (elapsed - delay) / duration, not clamped above 1; 0 while the delay
    // runs. 1 without duration and delay. With no duration but a delay, the
    // value jumps when the delay ends (0 before, 1 after).
    double get_progress() const;
    // The target once the progress reaches 1, else the linear blend.
    double get_value() const;

    double get_target() const { return target_; }
    double get_duration() const { return duration_; }
    double get_delay() const { return delay_; }

private:
    int64_t start_time_ms_;
    double start_value_;
    double target_;
    double duration_ = 0.0;
    double delay_ = 0.0;
};

} // namespace krel::sg
