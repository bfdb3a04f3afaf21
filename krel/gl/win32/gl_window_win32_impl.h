#pragma once

#include "krel/gl/gl_window.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/noncopyable.h"

#include <cstdint>
#include <string>
#include <vector>

union SDL_Event;

namespace krel::gl
{

// The pixel format of a context type (an X visual id), or -1: type 0 always
// gives -1 (the plain format), the others what the display offers for them.
int find_pixel_format(int context_type);

// A top-level SDL window with its own rendering context. Windows are made,
// destroyed and receive their events on the main thread. Key and mouse input
// goes to the user-interface root (ui_input_target) in the toolkit's codes;
// Ctrl+Shift+Alt+F11 in any window toggles a lock that keeps key and mouse
// input from it; closing a window posts the quit request.
class gl_window : public gl_window_base, public noncopyable
{
public:
    // ShowWindow commands.
    enum show_command : int
    {
        sw_hide = 0,
        sw_shownormal = 1,
        sw_showminimized = 2,
        sw_showmaximized = 3,
        sw_shownoactivate = 4,
        sw_show = 5,
        sw_minimize = 6,
        sw_showminnoactive = 7,
        sw_showna = 8,
        sw_restore = 9,
    };

    // `style` holds SDL window flags (SDL_WINDOW_BORDERLESS, ...). A failed
    // creation leaves the window handle null; callers test has_window().
    gl_window(const std::string& name, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t style, bool show);
    ~gl_window() override;

    bool destroy() override;
    bool has_window() const override { return hwnd_ != nullptr; }
    native_window get_hwnd() const override { return hwnd_; }
    // Makes the context on the window (the window is made again when the type
    // needs another pixel format); with make_current, clears it to black once
    // and returns the result of that swap.
    bool init_context(bool vsync, int context_type, bool make_current) override;
    gl_context* get_context() override { return &context_; }
    // Returns whether the window was visible before.
    bool show_window(int show_command) override;
    bool show(bool visible) override;
    bool is_foreground() override;
    bool set_foreground() override;
    bool set_position(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) override;
    // The last requested placement (not the live window rectangle).
    void get_position(int32_t& x, int32_t& y, int32_t& width, int32_t& height) override;
    bool fit_to_display() override;
    bool set_focus() override;
    bool is_visible() override;
    bool is_minimized() override;
    // Handles one event of this window; true when handled.
    virtual bool wnd_proc(const SDL_Event& event);

    const std::string& get_name() const { return name_; }
    uint32_t get_window_id() const;

    // A new context sharing the first window's objects (or, before any window,
    // those of the calling thread's current context), drawing on a hidden
    // window of its own. It is current nowhere; the caller owns it and makes it
    // current on its thread. Null when there is nothing to share with, or when
    // the new context does not share (reported).
    static gl_context* create_shared_context(int context_type);

    // Routes one event to the window it belongs to; true when handled.
    static bool dispatch_event(const SDL_Event& event);
    // Dispatches every pending event; returns how many. `quit_requested` is
    // set when a quit request was among them.
    static int process_events(bool* quit_requested = nullptr);
    // The live windows, in creation order (main thread only).
    static const std::vector<gl_window*>& get_windows();
    static bool is_input_locked();
    static void set_input_locked(bool locked);

private:
    bool create_window(int visual);
    void forward_mouse(const SDL_Event& event);

    std::string name_;
    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t style_ = 0;
    bool shown_ = false;
    native_window hwnd_ = nullptr;
    gl_context context_;
    // The pixel format the window was made with.
    int visual_ = -1;
};

} // namespace krel::gl
