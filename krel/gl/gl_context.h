#pragma once

struct SDL_Window;
struct __GLXcontextRec;

namespace krel::gl
{

class gl_context;

// The window-system handles of this platform: an SDL window, the X drawable a
// context draws to (a window, or a hidden window for worker contexts) and the
// GLX context.
using native_window = SDL_Window*;
using native_drawable = unsigned long;
using native_context = __GLXcontextRec*;

// The framebuffer layouts a window can ask for (passed as int). float16 and
// rgb10_a2 are the high-precision types.
enum class context_type : int
{
    standard = 0,
    multisample = 1, // 4 samples
    float16 = 2,     // RGBA 16-bit floating point
    rgb10_a2 = 3,    // 10-bit colour, 2-bit alpha
};

// One rendering context bound to one window.
class gl_context_base
{
public:
    virtual ~gl_context_base() = default;
    // Creates the context on the window; `pixel_format` comes from check_format,
    // or is negative for the plain format. Returns what set_vsync returns.
    virtual bool init(native_window window, bool vsync, int pixel_format, bool make_current) = 0;
    // The pixel format of the type, or -1.
    virtual int check_format(native_window window, int context_type) = 0;
    virtual bool share_lists(gl_context* other) = 0;
    virtual void destroy() = 0;
    virtual bool make_current() = 0;
    virtual bool release_current() = 0;
    virtual bool swap_buffers() = 0;
    virtual bool get_vsync() = 0;
    virtual bool set_vsync(bool on) = 0;
    virtual native_drawable get_hdc() const = 0;
    virtual native_context get_render_context() const = 0;
};

} // namespace krel::gl
