#include "krel/timing/clock.h"

#include <ctime>

namespace krel::timing
{

namespace
{

class system_clock_source : public clock_source
{
public:
    int64_t now_ns() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
};

// Never destroyed: threads and static destructors still read the time while
// the process exits, after this file's statics may have gone.
const clock_source& system_source()
{
    static const clock_source* const source = new system_clock_source;
    return *source;
}

// Null: the system's clock.
std::atomic<const clock_source*> current_source{nullptr};

int64_t now_ns()
{
    const clock_source* source = current_source.load(std::memory_order_acquire);
    return (source != nullptr ? *source : system_source()).now_ns();
}

} // namespace

void set_clock_source(const clock_source* source)
{
    current_source.store(source, std::memory_order_release);
}

int64_t get_time_ms() { return now_ns() / 1'000'000; }

int64_t get_precise_time_ms() { return static_cast<int64_t>(get_precise_time_us() / 1000.0); }

double get_precise_time() { return get_precise_time_us() / 1000.0; }

double get_precise_time_us() { return double(now_ns()) / 1000.0; }

double get_precise_time_s() { return get_precise_time_us() / 1'000'000.0; }

int64_t elapsed_since_first_call()
{
    static const int64_t first = get_time_ms();
    return get_time_ms() - first;
}

int64_t get_performance_counter() { return now_ns(); }

double get_performance_frequency() { return 1e9; }

} // namespace krel::timing
