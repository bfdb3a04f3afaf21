#include "krel/gl/splines/curve_editor_interface.h"

#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/slider_2d.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"

namespace krel::gl::splines
{

namespace
{

constexpr int32_t key_page_up = 33;
constexpr int32_t key_page_down = 34;
constexpr int32_t key_left = 37;
constexpr int32_t key_up = 38;
constexpr int32_t key_right = 39;
constexpr int32_t key_down = 40;

kglui::widget* column_widget(int32_t layout)
{
    auto* w = new kglui::widget("", kglui::invalid_id, true, false, true, {0, 0});
    w->layout_mode_ = layout;
    return w;
}

} // namespace

curve_editor_interface::curve_editor_interface(std::string name) : name_(std::move(name)) {}

curve_editor_interface::~curve_editor_interface() = default;

curve_editor_widget* curve_editor_interface::get_widget()
{
    widget_ = nullptr;
    if (base_id_ == -1 || !kglui::kglui_interface::has_instance())
        return nullptr;
    kglui::item* found =
        kglui::kglui_interface::instance()->find_item_by_id(base_id_ + editor, kglui::item_type::curves_editor);
    widget_ = dynamic_cast<curve_editor_widget*>(found);
    return widget_;
}

void curve_editor_interface::build_panel(int32_t base_id)
{
    using namespace kglui;
    base_id_ = base_id;
    const int32_t B = base_id;

    auto* panel_widget = new widget("Curve Editor - " + name_, B + panel, true, true, false, {0, 0});
    panel_widget->closable_ = true;
    panel_widget->maximisable_ = true;
    panel_widget->h_alignment_ = 0;
    panel_widget->v_alignment_ = 1;
    panel_widget->layout_mode_ = 1;
    panel_widget->set_min_size(256, 256);

    auto* area = column_widget(0);
    area->set_min_size(500 + 2 * area->margin_, 500 + 2 * area->margin_);
    area->set_max_size(500 + 2 * area->margin_, 500 + 2 * area->margin_);
    auto* editor_widget = new curve_editor_widget("", B + editor);
    editor_widget->set_size(500, 500);
    area->add_item(editor_widget);
    widget_ = editor_widget;

    auto* controls = column_widget(0);
    auto* icons = column_widget(1);
    auto* import = new button("", B + import_button);
    import->set_skin_type(63);
    auto* export_ = new button("", B + export_button);
    export_->set_skin_type(62);
    icons->add_item(import);
    icons->add_item(export_);
    controls->add_item(icons);
    controls->add_item(new line("", invalid_id));
    controls->add_item(new slider("Divisions", B + divisions_slider, editor_widget->grid_divisions_, 2, 100));
    controls->add_item(new toggle("Enable Ease Points", B + ease_points_toggle, editor_widget->show_handles_));
    controls->add_item(new button("Reset View", B + reset_view_button));
    controls->add_item(new line("", invalid_id));
    controls->add_item(new slider_2d("Position", B + position_slider, {0, 0}, {0, 0}, {1, 1}));
    controls->add_item(new line("", invalid_id));
    controls->add_item(new slider("Min X", B + min_x_slider, 0, 0, 500));
    controls->add_item(new slider("Max X", B + max_x_slider, 1, 0, 500));
    controls->add_item(new slider("Min Y", B + min_y_slider, 0, 0, 500));
    controls->add_item(new slider("Max Y", B + max_y_slider, 1, 0, 500));
    controls->add_item(new line("", invalid_id));
    controls->add_item(new button("Reset Curve", B + reset_curve_button));

    panel_widget->add_item(controls);
    panel_widget->add_item(area);

    struct shortcut_row
    {
        int32_t key;
        bool shift;
        int32_t offset;
        const char* name;
        uint32_t mask;
    };
    static const shortcut_row shortcuts[] = {
        {key_right, false, 13, "Increase X Value (small step)", 6},
        {key_left, false, 14, "Decrease X Value (small step)", 6},
        {key_right, true, 15, "Increase X Value (large step)", 6},
        {key_left, true, 16, "Decrease X Value (large step)", 6},
        {key_up, false, 17, "Increase Y Value (small step)", 6},
        {key_down, false, 18, "Decrease Y Value (small step)", 6},
        {key_up, true, 19, "Increase Y Value (large step)", 6},
        {key_down, true, 20, "Decrease Y Value (large step)", 6},
        {key_page_down, false, 21, "Select Next Control Point", 2},
        {key_page_up, false, 22, "Select Previous Control Point", 2},
    };
    kglui_interface* root = kglui_interface::instance();
    for (const shortcut_row& s : shortcuts)
    {
        key_entry entry;
        entry.key = s.key;
        entry.shift = s.shift;
        entry.event_id = B + s.offset;
        entry.action_mask = s.mask;
        entry.name = s.name;
        entry.category = "Curve Editor";
        root->add_global_key(B + panel, entry);
    }
    root->add_top_container(panel_widget);
    panel_widget->hide();
}

void curve_editor_interface::set_grid_divisions(int32_t divisions)
{
    if (divisions <= 0)
        return;
    curve_editor_widget* editor_widget = get_widget();
    if (editor_widget == nullptr)
        return;
    editor_widget->set_grid_divisions(divisions);
    auto* divisions_control = dynamic_cast<kglui::slider*>(
        kglui::kglui_interface::instance()->find_item_by_id(base_id_ + divisions_slider, kglui::item_type::slider));
    if (divisions_control != nullptr)
        divisions_control->set_value(divisions, true);
}

void curve_editor_interface::refresh_panel()
{
    curve_editor_widget* editor_widget = get_widget();
    if (editor_widget == nullptr)
        return;
    kglui::kglui_interface* root = kglui::kglui_interface::instance();
    const curve_record& record = editor_widget->edited_curve_;
    auto* position = dynamic_cast<kglui::slider_2d*>(
        root->find_item_by_id(base_id_ + position_slider, kglui::item_type::slider_2d));
    const int32_t index = record.highlight_index;
    if (position != nullptr && index >= 0 && size_t(index) < record.curve.control_points_.size())
    {
        const math::vector2d p = record.curve.control_points_[size_t(index)].position;
        position->min_value_ = {view_min_x_, view_min_y_};
        position->max_value_ = {view_max_x_, view_max_y_};
        position->set_value({view_min_x_ + (view_max_x_ - view_min_x_) * p.x(),
                             view_min_y_ + (view_max_y_ - view_min_y_) * p.y()},
                            true);
    }
    const std::pair<int32_t, double> ranges[] = {{min_x_slider, view_min_x_},
                                                 {max_x_slider, view_max_x_},
                                                 {min_y_slider, view_min_y_},
                                                 {max_y_slider, view_max_y_}};
    for (const auto& [offset, value] : ranges)
        if (auto* s = dynamic_cast<kglui::slider*>(root->find_item_by_id(base_id_ + offset, kglui::item_type::slider)))
            s->set_value(value, true);
    if (auto* t = dynamic_cast<kglui::toggle*>(
            root->find_item_by_id(base_id_ + ease_points_toggle, kglui::item_type::toggle)))
    {
        t->value_ = editor_widget->show_handles_;
        t->dirty_ = true;
    }
}

} // namespace krel::gl::splines
