#pragma once

#include <cstdint>

namespace krel::timing
{

class high_precision_timer_base
{
public:
    virtual ~high_precision_timer_base() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual double get_elapsed_ms(int64_t count) const = 0;
    virtual double get_elapsed_ms() const = 0;
};

// A stopwatch on the performance counter.
class high_precision_timer : public high_precision_timer_base
{
public:
    high_precision_timer();

    void start() override;
    void stop() override;
    // Milliseconds from start() to a counter reading taken by the caller.
    double get_elapsed_ms(int64_t count) const override;
    // Milliseconds from start() to stop().
    double get_elapsed_ms() const override;

private:
    int64_t start_count_ = 0;
    int64_t stop_count_ = 0;
};

// Tells whether a period has passed since the last restart(); a new one has.
class interval_timer
{
public:
    explicit interval_timer(int64_t period_ms) : period_ms_(period_ms) {}
    bool is_elapsed() const;
    void restart();

private:
    int64_t start_ms_ = 0;
    int64_t period_ms_;
};

} // namespace krel::timing
