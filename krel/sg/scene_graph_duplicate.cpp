#include "krel/log_stream.h"
#include "krel/sg/curve_primitive.h"
#include "krel/sg/led/led_processor.h"
#include "krel/sg/measurement_primitive.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/virtual_camera.h"
#include "krel/sg/volumetric_model.h"
#include "krel/string_utils.h"

#include <algorithm>

namespace krel::sg
{

namespace
{

template <typename kind>
primitive::pointer copy_as(const primitive& source)
{
    return std::make_shared<kind>(static_cast<const kind&>(source));
}

// Every scene preset gets an entry for the primitive with its current key,
// unless it has one.
void add_preset_entries(sg_animation_key_interface& keys, const primitive& p)
{
    for (scene_state_key& key : keys.get_state_keys())
        key.add_key_data(sg_animation_key_data(p.id_, p.get_keys().get_current_id(), -1));
}

} // namespace

primitive::pointer scene_graph::create_primitive_copy(const primitive* source)
{
    if (!source)
        return nullptr;
    switch (source->get_type())
    {
    case primitive_type_object:
        return copy_as<object>(*source);
    case primitive_type_virtual_camera:
        // Virtual projectors are virtual cameras with their own colour, which
        // the copy takes along.
        return copy_as<virtual_camera>(*source);
    case primitive_type_volumetric_model:
        return copy_as<volumetric_model>(*source);
    case primitive_type_projector:
    case primitive_type_camera:
    case primitive_type_moving_light:
        return copy_as<projector>(*source);
    case primitive_type_null:
        return copy_as<null_primitive>(*source);
    case primitive_type_measurement:
        return copy_as<measurement_primitive>(*source);
    case primitive_type_curve:
        return copy_as<curve_primitive>(*source);
    case primitive_type_led_processor:
        return copy_as<led_processor>(*source);
    default:
        log_stream::warning("scen_graph") << "scene_graph::create_primitive : could not create primitive";
        return nullptr;
    }
}

primitive* scene_graph::duplicate_primitive(int32_t source_id, int32_t parent_id)
{
    if (source_id < 0)
        return nullptr;
    primitive* source = root_.get_primitive_by_id(source_id);
    if (!source)
        return nullptr;
    const primitive::pointer copy = create_primitive_copy(source);
    if (!copy)
        return nullptr;

    copy->sel_anim_ = false;
    copy->id_ = take_primitive_id();
    copy->invalidate_caches();

    const std::vector<primitive*>& all = root_.get_descendants();
    std::string label = copy->get_label();
    do
        label = string_utils::increment_name_suffix(label, ' ');
    while (std::any_of(all.begin(), all.end(), [&](const primitive* p) { return p->get_label() == label; }));
    copy->label_ = label;
    copy->invalidate_caches();

    for (scene_state_key& key : key_interface_->get_state_keys())
    {
        key.add_key_data(sg_animation_key_data(copy->id_, copy->get_keys().get_current_id(), -1));
        const sg_animation_key_data* from = key.find_key_data(source->id_);
        sg_animation_key_data* to = key.find_key_data(copy->id_);
        if (!from || !to)
            continue;
        // The copy's record keeps its own ids and mask: the mask is baked for
        // the copy's own place in the scene.
        const int32_t key_id = to->primitive_animation_key_id, preset_id = to->fix_preset_id;
        gl::texture_rectangle mask = to->mask_;
        *to = *from;
        to->sg_id = copy->id_;
        to->primitive_animation_key_id = key_id;
        to->fix_preset_id = preset_id;
        to->mask_ = mask;
    }

    root_.add_child(copy);

    if (parent_id >= 0)
        root_.move_primitives({copy->id_}, parent_id, false, true);
    else
    {
        const std::vector<primitive*>& list = root_.get_descendants();
        primitive* target = source;
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if ((*it)->sel_ && *it != copy.get() && (*it)->parent_ == source->parent_)
            {
                target = *it;
                break;
            }
        root_.move_primitives({copy->id_}, target->id_, true, false);
    }
    return copy.get();
}

primitive* scene_graph::add_device(const primitive::pointer& made)
{
    if (!made)
        return nullptr;
    made->id_ = take_primitive_id();
    made->invalidate_caches();
    add_preset_entries(*key_interface_, *made);
    root_.add_child(made);
    for (primitive* p : root_.get_descendants())
        p->sel_ = false;
    made->sel_ = true;
    return made.get();
}

primitive* scene_graph::add_projector()
{
    return add_device(create_primitive(primitive_type_projector, "Projector"));
}

primitive* scene_graph::add_led_processor()
{
    return add_device(create_primitive(primitive_type_led_processor, "LED Processor"));
}

} // namespace krel::sg
