#pragma once

#include "krel/gl/program_text.h"

#include <string>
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

// The programs that draw the scene in the scene editor's views (one text, an
// entry a section; vertex entries pass the vertex on in the texture
// coordinates 0 texture coordinate, 1 projector position, 2 camera vector,
// 3 normal, 4 world position, and the colour, which the fragment entries
// read). Parameters in id order:
// - `depth_gl_vp`: 0 mvp, 1 object, 2 params (not read).
// - `depth_gl_fp`: 0 mvp, 1 params (x: object index); writes z / 100 twice
//   and the object index.
// - `shading_gl_vp`: 0 mvp, 1 object. `shadow_gl_vp`: 0 mvp, 1 object,
//   2 params (x above 0.5 flips the normals).
// - `texture_rendering_vp`: 0 projection, 1 modelview; the mesh laid out in
//   its texture space.
// - `shading_gl_fp`: 0 camera_center, 1 ambient_color, 2 diffuse_color,
//   3 specular_color (w shininess), 4 light_pos[100] (w power),
//   5 light_color[100], 6 light_params (w count), 7 object_params (x flip).
//   At most 100 lights count, whatever the count says.
// - `single_pass_fp`: every projector's light on the surface in one pass,
//   from two RGBA32F rectangle tables with a row per projector (view-
//   projection rows; centre, blend channel and depth slice, field of view,
//   aspect, power and intensity, colourise, mix and depth offset, portal,
//   colour and moving light), a 3D depth map with a slice per projector.
//   Parameters: 0 cam_center, 1 pj_depth_map_3d, 2 pj_pov_tex,
//   3 pj_params_tex, 4 video_tex, 5 video_tex_params, 6 global_params,
//   7 study_params, 8 ambient_color (not read), 9 diffuse_color,
//   10 specular_color, 11 blend_params, 12 uv_resize_params. At most
//   `max_study_projectors` projectors count and blend channels are 0 to 15,
//   whatever the parameters and the table say.
// - `led_gl_fp`: 0 video_tex, 1 video_tex_params, 2 processor_param (z
//   pitch), 3 cam_center, 4 coverage_bb; dots close up, flat video from
//   400 pitches away.
// - `light_beam_fp`: 0 eye_center, 1 PJ_center (w noise scale),
//   2 light_params (power, field of view in radians, aspect, opacity),
//   3 pj0_mvp, 4 pj0_depth_map, 5 shadow_params, 6 anim_params (x seconds).
// - `tex_coord_fp`: no parameters. `color_invert_fp`: 0 alpha,
//   1 texture_size, 2 texture.
// The text sizes the weight array of the projection study with the word
// "MAX_NUM_PJ", which only the prepared copy replaces.
extern const std::string_view scene_programs_source;

// The number of projectors the projection study weighs.
constexpr int max_study_projectors = 500;
// The scene programs' text with its placeholder replaced, made on first use;
// every scene program is compiled from it.
const std::string& prepared_scene_programs_source();

gl::program_text depth_gl_vp_program();
gl::program_text depth_gl_fp_program();
gl::program_text shading_gl_vp_program();
gl::program_text shadow_gl_vp_program();
gl::program_text texture_rendering_vp_program();
gl::program_text shading_gl_fp_program();
gl::program_text single_pass_fp_program();
gl::program_text led_gl_fp_program();
gl::program_text light_beam_fp_program();
gl::program_text tex_coord_fp_program();
gl::program_text color_invert_fp_program();

} // namespace krel::sg
