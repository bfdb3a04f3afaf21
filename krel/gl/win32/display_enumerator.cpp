#include "krel/gl/win32/display_enumerator.h"

#include <SDL2/SDL.h>

#include <mutex>

namespace krel::gl
{

namespace
{

std::vector<display_enumerator::display_bounds> sdl_displays()
{
    std::vector<display_enumerator::display_bounds> displays;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return displays;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i)
    {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) != 0)
            continue;
        display_enumerator::display_bounds display;
        display.x = bounds.x;
        display.y = bounds.y;
        display.width = bounds.w;
        display.height = bounds.h;
        SDL_DisplayMode mode{};
        if (SDL_GetCurrentDisplayMode(i, &mode) == 0)
        {
            display.width = mode.w;
            display.height = mode.h;
            if (mode.refresh_rate > 0)
                display.refresh = mode.refresh_rate;
            display.depth = int32_t(SDL_BITSPERPIXEL(mode.format));
        }
        display.monitor_left = bounds.x;
        display.monitor_top = bounds.y;
        display.monitor_width = bounds.w;
        display.monitor_height = bounds.h;
        displays.push_back(display);
    }
    return displays;
}

} // namespace

output_layout default_output_layout()
{
    output_display display;
    display.id = 0;
    display.regions.push_back({1024, 768, 0, 0, 1024, 768, 0, 0});
    return {display};
}

display_enumerator* display_enumerator::instance()
{
    static std::recursive_mutex mutex;
    static display_enumerator* enumerator = nullptr;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (enumerator == nullptr)
        enumerator = new display_enumerator();
    return enumerator;
}

output_layout& display_enumerator::get_layout(output_layout& layout)
{
    layout.clear();
    int32_t id = 0;
    for (const display_bounds& bounds : get_devices())
    {
        if (!bounds.attached || bounds.mirroring)
            continue;
        output_display display;
        display.id = id++;
        display.regions.push_back(
            {bounds.width, bounds.height, bounds.x, bounds.y, bounds.width, bounds.height, 0, 0});
        layout.push_back(display);
    }
    return layout;
}

std::vector<display_enumerator::display_bounds> display_enumerator::get_devices() const
{
    return source_ ? source_() : sdl_displays();
}

void display_enumerator::set_display_source(display_source source)
{
    source_ = std::move(source);
}

} // namespace krel::gl
