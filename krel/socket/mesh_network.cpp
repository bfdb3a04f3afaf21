#include "krel/socket/mesh_network.h"

#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/socket/socket_udp.h"
#include "krel/xml_utils.h"

#include <arpa/inet.h>
#include <cerrno>
#include <exception>
#include <sys/socket.h>
#include <system_error>

namespace krel::socket
{

namespace
{

thread_local bool on_sender_thread = false;
thread_local const std::string* delivering_host = nullptr;

void log_error(const std::string& text)
{
    log_manager::instance()->add_message(text, log_level_error, "", timing::date_time(timing::date_time::now),
                                         "");
}

// Thread bodies end here: nothing they throw may reach the thread's entry.
template <typename Body> void guarded(const char* name, Body body) noexcept
{
    try
    {
        body();
    }
    catch (const std::exception& e)
    {
        try
        {
            log_error(std::string("mesh_network::") + name + "() - exception : " + e.what());
        }
        catch (...)
        {
        }
    }
    catch (...)
    {
        try
        {
            log_error(std::string("mesh_network::") + name + "() - unknown exception");
        }
        catch (...)
        {
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------

void message_queue::push(std::string message)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(std::move(message));
        if (messages_.size() > max_messages)
            messages_.pop_front();
    }
    condition_.notify_one();
}

bool message_queue::pop(std::string& message)
{
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return woken_ || !messages_.empty(); });
    woken_ = false;
    if (messages_.empty())
    {
        message.clear();
        return false;
    }
    message = std::move(messages_.front());
    messages_.pop_front();
    return true;
}

void message_queue::wake()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    condition_.notify_all();
}

void message_queue::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    woken_ = false;
}

size_t message_queue::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}

// ---------------------------------------------------------------------------

mesh_network::mesh_network(uint16_t port) : port_(port) {}

mesh_network::~mesh_network()
{
    stop();
}

bool mesh_network::is_running() const
{
    return running_.load();
}

uint64_t mesh_network::get_buffer_size() const
{
    const uint64_t size = buffer_size_.load();
    return size == 0 ? default_buffer_size : size;
}

void mesh_network::start()
{
    std::lock_guard<std::recursive_mutex> control(control_mutex_);
    if (sender_.joinable())
        return;
    const int32_t buffer_size = int32_t(get_buffer_size());
    const std::string local_ip = resolve_ip(get_local_name());
    const std::string group = get_multicast_ip();

    // Binding makes a fresh handle: every option is set after it.
    sender_socket_ = std::make_unique<socket_udp>();
    if (!local_ip.empty())
    {
        // Receivers know this server by the source address of its datagrams,
        // so they leave from this server's own mesh address.
        sender_socket_->bind(0, local_ip);
        sender_socket_->set_multicast_interface(local_ip);
    }
    sender_socket_->set_socket_mode(1);
    sender_socket_->set_send_buffer_size(buffer_size);
    // Whether this server can send is known once start returns.
    refresh_destinations();
    stopping_ = false;
    try
    {
        sender_ = std::thread([this] { guarded("sender_thread", [this] { sender_thread(); }); });
    }
    catch (const std::system_error& e)
    {
        log_error(std::string("mesh_network::start() - cannot start the sender thread : ") + e.what());
        sender_socket_.reset();
        return;
    }

    auto receiver = std::make_unique<socket_udp>();
    receiver->set_socket_shared(true); // kept by the bind, which needs it
    bool joined = false;
    if (!group.empty())
    {
        receiver->bind(port_, "");
        receiver->set_multicast_interface(local_ip);
        receiver->join_multicast_group(group, "");
        joined = true;
    }
    else
        receiver->bind(port_, local_ip);
    receiver->set_receive_buffer(buffer_size);
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        receiver_socket_ = std::move(receiver);
        joined_ = joined;
    }
    receiver_stopping_ = false;
    running_ = true;
    try
    {
        receiver_ = std::thread([this] { guarded("receiver_thread", [this] { receiver_thread(); }); });
    }
    catch (const std::system_error& e)
    {
        log_error(std::string("mesh_network::start() - cannot start the receiver thread : ") + e.what());
        std::lock_guard<std::recursive_mutex> lock(lock_);
        receiver_socket_.reset();
        joined_ = false;
    }
}

bool mesh_network::stop()
{
    std::lock_guard<std::recursive_mutex> control(control_mutex_);
    const bool was_running = sender_.joinable();
    running_ = false;
    if (was_running)
    {
        stopping_ = true;
        queue_.wake();
        sender_.join();
        sender_socket_->close();
        sender_socket_.reset();
        queue_.clear();
        stopping_ = false;
    }
    if (receiver_.joinable())
    {
        if (receiver_.get_id() == std::this_thread::get_id())
        {
            // A receive slot cannot wait for its own thread to end.
            KREL_ASSERT(false, "mesh_network::stop() called from the receiver thread");
            return was_running;
        }
        receiver_stopping_ = true;
        receiver_socket_->close(); // wakes the blocked receive
        receiver_.join();
        std::lock_guard<std::recursive_mutex> lock(lock_);
        receiver_socket_.reset();
        receiver_stopping_ = false;
        joined_ = false;
    }
    return was_running;
}

