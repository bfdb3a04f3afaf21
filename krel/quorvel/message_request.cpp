#include "krel/quorvel/message_request.h"

#include <nlohmann/json.hpp>

namespace krel::quorvel
{

void message_request::from_json(const nlohmann::json& json)
{
    message_id.clear();
    frontend_id.clear();
    module.clear();
    command.clear();
    payload.clear();
    version = 0;
    read_member(json, "messageId", message_id);
    read_member(json, "frontendId", frontend_id);
    read_member(json, "module", module);
    read_member(json, "command", command);
    read_member(json, "payload", payload);
    read_int(json, "version", version);
}

void message_request::to_json(nlohmann::json& json) const
{
    json["messageId"] = message_id;
    json["frontendId"] = frontend_id;
    json["module"] = module;
    json["command"] = command;
    json["payload"] = payload;
    json["version"] = version;
}

std::string message_request::to_text() const
{
    nlohmann::json json = nlohmann::json::object();
    to_json(json);
    // Texts that are not valid UTF-8 are replaced rather than thrown.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string message_request::get_description() const
{
    return "Module : " + module + " - Command " + command;
}

} // namespace krel::quorvel
