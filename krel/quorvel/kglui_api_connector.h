#pragma once

#include "krel/gl/ui/kglui/event.h"
#include "krel/quorvel/module_api_connector.h"

#include <functional>

namespace krel::quorvel
{

// Turns dispatched commands into UI events, so a module's command ends in
// the same action dispatcher as a menu entry or a key. Disabled, no command
// of any connector executes.
class kglui_api_connector : public module_api_connector
{
  public:
    // Answers a query event in place (its text is the reply); false when
    // nobody answered.
    using query_function = std::function<bool(kglui::event&)>;
    using execute_function = std::function<void(const kglui::event&)>;

    // Without functions, the toolkit root's value handler and event handling.
    kglui_api_connector(command_registry& registry, module_server& server, query_function query = {},
                        execute_function execute = {});

    std::string get_name() const override { return "kglui"; }
    void enable() override;

  private:
    query_function query_;
    execute_function execute_;
};

} // namespace krel::quorvel
