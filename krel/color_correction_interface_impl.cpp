#include "krel/color_correction_interface_impl.h"

#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/log_stream.h"

#include <sstream>

namespace krel
{

namespace
{

constexpr const char* log_module = "color.correction";

// The hue and gain pair of the wheel whose parameter ids start at `base`.
struct wheel
{
    int32_t base;
    double color_correction_data::*hue;
    double color_correction_data::*gain;
};

constexpr wheel wheels[] = {
    {15, &color_correction_data::shadows_hue, &color_correction_data::shadows_gain},
    {20, &color_correction_data::midtones_hue, &color_correction_data::midtones_gain},
    {25, &color_correction_data::highlights_hue, &color_correction_data::highlights_gain},
};

// The parameters read and written as one number `d` (R is the record, const
// or not).
template <typename R> auto number_of(R& r, int32_t parameter) -> decltype(&r.hue)
{
    switch (parameter)
    {
    case 15:
        return &r.shadows_hue;
    case 16:
        return &r.shadows_gain;
    case 20:
        return &r.midtones_hue;
    case 21:
        return &r.midtones_gain;
    case 25:
        return &r.highlights_hue;
    case 26:
        return &r.highlights_gain;
    case 30:
        return &r.brightness;
    case 32:
        return &r.contrast;
    case 35:
        return &r.hue;
    case 36:
        return &r.saturation;
    case 37:
        return &r.lightness;
    case 40:
        return &r.gamma_r;
    case 41:
        return &r.gamma_g;
    case 42:
        return &r.gamma_b;
    case 45:
        return &r.gain_r;
    case 46:
        return &r.gain_g;
    case 47:
        return &r.gain_b;
    case 54:
        return &r.input_black_level;
    case 55:
        return &r.input_white_level;
    case 59:
        return &r.output_black_level;
    case 60:
        return &r.output_white_level;
    default:
        return nullptr;
    }
}

template <typename R> auto flag_of(R& r, int32_t parameter) -> decltype(&r.invert_r)
{
    switch (parameter)
    {
    case 49:
        return &r.invert_r;
    case 50:
        return &r.invert_g;
    case 51:
        return &r.invert_b;
    default:
        return nullptr;
    }
}

// The curve editor's text: per curve a count, then that many x y pairs.
void set_curves_from_text(const std::string& text, color_correction_data& record)
{
    std::istringstream is(text);
    for (show::color_curves::curve& c : record.curve.curves)
    {
        c.clear();
        long long count = 0;
        if (!(is >> count))
            continue;
        for (long long i = 0; i < count; ++i)
        {
            show::color_curves::point p;
            if (!(is >> p.x >> p.y))
                break;
            c.push_back(p);
        }
    }
    record.curve.normalize();
}

} // namespace

color_correction_interface::record_ptr color_correction_interface::create_cc(int32_t target)
{
    auto record = std::make_shared<color_correction_data>(target);
    cc_registry_.insert(record);
    return record;
}

color_correction_interface::record_ptr color_correction_interface::create_cc(const record_ptr& source)
{
    if (!source)
    {
        log_stream::warning(log_module) << "color_correction_interface::create_cc : Invalid CC.";
        return nullptr;
    }
    auto record = std::make_shared<color_correction_data>(*source);
    record->curve.normalize();
    cc_registry_.insert(record);
    return record;
}

void color_correction_interface::destroy_cc(const record_ptr& record)
{
    if (!record)
        return;
    if (cc_registry_.erase(record) == 0)
        log_stream::warning(log_module) << "color_correction_interface::destroy_cc : CC not found.";
}

std::vector<color_correction_interface::record_ptr> color_correction_interface::find_ccs(int32_t target,
                                                                                         int32_t id) const
{
    std::vector<record_ptr> found;
    for (const record_ptr& record : cc_registry_)
        if (record->target == target && record->id == id)
            found.push_back(record);
    return found;
}

bool color_correction_interface::get_parameter_value(int32_t record_id, int32_t parameter,
                                                     kglui::event& out) const
{
    const std::vector<record_ptr> records = find_ccs(current_target_, record_id);
    if (records.empty())
        return false;
    return get_parameter_value(*records.front(), parameter, out);
}

bool color_correction_interface::get_parameter_value(const color_correction_data& record, int32_t parameter,
                                                     kglui::event& out)
{
    if (const double* number = number_of(record, parameter))
    {
        out.d = *number;
        return true;
    }
    for (const wheel& w : wheels)
        if (parameter == w.base + 2)
        {
            out.ad = record.*w.hue;
            out.bd = record.*w.gain;
            return true;
        }
    if (const bool* flag = flag_of(record, parameter))
    {
        out.b = *flag;
        return true;
    }
    return false;
}

bool color_correction_interface::apply_parameter(int32_t record_id, int32_t parameter,
                                                 const kglui::event& event, bool from_panel, bool notify)
{
    // The panel's channel locks and the announcements to exposed parameters
    // belong to the panel, which calls with from_panel set.
    (void)from_panel;
    (void)notify;
    bool curves_changed = false;
    for (const record_ptr& record : find_ccs(current_target_, record_id))
        curves_changed = apply_parameter(*record, parameter, event) || curves_changed;
    return curves_changed;
}

bool color_correction_interface::apply_parameter(color_correction_data& r, int32_t parameter,
                                                 const kglui::event& event)
{
    if (double* number = number_of(r, parameter))
    {
        *number = event.d;
        return false;
    }
    if (bool* flag = flag_of(r, parameter))
    {
        *flag = event.b;
        return false;
    }
    for (const wheel& w : wheels)
    {
        if (parameter == w.base + 2)
        {
            r.*w.hue = event.ad;
            r.*w.gain = event.bd;
            return false;
        }
        if (parameter == w.base + 3)
        {
            r.*w.hue = 0.0;
            r.*w.gain = 0.0;
            return false;
        }
    }
    switch (parameter)
    {
    case 13:
        r.reset();
        return false;
    case 33:
        r.brightness = 0.0;
        r.contrast = 0.0;
        return false;
    case 38:
        r.hue = 0.0;
        r.saturation = 1.0;
        r.lightness = 0.0;
        return false;
    case 43:
        r.gamma_r = r.gamma_g = r.gamma_b = 1.0;
        return false;
    case 48:
        r.gain_r = r.gain_g = r.gain_b = 1.0;
        return false;
    case 75:
        set_curves_from_text(event.s, r);
        return event.ne;
    default:
        return false;
    }
}

void color_correction_interface::set_source_texture(const gl::texture_rectangle& texture)
{
    source_texture_ = std::make_shared<gl::texture_rectangle>(texture);
}

void color_correction_interface::set_preview_texture(const gl::texture_rectangle& texture)
{
    preview_texture_ = std::make_shared<gl::texture_rectangle>(texture);
}

void color_correction_interface::set_selection(int32_t target, record_ptr data, std::vector<int32_t> ids,
                                               std::string title)
{
    selection_ = {target, std::move(data), std::move(ids), std::move(title)};
}

} // namespace krel
