#include "krel/quorvel/custom_ui_api_connector.h"

namespace krel::quorvel
{

custom_ui_api_connector::custom_ui_api_connector(command_registry& registry, module_server& server)
    : module_api_connector(registry, server)
{
}

void custom_ui_api_connector::enable()
{
    enabled_ = true;
}

void custom_ui_api_connector::disable()
{
    tokens_.clear();
    enabled_ = false;
}

} // namespace krel::quorvel
