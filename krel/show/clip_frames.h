#pragma once

#include "krel/timing/time.h"

namespace krel::show
{

// The time of n frames (n may have a fraction) at the rate of `like`,
// carrying that rate.
inline timing::time time_of_frames(double frames, const timing::time& like)
{
    timing::time t;
    t.set_frame_rate(like.get_frame_rate());
    t.set_usec(frames * 1e9 / static_cast<double>(like.get_nominal_fps() * 1000));
    return t;
}

// The value's microseconds stored into the field, which keeps its own rate.
inline void assign_keeping_rate(timing::time& field, const timing::time& value)
{
    field.set_usec(value.get_usec());
}

} // namespace krel::show