void mesh_network::send(const void* data, uint64_t count)
{
    if (!can_send_)
        return;
    if (count > get_buffer_size())
    {
        KREL_LOG_THROTTLED(5000, log_level_warning, "",
                           "mesh_network::send() - message of " + std::to_string(count) +
                               " bytes is larger than the receivers take (" +
                               std::to_string(get_buffer_size()) + ") - Dropped.");
        return;
    }
    queue_.push(std::string(static_cast<const char*>(data), size_t(count)));
}

void mesh_network::set_hosts(const std::string& local_name, const std::vector<host_state>& hosts)
{
    const bool was_running = stop();
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        std::map<std::string, mesh_host> fresh;
        for (const auto& state : hosts)
        {
            mesh_host& entry = fresh[state.name];
            entry.name = state.name;
            entry.ip = state.ip;
            entry.not_connected = state.not_connected;
            const auto old = hosts_.find(state.name);
            entry.destinations = old == hosts_.end() ? std::set<std::string>() : old->second.destinations;
        }
        for (auto& [name, entry] : fresh)
            for (auto it = entry.destinations.begin(); it != entry.destinations.end();)
                it = fresh.count(*it) ? std::next(it) : entry.destinations.erase(it);
        names_by_ip_.clear();
        for (const auto& [name, entry] : fresh)
            names_by_ip_[entry.ip] = name;
        hosts_ = std::move(fresh);
        local_name_ = local_name;
    }
    if (was_running)
        start();
    changed_.emit();
}

void mesh_network::set_destination(const std::string& host, const std::string& destination, bool on)
{
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        const auto it = hosts_.find(host);
        if (it == hosts_.end())
            return;
        if (on)
            it->second.destinations.insert(destination);
        else
            it->second.destinations.erase(destination);
    }
    hosts_changed_.emit();
}

bool mesh_network::has_destination(const std::string& host, const std::string& destination) const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const auto it = hosts_.find(host);
    return it != hosts_.end() && it->second.destinations.count(destination) != 0;
}

bool mesh_network::is_host_not_connected(const std::string& host) const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const auto it = hosts_.find(host);
    return it == hosts_.end() || it->second.not_connected;
}

std::vector<std::string> mesh_network::get_host_names() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    std::vector<std::string> names;
    for (const auto& entry : hosts_)
        names.push_back(entry.first);
    return names;
}

std::string mesh_network::get_local_name() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return local_name_;
}

std::string mesh_network::get_multicast_ip() const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return multicast_ip_;
}

void mesh_network::set_multicast_ip(const std::string& multicast_ip)
{
    const bool was_running = stop();
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        multicast_ip_ = multicast_ip;
    }
    if (was_running)
        start();
}

void mesh_network::set_port(uint16_t port)
{
    const bool was_running = stop();
    port_ = port;
    if (was_running)
        start();
}

std::string mesh_network::resolve_ip(const std::string& host) const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const auto it = hosts_.find(host);
    return it == hosts_.end() ? std::string() : it->second.ip;
}

void mesh_network::write(std::ostream& os) const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    xml_writer writer(os);
    os << "<mesh_network>\n";
    for (const auto& [key, host] : hosts_)
    {
        os << "<server>\n";
        writer.write_text_tag("name", host.name);
        for (const auto& destination : host.destinations)
            writer.write_text_tag("destinations", destination);
        os << "</server>\n";
    }
    writer.write_tag("port", int(port_.load()));
    writer.write_text_tag("multicast_ip", multicast_ip_);
    os << "</mesh_network>\n";
}

void mesh_network::read(std::istream& is)
{
    xml_reader reader(is);
    read(reader);
}

