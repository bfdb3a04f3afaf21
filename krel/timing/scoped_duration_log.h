#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace krel::timing
{

// Prints "<name> duration : <ms> ms" when the block it lives in took at least
// the threshold.
class scoped_duration_log
{
public:
    explicit scoped_duration_log(std::string name, int64_t threshold_ms = 0, std::ostream* out = nullptr);
    ~scoped_duration_log();
    scoped_duration_log(const scoped_duration_log&) = delete;
    scoped_duration_log& operator=(const scoped_duration_log&) = delete;

private:
    std::string name_;
    int64_t start_ms_;
    int64_t threshold_ms_;
    std::ostream* out_;
};

} // namespace krel::timing
