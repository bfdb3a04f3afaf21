// The model's exchange with the other servers: the messages it sends to its
// peers, what it takes from them each frame, the server-information texts and
// the computer data.

#include "app/orvane_model.h"

#include "app/model_frame.h"
#include "app/orvane_utils.h"
#include "app/product.h"
#include "app/remote_connexion.h"
#include "app/views.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/gl_impl.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/media/media_system.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_interface.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/socket/network_communication.h"
#include "krel/string_utils.h"
#include "krel/system/system_info.h"
#include "krel/undo_manager_impl.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace krel
{
namespace
{
constexpr int32_t option_fps_stats = 67;

bool contains_key(const std::string& recipients, const std::string& key)
{
    return recipients.empty() || recipients.find(key) != std::string::npos;
}

// The children of an element up to its closing tag (which may be glued to
// them, as the senders write them): the texts of "<recipients>",
// "<server_name>" and "<ports>". False when the stream ended first.
bool collect_element(std::istream& is, const std::string& close, std::map<std::string, std::string>& values)
{
    std::string text;
    std::string token;
    bool closed = false;
    while (is >> token)
    {
        const size_t end = token.find(close);
        if (end != std::string::npos)
        {
            text += " " + token.substr(0, end);
            closed = true;
            break;
        }
        text += " " + token;
    }
    for (const char* name : {"recipients", "server_name", "ports"})
    {
        const std::string open = std::string("<") + name + ">";
        const std::string shut = std::string("</") + name + ">";
        const size_t from = text.find(open);
        if (from == std::string::npos)
            continue;
        const size_t to = text.find(shut, from + open.size());
        values[name] = string_utils::trim(
            text.substr(from + open.size(), to == std::string::npos ? std::string::npos : to - from - open.size()));
    }
    return closed;
}

std::string first_non_empty_line(std::istream& is)
{
    std::string line;
    while (std::getline(is, line))
    {
        line = string_utils::trim(line);
        if (!line.empty())
            return line;
    }
    return {};
}

bool parse_port(const std::string& text, int32_t& port)
{
    try
    {
        size_t used = 0;
        const long value = std::stol(text, &used);
        if (used != text.size() || value < orvane_model::lowest_network_port ||
            value > orvane_model::highest_network_port)
            return false;
        port = int32_t(value);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

std::string host_name_lower()
{
    std::string name = string_utils::to_lower(system::get_computer_name());
    return name.empty() ? "localhost" : name;
}

// The interface counters of the system: bytes sent and received, and the
// link speed in bits per second (0 when unknown).
bool read_interface_statistics(const std::string& name, uint64_t& sent, uint64_t& received, double& speed_bits)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    const std::string base = "/sys/class/net/" + name + "/";
    std::ifstream tx(base + "statistics/tx_bytes");
    std::ifstream rx(base + "statistics/rx_bytes");
    if (!(tx >> sent) || !(rx >> received))
        return false;
    std::ifstream speed(base + "speed");
    double megabits = 0;
    speed_bits = (speed >> megabits) && megabits > 0 ? megabits * 1e6 : 0.0;
    return true;
}
} // namespace

bool orvane_model::is_plain_project_name(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || c == '\\' || c == ':' || (unsigned char)c < 32; });
}

void orvane_model::set_exchange_channel(exchange_channel channel)
{
    exchange_ = std::move(channel);
}

// ------------------------------------------------------------ hosts and ports

void orvane_model::add_network_host(const std::string& name)
{
    network_.add_host(name);
    if (communication_)
        communication_->add_host(name);
}

void orvane_model::remove_network_host(const std::string& name)
{
    const std::string lower = string_utils::to_lower(name);
    network_.hosts.erase(std::remove(network_.hosts.begin(), network_.hosts.end(), lower), network_.hosts.end());
    if (communication_)
        communication_->remove_host(lower);
}

void orvane_model::clear_network_hosts()
{
    network_.hosts.clear();
    if (communication_)
        communication_->clear_hosts();
}

void orvane_model::set_network_ports(int32_t tcp, int32_t udp, int32_t show_control)
{
    network_.tcp_port = tcp;
    network_.udp_port = udp;
    network_.udp_show_control_port = show_control;
    if (communication_)
    {
        communication_->set_tcp_port(tcp, false);
        communication_->set_udp_port(udp);
        communication_->set_show_control_port(show_control);
    }
    project_->show_interface().get_settings().get_clock().set_sync_port(udp);
}

