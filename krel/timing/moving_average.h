#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace krel::timing
{

// Statistics over the last `window` samples (frame durations and the like);
// minimum and maximum are refreshed at most once per interval.
class moving_average
{
  public:
    moving_average(std::string name, int32_t interval_ms, uint64_t window);

    void add_sample(int64_t value, bool reset = false);
    int64_t get_min();
    int64_t get_max();
    int64_t get_mean() const;
    double get_mean_double() const;
    double get_std_dev() const;
    size_t size() const { return samples_.size(); }
    // Forgets every sample.
    void clear()
    {
        samples_.clear();
        dirty_ = true;
    }
    const std::string& get_name() const { return name_; }

  private:
    void recompute();

    std::deque<std::pair<int64_t, double>> samples_;
    std::string name_;
    int64_t start_us_;
    int64_t report_ms_;
    int32_t interval_ms_;
    int64_t min_ = 0;
    int64_t max_ = 0;
    uint64_t window_;
    bool dirty_ = true;
};

} // namespace krel::timing
