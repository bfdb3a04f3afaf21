#pragma once

#include "krel/gl/program_text.h"

#include <string_view>

namespace krel::kglui
{

// The texture preludes: each defines KREL_USE_TEXTURE_2D (1 or 0), the sampler
// type `samplerQyx` and its lookup `texQyx`, so that one program text compiles
// for 2D textures (coordinates 0..1) and for rectangle textures (texels).
extern const std::string_view texture_2d_prelude;
extern const std::string_view texture_rectangle_prelude;

// The user interface's one program, `kglui_fp`: textured and coloured
// elements, tints, distance-field text, box and maximum downscaling.
// Parameters: 0 texture, 1 colorize, 2 global_brightness, 3 color_brightness,
// 4 intensity, 5 ignore_global_brightness, 6 sdf_filter_size,
// 7 sdf_premultiplied, 8 tex_kernel.
extern const std::string_view kglui_program_source;

enum class texture_form
{
    rectangle,
    texture_2d,
};

// `kglui_fp` for one kind of texture: the prelude of that kind, then the
// program text.
gl::program_text kglui_fp_program(texture_form form);

} // namespace krel::kglui