bool orvane_model::from_listed_host(const std::string& sender) const
{
    if (sender.empty())
        return false;
    if (exchange_.is_show_server)
        return exchange_.is_show_server(sender);
    if (exchange_.own_address && exchange_.own_address() == sender)
        return true;
    if (!exchange_.host_address)
        return false;
    return std::any_of(network_.hosts.begin(), network_.hosts.end(),
                       [&](const std::string& host) { return exchange_.host_address(host) == sender; });
}

// ------------------------------------------------------------ sending

void orvane_model::send_peer_message(int32_t kind, const std::string& body, bool compressible)
{
    if (!exchange_.send_tcp_message || (exchange_.shutting_down && exchange_.shutting_down()))
        return;
    if (compressible && config_singleton::instance()->get_zlib())
    {
        exchange_.send_tcp_message(compress_message(kind, body));
        return;
    }
    const char separator = kind == 2 || kind == 7 ? '\n' : ' ';
    exchange_.send_tcp_message(std::to_string(kind) + separator + body);
}

void orvane_model::send_project_to_peers()
{
    std::ostringstream body;
    project_->write(body);
    send_peer_message(1, body.str(), true);
}

void orvane_model::send_event_to_peers(const std::string& event_xml)
{
    sent_to_peers_.push_back(event_xml);
    if (sent_to_peers_.size() > 64)
        sent_to_peers_.erase(sent_to_peers_.begin());
    send_peer_message(2, event_xml, false);
}

void orvane_model::send_show_to_peers()
{
    const int64_t now = clock_ms_();
    if (last_show_message_ < 0)
        last_show_message_ = now;
    if (now - last_show_message_ <= show_message_interval_ms)
        return;
    last_show_message_ = now;
    std::ostringstream body;
    project_->show_interface().write_xml(body);
    body << "\n";
    send_peer_message(4, body.str(), false);
}

void orvane_model::send_mouse_data_to_peers(const std::string& mouse_xml)
{
    send_peer_message(7, mouse_xml, false);
}

void orvane_model::send_undo_action_to_peers(const undo_action* action, int32_t kind)
{
    if (action == nullptr || (kind != 9 && kind != 13))
        return;
    std::ostringstream body;
    action->write(body);
    send_peer_message(kind, body.str(), true);
}

void orvane_model::send_io_modules_to_peers()
{
    send_peer_message(10, io_text_, true);
}

void orvane_model::send_sequence_to_peers(int32_t index)
{
    show::sequence_interface& sequences = project_->show_interface().get_settings().get_sequence_interface();
    const show::sequence* found = sequences.get_sequence(index);
    if (found == nullptr)
        return;
    send_peer_message(11, sequences.sequence_to_xml_string(*found), true);
}

// ------------------------------------------------------------ receiving

void orvane_model::receive_system_state()
{
    const orvane_data& before = local_orvane_data();
    const auto windows_of = [](const orvane_data& d)
    {
        return std::make_tuple(d.output_count(), d.ui.projector_resolution_x, d.ui.projector_resolution_y,
                               d.ui.controller_resolution_x, d.ui.controller_resolution_y, d.ui.draw_canvas_view,
                               d.auto_window_creation, d.msaa, d.orvane_type);
    };
    const auto windows_before = windows_of(before);

    if (exchange_.take_tcp_messages)
        for (const std::string& text : exchange_.take_tcp_messages())
            handle_peer_message(text, 0);

    if (windows_of(local_orvane_data()) != windows_before)
        recreate_output_windows();

    // Every datagram waiting (up to a bound per frame): a flood from
    // anyone cannot hold the show's own servers' texts back.
    if (exchange_.take_udp_message)
        for (size_t i = 0; i < max_server_information_per_frame; ++i)
        {
            std::string sender;
            const std::string text = exchange_.take_udp_message(sender);
            if (text.empty())
                break;
            handle_server_information(text, sender);
        }
}

