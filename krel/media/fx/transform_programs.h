#pragma once

#include "krel/gl/program_text.h"

#include <string_view>

namespace krel::media::fx
{

// The declarations the layer programs share: the input with the window
// position, the output, and the HSL helpers of the blend functions
// (hue_2_rgb_x, hsl_2_rgb_x, rgb_2_hsl_x).
extern const std::string_view compositing_declarations_source;

// `straight_fp`: the texture times the drawing colour; the fast path of the
// transform effect, with the parameter list of `transform_fp`.
extern const std::string_view straight_fp_source;

// `transform_fp`: crop (normal or stretched, soft edges, pan), box
// downscaling, the layer colour correction, a custom blend against the
// background, alpha shaping and the drawing colour. The blend function comes
// from the text joined in front of it.
extern const std::string_view transform_fp_source;

// Parameter ids of `straight_fp` and `transform_fp` (one list for both).
namespace transform_parameter
{
enum : int
{
    texture,
    alpha_texture,
    texture_size,
    alpha_texture_size,
    crop_params,
    crop_params_2,
    texture_back,
    texture_back_params,
    alpha_bcg_params,
    alpha_options,
    bc,
    hsl,
    gamma,
    gain,
    invert,
    input_levels,
    output_levels,
    shadows,
    midtones,
    highlights,
    curves_color_map,
    curves_color_map_options,
};
} // namespace transform_parameter

// The compositing declarations, then `straight_fp`.
gl::program_text straight_fp_program();

// The colour correction library, the compositing declarations, blend
// function text `blend_function` (0..15 of blend_function_sources, see
// blend_modes.h), then `transform_fp`. A number outside the table takes the
// neutral function.
gl::program_text transform_fp_program(int blend_function);

} // namespace krel::media::fx
