#include "krel/timing/moving_average.h"

#include "krel/timing/clock.h"

#include <algorithm>
#include <cmath>

namespace krel::timing
{

moving_average::moving_average(std::string name, int32_t interval_ms, uint64_t window)
    : name_(std::move(name)), start_us_(int64_t(get_precise_time_us())), report_ms_(get_precise_time_ms()),
      interval_ms_(interval_ms), window_(window)
{
}

void moving_average::add_sample(int64_t value, bool reset)
{
    dirty_ = true;
    samples_.emplace_back(value, get_precise_time_us());
    while (samples_.size() > window_)
        samples_.pop_front();
    const int32_t e = int32_t(get_precise_time_ms() - report_ms_);
    if (e >= interval_ms_)
    {
        recompute();
        if (reset)
            samples_.clear();
        report_ms_ += e;
    }
}

void moving_average::recompute()
{
    min_ = max_ = 0;
    if (!samples_.empty())
    {
        auto [lo, hi] = std::minmax_element(samples_.begin(), samples_.end(),
                                            [](const auto& a, const auto& b) { return a.first < b.first; });
        min_ = lo->first;
        max_ = hi->first;
    }
    dirty_ = false;
}

int64_t moving_average::get_min()
{
    if (dirty_)
        recompute();
    return min_;
}

int64_t moving_average::get_max()
{
    if (dirty_)
        recompute();
    return max_;
}

int64_t moving_average::get_mean() const
{
    uint64_t sum = 0;
    for (const auto& s : samples_)
        sum += uint64_t(s.first);
    return samples_.empty() ? int64_t(sum) : int64_t(sum / samples_.size());
}

double moving_average::get_mean_double() const
{
    if (samples_.empty())
        return 0.0;
    double sum = 0;
    for (const auto& s : samples_)
        sum += double(s.first);
    return sum / double(samples_.size());
}

double moving_average::get_std_dev() const
{
    if (samples_.empty())
        return 0.0;
    const double mean = get_mean_double();
    double sum = 0;
    for (const auto& s : samples_)
        sum += (double(s.first) - mean) * (double(s.first) - mean);
    return std::sqrt(sum / double(samples_.size()));
}

} // namespace krel::timing