void orvane_model::handle_peer_message(const std::string& text, int depth)
{
    if (text.empty())
        return;
    std::istringstream is(text);
    int32_t type = 0;
    if (!(is >> type))
        return;
    // The one separator character after the type.
    is.get();
    switch (type)
    {
    case 1:
    {
        // A cut message must not load partly: only a whole document is read.
        const std::string document = text.substr(size_t(is.tellg()));
        const std::string magic = std::string(project_magic) + "\n";
        const std::string tail = std::string("</data>\n") + project_magic;
        const size_t end = document.find_last_not_of(" \t\r\n");
        if (document.rfind(magic, 0) != 0 || end == std::string::npos || end + 1 < tail.size() ||
            document.compare(end + 1 - tail.size(), tail.size(), tail) != 0)
        {
            log_stream::error() << "Orvane_model - a project from a peer is not a whole project document ("
                                << document.size() << " bytes) ; it was not loaded.";
            return;
        }
        std::istringstream body(document);
        project_->read(body);
        apply_loaded_settings();
        recreate_output_windows();
        return;
    }
    case 2:
    {
        kglui::event e;
        is >> e;
        if (e.id > action_dispatcher::peer_event_offset)
            execute_peer_event(e);
        return;
    }
    case 3:
    {
        const std::string key = first_non_empty_line(is);
        if (key.empty())
            return;
        orvane_data* data = project_->get_or_create_orvane_data(key);
        data->read(is);
        project_->update_orvane_ids();
        project_->set_selected_id(key);
        if (views_ != nullptr)
            views_->refresh_controller();
        return;
    }
    case 4:
        project_->show_interface().read_xml(is);
        return;
    case 5:
        read_computer_data(is);
        return;
    case 6:
        // A remote client's request that reached a peer: applied here, not
        // relayed again.
        if (remote_)
            remote_->handle_request(text);
        return;
    case 7:
    {
        kglui::mouse_data data;
        is >> data;
        handle_mouse(data);
        return;
    }
    case 8:
    {
        // A compressed message wraps one plain message: never another
        // wrapper, and never more than the limit once inflated.
        if (depth > 0)
        {
            log_stream::error() << "Orvane_model - a compressed peer message inside another is dropped.";
            return;
        }
        int32_t inner = 0;
        if (!(is >> inner))
            return;
        is.get();
        const std::streamoff at = is.tellg();
        if (at < 0)
            return;
        std::string inflated = std::to_string(inner) + " ";
        const int32_t code = inflate_to_string(text.substr(size_t(at)), inflated, nullptr, project_chunk_size, false,
                                               peer_inflate_limit_ + inflated.size());
        if (code != 0)
        {
            std::cout << "Zlib error : " << code << std::endl;
            log_stream::error() << "Orvane_model - a compressed peer message of kind " << inner
                                << (code == inflate_too_large ? " does not inflate whole within " +
                                                                    std::to_string(peer_inflate_limit_) + " bytes"
                                                              : std::string(" is not a whole zlib stream"))
                                << " (zlib " << code << ") ; dropped.";
            return;
        }
        if (inner == 8)
        {
            log_stream::error() << "Orvane_model - a compressed peer message inside another is dropped.";
            return;
        }
        handle_peer_message(inflated, depth + 1);
        return;
    }
    case 9:
    case 13:
    {
        undo_action action;
        action.read(is);
        if (undoable_object* owner = action.get_owner())
        {
            if (type == 9)
                owner->apply_undo(action);
            else
                owner->apply_redo(action);
        }
        return;
    }
    case 10:
        io_text_ = text.substr(size_t(is.tellg()));
        return;
    case 11:
        project_->show_interface().get_settings().get_sequence_interface().read_sequence_xml_string(
            text.substr(size_t(is.tellg())));
        return;
    case 12:
    {
        std::string name;
        std::getline(is, name);
        if (name.empty())
            std::getline(is, name);
        name = string_utils::trim(name);
        int32_t mode = 0;
        is >> mode;
        is.get();
        if (!is_plain_project_name(name))
        {
            log_stream::error() << "Orvane_model - a shared project named \"" << name
                                << "\" is refused: a project name is one plain folder name.";
            return;
        }
        const std::string body = text.substr(size_t(std::max<std::streamoff>(is.tellg(), 0)));
        const std::string path = file_utils::make_path(
            directory_manager::instance()->get_directory(dir_tmp), "shared_" + name, ".ovd");
        {
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file << body;
        }
        load_received_project(path, mode);
        std::remove(path.c_str());
        return;
    }
    default:
        return;
    }
}

