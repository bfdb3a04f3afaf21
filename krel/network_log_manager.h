#pragma once

#include "krel/noncopyable.h"

#include <atomic>
#include <memory>

namespace krel
{

struct log_message;
class signal_token_base;

namespace socket
{
class mesh_network;
}

// Sends this server's log messages to the other servers of the show network
// over the mesh on UDP port 55507, and adds the messages they send to this
// server's log under their names. Owned by the log manager.
class network_log_manager : public noncopyable
{
public:
    static constexpr uint16_t port = 55507;

    network_log_manager();
    ~network_log_manager();

    // The mesh opens its sockets once it knows the servers of the network
    // (its host table), from start() until stop().
    void start();
    void stop();
    bool is_running() const;

    // Called for every message of this server, with no lock held.
    void send(const log_message& record);

    socket::mesh_network& get_network() { return *network_; }

private:
    void start_when_configured();

    std::unique_ptr<socket::mesh_network> network_;
    std::unique_ptr<signal_token_base> changed_token_;
    std::atomic<bool> wanted_{false};
};

} // namespace krel
