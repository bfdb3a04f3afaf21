#include "krel/gl/win32/gl_window_win32_impl.h"

#include "krel/gl/gl_settings.h"
#include "krel/gl/ui_input_target.h"
#include "krel/gl/win32/display_enumerator.h"
#include "krel/gl/win32/virtual_keys.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"

#include <GL/glew.h>

#include "krel/gl/win32/glx_platform.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace krel::gl
{

namespace
{

constexpr const char* source_name = "krel/gl/win32/gl_window_win32_impl";

std::vector<gl_window*> window_list;

// The keyboard state the input handlers read is the one of the key event
// being handled, not the one SDL has reached after translating every pending
// event (a quick Ctrl+K would otherwise be read with Ctrl already released).
void hold_event_modifiers(const SDL_Keysym& key)
{
    int mod = SDL_GetModState() & ~(KMOD_CTRL | KMOD_SHIFT | KMOD_ALT);
    mod |= key.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT);
    SDL_SetModState(SDL_Keymod(mod));
}
std::atomic<bool> input_locked{false};

std::recursive_mutex& shared_context_mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

bool debug_output_on()
{
    return get_gl_settings().debug_output;
}

// Starts the window system once: SDL video on a thread-safe Xlib, the
// double-click time of the toolkit (200 ms), and the plain pixel format every
// window is made with.
class window_class_registry
{
public:
    static window_class_registry* instance()
    {
        static std::recursive_mutex mutex;
        static window_class_registry* registry = nullptr;
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (registry == nullptr)
            registry = new window_class_registry();
        return registry;
    }

    bool is_registered() const { return registered_; }
    int get_plain_visual() const { return plain_visual_; }

private:
    window_class_registry()
    {
        SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, "200");
        if (!glx::start_video())
        {
            log_stream::info() << "unable to register krel_gl_window_class";
            return;
        }
        // Visual ids belong to the X server, so a short connection of our own
        // finds the plain one before SDL's connection is known.
        if (Display* display = XOpenDisplay(nullptr))
        {
            plain_visual_ = glx::plain_visual(display);
            XCloseDisplay(display);
        }
        registered_ = true;
    }

    bool registered_ = false;
    int plain_visual_ = -1;
};

void post_quit_message()
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void set_arrow_cursor()
{
    static SDL_Cursor* arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (arrow != nullptr)
        SDL_SetCursor(arrow);
}

uint32_t event_window_id(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_WINDOWEVENT:
        return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return event.key.windowID;
    case SDL_TEXTINPUT:
        return event.text.windowID;
    case SDL_MOUSEMOTION:
        return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return event.button.windowID;
    case SDL_MOUSEWHEEL:
        return event.wheel.windowID;
    default:
        return 0;
    }
}

// The character a key press types besides its key code, as Windows' message
// translation gives it: the control characters of Backspace, Tab, Enter and
// Escape, and Ctrl+letter. 0 for none (printable text comes as text input).
int32_t control_character(const SDL_Keysym& key)
{
    switch (key.sym)
    {
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_ESCAPE:
        return 27;
    default:
        break;
    }
    if ((key.mod & KMOD_CTRL) != 0 && (key.mod & KMOD_ALT) == 0 && key.sym >= SDLK_a && key.sym <= SDLK_z)
        return int32_t(key.sym - SDLK_a + 1);
    return 0;
}

} // namespace

int find_pixel_format(int context_type)
{
    if (debug_output_on())
        log_stream::info() << "OpenGL initializing GL Window type : " << context_type;
    if (context_type == int(context_type::standard))
        return -1;
    // GLX chooses configurations on the display itself: no probe window needed.
    window_class_registry::instance();
    gl_context probe;
    const int format = probe.check_format(nullptr, context_type);
    if (debug_output_on())
        log_stream::info() << "GL pix format: " << format;
    return format;
}

