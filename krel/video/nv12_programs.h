#pragma once

#include "krel/gl/program_text.h"

#include <string_view>

namespace krel::video
{

// NV12 frames (8-bit luma rows, then half as many rows of Cb, Cr pairs, in
// one single-channel rectangle texture) to RGB with the Rec. 601 studio-range
// matrix. Entries and parameters:
// - `shader_fp`: 0 texture, 1 size (y: the row where the chroma plane begins);
// - `shader_alpha_fp`: 0 texture, 1 texture_alpha, 2 size, 3 native_size
//   (output size in pixels), 4 alpha_size (the alpha image's size, 0 when
//   there is none; its rows run the other way up).
extern const std::string_view nv12_programs_source;

gl::program_text nv12_shader_fp_program();
gl::program_text nv12_shader_alpha_fp_program();

} // namespace krel::video
