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
    static bool has_listener(network_communication& c, uint32_t type)
    {
        std::lock_guard<std::recursive_mutex> lock(c.clients_mutex_);
        return c.listeners_.count(type) != 0;
    }
    // Hands a typed message to its listener as a peer's message would go.
    static void deliver(network_communication& c, uint32_t type, const std::string& text, const std::string& host,
                        const std::string& name)
    {
        network_communication::listener listener;
        {
            std::lock_guard<std::recursive_mutex> lock(c.clients_mutex_);
            const auto it = c.listeners_.find(type);
            if (it != c.listeners_.end())
                listener = it->second;
        }
        if (listener)
            listener(text, host, name);
    }
    // The same from inside a delivery, as the network thread delivers: under
    // the communication's dispatch lock.
    static void deliver_while_dispatching(network_communication& c, uint32_t type, const std::string& text)
    {
        std::lock_guard<std::recursive_mutex> dispatch(c.dispatch_mutex_);
        deliver(c, type, text, "peer", "name");
    }
};

} // namespace krel::socket
