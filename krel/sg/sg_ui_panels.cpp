#include "krel/gl/ui/kglui/item.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/table_cell.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/sg/primitive.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_ui.h"
#include "krel/sg/virtual_camera.h"

#include <algorithm>
#include <charconv>

namespace krel::sg
{

kglui::table_cell_base* sg_ui::make_calculator_cell(int32_t row, int32_t column)
{
    static constexpr int32_t widget_rows[] = {0, 1, 2, 3, 4, 13, 15, 16};
    const bool custom =
        column == 1 && std::find(std::begin(widget_rows), std::end(widget_rows), row) != std::end(widget_rows);
    kglui::table_cell_base* cell = custom ? static_cast<kglui::table_cell_base*>(new kglui::table_cell_custom())
                                          : static_cast<kglui::table_cell_base*>(new kglui::table_cell());
    cell->id_ = kglui::invalid_id;
    return cell;
}

kglui::slider* sg_ui::make_led_panel_slider(const std::string& name, int32_t id)
{
    auto* made = new kglui::slider(name, id, 0.0, 0.0, 100.0);
    made->min_value_ = 1.0;
    made->precision_ = 0;
    made->update_value_text();
    made->edit_precision_ = 0;
    made->set_width(176);
    return made;
}

void sg_ui::refresh_visibility_toggle(kglui::toggle& toggle)
{
    const std::string& text = toggle.get_label();
    int32_t id = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || id < 0)
        return;
    primitive* p = sg_.get_root().get_primitive_by_id(id);
    if (!p)
        return;
    double x = p->get_opacity();
    if (!solo_ids_.empty())
        x = std::find(solo_ids_.begin(), solo_ids_.end(), id) != solo_ids_.end() ? 1.0 : 0.0;
    toggle.value_ = x > 0.0;
}

bool sg_ui::on_calibration_tools_mouse(const kglui::mouse_event& event, int32_t width, int32_t height)
{
    if (!event.ctrl)
        return false;
    primitive* display = sg_.editor_state().get_selected_calibration_display(sg_);
    if (!display || !display->is_a(primitive_type_virtual_camera))
        return false;
    const int32_t reference = static_cast<virtual_camera*>(display)->get_view_control().prim_ref_id_;
    if (reference < 0 || !sg_.get_root().get_primitive_by_id(reference))
        return false;
    kglui::mouse_data data;
    data.x = event.position.x();
    data.y = event.position.y();
    data.width = width;
    data.height = height;
    data.button = event.button;
    data.state = event.type;
    return object_manipulator::handle_calibration_display_mouse(sg_.get_manipulator(), display, data, 1, true);
}

} // namespace krel::sg
