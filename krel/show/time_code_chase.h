#pragma once

// What the three followers of an external time code share: the time line of
// the show, a free-running sub-sequence and a composition clip each turn the
// source's reading into a show time the same way and re-sync by one rule.

#include "krel/timing/time.h"

#include <cstdint>

namespace krel::show
{

namespace type
{
struct time_code_parameters;
}

namespace time_code_chase
{

// Frames per second of a rate x 1000. The broadcast rates are the whole
// rates slowed by 1000/1001: 23976, 29970 and 59940 are 24000/1001,
// 30000/1001 and 60000/1001; every other rate is its value / 1000.
double frames_per_second(int64_t rate);

// The time of the frame an HHMMSSFF reading counted at `rate` names. Its
// frame number counts the labels at the whole rate (30 a second at 29.97,
// as non-drop time code does); each frame lasts 1 / frames_per_second(rate),
// so a code that runs at 29.97 reads one hour of clock time at
// 01:00:03:18, and a show following it stays on it.
timing::time reading_time(int64_t hhmmssff, int64_t rate);

// The source's last reading at its own rate, turned into a time as above,
// with its offset added or taken off (never below 0). `mark` stamps the
// read at `now_ms`.
timing::time source_time(type::time_code_parameters& source, bool mark, int64_t now_ms);

// Whether a clock at `clock_us` has drifted from the code's time `code_us`
// by more than `max_frames` frames of `rate` (x 1000).
bool drifted(double code_us, double clock_us, double max_frames, int64_t rate);

} // namespace time_code_chase

} // namespace krel::show