void orvane_model::handle_server_information(const std::string& text, const std::string& sender)
{
    const std::string local_key = project_->get_local_id();
    std::istringstream is(text);
    std::string token;
    while (is >> token)
    {
        if (token == "<orvane_network_info>")
        {
            const std::string key = first_non_empty_line(is);
            is >> token;
            report_assertion(token == "</orvane_network_info>", "token == \"</orvane_network_info>\"", __FILE__,
                             __LINE__);
            if (!from_listed_host(sender))
            {
                log_stream::warning() << "Orvane_model - a server announcement from " << sender
                                      << ", not a listed host, is ignored.";
                continue;
            }
            if (!key.empty())
            {
                project_->get_or_create_orvane_data(key);
                project_->update_orvane_ids();
                add_network_host(key);
                if (views_ != nullptr)
                    views_->refresh_controller();
            }
        }
        else if (token == "<get_local_orvane_id>")
        {
            is >> token;
            report_assertion(token == "</get_local_orvane_id>", "token == \"</get_local_orvane_id>\"", __FILE__,
                             __LINE__);
            if (exchange_.send_udp_message)
                exchange_.send_udp_message("<orvane_network_info>\n" + local_key + "\n</orvane_network_info>");
        }
        else if (token == "<server_discovery_request>")
        {
            std::map<std::string, std::string> values;
            const bool closed = collect_element(is, "</server_discovery_request>", values);
            report_assertion(closed, "token == get_close_tag( TAG_SERVER_DISCOVERY_REQUEST )", __FILE__, __LINE__);
            if (contains_key(values["recipients"], local_key) && exchange_.send_udp_message)
            {
                // A server asked by one of the show's servers to join a
                // group takes the group's replies for a while, its own among
                // them. Anyone else's request is answered, and opens nothing.
                const int64_t now = clock_ms_();
                const bool own_window_open = discovery_asked_here_ && discovery_outstanding_until_ >= 0 &&
                                             now <= discovery_outstanding_until_;
                if (from_listed_host(sender) && !own_window_open)
                {
                    discovery_outstanding_until_ = now + discovery_reply_window_ms;
                    discovery_asked_here_ = false;
                }
                exchange_.send_udp_message("<server_discovery_reply>\n<server_name>" + local_key +
                                           "</server_name><recipients>" + values["recipients"] +
                                           "</recipients><ports>" + values["ports"] +
                                           "</ports></server_discovery_reply>\n");
            }
        }
        else if (token == "<server_discovery_reply>")
        {
            std::map<std::string, std::string> values;
            const bool closed = collect_element(is, "</server_discovery_reply>", values);
            report_assertion(closed, "token == get_close_tag( TAG_SERVER_DISCOVERY_REPLY )", __FILE__, __LINE__);
            if (discovery_outstanding_until_ < 0 || clock_ms_() > discovery_outstanding_until_)
            {
                log_stream::warning() << "Orvane_model - a discovery reply from " << sender
                                      << " while no request of this server is outstanding is ignored.";
                continue;
            }
            if (!contains_key(values["recipients"], local_key))
                continue;
            // In a window another server opened, only the show's servers
            // answer; in this server's own, any server that replies joins.
            const bool listed = from_listed_host(sender);
            if (!listed && !discovery_asked_here_)
            {
                log_stream::warning() << "Orvane_model - a discovery reply from " << sender
                                      << ", not a listed host, is ignored.";
                continue;
            }
            const std::string& ports = values["ports"];
            if (!ports.empty() && !listed)
                log_stream::warning() << "Orvane_model - the ports of a discovery reply from " << sender
                                      << ", not a listed host, are ignored.";
            else if (!ports.empty())
            {
                const std::vector<std::string> parts = string_utils::split(ports, '|');
                int32_t tcp = 0, udp = 0, show_control = 0;
                // A group's request carries a fourth value (0) after the three ports.
                if ((parts.size() == 3 || (parts.size() == 4 && string_utils::trim(parts[3]) == "0")) &&
                    parse_port(string_utils::trim(parts[0]), tcp) &&
                    parse_port(string_utils::trim(parts[1]), udp) &&
                    parse_port(string_utils::trim(parts[2]), show_control))
                    set_network_ports(tcp, udp, show_control);
                else
                    log_stream::error() << "Orvane_model - the ports \"" << ports << "\" of a discovery reply are not "
                                        << lowest_network_port << "-" << highest_network_port
                                        << " and are ignored.";
            }
            const std::string& name = values["server_name"];
            if (!name.empty())
            {
                project_->get_or_create_orvane_data(name);
                project_->update_orvane_ids();
                add_network_host(name);
                if (views_ != nullptr)
                    views_->refresh_controller();
            }
        }
        else if (token == "<remove_server_from_ring>")
        {
            std::map<std::string, std::string> values;
            const bool closed = collect_element(is, "</remove_server_from_ring>", values);
            report_assertion(closed, "token == get_close_tag( TAG_REMOVE_SERVER )", __FILE__, __LINE__);
            if (!from_listed_host(sender))
            {
                log_stream::warning() << "Orvane_model - a removal from the ring sent by " << sender
                                      << ", not a listed host, is ignored.";
                continue;
            }
            if (!contains_key(values["recipients"], local_key))
                continue;
            const std::string& name = values["server_name"];
            if (name != local_key)
            {
                project_->remove_orvane_data(name);
                remove_network_host(name);
            }
            else
            {
                for (const std::string& key : std::vector<std::string>(project_->get_orvane_ids()))
                    if (key != local_key)
                        project_->remove_orvane_data(key);
                clear_network_hosts();
                add_network_host(local_key);
                set_network_ports(4997, 4998, 4999);
            }
            project_->update_orvane_ids();
            if (views_ != nullptr)
                views_->refresh_controller();
        }
        else if (token == "<orvane_name_ip>")
        {
            std::string name, address;
            while (is >> token && token != "</orvane_name_ip>")
            {
                if (token == "<name/>")
                    is >> name;
                else if (token == "<ip/>")
                    is >> address;
            }
            if (name.empty() || address.empty())
                continue;
            if (address != sender)
            {
                log_stream::warning() << "Orvane_model - " << sender << " announced the address " << address
                                      << " for " << name << "; ignored.";
                continue;
            }
            if (communication_)
                communication_->register_host(string_utils::to_lower(name), address, name);
        }
        else if (token == "<udp_event_message>")
        {
            // A stranger's event is not even read: the rest of its text is
            // dropped.
            if (!from_listed_host(sender))
            {
                KREL_LOG_THROTTLED(60000, log_level_warning, "",
                                   "Orvane_model - an event sent by " + sender +
                                       ", not a listed host, is ignored.\n(Note: This issue may have been "
                                       "triggered several times.)");
                break;
            }
            kglui::event e;
            is >> e;
            is >> token;
            report_assertion(token == "</udp_event_message>", "token == \"</udp_event_message>\"", __FILE__,
                             __LINE__);
            execute_outside_event(e);
        }
    }
}

