#include "krel/quorvel/command_registry.h"

namespace krel::quorvel
{

void command_registry::add_command(const std::string& name, const command_info& info)
{
    commands_[name] = info;
}

void command_registry::remove_command(const std::string& name)
{
    commands_.erase(name);
}

bool command_registry::dispatch(const message_request& request, std::string& reply)
{
    const auto found = commands_.find(request.command);
    if (found == commands_.end())
        return false;
    // A handler may change the registry: work on a copy.
    const command_info info = found->second;
    switch (info.kind)
    {
    case command_info::kind_query:
        query_signal.emit(info, request, reply);
        return true;
    case command_info::kind_text:
        text_signal.emit(info, request);
        return true;
    case command_info::kind_event:
        event_signal.emit(info, request);
        return true;
    default:
        return false;
    }
}

} // namespace krel::quorvel
