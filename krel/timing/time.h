#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace krel::timing
{

// A position or duration on a show timeline: microseconds (may be negative
// and fractional) and, optionally, the frame rate its frame views use, in
// frames per second times 1000 (25 fps is 25000, 29.97 is 29970). A rate of 0
// or less means the process-wide default rate. Frame arithmetic works on the
// nominal whole number of frames per second (29.97 counts 30); there is no
// drop-frame timecode.
class time
{
  public:
    time(double usec = 0.0) : usec_(usec) {}
    time(int64_t hours, int64_t minutes, int64_t seconds, int64_t frames);

    double get_usec() const { return usec_; }
    void set_usec(double usec) { usec_ = usec; }
    int64_t get_frame_rate() const { return frame_rate_; }
    void set_frame_rate(int64_t frame_rate) { frame_rate_ = frame_rate; }

    bool is_zero() const { return usec_ == 0.0; }
    int64_t get_milliseconds() const { return static_cast<int64_t>(usec_ / 1000.0); }
    void set_milliseconds(int64_t ms) { usec_ = static_cast<double>(ms * 1000); }

    // The default rate is shared by every value without a rate of its own;
    // reading it gives 30000 while it is not positive.
    static int64_t get_default_frame_rate();
    static void set_default_frame_rate(int64_t rate);

    // Ordered by whole microseconds (truncated); rates play no part.
    bool operator==(const time& other) const { return whole_usec() == other.whole_usec(); }
    bool operator!=(const time& other) const { return whole_usec() != other.whole_usec(); }
    bool operator<(const time& other) const { return whole_usec() < other.whole_usec(); }
    bool operator<=(const time& other) const { return whole_usec() <= other.whole_usec(); }
    bool operator>(const time& other) const { return whole_usec() > other.whole_usec(); }
    bool operator>=(const time& other) const { return whole_usec() >= other.whole_usec(); }

    // Results keep the left operand's rate.
    time operator+(const time& other) const { return with_usec(usec_ + other.usec_); }
    time operator-(const time& other) const { return with_usec(usec_ - other.usec_); }
    time operator+(double usec) const { return with_usec(usec_ + usec); }
    time operator-(double usec) const { return with_usec(usec_ - usec); }
    time& operator+=(const time& other)
    {
        usec_ += other.usec_;
        return *this;
    }
    time& operator-=(const time& other)
    {
        usec_ -= other.usec_;
        return *this;
    }

    // Every part of the timecode comes from the one frame count get_frame()
    // gives, so the frames stay below the rate and the parts agree with it.
    int64_t get_hours() const;
    // Minutes within the hour, seconds within the minute.
    int64_t get_minutes() const;
    int64_t get_seconds() const;
    // Whole frames since zero.
    int64_t get_frame() const;
    // The start of frame f at this value's rate; the rate is unchanged.
    void set_frame(int64_t frame);
    int64_t get_frame_in_second() const;
    // Hundredths of a frame elapsed within the current frame (0 to 99).
    int64_t get_subframe() const;

    void set_timecode(int64_t hours, int64_t minutes, int64_t seconds, int64_t frames);
    // HHMMSSFF as one integer; hours are not reduced.
    int64_t to_timecode_number() const;
    void set_timecode_number(int64_t number);
    // "HH:MM:SS:FF" ("-" first when negative), at this value's rate.
    std::string to_timecode_string() const;
    // The same at the given rate (frames per second times 1000, as given).
    std::string to_timecode_string(int32_t frame_rate) const;

    // The rate frame views use: this value's rate when positive, else the default.
    int64_t get_resolved_frame_rate() const;
    // Whole frames per second of the resolved rate, never below 1: a
    // positive rate below 500 would round to 0 frames a second, so such a
    // value counts at the default rate instead.
    int64_t get_nominal_fps() const;

  private:
    int64_t whole_usec() const { return static_cast<int64_t>(usec_); }
    time with_usec(double usec) const
    {
        time t(usec);
        t.frame_rate_ = frame_rate_;
        return t;
    }

    double usec_ = 0.0;
    int64_t frame_rate_ = 0;
};

// "<time>\n<usec> " microseconds (32 significant digits) " </usec>\n</time>\n".
void write_time_xml(std::ostream& os, const time& value);
// Reads a <time> element; a stream whose next token is not "<time>" is put
// back and the value kept. Accepts <usec> and <time_frame> children.
void read_time_xml(std::istream& is, time& value);

// The standard rate (times 1000) that `fps` is, or -1.
int32_t snap_frame_rate(float fps);

} // namespace krel::timing
