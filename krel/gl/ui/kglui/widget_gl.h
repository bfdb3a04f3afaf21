#pragma once

#include "krel/gl/ui/kglui/container.h"

#include <memory>

namespace krel::gl
{
class framebuffer;
class texture_rectangle;
} // namespace krel::gl

namespace krel::kglui
{

// A window whose content area shows a picture rendered into its own
// framebuffer by the code that owns it (begin_render, draw, end_render).
class widget_gl : public container
{
  public:
    widget_gl(const std::string& name, int32_t id, bool visible, bool has_bar, bool fixed,
              const vector2i& position);
    ~widget_gl() override;

    int32_t get_type() const override;
    // "<widget_gl>" around the container block.
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // A left press sends container event 1, a left double click 5.
    bool on_mouse(const mouse_event& state) override;
    void on_mouse_leave() override;
    // The content is the size less the margins and the title bar; the
    // children are not placed.
    void layout() override;
    // The picture in the content area.
    void draw_items(const vector2i& position, double alpha) override;

    // Binds the framebuffer with the picture (the content size) and a pixel
    // projection (y down when flip), cleared; the caller draws, then ends.
    void begin_render(bool flip, unsigned internal_format);
    void end_render();
    void set_ignore_global_brightness(bool on) { ignore_global_brightness_ = on; }

    bool ignore_global_brightness_ = true;
    std::unique_ptr<gl::texture_rectangle> picture_;
    std::unique_ptr<gl::framebuffer> framebuffer_;
};

} // namespace krel::kglui
