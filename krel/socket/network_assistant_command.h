#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace krel::socket
{

class network_communication;

// A command datagram exchanged with the local network assistant program:
//   identifier
//   <command>
//   <type>
//   N
//   </type>
//   <value>            (when the value is not empty; it may span lines)
//   ...
//   </value>
//   <bin>              (when the binary part is not empty)
//   length
//   bytes
//   </bin>
//   </command>
//   identifier         (no line break after it)
class network_assistant_command
{
  public:
    // Identifies a datagram as a command of this system.
    static constexpr const char* identifier = "6F1C2A94-3B7E-4D5A-9C08-E2B417D3A65F";

    static std::string write(int32_t type, const std::string& value, const std::string& binary);
    // True when the text is a command with a type. The type keeps its value
    // when the text holds none. A binary part whose length is negative or
    // larger than what the text holds refuses the command.
    static bool read(const std::string& text, int32_t& type, std::string& value, std::string& binary);
    static bool read_without_bin(const std::string& text, int32_t& type, std::string& value);
};

// The frame phase that handles the assistant's commands, called once per
// frame on the main thread: type 7 executes UI event 242 (save the project
// and quit) through `execute_event`, type 1 is answered with a command of
// type 2 naming this program's executable, any other type is logged.
void process_network_assistant_messages(network_communication& communication,
                                        const std::function<void(int32_t event_id)>& execute_event);

} // namespace krel::socket
