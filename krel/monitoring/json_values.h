#pragma once

// Reading the profiler's JSON texts (messages between servers, recording
// headers): typed values with range checks, and the report of the JSON
// library's exceptions. For the profiler's sources only: it includes the
// whole JSON library.

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace krel::monitoring::json_values
{

using json = nlohmann::json;

// The member of a JSON object, or null when it has none (so a missing key
// reads as "type must be number, but is null").
inline const json& member(const json& object, const char* key)
{
    static const json none;
    if (!object.is_object())
        throw json::type_error::create(302, std::string("type must be object, but is ") + object.type_name(),
                                       &object);
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

[[noreturn]] inline void throw_out_of_range(const char* key, const json& value)
{
    throw json::out_of_range::create(
        406, std::string("number out of range for \"") + key + "\": " + value.dump(), &value);
}

// An integer field: a JSON number (a floating one truncated), or with
// `allow_boolean` also a boolean; a value outside T drops the message.
template <typename T> T read_integer(const json& object, const char* key, bool allow_boolean = false)
{
    const json& value = member(object, key);
    if (allow_boolean && value.is_boolean())
        return T(value.get<bool>() ? 1 : 0);
    if (!value.is_number())
        throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(),
                                       &value);
    if (value.is_number_unsigned())
    {
        const uint64_t v = value.get<uint64_t>();
        if (v > uint64_t(std::numeric_limits<T>::max()))
            throw_out_of_range(key, value);
        return T(v);
    }
    if (value.is_number_integer())
    {
        const int64_t v = value.get<int64_t>();
        if (v < int64_t(std::numeric_limits<T>::min()) ||
            (v > 0 && uint64_t(v) > uint64_t(std::numeric_limits<T>::max())))
            throw_out_of_range(key, value);
        return T(v);
    }
    const double v = std::trunc(value.get<double>());
    const double low = double(std::numeric_limits<T>::min());
    const double high = std::ldexp(1.0, std::numeric_limits<T>::digits); // exclusive
    if (!(v >= low && v < high))
        throw_out_of_range(key, value);
    return T(v);
}

inline double read_double(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (!value.is_number())
        throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(),
                                       &value);
    return value.get<double>();
}

// Logs "Profiler: Exception raised during <what>: <text>\n exception id: <id>"
// as an error.
void log_json_error(const char* what, const json::exception& e);

} // namespace krel::monitoring::json_values
