#pragma once

#include "krel/gl/program_text.h"

#include <string_view>

namespace krel
{

// The layer colour correction shared by the transform programs and the
// colour correction renderer: the HSL helpers (hue_2_rgb, rgbcv_2_hue,
// hsl_2_rgb, rgb_2_hsl), Cg's fmod (the remainder keeps the dividend's sign)
// and saturate, and `color_correction` itself (hue, saturation, lightness,
// brightness and contrast, gains, curves, inversion, shadows, midtones,
// highlights, levels and gamma).
extern const std::string_view color_correction_library_source;

// `color_correction_fp`: the drawing colour times the texture, colour
// corrected. Parameters: 0 texture, 1 bc, 2 hsl, 3 gamma, 4 gain, 5 invert,
// 6 input_levels, 7 output_levels, 8 shadows, 9 midtones, 10 highlights,
// 11 curves_color_map, 12 curves_color_map_options.
extern const std::string_view color_correction_fp_source;

// The library, then the program text.
gl::program_text color_correction_fp_program();

} // namespace krel