gl_window::gl_window(const std::string& name, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t style,
                     bool show)
    : name_(name), x_(x), y_(y), width_(width), height_(height), style_(style), shown_(show)
{
    window_class_registry* registry = window_class_registry::instance();
    if (create_window(registry->get_plain_visual()))
    {
        window_list.push_back(this);
        if (debug_output_on())
            log_stream::info() << "successfully created gl_window";
    }
    else
    {
        log_stream::error() << "unable to create gl_window";
    }
}

gl_window::~gl_window()
{
    destroy();
}

bool gl_window::create_window(int visual)
{
    if (!window_class_registry::instance()->is_registered())
        return false;
    if (visual >= 0)
        SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(visual).c_str());
    const uint32_t visibility = shown_ ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    const uint32_t flags = (style_ & ~uint32_t(SDL_WINDOW_SHOWN | SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL)) | visibility;
    hwnd_ = SDL_CreateWindow(name_.c_str(), x_, y_, width_, height_, flags);
    SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
    if (hwnd_ == nullptr)
        return false;
    visual_ = visual;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(hwnd_, &info) && info.subsystem == SDL_SYSWM_X11)
    {
        glx::set_display(info.info.x11.display);
        visual_ = glx::get_window_visual(info.info.x11.display, info.info.x11.window);
    }
    return true;
}

bool gl_window::destroy()
{
    context_.destroy();
    if (hwnd_ == nullptr)
        return false;
    window_list.erase(std::remove(window_list.begin(), window_list.end(), this), window_list.end());
    SDL_DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    return true;
}

bool gl_window::init_context(bool vsync, int context_type, bool make_current)
{
    const int format = find_pixel_format(context_type);
    bool result = false;
    if (has_window())
    {
        // An X window keeps the visual it was made with: a type that needs
        // another one (or the plain one again) gets the window made anew.
        const int wanted = format >= 0 ? format : window_class_registry::instance()->get_plain_visual();
        if (wanted >= 0 && wanted != visual_)
        {
            context_.destroy();
            SDL_DestroyWindow(hwnd_);
            hwnd_ = nullptr;
            if (!create_window(wanted))
            {
                window_list.erase(std::remove(window_list.begin(), window_list.end(), this), window_list.end());
                log_stream::error() << "unable to create gl_window";
                return false;
            }
        }
        result = context_.init(hwnd_, vsync, format, make_current);
        context_.set_high_precision(context_type == int(context_type::float16) ||
                                    context_type == int(context_type::rgb10_a2));
    }
    if (make_current)
    {
        context_.make_current();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_MULTISAMPLE);
        result = context_.swap_buffers();
    }
    return result;
}

bool gl_window::show_window(int show_command)
{
    if (hwnd_ == nullptr)
        return false;
    const bool was_visible = is_visible();
    switch (show_command)
    {
    case sw_hide:
        SDL_HideWindow(hwnd_);
        break;
    case sw_showminimized:
    case sw_minimize:
    case sw_showminnoactive:
        SDL_MinimizeWindow(hwnd_);
        break;
    case sw_showmaximized:
        SDL_ShowWindow(hwnd_);
        SDL_MaximizeWindow(hwnd_);
        break;
    case sw_restore:
        SDL_RestoreWindow(hwnd_);
        SDL_ShowWindow(hwnd_);
        break;
    default:
        SDL_ShowWindow(hwnd_);
        break;
    }
    // Kept for a window that is made again with another pixel format.
    shown_ = show_command != sw_hide;
    return was_visible;
}

bool gl_window::show(bool visible)
{
    return show_window(visible ? sw_shownormal : sw_hide);
}

bool gl_window::is_foreground()
{
    return hwnd_ != nullptr && SDL_GetKeyboardFocus() == hwnd_;
}

bool gl_window::set_foreground()
{
    if (hwnd_ == nullptr)
        return false;
    SDL_RaiseWindow(hwnd_);
    return true;
}

