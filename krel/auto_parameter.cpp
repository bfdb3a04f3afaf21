#include "krel/auto_parameter.h"

namespace krel
{

auto_parameter_bool::auto_parameter_bool(std::string name, int32_t id, bool value)
    : auto_parameter(std::move(name), id), value_(value)
{
}

const std::string& auto_parameter_bool::get_type_name() const
{
    static const std::string name = "auto_parameter_bool";
    return name;
}

auto_parameter_float::auto_parameter_float(std::string name, int32_t id, float value, float min, float max)
    : auto_parameter(std::move(name), id), value_(value), default_value_(value), min_value_(min),
      max_value_(max)
{
}

const std::string& auto_parameter_float::get_type_name() const
{
    static const std::string name = "auto_parameter_float";
    return name;
}

auto_parameter_float2::auto_parameter_float2(std::string name, int32_t id, float x, float y, float min_x,
                                             float min_y, float max_x, float max_y, std::string x_label,
                                             std::string y_label)
    : auto_parameter(std::move(name), id), value_{x, y}, default_value_{x, y}, min_value_{min_x, min_y},
      max_value_{max_x, max_y}, labels_{std::move(x_label), std::move(y_label)}
{
}

const std::string& auto_parameter_float2::get_type_name() const
{
    static const std::string name = "auto_parameter_float2";
    return name;
}

auto_parameter_float3::auto_parameter_float3(std::string name, int32_t id, float x, float y, float z,
                                             float min_x, float min_y, float min_z, float max_x, float max_y,
                                             float max_z, std::string x_label, std::string y_label,
                                             std::string z_label)
    : auto_parameter(std::move(name), id), value_{x, y, z}, default_value_{x, y, z}, min_value_{min_x, min_y,
                                                                                                min_z},
      max_value_{max_x, max_y, max_z}, labels_{std::move(x_label), std::move(y_label), std::move(z_label)}
{
}

const std::string& auto_parameter_float3::get_type_name() const
{
    static const std::string name = "auto_parameter_float3";
    return name;
}

auto_parameter_selection::auto_parameter_selection(std::string name, int32_t id, std::vector<item> items,
                                                   int32_t value)
    : auto_parameter(std::move(name), id), value_(value), items_(std::move(items))
{
    is_expandable_ = true;
    for (const item& entry : items_)
        if (entry.value == value)
            selected_name_ = entry.name;
}

const std::string& auto_parameter_selection::get_type_name() const
{
    static const std::string name = "auto_parameter_selection";
    return name;
}

} // namespace krel
