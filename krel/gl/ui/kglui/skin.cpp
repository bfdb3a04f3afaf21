#include "krel/gl/ui/kglui/skin.h"

#include "krel/gl/texture_impl.h"
#include "krel/krel_assert.h"

namespace krel::kglui
{

namespace
{

int32_t key_of(int32_t type, int32_t state)
{
    return type * 4 + state;
}

// Skin types drawn without a picture: found, and no texture.
bool has_no_picture(int32_t type)
{
    return type == 4 || type == 5 || type == 46 || type == 54 || type == 68 || type == 137;
}

} // namespace

skin::~skin()
{
    clear();
}

void skin::clear()
{
    for (auto& [key, variants] : textures_)
        for (auto& [variant, texture] : variants)
            delete texture;
    textures_.clear();
}

void skin::set_texture(gl::texture* texture, int32_t type, int32_t state, int32_t variant)
{
    if (texture == nullptr || !texture->is_valid())
        return;
    gl::texture*& slot = textures_[key_of(type, state)][variant];
    if (slot != nullptr)
    {
        report_assertion(false, "0", "krel/gl/ui/kglui/skin", __LINE__,
                         "skin::set_texture : texture already exists");
        if (slot != texture)
            delete slot;
    }
    slot = texture;
}

bool skin::get_texture(int32_t type, int32_t state, int32_t variant, gl::texture*& texture) const
{
    if (has_no_picture(type))
    {
        texture = nullptr;
        return true;
    }
    auto found = textures_.find(key_of(type, state));
    if (found == textures_.end() && (state == 2 || state == 3))
        found = textures_.find(key_of(type, 1));
    if (found == textures_.end())
        return false;
    auto v = found->second.find(variant);
    if (v == found->second.end())
    {
        texture = nullptr;
        return false;
    }
    texture = v->second;
    return true;
}

bool skin::get_texture_size(int32_t type, int32_t state, int32_t& width, int32_t& height) const
{
    gl::texture* texture = nullptr;
    if (!get_texture(type, state, 0, texture) || texture == nullptr)
        return false;
    if (auto* ui = dynamic_cast<gl::texture_ui*>(texture))
    {
        width = ui->get_scaled_width();
        height = ui->get_scaled_height();
    }
    else
    {
        width = texture->get_width();
        height = texture->get_height();
    }
    return width > 0 && height > 0;
}

} // namespace krel::kglui
