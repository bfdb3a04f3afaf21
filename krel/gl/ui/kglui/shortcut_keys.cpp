// The toolkit's forms of shortcuts: the text of a key entry (key_names.h) and
// a module's shortcut as a key entry. They need the key entry, which the
// toolkit defines, while the key names and the shortcut record lie below it.
#include "krel/gl/ui/kglui/item.h"
#include "krel/gl/ui/kglui/key_names.h"
#include "krel/system/shortcut.h"

namespace krel::kglui
{

std::string get_shortcut_text(const key_entry& entry)
{
    std::string text;
    if (entry.ctrl)
        text += "Ctrl+";
    if (entry.shift)
        text += "Shift+";
    if (entry.alt)
        text += "Alt+";
    return text + get_key_name(entry.key);
}

} // namespace krel::kglui

namespace krel::system
{

kglui::key_entry shortcut::to_key_entry() const
{
    kglui::key_entry entry;
    entry.key = key_code_;
    entry.ctrl = ctrl_;
    entry.alt = alt_;
    entry.shift = shift_;
    entry.event_id = event_id_;
    entry.action_mask = uint32_t(modes_);
    entry.tag = text_;
    entry.name = name_;
    entry.category = category_;
    return entry;
}

} // namespace krel::system
