#pragma once

#include "krel/gl/program_text.h"

#include <string_view>

namespace krel::sg
{

// The programs that draw the scene's surfaces as a projector sees them:
// - `projector_render_vp` (vertex): geometry into the projector's clip space
//   with its radial lens distortion. Parameters: 0 projection, 1 modelview,
//   2 object_transform, 3 object_transform_it, 4 lens_type (2: fisheye),
//   5 radial_params (K1, K2).
// - `projector_render_fp`: the layer's video on the surface, colour corrected
//   and weighted by a soft-edge blend factor, computed from every point of
//   view that sees the surface point or read from a blend map. Parameters:
//   0 video_texture, 1 alpha_texture, 2 video_tex_ratio, 3 alpha_tex_ratio,
//   4 mask_color_correction, 5 video_color_correction, 6 split_params,
//   7 projection_params, 8 projection_params_2, 9 blend_params,
//   10 blend_params_2, 11 blend_params_3, 12 object_transform,
//   13 pov_center[32], 14 povs[32], 15 povs_modelview[32],
//   16 povs_projection[32], 17 povs_radial_params[32],
//   18 bbox_shadows_params, 19 bbox_shadows[32].
//   At most 32 points of view and 4 shadow boxes count, whatever the
//   parameters say.
// - `shadow_diffusion_fp`: grows a shadow-distance field by one texel a
//   pass. Parameters: 0 prev_tex, 1 update_tex, 2 tex_ratio, 3 frame_count.
extern const std::string_view projector_programs_source;

constexpr int max_points_of_view = 32;
constexpr int max_shadow_boxes = 4;

// Each: the scene colour correction, then the projector programs.
gl::program_text projector_render_vp_program();
gl::program_text projector_render_fp_program();
gl::program_text shadow_diffusion_fp_program();

} // namespace krel::sg
