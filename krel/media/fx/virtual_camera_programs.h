#pragma once

#include "krel/gl/program_text.h"

#include <string_view>

namespace krel::media::fx
{

// The programs that bake what a virtual camera sees into an object's texture
// space: the object's triangles are drawn where their texture coordinates
// lie, each texel coloured with the camera image at that surface point. The
// vertex stage hands on the texture coordinate (image point in texels, z the
// camera depth in the clipped baking), the vertex as given and the turned
// normal in texture coordinates 0, 1 and 2.
//
// Projection modes (params.x): 0 planar with depth clipping, 1 planar, 2
// spherical panorama, 3 cylindrical panorama, 4 and 5 cube map (drawn with
// `cubemap_fp`), 6 clipped baking (triangles beyond the margin dropped).
//
// - `swap_tex_pos_vp` (vertex): 0 modelviewproj, 1 modelview_it,
//   2 texture_matrix, 3 tex_ratio (camera image size in texels), 4 params
//   (x mode, z above 0.5 flips normals, w clipping margin), 5 coverage_quad
//   (x, y, width, height of the output area in texture coordinates).
// - `velkran_fp`: 0 texture (the camera image), 1 tex_ratio,
//   2 modelviewproj, 3 modelview, 4 params (x mode, y flip, z normal
//   culling, w normal soft edge), 5 shadow_map, 6 shadow_params (depth-map
//   width, height, slice coordinate, depth offset), 7 pixel_size (lens scale
//   per axis; x = 0: no lens correction), 8 radial_params (centre, K1, K2),
//   9 params_2 (inner fade, outer fade).
// - `cubemap_fp`: 0 texture, 1 tex_ratio, 2 modelviewproj, 3 modelview,
//   4 params (x mode, y flip, z normal culling); the cube map is a 3 × 2 grid
//   of faces: -y, +y, +z along the bottom row, +x, -z, -x along the top.
// - `volumic_fp`: 0 texture, 1 tex_ratio, 2 tex_translate, 3 tex_scale,
//   4 mix_func (below 1 product, below 2 minimum, below 3 maximum, else sum).
extern const std::string_view virtual_camera_programs_source;

gl::program_text swap_tex_pos_vp_program();
gl::program_text velkran_fp_program();
gl::program_text cubemap_fp_program();
gl::program_text volumic_fp_program();

} // namespace krel::media::fx
