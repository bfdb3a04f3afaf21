// The peer servers of network_communication: the hosts list, the hosts that
// announced themselves, one TCP client per listed peer, which peers are
// connected in each direction, the publication of the host states, and the
// messages between servers with their dispatch by type.

#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/network_log_manager.h"
#include "krel/socket/admission_service.h"
#include "krel/socket/network_communication.h"
#include "krel/socket/tcp_client.h"
#include "krel/socket/tcp_server.h"
#include "krel/string_utils.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <tuple>

namespace krel::socket
{

namespace
{

bool contains(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

void network_communication::add_host(std::string name)
{
    name = string_utils::to_lower(name);
    {
        std::lock_guard<std::recursive_mutex> lock(state_mutex_);
        if (contains(hosts_list_, name))
            return;
        hosts_list_.push_back(name);
    }
    admission_->add_show_host(name);
    publish_host_states();
}

void network_communication::remove_host(std::string name)
{
    name = string_utils::to_lower(name);
    {
        std::lock_guard<std::recursive_mutex> lock(state_mutex_);
        const auto it = std::find(hosts_list_.begin(), hosts_list_.end(), name);
        if (it == hosts_list_.end())
            return;
        hosts_list_.erase(it);
    }
    admission_->remove_show_host(name);
    publish_host_states();
}

void network_communication::clear_hosts()
{
    {
        std::lock_guard<std::recursive_mutex> lock(state_mutex_);
        hosts_list_.clear();
    }
    admission_->set_show_hosts({});
    publish_host_states();
}

std::vector<std::string> network_communication::get_host_list() const
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    return hosts_list_;
}

bool network_communication::register_host(std::string name, std::string ip, std::string alias)
{
    name = string_utils::to_lower(name);
    if (admission_->bind_host(name, ip) == admission_service::binding::refused)
        return false;
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    host_aliases_[name] = alias;
    detected_hosts_[name] = timing::get_time_ms();
    prune_registered_hosts();
    return true;
}

void network_communication::prune_registered_hosts()
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    if (host_aliases_.size() <= max_registered_hosts)
        return;
    const auto kept = [this](const std::string& name)
    { return name == own_name_ || contains(hosts_list_, name); };
    // Names nobody lists go first, the longest unseen first.
    std::vector<std::pair<int64_t, std::string>> by_age;
    for (const auto& [name, alias] : host_aliases_)
        if (!kept(name))
        {
            const auto seen = detected_hosts_.find(name);
            by_age.emplace_back(seen == detected_hosts_.end() ? 0 : seen->second, name);
        }
    std::sort(by_age.begin(), by_age.end());
    for (const auto& [seen, name] : by_age)
    {
        if (host_aliases_.size() <= max_registered_hosts)
            break;
        host_aliases_.erase(name);
        detected_hosts_.erase(name);
    }
}

bool network_communication::is_known_address(const std::string& address) const
{
    return admission_->is_show_server(address);
}

std::string network_communication::get_host_ip(std::string name) const
{
    return admission_->get_host_address(name);
}

std::string network_communication::get_host_alias(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    const auto it = host_aliases_.find(name);
    return it == host_aliases_.end() ? name : it->second;
}

std::vector<std::string> network_communication::get_detected_hosts() const
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    std::vector<std::string> names;
    for (const auto& [name, seen] : detected_hosts_)
        names.push_back(name);
    return names;
}

void network_communication::expire_detected_hosts()
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    if (detected_timeout_ == 0)
        detected_timeout_ = 20 * int64_t(loop_period_);
    const int64_t oldest = timing::get_time_ms() - detected_timeout_;
    for (auto it = detected_hosts_.begin(); it != detected_hosts_.end();)
        it = it->second < oldest ? detected_hosts_.erase(it) : std::next(it);
}

void network_communication::update_clients()
{
    const std::vector<std::string> hosts = get_host_list();
    std::vector<std::unique_ptr<tcp_client>> unlisted;
    {
        std::lock_guard<std::recursive_mutex> lock(clients_mutex_);
        for (auto it = clients_.begin(); it != clients_.end();)
        {
            if (contains(hosts, it->first))
            {
                ++it;
                continue;
            }
            unlisted.push_back(std::move(it->second));
            it = clients_.erase(it);
        }
    }
    collect_clients(unlisted);

    for (const auto& host : hosts)
    {
        // The thread's first call (before its loop runs) only drops clients.
        if (!enabled_ || !running_loop_)
            break;
        const std::string ip = get_host_ip(host);
        if (host == get_own_name() || ip.empty())
            continue;
        std::lock_guard<std::recursive_mutex> lock(clients_mutex_);
        if (clients_.count(host) != 0)
            continue;
        auto client = std::make_unique<tcp_client>(ip, tcp_port_, inter_server_delimiter,
                                                   "network_communication::update_clients");
        client->set_send_as_line(false);
        client->set_max_message_length(data_max_message);
        client->set_max_received_messages(max_waiting_messages);
        clients_[host] = std::move(client);
    }
}

