#pragma once

#include "krel/gl/gl_context.h"

#include <cstdint>

namespace krel::gl
{

// A top-level window that owns one rendering context.
class gl_window_base
{
public:
    virtual ~gl_window_base() = default;
    virtual bool destroy() = 0;
    virtual bool has_window() const = 0;
    virtual native_window get_hwnd() const = 0;
    virtual bool init_context(bool vsync, int context_type, bool make_current) = 0;
    virtual gl_context* get_context() = 0;
    virtual bool show_window(int show_command) = 0;
    virtual bool show(bool visible) = 0;
    virtual bool is_foreground() = 0;
    virtual bool set_foreground() = 0;
    virtual bool set_position(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) = 0;
    virtual void get_position(int32_t& x, int32_t& y, int32_t& width, int32_t& height) = 0;
    virtual bool fit_to_display() = 0;
    virtual bool set_focus() = 0;
    virtual bool is_visible() = 0;
    virtual bool is_minimized() = 0;
};

} // namespace krel::gl
