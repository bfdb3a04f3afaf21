#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

namespace krel::system
{

// One key of the keyboard: a Windows virtual-key code and whether it is down.
struct key_event
{
    int32_t key = 0;
    int32_t state = 0; // 1 when pressed
};

// Which of Ctrl, Alt and Shift are held.
struct key_modifiers_state
{
    bool ctrl_down = false;
    bool alt_down = false;
    bool shift_down = false;

    bool operator==(const key_modifiers_state&) const = default;
};

// The <key_event> form recorded and replayed by the input recording.
void write_key_event(std::ostream& os, const key_event& event);
// Reads a <key_event>; a stream that does not start with one is left where it
// was and the record unchanged.
void read_key_event(std::istream& is, key_event& event);

// The <kms> form carried by every user-interface event.
void write_key_modifiers_state(std::ostream& os, const key_modifiers_state& state);
void read_key_modifiers_state(std::istream& is, key_modifiers_state& state);

} // namespace krel::system
