#include "krel/gl/win32/glx_platform.h"

#include "krel/log_stream.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace krel::gl::glx
{

namespace
{

std::atomic<Display*> shared_display{nullptr};
std::atomic<make_current_function> make_current_override{nullptr};

thread_local int last_error_code = 0;
thread_local std::string last_error_text;

int on_x_error(Display* display, XErrorEvent* event)
{
    char text[256] = {0};
    XGetErrorText(display, event->error_code, text, sizeof(text));
    last_error_code = event->error_code;
    last_error_text = std::string(text) + " (request " + std::to_string(event->request_code) + "." +
                      std::to_string(event->minor_code) + ")";
    return 0;
}

} // namespace

bool start_video()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        XInitThreads();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            log_stream::error("gl.context") << "SDL video start-up failed : " << SDL_GetError();
            return;
        }
        // The X errors of GL calls are reported by the calls' results; the
        // default handler would end the process.
        XSetErrorHandler(on_x_error);
        started = true;
    });
    return started;
}

Display* get_display()
{
    if (Display* display = shared_display.load())
        return display;
    return glXGetCurrentDisplay();
}

void set_display(Display* display)
{
    Display* expected = nullptr;
    shared_display.compare_exchange_strong(expected, display);
}

std::string get_last_error_string()
{
    char prefix[64];
    std::snprintf(prefix, sizeof(prefix), "err=%d (0x%X) ", last_error_code, unsigned(last_error_code));
    return prefix + (last_error_code != 0 ? last_error_text : std::string("no X error"));
}

int get_last_error_code()
{
    return last_error_code;
}

void clear_last_error()
{
    last_error_code = 0;
    last_error_text.clear();
}

void set_last_error(int code, const std::string& text)
{
    last_error_code = code;
    last_error_text = text;
}

void sync(Display* display)
{
    if (display != nullptr)
        XSync(display, False);
}

int choose_visual(Display* display, const std::vector<int>& attributes)
{
    if (display == nullptr)
        return -1;
    std::vector<int> list = attributes;
    list.push_back(None);
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), list.data(), &count);
    int visual = -1;
    for (int i = 0; configs != nullptr && i < count && visual < 0; ++i)
    {
        if (XVisualInfo* info = glXGetVisualFromFBConfig(display, configs[i]))
        {
            visual = int(info->visualid);
            XFree(info);
        }
    }
    if (configs != nullptr)
        XFree(configs);
    return visual;
}

int plain_visual(Display* display)
{
    return choose_visual(display, {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                                   GLX_RGBA_BIT, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE,
                                   8, GLX_DEPTH_SIZE, 16, GLX_DOUBLEBUFFER, True});
}

GLXFBConfig find_config(Display* display, int visual_id)
{
    if (display == nullptr || visual_id < 0)
        return nullptr;
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display, DefaultScreen(display), &count);
    GLXFBConfig found = nullptr;
    for (int i = 0; configs != nullptr && i < count && found == nullptr; ++i)
    {
        int id = 0;
        int render = 0;
        glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id);
        glXGetFBConfigAttrib(display, configs[i], GLX_RENDER_TYPE, &render);
        if (id == visual_id && (render & GLX_RGBA_BIT) != 0)
            found = configs[i];
    }
    if (configs != nullptr)
        XFree(configs);
    return found;
}

int get_config_attribute(Display* display, GLXFBConfig config, int attribute)
{
    int value = 0;
    if (display != nullptr && config != nullptr)
        glXGetFBConfigAttrib(display, config, attribute, &value);
    return value;
}

int get_window_visual(Display* display, Window window)
{
    if (display == nullptr || window == 0)
        return -1;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.visual == nullptr)
        return -1;
    return int(XVisualIDFromVisual(attributes.visual));
}

void set_make_current_function(make_current_function function)
{
    make_current_override.store(function);
}

bool make_current(Display* display, GLXDrawable drawable, GLXContext context)
{
    if (make_current_function function = make_current_override.load())
        return function(display, drawable, context);
    if (display == nullptr)
    {
        set_last_error(BadDrawable, "no display connection");
        return false;
    }
    return glXMakeCurrent(display, drawable, context) == True;
}

std::string get_extensions(Display* display)
{
    if (display == nullptr)
        return {};
    const char* text = glXQueryExtensionsString(display, DefaultScreen(display));
    return text ? text : "";
}

} // namespace krel::gl::glx