void mesh_network::read(xml_reader& reader)
{
    const bool was_running = stop();
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        std::istream& is = reader.stream();
        std::vector<std::pair<std::string, std::set<std::string>>> servers;
        int port = 0;
        std::string multicast_ip = multicast_ip_;
        const bool found = reader.read_element(
            "mesh_network",
            [&]
            {
                reader.add_handler("server",
                                   [&]
                                   {
                                       std::pair<std::string, std::set<std::string>> server;
                                       std::string destination;
                                       reader.add_value_handler("name", server.first);
                                       reader.add_handler("destinations",
                                                          [&]
                                                          {
                                                              reader.read_text(destination);
                                                              server.second.insert(destination);
                                                          });
                                       reader.read_pending();
                                       servers.push_back(std::move(server));
                                   });
                reader.add_handler("port",
                                   [&]
                                   {
                                       if (!(is >> port))
                                       {
                                           is.clear();
                                           port = 0;
                                       }
                                   });
                reader.add_value_handler("multicast_ip", multicast_ip);
            });
        if (found)
        {
            for (auto& [name, destinations] : servers)
            {
                if (name.empty())
                    continue;
                // A host the network has not named yet keeps its destinations,
                // under its own name, for when it is named.
                mesh_host& entry = hosts_[name];
                entry.name = name;
                entry.destinations = std::move(destinations);
            }
            port_ = uint16_t(port);
            multicast_ip_ = multicast_ip;
        }
    }
    changed_.emit();
    hosts_changed_.emit();
    if (was_running)
        start();
}

std::string mesh_network::get_delivering_host()
{
    return delivering_host ? *delivering_host : std::string();
}

bool mesh_network::is_sender_thread()
{
    return on_sender_thread;
}

// ---------------------------------------------------------------------------

void mesh_network::refresh_destinations()
{
    std::lock_guard<std::mutex> own(sender_mutex_);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    destination_addresses_.clear();
    const auto local = hosts_.find(local_name_);
    if (local != hosts_.end())
    {
        for (const auto& name : local->second.destinations)
        {
            if (name == local->second.name)
                continue;
            const auto host = hosts_.find(name);
            if (host == hosts_.end() || host->second.not_connected)
                continue;
            destination_addresses_.push_back(resolve_ip(name));
        }
    }
    can_send_ = !destination_addresses_.empty();
}

void mesh_network::sender_thread()
{
    on_sender_thread = true;
    auto token = hosts_changed_.connect([this] { refresh_destinations(); });
    refresh_destinations();
    std::string message;
    while (queue_.pop(message) && !stopping_)
    {
        std::lock_guard<std::mutex> own(sender_mutex_);
        const std::string group = get_multicast_ip();
        const uint16_t port = port_;
        if (!group.empty())
            sender_socket_->send(message.data(), int32_t(message.size()), port, group);
        else
            for (const auto& address : destination_addresses_)
                sender_socket_->send(message.data(), int32_t(message.size()), port, address);
    }
}

void mesh_network::refresh_membership()
{
    std::lock_guard<std::mutex> own(receiver_mutex_);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (multicast_ip_.empty() || !receiver_socket_)
        return;
    bool wanted = false;
    for (const auto& [name, host] : hosts_)
        if (host.name != local_name_ && !host.not_connected && host.destinations.count(local_name_))
            wanted = true;
    if (wanted && !joined_)
    {
        receiver_socket_->join_multicast_group(multicast_ip_, "");
        joined_ = true;
    }
    else if (!wanted && joined_)
    {
        receiver_socket_->leave_multicast_group(multicast_ip_, "");
        joined_ = false;
    }
}

bool mesh_network::accepts(const std::string& address, std::string& host) const
{
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const auto name = names_by_ip_.find(address);
    if (name == names_by_ip_.end())
        return false;
    const auto entry = hosts_.find(name->second);
    if (entry == hosts_.end() || entry->second.not_connected || name->second == local_name_)
        return false;
    if (!multicast_ip_.empty() && !entry->second.destinations.count(local_name_))
        return false;
    host = name->second;
    return true;
}

void mesh_network::receiver_thread()
{
    const std::string prefix =
        "mesh_network::receiver_thread() - " + get_multicast_ip() + ":" + std::to_string(port_);
    auto token = hosts_changed_.connect([this] { refresh_membership(); });
    refresh_membership();
    const int32_t size = int32_t(get_buffer_size());
    std::vector<char> buffer(size_t(size), 0);
    while (!receiver_stopping_)
    {
        const int32_t received = receiver_socket_->receive_from(buffer.data(), size, MSG_TRUNC);
        const int error = errno;
        if (receiver_stopping_)
            break;
        if (received > size || (received < 0 && error == EMSGSIZE))
        {
            KREL_LOG_THROTTLED(5000, log_level_error, "",
                               prefix + " - Packet is too big (>" + std::to_string(size) + ") - Dropped.");
            continue;
        }
        if (received == 0)
            continue; // an empty datagram carries nothing, and must not end reception
        if (received < 0)
        {
            if (error == EINTR)
                continue;
            log_error(prefix + " - Network reception error: " + socket::error_name(error_from_errno(error)));
            return;
        }
        std::string host;
        if (!accepts(inet_ntoa(receiver_socket_->get_sender().sin_addr), host))
            continue;
        delivering_host = &host;
        received_.emit(buffer.data(), uint64_t(received));
        delivering_host = nullptr;
    }
}

} // namespace krel::socket
