#pragma once

#include "krel/quorvel/module_api_connector.h"

#include <memory>
#include <string>

namespace krel::quorvel
{

// The "customUI" module: the custom control panels and their items. Until
// the program has custom panels the connector offers no command; it is in the
// connector map so the module panel lists it and modules can register it.
class custom_ui_api_connector : public module_api_connector
{
  public:
    custom_ui_api_connector(command_registry& registry, module_server& server);

    std::string get_name() const override { return "customUI"; }
    void enable() override;
    void disable() override;
    bool is_enabled() const override { return enabled_; }

  private:
    bool enabled_ = false;
};

} // namespace krel::quorvel
