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
        if (SDL_GetDisplayBounds(i, &bounds) == 0)
            displays.push_back({bounds.x, bounds.y, bounds.w, bounds.h});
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
    const std::vector<display_bounds> displays = source_ ? source_() : sdl_displays();
    int32_t id = 0;
    for (const display_bounds& bounds : displays)
    {
        output_display display;
        display.id = id++;
        display.regions.push_back(
            {bounds.width, bounds.height, bounds.x, bounds.y, bounds.width, bounds.height, 0, 0});
        layout.push_back(display);
    }
    return layout;
}

void display_enumerator::set_display_source(display_source source)
{
    source_ = std::move(source);
}

} // namespace krel::gl
