#pragma once

#include "krel/gl/program_text.h"

#include <cstdint>
#include <string_view>

namespace krel::video
{

// Packed 10-bit RGB on the GPU, one 32-bit word per 8-bit RGBA texel (bytes
// in memory order red, green, blue, alpha):
// - `no_conversion_fp`: the texture limited to 0..1;
// - `conversion_32_to_30_be_fp`: output texel k of a row is word k of the
//   ST 2110-20 network-order row (R, G, B of 10 bits, most significant bit
//   first, no padding between pixels);
// - `conversion_30_to_32_fp`: output pixel x of a row from the row's RGB30
//   words (R in bits 0..9, G 10..19, B 20..29, least significant bit first).
// Parameters of each: 0 texture (rectangle), 1 tex_ratio (the unpacker's
// row length in words and the height; not read by the other two).
extern const std::string_view st2110_conversion_source;

gl::program_text no_conversion_fp_program();
gl::program_text conversion_32_to_30_be_fp_program();
gl::program_text conversion_30_to_32_fp_program();

// Words of one packed row of `width` pixels: ceil(30 · width / 32).
constexpr int64_t packed_row_words(int64_t width)
{
    return (30 * width + 31) / 32;
}

} // namespace krel::video
