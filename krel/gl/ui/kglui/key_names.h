#pragma once

#include <cstdint>
#include <string>

namespace krel::kglui
{

struct key_entry;

// The display name of a Windows virtual-key code ("F5", "Enter", "A", ...);
// empty for a code without one.
std::string get_key_name(int32_t key);

// "Ctrl+", "Shift+", "Alt+" (in that order, for the modifiers held) and the
// key's name: "Ctrl+Shift+Alt+F5". Defined with the toolkit's key entries.
std::string get_shortcut_text(const key_entry& entry);

} // namespace krel::kglui
