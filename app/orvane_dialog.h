#pragma once

#include "krel/gl/win32/gl_window_win32_impl.h"

#include <cstdint>

namespace velkran
{
class orvane_controller;
class orvane_view;
class projector_view;
} // namespace velkran

namespace krel
{
// Windows message numbers: the controller reads keys and mouse as the window
// messages carry them.
namespace wm
{
constexpr uint32_t keydown = 0x0100;
constexpr uint32_t keyup = 0x0101;
constexpr uint32_t char_message = 0x0102;
constexpr uint32_t syskeydown = 0x0104;
constexpr uint32_t syskeyup = 0x0105;
constexpr uint32_t mousemove = 0x0200;
constexpr uint32_t lbuttondown = 0x0201;
constexpr uint32_t lbuttonup = 0x0202;
constexpr uint32_t lbuttondblclk = 0x0203;
constexpr uint32_t rbuttondown = 0x0204;
constexpr uint32_t rbuttonup = 0x0205;
constexpr uint32_t rbuttondblclk = 0x0206;
constexpr uint32_t mbuttondown = 0x0207;
constexpr uint32_t mbuttonup = 0x0208;
constexpr uint32_t mbuttondblclk = 0x0209;
constexpr uint32_t mousewheel = 0x020A;
constexpr uint32_t mousehover = 0x02A1;
// Button bits of wparam.
constexpr uint64_t mk_lbutton = 0x0001;
constexpr uint64_t mk_rbutton = 0x0002;
constexpr uint64_t mk_mbutton = 0x0010;
} // namespace wm

// The product's top-level window: the main view and the toolkit in the main
// window, a projector view in output windows. Its keys and mouse go to the
// controller.
class orvane_dialog : public gl::gl_window
{
  public:
    orvane_dialog(velkran::orvane_view* main_view, velkran::projector_view* projector,
                  velkran::orvane_controller* controller);
    ~orvane_dialog() override;

    void draw();
    void internal_draw();
    void set_fade_level(double level) { fade_level_ = level; }
    double get_fade_level() const { return fade_level_; }
    int32_t client_width() const;
    int32_t client_height() const;
    void update_cursor();
    bool wnd_proc(const SDL_Event& event) override;

    velkran::orvane_view* main_view_ = nullptr;
    velkran::projector_view* projector_view_ = nullptr;
    velkran::orvane_controller* orvane_controller_ = nullptr;
    bool canvas_flag_ = true;
    double fade_level_ = 0.0;

  private:
    void mouse_step(uint32_t message, uint64_t wparam, int64_t lparam);
    bool cursor_should_show() const;
};
} // namespace krel
