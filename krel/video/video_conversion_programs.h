#pragma once

#include "krel/gl/program_text.h"

#include <string_view>

namespace krel::video
{

// The hardware YUV converter's programs: a frame's bytes, uploaded unchanged
// into one or two rectangle textures, drawn to RGB(A) in the order of the
// pixel format, with the Rec. 709 matrix (Rec. 601 when `useRec601` or the
// flag in `params` is above 0.5) on studio-range YUV. Entries and parameters:
// - `bgra_2_rgba_fp`: 0 texture, 1 params (width, height, ARGB flag, BGR flag)
// - `uyvy_2_rgb_fp`: 0 texture, 1 params (texture width, texture height,
//   pixel-format code, field mode), 2 useRec601 (codes 3, 4, 5, 6, 11, 15, 36)
// - `uyva_2_rgba_fp`: 0 texture_uyvy, 1 texture_alpha, 2 params (texture
//   width, texture height, Rec. 601 flag)
// - `yv12_2_rgb_fp_pack`: 0 texture_Y, 1 texture_VU, 2 tex_ratio (Y width,
//   Y height, output width, output height), 3 useRec601
// - `ya14_2_rgb_fp_pack`: 0 texture_Y, 1 texture_VUA, 2 tex_ratio, 3 useRec601
// - `ya16_2_rgb_fp_pack`: 0 texture_YA16, 1 tex_ratio, 2 useRec601
// - `p016_2_rgb_fp_pack`: 0 texture_Y, 1 tex_ratio (width, 3H/2, output
//   width, output height), 2 useRec601; the quad spans all 3H/2 rows
// - `yv12_2_rgb_fp_pack_single`: 0 texture_YV12, 1 tex_ratio (texture width,
//   texture height, W, H), 2 useRec601
extern const std::string_view video_conversion_source;

// The .vc4 block decoders (Rec. 601): `rgb_decoder_fp`, `uyvy_decoder_fp`,
// `ya16_decoder_fp`; parameters 0 texture, 1 params (row length in texels,
// texture height, block size, blocks across), 2 test (not read).
extern const std::string_view block_decoder_source;

gl::program_text bgra_2_rgba_fp_program();
gl::program_text uyvy_2_rgb_fp_program();
gl::program_text uyva_2_rgba_fp_program();
gl::program_text yv12_2_rgb_fp_pack_program();
gl::program_text ya14_2_rgb_fp_pack_program();
gl::program_text ya16_2_rgb_fp_pack_program();
gl::program_text p016_2_rgb_fp_pack_program();
gl::program_text yv12_2_rgb_fp_pack_single_program();

gl::program_text rgb_decoder_fp_program();
gl::program_text uyvy_decoder_fp_program();
gl::program_text ya16_decoder_fp_program();

} // namespace krel::video