void orvane_model::announce_name_and_address()
{
    const int64_t now = clock_ms_();
    if (last_announcement_ < 0)
    {
        last_announcement_ = now;
        return;
    }
    if (now - last_announcement_ <= 1000)
        return;
    last_announcement_ = now;
    const std::string name = host_name_lower();
    const std::string address = exchange_.own_address ? exchange_.own_address() : std::string();
    if (name.empty() || address.empty() || !exchange_.send_udp_message)
        return;
    exchange_.send_udp_message("<orvane_name_ip> <name/> " + name + " <ip/> " + address + " </orvane_name_ip>\n");
}

void orvane_model::send_server_discovery_request(const std::string& recipients, const std::string& ports)
{
    discovery_outstanding_until_ = clock_ms_() + discovery_reply_window_ms;
    discovery_asked_here_ = true;
    if (!exchange_.send_udp_message)
        return;
    std::string text = "<server_discovery_request>\n";
    if (!recipients.empty())
        text += "<recipients>\n" + recipients + "\n</recipients>\n";
    text += "<ports>\n" + ports + "\n</ports>\n</server_discovery_request>\n";
    exchange_.send_udp_message(text);
}

// ------------------------------------------------------------ computer data

double orvane_model::network_usage()
{
    if (!communication_)
        return last_network_usage_;
    socket::adapter in_use;
    if (!socket::network_adapter_manager::instance()->get_adapter(communication_->get_network_id(), in_use))
        return last_network_usage_;
    uint64_t sent = 0, received = 0;
    double speed = 0;
    if (!read_interface_statistics(in_use.adapter_name, sent, received, speed))
        return last_network_usage_;
    const int64_t now = clock_ms_();
    if (last_network_reading_ < 0)
    {
        last_network_reading_ = now;
        last_bytes_sent_ = sent;
        last_bytes_received_ = received;
        return last_network_usage_;
    }
    if (now == last_network_reading_ || speed <= 0)
        return last_network_usage_;
    const double dt = double(now - last_network_reading_) / 1000.0;
    const double capacity = speed / 8.0 * dt;
    const double usage = double(sent - last_bytes_sent_) / capacity + double(received - last_bytes_received_) / capacity;
    last_network_usage_ = std::clamp(usage, 0.0, 1.0) * 100.0;
    last_network_reading_ = now;
    last_bytes_sent_ = sent;
    last_bytes_received_ = received;
    return last_network_usage_;
}

