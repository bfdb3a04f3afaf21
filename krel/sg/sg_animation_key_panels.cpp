#include "krel/sg/sg_animation_key_interface.h"

#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/sg/scene_graph.h"

namespace krel::sg
{

namespace
{

kglui::widget* make_group(const std::string& name, int32_t id)
{
    return new kglui::widget(name, id, true, false, false, {0, 0});
}

// Every key slider also sends, when a drag ends with a new value, the event
// that carries its undo and redo copies.
kglui::slider* make_slider(const std::string& name, int32_t id, double value, double minimum, double maximum)
{
    auto* made = new kglui::slider(name, id, value, minimum, maximum);
    made->undoable_ = true;
    return made;
}

} // namespace

kglui::widget* sg_animation_key_interface::build_key_panel()
{
    kglui::widget* properties = make_group("Properties", id_base_ + 16);
    kglui::widget* column = make_group("", id_base_ + 17);
    kglui::widget* scene_part = make_group("", id_base_ + 18);
    scene_part->set_spacing(0);

    // The sliders start from the values of a fresh key.
    const primitive_animation_key defaults("State Key", -1);
    kglui::widget* calibration = make_group("Calibration", id_base_ + 19);
    kglui::widget* parameters = make_group("", id_base_ + 20);
    parameters->layout_mode_ = 1;
    column->layout_mode_ = 1;

    kglui::widget* opacity = make_group("Opacity Parameters", id_base_ + 83);
    kglui::widget* translate = make_group("Translate Parameters", id_base_ + 21);
    kglui::widget* rotate = make_group("Rotate Parameters", id_base_ + 23);
    kglui::widget* scale = make_group("Scale Parameters", id_base_ + 22);

    const math::vector3d world = sg_ ? sg_->get_world_size() : math::vector3d(20.0, 20.0, 20.0);
    const auto add_axes = [&](kglui::widget* group, int32_t first, const math::vector3d& value)
    {
        static const char* names[] = {"x", "y", "z"};
        for (int axis = 0; axis < 3; ++axis)
            group->add_item(make_slider(names[axis], id_base_ + first + axis, value[axis], -2.0 * world[axis],
                                        2.0 * world[axis]));
    };
    opacity->add_item(make_slider("opacity", id_base_ + 81, defaults.opacity, 0.0, 1.0));
    opacity->add_item(make_slider("duration", id_base_ + 82, defaults.opacity_dur, 0.0, 20.0));
    translate->add_item(make_slider("duration", id_base_ + 24, 5.0, 0.0, 1000.0));
    add_axes(translate, 84, defaults.translate);
    rotate->add_item(make_slider("duration", id_base_ + 26, 5.0, 0.0, 1000.0));
    add_axes(rotate, 87, defaults.rotate);
    scale->add_item(make_slider("duration", id_base_ + 28, 5.0, 0.0, 1000.0));
    add_axes(scale, 90, defaults.scale);
    // The accelerations (offsets 25, 27, 29) are handled but have no slider
    // in the panel.
    parameters->add_items({opacity, translate, rotate, scale});

    auto* row = make_group("", kglui::invalid_id);
    row->layout_mode_ = 1;
    auto* add_key = new kglui::button("Add Key", id_base_ + 30);
    add_key->set_skin_type(60);
    auto* locked = new kglui::toggle("Locked Key", id_base_ + 31, false);
    locked->set_skin_type(130);
    locked->set_min_size(add_key->get_size());
    locked->set_max_size(add_key->get_size());
    row->add_items({add_key, locked});

    auto* keys = new kglui::list("", id_base_ + 32, true, false, false, {0, 0});
    keys->set_min_size(142, 2 * add_key->get_height());
    keys->set_max_size(134, 5 * kglui::default_item_height + 13);
    keys->set_min_size(134, keys->get_min_size().y());

    calibration->add_items({row, keys});
    column->add_items({calibration, parameters});
    properties->add_items({column, scene_part});
    return properties;
}

void sg_animation_key_interface::show_preset_name_dialog(bool visible, const std::string& selection)
{
    kglui::kglui_interface* root = kglui::kglui_interface::instance();
    auto* dialog = dynamic_cast<kglui::widget*>(root->get_top_container_by_id(id_base_ + 133, kglui::item_type::widget));
    if (!dialog)
    {
        dialog = new kglui::widget("Add Preset...", id_base_ + 133, false, true, false, {0, 0});
        dialog->set_spacing(10);
        auto* caption = new kglui::label("Preset Name : ", kglui::invalid_id);
        caption->set_min_size(kglui::default_item_width, kglui::default_item_height);
        caption->set_max_size(kglui::default_item_width, kglui::default_item_height);
        auto* name = new kglui::label(new_preset_name_, id_base_ + 134);
        name->set_edit_mode(true);
        name->set_skin_type(15);
        name->set_min_size(kglui::default_item_width, name->get_height());
        name->set_max_size(kglui::default_item_width, name->get_height());
        auto* buttons = make_group("", kglui::invalid_id);
        buttons->layout_mode_ = 1;
        buttons->add_items({new kglui::button("Apply", id_base_ + 135), new kglui::button("Cancel", id_base_ + 136)});
        dialog->add_items({caption, name, buttons});
        kglui::key_entry enter;
        enter.key = 13;
        enter.event_id = id_base_ + 135;
        enter.name = "Add Preset...";
        kglui::key_entry escape = enter;
        escape.key = 27;
        escape.event_id = id_base_ + 136;
        dialog->set_shortcuts({enter, escape});
        root->add_top_container(dialog);
    }
    dialog->set_string_id(selection, true, true);
    dialog->set_visible(visible);
    const kglui::mouse_event mouse = root->get_mouse_state();
    dialog->set_position(mouse.position.x() - dialog->get_width() / 2, mouse.position.y() - dialog->get_height() / 2);
}

} // namespace krel::sg
