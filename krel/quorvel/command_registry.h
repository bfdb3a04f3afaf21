#pragma once

#include "krel/gl/ui/kglui/event.h"
#include "krel/quorvel/message_request.h"
#include "krel/signal.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace krel::quorvel
{

// A command modules may send: the UI event it becomes and how.
struct command_info
{
    enum kind_t : int32_t
    {
        kind_none = 0,
        kind_query = 1,
        kind_text = 2,
        kind_event = 3,
    };

    int32_t event_id = -1;
    int32_t kind = kind_none;
    // Fills the UI event from the request; may be empty.
    std::function<void(kglui::event&, const message_request&)> converter;
};

// The commands the connectors offer, and the signals through which a
// dispatched command reaches whoever executes it.
class command_registry
{
  public:
    signal<const command_info&, const message_request&, std::string&> query_signal;
    signal<const command_info&, const message_request&> text_signal;
    signal<const command_info&, const message_request&> event_signal;

    // Inserts the command or replaces what an existing one does.
    void add_command(const std::string& name, const command_info& info);
    void remove_command(const std::string& name);
    bool has_command(const std::string& name) const { return commands_.count(name) != 0; }

    // Emits the signal of the command's kind; false for an unknown command
    // or kind. The module name plays no part.
    bool dispatch(const message_request& request, std::string& reply);

  private:
    std::map<std::string, command_info> commands_;
};

} // namespace krel::quorvel
