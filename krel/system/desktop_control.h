#pragma once

#include "krel/singleton.h"
#include "krel/system/key_utils.h"

#include <cstdint>
#include <map>

struct SDL_Cursor;
struct SDL_Window;

namespace krel::system
{

// The task bar and desktop composition have no counterpart here: these calls
// log what they would do and change nothing.
void hide_taskbar();
void show_taskbar();
bool is_composition_enabled();
// 0: there is no composition to switch (nothing is printed).
int32_t set_composition(bool enable);
bool set_desktop_color(int32_t red, int32_t green, int32_t blue);

// The mouse cursor of the program's own windows. Positions are pixels; the
// cursor is moved and clicked only inside the program's windows, never in
// other programs. Main thread only, with SDL's video subsystem running.
class cursor_manager : public singleton<cursor_manager>
{
public:
    ~cursor_manager();
    static void destroy() { destroy_instance(); }

    // The cursor position in screen coordinates.
    void get_cursor_pos(int32_t& x, int32_t& y);
    // Moves the cursor to screen coordinates inside the program's window that
    // has the focus; false when no window of the program is there.
    bool set_cursor_pos(int32_t x, int32_t y);
    void set_cursor_pos_in_window(int32_t x, int32_t y, SDL_Window* window);
    void hide_cursor();
    void show_cursor();
    // A cursor by its Windows number: 32512-32516 and 32642-32651 (but 32647)
    // are the system's shapes; other numbers are the program's own (147-150).
    void set_cursor(int32_t id);
    // A press and a release of a button (0 left, 1 middle, 2 right) at the
    // cursor, into the program's focused window; other buttons send nothing.
    void click(int32_t button);

private:
    friend class singleton<cursor_manager>;
    cursor_manager() = default;

    std::map<int32_t, SDL_Cursor*> cursors_;
};

// Ctrl, Alt and Shift as the keyboard state of the program's windows holds them.
key_modifiers_state get_modifier_keys();
// Sets the three modifiers in that state; the argument order is Ctrl, Shift, Alt.
bool set_modifier_keys(bool ctrl, bool shift, bool alt);
// Sends one key event (a release when action is 3, else a press) for a
// Windows virtual-key code into the program's own event queue; the number of
// events queued.
uint32_t send_key(int32_t virtual_key, int32_t action);

} // namespace krel::system
