#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace krel::gl
{
class gl_window;
class texture_rectangle;
} // namespace krel::gl

namespace krel::win32
{
// The start-up picture: a borderless window centred on the first display,
// showing a background picture with named text fields over it, fading in when
// shown and out when hidden. Drawn with OpenGL; without a compositor the
// fades blend over black. One instance at a time; main thread only.
class splash_screen
{
  public:
    static constexpr int64_t fade_duration_ms = 300;

    splash_screen();
    ~splash_screen();
    splash_screen(const splash_screen&) = delete;
    splash_screen& operator=(const splash_screen&) = delete;

    // A PNG file; false when it cannot be read (the splash then shows nothing).
    bool set_background(const std::string& path);
    // Colour RGBA 0..1; rectangle in background pixels; horizontal alignment
    // 0 left, 1 centre, 2 right; vertical 0 bottom, 1 centre, other top;
    // word_wrap clear: one line, cut with an ellipsis; style bits 1 bold,
    // 2 italic, 4 underline, 8 strike-out.
    void add_text_field(const std::string& name, const std::array<float, 4>& color, const std::string& face,
                        int32_t height, int32_t x, int32_t y, int32_t width, int32_t height_in_pixels,
                        int32_t horizontal_alignment, int32_t vertical_alignment, bool word_wrap,
                        int32_t style);
    // Sets the text of a known field (unknown names are ignored) and redraws.
    void set_text(const std::string& name, const std::string& text);
    std::string get_text(const std::string& name) const;
    void show();
    void hide();
    bool is_shown() const { return window_ != nullptr; }
    uint8_t get_alpha() const { return alpha_; }

    // The lines a field's text is drawn as (word-wrapped or elided).
    std::vector<std::string> layout_text(const std::string& name) const;

    // The fades' clock (milliseconds); monotonic unless a test gives its own.
    void set_clock(std::function<int64_t()> clock_ms) { clock_ms_ = std::move(clock_ms); }

  private:
    struct text_field
    {
        std::string name;
        std::string text;
        std::string face;
        int32_t font_height = 0;
        std::array<float, 4> color{1, 1, 1, 1};
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t horizontal = 0;
        int32_t vertical = 2;
        bool word_wrap = false;
        int32_t style = 0;
    };

    void redraw();
    void fade_to(uint8_t target);
    const text_field* find(const std::string& name) const;

    std::unique_ptr<gl::gl_window> window_;
    std::unique_ptr<gl::texture_rectangle> background_;
    std::vector<uint8_t> background_pixels_;
    int32_t background_width_ = 0;
    int32_t background_height_ = 0;
    std::vector<text_field> text_fields_;
    uint8_t alpha_ = 0;
    bool primary_ = false;
    std::function<int64_t()> clock_ms_;
};
} // namespace krel::win32
