#pragma once

#include "krel/quorvel/module_api_connector.h"

#include <cstdint>
#include <string>

namespace krel
{
class cue_interface;
}

namespace krel::quorvel
{

// The "cues" module: modules list the cues, the cue playlists and the
// running cue events, trigger cues by id, and hear of every change while they
// registered the module.
class cue_api_connector : public module_api_connector
{
  public:
    static constexpr int32_t trigger_event_id = 10113768;

    // Without a cue interface, the process-wide one.
    cue_api_connector(command_registry& registry, module_server& server, cue_interface* cues = nullptr);
    ~cue_api_connector() override;

    std::string get_name() const override { return "cues"; }
    void enable() override;
    void disable() override;

  private:
    void push(const std::string& command);

    cue_interface* cues_;
};

} // namespace krel::quorvel
