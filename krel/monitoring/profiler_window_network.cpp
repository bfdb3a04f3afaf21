// The profiler window's network settings panel: the servers that may send
// their profiling data here, and the mesh's multicast address and port.
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/monitoring/profiler_network_manager.h"
#include "krel/monitoring/profiler_window.h"
#include "krel/monitoring/view_values.h"
#include "krel/string_utils.h"

#include <string>

namespace krel::monitoring::view
{

namespace
{

constexpr int32_t skin_cell = 15;
constexpr int32_t skin_warning = 18;
constexpr int32_t min_port = 5000;
constexpr int32_t max_port = 65534;

const char* const invalid_address_text =
    "Invalid multicast address. Please choose from the range 224.0.0.0 to 239.255.255.255 inclusive.";
const char* const invalid_port_text =
    "Invalid port value. Please choose from the range 5000 to 65534 inclusive.";

kglui::label* find_label(int32_t id)
{
    return static_cast<kglui::label*>(
        kglui::kglui_interface::instance()->find_item_by_id(id, kglui::item_type::label));
}

} // namespace

void profiler_window::build_network_panel()
{
    auto* panel =
        new kglui::widget("Profiler Network Settings", id_base_ + network_panel, true, true, false, {0, 0});
    panel->closable_ = true;
    panel->set_min_width(170);
    panel->set_spacing(10);
    panel->set_margin(8);
    panel->layout_mode_ = 0;
    panel->h_alignment_ = 1;

    panel->add_item(new kglui::label("Connected Servers:", kglui::invalid_id));
    panel->add_item(new kglui::widget("Servers", id_base_ + servers_widget, true, false, true, {0, 0}));
    panel->add_item(new kglui::line("", kglui::invalid_id));

    auto* advanced =
        new kglui::widget("Advanced Settings", id_base_ + advanced_settings, true, true, true, {0, 0});
    advanced->maximisable_ = true;
    advanced->set_spacing(10);
    advanced->set_margin(0);
    advanced->layout_mode_ = 0;
    const int32_t field_width = advanced->get_width();
    const std::pair<const char*, int32_t> rows[] = {{"Multicast Address:", multicast_field},
                                                    {"Communication Port: ", port_field}};
    for (const auto& [caption, offset] : rows)
    {
        auto* row = new kglui::widget("", kglui::invalid_id, true, false, true, {0, 0});
        row->layout_mode_ = 1;
        row->add_item(new kglui::label(caption, kglui::invalid_id));
        auto* field = new kglui::label("", id_base_ + offset);
        field->editable_ = true;
        field->set_skin_type(skin_cell);
        field->set_text_mode(0, "");
        field->set_width(field_width);
        row->add_item(field);
        advanced->add_item(row);
    }
    panel->add_item(advanced);
    advanced->minimise();

    kglui::kglui_interface* root = kglui::kglui_interface::instance();
    root->add_top_container(panel);
    root->center_on_screen(panel);
}

void profiler_window::refresh_network_panel()
{
    if (find_container(network_panel) == nullptr || !network_)
        return;
    refresh_server_list();
    socket::mesh_network& mesh = network_->get_mesh();
    if (kglui::label* address = find_label(id_base_ + multicast_field))
        address->set_text(mesh.get_multicast_ip());
    if (kglui::label* port = find_label(id_base_ + port_field))
        port->set_text(std::to_string(mesh.get_port()));
}

void profiler_window::refresh_server_list()
{
    kglui::container* servers = find_container(servers_widget);
    if (servers == nullptr || !network_)
        return;
    socket::mesh_network& mesh = network_->get_mesh();
    const std::string local = mesh.get_local_name();
    servers->remove_all_items(true);
    for (const std::string& host : mesh.get_host_names())
    {
        const bool is_local = host == local;
        auto* server = new kglui::toggle(is_local ? "(local) " + host : host, id_base_ + server_toggle,
                                         is_local || mesh.has_destination(host, local));
        server->set_string_id(host + " " + local);
        server->set_tooltip("Enable to let this host send profiling data.");
        if (mesh.is_host_flagged(host))
            server->set_skin_type(skin_warning);
        servers->add_item(server);
    }
}

void profiler_window::on_server_toggle(const kglui::event& e)
{
    if (!network_)
        return;
    const std::string& text = e.s_id;
    const size_t blank = text.find(' ');
    const std::string host = text.substr(0, blank);
    std::string destination;
    if (blank != std::string::npos)
    {
        destination = text.substr(blank + 1);
        destination = destination.substr(0, destination.find(' '));
    }
    socket::mesh_network& mesh = network_->get_mesh();
    mesh.set_destination(host, destination, e.b);
    if (host == mesh.get_local_name())
        set_enabled(e.b);
    if (!e.b)
    {
        std::lock_guard<std::recursive_mutex> lock(data_.mutex_);
        data_.items_.erase(host);
    }
    hierarchy_->set_flags(hierarchy_view::synchronise_rows | hierarchy_view::rebuild_rows);
}

void profiler_window::on_multicast_address(const kglui::event& e)
{
    if (!network_)
        return;
    socket::mesh_network& mesh = network_->get_mesh();
    const std::string& text = e.s;
    int64_t first = 0;
    const bool valid = string_utils::is_valid_ip_address(text) &&
                       read_leading_integer(text.substr(0, text.find('.')), first) && first >= 224 &&
                       first <= 239;
    if (valid)
    {
        mesh.set_multicast_ip(text);
        return;
    }
    kglui::show_message_box(invalid_address_text, true, true);
    if (kglui::label* field = find_label(id_base_ + multicast_field))
        field->set_text(mesh.get_multicast_ip());
}

void profiler_window::on_port(const kglui::event& e)
{
    if (!network_)
        return;
    socket::mesh_network& mesh = network_->get_mesh();
    int64_t port = 0;
    // Text beyond 64 bits is no port either (it would otherwise wrap into
    // the range).
    if (read_leading_integer(e.s, port) && port >= min_port && port <= max_port)
    {
        mesh.set_port(uint16_t(port));
        return;
    }
    kglui::show_message_box(invalid_port_text, true, true);
    if (kglui::label* field = find_label(id_base_ + port_field))
        field->set_text(std::to_string(mesh.get_port()));
}

} // namespace krel::monitoring::view
