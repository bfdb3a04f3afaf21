#pragma once

#include <cstdint>

namespace krel
{

// A rectangle by its top-left corner and size (the splash screen's text
// fields, in background pixels).
struct int_rect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    constexpr int_rect() = default;
    constexpr int_rect(int32_t x_, int32_t y_, int32_t width_, int32_t height_)
        : x(x_), y(y_), width(width_), height(height_)
    {
    }
};

} // namespace krel
