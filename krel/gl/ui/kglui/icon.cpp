#include "krel/gl/ui/kglui/icon.h"

#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"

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
    gl::texture* shown = texture_source_ ? texture_source_() : texture_.get();
    if (shown == nullptr || !shown->is_valid())
        return;
    kglui_interface* root = kglui_interface::instance();
    root->use_texture(shown);
    root->set_draw_color(0, float(alpha), 1.0f, false);
    const vector2i size = get_size();
    draw_texture_quad(*shown, float(position.x()), float(position.y()), float(size.x()), float(size.y()),
                      false, flip_vertical_);
}

} // namespace krel::kglui
