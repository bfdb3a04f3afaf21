#pragma once

#include "krel/gl/program_text.h"

#include <string_view>

namespace krel::sg
{

// The scene's two `color_correction` functions: for a colour (offset, gain,
// gamma: colour^gamma · gain + offset) and for a blend alpha (a contrast curve
// of exponent p.x, then gain p.y before it and gamma p.z after it). Joined in
// front of the projector and LED programs.
extern const std::string_view scene_color_correction_source;

// `led_processor_render_fp`: an LED processor's output in the scene, its
// texture wrapped around horizontally, with brightness and contrast.
// Parameters: 0 texture, 1 tex_size, 2 brightness, 3 contrast.
extern const std::string_view led_processor_render_source;

// `display_float_tex_fp`: a one-channel float texture shown as grey.
// Parameter: 0 texture.
extern const std::string_view display_float_tex_source;

gl::program_text led_processor_render_fp_program();
gl::program_text display_float_tex_fp_program();

} // namespace krel::sg
