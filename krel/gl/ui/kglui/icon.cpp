#include "krel/gl/ui/kglui/icon.h"

#include "krel/gl/texture_impl.h"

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

} // namespace krel::kglui
