#pragma once

#include "krel/singleton.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace krel::socket
{

// One IPv4 address of one network interface. An interface is chosen by its
// network id (address AND mask as a number), which stays the same across
// rescans and restarts while the interface keeps its address and mask.
struct adapter
{
    std::string name;         // what the user sees ("localhost" for the loopback record)
    std::string adapter_name; // the system's name of the interface; empty for the loopback record
    std::string mac;          // "aa:bb:cc:dd:ee:ff\n"; empty for the loopback record
    std::string ip;
    std::string mask;
    std::string broadcast;    // ip OR NOT mask
    int32_t host_number = -1; // the number after the last "." of ip
    int32_t network_id = 0;   // ip AND mask
    int32_t index = -1;       // the system's interface index; -1 for the loopback record

    // A record from its texts: broadcast, host number and network id are
    // computed from the address and the mask.
    static adapter make(const std::string& name, const std::string& adapter_name, const std::string& mac,
                        const std::string& ip, const std::string& mask, int32_t index);
    // The record added when the system lists no loopback address.
    static adapter loopback();
};

// The number of a dotted IPv4 address (a.b.c.d gives a*2^24 + ... + d), 0
// when the text is not a valid address.
uint32_t ip_to_number(const std::string& text);
// Six hardware address bytes as "aa:bb:cc:dd:ee:ff\n".
std::string format_mac(const unsigned char* bytes);

// One address of an interface as the system reports it.
struct interface_address
{
    std::string name; // the interface ("show0")
    std::string ip;
    std::string mask;
    unsigned char mac[6] = {};
    int32_t index = -1;
};
// Where the scan reads the interfaces: false when the system cannot tell.
// The default lists the IPv4 addresses of every interface but loopback ones
// (the system's loopback is the record the scan adds itself).
using interface_source = std::function<bool(std::vector<interface_address>&)>;

// The machine's IPv4 interfaces, one record per address, in the order of
// the scan, and which one to use. Every operation may be called from any
// thread; records are handed out as copies.
class network_adapter_manager : public singleton<network_adapter_manager>
{
  public:
    // Scans once.
    network_adapter_manager();

    // Rescans the interfaces.
    void update();
    bool get_adapter_at(int32_t index, adapter& out) const;
    // The first record with that network id; false for 0 or an unknown id.
    bool get_adapter(int32_t network_id, adapter& out) const;
    std::vector<adapter> get_adapters() const;
    int32_t get_adapter_count() const;
    // The first usable address that is not 127.0.0.1, else the loopback
    // record; false only when the list holds neither.
    bool get_default_adapter(adapter& out) const;

    // Tests list interfaces of their own; an empty function restores the
    // system's. Takes effect at the next update().
    static void set_interface_source(interface_source source);

  private:
    mutable std::recursive_mutex mutex_;
    std::vector<adapter> adapters_;
};

} // namespace krel::socket
