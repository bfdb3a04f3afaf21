#pragma once

#include "krel/gl/texture_impl.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

namespace krel::kglui
{
class event;
}

namespace krel::gl
{
class framebuffer;
}

namespace krel::video
{

// One mark of the overlay: its colour (red, green, blue, alpha, 0 to 1),
// whether it is drawn, and its name in the panel.
struct safety_bar_element
{
    std::array<double, 4> color{0.0, 0.0, 0.0, 1.0};
    bool enabled = false;
    std::string name;
};

// The framing overlay of a live video input, drawn in pixels into the
// input's own texture: a centre circle, an ellipse, title-safe marks, a centre
// cross, a border, vertical thirds, an optional background fill and the
// input's identification text. Every video input holds one, draws it each
// time its texture is fetched, and keeps it inside its XML block.
//
// Only the keys 0 to 6 are marks; other keys met in a file are kept and
// written back, but never drawn nor shown. Main thread only.
class safety_bars
{
  public:
    enum element_key : int32_t
    {
        circle = 0,
        ellipse = 1,
        title_safe = 2,
        middle_cross = 3,
        border = 4,
        thirds = 5,
        background = 6,
    };
    static constexpr int32_t element_count = 7;

    safety_bars();
    virtual ~safety_bars();
    safety_bars(const safety_bars&) = delete;
    safety_bars& operator=(const safety_bars&) = delete;

    // Reads the <safety_bars> block; a stream whose next token is not
    // "<safety_bars>" is left where it was and nothing changes.
    virtual void read(std::istream& is);
    virtual std::ostream& write(std::ostream& os) const;

    // Draws the overlay into the target (when enabled and the target holds
    // data) and returns a rectangle texture sharing the target's data.
    // Needs a current GL context; the text is the input's identification.
    gl::texture_rectangle render(const gl::texture& target, std::string text);

    // Applies an event of the panel section (ids from the section's base id).
    void on_event(const kglui::event& e);

    bool is_enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }
    bool get_display_ident() const { return display_ident_; }
    void set_display_ident(bool display) { display_ident_ = display; }
    float get_line_thickness() const { return line_thickness_; }
    void set_line_thickness(float thickness) { line_thickness_ = thickness; }
    int32_t get_base_id() const { return base_id_; }
    const std::map<int32_t, safety_bar_element>& get_elements() const { return elements_; }
    // The element of a key, made with default values when missing.
    safety_bar_element& get_element(int32_t key) { return elements_[key]; }

  private:
    void read_elements(std::istream& is, std::string& token);

    bool enabled_ = false;
    bool display_ident_ = true;
    std::map<int32_t, safety_bar_element> elements_;
    float line_thickness_ = 6.0f;
    std::unique_ptr<gl::framebuffer> framebuffer_;
    int32_t base_id_ = 0;
};

} // namespace krel::video
