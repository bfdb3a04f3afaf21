#pragma once

#include <cstdint>
#include <vector>

namespace krel::win32
{

// One head of a desktop display. Every head of a display carries the same
// values; a head's own horizontal place is its index in the display times
// `width`.
struct display_part
{
    int32_t width = 0; // the mode's width divided by the number of heads
    int32_t height = 0;
    int32_t x = 0; // the display's place on the desktop
    int32_t y = 0;
    int32_t monitor_width = 0;
    int32_t monitor_height = 0;
    int32_t monitor_left = 0;
    int32_t monitor_top = 0;
};

// One desktop display: a wide display of a video-wall controller or splitter
// carries two, three or four outputs side by side.
struct display_layout
{
    int32_t type = 0; // 0 one head, 1 two, 2 three, 4 four
    std::vector<display_part> parts;
};

// A display's current mode.
struct display_mode
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t refresh = 0;
    int32_t depth = 0;
};

// The desktop's displays (attached, not mirroring), in device order, each
// split into heads by its aspect ratio.
std::vector<display_layout> enumerate_displays();

// The current mode of the n-th desktop display (from 1); the default display's
// when there are fewer.
display_mode get_display_mode(int32_t n);

// Where the index-th head of the whole list (from 0) starts within its
// display; 0 beyond the last head.
int32_t get_part_offset(const std::vector<display_layout>& layouts, int32_t index);

// Within [5:4, 4:3] or [25:16, 16:9].
bool is_standard_ratio(double ratio);

} // namespace krel::win32
