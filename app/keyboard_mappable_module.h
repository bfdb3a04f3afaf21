#pragma once

#include "krel/singleton.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace krel::io::keyboard
{
// The keyboard as an input of the mapping: it receives the keys the user
// interface did not take. Until the mapping exists it keeps what it received.
class keyboard_mappable_module : public singleton<keyboard_mappable_module>
{
  public:
    struct key_record
    {
        int32_t key = 0;
        int32_t state = 0; // 1 pressed, 3 released
        bool ctrl = false;
        bool alt = false;
        bool shift = false;
    };

    static void destroy() { destroy_instance(); }
    std::string get_name() const { return "Keyboard"; }
    // Presses of keys other than Shift, Ctrl and Alt are taken.
    void on_key(int32_t key, int32_t state, bool ctrl, bool alt, bool shift);
    std::vector<key_record> get_received() const;
    void clear();

  private:
    friend class singleton<keyboard_mappable_module>;
    keyboard_mappable_module() = default;
    mutable std::mutex mutex_;
    std::vector<key_record> received_;
};
} // namespace krel::io::keyboard