void network_communication::update_connected_hosts()
{
    std::vector<std::string> addresses;
    {
        std::lock_guard<std::recursive_mutex> lock(server_mutex_);
        addresses = data_server_->get_client_addresses();
    }
    std::vector<std::string> incoming;
    for (const auto& address : addresses)
    {
        const std::string name = admission_->get_host_name(address);
        if (!name.empty())
            incoming.push_back(name);
    }
    std::vector<std::string> outgoing;
    {
        std::lock_guard<std::recursive_mutex> lock(clients_mutex_);
        for (auto& [name, client] : clients_)
        {
            if (!enabled_ || !running_loop_)
                return;
            if (client->is_connection_valid())
                outgoing.push_back(string_utils::to_lower(name));
        }
    }
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(state_mutex_);
        changed = outgoing != outgoing_hosts_ || incoming != incoming_hosts_;
        outgoing_hosts_ = std::move(outgoing);
        incoming_hosts_ = std::move(incoming);
    }
    if (changed)
        publish_host_states();
}

std::vector<std::string> network_communication::get_connected_hosts() const
{
    if (offline_ || shutting_down_)
        return {};
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    return outgoing_hosts_;
}

std::vector<std::string> network_communication::get_incoming_hosts() const
{
    if (offline_ || shutting_down_)
        return {};
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    return incoming_hosts_;
}

std::vector<host_state> network_communication::get_host_states() const
{
    std::lock_guard<std::recursive_mutex> lock(publish_mutex_);
    return published_;
}

void network_communication::publish_host_states()
{
    std::vector<host_state> states;
    std::string own;
    uint64_t generation = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(state_mutex_);
        own = own_name_;
        for (const auto& name : hosts_list_)
        {
            host_state state;
            state.name = name;
            state.ip = admission_->get_host_address(name);
            state.not_connected =
                name != own_name_ && !(contains(outgoing_hosts_, name) && contains(incoming_hosts_, name));
            states.push_back(std::move(state));
        }
        generation = ++publish_generation_;
    }
    // Delivered with no lock of this object held: the mesh, the profiler and
    // the slots may call back into it. A publication older than one already
    // delivered is dropped.
    std::lock_guard<std::recursive_mutex> lock(publish_mutex_);
    if (generation < delivered_generation_)
        return;
    delivered_generation_ = generation;
    published_ = states;
    if (auto* network_log = log_manager::instance()->get_network_log())
        network_log->get_network().set_hosts(own, states);
    monitoring::profiler_repository::instance()->configure_network(own, states);
    hosts_changed_.emit();
}

void network_communication::send_tcp_message(const std::string& text)
{
    if (offline_ || shutting_down_)
        return;
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    data_server_->send_to_all(text);
}

void network_communication::send_typed_message(uint32_t type, const std::string& text)
{
    std::string message(4, '\0');
    for (int i = 0; i < 4; ++i)
        message[size_t(i)] = char((type >> (8 * i)) & 0xFF);
    message += text;
    send_tcp_message(message);
}

void network_communication::add_message_listener(uint32_t type, listener handler)
{
    std::lock_guard<std::recursive_mutex> lock(clients_mutex_);
    listeners_[type] = std::move(handler);
}

void network_communication::remove_message_listener(uint32_t type)
{
    // A delivery under way on another thread ends first: once this returns,
    // the listener is not called again.
    std::lock_guard<std::recursive_mutex> dispatch(dispatch_mutex_);
    std::lock_guard<std::recursive_mutex> lock(clients_mutex_);
    listeners_.erase(type);
}

void network_communication::collect_peer_messages()
{
    std::lock_guard<std::recursive_mutex> dispatch(dispatch_mutex_);
    std::vector<std::tuple<listener, std::string, std::string>> deliveries;
    size_t dropped = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(clients_mutex_);
        for (auto& [name, client] : clients_)
        {
            std::vector<std::string> lines;
            client->swap_received_messages(lines);
            if (offline_)
                continue;
            for (auto& line : lines)
            {
                if (line.size() > 4)
                {
                    uint32_t type = 0;
                    for (int i = 3; i >= 0; --i)
                        type = (type << 8) | uint8_t(line[size_t(i)]);
                    const auto found = listeners_.find(type);
                    if (found != listeners_.end())
                    {
                        deliveries.emplace_back(found->second, line.substr(4), name);
                        continue;
                    }
                }
                untyped_messages_.push_back(std::move(line));
            }
        }
        while (untyped_messages_.size() > size_t(max_waiting_messages))
        {
            untyped_messages_.pop_front();
            ++dropped;
        }
    }
    if (dropped > 0)
        KREL_LOG_THROTTLED(
            5000, log_level_warning, "network.network_communication",
            "network_communication : peer messages are not taken: the oldest are dropped. Data "
            "will be lost.");
    for (auto& [handler, payload, host] : deliveries)
        handler(payload, host, get_host_ip(host));
}

std::vector<std::string> network_communication::get_peer_messages()
{
    collect_peer_messages();
    std::lock_guard<std::recursive_mutex> lock(clients_mutex_);
    std::vector<std::string> taken(std::make_move_iterator(untyped_messages_.begin()),
                                   std::make_move_iterator(untyped_messages_.end()));
    untyped_messages_.clear();
    return taken;
}

} // namespace krel::socket
