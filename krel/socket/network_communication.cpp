#include "krel/socket/network_communication.h"

#include "krel/config_singleton_impl.h"
#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/socket/admission_service.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/socket/socket_udp.h"
#include "krel/socket/source_filter.h"
#include "krel/socket/tcp_client.h"
#include "krel/socket/tcp_server.h"
#include "krel/string_utils.h"
#include "krel/system/system_info.h"
#include "krel/timing/clock.h"
#include "krel/timing/date_time.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>

namespace krel::socket
{

namespace
{

constexpr int32_t multicast_option = 26;
// Nothing legitimate arrives on the data server (peers only listen there);
// what does is kept small.
constexpr size_t data_server_max_inbound = 64 * 1024;

void log_error(const std::string& text)
{
    log_manager::instance()->add_message(text, log_level_error, "", timing::date_time(timing::date_time::now),
                                         "");
}

void log_info(const std::string& text)
{
    log_manager::instance()->add_message(text, log_level_info, "", timing::date_time(timing::date_time::now),
                                         "");
}

void log_exception(const char* where, const std::exception* e)
{
    const std::string text = std::string("Exception during network_communication::") + where + "()";
    log_error(e && *e->what() ? text + " : " + e->what() : text);
}

} // namespace

network_communication::network_communication(int server_info_port)
    : network_communication(server_info_port, settings{})
{
}

network_communication::network_communication(int server_info_port, settings options)
    : threading::thread("network_communication"), settings_(std::move(options)),
      server_info_port_(server_info_port)
{
    admission_ = settings_.admission ? settings_.admission : std::make_shared<admission_service>();
    assistant_ = std::make_unique<socket_udp>(1);
    assistant_->set_socket_shared(true);

    // The show-control server frames lines from its first connection on.
    show_control_server_ = std::make_unique<tcp_server>(show_control_port_);
    show_control_server_->set_line_delimiter("\n");
    show_control_server_->set_validity_check_interval(1000);
    show_control_server_->set_max_message_length(show_control_max_line);
    // A client whose lines wait past this is not read until the frame took
    // some: nothing it sends is dropped.
    show_control_server_->set_max_received_messages(max_waiting_messages);
    // Connections that hold a line open, or a table full of idle ones, do
    // not lock the consoles out.
    show_control_server_->set_message_timeout(show_control_line_timeout_ms);
    show_control_server_->set_idle_connection_eviction(true);
    // Every reply goes to every client: a burst of commands from many
    // consoles queues many replies for each.
    show_control_server_->set_max_buffered_messages(show_control_max_queued_replies);
    show_control_server_->set_max_buffered_bytes(show_control_max_buffered);
    // Show control takes texts only from configured senders: by default the
    // loopback and this machine's own subnets.
    show_control_sources_ = std::shared_ptr<source_filter>(admission_, &admission_->show_control_sources());
    show_control_sources_->set_defaults_from_system();
    show_control_server_->set_address_filter([sources = show_control_sources_](const std::string& address)
                                             { return sources->admit(address, "Show control TCP"); });

    // The peers' clients dial the TCP port: the data server listens there
    // from the start.
    data_server_ = std::make_unique<tcp_server>(tcp_port_);
    data_server_->set_max_buffered_messages(100);
    data_server_->set_max_message_length(data_server_max_inbound);
    data_server_->set_max_received_messages(100);
    data_server_->set_message_timeout(show_control_line_timeout_ms);
    // Server-to-server messages (project data) go only to the configured
    // hosts of the show, at the addresses they hold.
    data_server_->set_address_filter([this](const std::string& address)
                                     { return is_known_address(address); });

    create_udp_sockets();
    read_config();

    adapter chosen;
    if (network_adapter_manager::instance()->get_default_adapter(chosen))
    {
        set_network_id(chosen.network_id);
        const std::string name = computer_name();
        admission_->set_own_host(name, chosen.ip);
        register_host(name, chosen.ip, name);
    }
}

network_communication::~network_communication()
{
    const auto started = std::chrono::steady_clock::now();
    begin_shutdown();
    log_info("Network Communication V3 : shutting down\n");

    running_loop_ = false;
    {
        std::lock_guard<std::mutex> lock(sleep_mutex_);
    }
    sleep_condition_.notify_all();
    if (thread_made_)
        stop(); // the pass under way ends; nothing in it waits for a peer
    stopped_ = true;

    log_info("Network Communication V3 : closing all TCP connection\n");
    std::vector<std::unique_ptr<tcp_client>> clients;
    take_clients(clients);
    // Every client is told to stop (a connection attempt ends at once)
    // before any is waited for.
    for (auto& client : clients)
        client->stop(false);
    clients.clear();
    log_info("Network Communication V3 : TCP connection closed\n");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "network_com::destructor duration: " << seconds << " sec\n" << std::flush;

    // The servers' threads end before the members they call go.
    show_control_server_.reset();
    data_server_.reset();
}

std::string network_communication::computer_name() const
{
    return settings_.computer_name ? settings_.computer_name() : system::get_computer_name();
}

void network_communication::set_enabled(bool enabled)
{
    if (!thread_made_.exchange(true))
    {
        stopped_ = false;
        // Set before the thread exists: a destruction right after this call
        // still ends the thread.
        running_loop_ = true;
        start();
    }
    enabled_ = enabled;
}

bool network_communication::is_started() const
{
    return started_.load();
}

void network_communication::pause(int milliseconds)
{
    std::unique_lock<std::mutex> lock(sleep_mutex_);
    sleep_condition_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [this] { return !running_loop_; });
}

