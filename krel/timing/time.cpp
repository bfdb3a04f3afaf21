#include "krel/timing/time.h"

#include "krel/krel_assert.h"

#include <atomic>
#include <cstdint>
#include <cmath>
#include <istream>
#include <ostream>

namespace krel::timing
{

namespace
{

constexpr int64_t usec_per_second_i = 1'000'000;
constexpr int64_t nano = 1'000'000'000;
constexpr int64_t fallback_fps = 30;

std::atomic<int64_t> default_frame_rate{30000};

int64_t trunc64(double value)
{
    return static_cast<int64_t>(value);
}

int64_t nominal_fps_of(int64_t rate)
{
    return trunc64(static_cast<double>(rate) / 1000.0 + 0.5);
}

// Whole frames at `fps` frames a second; every frame view derives from it.
int64_t frame_of(double usec, int64_t fps)
{
    return trunc64((static_cast<double>(fps * 1000) * usec + 0.5) / static_cast<double>(nano));
}

struct timecode
{
    int64_t hours, minutes, seconds, frames;
};

// Hours, minutes, seconds and frames from one frame count, so the frames stay
// below the rate and the parts always name the frame get_frame() gives (a
// time a hair below a whole second is that second's first frame).
timecode split_frames(int64_t frame, int64_t fps)
{
    const int64_t total_seconds = frame / fps;
    return {total_seconds / 3600, total_seconds / 60 % 60, total_seconds % 60, frame % fps};
}

std::string two_digits(int64_t value)
{
    std::string text = std::to_string(value);
    return value < 10 && value >= 0 ? "0" + text : text;
}

} // namespace

time::time(int64_t hours, int64_t minutes, int64_t seconds, int64_t frames)
{
    set_timecode(hours, minutes, seconds, frames);
}

int64_t time::get_default_frame_rate()
{
    const int64_t rate = default_frame_rate.load();
    return rate > 0 ? rate : 30000;
}

void time::set_default_frame_rate(int64_t rate)
{
    default_frame_rate.exchange(rate < 0 ? 0 : rate);
}

int64_t time::get_resolved_frame_rate() const
{
    return frame_rate_ > 0 ? frame_rate_ : get_default_frame_rate();
}

int64_t time::get_nominal_fps() const
{
    int64_t n = nominal_fps_of(get_resolved_frame_rate());
    if (n < 1)
        n = nominal_fps_of(get_default_frame_rate());
    return n < 1 ? fallback_fps : n;
}

int64_t time::get_hours() const
{
    return split_frames(get_frame(), get_nominal_fps()).hours;
}

int64_t time::get_minutes() const
{
    return split_frames(get_frame(), get_nominal_fps()).minutes;
}

int64_t time::get_seconds() const
{
    return split_frames(get_frame(), get_nominal_fps()).seconds;
}

int64_t time::get_frame() const
{
    return frame_of(usec_, get_nominal_fps());
}

void time::set_frame(int64_t frame)
{
    // Frame numbers come from show texts; one beyond what the nanosecond
    // product can hold (about 9.2e9 frames, years of show time) is taken as
    // the largest that fits instead of overflowing.
    constexpr int64_t max_frame = INT64_MAX / nano;
    frame = frame > max_frame ? max_frame : (frame < -max_frame ? -max_frame : frame);
    usec_ = static_cast<double>(frame * nano) / static_cast<double>(get_nominal_fps() * 1000);
}

int64_t time::get_frame_in_second() const
{
    return get_frame() % get_nominal_fps();
}

int64_t time::get_subframe() const
{
    const int64_t rate = get_nominal_fps() * 1000;
    const int64_t frame_start = (get_frame() * nano) / rate;
    return trunc64((static_cast<double>(rate) * ((usec_ - static_cast<double>(frame_start)) * 100.0) + 0.5) /
                   static_cast<double>(nano));
}

void time::set_timecode(int64_t hours, int64_t minutes, int64_t seconds, int64_t frames)
{
    usec_ = static_cast<double>(hours * 3'600'000'000LL) + static_cast<double>(minutes * 60'000'000LL) +
            static_cast<double>(seconds * usec_per_second_i) +
            static_cast<double>(frames * nano) / static_cast<double>(get_nominal_fps() * 1000);
}

int64_t time::to_timecode_number() const
{
    const timecode t = split_frames(get_frame(), get_nominal_fps());
    return ((t.hours * 100 + t.minutes) * 100 + t.seconds) * 100 + t.frames;
}

void time::set_timecode_number(int64_t n)
{
    const int64_t hours = n / 1'000'000 - (n / 100'000'000) * 100;
    const int64_t minutes = n / 10'000 - (n / 1'000'000) * 100;
    const int64_t seconds = n / 100 - (n / 10'000) * 100;
    const int64_t frames = n % 100;
    set_timecode(hours, minutes, seconds, frames);
}

std::string time::to_timecode_string() const
{
    return to_timecode_string(static_cast<int32_t>(get_resolved_frame_rate()));
}

std::string time::to_timecode_string(int32_t frame_rate) const
{
    int64_t fps = nominal_fps_of(frame_rate);
    if (fps < 1)
        fps = get_nominal_fps();
    const timecode t = split_frames(frame_of(std::fabs(usec_), fps), fps);
    std::string text = (usec_ < 0.0 ? "-" : "") + two_digits(t.hours) + ":" + two_digits(t.minutes) + ":" +
                       two_digits(t.seconds) + ":" + two_digits(t.frames);
    if (text.size() > 16)
        text.resize(16);
    return text;
}

void write_time_xml(std::ostream& os, const time& value)
{
    const std::streamsize precision = os.precision(32);
    const std::ios::fmtflags flags = os.flags();
    os.unsetf(std::ios::floatfield);
    os << "<time>\n<usec> " << value.get_usec() << " </usec>\n</time>\n";
    os.flags(flags);
    os.precision(precision);
}

void read_time_xml(std::istream& is, time& value)
{
    const std::streampos position = is.fail() ? std::streampos(std::streamoff(-1)) : is.tellg();
    std::string token;
    is >> token;
    if (token != "<time>")
    {
        if (position != std::streampos(std::streamoff(-1)))
        {
            is.clear();
            is.seekg(position);
        }
        return;
    }
    while (is >> token && token != "</time>")
    {
        if (token == "<usec>")
        {
            double usec = 0.0;
            if (is >> usec)
                value.set_usec(usec);
            is >> token;
            report_assertion(token == "</usec>", "token == \"</usec>\"", "krel/timing/time", 305);
        }
        else if (token == "<time_frame>")
        {
            int64_t frame = 0;
            if (is >> frame)
                value.set_frame(frame);
            is >> token;
            report_assertion(token == "</time_frame>", "token == \"</time_frame>\"", "krel/timing/time", 316);
        }
    }
    report_assertion(token == "</time>", "token == \"</time>\"", "krel/timing/time", 319);
}

int32_t snap_frame_rate(float fps)
{
    const float x = fps * 1000.0f;
    if (x < 23964.5f || x > 120011.5f)
        return -1;
    static constexpr int32_t rates[] = {24000, 25000, 29970, 30000, 50000, 60000, 120000, 59940, 23976};
    for (int32_t rate : rates)
        if (std::fabs(x - static_cast<float>(rate)) < 11.5f)
            return rate;
    return -1;
}

} // namespace krel::timing
