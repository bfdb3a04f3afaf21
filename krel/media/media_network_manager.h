#pragma once

#include "krel/media/media_system_module.h"
#include "krel/signal.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace krel::socket
{
class network_communication;
}

namespace krel::media
{

// The media system's link to the server network: it receives the media
// messages of its own type from the attached communication and passes on
// changes of the server list. The transfers themselves come with the media
// tasks' network side. The manager never calls the communication while it holds a lock
// of its own, and the network thread's handler takes only the queue's lock:
// attaching, detaching and delivery cannot wait on each other.
class media_network_manager : public media_system_module
{
  public:
    struct message
    {
        std::string text;
        std::string peer;
        std::string name;
    };

    media_network_manager();
    ~media_network_manager() override;

    // Attaches to a communication (replacing the previous one) or detaches
    // with null.
    void set_network_communication(socket::network_communication* communication);
    socket::network_communication* get_network_communication() const;
    uint32_t get_handler_id() const { return handler_id_; }
    // Raised when the attached communication's list of servers changed.
    signal<> servers_changed;

    // One message of the media type: its text, the sending peer's key and
    // the name mapped to that peer. Kept until taken; past max_queued the
    // oldest go, with a warning.
    void handle_message(const std::string& text, const std::string& peer, const std::string& name);
    std::vector<message> take_messages();
    static constexpr size_t max_queued = 1000;

  private:
    mutable std::recursive_mutex mutex_;
    socket::network_communication* communication_ = nullptr;
    signal_token servers_token_;
    uint32_t handler_id_;
    mutable std::mutex queue_mutex_;
    std::vector<message> received_;
};

} // namespace krel::media
