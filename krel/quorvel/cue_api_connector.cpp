#include "krel/quorvel/cue_api_connector.h"

#include "krel/cue_interface.h"
#include "krel/log_stream.h"
#include "krel/quorvel/command_registry.h"
#include "krel/quorvel/message_request.h"
#include "krel/quorvel/module_server.h"

#include <nlohmann/json.hpp>

namespace krel::quorvel
{
namespace
{

const char* const query_names[] = {"get_cues", "get_cue_playlists", "get_cue_active_events"};

} // namespace

cue_api_connector::cue_api_connector(command_registry& registry, module_server& server, cue_interface* cues)
    : module_api_connector(registry, server), cues_(cues)
{
}

cue_api_connector::~cue_api_connector()
{
    tokens_.clear();
}

void cue_api_connector::enable()
{
    if (is_enabled())
        return;
    if (cues_ == nullptr)
        cues_ = cue_interface::instance();
    // The queries are answered by the cue interface under its window's ids.
    for (int32_t k = 0; k < 3; ++k)
    {
        command_info query;
        query.event_id = cues_->kglui_base_id_ + 9001 + k;
        query.kind = command_info::kind_query;
        registry_->add_command(query_names[k], query);
    }
    command_info trigger;
    trigger.event_id = trigger_event_id;
    trigger.kind = command_info::kind_event;
    trigger.converter = [](kglui::event& e, const message_request& request)
    {
        // A payload without an integer "id" must not run cue 0: the event is
        // voided, which no one executes.
        std::string error;
        try
        {
            const nlohmann::json json = nlohmann::json::parse(request.payload);
            const auto id = json.find("id");
            if (json.is_object() && id != json.end() && id->is_number_integer())
            {
                e.d = static_cast<double>(id->get<int64_t>());
                return;
            }
            error = "[json.exception.type_error.302] \"id\" is not an integer";
        }
        catch (const nlohmann::json::exception& failure)
        {
            error = failure.what();
        }
        e.id = kglui::invalid_id;
        log_stream::error("QUORVEL_MODULE") << "Cue Bad Payload value : " << error;
    };
    registry_->add_command("trigger_cue", trigger);

    tokens_.push_back(cues_->cues_changed_.connect(
        [this]
        {
            push("on_cues_changed");
            push("on_cue_playlists_changed");
        }));
    tokens_.push_back(cues_->active_events_changed_.connect([this] { push("on_cue_active_events_changed"); }));
    // Registered modules get the current cues and playlists at once.
    cues_->cues_changed_.emit();
}

void cue_api_connector::disable()
{
    for (const char* name : query_names)
        registry_->remove_command(name);
    registry_->remove_command("trigger_cue");
    tokens_.clear();
}

void cue_api_connector::push(const std::string& command)
{
    if (!server_->is_module_registered(get_name()))
        return;
    nlohmann::json json;
    if (command == "on_cues_changed")
        cues_->cue_container_.to_json(json);
    else if (command == "on_cue_playlists_changed")
        cues_->cue_playlists_.to_json(json);
    else
        cues_->active_events_to_json(json);
    message_request request;
    request.message_id = "-1";
    request.frontend_id = "-1";
    request.module = get_name();
    request.command = command;
    request.payload = json.dump();
    request.version = 1;
    server_->send(request.to_text());
}

} // namespace krel::quorvel
