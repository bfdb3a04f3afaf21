#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace krel::kglui
{

// What the toolkit hands to its mouse listeners and to the application's
// mouse handler, and what the input recorder stores (<mouse_data>).
struct mouse_data
{
    mouse_data() = default;
    mouse_data(int32_t x, int32_t y, int32_t width, int32_t height, int32_t button, int32_t state, int32_t item_id,
               std::string string_id, bool ctrl_down, bool alt_down, bool shift_down);

    std::string string_id;          // item the data is addressed to, empty when none
    int32_t viewport[4] = {0, 0, 0, 0};
    int32_t x = 0;                  // position in UI coordinates
    int32_t y = 0;
    int32_t width = 0;              // screen area the position refers to
    int32_t height = 0;
    int32_t button = -1;            // -1 for a plain move
    int32_t state = 0;              // mouse event kind
    int32_t item_id = 0;
    bool ctrl_down = false;
    bool alt_down = false;
    bool shift_down = false;
};

std::ostream& operator<<(std::ostream& os, const mouse_data& data);
// Members whose tags are absent keep their values; a stream that does not
// start with <mouse_data> is left where it was.
std::istream& operator>>(std::istream& is, mouse_data& data);

} // namespace krel::kglui
