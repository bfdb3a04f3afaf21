#include "krel/show/show_dmx_control_types.h"

#include "krel/io/dmx/dmx_manager.h"
#include "krel/show/clip_parameter_table.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace krel::show
{

namespace
{

int32_t channel_count_of(int32_t parameter_id)
{
    static constexpr std::array<int32_t, 10> single = {4, 9, 10, 11, 18, 141, 146, 147, 148, 150};
    return std::find(single.begin(), single.end(), parameter_id) != single.end() ? 1 : 2;
}

} // namespace

dmx_module_ids register_show_dmx_control_types()
{
    using io::dmx::control_type;
    io::dmx::dmx_manager& manager = *io::dmx::dmx_manager::instance();
    // A later show root finds its types in place: adding them again would
    // only be refused.
    const auto add = [&manager](const control_type& type)
    {
        if (!manager.has_control_type(type.module_id, type.index))
            manager.add_control_type(type);
    };
    dmx_module_ids ids;
    ids.media = manager.register_module("Media");
    const std::pair<const char*, std::vector<int32_t>> media_types[] = {
        {"Selection", {147, 148}},
        {"Properties", {4, 5, 9, 149, 150, 11, 14, 15, 18}},
        {"Edit", {151, 152, 153, 154, 155, 156, 157, 158}},
        {"Geometry", {0, 1, 2, 3, 123, 142, 143}},
        {"Color Correction", {126, 127, 128, 129, 130, 131, 132, 133}},
        {"Cropping", {134, 135, 136, 137, 138, 139, 140, 141}},
    };
    for (const auto& [category, parameters] : media_types)
        for (int32_t id : parameters)
        {
            const clip_parameter_descriptor* p = clip_parameter_table::find(id);
            if (!p)
                continue;
            add(control_type{p->name,
                             {0, 1, channel_count_of(id), p->default_value, p->minimum, p->maximum, 0},
                             ids.media,
                             id,
                             category});
        }
    add(control_type{"VP Index", {0, 1, 1, 0.0, 0.0, 255.0, 0}, ids.media, 175, "Virtual Projector"});

    ids.timeline = manager.register_module("Timeline");
    struct row
    {
        const char* name;
        int32_t index;
        int32_t channels;
        double minimum;
        double maximum;
    };
    const row timeline_types[] = {
        {"time strobe", 0, 2, -5.0, 5.0},     {"enable timecode", 6, 1, 0.0, 1.0},
        {"sequence index", 5, 1, 0.0, 255.0}, {"region index", 2, 1, 0.0, 255.0},
        {"marker id", 3, 2, 0.0, 65535.0},    {"marker sub id", 4, 2, 0.0, 65535.0},
    };
    for (const row& r : timeline_types)
        add(control_type{
            r.name, {0, 1, r.channels, 0.0, r.minimum, r.maximum, 0}, ids.timeline, r.index, "Time Control"});
    return ids;
}

} // namespace krel::show
