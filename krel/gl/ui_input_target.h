#pragma once

#include <cstdint>

namespace krel::gl
{

// What the GL windows need of the user-interface root: its four input entries.
// Codes are the toolkit's: Windows virtual-key codes; key states 1 pressed and
// 3 released; buttons 0 left, 1 middle, 2 right, -1 none; mouse states 0
// pressed, 1 released, 4 double click, 5 wheel up, 6 wheel down, -1 drag move.
class ui_input_target
{
public:
    virtual ~ui_input_target() = default;
    virtual void handle_key(int32_t virtual_key, int32_t* state) = 0;
    // Returns whether an item took the character (a Windows-1252 byte).
    virtual bool handle_char(int32_t character) = 0;
    virtual void handle_mouse_button(int32_t x, int32_t y, int32_t button, int32_t state) = 0;
    virtual void handle_mouse_move(int32_t x, int32_t y) = 0;
};

// The root the windows forward input to; none until the toolkit's root
// registers itself (input is then dropped). The caller keeps it alive while it
// is installed; nullptr removes it.
void set_ui_input_target(ui_input_target* target);
ui_input_target* get_ui_input_target();

} // namespace krel::gl
