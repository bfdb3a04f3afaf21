#include "krel/timing/scoped_duration_log.h"

#include "krel/timing/clock.h"

#include <iostream>

namespace krel::timing
{

scoped_duration_log::scoped_duration_log(std::string name, int64_t threshold_ms, std::ostream* out)
    : name_(std::move(name)), start_ms_(get_precise_time_ms()), threshold_ms_(threshold_ms), out_(out ? out : &std::cout)
{
}

scoped_duration_log::~scoped_duration_log()
{
    const int64_t elapsed = get_precise_time_ms() - start_ms_;
    if (elapsed >= threshold_ms_)
        *out_ << name_ << " duration : " << elapsed << " ms\n" << std::flush;
}

} // namespace krel::timing
