#include "app/network_setting_actions.h"

#include "app/orvane_model.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/log_stream.h"
#include "krel/show/show_data.h"
#include "krel/show/show_interface.h"
#include "krel/show/time_engine.h"
#include "krel/socket/network_adapter_combo.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/socket/network_communication.h"

#include <algorithm>
#include <sstream>

namespace krel
{
namespace
{

constexpr int32_t default_data_sync_port = 50501;
constexpr int32_t default_time_sync_port = 50502;
constexpr int32_t default_show_control_port = 50503;
constexpr int32_t adapter_combo_id = 331;
constexpr int32_t group_host_box_id = 120340013;
constexpr int32_t group_select_all_id = 120340005;
constexpr int32_t group_dialog_id = 120340004;

kglui::kglui_interface* root()
{
    return kglui::kglui_interface::instance();
}

void set_field_text(int32_t id, const std::string& text)
{
    for (kglui::item* it : root()->get_items_by_id(id, kglui::item_type::any))
        it->set_label(text);
}

void set_toggles(int32_t id, bool on)
{
    for (kglui::item* it : root()->get_items_by_id(id, kglui::item_type::toggle))
        static_cast<kglui::toggle*>(it)->value_ = on;
}

// A refused entry is shown to the operator who typed it and kept in the log.
void refuse(const kglui::event& e, const char* message)
{
    log_stream::warning() << "orvane_model : port \"" << e.s << "\" refused (" << message << ")";
    if (e.ne)
        return;
    kglui::show_message_box(message, false, true);
    set_field_text(e.id, e.sd);
}

// The whole text as a port number: decimal digits, 5000 to 65534.
bool read_port(const std::string& text, int32_t& port)
{
    std::istringstream is(text);
    long value = 0;
    if (!(is >> value))
        return false;
    is >> std::ws;
    if (!is.eof() || value < orvane_model::lowest_network_port || value > orvane_model::highest_network_port)
        return false;
    port = int32_t(value);
    return true;
}

void edit_port(orvane_model& model, kglui::event& e)
{
    if (e.et != 7)
        return;
    int32_t port = 0;
    if (!read_port(e.s, port))
    {
        refuse(e, "Please use a value between 5000 and 65534 for Port");
        model.get_dispatcher().clear_forward();
        return;
    }
    if (!e.ne)
    {
        // The peers get the edit at once, before it moves this server's ports.
        kglui::event copy = e;
        copy.id += action_dispatcher::peer_event_offset;
        std::ostringstream xml;
        xml << copy;
        model.send_event_to_peers(xml.str());
        model.get_dispatcher().clear_forward();
    }
    switch (e.id)
    {
    case 319:
        model.set_network_port(orvane_model::network_port::time_sync, port);
        break;
    case 320:
        model.set_network_port(orvane_model::network_port::data_sync, port);
        break;
    case 321:
        model.set_network_port(orvane_model::network_port::show_control, port);
        break;
    default:
        break;
    }
}

void edit_group_port(orvane_model& model, kglui::event& e)
{
    if (e.et != 7)
        return;
    int32_t port = 0;
    if (!read_port(e.s, port))
    {
        e.en = e.sd;
        e.s = e.sd;
        refuse(e, "Please use a Port value between 5000 and 65534");
        return;
    }
    auto& ports = model.get_network_group_ports();
    switch (e.id)
    {
    case 120340007:
        ports[0] = port;
        break;
    case 120340008:
        ports[1] = port;
        break;
    case 120340009:
        ports[2] = port;
        break;
    default:
        log_stream::error() << "Port selection invalid : " << e.id;
        ports[0] = port;
        break;
    }
}

std::vector<std::string> group_hosts(orvane_model& model)
{
    if (socket::network_communication* c = model.get_network_communication())
        return c->get_host_list();
    return model.get_network().hosts;
}

void open_group_dialog(orvane_model& model)
{
    std::vector<std::string> connected;
    if (socket::network_communication* c = model.get_network_communication())
        connected = c->get_connected_hosts();
    const std::string& own = model.local_orvane_data().ip_id;
    auto& recipients = model.get_network_group_recipients();
    const std::vector<std::string> hosts = group_hosts(model);
    bool all = true;
    for (const std::string& host : hosts)
    {
        const bool checked =
            host == own || std::find(connected.begin(), connected.end(), host) != connected.end();
        if (checked)
            recipients.insert(host);
        else
            recipients.erase(host);
        all = all && checked;
    }
    set_toggles(group_select_all_id, all);
    const auto& network = model.get_network();
    set_field_text(120340007, std::to_string(network.tcp_port));
    set_field_text(120340008, std::to_string(network.udp_port));
    set_field_text(120340009, std::to_string(network.udp_show_control_port));
    if (kglui::item* dialog = root()->find_item_by_id(group_dialog_id))
        dialog->set_visible(true);
}

void hide_group_dialog()
{
    if (kglui::item* dialog = root()->find_item_by_id(group_dialog_id))
        dialog->set_visible(false);
}

} // namespace

void fill_network_panel(orvane_model& model)
{
    const auto& network = model.get_network();
    set_field_text(319, std::to_string(network.udp_port));
    set_field_text(320, std::to_string(network.tcp_port));
    set_field_text(321, std::to_string(network.udp_show_control_port));
    socket::network_communication* communication = model.get_network_communication();
    set_field_text(324, communication ? communication->get_own_name() : network.host_name);
    set_field_text(325, communication ? communication->get_adapter_ip() : std::string());
}

void connect_network_setting_actions(orvane_model& model)
{
    action_dispatcher& dispatcher = model.get_dispatcher();
    const auto on = [&dispatcher](int32_t id, action_dispatcher::handler h) { dispatcher.set_action(id, std::move(h)); };
    const auto& network = model.get_network();
    model.get_network_group_ports() = {network.tcp_port, network.udp_port, network.udp_show_control_port, 0};

    for (int32_t id : {319, 320, 321, 361})
        on(id, [&model](kglui::event& e) { edit_port(model, e); });
    on(322,
       [](kglui::event& e)
       {
           if (e.ne)
               return;
           kglui::event yes(2, 323, true);
           root()->show_modal(new kglui::message_box(
                                  "Reset to Defaults",
                                  "This will set the default values for your network.\nAre you sure you wish to "
                                  "continue ?",
                                  0, {0, 0}, true, kglui::message_box::button_entry("Yes", 1, yes, 13),
                                  kglui::message_box::button_entry("Cancel", 0, kglui::event(), 27), nullptr),
                              true);
       });
    on(323,
       [&model](kglui::event& e)
       {
           if (!e.ne && e.b)
               model.reset_network_ports();
       });
    on(331,
       [&model](kglui::event& e)
       {
           if (e.ne || e.i == 0)
               return;
           model.set_network_adapter_id(uint32_t(e.i));
           fill_network_panel(model);
       });
    on(360,
       [](kglui::event& e)
       {
           if (e.ne)
               return;
           socket::network_adapter_manager::instance()->update();
           socket::fill_network_adapter_combo(adapter_combo_id, true);
       });
    on(10003083,
       [&model](kglui::event& e)
       {
           model.set_network_offline(e.b);
           set_toggles(10003083, model.is_network_offline());
       });
    on(312,
       [](kglui::event&)
       { log_stream::info() << "orvane_model : no peer-to-peer media transfer runs ; nothing to reset."; });

    // The network group dialog.
    on(120340012,
       [&model](kglui::event& e)
       {
           if (!e.ne)
               open_group_dialog(model);
       });
    on(group_host_box_id,
       [&model](kglui::event& e)
       {
           if (e.ne)
               return;
           if (e.b)
               model.get_network_group_recipients().insert(e.s_id);
           else
           {
               model.get_network_group_recipients().erase(e.s_id);
               set_toggles(group_select_all_id, false);
           }
       });
    on(group_select_all_id,
       [&model](kglui::event& e)
       {
           if (e.ne || !e.b)
               return;
           set_toggles(group_host_box_id, true);
           for (const std::string& host : group_hosts(model))
               model.get_network_group_recipients().insert(host);
       });
    for (int32_t id : {120340007, 120340008, 120340009, 120340015})
        on(id, [&model](kglui::event& e) { edit_group_port(model, e); });
    on(120340010,
       [&model](kglui::event& e)
       {
           if (e.ne)
               return;
           model.send_network_group_request();
           hide_group_dialog();
       });
    on(120340011,
       [](kglui::event& e)
       {
           if (!e.ne)
               hide_group_dialog();
       });
    on(120340014,
       [&model](kglui::event& e)
       {
           if (e.ne)
               return;
           const orvane_data* selected = model.get_project().selected_orvane_data();
           if (selected != nullptr && selected->ip_id != model.get_local_orvane_id())
               model.send_network_group_removal(selected->ip_id);
       });
}

// ------------------------------------------------------------ the model's network settings

void orvane_model::set_network_port(network_port which, int32_t port)
{
    int32_t tcp = network_.tcp_port;
    int32_t udp = network_.udp_port;
    int32_t show_control = network_.udp_show_control_port;
    switch (which)
    {
    case network_port::data_sync:
        tcp = port;
        break;
    case network_port::time_sync:
        udp = port;
        break;
    case network_port::show_control:
        show_control = port;
        break;
    }
    network_.tcp_port = tcp;
    network_.udp_port = udp;
    network_.udp_show_control_port = show_control;
    if (communication_)
    {
        // Only the port that changed restarts its socket.
        if (which == network_port::data_sync)
            communication_->set_tcp_port(tcp, false);
        else if (which == network_port::time_sync)
            communication_->set_udp_port(udp);
        else
            communication_->set_show_control_port(show_control);
    }
    project_->show_interface().get_settings().get_clock().set_sync_port(udp);
}

void orvane_model::reset_network_ports()
{
    set_field_text(319, std::to_string(default_time_sync_port));
    set_field_text(320, std::to_string(default_data_sync_port));
    set_field_text(321, std::to_string(default_show_control_port));
    set_network_port(network_port::time_sync, default_time_sync_port);
    set_network_port(network_port::data_sync, default_data_sync_port);
    set_network_port(network_port::show_control, default_show_control_port);
    if (communication_)
        communication_->set_enabled(communication_->is_enabled() && communication_->is_started());
    project_->show_interface().get_settings().get_clock().set_sync_port(network_.udp_port);
}

void orvane_model::set_network_enabled(bool enabled)
{
    if (communication_)
        communication_->set_enabled(enabled);
    project_->show_interface().get_settings().get_clock().set_sync_port(
        communication_ ? communication_->get_udp_port() : network_.udp_port);
}

void orvane_model::set_network_offline(bool offline)
{
    network_offline_ = offline;
    if (communication_)
        communication_->set_offline(offline);
}

bool orvane_model::is_network_offline() const
{
    return communication_ ? communication_->is_offline() : network_offline_;
}

namespace
{

std::string element(const std::string& tag, const std::string& value)
{
    return "<" + tag + ">\n" + value + "\n</" + tag + ">\n";
}

std::string joined(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : "|") + name;
    return text;
}

} // namespace

void orvane_model::send_network_group_request()
{
    std::string ports;
    for (int32_t port : network_group_ports_)
        ports += (ports.empty() ? "" : "|") + std::to_string(port);
    send_server_discovery_request(joined(network_group_recipients_), ports);
}

void orvane_model::send_network_group_removal(const std::string& server_key)
{
    if (exchange_.send_udp_message)
        exchange_.send_udp_message("<remove_server_from_ring>\n" + element("server_name", server_key) +
                                   element("recipients", joined(network_group_recipients_)) +
                                   "</remove_server_from_ring>\n");
}

} // namespace krel
