#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/string_utils.h"

#include <algorithm>

namespace krel::sg
{

int32_t scene_graph::duplicate_scene_preset(int32_t preset_id)
{
    sg_animation_key_interface& keys = *key_interface_;
    const scene_state_key* source = nullptr;
    for (const scene_state_key& preset : keys.get_state_keys())
        if (preset.id_ == preset_id)
        {
            source = &preset;
            break;
        }
    if (!source)
        return -1;
    const int32_t current = keys.get_current_id();
    const std::string name = string_utils::increment_name_suffix(source->name_, ' ');
    // add_scene_preset may grow the list the source lives in.
    const scene_state_key copy = *source;
    keys.add_scene_preset(copy);
    scene_state_key* made = keys.get_current_state_key();
    const int32_t made_id = made->id_;
    made->name_ = name;
    for (sg_animation_key_data& d : made->key_data_)
        if (primitive* p = get_primitive(d.sg_id))
            d.primitive_animation_key_id = p->get_keys().add_key(name);
    keys.set_current_id(current);
    return made_id;
}

void scene_graph::link_objects_to_animation_views(const std::vector<int32_t>& ids)
{
    for (const int32_t id : ids)
    {
        primitive* target = get_primitive(id);
        if (!target)
            continue;
        const auto* as_object = dynamic_cast<const object*>(target);
        const bool surface = (target->is_a(primitive_type_object) && as_object &&
                              as_object->display_mode != display_mode_decorative) ||
                             target->is_a(primitive_type_tracking) || target->is_a(13);
        if (!surface)
            continue;
        for (primitive* device : get_animation_selected_primitives())
        {
            if (!(device->is_a(projector_type) || device->is_a(camera_type) || device->is_a(moving_light_type)))
                continue;
            auto* key = dynamic_cast<projector_animation_key*>(device->get_keys().get_current_key());
            view_control* view = key ? key->get_current_view_control() : nullptr;
            if (view && view->get_prim_ref_id() == id)
                view->add_linked_id(id);
        }
    }
}

} // namespace krel::sg
