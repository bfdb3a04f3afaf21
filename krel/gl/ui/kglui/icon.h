#pragma once

#include "krel/gl/ui/kglui/item.h"

#include <functional>
#include <memory>

namespace krel::kglui
{

// A picture fitted into the item's rectangle (a placeholder box while it has
// no usable texture).
class icon : public item
{
  public:
    icon(const std::string& name, int32_t id);
    ~icon() override;

    int32_t get_type() const override;
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // Its texture over the rectangle (fitted with keep_aspect_), or a framed
    // placeholder with its name while it has no usable texture.
    void on_draw(const vector2i& position, double alpha) override;
    // The icon shows a texture sharing the given one's data; with resize the
    // icon takes its size (scaled for UI textures).
    void set_texture(gl::texture& texture, bool resize);

    std::unique_ptr<gl::texture> texture_;
    std::function<gl::texture*()> texture_source_;
    // Filtering of a minified picture: 0 off.
    int32_t minification_ = 0;
    bool flip_vertical_ = false;
    bool keep_aspect_ = false;
};

} // namespace krel::kglui
