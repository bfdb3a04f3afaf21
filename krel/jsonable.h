#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace krel
{

// Base of records with a JSON form. A missing member keeps its default; a
// member of the wrong type is reported and keeps its default.
class jsonable
{
public:
    virtual ~jsonable() = default;
    virtual void from_json(const nlohmann::json& json) = 0;
    virtual void to_json(nlohmann::json& json) const = 0;

protected:
    // Reads an integer member: integers, unsigned integers, floating-point
    // numbers (truncated) and booleans (1/0) are taken. Returns false and leaves
    // `value` unchanged when the key is missing or of another type (reported).
    static bool read_member(const nlohmann::json& json, const std::string& key, long long& value);
    static bool read_member(const nlohmann::json& json, const std::string& key, std::string& value);

    template <typename Int>
    static bool read_int(const nlohmann::json& json, const std::string& key, Int& value)
    {
        long long v = 0;
        if (!read_member(json, key, v))
            return false;
        value = static_cast<Int>(v);
        return true;
    }
};

} // namespace krel
