#include "krel/system/desktop_control.h"

#include "krel/log_manager_impl.h"

#include <SDL2/SDL.h>

namespace krel::system
{

namespace
{

void log_info(const std::string& text)
{
    log_manager::instance()->add_message(text, log_level_info, "system.desktop",
                                         timing::date_time(timing::date_time::now), "");
}

bool video_ready() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// Windows virtual-key codes of the keys the program sends, as SDL scan codes.
SDL_Scancode scancode_of(int32_t key)
{
    if (key >= 'A' && key <= 'Z')
        return SDL_Scancode(SDL_SCANCODE_A + (key - 'A'));
    if (key >= '1' && key <= '9')
        return SDL_Scancode(SDL_SCANCODE_1 + (key - '1'));
    if (key >= 0x61 && key <= 0x69)
        return SDL_Scancode(SDL_SCANCODE_KP_1 + (key - 0x61));
    if (key >= 0x70 && key <= 0x7B)
        return SDL_Scancode(SDL_SCANCODE_F1 + (key - 0x70));
    switch (key)
    {
    case '0': return SDL_SCANCODE_0;
    case 0x08: return SDL_SCANCODE_BACKSPACE;
    case 0x09: return SDL_SCANCODE_TAB;
    case 0x0D: return SDL_SCANCODE_RETURN;
    case 0x10:
    case 0xA0: return SDL_SCANCODE_LSHIFT;
    case 0xA1: return SDL_SCANCODE_RSHIFT;
    case 0x11:
    case 0xA2: return SDL_SCANCODE_LCTRL;
    case 0xA3: return SDL_SCANCODE_RCTRL;
    case 0x12:
    case 0xA4: return SDL_SCANCODE_LALT;
    case 0xA5: return SDL_SCANCODE_RALT;
    case 0x13: return SDL_SCANCODE_PAUSE;
    case 0x14: return SDL_SCANCODE_CAPSLOCK;
    case 0x1B: return SDL_SCANCODE_ESCAPE;
    case 0x20: return SDL_SCANCODE_SPACE;
    case 0x21: return SDL_SCANCODE_PAGEUP;
    case 0x22: return SDL_SCANCODE_PAGEDOWN;
    case 0x23: return SDL_SCANCODE_END;
    case 0x24: return SDL_SCANCODE_HOME;
    case 0x25: return SDL_SCANCODE_LEFT;
    case 0x26: return SDL_SCANCODE_UP;
    case 0x27: return SDL_SCANCODE_RIGHT;
    case 0x28: return SDL_SCANCODE_DOWN;
    case 0x2D: return SDL_SCANCODE_INSERT;
    case 0x2E: return SDL_SCANCODE_DELETE;
    case 0x60: return SDL_SCANCODE_KP_0;
    case 0x6A: return SDL_SCANCODE_KP_MULTIPLY;
    case 0x6B: return SDL_SCANCODE_KP_PLUS;
    case 0x6D: return SDL_SCANCODE_KP_MINUS;
    case 0x6E: return SDL_SCANCODE_KP_PERIOD;
    case 0x6F: return SDL_SCANCODE_KP_DIVIDE;
    case 0xBA: return SDL_SCANCODE_SEMICOLON;
    case 0xBB: return SDL_SCANCODE_EQUALS;
    case 0xBC: return SDL_SCANCODE_COMMA;
    case 0xBD: return SDL_SCANCODE_MINUS;
    case 0xBE: return SDL_SCANCODE_PERIOD;
    case 0xBF: return SDL_SCANCODE_SLASH;
    case 0xC0: return SDL_SCANCODE_GRAVE;
    case 0xDB: return SDL_SCANCODE_LEFTBRACKET;
    case 0xDC: return SDL_SCANCODE_BACKSLASH;
    case 0xDD: return SDL_SCANCODE_RIGHTBRACKET;
    case 0xDE: return SDL_SCANCODE_APOSTROPHE;
    default: return SDL_SCANCODE_UNKNOWN;
    }
}

SDL_SystemCursor system_cursor_of(int32_t id, bool& known)
{
    known = true;
    switch (id)
    {
    case 32512: return SDL_SYSTEM_CURSOR_ARROW;
    case 32513: return SDL_SYSTEM_CURSOR_IBEAM;
    case 32514: return SDL_SYSTEM_CURSOR_WAIT;
    case 32515: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 32516: return SDL_SYSTEM_CURSOR_ARROW; // up arrow: no such shape here
    case 32642: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case 32643: return SDL_SYSTEM_CURSOR_SIZENESW;
    case 32644: return SDL_SYSTEM_CURSOR_SIZEWE;
    case 32645: return SDL_SYSTEM_CURSOR_SIZENS;
    case 32646: return SDL_SYSTEM_CURSOR_SIZEALL;
    case 32648: return SDL_SYSTEM_CURSOR_NO;
    case 32649: return SDL_SYSTEM_CURSOR_HAND;
    case 32650: return SDL_SYSTEM_CURSOR_WAITARROW;
    case 32651: return SDL_SYSTEM_CURSOR_ARROW; // help: no such shape here
    default:
        known = false;
        // The program's own cursors (147-150) are drawn for moving and
        // sizing in the editors; the system's move shape stands in for them.
        return SDL_SYSTEM_CURSOR_SIZEALL;
    }
}

SDL_Window* focused_window()
{
    SDL_Window* window = SDL_GetMouseFocus();
    return window ? window : SDL_GetKeyboardFocus();
}

} // namespace

void hide_taskbar() { log_info("Task bar : there is no task bar to hide on this platform."); }

void show_taskbar() { log_info("Task bar : there is no task bar to show on this platform."); }

bool is_composition_enabled() { return false; }

int32_t set_composition(bool enable)
{
    log_info(std::string("Desktop composition : nothing to switch ") + (enable ? "on" : "off") +
             " on this platform.");
    return 0;
}

bool set_desktop_color(int32_t red, int32_t green, int32_t blue)
{
    log_info("Desktop colour : the desktop background is not set on this platform (" + std::to_string(red & 0xFF) +
             ", " + std::to_string(green & 0xFF) + ", " + std::to_string(blue & 0xFF) + ").");
    return false;
}

// ---------------------------------------------------------------------------

cursor_manager::~cursor_manager()
{
    if (!video_ready())
        return;
    for (auto& entry : cursors_)
        SDL_FreeCursor(entry.second);
}

void cursor_manager::get_cursor_pos(int32_t& x, int32_t& y)
{
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    x = gx;
    y = gy;
}

bool cursor_manager::set_cursor_pos(int32_t x, int32_t y)
{
    SDL_Window* window = video_ready() ? focused_window() : nullptr;
    if (!window)
        return false;
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    SDL_WarpMouseInWindow(window, x - wx, y - wy);
    return true;
}

void cursor_manager::set_cursor_pos_in_window(int32_t x, int32_t y, SDL_Window* window)
{
    if (window && video_ready())
        SDL_WarpMouseInWindow(window, x, y);
}

void cursor_manager::hide_cursor()
{
    if (video_ready() && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE)
        SDL_ShowCursor(SDL_DISABLE);
}

void cursor_manager::show_cursor()
{
    if (video_ready() && SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE)
        SDL_ShowCursor(SDL_ENABLE);
}

void cursor_manager::set_cursor(int32_t id)
{
    if (!video_ready())
        return;
    auto found = cursors_.find(id);
    if (found == cursors_.end())
    {
        bool known = false;
        SDL_Cursor* cursor = SDL_CreateSystemCursor(system_cursor_of(id, known));
        if (!cursor)
            return;
        found = cursors_.emplace(id, cursor).first;
    }
    SDL_SetCursor(found->second);
}

void cursor_manager::click(int32_t button)
{
    static const uint8_t buttons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT};
    if (button < 0 || button > 2 || !video_ready())
        return;
    SDL_Window* window = focused_window();
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    for (const Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)})
    {
        SDL_Event event{};
        event.button.type = type;
        event.button.windowID = window ? SDL_GetWindowID(window) : 0;
        event.button.button = buttons[button];
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        SDL_PushEvent(&event);
    }
}

