#include "krel/jsonable.h"

#include "krel/krel_assert.h"

#include <nlohmann/json.hpp>

namespace krel
{

namespace
{

void report_bad_member(const std::string& key, const char* error)
{
    std::string message = "Exception caught while getting value for key '" + key + "' " + error;
    report_assertion(false, "false", "krel/jsonable", 79, message);
}

} // namespace

bool jsonable::read_member(const nlohmann::json& json, const std::string& key, long long& value)
{
    try
    {
        if (!json.is_object())
            (void)json.at(key); // throws the library's own error text
        auto it = json.find(key);
        if (it == json.end())
            return false;
        const auto& v = *it;
        if (v.is_number_integer())
            value = v.get<long long>();
        else if (v.is_number_float())
            value = static_cast<long long>(v.get<double>());
        else if (v.is_boolean())
            value = v.get<bool>() ? 1 : 0;
        else
            value = v.get<long long>(); // not a number: throws the library's own error text
        return true;
    }
    catch (const std::exception& e)
    {
        report_bad_member(key, e.what());
        return false;
    }
}

bool jsonable::read_member(const nlohmann::json& json, const std::string& key, std::string& value)
{
    try
    {
        if (!json.is_object())
            (void)json.at(key);
        auto it = json.find(key);
        if (it == json.end())
            return false;
        value = it->get<std::string>();
        return true;
    }
    catch (const std::exception& e)
    {
        report_bad_member(key, e.what());
        return false;
    }
}

} // namespace krel
