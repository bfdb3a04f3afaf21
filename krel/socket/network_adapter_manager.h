#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krel::socket
{

// One IPv4 network adapter of this machine.
struct adapter
{
    int32_t id = 0; // the interface index, never 0
    std::string name;
    std::string mac;
    std::string ip_address;
    std::string mask;
    std::string broadcast_address;

    // The last number of the IPv4 address (12 for 10.77.0.12); -1 when the
    // address does not parse.
    int32_t get_ip_id() const;
};

// The machine's IPv4 adapters, read afresh from the system on every call so
// that addresses added while the program runs are seen.
class network_adapter_manager
{
  public:
    static std::vector<adapter> get_adapters();
    // The adapter with that id; false for 0 or an id not in the list.
    static bool get_adapter(int32_t id, adapter& out);
    // The first adapter with a valid address other than "0.0.0.0",
    // preferring one that is not loopback.
    static bool get_default_adapter(adapter& out);
};

} // namespace krel::socket
