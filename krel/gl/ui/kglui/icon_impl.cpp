#include "krel/gl/cg/cg_program.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace krel::kglui
{

icon::icon(const std::string& name, int32_t id)
    : item(name, id), texture_(std::make_unique<gl::texture_2d>(false))
{
}

icon::~icon() = default;

int32_t icon::get_type() const
{
    return item_type::icon;
}

void icon::set_texture(gl::texture& texture, bool resize)
{
    texture_.reset(texture.clone());
    if (!texture_)
        texture_ = std::make_unique<gl::texture_2d>(false);
    if (!resize)
        return;
    if (auto* ui = dynamic_cast<gl::texture_ui*>(texture_.get()))
        set_size(ui->get_scaled_width(), ui->get_scaled_height());
    else
        set_size(texture_->get_width(), texture_->get_height());
}

void icon::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("icon::on_draw()");
    if (texture_source_)
    {
        gl::texture* source = texture_source_();
        texture_.reset(source != nullptr ? source->clone() : nullptr);
        if (!texture_)
            texture_ = std::make_unique<gl::texture_2d>(false);
    }
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = get_size();
    const float x = float(position.x());
    const float y = float(position.y());
    const float w = float(size.x());
    const float h = float(size.y());
    gl::texture* shown = texture_.get();
    if (shown == nullptr || !shown->is_valid())
    {
        if (auto_colors_)
        {
            fill_rect(x, y, x + w, y + h, {0, 0, 0, 1}, 4, alpha, 1.0f);
            fill_rect(x + 1, y + 1, x + w - 1, y + h - 1, {1, 1, 1, 1}, 4, alpha, 0.6f);
        }
        else
        {
            fill_rect(x, y, x + w, y + h, color_, 4, alpha * 0.8, 1.0f);
            fill_rect(x + 1, y + 1, x + w - 1, y + h - 1, second_color_, 4, alpha, 1.0f);
        }
        if (show_label_ && !label_.empty())
        {
            const int32_t line_height = font_manager::instance()->get_line_height(font_);
            const int32_t text_width = font_manager::instance()->get_text_width(label_, font_);
            root->draw_text(text_cache_, float(position.x() + (size.x() - 2) / 2 - text_width / 2),
                            float(position.y() + (size.y() - 2) / 2 + line_height / 2), label_, float(alpha),
                            font_);
        }
        return;
    }
    gl::cg::fragment_program* previous = root->get_current_program();
    root->use_texture(shown);
    root->set_draw_color(0, float(alpha), 1.0f, true);
    float tw = float(shown->get_width());
    float th = float(shown->get_height());
    if (auto* ui = dynamic_cast<gl::texture_ui*>(shown))
    {
        tw = float(ui->get_scaled_width());
        th = float(ui->get_scaled_height());
    }
    gl::cg::fragment_program* program = root->get_current_program();
    const bool minified =
        minification_ != 0 && (w < tw || h < th) && program != nullptr && program->is_loaded();
    if (minified)
        program->set_parameter_3d(8, w < tw ? tw / w : 1.0f, h < th ? th / h : 1.0f, float(minification_));
    float dx = 0.0f;
    float dy = 0.0f;
    float dw = w;
    float dh = h;
    if (keep_aspect_ && tw > 0.0f && th > 0.0f && w > 0.0f && h > 0.0f)
    {
        const float scale = std::min(w / tw, h / th);
        dw = tw * scale;
        dh = th * scale;
        dx = (w - dw) * 0.5f;
        dy = (h - dh) * 0.5f;
    }
    draw_texture_quad(*shown, x + dx, y + dy, dw, dh, false, flip_vertical_);
    if (minified)
        program->set_parameter_3d(8, 0.0f, 0.0f, 0.0f);
    root->use_texture(nullptr);
    (void)previous;
}

std::ostream& icon::write(std::ostream& os) const
{
    os << "<icon>\n";
    os << "<icon_item> ";
    item::write(os);
    os << " </icon_item> ";
    os << "</icon>\n";
    return os;
}

void icon::read(std::istream& is)
{
    if (!open_block(is, "<icon>"))
        return;
    constexpr const char* source = "krel/gl/ui/kglui/icon_impl";
    std::string token;
    while (is >> token && token != "</icon>")
        if (token == "<icon_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</icon_item>", source);
        }
    report_assertion(token == "</icon>", "token == \"</icon>\"", source, __LINE__);
}

} // namespace krel::kglui