void network_communication::on_thread_start()
{
    read_config();
    update_clients();
    started_ = true;
}

void network_communication::run(void*)
{
    while (true)
    {
        if (!running_loop_)
        {
            stopped_ = true;
            return;
        }
        pause(loop_period_);
        if (!running_loop_)
            continue;
        // An edited configuration file changes the show-control sources
        // without a restart.
        const int64_t now = timing::get_time_ms();
        if (now - last_config_check_ms_ >= config_check_interval_ms)
        {
            last_config_check_ms_ = now;
            reload_show_control_sources_if_changed();
        }
        if (!enabled_ || offline_)
            continue;
        update_clients();
        update_connected_hosts();
        collect_peer_messages();
        expire_detected_hosts();
        data_server_->revalidate_peers();
    }
}

int32_t network_communication::get_network_id() const
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    return network_id_;
}

std::string network_communication::get_own_name() const
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    return own_name_;
}

std::string network_communication::get_adapter_ip() const
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    return adapter_ip_;
}

std::string network_communication::get_group_address() const
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    return group_address_;
}

void network_communication::set_network_id(int32_t id)
{
    if (id == 0 || id == get_network_id())
        return;
    adapter chosen;
    if (!network_adapter_manager::instance()->get_adapter(id, chosen))
        return;
    const std::string name = string_utils::to_lower(computer_name());
    {
        std::lock_guard<std::recursive_mutex> lock(state_mutex_);
        adapter_ip_ = chosen.ip;
        group_address_ = chosen.broadcast;
        own_name_ = name;
        network_id_ = id;
    }
    admission_->set_own_host(name, chosen.ip);
    // No lock of this object is held from here on: the steps take theirs
    // in the one order.
    reset_connections();
}

void network_communication::reset_connections()
{
    std::vector<std::unique_ptr<tcp_client>> old;
    take_clients(old);
    collect_clients(old);
    {
        std::lock_guard<std::recursive_mutex> lock(server_mutex_);
        data_server_->restart(tcp_port_);
        show_control_server_->restart(show_control_port_);
    }
    // The option's form, for the new adapter.
    apply_multicast_mode(config_singleton::instance()->get_toggle(multicast_option));
    {
        std::lock_guard<std::recursive_mutex> lock(state_mutex_);
        incoming_hosts_.clear();
        outgoing_hosts_.clear();
    }
    publish_host_states();
}

