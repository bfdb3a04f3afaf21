#pragma once

// The X11/GLX side of the window-system layer: the display connection shared
// with SDL, a non-fatal X error handler that remembers each thread's last
// error, and the frame-buffer configuration helpers behind pixel formats.
// Included only by the GL layer's own sources (the X headers define macros
// such as None and Bool that clash with other code).

#include <GL/glew.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace krel::gl::glx
{

// Starts the SDL video subsystem once, with Xlib made thread-safe first (worker
// threads make their contexts current on the shared display connection), and
// installs the X error handler.
bool start_video();
// The display connection of the windows (SDL's), once a window exists; else the
// one of the calling thread's current GLX context; else null.
Display* get_display();
void set_display(Display* display);

// The calling thread's last X error: "err=<code> (0x<code>) <text>".
std::string get_last_error_string();
int get_last_error_code();
void clear_last_error();
void set_last_error(int code, const std::string& text);
// Waits until the X server has handled every request, so that the errors they
// caused have reached the handler.
void sync(Display* display);

// Frame-buffer configurations. A "pixel format" of this layer is the X visual
// id of a configuration that can draw to windows; -1 is none.
int choose_visual(Display* display, const std::vector<int>& attributes);
// The visual of the plain configuration: 8-bit RGBA, 16-bit depth, double
// buffered (the descriptor used when no pixel format is given).
int plain_visual(Display* display);
GLXFBConfig find_config(Display* display, int visual_id);
int get_config_attribute(Display* display, GLXFBConfig config, int attribute);
int get_window_visual(Display* display, Window window);

// Every glXMakeCurrent of the layer goes through here, so that tests can make
// it fail. nullptr restores the real call.
using make_current_function = bool (*)(Display* display, GLXDrawable drawable, GLXContext context);
void set_make_current_function(make_current_function function);
bool make_current(Display* display, GLXDrawable drawable, GLXContext context);

// The GLX extension string of the display's default screen, or empty.
std::string get_extensions(Display* display);

} // namespace krel::gl::glx
