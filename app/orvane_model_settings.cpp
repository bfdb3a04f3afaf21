// The server and project settings the user interface edits through the
// model: the selected server, canvas sizes, roles, layout, rates, the
// network adapter, output names and the masters.
#include "app/orvane_model.h"
#include "app/views.h"

#include "krel/show/show_data.h"
#include "krel/show/show_interface.h"
#include "krel/show/time_engine.h"
#include "krel/socket/network_communication.h"

#include <algorithm>

namespace krel
{

orvane_data* orvane_model::select_server(const std::string& key)
{
    project_->set_selected_id(key);
    return project_->find_orvane_data(key);
}

void orvane_model::set_canvas_width(int32_t value, bool all)
{
    project_->set_canvas_width(value, all);
}

void orvane_model::set_canvas_height(int32_t value, bool all)
{
    project_->set_canvas_height(value, all);
}

void orvane_model::set_server_role(int32_t role)
{
    orvane_data* selected = project_->selected_orvane_data();
    if (selected == nullptr || selected->orvane_type == role)
        return;
    if (selected->ip_id == local_orvane_data().ip_id)
    {
        set_local_server_role(role);
        return;
    }
    selected->orvane_type = role;
    if (views_ != nullptr)
        views_->refresh_controller();
}

void orvane_model::set_view_layout(int32_t mode)
{
    ui_options options = local_orvane_data().ui;
    options.layout_mode = mode;
    project_->set_local_ui_options(options);
}

void orvane_model::set_frame_rate(int32_t rate)
{
    // The show's own path: its clock, the default rate its file counts clip
    // and key frames at, and its sub-sequences.
    project_->show_interface().set_framerate(rate);
}

void orvane_model::set_vsync_fps(double fps)
{
    // NaN compares false both ways: it would pass the clamp unchanged.
    project_->vsync_fps = fps == fps ? std::clamp(fps, 1.0, 240.0) : 60.0;
}

void orvane_model::set_network_adapter_id(uint32_t id)
{
    if (network_adapter_ != 0)
        id = network_adapter_;
    project_->local_network_id = id;
    if (communication_)
        communication_->set_network_id(int32_t(id));
    project_->show_interface().get_settings().get_clock().set_network_id(int32_t(id));
}

void orvane_model::set_output_name(orvane_output& output, const std::string& name)
{
    output.name = name;
}

} // namespace krel
