#include "krel/sg/led/led_processor_ui.h"

#include "krel/font/font_manager_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/texture_impl.h"
#include "krel/sg/calibration_grid.h"
#include "krel/sg/object.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_renderer.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <sstream>

namespace krel::sg
{

namespace
{

using colour = std::array<float, 4>;

font_description ui_font()
{
    font_manager* fonts = font_manager::instance();
    font_description font;
    font.name = fonts->default_font_name_;
    font.size = fonts->default_font_size_;
    return font;
}

// A y-down pixel projection of the view, for texts and their boxes.
struct window_projection_scope
{
    window_projection_scope(int32_t width, int32_t height)
    {
        gl::GFX::instance()->push_ortho(0.0, double(width), double(height), 0.0, -100.0, 100.0);
    }
    ~window_projection_scope()
    {
        gl::GFX::instance()->pop_projection();
        gl::GFX::instance()->pop_modelview();
    }
};

void draw_centred_message(const std::string& text, int32_t width, int32_t height, double alpha)
{
    window_projection_scope window(width, height);
    gl::GFX::instance()->set_color(1.0f, 1.0f, 1.0f, float(alpha));
    font_manager::instance()->draw_text(text, float(width) / 2.0f, float(height) / 2.0f, ui_font(), 4);
}

bool is_hovered(const led_processor_quad& q, const led_quad_key& hovered)
{
    return q.screen_id == hovered.first && q.id == hovered.second;
}

} // namespace

led_processor* led_processor_ui::selected_processor(led_processor_animation_key*& key)
{
    key = nullptr;
    primitive* shown = sg_.editor_state().get_selected_calibration_display(sg_);
    if (!shown || !shown->is_a(led_processor_type))
        return nullptr;
    auto* p = static_cast<led_processor*>(shown);
    key = p->get_current_led_key();
    return key ? p : nullptr;
}

const gl::texture* led_processor_ui::pattern_texture(led_processor& p)
{
    calibration_grid& grid = sg_.get_renderer().get_calibration_grid();
    if (grid_mode_ == 0)
        grid.get_grid_texture(fine_grid_, p.id_, {int32_t(p.out_w), int32_t(p.out_h)});
    return &grid.texture_for(grid_mode_ == 0, p.id_);
}

void led_processor_ui::render_output_view(int32_t width, int32_t height, double alpha)
{
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper depth_test(gl::gs_depth_test);
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper colour_state(gl::gs_current_color);
    led_processor_animation_key* key = nullptr;
    led_processor* p = selected_processor(key);
    gfx->set_depth_test(false);
    gfx->push_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    gfx->set_color(0.0f, 0.0f, 0.0f, p ? float(alpha) : 1.0f);
    gfx->draw_filled_rect(0.0f, 0.0f, 1.0f, 1.0f);
    if (!p)
    {
        gfx->set_blend(true);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        draw_centred_message("No LED Processor selected.", width, height, alpha);
        gfx->pop_projection();
        gfx->pop_modelview();
        return;
    }
    led_screen* selected = key->get_selected_screen();
    const bool pattern = show_pattern_ && !pattern_off_;
    const gl::texture* source = pattern ? pattern_texture(*p) : nullptr;
    const gl::texture* selected_texture = source;
    const float x_off = float(p->w_off), y_off = float(p->h_off);
    for (led_screen& screen : key->screens)
    {
        primitive* shown = sg_.get_primitive(screen.prim);
        if (!shown || !screen.visible)
            continue;
        const bool is_selected_screen = selected && screen.prim == selected->prim;
        if (!pattern)
        {
            source = shown->get_texture();
            if (is_selected_screen)
                selected_texture = source;
        }
        for (led_processor_quad& q : screen.quads)
        {
            q.opacity = shown->get_opacity();
            if (shown->is_a(primitive_type_object))
                q.coverage = static_cast<object*>(shown)->coverage_quad;
            if (!q.visible || (is_selected_screen && q.id == selected->cur_q))
                continue;
            const float v = hover_mode_ == 1 && is_hovered(q, hovered_quad_) ? 0.8f : 0.5f;
            const colour c{v, v, v, float(alpha)};
            sg_renderer::draw_led_quad(q, source, x_off, y_off, c, false, !pattern, true, c);
        }
    }
    if (selected && selected->visible)
        if (const led_processor_quad* q = selected->current_quad(); q && q->visible)
        {
            const float v = q->locked || selected->locked ? 0.9f : 1.0f;
            sg_renderer::draw_led_quad(*q, selected_texture, x_off, y_off, {v, v, v, float(alpha)}, false, !pattern,
                                       true, {0.96f, 0.61f, 0.17f, 1.0f});
        }
    if (hover_mode_ == 1)
        draw_measure_labels({int32_t(p->out_w), int32_t(p->out_h)}, {width, height}, alpha);
    draw_resolution_label(output_resolution_, width, height, alpha);
    gfx->pop_projection();
    gfx->pop_modelview();
}

void led_processor_ui::render_input_view(int32_t width, int32_t height, double alpha)
{
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper depth_test(gl::gs_depth_test);
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper colour_state(gl::gs_current_color);
    led_processor_animation_key* key = nullptr;
    led_processor* p = selected_processor(key);
    led_screen* selected = p ? key->get_selected_screen() : nullptr;
    gfx->set_depth_test(false);
    gfx->push_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    gfx->set_color(0.0f, 0.0f, 0.0f, selected ? float(alpha) : 1.0f);
    gfx->draw_filled_rect(0.0f, 0.0f, 1.0f, 1.0f);
    if (!selected)
    {
        gfx->set_blend(true);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        draw_centred_message(p ? "No Screen selected." : "No LED Processor selected.", width, height, alpha);
        gfx->pop_projection();
        gfx->pop_modelview();
        return;
    }
    primitive* shown = sg_.get_primitive(selected->prim);
    if (shown && selected->visible)
    {
        const bool pattern = show_pattern_ && !pattern_off_;
        const gl::texture* source = pattern ? pattern_texture(*p) : shown->get_texture();
        // The whole picture, dimmed, under the quads.
        led_processor_quad whole;
        sg_renderer::draw_led_quad(whole, source, 0.0f, 0.0f, {0.1f, 0.1f, 0.1f, float(alpha)}, true, false, false,
                                   {});
        const led_processor_quad* current = nullptr;
        for (led_processor_quad& q : selected->quads)
        {
            q.opacity = shown->get_opacity();
            if (shown->is_a(primitive_type_object))
                q.coverage = static_cast<object*>(shown)->coverage_quad;
            if (q.id == selected->cur_q)
            {
                current = &q;
                continue;
            }
            if (!q.visible)
                continue;
            const float v = hover_mode_ == 0 && is_hovered(q, hovered_quad_) ? 0.8f : 0.5f;
            const colour c{v, v, v, float(alpha)};
            sg_renderer::draw_led_quad(q, source, 0.0f, 0.0f, c, true, !pattern, true, c);
        }
        if (current && current->visible)
        {
            const float v = current->locked || selected->locked ? 0.9f : 1.0f;
            const colour outline =
                p->output_dmx ? colour{0.85f, 0.25f, 0.25f, 1.0f} : colour{0.96f, 0.61f, 0.17f, 1.0f};
            sg_renderer::draw_led_quad(*current, source, 0.0f, 0.0f, {v, v, v, float(alpha)}, true, !pattern, true,
                                       outline);
        }
        if (p->output_dmx && current && draw_dmx_overlay)
            draw_dmx_overlay(*p, *current);
        auto* surface = shown->is_a(primitive_type_object) ? static_cast<object*>(shown) : nullptr;
        const bool led_surface = surface && surface->display_mode == display_mode_led_surface;
        if (panel_grid_ && led_surface && draw_panel_grid)
            draw_panel_grid(*surface, {0.0f, 1.0f, 1.0f, float(0.8 * alpha)});
        if (hover_mode_ == 0)
        {
            math::vector2i resolution;
            if (led_surface && surface->use_led_panels_res)
                resolution = {surface->led_panels_count[0] * surface->led_panels_res[0],
                              surface->led_panels_count[1] * surface->led_panels_res[1]};
            else
                shown->get_pixel_resolution(resolution.data_[0], resolution.data_[1]);
            draw_measure_labels(resolution, {width, height}, alpha);
        }
    }
    draw_resolution_label(input_resolution_, width, height, alpha);
    gfx->pop_projection();
    gfx->pop_modelview();
}

void led_processor_ui::draw_measure_labels(const math::vector2i& resolution, const math::vector2i& view_size,
                                           double alpha)
{
    if (polyline_.empty())
        return;
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper line_width(gl::gs_line_width);
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper colour_state(gl::gs_current_color);
    gfx->set_blend(true);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gfx->set_line_width(2.0f);
    std::vector<gl::gl_vertex_c4f_v2f> strip;
    for (const polyline_vertex& v : polyline_)
        strip.push_back({v.color[0], v.color[1], v.color[2], v.color[3], float(v.position.x()),
                         float(v.position.y())});
    gfx->draw_vertex_array(strip, GL_LINE_STRIP);
    if (!show_lengths_)
        return;
    const double width = view_size.x(), height = view_size.y();
    font_manager* fonts = font_manager::instance();
    const font_description font = ui_font();
    const double lh = fonts->get_line_height(font);
    window_projection_scope window(view_size.x(), view_size.y());
    for (const auto& [p0, p1] : segments_)
    {
        const double dx = (p0.x() - p1.x()) * resolution.x(), dy = (p0.y() - p1.y()) * resolution.y();
        const double m = std::sqrt(dx * dx + dy * dy);
        if (m == 0.0)
            continue;
        std::ostringstream text;
        text << std::fixed << m << " px";
        const double tw = fonts->get_text_width(text.str(), font);
        double x = width * (p0.x() + p1.x()) / 2.0;
        double y = (1.0 - (p0.y() + p1.y()) / 2.0) * height;
        if (p0.x() != p1.x())
        {
            if (y > height / 2.0)
            {
                x -= tw / 2.0;
                y -= 2.0;
            }
            else
                y += lh + 2.0;
        }
        else if (x > width / 2.0)
            x -= tw + 4.0;
        else
        {
            x += 4.0;
            y += lh / 2.0;
        }
        x = std::min(std::max(x, 0.0), width - tw);
        y = std::min(std::max(y, lh), height);
        gfx->set_color(0.1f, 0.1f, 0.1f, float(0.8 * alpha));
        gfx->draw_filled_rect(float(x), float(y - lh), float(tw), float(lh));
        gfx->set_color(1.0f, 0.0f, 1.0f, 1.0f);
        fonts->draw_text(text.str(), float(x), float(y), font, 6);
    }
}

void led_processor_ui::draw_resolution_label(uint64_t values, int32_t width, int32_t height, double alpha)
{
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper depth_test(gl::gs_depth_test);
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper colour_state(gl::gs_current_color);
    const std::string text = std::to_string(int32_t(uint32_t(values & 0xffffffffu))) + " " +
                             std::to_string(int32_t(uint32_t(values >> 32)));
    font_manager* fonts = font_manager::instance();
    const font_description font = ui_font();
    const float tw = float(fonts->get_text_width(text, font)), lh = float(fonts->get_line_height(font));
    window_projection_scope window(width, height);
    gfx->set_depth_test(false);
    gfx->set_blend(true);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float x = float(width) - tw - 2.0f;
    gfx->set_color(0.2f, 0.2f, 0.2f, float(0.5 * alpha));
    gfx->draw_filled_rect(x, float(height) - lh - 2.0f, tw, lh);
    gfx->set_color(1.0f, 1.0f, 1.0f, float(alpha));
    fonts->draw_text(text, x, float(height) - 2.0f, font, 6);
}

} // namespace krel::sg
