#pragma once

#include "krel/gl/ui/kglui/item.h"

namespace krel::gl
{
class texture;
}

namespace krel::kglui
{

// A texture over a rectangle of the current projection through the current
// program, mirrored along x or y when asked (texel row 0 at the top unless
// mirrored vertically).
void draw_texture_quad(const gl::texture& texture, float x, float y, float width, float height, bool mirror_x,
                       bool mirror_y);

// A quad from a temporary four-vertex buffer (a strip), each corner with its
// colour: (x0, y0), (x0, y1), (x1, y0), (x1, y1).
void draw_color_quad(float x0, float y0, float x1, float y1, const color& left_top, const color& left_bottom,
                     const color& right_top, const color& right_bottom);

// A rectangle in one colour, set through the root's colour state with the
// UI program's mode, alpha and brightness.
void fill_rect(float x0, float y0, float x1, float y1, const color& c, int32_t mode, double alpha,
               float brightness);

// The root's interface colour, opaque.
color interface_color();

// The skin picture of (type, state) stretched over a rectangle in the plain
// texture mode at the alpha and brightness; false when the skin has no
// texture for it (nothing drawn).
bool draw_skin_picture(int32_t skin_type, int32_t state, const vector2i& position, const vector2i& size,
                       float alpha, float brightness);

// The item's displayed text, vertically centred in its rectangle, left at
// `indent` (or centred when `centred`).
void draw_item_label(item& it, const vector2i& position, float alpha, int32_t indent, bool centred);

} // namespace krel::kglui
