#include "krel/win32/display_layout.h"

#include "krel/gl/win32/display_enumerator.h"
#include "krel/log_stream.h"

namespace krel::win32
{

namespace
{

using device = gl::display_enumerator::display_bounds;

std::vector<device> desktop_displays(const std::vector<device>& devices)
{
    std::vector<device> displays;
    for (const device& d : devices)
        if (d.attached && !d.mirroring)
            displays.push_back(d);
    return displays;
}

display_mode mode_of(const device& d)
{
    return {d.x, d.y, d.width, d.height, d.refresh, d.depth};
}

// The number of heads a mode holds, by which fraction of its ratio is standard.
int32_t layout_type(const display_mode& mode)
{
    if (mode.height <= 0 || mode.width <= 0)
    {
        // A mode that could not be read has no ratio: take it as one head.
        log_stream::error("display") << "Display mode " << mode.width << " x " << mode.height
                                     << " has no aspect ratio; taken as one head";
        return 0;
    }
    const double ratio = double(mode.width) / double(mode.height);
    if (is_standard_ratio(ratio))
        return 0;
    if (is_standard_ratio(ratio / 2.0))
        return 1;
    if (is_standard_ratio(ratio / 3.0))
        return 2;
    if (is_standard_ratio(ratio / 4.0))
        return 4;
    return 0;
}

int32_t heads_of(int32_t type)
{
    switch (type)
    {
    case 1:
        return 2;
    case 2:
        return 3;
    case 4:
        return 4;
    default:
        return 1;
    }
}

} // namespace

bool is_standard_ratio(double ratio)
{
    return (ratio >= 1.25 && ratio <= 4.0 / 3.0) || (ratio >= 1.5625 && ratio <= 16.0 / 9.0);
}

display_mode get_display_mode(int32_t n)
{
    const std::vector<device> devices = gl::display_enumerator::instance()->get_devices();
    const std::vector<device> displays = desktop_displays(devices);
    if (n >= 1 && size_t(n) <= displays.size())
        return mode_of(displays[size_t(n - 1)]);
    // The default display: the first device.
    return devices.empty() ? display_mode{} : mode_of(devices.front());
}

std::vector<display_layout> enumerate_displays()
{
    const std::vector<device> displays = desktop_displays(gl::display_enumerator::instance()->get_devices());
    std::vector<display_layout> layouts;
    for (const device& d : displays)
    {
        const display_mode mode = mode_of(d);
        display_layout layout;
        layout.type = layout_type(mode);
        const int32_t heads = heads_of(layout.type);
        display_part part;
        part.width = mode.width / heads;
        part.height = mode.height;
        part.x = mode.x;
        part.y = mode.y;
        part.monitor_left = d.monitor_width < 0 ? d.x : d.monitor_left;
        part.monitor_top = d.monitor_width < 0 ? d.y : d.monitor_top;
        part.monitor_width = d.monitor_width < 0 ? d.width : d.monitor_width;
        part.monitor_height = d.monitor_height < 0 ? d.height : d.monitor_height;
        layout.parts.assign(size_t(heads), part);
        layouts.push_back(layout);
    }
    return layouts;
}

int32_t get_part_offset(const std::vector<display_layout>& layouts, int32_t index)
{
    if (index < 0)
        return 0;
    int64_t remaining = index;
    for (const display_layout& layout : layouts)
    {
        const int64_t count = int64_t(layout.parts.size());
        if (remaining < count)
            return int32_t(remaining * layout.parts[size_t(remaining)].width);
        remaining -= count;
    }
    return 0;
}

} // namespace krel::win32