double orvane_model::current_task_progress()
{
    // The media tasks report no progress of their own: a waiting or
    // running task counts as begun.
    const auto tasks = project_->get_media_system().get_task_manager().get_pending_tasks();
    return tasks.empty() ? -1.0 : 0.0;
}

void orvane_model::collect_computer_data()
{
    computer_data& d = local_orvane_data().state;
    d.received_at = clock_ms_();
    d.cpu_usage = system::get_cpu_usage();
    d.memory_usage = system::get_memory_load();
    d.process_memory_usage = system::get_working_set_size() / 1024;
    // The GL layer answers only with a context current (the frame has one).
    std::pair<double, double> memory{0.0, 0.0};
    if (gpu_memory_)
        memory = gpu_memory_();
    else if (gl::gl_context::has_current_render_context())
        memory = {gl::get_total_video_memory_kb(), gl::get_available_video_memory_kb()};
    const auto [total, available] = memory;
    d.vram_usage = total > 0 ? (1.0 - available / total) * 100.0 : -1.0;
    const std::string projects = directory_manager::instance()->get_directory(dir_project);
    const double disk_total = system::get_disk_total_space(projects);
    d.disk_usage = disk_total > 0 ? 1.0 - system::get_disk_free_space(projects) / disk_total : -1.0;
    d.disk_bw = system::get_project_disk_transfer_rate_mbps();
    d.net = network_usage();
    d.fps = frame_->fps();
    const bool statistics = config_singleton::instance()->get_toggle(option_fps_stats);
    d.fmi = statistics ? frame_->fps_min() : 0.0;
    d.fma = statistics ? frame_->fps_max() : 0.0;
    d.task = current_task_progress();
    int32_t status = 0;
    if (views_ != nullptr && !kglui::kglui_interface::instance()->is_hidden())
        status |= 1;
    d.status = status;
    d.master = frame_->sync_master();
    d.version = std::string(velkran::version_text).substr(std::string(velkran::product_name).size() + 1);
}

std::string orvane_model::write_computer_data()
{
    collect_computer_data();
    const std::string host = communication_ ? communication_->get_own_name() : local_id_;
    return local_orvane_data().state.write(host.empty() ? local_id_ : host,
                                           config_singleton::instance()->get_toggle(option_fps_stats));
}

void orvane_model::read_computer_data(std::istream& is)
{
    computer_data record;
    std::string host;
    record.read(is, host);
    record.received_at = clock_ms_();
    orvane_data* data = project_->find_orvane_data(host);
    if (data != nullptr)
        data->state = record;
}

void orvane_model::send_computer_data()
{
    const std::string text = write_computer_data();
    const int64_t now = clock_ms_();
    if (last_status_line_ < 0 || now - last_status_line_ > status_line_interval_ms)
    {
        last_status_line_ = now;
        const computer_data& d = local_orvane_data().state;
        std::ostringstream line;
        line << std::setprecision(4) << " - CPU: " << d.cpu_usage << "% - RAM: " << d.memory_usage
             << "% - Process RAM: " << d.process_memory_usage << " K - VRAM: " << d.vram_usage
             << " % - Recycler: " << d.vrec_usage << "% - HDD: " << d.disk_usage << "% - HDD-BW: " << d.disk_bw
             << "MB/s - GPU: " << d.gpu_usage << "% - T: " << d.gpu_temperature << "\xC2\xB0" "C - net: " << d.net
             << "MB/s - FPS: " << d.fps << " - MSPF: " << (d.fps > 0 ? 1000.0 / d.fps : 0.0)
             << " - Task: " << d.task << "% - status: " << d.status << " - V: " << d.version
             << " - gsync rate: " << d.gsync_rate << " - state: " << (d.gsync ? 1 : 0);
        log_stream::info("status") << line.str();
    }
    if (exchange_.send_tcp_message && !(exchange_.shutting_down && exchange_.shutting_down()))
        exchange_.send_tcp_message(text);
}
} // namespace krel