void network_communication::create_udp_sockets()
{
    std::lock_guard<std::recursive_mutex> lock(udp_mutex_);
    info_send_ = std::make_unique<socket_udp>(1);
    info_receive_ = std::make_unique<socket_udp>(1);
    info_receive_->set_socket_shared(true);
    show_control_udp_ = std::make_unique<socket_udp>(1);
    show_control_udp_->set_socket_shared(true);
    // The adapters may have changed with the sockets.
    if (!custom_show_control_sources_)
        show_control_sources_->set_defaults_from_system();
}

void network_communication::apply_multicast_mode(bool multicast)
{
    const int32_t id = get_network_id();
    adapter chosen;
    auto* manager = network_adapter_manager::instance();
    const bool found = id != 0 ? manager->get_adapter(id, chosen) : manager->get_default_adapter(chosen);
    if (!found)
    {
        KREL_LOG_THROTTLED(5000, log_level_error, "",
                           "network_communication : failed to find a network adapter for network id : " +
                               std::to_string(id) + ". Expect connection problems");
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(udp_mutex_);
        create_udp_sockets();
        if (multicast)
        {
            info_send_->set_multicast_interface(chosen.ip);
            // Bound first: binding replaces the handle, and with it the
            // options and memberships of the old one.
            info_receive_->bind(uint16_t(server_info_port_), "");
            info_receive_->set_multicast_interface(chosen.ip);
            info_receive_->join_multicast_group(multicast_group, chosen.ip);
        }
        std::lock_guard<std::recursive_mutex> state(state_mutex_);
        group_address_ = multicast ? std::string(multicast_group) : chosen.broadcast;
    }
    recorded_form_ = multicast ? 1 : 0;
}

void network_communication::check_multicast_option()
{
    // Read before any lock of this object is taken.
    const bool option = config_singleton::instance()->get_toggle(multicast_option);
    const int recorded = recorded_form_;
    const bool current = recorded == -1 ? true : recorded == 1;
    if (option != current)
        apply_multicast_mode(option);
}

void network_communication::set_show_control_port(int port)
{
    show_control_port_ = port;
    std::lock_guard<std::recursive_mutex> lock(server_mutex_);
    show_control_server_->set_port(port);
}

void network_communication::set_tcp_port(int port, bool keep_clients)
{
    tcp_port_ = port;
    {
        std::lock_guard<std::recursive_mutex> lock(server_mutex_);
        data_server_->set_port(port);
    }
    std::vector<std::unique_ptr<tcp_client>> old;
    {
        std::lock_guard<std::recursive_mutex> lock(clients_mutex_);
        if (keep_clients)
        {
            // Forced: a client in the middle of an attempt would otherwise
            // keep dialling the old port for good (nothing re-points it
            // later). The attempt ends and the next one dials the new port.
            for (auto& [name, client] : clients_)
                client->set_port(port, true);
            return;
        }
    }
    take_clients(old);
    collect_clients(old);
}

std::vector<std::string> network_communication::get_show_control_udp_message(size_t max_lines)
{
    std::vector<std::string> texts;
    for (auto& line : show_control_server_->take_messages(max_lines))
        texts.push_back(std::move(line.text));
    try
    {
        // Every datagram waiting: a stranger's flood cannot starve the
        // admitted senders, and what it sends is refused before it is read.
        for (size_t i = 0; i < max_datagrams_per_call; ++i)
        {
            std::string datagram;
            std::string sender;
            int32_t received = 0;
            {
                std::lock_guard<std::recursive_mutex> lock(udp_mutex_);
                received = show_control_udp_->receive(datagram, show_control_port_, "", 0, "");
                if (received > 0)
                    sender = show_control_udp_->get_sender_ip();
            }
            // Nothing waits (an empty datagram reads as 0 and is passed over).
            if (received < 0)
                break;
            if (!datagram.empty() && show_control_sources_->admit(sender, "Show control UDP"))
                texts.push_back(std::move(datagram));
        }
    }
    catch (const std::exception& e)
    {
        log_exception("get_show_control_udp_message", &e);
    }
    catch (...)
    {
        log_exception("get_show_control_udp_message", nullptr);
    }
    return texts;
}

