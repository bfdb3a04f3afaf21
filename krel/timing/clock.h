#pragma once

#include <atomic>
#include <cstdint>

namespace krel::timing
{

// Where every clock of the program reads the time. The default reads the
// monotonic system clock; tests install a manual clock so that time-driven
// logic runs deterministically.
class clock_source
{
public:
    virtual ~clock_source() = default;
    // Monotonic nanoseconds from an arbitrary origin.
    virtual int64_t now_ns() const = 0;
};

// A clock that only moves when told to. Thread-safe.
class manual_clock : public clock_source
{
public:
    explicit manual_clock(int64_t start_ms = 1'000'000) : ns_(start_ms * 1'000'000) {}
    int64_t now_ns() const override { return ns_.load(); }
    void advance_ms(int64_t ms) { ns_ += ms * 1'000'000; }
    void advance_us(int64_t us) { ns_ += us * 1'000; }
    void set_ms(int64_t ms) { ns_ = ms * 1'000'000; }

private:
    std::atomic<int64_t> ns_;
};

// Installs a clock source (nullptr restores the system clock). The caller keeps
// the source alive while it is installed.
void set_clock_source(const clock_source* source);

// The millisecond tick. It is 64 bits wide on this platform and never wraps,
// so differences of two readings are always correct.
int64_t get_time_ms();
// Performance-counter milliseconds, truncated.
int64_t get_precise_time_ms();
double get_precise_time();    // milliseconds
double get_precise_time_us(); // microseconds
double get_precise_time_s();  // seconds
// Milliseconds since the first call of this function (the first call gives 0).
int64_t elapsed_since_first_call();

// The performance counter and its frequency (counts per second).
int64_t get_performance_counter();
double get_performance_frequency();

} // namespace krel::timing
