#pragma once

// What the network communication tests look at inside the object.

#include "krel/socket/network_communication.h"
#include "krel/socket/tcp_client.h"
#include "krel/socket/tcp_server.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace krel::socket
{

struct network_communication_test_access
{
    static tcp_server& show_control(network_communication& c) { return *c.show_control_server_; }
    static tcp_server& data(network_communication& c) { return *c.data_server_; }
    static std::map<std::string, const tcp_client*> client_objects(network_communication& c)
    {
        std::lock_guard<std::recursive_mutex> lock(c.clients_mutex_);
        std::map<std::string, const tcp_client*> found;
        for (const auto& [name, client] : c.clients_)
            found[name] = client.get();
        return found;
    }
    static std::vector<std::string> client_received(network_communication& c, const std::string& name)
    {
        std::lock_guard<std::recursive_mutex> lock(c.clients_mutex_);
        const auto it = c.clients_.find(name);
        return it == c.clients_.end() ? std::vector<std::string>() : it->second->get_received_messages(false);
    }
};

} // namespace krel::socket
