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

// The compute packing of a whole image into one RGB30 stream (entry `main`,
// 32 invocations a group): invocation i writes word i of the stream to the
// storage buffer at binding 1 from the image at image unit 0 (a rectangle
// texture), whose format the unsigned uniform `src_image_format` (location 0)
// names: 8 rgba8, 10 rgb10_a2, 16 rgba16, 0x32F rgba32f, else rgba16f.
// Components are limited to 0..1 and truncated to 10 bits. The last, partial
// word is written too; invocations past it write nothing. A GLSL text of its
// own (it carries its version line), compiled as a compute stage.
extern const std::string_view pgroup_pack_compute_source;

gl::program_text no_conversion_fp_program();
gl::program_text conversion_32_to_30_be_fp_program();
gl::program_text conversion_30_to_32_fp_program();
gl::program_text pgroup_pack_compute_program();

// Words of one packed row of `width` pixels: ceil(30 · width / 32).
constexpr int64_t packed_row_words(int64_t width)
{
    return (30 * width + 31) / 32;
}

// What a dispatch of the compute packing needs: the words of the whole image,
// ceil(30 · width · height / 32), which size the storage buffer, and the work
// groups of 32 that cover them.
constexpr int64_t packed_image_words(int64_t width, int64_t height)
{
    return (30 * width * height + 31) / 32;
}
constexpr int64_t packed_image_groups(int64_t width, int64_t height)
{
    return (packed_image_words(width, height) + 31) / 32;
}

} // namespace krel::video
