#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/table_cell.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/sg/primitive.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_ui.h"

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

} // namespace krel::sg