void network_communication::set_show_control_sources(const std::vector<std::string>& entries)
{
    std::lock_guard<std::mutex> lock(show_control_sources_mutex_);
    custom_show_control_sources_ = false;
    if (entries.empty())
        show_control_sources_->set_defaults_from_system();
    else
    {
        show_control_sources_->clear();
        for (const std::string& entry : entries)
            custom_show_control_sources_ = show_control_sources_->add(entry) || custom_show_control_sources_;
        // Nothing usable: keep the show network working.
        if (!custom_show_control_sources_)
            show_control_sources_->set_defaults_from_system();
    }
    show_control_server_->revalidate_peers();
}

void network_communication::send_show_control_reply(const std::string& text)
{
    const std::string group = get_group_address();
    {
        std::lock_guard<std::recursive_mutex> lock(udp_mutex_);
        show_control_udp_->send(text.data(), int32_t(text.size()), uint16_t(show_control_port_.load()),
                                group);
    }
    show_control_server_->send_to_all(text);
}

std::string network_communication::get_udp_message()
{
    std::string sender;
    return get_udp_message(sender);
}

std::string network_communication::get_udp_message(std::string& sender)
{
    sender.clear();
    try
    {
        check_multicast_option();
        std::string datagram;
        int32_t received = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(udp_mutex_);
            received = info_receive_->receive(datagram, server_info_port_, "", 0, "");
            if (received > 0)
                sender = info_receive_->get_sender_ip();
        }
        if (offline_ || received <= 0)
        {
            sender.clear();
            return {};
        }
        return datagram;
    }
    catch (const std::exception& e)
    {
        log_exception("get_udp_message", &e);
    }
    catch (...)
    {
        log_exception("get_udp_message", nullptr);
    }
    return {};
}

void network_communication::send_udp_message(const std::string& text)
{
    if (offline_)
        return;
    try
    {
        check_multicast_option();
        const std::string group = get_group_address();
        std::lock_guard<std::recursive_mutex> lock(udp_mutex_);
        info_send_->send(text.data(), int32_t(text.size()), uint16_t(server_info_port_), group);
    }
    catch (const std::exception& e)
    {
        log_exception("send_udp_message", &e);
    }
    catch (...)
    {
        log_exception("send_udp_message", nullptr);
    }
}

std::vector<std::string> network_communication::get_network_assistant_messages()
{
    try
    {
        // Bound to this machine's loopback: no other host can reach it.
        std::string datagram;
        const int32_t received = assistant_->receive(datagram, assistant_in_port, "", 0, "127.0.0.1");
        if (received > 0)
        {
            if (assistant_->get_sender_ip() == "127.0.0.1")
                return {datagram};
            KREL_LOG_THROTTLED(5000, log_level_warning, "",
                               "network_communication : a network assistant command from " +
                                   assistant_->get_sender_ip() + " is ignored");
        }
        return {std::string()};
    }
    catch (const std::exception& e)
    {
        log_exception("get_network_assistant_messages", &e);
    }
    catch (...)
    {
        log_exception("get_network_assistant_messages", nullptr);
    }
    return {};
}

void network_communication::send_network_assistant_message(const std::string& text)
{
    assistant_->send(text.data(), int32_t(text.size()), uint16_t(assistant_out_port), "127.0.0.1");
}

void network_communication::take_clients(std::vector<std::unique_ptr<tcp_client>>& out)
{
    std::lock_guard<std::recursive_mutex> lock(clients_mutex_);
    for (auto& [name, client] : clients_)
        out.push_back(std::move(client));
    clients_.clear();
}

void network_communication::collect_clients(std::vector<std::unique_ptr<tcp_client>>& clients)
{
    // The collector deletes them on its own thread: none is waited for here.
    for (auto& client : clients)
    {
        client->stop(false);
        tcp_client_garbage_collector::instance()->add(client.release());
    }
    clients.clear();
}

} // namespace krel::socket
