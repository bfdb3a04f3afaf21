// The model's part of playing the show on the scene: the scene editor of the
// project's scene and the choice of the scene objects whose canvases the
// show renders each frame.
#include "app/orvane_model.h"

#include "krel/sg/primitive.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/sg_ui_undo.h"
#include "krel/sg/sg_ui.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"

namespace krel
{

sg::sg_ui& orvane_model::get_scene_editor()
{
    sg::scene_graph& scene = project_->scene_graph();
    if (!scene_editor_ || &scene_editor_->get_scene_graph() != &scene)
    {
        scene_editor_ = std::make_unique<sg::sg_ui>(scene);
        scene_undo_ = std::make_unique<sg::sg_ui_undo>(scene);
        sg::sg_animation_key_interface& keys = scene.get_key_interface();
        keys.editor_id_base_ = scene_editor_id_base;
        keys.id_base_ = scene_editor_id_base + 500;
        keys.set_undo_recorder(scene_undo_.get());
    }
    return *scene_editor_;
}

std::vector<int32_t> orvane_model::get_rendered_object_ids()
{
    sg::scene_graph& scene = project_->scene_graph();
    const orvane_data& server = local_orvane_data();
    switch (server.orvane_type)
    {
    case 0:
    case 4:
        return scene.get_model_ids();
    case 3:
        return {};
    default:
        break;
    }
    // A display renders only what its outputs' projectors see.
    std::vector<int32_t> ids;
    for (const orvane_output& output : server.outputs)
    {
        const sg::primitive* p = scene.get_primitive(output.linked_output);
        if (p == nullptr)
            continue;
        if (const sg::projector_animation_key* key = p->get_current_projector_key())
            for (int32_t id : key->get_linked_ids(true))
                ids.push_back(id);
    }
    return ids;
}

void orvane_model::select_rendered_objects()
{
    show::sequence_interface& sequences = project_->show_interface().get_settings().get_sequence_interface();
    sequences.set_rendered_screens(get_rendered_object_ids());
}

} // namespace krel
