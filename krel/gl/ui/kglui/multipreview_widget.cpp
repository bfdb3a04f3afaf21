#include "krel/gl/ui/kglui/multipreview_widget.h"

#include "krel/gl/cg/cg_program.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/widget_gl.h"

#include <GL/glew.h>

namespace krel::kglui
{

namespace
{

constexpr int32_t kernel_parameter = 8;

} // namespace

multipreview_widget::multipreview_widget(const std::string& name, int32_t id, int32_t cell_id, bool visible,
                                         bool has_bar, bool fixed)
    : widget(name, id, visible, has_bar, fixed, {0, 0}), cell_id_(cell_id)
{
    layout_mode_ = 2;
    set_spacing(2);
    update_bar_size();
}

multipreview_widget::~multipreview_widget() = default;

int32_t multipreview_widget::get_type() const
{
    return type_code;
}

void multipreview_widget::set_preview_count(int32_t count)
{
    const std::vector<item*> cells = get_items();
    if (count < 0 || size_t(count) == cells.size())
        return;
    for (size_t i = size_t(count); i < cells.size(); ++i)
        remove_item(cells[i], true);
    for (size_t i = cells.size(); i < size_t(count); ++i)
    {
        auto* cell = new widget_gl("", cell_id_, true, false, true, {0, 0});
        cell->set_size(preview_size_.first, preview_size_.second);
        add_item(cell);
    }
}

void multipreview_widget::set_preview_size(const std::pair<int32_t, int32_t>& size)
{
    if (size == preview_size_)
        return;
    preview_size_ = size;
    update_size();
}

std::string multipreview_widget::size_text(const std::pair<int32_t, int32_t>& size, int32_t rate)
{
    std::string text = std::to_string(size.first) + "x" + std::to_string(size.second);
    if (rate > 0)
        text += "@" + std::to_string(rate);
    return text;
}

void multipreview_widget::set_preview(gl::texture* texture, const std::pair<int32_t, int32_t>& size, int32_t rate,
                                      const std::string& caption, int32_t number, int32_t index, bool highlighted)
{
    const std::vector<item*> cells = get_items();
    if (index < 0 || size_t(index) >= cells.size())
        return;
    auto* cell = dynamic_cast<widget_gl*>(cells[size_t(index)]);
    if (cell == nullptr)
        return;
    cell->set_string_id(std::to_string(number));
    cell->set_size(preview_size_.first, preview_size_.second);
    cell->layout();

    // Cells scrolled out of the view are skipped before anything is drawn.
    const int32_t view_bottom = size_.y() - get_scroll_offset();
    const int32_t top = cell->position_.y();
    const int32_t bottom = top + cell->get_height();
    if (top > view_bottom || bottom < -get_scroll_offset())
        return;

    const std::string bottom_text = size_text(size, rate);
    const bool valid = texture != nullptr && texture->is_valid();
    kglui_interface* root = kglui_interface::instance();
    gl::GFX* gfx = gl::GFX::instance();
    glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    cell->begin_render(true, valid ? texture->get_format() : GL_RGB);
    const int32_t cw = cell->content_size_.x();
    const int32_t ch = cell->content_size_.y();
    const int32_t tw = valid ? texture->get_width() : 0;
    const int32_t th = valid ? texture->get_height() : 0;
    gfx->push_ortho(0.0, 1.0, 1.0, 0.0, -1.0, 1.0);
    // Empty textures or cells leave the background: fitting divides by both sizes.
    if (valid && tw > 0 && th > 0 && cw > 0 && ch > 0)
    {
        const int32_t mode_before = root->drawing_mode_;
        root->use_texture(texture);
        root->set_draw_color(0, 1.0f, 1.0f, true);
        gl::cg::fragment_program& program = root->get_ui_program();
        const bool filtered = filter_ != 0 && (cw < tw || ch < th) && program.is_loaded();
        if (filtered)
            program.set_parameter_3d(kernel_parameter, cw < tw ? float(tw) / float(cw) : 1.0f,
                                     ch < th ? float(th) / float(ch) : 1.0f, float(filter_));
        if (tw > th)
        {
            const float h = float(th) / float(tw);
            draw_texture_quad(*texture, 0.0f, 0.5f - h * 0.5f, 1.0f, h, false, false);
        }
        else
        {
            const float w = float(tw) / float(th);
            draw_texture_quad(*texture, 0.5f - w * 0.5f, 0.0f, w, 1.0f, false, false);
        }
        if (filtered)
            program.set_parameter_3d(kernel_parameter, 0.0f, 0.0f, 0.0f);
        texture->unbind();
        glDisable(texture->get_target());
        root->set_drawing_mode(mode_before);
        glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    }
    else if (!valid)
        gfx->draw_filled_rect(0.0f, 0.0f, 1.0f, 1.0f);
    gfx->pop_projection();
    gfx->pop_modelview();

    if (show_top_text_ || show_bottom_text_)
    {
        gfx->push_ortho(0.0, double(cw), double(ch), 0.0, -1.0, 1.0);
        gl::state_keeper keep_blend(gl::gs_blend);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        const bool flag_before = root->text_flag_;
        root->text_flag_ = true;
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        font_manager* fonts = font_manager::instance();
        font_description font;
        font.name = "default_font";
        if (show_top_text_)
            fonts->draw_text(caption, 5.0f, 5.0f, font, 0);
        if (show_bottom_text_)
            fonts->draw_text(bottom_text, float(cw - 5), float(ch - 5), font, 8);
        root->text_flag_ = flag_before;
        glDisable(GL_BLEND);
        gfx->pop_projection();
        gfx->pop_modelview();
    }

    float width_before = 1.0f;
    glGetFloatv(GL_LINE_WIDTH, &width_before);
    glLineWidth(highlighted ? 2.0f : 1.0f);
    if (highlighted)
        glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    else
        glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    gl::gl_vertex_array<gl::gl_vertex_v2f> border(true);
    if (border.init(8, GL_STREAM_DRAW))
        if (gl::gl_vertex_v2f* v = border.map_buffer())
        {
            const float r = float(cw), b = float(ch);
            const gl::gl_vertex_v2f corners[8] = {{0, 0}, {r, 0}, {r, 0}, {r, b}, {r, b}, {0, b}, {0, b}, {0, 0}};
            for (int k = 0; k < 8; ++k)
                v[k] = corners[k];
            border.unmap_buffer();
            border.draw_arrays(GL_LINES, 0, 8);
        }
    glLineWidth(width_before);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    cell->end_render();
}

} // namespace krel::kglui
