#pragma once

#include "krel/gl/ui/kglui/item.h"

#include <string>

namespace krel::kglui
{

// The display name of a Windows virtual-key code ("F5", "Enter", "A", ...);
// empty for a code without one.
std::string get_key_name(int32_t key);

// "Ctrl+", "Shift+", "Alt+" (in that order, for the modifiers held) and the
// key's name: "Ctrl+Shift+Alt+F5".
std::string get_shortcut_text(const key_entry& entry);

} // namespace krel::kglui
