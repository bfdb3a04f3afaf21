#pragma once

#include <cstdint>
#include <string>

namespace krel::kglui
{
struct key_entry;
}

namespace krel::system
{

// One keyboard shortcut as a module offers it: which key with which modifiers
// sends which UI event, in which input modes, listed under a name and a
// category. The toolkit keeps and matches them as its key entries.
class shortcut
{
  public:
    shortcut() = default;
    shortcut(std::string name, std::string category, int32_t key_code, bool ctrl, bool alt, bool shift,
             int32_t event_id, int32_t modes, bool flag);

    // "Ctrl+", "Shift+", "Alt+" for the modifiers held, in that order, then the
    // key's display name: "Ctrl+Shift+V".
    std::string to_string() const;

    // The key with exactly these modifiers, in an input mode whose bit is set.
    bool matches(int32_t key_code, bool ctrl, bool alt, bool shift, int32_t mode) const;

    // The toolkit's form, for its shortcut tables (modes become the action mask).
    kglui::key_entry to_key_entry() const;

    int32_t key_code_ = 0; // Windows virtual-key code ("V" is 86)
    bool ctrl_ = false;
    bool alt_ = false;
    bool shift_ = false;
    int32_t event_id_ = 0;
    int32_t modes_ = 0; // bit n: active in input mode n
    std::string text_;
    std::string name_;
    std::string category_;
    bool flag_ = false;
};

} // namespace krel::system
