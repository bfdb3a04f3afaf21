#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace krel::gl
{

// One display of an output layout: its id and its regions, eight 32-bit values
// each, the first two being the width and the height in pixels (then the
// position and the mode's size).
struct output_display
{
    int32_t id = 0;
    std::vector<std::array<int32_t, 8>> regions;
};
using output_layout = std::vector<output_display>;

// One display of 1024 x 768 with id 0: where layouts start.
output_layout default_output_layout();

// Lists the attached displays as an output layout.
class display_enumerator
{
public:
    // One display device: its current mode's place and size, then what the
    // desktop layouts also need (refresh, depth, the monitor rectangle, and
    // whether the device is on the desktop and not a mirror of another).
    struct display_bounds
    {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t refresh = 60;
        int32_t depth = 32;
        int32_t monitor_left = 0;
        int32_t monitor_top = 0;
        int32_t monitor_width = -1; // -1: the display's own place and size
        int32_t monitor_height = -1;
        bool attached = true;
        bool mirroring = false;
    };
    using display_source = std::function<std::vector<display_bounds>()>;

    static display_enumerator* instance();

    // Clears `layout` and fills it with one entry per attached display.
    output_layout& get_layout(output_layout& layout);
    // Where the displays come from (SDL's displays unless replaced; tests give
    // their own list). An empty function restores SDL's.
    void set_display_source(display_source source);
    // Every display device of the source, detached and mirroring ones included.
    std::vector<display_bounds> get_devices() const;

private:
    display_enumerator() = default;

    display_source source_;
};

} // namespace krel::gl