bool gl_window::set_position(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags)
{
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    if (hwnd_ == nullptr)
        return false;
    SDL_SetWindowPosition(hwnd_, x, y);
    SDL_SetWindowSize(hwnd_, width, height);
    return true;
}

void gl_window::get_position(int32_t& x, int32_t& y, int32_t& width, int32_t& height)
{
    x = x_;
    y = y_;
    width = width_;
    height = height_;
}

bool gl_window::fit_to_display()
{
    output_layout layout;
    display_enumerator::instance()->get_layout(layout);
    if (!layout.empty() && !layout.front().regions.empty())
    {
        x_ = 0;
        y_ = 0;
        width_ = layout.front().regions.front()[0];
        height_ = layout.front().regions.front()[1];
    }
    return set_position(x_, y_, width_, height_, 0);
}

bool gl_window::set_focus()
{
    return hwnd_ != nullptr && SDL_SetWindowInputFocus(hwnd_) == 0;
}

bool gl_window::is_visible()
{
    return hwnd_ != nullptr && (SDL_GetWindowFlags(hwnd_) & SDL_WINDOW_SHOWN) != 0;
}

bool gl_window::is_minimized()
{
    return hwnd_ != nullptr && (SDL_GetWindowFlags(hwnd_) & SDL_WINDOW_MINIMIZED) != 0;
}

uint32_t gl_window::get_window_id() const
{
    return hwnd_ != nullptr ? SDL_GetWindowID(hwnd_) : 0;
}

bool gl_window::wnd_proc(const SDL_Event& event)
{
    ui_input_target* root = get_ui_input_target();
    switch (event.type)
    {
    case SDL_WINDOWEVENT:
        switch (event.window.event)
        {
        case SDL_WINDOWEVENT_CLOSE:
            post_quit_message();
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            set_arrow_cursor();
            return true;
        default:
            return false;
        }
    case SDL_KEYDOWN:
    {
        const SDL_Keysym& key = event.key.keysym;
        hold_event_modifiers(key);
        const int32_t virtual_key = to_virtual_key(key);
        const bool all_modifiers =
            (key.mod & KMOD_CTRL) != 0 && (key.mod & KMOD_SHIFT) != 0 && (key.mod & KMOD_ALT) != 0;
        if (all_modifiers && virtual_key == vk::f11)
        {
            set_input_locked(!is_input_locked());
            return true;
        }
        if (!is_input_locked() && root != nullptr)
        {
            int32_t state = 1;
            root->handle_key(virtual_key, &state);
        }
        // Characters reach the user interface also while input is locked.
        if (const int32_t character = control_character(key); character != 0 && root != nullptr)
            root->handle_char(character);
        return true;
    }
    case SDL_KEYUP:
        hold_event_modifiers(event.key.keysym);
        if (!is_input_locked() && root != nullptr)
        {
            int32_t state = 3;
            root->handle_key(to_virtual_key(event.key.keysym), &state);
        }
        return true;
    case SDL_TEXTINPUT:
        if (root != nullptr)
            for (char byte : utf8_to_windows_1252(event.text.text))
                root->handle_char(int32_t(static_cast<unsigned char>(byte)));
        return true;
    case SDL_MOUSEBUTTONDOWN:
    {
        const uint8_t button = event.button.button;
        if (button != SDL_BUTTON_LEFT && button != SDL_BUTTON_MIDDLE && button != SDL_BUTTON_RIGHT)
            return false;
        // The second click of a pair is a double click; only the left button
        // has one, the others' double clicks are not handled.
        if (event.button.clicks >= 2 && event.button.clicks % 2 == 0 && button != SDL_BUTTON_LEFT)
            return false;
        SDL_CaptureMouse(SDL_TRUE);
        forward_mouse(event);
        return true;
    }
    case SDL_MOUSEBUTTONUP:
    {
        const uint8_t button = event.button.button;
        if (button != SDL_BUTTON_LEFT && button != SDL_BUTTON_MIDDLE && button != SDL_BUTTON_RIGHT)
            return false;
        SDL_CaptureMouse(SDL_FALSE);
        forward_mouse(event);
        return true;
    }
    case SDL_MOUSEMOTION:
        forward_mouse(event);
        return true;
    case SDL_MOUSEWHEEL:
        // Only the vertical wheel is handled.
        if (event.wheel.y == 0)
            return false;
        forward_mouse(event);
        return true;
    default:
        return false;
    }
}

