#pragma once

#include "krel/signal.h"

#include <memory>
#include <string>
#include <vector>

namespace krel::quorvel
{

class command_registry;
class module_server;

// The program's side of one module of the companion API: puts its commands
// into the registry and connects its signals while enabled.
class module_api_connector
{
  public:
    module_api_connector(command_registry& registry, module_server& server)
        : registry_(&registry), server_(&server)
    {
    }
    virtual ~module_api_connector() = default;
    module_api_connector(const module_api_connector&) = delete;
    module_api_connector& operator=(const module_api_connector&) = delete;

    virtual std::string get_name() const = 0;
    virtual void enable() = 0;
    // Removes the commands and drops every connection.
    virtual void disable() { tokens_.clear(); }
    // True while it holds its connections.
    virtual bool is_enabled() const { return !tokens_.empty(); }

  protected:
    std::vector<std::unique_ptr<signal_token_base>> tokens_;
    command_registry* registry_;
    module_server* server_;
};

} // namespace krel::quorvel
