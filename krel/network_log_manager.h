#pragma once

#include "krel/noncopyable.h"

namespace krel
{

struct log_message;

// Sends this server's log messages to the other servers of the show network.
// Until the mesh network is started nothing is sent.
class network_log_manager : public noncopyable
{
public:
    network_log_manager() = default;

    bool is_running() const { return false; }
    // Called for every message of this server, with no lock held.
    void send(const log_message& record) {}
};

} // namespace krel
