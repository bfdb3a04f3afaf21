#include "krel/socket/network_adapter_manager.h"

#include "krel/log_stream.h"
#include "krel/string_utils.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace krel::socket
{

namespace
{

std::mutex source_mutex;
interface_source installed_source;

std::string dotted(uint32_t value)
{
    return std::to_string((value >> 24) & 0xFF) + "." + std::to_string((value >> 16) & 0xFF) + "." +
           std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

std::string address_text(const sockaddr* address)
{
    if (address == nullptr || address->sa_family != AF_INET)
        return "0.0.0.0";
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof(text));
    return text;
}

// The IPv4 addresses of the machine's interfaces, loopback interfaces left
// out (the scan adds its own loopback record, as the system's adapter list
// on the platforms this program also runs on never holds one).
bool scan_system(std::vector<interface_address>& found)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        interface_address record;
        // An address label ("show0:1") belongs to its interface.
        record.name = entry->ifa_name;
        record.name = record.name.substr(0, record.name.find(':'));
        record.ip = address_text(entry->ifa_addr);
        record.mask = address_text(entry->ifa_netmask);
        record.index = int32_t(if_nametoindex(record.name.c_str()));
        if (probe >= 0)
        {
            ifreq request{};
            std::snprintf(request.ifr_name, sizeof(request.ifr_name), "%s", record.name.c_str());
            if (::ioctl(probe, SIOCGIFHWADDR, &request) == 0)
                std::memcpy(record.mac, request.ifr_hwaddr.sa_data, 6);
        }
        found.push_back(record);
    }
    if (probe >= 0)
        ::close(probe);
    freeifaddrs(list);
    return true;
}

} // namespace

uint32_t ip_to_number(const std::string& text)
{
    if (!string_utils::is_valid_ip_address(text))
        return 0;
    uint32_t value = 0;
    size_t start = 0;
    for (int part = 0; part < 4; ++part)
    {
        const size_t dot = text.find('.', start);
        value = (value << 8) | uint32_t(std::atoi(text.substr(start, dot - start).c_str()));
        start = dot + 1;
    }
    return value;
}

std::string format_mac(const unsigned char* bytes)
{
    char text[19] = {};
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    return std::string(text) + "\n";
}

adapter adapter::make(const std::string& name, const std::string& adapter_name, const std::string& mac,
                      const std::string& ip, const std::string& mask, int32_t index)
{
    adapter record;
    record.name = name;
    record.adapter_name = adapter_name;
    record.mac = mac;
    record.ip = ip;
    record.mask = mask;
    const uint32_t address = ip_to_number(ip);
    const uint32_t netmask = ip_to_number(mask);
    record.broadcast = dotted(address | ~netmask);
    record.network_id = int32_t(address & netmask);
    const size_t dot = ip.rfind('.');
    record.host_number = dot == std::string::npos ? -1 : std::atoi(ip.c_str() + dot + 1);
    record.index = index;
    return record;
}

adapter adapter::loopback()
{
    return make("localhost", "", "", "127.0.0.1", "255.255.255.255", -1);
}

network_adapter_manager::network_adapter_manager()
{
    update();
}

void network_adapter_manager::set_interface_source(interface_source source)
{
    std::lock_guard<std::mutex> lock(source_mutex);
    installed_source = std::move(source);
}

void network_adapter_manager::update()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    adapters_.clear();
    interface_source source;
    {
        std::lock_guard<std::mutex> guard(source_mutex);
        source = installed_source;
    }
    std::vector<interface_address> found;
    const bool scanned = source ? source(found) : scan_system(found);
    if (!scanned)
    {
        adapters_.push_back(adapter::loopback());
        log_stream::error() << "Socket::Adapters Error - GetAdaptersInfo() Failed - Could not get Network "
                               "Inferfaces Informations";
        return;
    }
    bool loopback_seen = false;
    for (const auto& entry : found)
    {
        adapter record =
            adapter::make(entry.name, entry.name, format_mac(entry.mac), entry.ip, entry.mask, entry.index);
        if (record.ip.find("127.0.0.1") != std::string::npos)
            loopback_seen = true;
        log_stream::debug() << "Socket::Adapter : " << record.adapter_name << "\nName: " << record.name
                            << "\nMAC: " << record.mac << "\nIP: " << record.ip << "\nMask: " << record.mask
                            << "\nBroadcast: " << record.broadcast;
        adapters_.push_back(std::move(record));
    }
    if (!loopback_seen)
        adapters_.push_back(adapter::loopback());
}

bool network_adapter_manager::get_adapter_at(int32_t index, adapter& out) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (index < 0 || size_t(index) >= adapters_.size())
        return false;
    out = adapters_[size_t(index)];
    return true;
}

bool network_adapter_manager::get_adapter(int32_t network_id, adapter& out) const
{
    if (network_id == 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& record : adapters_)
        if (record.network_id == network_id)
        {
            out = record;
            return true;
        }
    return false;
}

std::vector<adapter> network_adapter_manager::get_adapters() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return adapters_;
}

int32_t network_adapter_manager::get_adapter_count() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return int32_t(adapters_.size());
}

bool network_adapter_manager::get_default_adapter(adapter& out) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const adapter* loopback = nullptr;
    for (const auto& record : adapters_)
    {
        if (record.ip == "127.0.0.1")
            loopback = &record;
        else if (ip_to_number(record.ip) != 0)
        {
            out = record;
            return true;
        }
    }
    if (loopback == nullptr)
        return false;
    out = *loopback;
    return true;
}

} // namespace krel::socket
