#include "krel/gl/ui/kglui/kglui_drawing.h"

#include "krel/gl/cg/cg_program.h"
#include "krel/gl/gl_vertex.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/kglui_interface.h"

#include <GL/glew.h>

namespace krel::kglui
{

void draw_texture_quad(const gl::texture& texture, float x, float y, float width, float height, bool mirror_x,
                       bool mirror_y)
{
    if (!texture.is_valid())
        return;
    const float s_max = texture.is_rectangle() ? float(texture.get_width()) : 1.0f;
    const float t_max = texture.is_rectangle() ? float(texture.get_height()) : 1.0f;
    const float s0 = mirror_x ? s_max : 0.0f;
    const float s1 = mirror_x ? 0.0f : s_max;
    const float t0 = mirror_y ? t_max : 0.0f;
    const float t1 = mirror_y ? 0.0f : t_max;
    glActiveTexture(GL_TEXTURE0);
    texture.enable();
    texture.bind();
    gl::cg::fragment_program* program = kglui_interface::instance()->get_current_program();
    if (program != nullptr && program->is_loaded())
        program->set_parameter_sampler(0, texture.get_id());
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(s0, t0);
    glVertex2f(x, y);
    glTexCoord2f(s0, t1);
    glVertex2f(x, y + height);
    glTexCoord2f(s1, t0);
    glVertex2f(x + width, y);
    glTexCoord2f(s1, t1);
    glVertex2f(x + width, y + height);
    glEnd();
    texture.unbind();
}

void draw_color_quad(float x0, float y0, float x1, float y1, const color& left_top, const color& left_bottom,
                     const color& right_top, const color& right_bottom)
{
    gl::gl_vertex_array<gl::gl_vertex_c4f_v2f> quad(true);
    if (!quad.init(4, GL_STREAM_DRAW))
        return;
    gl::gl_vertex_c4f_v2f* v = quad.map_buffer();
    if (v == nullptr)
        return;
    auto put = [](gl::gl_vertex_c4f_v2f& vertex, const color& c, float x, float y)
    { vertex = {float(c[0]), float(c[1]), float(c[2]), float(c[3]), x, y}; };
    put(v[0], left_top, x0, y0);
    put(v[1], left_bottom, x0, y1);
    put(v[2], right_top, x1, y0);
    put(v[3], right_bottom, x1, y1);
    quad.unmap_buffer();
    quad.draw_arrays(GL_TRIANGLE_STRIP, 0, 4);
}

void fill_rect(float x0, float y0, float x1, float y1, const color& c, int32_t mode, double alpha,
               float brightness)
{
    // The UI program applies the brightness (its intensity) to the vertex colours.
    kglui_interface::instance()->set_draw_color(c, mode, float(alpha), brightness, false);
    const color shown{c[0], c[1], c[2], c[3] * alpha};
    draw_color_quad(x0, y0, x1, y1, shown, shown, shown, shown);
}

color interface_color()
{
    const color& c = kglui_interface::instance()->draw_color_;
    return {c[0], c[1], c[2], 1.0};
}

bool draw_skin_picture(int32_t skin_type, int32_t state, const vector2i& position, const vector2i& size,
                       float alpha, float brightness)
{
    kglui_interface* root = kglui_interface::instance();
    gl::texture* texture = nullptr;
    if (!root->skin_.get_texture(skin_type, state, 0, texture) || texture == nullptr || !texture->is_valid())
        return false;
    root->use_texture(texture);
    root->set_draw_color(0, alpha, brightness, false);
    draw_texture_quad(*texture, float(position.x()), float(position.y()), float(size.x()), float(size.y()),
                      false, false);
    return true;
}

void draw_item_label(item& it, const vector2i& position, float alpha, int32_t indent, bool centred)
{
    if (!it.show_label_ || it.display_label_.empty())
        return;
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = it.get_size();
    const int32_t line_height = font_manager::instance()->get_line_height(it.font_);
    const int32_t text_width = font_manager::instance()->get_text_width(it.display_label_, it.font_);
    const int32_t x = centred ? position.x() + (size.x() - text_width) / 2 : position.x() + indent;
    // The baseline: a line centred in the rectangle, its descent below.
    const int32_t baseline = position.y() + size.y() / 2 + line_height / 2 - line_height / 5;
    root->draw_text(it.text_cache_, float(x), float(baseline), it.display_label_, alpha, it.font_);
}

} // namespace krel::kglui
