#include "krel/blending/mask_blending.h"

#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/state_keeper.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/render_math.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/scene_state_key.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/sg_renderer.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <set>

namespace krel::sg
{

namespace
{

// The ids a view of a projector key links (its selected preset's when it has
// one, else the view's own), with the preset that goes with them.
struct view_links
{
    std::vector<int32_t> ids;
    const fix_data* preset = nullptr;
};

view_links links_of(projector_animation_key& key, view_control& view)
{
    view_links links;
    if (key.cur_fd_ >= 0)
    {
        links.ids = key.get_linked_ids(true);
        links.preset = key.get_current_key_data();
    }
    else
    {
        for (const linked_item& item : view.fix_data_.linked_ids)
            links.ids.push_back(item.id);
        links.preset = &view.fix_data_;
    }
    return links;
}

// The object of an id when it takes part in blending: blend mode 0, 2, 4 or
// 6, and not linked as a blocker by the preset.
object* qualifying_object(scene_graph& scene, int32_t id, const fix_data* preset)
{
    if (id < 0)
        return nullptr;
    auto* o = dynamic_cast<object*>(scene.get_root().get_primitive_by_id(id));
    if (!o || !o->is_a(default_object_type) || (o->blend_mode & ~6) != 0 ||
        o->blend_mode == blend_mode_blocker)
        return nullptr;
    if (preset)
        for (const linked_item& item : preset->linked_ids)
            if (item.id == id)
                return item.blocker ? nullptr : o;
    return o;
}

// A projector's contrast is a file value: a weight lies in [0, 1].
double starting_weight(double contrast)
{
    return std::isfinite(contrast) ? std::clamp(contrast, 0.0, 1.0) : 1.0;
}

} // namespace

bool mask_blending::projector_takes_part(scene_graph* scene, projector* p)
{
    if (!scene || !p)
        return false;
    projector_animation_key* key = p->get_current_projector_key();
    view_control* view = key ? key->get_current_view_control() : nullptr;
    if (!view)
        return false;
    const view_links links = links_of(*key, *view);
    for (int32_t id : links.ids)
        if (qualifying_object(*scene, id, links.preset))
            return true;
    return false;
}

void mask_blending::prepare_gpu_cache(blending::blending_interface& interface, scene_graph* scene,
                                      scene_state_key* state_key)
{
    monitoring::profiler_scope scope("mask_blending::prepare_gpu_cache()");
    std::vector<projector*> participants;
    if (scene && state_key)
        for (primitive* p : scene->get_projectors(true, true, true))
            if (auto* pj = dynamic_cast<projector*>(p); pj && projector_takes_part(scene, pj))
                participants.push_back(pj);

    blending::gpu_cache_map old = std::move(interface.gpu_cache);
    interface.gpu_cache.clear();

    for (size_t n = 0; n < participants.size(); ++n)
    {
        projector& p = *participants[n];
        projector_animation_key* key = p.get_current_projector_key();
        const math::affine_3x4 parent = p.get_parent_world_matrix(false);
        const auto channel = static_cast<int32_t>(p.blend_channel_);
        // A key keeps several views (calibrations against several objects),
        // but the projector outputs through its current one only: that view
        // is the projector's share of the light. A record per stored view, or
        // per repeat of an id in the links, would count one projector several
        // times in every overlap.
        view_control& view = *key->get_current_view_control();
        const view_links links = links_of(*key, view);
        std::set<int32_t> recorded;
        for (int32_t id : links.ids)
        {
            object* o = qualifying_object(*scene, id, links.preset);
            if (!o || !recorded.insert(o->id_).second)
                continue;
            view.begin_view(parent);
            const auto& calibration = view.get_calibration_interface();
            blend_view_record r;
            r.projector_id = p.id_;
            r.projector_index = static_cast<int32_t>(n);
            r.weight = starting_weight(p.contrast_);
            r.depth_check = !calibration.is_usable() || calibration.is_3d();
            r.view_projection = view.view_projection_matrix_;
            r.position = math::transform_point(parent, view.get_eye());
            r.direction = render_math::rotate(parent, view.get_view_direction());
            r.has_distortion = calibration.has_lens_distortion();
            if (r.has_distortion)
            {
                r.lens_k1 = calibration.get_lens_k1();
                r.lens_k2 = calibration.get_lens_k2();
                r.fisheye = calibration.get_lens_type() == 1;
                std::copy(view.modelview_matrix_.begin(), view.modelview_matrix_.end(), r.modelview);
                std::copy(view.projection_matrix_.begin(), view.projection_matrix_.end(), r.projection);
            }

            blend_object_entry& entry = interface.gpu_cache[channel][o->id_];
            blend_object_entry previous;
            if (const auto c = old.find(channel); c != old.end())
                if (const auto e = c->second.find(o->id_); e != c->second.end())
                    previous = e->second;
            if (entry.views.size() < previous.views.size())
                r.weight = previous.views[entry.views.size()].weight;
            entry.views.push_back(r);
            entry.selected = previous.selected;
        }
    }
}

void mask_blending::release_projector_masks(blending::blending_interface&, scene_graph* scene,
                                            scene_state_key* state_key)
{
    if (!state_key || !scene)
        return;
    for (primitive* p : scene->get_all_primitives())
        if (auto* pj = dynamic_cast<projector*>(p); pj && pj->is_a(projector_type))
            pj->static_blend_texture_.reset_shared_data();
}

void mask_blending::update(scene_graph& scene)
{
    if (!scene.blending_update_pending())
        return;
    sg_animation_key_interface& keys = scene.get_key_interface();
    blending::blending_interface& interface = keys.get_blending_interface();
    {
        monitoring::profiler_scope scope("mask_blending - update");
        if (interface.get_options().blending_type == blending::blending_type_real_time)
        {
            keys.refresh_blending();
            release_projector_masks(interface, &scene, keys.get_current_state_key());
        }
    }
    {
        monitoring::profiler_scope scope("scene_graph::update() - coverage_bbox");
        scene.get_renderer().reset_coverage(scene.get_objects());
    }
    scene.clear_blending_update_pending();
}

bool mask_blending::bake_static_mask(scene_graph& scene, projector& p, int32_t width, int32_t height)
{
    sg_animation_key_interface& keys = scene.get_key_interface();
    scene_state_key* state_key = keys.get_current_state_key();
    if (!state_key || width < 1 || height < 1)
        return false;
    blending::blending_interface& interface = keys.get_blending_interface();
    prepare_gpu_cache(interface, &scene, state_key);

    sg_animation_key_data* entry = state_key->find_key_data(p.id_);
    if (!entry)
    {
        state_key->add_key_data(sg_animation_key_data(p.id_, p.get_keys().get_current_id(), -1));
        entry = state_key->find_key_data(p.id_);
    }
    projector_animation_key* key = p.get_current_projector_key();
    blending::blending_parameters_data* parameters = key && key->cur_fd_ >= 0 && key->get_current_key_data()
                                                         ? &key->get_current_key_data()->bpd
                                                         : &entry->bpd;

    // Borrowed for the bake: full brightness, real-time blending, mask output
    // (a negative gamma) and no output warp.
    const double brightness = p.brightness_;
    const double gamma = parameters->alpha_gamma_new;
    const bool warp_active = key ? key->twister.is_active() : false;
    p.brightness_ = 1.0;
    interface.get_options().blending_type = blending::blending_type_real_time;
    parameters->alpha_gamma_new = -1.0;
    if (key)
        key->twister.set_active(false);

    gl::texture_rectangle& mask = entry->mask_;
    // RGB32F is not a format every driver can render into; RGBA32F is.
    mask.ensure_size(width, height, GL_RGBA32F);
    {
        gl::framebuffer target;
        target.bind();
        target.attach_texture(mask, 0, 0);
        target.attach_current();
        target.push_viewport(0, 0, width, height);
        gl::state_keeper clear_colour(gl::gs_color_clear_value);
        gl::GFX* gfx = gl::GFX::instance();
        gfx->set_clear_color(0.0f, 0.0f, 0.0f, 0.0f);
        gfx->clear();

        scene_render_settings settings;
        settings.projector_output = true;
        settings.rendering_mode = 3;
        settings.aspect = double(width) / double(height);
        view_control& view = p.get_view_control();
        projector_output_inputs inputs;
        inputs.texture_data = parameters;
        inputs.blending_data = &interface.gpu_cache;
        inputs.blending_settings = &interface.get_options();
        scene.get_renderer().render_primitives(scene.get_all_primitives(), nullptr, nullptr, nullptr, &p,
                                               p.get_parent_world_matrix(false), view.get_pose(), view,
                                               settings, inputs);
        target.pop_viewport();
        target.unbind();
    }
    p.static_blend_texture_ = mask;

    p.brightness_ = brightness;
    parameters->alpha_gamma_new = gamma;
    if (key)
        key->twister.set_active(warp_active);
    interface.get_options().blending_type = blending::blending_type_static;
    p.static_snapshot_pending_ = false;
    return true;
}

} // namespace krel::sg
