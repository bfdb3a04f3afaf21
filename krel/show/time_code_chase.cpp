#include "krel/show/time_code_chase.h"

#include "krel/show/time_code_data.h"

#include <cmath>

namespace krel::show::time_code_chase
{

double frames_per_second(int64_t rate)
{
    const int64_t whole = (rate + 500) / 1000;
    if (rate != whole * 1000 && std::llabs(rate * 1001 - whole * 1'000'000) < 1001)
        return double(whole) * 1000.0 / 1001.0;
    return double(rate) / 1000.0;
}

timing::time reading_time(int64_t hhmmssff, int64_t rate)
{
    const double fps = frames_per_second(rate);
    const int64_t whole = std::max<int64_t>((rate + 500) / 1000, 1);
    if (!(fps > 0.0) || hhmmssff < 0)
        return timing::time(0.0);
    const int64_t hours = hhmmssff / 1'000'000;
    const int64_t minutes = hhmmssff / 10'000 % 100;
    const int64_t seconds = hhmmssff / 100 % 100;
    const int64_t frame = hhmmssff % 100;
    const int64_t frames = ((hours * 60 + minutes) * 60 + seconds) * whole + frame;
    return timing::time(double(frames) * 1e6 / fps);
}

timing::time source_time(type::time_code_parameters& source, bool mark, int64_t now_ms)
{
    if (mark)
        source.last_read_ms = now_ms;
    const double shift = double(source.offset) * 1000.0;
    const double usec = reading_time(source.timecode, source.fps > 0 ? source.fps : 30000).get_usec();
    const double shifted = source.offset_op == 0 ? usec + shift : usec - shift;
    return timing::time(shifted < 0.0 ? 0.0 : shifted);
}

bool drifted(double code_us, double clock_us, double max_frames, int64_t rate)
{
    const double fps = frames_per_second(rate > 0 ? rate : timing::time::get_default_frame_rate());
    return std::abs(code_us - clock_us) * fps / 1e6 > max_frames;
}

} // namespace krel::show::time_code_chase
