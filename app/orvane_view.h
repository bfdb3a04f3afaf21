#pragma once

#include "krel/picture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace krel
{
class orvane_model;
namespace gl
{
class texture_rectangle;
}
} // namespace krel

namespace velkran
{
// A viewport rectangle in window pixels, origin bottom-left.
struct viewport_rect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const viewport_rect&) const = default;
};

// The parts a layout mode draws in a W x H user-interface area: the canvas and
// the 3D scene view (width 0: not drawn).
struct layout_parts
{
    viewport_rect canvas;
    viewport_rect scene;
};
layout_parts get_layout_parts(int32_t mode, int32_t width, int32_t height);

// The main view: the show's canvas and the scene side by side by layout mode,
// and the product logo in a corner, in windows whose canvas flag is set.
class orvane_view
{
  public:
    orvane_view();
    ~orvane_view();
    orvane_view(const orvane_view&) = delete;
    orvane_view& operator=(const orvane_view&) = delete;

    void set_model(krel::orvane_model* model) { orvane_model_ = model; }
    void set_size(int32_t width, int32_t height)
    {
        width_ = width;
        height_ = height;
    }
    int32_t get_width() const { return width_; }
    int32_t get_height() const { return height_; }
    bool has_logo() const { return logo_.get_width() > 0; }

    void draw(bool canvas);
    void draw_canvas(int32_t x, int32_t y, int32_t width, int32_t height);
    // The canvas of the show's first sequence (its current sub-sequence's);
    // null when there is none.
    const krel::gl::texture_rectangle* get_canvas_texture() const;

    // What the last draw put where (tests and diagnostics).
    layout_parts last_parts_;
    viewport_rect last_logo_;

  private:
    krel::orvane_model* orvane_model_ = nullptr;
    krel::picture_rgba8 logo_;
    std::unique_ptr<krel::gl::texture_rectangle> logo_texture_;
    bool logo_uploaded_ = false;
    int32_t width_ = 1920;
    int32_t height_ = 1080;
};

// A view over outputs of this server, each drawn into its own viewport.
class projector_view
{
  public:
    explicit projector_view(std::vector<int32_t> outputs);

    void set_model(krel::orvane_model* model) { orvane_model_ = model; }
    void set_size(int32_t width, int32_t height)
    {
        width_ = width;
        height_ = height;
    }
    int32_t get_width() const { return width_; }
    int32_t get_height() const { return height_; }
    const std::vector<int32_t>& get_outputs() const { return outputs_; }

    // The viewport of each output of the list (absent outputs are left out).
    std::vector<std::pair<int32_t, viewport_rect>> get_viewports(int32_t x_offset,
                                                                 int32_t window_height) const;
    void draw(int32_t x_offset, int32_t window_height);
    bool draw_output(int32_t position, int32_t output, int32_t width, int32_t height);

  private:
    int32_t width_ = 1920;
    int32_t height_ = 1080;
    krel::orvane_model* orvane_model_ = nullptr;
    std::vector<int32_t> outputs_;
};
} // namespace velkran
