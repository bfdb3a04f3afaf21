#include "krel/math/vector.h"
#include "krel/timing/time.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace krel::timing
{
namespace
{

class time_test : public test::log_capture
{
  protected:
    void TearDown() override
    {
        time::set_default_frame_rate(30000);
        log_capture::TearDown();
    }

    static time at_rate(double usec, int64_t rate)
    {
        time t(usec);
        t.set_frame_rate(rate);
        return t;
    }
};

TEST_F(time_test, frames_at_standard_rates)
{
    const struct
    {
        double usec;
        int64_t rate;
        int64_t frame;
    } cases[] = {
        {1'000'000.0, 29970, 30}, // 29.97 counts 30 frames a second
        {39'999.99, 25000, 0},    {40'000.0, 25000, 1},     {999'999.0, 25000, 24},
        {1'000'000.0, 23976, 24}, {1'000'000.0, 59940, 60}, {1'000'000.0, 0, 30}, // 0: the default rate
    };
    for (const auto& c : cases)
        EXPECT_EQ(at_rate(c.usec, c.rate).get_frame(), c.frame) << c.usec << " @ " << c.rate;

    time t = at_rate(0, 29970);
    t.set_frame(30);
    EXPECT_EQ(t.get_usec(), 1'000'000.0);
    EXPECT_EQ(t.get_frame_rate(), 29970);
}

TEST_F(time_test, timecode_number_and_text)
{
    time t = at_rate(0, 25000);
    t.set_timecode_number(1020304);
    EXPECT_EQ(t.get_usec(), 3'723'160'000.0);
    EXPECT_EQ(t.get_hours(), 1);
    EXPECT_EQ(t.get_minutes(), 2);
    EXPECT_EQ(t.get_seconds(), 3);
    EXPECT_EQ(t.get_frame_in_second(), 4);
    EXPECT_EQ(t.to_timecode_number(), 1020304);
    EXPECT_EQ(t.to_timecode_string(), "01:02:03:04");

    EXPECT_EQ(at_rate(-1'000'000.0, 25000).to_timecode_string(), "-00:00:01:00");
    EXPECT_EQ(time(100.0 * 3'600'000'000.0).to_timecode_number(), 100'000'000);
    EXPECT_EQ(time(100.0 * 3'600'000'000.0).to_timecode_string(), "100:00:00:00");
    EXPECT_EQ(time(1'500'000.0).to_timecode_string(25000), "00:00:01:12");

    time::set_default_frame_rate(25000);
    const time from_parts(1, 2, 3, 4);
    EXPECT_EQ(from_parts.get_usec(), 3'723'160'000.0);
}

// Frame durations added up land a hair below or above whole seconds (24
// additions of 1/24 s give 999999.9999999997 us): the timecode must still
// name the frame get_frame() gives, with the frames below the rate.
TEST_F(time_test, timecode_parts_come_from_one_frame_count_at_every_rate)
{
    const auto expect_agrees = [](const time& t, int64_t fps)
    {
        const int64_t frame = t.get_frame();
        const int64_t ff = frame % fps, total_seconds = frame / fps;
        const int64_t number =
            ((total_seconds / 3600 * 100 + total_seconds / 60 % 60) * 100 + total_seconds % 60) * 100 + ff;
        char text[96];
        std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld:%02lld",
                      static_cast<long long>(total_seconds / 3600),
                      static_cast<long long>(total_seconds / 60 % 60),
                      static_cast<long long>(total_seconds % 60), static_cast<long long>(ff));
        EXPECT_LT(t.get_frame_in_second(), fps);
        EXPECT_EQ(t.get_frame_in_second(), ff);
        EXPECT_EQ(t.get_seconds(), total_seconds % 60);
        EXPECT_EQ(t.to_timecode_number(), number);
        EXPECT_EQ(t.to_timecode_string(), text);
    };
    for (const int64_t rate : {23976, 24000, 25000, 29970, 30000, 48000, 50000, 59940, 60000})
    {
        SCOPED_TRACE(rate);
        const int64_t fps = (rate + 500) / 1000;
        time sum = at_rate(0, rate);
        for (int64_t i = 1; i <= 3 * fps; ++i)
        {
            sum += time(1'000'000.0 / double(fps));
            SCOPED_TRACE(i);
            EXPECT_EQ(sum.get_frame(), i);
            expect_agrees(sum, fps);
        }
        EXPECT_EQ(sum.to_timecode_string(), "00:00:03:00");
        EXPECT_EQ(sum.to_timecode_number(), 300);

        // Far from zero, where a double holds fewer fractional digits.
        for (const int64_t frame : {fps * 3600 * 99 - 1, fps * 3600 * 99, fps * 86399 + fps - 1})
        {
            time t = at_rate(0, rate);
            t.set_frame(frame);
            SCOPED_TRACE(frame);
            expect_agrees(t, fps);
        }
    }
    time late = at_rate(0, 60000);
    late.set_frame(21384059);
    EXPECT_EQ(late.get_frame(), 21384059);
    EXPECT_EQ(late.to_timecode_string(), "99:00:00:59");
    EXPECT_EQ(time(999'999.9999999997).to_timecode_string(24000), "00:00:01:00");
}

TEST_F(time_test, comparisons_use_whole_microseconds_and_arithmetic_keeps_the_left_rate)
{
    EXPECT_TRUE(time(1.2) == time(1.9));
    EXPECT_TRUE(time(-0.5) == time(0.0));
    EXPECT_TRUE(time(1.0) < time(2.0));
    EXPECT_TRUE(time(0.0).is_zero());
    EXPECT_FALSE(time(0.1).is_zero());

    const time sum = at_rate(10, 25000) + at_rate(5, 50000);
    EXPECT_EQ(sum.get_usec(), 15.0);
    EXPECT_EQ(sum.get_frame_rate(), 25000);
    EXPECT_EQ((at_rate(10, 25000) - 4.0).get_frame_rate(), 25000);
    EXPECT_EQ(time(-1999.0).get_milliseconds(), -1);
    time ms;
    ms.set_milliseconds(1500);
    EXPECT_EQ(ms.get_usec(), 1'500'000.0);
}

TEST_F(time_test, default_frame_rate)
{
    time::set_default_frame_rate(-5);
    EXPECT_EQ(time::get_default_frame_rate(), 30000);
    time::set_default_frame_rate(50000);
    EXPECT_EQ(time(1'000'000.0).get_frame(), 50);
}

// A positive rate below 500 rounds to zero frames a second; the frame views
// divide by it, so such a rate counts as the default instead.
TEST_F(time_test, tiny_frame_rates_do_not_divide_by_zero)
{
    const time t = at_rate(1'520'000.0, 100);
    EXPECT_EQ(t.get_nominal_fps(), 30);
    EXPECT_EQ(t.get_frame(), 45);
    EXPECT_EQ(t.get_subframe(), 60);
    time frame = at_rate(0, 499);
    frame.set_frame(30);
    EXPECT_EQ(frame.get_usec(), 1'000'000.0);
    time::set_default_frame_rate(100); // a tiny default as well
    EXPECT_EQ(time(1'000'000.0).get_frame(), 30);
}

TEST_F(time_test, subframes)
{
    EXPECT_EQ(at_rate(40'000.0 + 20'000.0, 25000).get_subframe(), 50);
    EXPECT_EQ(at_rate(40'000.0, 25000).get_subframe(), 0);
}

TEST_F(time_test, time_xml_round_trips_with_full_precision)
{
    const double values[] = {0.0, 1.0 / 3.0, -123456789.123456789, 3'723'160'000.0, 1e-300};
    for (double v : values)
    {
        std::ostringstream os;
        os.precision(4);
        write_time_xml(os, time(v));
        EXPECT_EQ(os.precision(), 4);
        std::istringstream is(os.str());
        time back(42.0);
        read_time_xml(is, back);
        EXPECT_EQ(back.get_usec(), v) << os.str();
    }
    std::ostringstream os;
    write_time_xml(os, time(0.5));
    EXPECT_EQ(os.str(), "<time>\n<usec> 0.5 </usec>\n</time>\n");
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(time_test, time_xml_reader_cases)
{
    std::istringstream frames("<time>\n<time_frame> 50 </time_frame>\n</time>\n");
    time t;
    read_time_xml(frames, t);
    EXPECT_NEAR(t.get_usec(), 1'666'666.67, 0.01);
    EXPECT_EQ(t.get_frame(), 50);

    std::istringstream other("<other> 1 </other>");
    time kept(7.0);
    read_time_xml(other, kept);
    EXPECT_EQ(kept.get_usec(), 7.0);
    EXPECT_EQ(other.tellg(), 0);

    std::istringstream broken("<time>\n<usec> 5 <oops>\n</time>\n");
    read_time_xml(broken, t);
    EXPECT_EQ(t.get_usec(), 5.0);
    EXPECT_TRUE(logged("Assertion: token == \"</usec>\""));
    EXPECT_TRUE(logged("Line: 305"));

    std::istringstream truncated("<time>\n<usec> 6 </usec>\n");
    read_time_xml(truncated, t);
    EXPECT_TRUE(logged("Assertion: token == \"</time>\""));
}

// A frame number far beyond any show (read from a damaged show text) must
// neither overflow the nanosecond product nor change frames that fit.
TEST_F(time_test, huge_frame_numbers_saturate_instead_of_overflowing)
{
    constexpr int64_t max_frame = std::numeric_limits<int64_t>::max() / 1'000'000'000;
    const struct
    {
        int64_t frame;
        int64_t expected;
    } cases[] = {
        {max_frame, max_frame},
        {max_frame + 1, max_frame},
        {std::numeric_limits<int64_t>::max(), max_frame},
        {-max_frame, -max_frame},
        {std::numeric_limits<int64_t>::min(), -max_frame},
        {30, 30},
    };
    for (const auto& c : cases)
    {
        time t = at_rate(0, 30000);
        t.set_frame(c.frame);
        EXPECT_TRUE(std::isfinite(t.get_usec())) << c.frame;
        EXPECT_DOUBLE_EQ(t.get_usec(), double(c.expected * 1'000'000'000) / 30000.0) << c.frame;
    }

    std::istringstream broken("<time>\n<time_frame> 99999999999999999 </time_frame>\n</time>\n");
    time read;
    read_time_xml(broken, read);
    EXPECT_DOUBLE_EQ(read.get_usec(), double(max_frame * 1'000'000'000) / 30000.0);
}

TEST_F(time_test, snap_frame_rate)
{
    const std::pair<float, int32_t> cases[] = {{23.976f, 23976}, {24.0f, 24000},  {29.97f, 29970},
                                               {25.0f, 25000},   {59.94f, 59940}, {120.0f, 120000},
                                               {23.95f, -1},     {100.0f, -1}};
    for (const auto& [fps, rate] : cases)
        EXPECT_EQ(snap_frame_rate(fps), rate) << fps;
}

TEST_F(time_test, write_vector2_writes_non_finite_as_zero)
{
    std::ostringstream os;
    math::write_vector2(os, math::vector2d(std::nan(""), 2.5));
    os << '|';
    math::write_vector2(os, math::vector2d(std::numeric_limits<double>::infinity(), -1.0));
    EXPECT_EQ(os.str(), "0 2.5|0 -1");
}

} // namespace
} // namespace krel::timing
