#pragma once

#include "krel/quorvel/module_api_connector.h"

#include <cstdint>
#include <string>

namespace krel::custom_ui
{
class custom_ui_manager;
}

namespace krel::quorvel
{

// The "customUI" module: modules list the custom control panels, press,
// switch and slide their controls, and hear of every change while they
// registered the module. Without a manager the connector offers nothing;
// it is in the connector map so the module panel lists it.
class custom_ui_api_connector : public module_api_connector
{
  public:
    static constexpr int32_t interact_event_id = -1;

    custom_ui_api_connector(command_registry& registry, module_server& server,
                            custom_ui::custom_ui_manager* manager = nullptr);
    ~custom_ui_api_connector() override;

    std::string get_name() const override { return "customUI"; }
    void enable() override;
    void disable() override;
    bool is_enabled() const override { return enabled_; }

  private:
    void push(const std::string& command, const std::string& payload, const std::string& frontend_id);

    custom_ui::custom_ui_manager* manager_;
    bool enabled_ = false;
};

} // namespace krel::quorvel
