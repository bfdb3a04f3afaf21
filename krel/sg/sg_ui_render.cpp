#include "krel/sg/sg_ui.h"

#include "krel/blending/blending_interface.h"
#include "krel/blending/mask_blending.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/scene_state_key.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/sg_renderer.h"

#include <GL/glew.h>

namespace krel::sg
{

void sg_ui::render()
{
    gl::debug_group_scope group("sg_ui::render()");
    monitoring::profiler_scope scope("sg_ui::render()");
    sg_.get_renderer().increment_frame_counter();
    {
        monitoring::profiler_scope move("sg_ui::render() - interpolate_view_control");
        advance_view_transition();
    }
}

void sg_ui::render_scene_3d_view(int32_t width, int32_t height, bool overlays, int32_t)
{
    if (width <= 0 || height <= 0)
        return;
    gl::debug_group_scope group("sg_ui::render_scene_3d_view()");
    view_control* view = get_current_view_control();
    if (view == nullptr)
        return;
    // The plain editing view: every primitive as its wire mesh.
    scene_render_settings settings;
    settings.aspect = double(width) / double(height);
    settings.viewport_width = width;
    settings.viewport_height = height;
    settings.show_grid = overlays;
    settings.show_axes = overlays;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glClear(GL_DEPTH_BUFFER_BIT);
    math::affine_3x4 world;
    world.set_identity();
    sg_.get_renderer().render_primitives(sg_.get_all_primitives(), nullptr, nullptr, nullptr, nullptr, world,
                                         view->get_pose(), *view, settings);
}

void sg_ui::render_output(int32_t id, double alpha, const std::array<double, 3>& background,
                          const std::string&, const std::array<int32_t, 2>&, int32_t width, int32_t height)
{
    gl::debug_group_scope group("sg_ui::render_output()");
    monitoring::profiler_scope scope("sg_ui::render_output");
    primitive* p = id >= 0 ? sg_.get_primitive(id) : nullptr;
    if (p == nullptr || width <= 0 || height <= 0)
        return;

    if (p->is_a(primitive_type_object))
    {
        glClear(GL_DEPTH_BUFFER_BIT);
        const gl::texture* texture = p->get_texture();
        if (texture == nullptr || !texture->is_valid())
            return;
        const GLboolean blend = glIsEnabled(GL_BLEND);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4d(1.0, 1.0, 1.0, alpha);
        texture->draw(0, 0, 1, 1, true, false, false);
        glColor4d(1.0, 1.0, 1.0, 1.0);
        if (!blend)
            glDisable(GL_BLEND);
        return;
    }

    auto* camera = dynamic_cast<virtual_camera*>(p);
    if (camera == nullptr)
        return;
    scene_render_settings settings;
    settings.projector_output = true;
    settings.rendering_mode = 3;
    settings.aspect = double(width) / double(height);
    settings.viewport_width = width;
    settings.viewport_height = height;
    settings.alpha = alpha;
    settings.background_color = {background[0], background[1], background[2], 1.0};

    // The projector's mask correction of the current scene state and the
    // real-time blending cache: overlapping projectors share the light.
    sg_animation_key_interface& keys = sg_.get_key_interface();
    blending::blending_interface& blending = keys.get_blending_interface();
    projector_output_inputs inputs;
    blending::blending_parameters_data plain;
    inputs.texture_data = &plain;
    if (scene_state_key* state = keys.get_current_state_key())
        if (const blending::blending_parameters_data* data = state->find_blending_parameters(id))
            inputs.texture_data = data;
    inputs.blending_data = &blending.gpu_cache;
    inputs.blending_settings = &blending.get_options();
    // Static blending: the projector's mask is captured once (again after
    // its key changes) at the output's size and multiplies its picture.
    auto* pj = dynamic_cast<projector*>(p);
    if (pj != nullptr && pj->is_a(projector_type) &&
        blending.get_options().blending_type == blending::blending_type_static)
    {
        if (pj->static_snapshot_pending_)
            mask_blending::bake_static_mask(sg_, *pj, width, height);
        if (pj->static_blend_texture_.is_valid())
        {
            inputs.texture = &pj->static_blend_texture_;
            settings.blend_preview = true;
        }
    }

    glClear(GL_DEPTH_BUFFER_BIT);
    view_control& view = camera->get_view_control();
    sg_.get_renderer().render_primitives(sg_.get_all_primitives(), nullptr, nullptr, nullptr, p,
                                         p->get_parent_world_matrix(false), view.get_pose(), view, settings,
                                         inputs);
}

} // namespace krel::sg
