#include "krel/media/media_network_manager.h"

#include "krel/socket/network_communication.h"
#include "krel/string_utils.h"

namespace krel::media
{

media_network_manager::media_network_manager() : handler_id_(string_utils::hash("media_network_manager")) {}

media_network_manager::~media_network_manager()
{
    std::lock_guard lock(mutex_);
    if (communication_)
        communication_->remove_message_listener(handler_id_);
    servers_token_.reset();
}

void media_network_manager::set_network_communication(socket::network_communication* communication)
{
    std::lock_guard lock(mutex_);
    if (communication_)
        communication_->remove_message_listener(handler_id_);
    if (!communication)
    {
        communication_ = nullptr;
        return;
    }
    communication->add_message_listener(
        handler_id_, [this](const std::string& text, const std::string& peer, const std::string& name)
        { handle_message(text, peer, name); });
    communication_ = communication;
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
    std::lock_guard lock(mutex_);
    received_.push_back({text, peer, name});
}

std::vector<media_network_manager::message> media_network_manager::take_messages()
{
    std::lock_guard lock(mutex_);
    std::vector<message> taken;
    taken.swap(received_);
    return taken;
}

} // namespace krel::media