void gl_window::forward_mouse(const SDL_Event& event)
{
    ui_input_target* root = get_ui_input_target();
    if (is_input_locked() || root == nullptr)
        return;
    switch (event.type)
    {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        const int32_t button =
            event.button.button == SDL_BUTTON_LEFT ? 0 : (event.button.button == SDL_BUTTON_MIDDLE ? 1 : 2);
        int32_t state = event.type == SDL_MOUSEBUTTONDOWN ? 0 : 1;
        if (event.type == SDL_MOUSEBUTTONDOWN && button == 0 && event.button.clicks >= 2 &&
            event.button.clicks % 2 == 0)
            state = 4;
        root->handle_mouse_button(event.button.x, event.button.y, button, state);
        break;
    }
    case SDL_MOUSEMOTION:
        if ((event.motion.state & (SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_RMASK)) != 0)
            root->handle_mouse_button(event.motion.x, event.motion.y, -1, -1);
        else
            root->handle_mouse_move(event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEWHEEL:
    {
        // SDL gives the pointer position in the window already.
        int32_t delta = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            delta = -delta;
        root->handle_mouse_button(event.wheel.mouseX, event.wheel.mouseY, 1, delta > 0 ? 5 : 6);
        break;
    }
    default:
        break;
    }
}

gl_context* gl_window::create_shared_context(int context_type)
{
    std::lock_guard<std::recursive_mutex> lock(shared_context_mutex());
    native_context share_with = nullptr;
    if (!window_list.empty() && window_list.front() != nullptr)
        share_with = window_list.front()->context_.get_render_context();
    else if (gl_context* current = gl_context::get_current_context())
        share_with = current->get_render_context();
    else
        return nullptr;

    auto* context = new gl_context();
    const bool made = context->init_hidden(find_pixel_format(context_type));
    // GLX shares objects only when a context is made: check that it did.
    const bool shared = made && gl_context::shares_objects(share_with, context->get_render_context());
    if (!report_assertion(shared, "share_context_result", source_name, __LINE__))
    {
        log_stream::error() << "create_shared_context() : the new context does not share the objects of the main "
                               "context ; no context is returned.";
        delete context;
        return nullptr;
    }
    return context;
}

bool gl_window::dispatch_event(const SDL_Event& event)
{
    const uint32_t id = event_window_id(event);
    if (id == 0)
        return false;
    for (gl_window* window : window_list)
    {
        if (window == nullptr || window->get_window_id() != id)
            continue;
        try
        {
            return window->wnd_proc(event);
        }
        catch (const std::exception& error)
        {
            log_stream::error() << "Main Thread : exception during gl_window_manager::window_event_callback() - "
                                << error.what();
        }
        catch (...)
        {
            log_stream::error() << "Main Thread : exception during gl_window_manager::window_event_callback()";
        }
        return false;
    }
    return false;
}

int gl_window::process_events(bool* quit_requested)
{
    int count = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        ++count;
        if (event.type == SDL_QUIT && quit_requested != nullptr)
            *quit_requested = true;
        dispatch_event(event);
    }
    return count;
}

const std::vector<gl_window*>& gl_window::get_windows()
{
    return window_list;
}

bool gl_window::is_input_locked()
{
    return input_locked.load();
}

void gl_window::set_input_locked(bool locked)
{
    input_locked.store(locked);
}

} // namespace krel::gl
