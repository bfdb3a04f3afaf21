#include "krel/quorvel/custom_ui_api_connector.h"

#include "krel/custom_ui/custom_ui_manager.h"
#include "krel/log_stream.h"
#include "krel/quorvel/command_registry.h"
#include "krel/quorvel/message_request.h"
#include "krel/quorvel/module_server.h"

#include <nlohmann/json.hpp>

namespace krel::quorvel
{
namespace
{

std::string compact(const nlohmann::json& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

custom_ui_api_connector::custom_ui_api_connector(command_registry& registry, module_server& server,
                                                 custom_ui::custom_ui_manager* manager)
    : module_api_connector(registry, server), manager_(manager)
{
}

custom_ui_api_connector::~custom_ui_api_connector()
{
    tokens_.clear();
}

void custom_ui_api_connector::enable()
{
    if (enabled_)
        return;
    enabled_ = true;
    if (manager_ == nullptr)
        return;
    command_info query;
    query.event_id = manager_->get_kglui_base_id() + custom_ui::custom_ui_manager::panels_query_offset;
    query.kind = command_info::kind_query;
    registry_->add_command("get_custom_uis", query);

    command_info interact;
    interact.event_id = interact_event_id;
    interact.kind = command_info::kind_event;
    custom_ui::custom_ui_manager* manager = manager_;
    interact.converter = [manager](kglui::event& e, const message_request& request)
    {
        // Numbers are checked before they are read: a request naming no
        // control of the panels leaves the event void (id -1), which runs
        // nothing.
        std::string error;
        try
        {
            const nlohmann::json json = nlohmann::json::parse(request.payload);
            if (!json.is_object())
                throw std::runtime_error("the payload is not a JSON object");
            const auto id = json.find("id");
            if (id == json.end() || !id->is_number_integer())
                throw std::runtime_error("\"id\" is not an integer");
            const custom_ui::custom_ui_item* item = manager->find_item(id->get<int32_t>());
            if (item == nullptr)
                return;
            e = item->make_event();
            e.s = request.frontend_id;
            const auto type = json.find("customUIItemType");
            const auto value = json.find("value");
            if (type == json.end() || !type->is_string() || value == json.end())
                return;
            if (*type == "toggle")
            {
                if (!value->is_boolean())
                    throw std::runtime_error("\"value\" of a toggle is not a boolean");
                e.b = value->get<bool>();
            }
            else if (*type == "slider")
            {
                if (!value->is_number())
                    throw std::runtime_error("\"value\" of a slider is not a number");
                e.d = value->get<double>();
            }
            return;
        }
        catch (const std::exception& failure)
        {
            error = failure.what();
        }
        log_stream::error("QUORVEL_MODULE") << "Custom UI Bad Payload value : " << error;
    };
    registry_->add_command("interact_with_custom_ui_item", interact);

    tokens_.push_back(manager_->panels_changed_.connect(
        [this]
        {
            if (!server_->is_module_registered(get_name()))
                return;
            nlohmann::json json;
            manager_->to_json(json);
            push("on_custom_uis_changed", compact(json), "-1");
        }));
    tokens_.push_back(manager_->item_event_.connect(
        [this](const kglui::event& e)
        {
            if (!server_->is_module_registered(get_name()))
                return;
            const custom_ui::custom_ui_item* item = manager_->find_item(e);
            if (item == nullptr)
                return;
            nlohmann::json json;
            item->to_json(json);
            push("on_custom_ui_item_changed", compact(json), e.s);
        }));
    // Registered modules get the current panels at once.
    manager_->panels_changed_.emit();
}

void custom_ui_api_connector::disable()
{
    if (manager_ != nullptr)
    {
        registry_->remove_command("get_custom_uis");
        registry_->remove_command("interact_with_custom_ui_item");
    }
    tokens_.clear();
    enabled_ = false;
}

void custom_ui_api_connector::push(const std::string& command, const std::string& payload,
                                   const std::string& frontend_id)
{
    message_request request;
    request.message_id = "-1";
    request.frontend_id = frontend_id;
    request.module = get_name();
    request.command = command;
    request.payload = payload;
    request.version = 1;
    server_->send(request.to_text());
}

} // namespace krel::quorvel
