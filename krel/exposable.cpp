#include "krel/exposable.h"

namespace krel
{

namespace
{

template <typename Kind> Kind* as_kind(auto_parameter* parameter, const char* type_name)
{
    if (parameter == nullptr || parameter->get_type_name() != type_name)
        return nullptr;
    return dynamic_cast<Kind*>(parameter);
}

} // namespace

exposable::~exposable()
{
    clear_parameters();
}

auto_parameter* exposable::find_parameter(int32_t id) const
{
    for (const auto& parameter : parameters_)
    {
        if (!parameter)
            continue;
        const int64_t first = parameter->get_id();
        if (id >= first && id < first + parameter->get_id_count())
            return parameter.get();
    }
    return nullptr;
}

void exposable::set_bool(int32_t id, bool value, bool notify)
{
    if (auto* p = as_kind<auto_parameter_bool>(find_parameter(id), "auto_parameter_bool"))
    {
        p->value_ = value;
        if (notify)
            notify_change(id);
    }
}

void exposable::set_float(int32_t id, float x, bool notify)
{
    if (auto* p = as_kind<auto_parameter_float>(find_parameter(id), "auto_parameter_float"))
    {
        p->value_ = x;
        if (notify)
            notify_change(id);
    }
}

void exposable::set_float2(int32_t id, float x, float y, bool notify)
{
    if (auto* p = as_kind<auto_parameter_float2>(find_parameter(id), "auto_parameter_float2"))
    {
        p->value_ = {x, y};
        if (notify)
            notify_change(id);
    }
}

void exposable::set_float3(int32_t id, float x, float y, float z, bool notify)
{
    if (auto* p = as_kind<auto_parameter_float3>(find_parameter(id), "auto_parameter_float3"))
    {
        p->value_ = {x, y, z};
        if (notify)
            notify_change(id);
    }
}

void exposable::notify_change(int32_t id)
{
    if (callback_)
        callback_(find_parameter(id), value_changed);
}

auto_parameter* exposable::add_parameter(std::unique_ptr<auto_parameter> parameter)
{
    if (!parameter)
        return nullptr;
    auto_parameter* added = parameter.get();
    parameters_.push_back(std::move(parameter));
    if (callback_)
        callback_(added, parameter_added);
    return added;
}

void exposable::clear_parameters()
{
    for (auto& parameter : parameters_)
        parameter.reset();
    parameters_.clear();
}

} // namespace krel
