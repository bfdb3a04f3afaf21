#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace krel::gl
{
class texture;
}

namespace krel::kglui
{

// The pictures the toolkit draws its controls with, by skin type and state
// (1 free, 2 hover, 3 selected). The skin owns its textures.
class skin
{
  public:
    skin() = default;
    virtual ~skin();
    skin(const skin&) = delete;
    skin& operator=(const skin&) = delete;

    // Deletes every texture.
    void clear();
    // Registers a texture under (type, state, variant); the skin owns it from
    // now on. A null or invalid texture is ignored; one already registered
    // there is reported and replaced.
    void set_texture(gl::texture* texture, int32_t type, int32_t state, int32_t variant);
    // The texture of (type, state, variant): true when the skin answers (also
    // with no texture for the types drawn without a picture); a hover or
    // selected state without a picture falls back to the free one. False
    // leaves `texture` untouched.
    bool get_texture(int32_t type, int32_t state, int32_t variant, gl::texture*& texture) const;

    // The size items take from the picture of (type, state): the scaled size
    // of a UI texture, the texel size of any other; false without a picture
    // of a positive size.
    bool get_texture_size(int32_t type, int32_t state, int32_t& width, int32_t& height) const;

    const std::string& get_name() const { return name_; }

    std::string name_;
    std::map<int32_t, std::map<int32_t, gl::texture*>> textures_;
    int32_t ui_scale_ = 4;
};

} // namespace krel::kglui
