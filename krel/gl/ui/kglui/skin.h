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
// (1 free, 2 hover, 3 selected). The skin owns its textures. UI thread only,
// with the interface's GL context current for loading.
class skin
{
  public:
    skin() = default;
    virtual ~skin();
    skin(const skin&) = delete;
    skin& operator=(const skin&) = delete;

    // Replaces the whole set by the pictures of skin_file_table found in the
    // directory (an empty directory: the bare file names, relative to the
    // working directory). Missing files are not reported here: the first
    // drawing that asks for them is.
    void load(const std::string& directory);
    // One picture: registered under (type, state, variant 0) when the file
    // is a readable PNG; nothing happens when no file is there.
    void load_texture(const std::string& path, int32_t type, int32_t state, int32_t scale);
    // Deletes every texture.
    void clear();
    // Registers a texture under (type, state, variant); the skin owns it from
    // now on. A null or invalid texture is ignored; one already registered
    // there is reported and replaced.
    void set_texture(gl::texture* texture, int32_t type, int32_t state, int32_t variant);
    // The texture of (type, state, variant): true when the skin answers (also
    // with no texture for the types drawn without a picture); a hover or
    // selected state without a picture falls back to the free one. False
    // leaves `texture` untouched and reports the missing picture (once per
    // key for the run, or at most every 10 s for a type the table lacks).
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
