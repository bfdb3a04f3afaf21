#include "krel/sg/sg_animation_key_interface.h"

#include "krel/blending/mask_blending.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/scene_graph.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <set>

namespace krel::sg
{

using math::vector3d;

namespace
{

// The ease of the primitives' glide: 3u^2 - 2u^3 of the elapsed part of the
// duration, clamped; (value, done).
struct eased
{
    double s;
    bool done;
};

eased ease(double now, double start, double duration_s)
{
    const double span = duration_s * 1000.0;
    if (now >= start + span)
        return {1.0, true};
    const double u = span == 0.0 ? 1.0 : (now - start) / span;
    return {std::clamp(3.0 * u * u - 2.0 * u * u * u, 0.0, 1.0), false};
}

// The target itself once the component is done.
vector3d blend(const vector3d& a, const vector3d& b, const eased& e)
{
    return e.done ? b : a + (b - a) * e.s;
}

double blend(double a, double b, const eased& e)
{
    return e.done ? b : a + (b - a) * e.s;
}

bool is_device(const primitive& p)
{
    return p.is_a(projector_type) || p.is_a(camera_type) || p.is_a(moving_light_type);
}

} // namespace

sg_animation_key_interface::sg_animation_key_interface()
{
    create_scene_preset(std::string());
    blending::blending_options& options = blending_interface_.get_options();
    options.offered_types = {blending::blending_type_static};
    options.blending_type = blending::blending_type_static;
}

void sg_animation_key_interface::create_scene_preset(const std::string& name)
{
    std::set<int32_t> used;
    for (const scene_state_key& key : state_keys_)
        used.insert(key.id_);
    int32_t id = 0;
    while (used.count(id) != 0)
        ++id;

    scene_state_key preset(name.empty() ? "Scene Preset " + std::to_string(id) : name, id);
    if (scene_state_key* current = get_current_state_key())
        preset.key_data_ = current->key_data_;
    else if (sg_)
        for (primitive* p : sg_->get_all_primitives())
            if (p)
                preset.add_key_data(sg_animation_key_data(p->id_, p->get_keys().get_current_id(), -1));
    state_keys_.push_back(std::move(preset));
    current_id_ = id;
}

scene_state_key* sg_animation_key_interface::get_current_state_key()
{
    for (scene_state_key& key : state_keys_)
        if (key.id_ == current_id_)
            return &key;
    return nullptr;
}

void sg_animation_key_interface::remove_key_data(int32_t sg_id)
{
    for (scene_state_key& key : state_keys_)
        key.remove_key_data(sg_id);
}

void sg_animation_key_interface::refresh_blending()
{
    scene_state_key* current = get_current_state_key();
    const int32_t type = blending_interface_.get_options().blending_type;
    if (!sg_ || (type != blending::blending_type_real_time && type != blending::blending_type_static))
        return;
    mask_blending::prepare_gpu_cache(blending_interface_, sg_, current);
    if (type != blending::blending_type_static)
        return;
    for (primitive* p : sg_->get_all_primitives())
        if (auto* pj = dynamic_cast<projector*>(p); pj && pj->is_a(projector_type))
            pj->static_snapshot_pending_ = true;
}

void sg_animation_key_interface::apply_preset(primitive& p, preset_transition& transition)
{
    transition.applied = true;
    p.get_keys().set_current_id(transition.target_key_id);
    auto* pj = dynamic_cast<projector*>(&p);
    auto* key = dynamic_cast<projector_animation_key*>(p.get_keys().find_key(transition.target_key_id));
    if (key)
    {
        key->cur_fd_ = -1;
        for (size_t i = 0; i < key->fixture_presets.size(); ++i)
            if (key->fixture_presets[i].id == transition.target_preset)
            {
                key->cur_fd_ = static_cast<int32_t>(i);
                break;
            }
        view_control* view = key->get_current_view_control();
        const fix_data* preset = key->cur_fd_ >= 0 ? &key->fixture_presets[size_t(key->cur_fd_)]
                                                   : (view ? &view->fix_data_ : nullptr);
        // The fixture's pan and tilt go to the DMX fixture with the fixture
        // management; the view follows the preset here.
        if (preset && view)
        {
            auto& calibration = view->get_calibration_interface();
            if (key->cur_fd_ >= 0)
            {
                calibration.set_pose_transform(preset->pe);
                calibration.p_err = preset->pee;
            }
            if (p.is_a(moving_light_type))
                calibration.update();
            view->update_pose_from_calibration(p.get_parent_world_matrix(false));
        }
    }
    if (pj)
        pj->static_snapshot_pending_ = true;
}

void sg_animation_key_interface::update_transitions()
{
    if (!sg_)
        return;
    const double now = double(timing::get_time_ms());
    if (last_update_ms_ < 0.0)
        last_update_ms_ = now;

    std::vector<int32_t> finished;
    for (preset_transition& t : transitions_)
    {
        primitive* p = t.primitive_id < 0 ? nullptr : sg_->get_root().get_primitive_by_id(t.primitive_id);
        if (!p)
        {
            finished.push_back(t.primitive_id);
            continue;
        }
        if (is_device(*p))
        {
            auto* pj = dynamic_cast<projector*>(p);
            if (!pj)
                continue;
            const double h = (now - t.start_time) / 1000.0;
            const double out = t.fade_out_time, hold = t.hold_time, in = t.fade_in_time;
            if (h > out + hold + in)
            {
                pj->contrast_ = t.target_level;
                if (!t.applied)
                    apply_preset(*p, t);
                finished.push_back(t.primitive_id);
            }
            else if (h < out)
                pj->contrast_ = (1.0 - h / out) * t.start_level;
            else if (h <= out + hold)
            {
                // Dark: the new preset is applied in every frame of the hold.
                apply_preset(*p, t);
                pj->contrast_ = 0.0;
            }
            else
            {
                if (!t.applied)
                    apply_preset(*p, t);
                pj->contrast_ = (h - out - hold) / in * t.target_level;
            }
            continue;
        }
        // LED processors dim their output the same way; they come with their
        // own subsystem, and until then glide like every other primitive.
        const eased translation = ease(now, t.start_time, p->get_max_speed_t());
        p->set_translation_abs(blend(t.start_translation, t.target_translation, translation), false);
        const eased rotation = ease(now, t.start_time, p->get_max_speed_r());
        p->set_rotation_abs(blend(t.start_rotation, t.target_rotation, rotation), false);
        p->set_axis_rotation_angle(blend(t.start_axis_angle, t.target_axis_angle, rotation), false);
        const eased scale = ease(now, t.start_time, p->get_max_speed_s());
        p->set_scale_abs(blend(t.start_scale, t.target_scale, scale), false);
        const eased opacity = ease(now, t.start_time, t.fade_out_time);
        p->set_opacity(blend(t.start_level, t.target_level, opacity), true);
        if (translation.done && rotation.done && scale.done && opacity.done)
            finished.push_back(t.primitive_id);
    }

    if (!transitions_.empty())
        sg_->emit_changed();
    for (int32_t id : finished)
    {
        const auto it = std::find_if(transitions_.begin(), transitions_.end(),
                                     [id](const preset_transition& t) { return t.primitive_id == id; });
        if (it != transitions_.end())
            transitions_.erase(it);
    }
    last_update_ms_ = now;
}

} // namespace krel::sg
