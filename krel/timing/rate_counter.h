#pragma once

#include <cstdint>
#include <string>

namespace krel::timing
{

// An amount per second (megabytes uploaded, frames drawn), recomputed at most
// once per interval.
class rate_counter
{
public:
    rate_counter(std::string name, double interval_s, bool print);

    void add(double amount) { amount_ += amount; }
    // The rate of the last full interval; a new one once the interval passed.
    double get_rate();

private:
    std::string name_;
    double interval_s_;
    int64_t origin_us_;
    int64_t last_us_ = 0;
    double amount_ = 0;
    double rate_ = 0;
    bool print_;
};

} // namespace krel::timing
