#include "krel/timing/rate_counter.h"

#include "krel/timing/clock.h"

#include <iostream>

namespace krel::timing
{

rate_counter::rate_counter(std::string name, double interval_s, bool print)
    : name_(std::move(name)), interval_s_(interval_s), origin_us_(int64_t(get_precise_time_us())), print_(print)
{
}

double rate_counter::get_rate()
{
    const int64_t t = int64_t(get_precise_time_us()) - origin_us_;
    if (double(t - last_us_) < interval_s_ * 1'000'000.0 || t == last_us_)
        return rate_;
    rate_ = amount_ / double(t - last_us_) * 1'000'000.0;
    last_us_ = t;
    amount_ = 0;
    if (print_)
        std::cout << name_ << rate_ << std::endl;
    return rate_;
}

} // namespace krel::timing
