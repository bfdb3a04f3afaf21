#include "krel/media/fx/fx_factory.h"

#include "krel/log_stream.h"
#include "krel/media/fx/convert_format_fx.h"
#include "krel/media/fx/countdown_fx.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/media/fx/time_code_fx_impl.h"
#include "krel/media/fx/transform_fx.h"
#include "krel/media/fx/velkran_fx_impl.h"
#include "krel/string_utils.h"

#include <algorithm>
#include <cctype>

namespace krel::media::fx
{

namespace
{

template <typename effect> fx_factory::creator make_creator()
{
    return [](fx_category category) -> std::unique_ptr<light_fx>
    {
        auto made = std::make_unique<effect>();
        made->set_category(category);
        return made;
    };
}

// Lower-cased byte comparison over the common length, the shorter name first.
bool less_without_case(const std::string& a, const std::string& b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i)
    {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

} // namespace

void fx_factory::register_effects()
{
    register_fx("countdown_fx", make_creator<countdown_fx>(), "Countdown", 5);
    register_fx("stack_fx", make_creator<stack_fx>(), "Stack", 16);
    register_fx("time_code_fx", make_creator<time_code_fx>(), "Time Code", 3);
    register_fx("transform_fx", make_creator<transform_fx>(), "Transform 3D", 1);
    transform_fx::prepare_programs();
    register_fx("convert_format_fx", make_creator<convert_format_fx>(), "Convert Format", 18);
    convert_format_fx::prepare_programs();
    register_fx("velkran_fx", make_creator<velkran_fx>(), "Velkran", 12);
    velkran_fx::prepare_programs();
}

void fx_factory::release_programs()
{
    transform_fx::release_programs();
    convert_format_fx::release_programs();
    velkran_fx::release_programs();
}

void fx_factory::register_fx(const std::string& type_name, creator make, std::string display_name,
                             fx_category category)
{
    creators_[type_name] = fx_creator_entry{std::move(make), std::move(display_name), category};
}

void fx_factory::unregister_fx(const std::string& type_name)
{
    creators_.erase(type_name);
}

std::unique_ptr<light_fx> fx_factory::create_fx(const std::string& type_name) const
{
    const auto found = creators_.find(type_name);
    if (found != creators_.end() && found->second.make)
        if (std::unique_ptr<light_fx> effect = found->second.make(found->second.category))
        {
            effect->allocate_data();
            effect->set_time_code_data(time_code_data_);
            return effect;
        }
    log_stream::warning("fx") << "Cannot create fx with name : " << type_name
                              << ". It is not a valid fx name.";
    return nullptr;
}

std::vector<std::string> fx_factory::get_effect_names() const
{
    std::vector<std::string> names;
    for (const auto& [name, entry] : creators_)
        names.push_back(name);
    if (get_natural_sort_order())
        std::sort(names.begin(), names.end(), string_utils::natural_less);
    else
        std::sort(names.begin(), names.end(), less_without_case);
    return names;
}

std::map<int32_t, std::vector<std::string>> fx_factory::get_names_by_category() const
{
    std::map<int32_t, std::vector<std::string>> names;
    for (const auto& [name, entry] : creators_)
        names[entry.category].push_back(name);
    return names;
}

std::string fx_factory::get_display_name(const std::string& type_name) const
{
    const auto found = creators_.find(type_name);
    return found == creators_.end() ? std::string() : found->second.display_name;
}

std::string fx_factory::get_category_label(fx_category category)
{
    static const char* const labels[] = {"Blur/Sharpen",
                                         "Color Correction",
                                         "Warp & Distort",
                                         "Time",
                                         "Stylize",
                                         "Simulation & Generate",
                                         "Record",
                                         "Analysis/Vision",
                                         "Transition",
                                         "Masking/Alpha/Blend/Channel",
                                         "Keying",
                                         "Misc",
                                         "2D/3D Transform",
                                         "Noise/Grain",
                                         "External Devices/IO",
                                         "Obsolete/Legacy"};
    if (category >= 0 && category < int32_t(std::size(labels)))
        return labels[category];
    if (category == 17)
        return "Glitch";
    if (category == 18)
        return "Experimental (Beta)";
    return "Other FXs";
}

} // namespace krel::media::fx
