#pragma once

#include "krel/math/vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace krel::gl
{

// Drains the GL error queue of the current context into `text`, appending
// "code=NAME" entries separated by single spaces (for example
// "1280=GL_INVALID_ENUM 1282=GL_INVALID_OPERATION"). Stops at GL_NO_ERROR or
// when the same code comes twice in a row (a missing context repeats its error
// forever). Returns whether any error was read; the text is never cleared.
bool get_errors(std::string& text);

// The name of a GL error code, or "UNKNOWN_GL_ERROR".
const char* get_error_name(unsigned code);

// Camera helpers of the fixed-function pipeline. All work on the current
// context's matrix stacks.

// Multiplies the current matrix by the look-at rotation and translates by
// minus the eye: gluLookAt in single precision.
void look_at(float eye_x, float eye_y, float eye_z, float centre_x, float centre_y, float centre_z, float up_x,
             float up_y, float up_z);
// Sets up the projection (perspective when fov is not 0, else orthographic
// scaled by 1 / scale) and the model-view matrix. Pushes one matrix on each
// stack and leaves both pushed: the caller pops them.
void setup_camera(float fov, float aspect, float scale_x, float scale_y, const math::vector3d& eye,
                  const math::vector3d& centre, const math::vector3d& up, const math::vector2d& offset,
                  bool swap_axes, float far_plane);
// gluPerspective with the values widened to double.
void perspective(float fov, float aspect, float near_plane, float far_plane);
// Divides by the length; a zero vector stays (0, 0, 0).
void normalize(float vector[3]);

// Immediate drawing from one process-wide vertex array: main thread only.
// The quad runs (x, y), (x + w, y), (x + w, y + h), (x, y + h) with texture
// corners (0, 0), (1, 0), (1, 1), (0, 1), or (1, 1), (1, 0), (0, 0), (0, 1)
// when mirrored. With own_projection it draws under a 0..1 orthographic
// projection and an identity model-view, both restored afterwards.
void draw_textured_quad(float x, float y, float width, float height, unsigned mode, bool own_projection,
                        bool mirror_tex_coords);
void draw_line(float x0, float y0, float x1, float y1);

// The bits per pixel of an internal format: the sum of its component sizes;
// an unknown format is reported and counts as 128.
int bits_per_pixel(unsigned format);
// GL_RGBA, GL_RGBA32F and GL_RGBA16F.
bool is_rgba_format(unsigned format);
// Whether the format stores an alpha channel.
bool has_alpha(unsigned format);

namespace splines
{

// One control point of the curve editors: the point, its two tangent handles
// and the editor's per-point state.
struct curve_control_point
{
    double x = 0.0;
    double y = 0.0;
    double in_x = 0.0;
    double in_y = 0.0;
    double out_x = 0.0;
    double out_y = 0.0;
    double extra[4] = {0.0, 0.0, 0.0, 0.0};
    double angle = 3.141592653589793;
    int32_t flags_a = 0;
    int32_t flags_b = 0;
    int32_t link = -1;
    uint8_t enabled[3] = {1, 1, 1};
};

// Control points through the given points (x increasing) with smooth tangent
// handles: each interior slope weighs the neighbouring segments' slopes by the
// other segment's width; handles reach a third (0.33333) of the way to the
// neighbours.
std::vector<curve_control_point> make_control_points(const std::vector<math::vector2d>& points);

} // namespace splines

} // namespace krel::gl
