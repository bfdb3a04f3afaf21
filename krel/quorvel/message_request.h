#pragma once

#include "krel/jsonable.h"

#include <cstdint>
#include <string>

namespace krel::quorvel
{

// One message of the companion-module API, in either direction.
class message_request : public jsonable
{
  public:
    std::string message_id;
    std::string frontend_id;
    std::string module;
    std::string command;
    std::string payload;
    int32_t version = -1;

    // Every field is set afterwards: a missing or wrongly typed key reads as
    // empty or 0.
    void from_json(const nlohmann::json& json) override;
    void to_json(nlohmann::json& json) const override;
    // Compact JSON (keys in alphabetical order), without the delimiter.
    std::string to_text() const;
    std::string get_description() const;
};

} // namespace krel::quorvel
