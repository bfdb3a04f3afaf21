#include "krel/config_singleton_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/sg/calibration_grid.h"
#include "krel/sg/led/led_processor.h"
#include "krel/sg/led/led_processor_quad.h"
#include "krel/sg/sg_renderer.h"

#include <GL/glew.h>

namespace krel::sg
{

namespace
{

// "Canvas splitting (WIP)": quads address their object's part of a split
// canvas.
constexpr int32_t toggle_canvas_splitting = 36;

// The source corners for each orientation: vertex A, B, C, D take corners
// (o, o + 1, o + 2, o + 3) shifted by a quarter turn per step.
constexpr int corner_order[4][4] = {{1, 2, 3, 0}, {0, 1, 2, 3}, {3, 0, 1, 2}, {2, 3, 0, 1}};

} // namespace

void sg_renderer::draw_led_quad(const led_processor_quad& q, const gl::texture* texture, float x_offset,
                                float y_offset, const std::array<float, 4>& color, bool positions_from_source,
                                bool split, bool outline, const std::array<float, 4>& outline_color)
{
    gl::GFX* gfx = gl::GFX::instance();
    const bool textured = texture && texture->is_valid();
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper blend_src(gl::gs_blend_src);
    gl::state_keeper blend_dst(gl::gs_blend_dst);
    gl::state_keeper colour(gl::gs_current_color);
    gl::state_keeper line_width(gl::gs_line_width);
    gl::state_keeper texture_2d(gl::gs_texture_2d);
    gl::state_keeper texture_rectangle(gl::gs_texture_rectangle);
    if (textured)
    {
        texture->enable();
        texture->bind();
        // Coordinates 0 to 1 address the whole texture, whatever its kind.
        const_cast<gl::texture*>(texture)->set_texture_matrix(true);
    }
    gfx->set_blend(true);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gfx->set_color(color[0], color[1], color[2], color[3]);

    const double sx = q.src_pos.x(), sy = q.src_pos.y(), sw = q.src_size.x(), sh = q.src_size.y();
    const math::vector2d corners[4] = {{sx, sy + sh}, {sx + sw, sy + sh}, {sx + sw, sy}, {sx, sy}};
    const int o = q.orientation >= 1 && q.orientation <= 3 ? q.orientation : 0;
    math::vector2d tex[4];
    for (int k = 0; k < 4; ++k)
        tex[k] = corners[corner_order[o][k]];
    if (split && config_singleton::instance()->get_toggle(toggle_canvas_splitting) &&
        q.coverage.is_initialized())
    {
        const math::vector2d v0 = q.coverage.get_vertex(0), size = q.coverage.size();
        for (math::vector2d& t : tex)
            t = {size.x() != 0.0 ? (t.x() - v0.x()) / size.x() : 0.0,
                 size.y() != 0.0 ? (t.y() - v0.y()) / size.y() : 0.0};
    }
    math::vector2d position[4];
    if (positions_from_source)
        for (int k = 0; k < 4; ++k)
            position[k] = tex[k];
    else
    {
        double x0 = q.dst_pos.x(), x1 = q.dst_pos.x() + q.dst_size.x();
        double y0 = q.dst_pos.y(), y1 = q.dst_pos.y() + q.dst_size.y();
        if (q.flop)
            std::swap(x0, x1);
        if (q.flip)
            std::swap(y0, y1);
        position[0] = {x1, y1};
        position[1] = {x1, y0};
        position[2] = {x0, y0};
        position[3] = {x0, y1};
    }
    std::vector<gl::gl_vertex_t2f_v2f> strip;
    for (const int k : {1, 0, 2, 3})
        strip.push_back({float(tex[k].x()), float(tex[k].y()), float(position[k].x() + x_offset),
                         float(position[k].y() - y_offset)});
    gfx->draw_vertex_array(strip, GL_TRIANGLE_STRIP);
    if (textured)
    {
        texture->unbind();
        const_cast<gl::texture*>(texture)->reset_texture_matrix();
    }
    gfx->set_texture_2d(false);
    gfx->set_texture_rectangle(false);
    if (outline)
    {
        gfx->set_color(outline_color[0], outline_color[1], outline_color[2], outline_color[3]);
        gfx->set_line_width(1.0f);
        std::vector<gl::gl_vertex_v2f> loop;
        for (const math::vector2d& p : position)
            loop.push_back({float(p.x()), float(p.y())});
        gfx->draw_vertex_array(loop, GL_LINE_LOOP);
    }
}

calibration_grid& sg_renderer::get_calibration_grid()
{
    if (!calibration_grid_)
        calibration_grid_ = std::make_unique<calibration_grid>();
    return *calibration_grid_;
}

void sg_renderer::render_led_output(led_processor* p,
                                    const std::map<std::pair<int32_t, int32_t>, const gl::texture*>& quad_textures,
                                    bool show_pattern, double alpha, const led_output_settings& settings)
{
    if (!p)
        return;
    led_processor_animation_key* key = p->get_current_led_key();
    if (!key)
        return;
    load_programs();
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper depth_test(gl::gs_depth_test);
    gl::state_keeper colour(gl::gs_current_color);
    gfx->push_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    gfx->set_color(0.0f, 0.0f, 0.0f, float(alpha));
    gfx->draw_filled_rect(0.0f, 0.0f, 1.0f, 1.0f);
    gfx->set_depth_test(false);

    const gl::texture* source = nullptr;
    if (show_pattern)
    {
        calibration_grid& grid = get_calibration_grid();
        if (settings.grid_mode == 0)
            grid.get_grid_texture(settings.fine, p->id_, {int32_t(p->out_w), int32_t(p->out_h)});
        source = &grid.texture_for(settings.grid_mode == 0, p->id_);
    }
    for (const led_screen& screen : key->screens)
    {
        if (!screen.visible)
            continue;
        for (const led_processor_quad& q : screen.quads)
        {
            if (!q.visible)
                continue;
            if (!show_pattern)
                if (const auto it = quad_textures.find({q.screen_id, q.id}); it != quad_textures.end())
                    source = it->second;
            std::array<float, 4> colour_of_quad{0.0f, 0.0f, 0.0f, float(alpha * q.opacity)};
            const bool textured = source && source->is_valid() && led_processor_render_fp.is_loaded();
            if (textured)
            {
                led_processor_render_fp.set_parameter_sampler(0, source->get_id());
                led_processor_render_fp.set_parameter_2d(1, float(source->get_width()), float(source->get_height()));
                led_processor_render_fp.set_parameter_1d(2, float(p->brightness));
                led_processor_render_fp.set_parameter_1d(3, float(p->contrast * alpha));
                colour_of_quad = {1.0f, 1.0f, 1.0f, float(q.opacity)};
                led_processor_render_fp.enable();
            }
            draw_led_quad(q, textured ? source : nullptr, float(p->w_off), float(p->h_off), colour_of_quad, false,
                          !show_pattern, false, colour_of_quad);
            if (textured)
                led_processor_render_fp.disable();
        }
    }
    gfx->pop_projection();
    gfx->pop_modelview();
}

} // namespace krel::sg
