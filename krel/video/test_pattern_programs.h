#pragma once

#include "krel/gl/program_text.h"

#include <string_view>

namespace krel::video
{

// SMPTE colour bars over the unit quad (coordinates 0..1, y upward):
// `fp_smpte_bars_100` at full level (what the image-sequence decoder paints
// for a frame it cannot load) and `fp_smpte_bars_75` at 75 %. No parameters.
extern const std::string_view smpte_bars_source;

// The safety-area overlay, entry `main`: base picture or background, then
// title-safe lines, middle cross, thirds, circle, ellipse and border, each
// painted when shown. Parameters: 0 circle, 1 ellipse, 2 title_safe,
// 3 middle_cross, 4 border, 5 thirds, 6 background (rgb the colour, a
// non-zero when shown), 7 u_resolution (W, H in pixels), 8 thickness_offset
// (half the line width), 9 texture (the picture, rectangle).
extern const std::string_view safety_overlay_source;

gl::program_text fp_smpte_bars_100_program();
gl::program_text fp_smpte_bars_75_program();
gl::program_text safety_overlay_program();

} // namespace krel::video
