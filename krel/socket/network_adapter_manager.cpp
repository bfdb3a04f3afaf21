#include "krel/socket/network_adapter_manager.h"

#include <arpa/inet.h>
#include <cstdio>
#include <ifaddrs.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

namespace krel::socket
{

namespace
{

std::string ipv4_text(const sockaddr* address)
{
    if (!address || address->sa_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) ? std::string(text) : std::string();
}

} // namespace

int32_t adapter::get_ip_id() const
{
    in_addr parsed{};
    if (inet_pton(AF_INET, ip_address.c_str(), &parsed) != 1)
        return -1;
    return int32_t(ntohl(parsed.s_addr) & 0xff);
}

std::vector<adapter> network_adapter_manager::get_adapters()
{
    std::vector<adapter> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    std::map<std::string, std::string> macs;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        std::string mac;
        for (int i = 0; i < link->sll_halen && i < 8; ++i)
        {
            char part[4];
            std::snprintf(part, sizeof(part), i ? "-%02X" : "%02X", link->sll_addr[i]);
            mac += part;
        }
        macs[entry->ifa_name] = mac;
    }
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        adapter a;
        a.name = entry->ifa_name;
        a.id = int32_t(if_nametoindex(entry->ifa_name));
        a.mac = macs[a.name];
        a.ip_address = ipv4_text(entry->ifa_addr);
        a.mask = ipv4_text(entry->ifa_netmask);
        if (entry->ifa_flags & IFF_BROADCAST)
            a.broadcast_address = ipv4_text(entry->ifa_broadaddr);
        if (a.id != 0)
            result.push_back(a);
    }
    freeifaddrs(list);
    return result;
}

bool network_adapter_manager::get_adapter(int32_t id, adapter& out)
{
    if (id == 0)
        return false;
    for (const adapter& a : get_adapters())
        if (a.id == id)
        {
            out = a;
            return true;
        }
    return false;
}

bool network_adapter_manager::get_default_adapter(adapter& out)
{
    const adapter* fallback = nullptr;
    const std::vector<adapter> adapters = get_adapters();
    for (const adapter& a : adapters)
    {
        if (a.ip_address.empty() || a.ip_address == "0.0.0.0")
            continue;
        if (a.ip_address != "127.0.0.1")
        {
            out = a;
            return true;
        }
        if (!fallback)
            fallback = &a;
    }
    if (!fallback)
        return false;
    out = *fallback;
    return true;
}

} // namespace krel::socket
