#include "krel/system/shortcut.h"

#include "krel/gl/ui/kglui/key_names.h"

namespace krel::system
{

shortcut::shortcut(std::string name, std::string category, int32_t key_code, bool ctrl, bool alt, bool shift,
                   int32_t event_id, int32_t modes, bool flag)
    : key_code_(key_code), ctrl_(ctrl), alt_(alt), shift_(shift), event_id_(event_id), modes_(modes),
      name_(std::move(name)), category_(std::move(category)), flag_(flag)
{
}

std::string shortcut::to_string() const
{
    std::string text;
    if (ctrl_)
        text += "Ctrl+";
    if (shift_)
        text += "Shift+";
    if (alt_)
        text += "Alt+";
    return text + kglui::get_key_name(key_code_);
}

bool shortcut::matches(int32_t key_code, bool ctrl, bool alt, bool shift, int32_t mode) const
{
    if (mode < 0 || mode >= 32)
        return false;
    return key_code == key_code_ && ctrl == ctrl_ && alt == alt_ && shift == shift_ &&
           ((uint32_t(modes_) >> mode) & 1u) != 0;
}

} // namespace krel::system
