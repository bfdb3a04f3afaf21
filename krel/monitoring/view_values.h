#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace krel::monitoring
{
class profiler;
}

namespace krel::monitoring::view
{

// Red, green, blue, alpha in 0 to 1.
using color = std::array<double, 4>;

// Unmeasured values and call counts up to calls_red_above.
inline constexpr color color_black{0.0, 0.0, 0.0, 1.0};
// Call counts above calls_red_above.
inline constexpr color color_red{1.0, 0.0, 0.0, 1.0};
// More calls than this in one statistics window is shown red.
inline constexpr int32_t calls_red_above = 62;

// The nine value columns of a profiler: calls, CPU min, average, max and
// usage, GPU min, average, max and usage.
inline constexpr int32_t column_count = 9;
// Long titles (the plot's column menu) and short ones (the list's header and
// the plot menu's caption).
extern const std::array<const char*, column_count> column_titles;
extern const std::array<const char*, column_count> column_short_titles;

// A block of statistics counts as measured once its minimum left the largest
// double it starts at.
bool is_cpu_measured(const profiler& record);
bool is_gpu_measured(const profiler& record);

// The value of column i, 0 when its block is not measured (or i is not a
// column). Averages divide by 1 when no call was counted.
double column_value(int32_t column, const profiler& record);
// The text of column i ("%5d", "%0.4f" or "%0.1f"), "-" when not measured.
std::string column_text(int32_t column, const profiler& record);

// The colour ramp of the value cells: dark green at 0, yellow at t, dark red
// from 1 (x and t as fractions of the red threshold).
color threshold_color(double x, double t);

// The colour of value column i of a profiler, with the display thresholds
// in ms (a red threshold not above 0 counts as 1).
color get_cell_color(int32_t column, const profiler& record, double red_threshold, double yellow_threshold);
// The same with the thresholds of the profiler holder.
color get_cell_color(int32_t column, const profiler& record);

// A decimal integer at the start of a text, as C's strtoll reads it:
// leading blanks skipped, an optional sign, then the digits up to the first
// other character; no digits give 0. False when the number does not fit 64
// bits.
bool read_leading_integer(std::string_view text, int64_t& value);

} // namespace krel::monitoring::view
