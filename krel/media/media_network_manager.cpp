#include "krel/media/media_network_manager.h"

#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/socket/network_communication.h"
#include "krel/string_utils.h"

namespace krel::media
{

media_network_manager::media_network_manager() : handler_id_(string_utils::hash("media_network_manager")) {}

media_network_manager::~media_network_manager()
{
    set_network_communication(nullptr);
}

void media_network_manager::set_network_communication(socket::network_communication* communication)
{
    socket::network_communication* previous = nullptr;
    {
        std::lock_guard lock(mutex_);
        previous = communication_;
        communication_ = communication;
    }
    // No lock of this object is held while the communication is called:
    // its network thread may be delivering to handle_message right now.
    if (previous)
    {
        servers_token_.reset();
        previous->remove_message_listener(handler_id_);
    }
    if (!communication)
        return;
    communication->add_message_listener(
        handler_id_, [this](const std::string& text, const std::string& peer, const std::string& name)
        { handle_message(text, peer, name); });
    servers_token_ = communication->hosts_changed_.connect([this] { servers_changed.emit(); });
}

socket::network_communication* media_network_manager::get_network_communication() const
{
    std::lock_guard lock(mutex_);
    return communication_;
}

void media_network_manager::handle_message(const std::string& text, const std::string& peer,
                                           const std::string& name)
{
    bool dropped = false;
    {
        std::lock_guard lock(queue_mutex_);
        received_.push_back({text, peer, name});
        if (received_.size() > max_queued)
        {
            received_.erase(received_.begin());
            dropped = true;
        }
    }
    if (dropped)
        KREL_LOG_THROTTLED(5000, log_level_warning, "media.network",
                           "media_network_manager : media messages are not taken: the oldest are dropped."
                           "\n(Note: This issue may have been triggered several times.)");
}


std::vector<media_network_manager::message> media_network_manager::take_messages()
{
    std::lock_guard lock(queue_mutex_);
    std::vector<message> taken;
    taken.swap(received_);
    return taken;
}

} // namespace krel::media