// ---------------------------------------------------------------------------

key_modifiers_state get_modifier_keys()
{
    const SDL_Keymod mod = SDL_GetModState();
    key_modifiers_state state;
    state.ctrl_down = (mod & KMOD_CTRL) != 0;
    state.alt_down = (mod & KMOD_ALT) != 0;
    state.shift_down = (mod & KMOD_SHIFT) != 0;
    return state;
}

bool set_modifier_keys(bool ctrl, bool shift, bool alt)
{
    int mod = SDL_GetModState() & ~(KMOD_CTRL | KMOD_SHIFT | KMOD_ALT);
    if (ctrl)
        mod |= KMOD_LCTRL;
    if (shift)
        mod |= KMOD_LSHIFT;
    if (alt)
        mod |= KMOD_LALT;
    SDL_SetModState(SDL_Keymod(mod));
    return true;
}

uint32_t send_key(int32_t virtual_key, int32_t action)
{
    const SDL_Scancode scancode = scancode_of(virtual_key);
    if (scancode == SDL_SCANCODE_UNKNOWN || SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return 0;
    SDL_Window* window = SDL_GetKeyboardFocus();
    SDL_Event event{};
    event.key.type = action == 3 ? SDL_KEYUP : SDL_KEYDOWN;
    event.key.state = action == 3 ? SDL_RELEASED : SDL_PRESSED;
    event.key.windowID = window ? SDL_GetWindowID(window) : 0;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    event.key.keysym.mod = Uint16(SDL_GetModState());
    return SDL_PushEvent(&event) == 1 ? 1u : 0u;
}

} // namespace krel::system
