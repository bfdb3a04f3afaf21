#include "krel/show/layer_container_impl.h"

#include "krel/auto_parameter.h"
#include "krel/color_correction_interface_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/krel_assert.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/show/clip_parameter_table.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace krel::show
{

namespace
{

constexpr const char* source_file = "krel/show/layer_container_impl";

// The parameters every clip has, whatever it plays.
bool is_common(int64_t id)
{
    return (id >= 0 && id <= 5) || (id >= 121 && id <= 143) || id == 145;
}

// The built-in tracks a media mode has besides the common ones.
std::vector<int64_t> additional_ids(int32_t mode)
{
    switch (mode)
    {
    case media_mode_media:
        return {8, 9, 10, 11, 146, 14, 15, 18};
    case media_mode_fx_stack:
    case media_mode_fx_graph:
    case media_mode_graph_v2:
        return {7, 144, 9};
    case media_mode_virtual_projector:
        return {144};
    case media_mode_composition:
        return {9, 15, 18};
    case media_mode_scheduler:
        return {9};
    default:
        return {};
    }
}

bool is_fx_parameter(int64_t id)
{
    return (id >= 20 && id <= 119) || (id >= 500 && id <= 9'999'999);
}

bool is_color_correction_parameter(int64_t id)
{
    return id >= layer_container::color_correction_base && id <= 19'999'999;
}

container_keyframe make_default_keyframe(int64_t id, double value)
{
    container_keyframe keyframe;
    keyframe.set_parameter_id(id);
    keyframe.set_value(value);
    keyframe.set_default(true);
    return keyframe;
}

} // namespace

// ---------------------------------------------------------------- clip

layer_container::layer_container()
{
    for (size_t i = 0; i < clip_parameter_table::size(); ++i)
    {
        const clip_parameter_descriptor& entry = clip_parameter_table::at(i);
        if (is_common(entry.id))
            set_track_from_entry(entry);
    }
    add_missing_auto_parameter_tracks();
}

layer_container::layer_container(const layer_container& other)
    : composer_(other.composer_), start_(other.start_), duration_(other.duration_), name_(other.name_),
      selected_(other.selected_), id_(other.id_), current_parameter_id_(other.current_parameter_id_),
      state_(other.state_), parameter_values_(other.parameter_values_), restart_flag_(true)
{
    copy_tracks_and_keyframes(other);
    if (state_.color_correction)
        state_.color_correction->id = id_;
}

layer_container& layer_container::operator=(const layer_container& other)
{
    if (&other == this)
        return *this;
    composer_ = other.composer_;
    start_ = other.start_;
    duration_ = other.duration_;
    name_ = other.name_;
    if (other.id_ != id_ && state_.color_correction)
        state_.color_correction->id = other.id_;
    id_ = other.id_;
    selected_ = other.selected_;
    current_parameter_id_ = other.current_parameter_id_;
    state_ = other.state_;
    parameter_values_ = other.parameter_values_;
    clear_keyframes(all_parameters);
    copy_tracks_and_keyframes(other);
    restart_flag_ = true;
    return *this;
}

layer_container::~layer_container()
{
    clear_keyframes(all_parameters);
}

void layer_container::copy_tracks_and_keyframes(const layer_container& other)
{
    default_container_keyframes_list_ = other.default_container_keyframes_list_;
    container_keyframes_list_.clear();
    for (const auto& [id, list] : other.container_keyframes_list_)
    {
        keyframe_list& copy = container_keyframes_list_[id];
        copy.reserve(list.size());
        for (const auto& keyframe : list)
            copy.push_back(std::make_unique<container_keyframe>(*keyframe));
    }
}

void layer_container::set_id(int32_t id)
{
    id_ = id;
    if (state_.color_correction)
        state_.color_correction->id = id;
}

std::string layer_container::get_display_name() const
{
    if (!name_.empty())
        return name_;
    if (!state_.get_media_name().empty())
        return state_.get_media_name();
    if (state_.get_media_mode() == media_mode_marker)
        return state_.marker.get_label();
    return get_media_mode_name(state_.get_media_mode());
}

void layer_container::set_media_mode(int32_t mode)
{
    if (mode == state_.get_media_mode())
        return;
    name_.clear();
    state_.set_media_mode(mode);
    if (!state_.get_media_name().empty())
    {
        state_.media_changed = true;
        state_.set_media_name({});
    }
    if (!state_.lip)
        state_.offset_start.set_frame(0);
    if (!state_.lop)
        state_.offset_end.set_frame(0);
    reset_keyframe_tracks();
    if (mode != media_mode_composer)
        composer_.sources.clear();
}

void layer_container::remap_layer_ids(const std::map<int32_t, int32_t>& ids)
{
    const auto remap = [&ids](int32_t& id)
    {
        const auto found = ids.find(id);
        if (found != ids.end())
            id = found->second;
    };
    const auto remap_values = [&ids](std::map<int32_t, int32_t>& map)
    {
        for (auto& entry : map)
        {
            const auto found = ids.find(entry.second);
            if (found != ids.end())
                entry.second = found->second;
        }
    };
    switch (state_.get_media_mode())
    {
    case media_mode_fx_stack:
        remap(state_.fs1);
        remap(state_.fs2);
        break;
    case media_mode_proxy:
    case media_mode_virtual_projector:
        remap(state_.fs1);
        break;
    case media_mode_composer:
        for (layer_parameters& source : composer_.sources)
            remap(source.id);
        break;
    case media_mode_particle_system:
        remap_values(state_.particle_system.tsid);
        break;
    case media_mode_fx_graph:
        remap_values(state_.fx_graph.sources);
        break;
    case media_mode_graph_v2:
        remap_values(state_.graph_v2.layer_ids);
        break;
    default:
        break;
    }
    if (state_.alpha_transfer.lsi != -1)
        remap(state_.alpha_transfer.lsi);
}

animation_info layer_container::get_animation_info(int64_t id) const
{
    const auto found = animation_infos_.find(id);
    return found == animation_infos_.end() ? animation_info{} : found->second;
}

void layer_container::set_animation_info(int64_t id, const animation_info& info)
{
    animation_infos_[id] = info;
}

// ---------------------------------------------------------------- tracks

void layer_container::set_track_from_entry(const clip_parameter_descriptor& entry)
{
    keyframe_track track;
    track.keyframe = make_default_keyframe(entry.id, entry.default_value);
    track.info.name = entry.name;
    track.info.minimum = entry.minimum;
    track.info.maximum = entry.maximum;
    track.info.default_value = entry.default_value;
    track.info.display_offset = entry.display_offset;
    track.info.display_scale = entry.display_scale;
    default_container_keyframes_list_[entry.id] = std::move(track);
}

layer_container::keyframe_list& layer_container::list_of(int64_t id)
{
    return container_keyframes_list_[id];
}

void layer_container::reset_keyframe_tracks()
{
    for (auto& [id, list] : container_keyframes_list_)
        std::erase_if(list, [](const std::unique_ptr<container_keyframe>& keyframe)
                      { return !is_common(keyframe->get_parameter_id()); });
    std::erase_if(default_container_keyframes_list_,
                  [](const auto& entry) { return !is_common(entry.first); });

    for (int64_t id : additional_ids(state_.get_media_mode()))
        if (const clip_parameter_descriptor* entry = clip_parameter_table::find(id))
            set_track_from_entry(*entry);

    if (state_.get_media_mode() == media_mode_fx_stack && state_.fx_stack)
        for (const media::fx::stack_entry& entry : state_.fx_stack->get_entries())
            if (entry.fx)
                for (const media::fx::fx_parameter& parameter : entry.fx->get_parameters())
                    add_fx_parameter_track(entry.base_id + parameter.id);

    for (const auto& parameter : color_correction_interface::instance()->get_parameters())
        if (parameter)
            add_auto_parameter_tracks(parameter->get_id() + color_correction_base, *parameter);
}

void layer_container::add_fx_parameter_track(int64_t id)
{
    if (!report_assertion(find_keyframe_track(id) == nullptr, "default_ck == 0", source_file, __LINE__))
        return;
    if (state_.get_media_mode() != media_mode_fx_stack || !state_.fx_stack)
        return;
    const media::fx::fx_parameter description = state_.fx_stack->get_parameter(static_cast<int32_t>(id));
    if (description.id <= 0)
        return;
    keyframe_track track;
    track.keyframe = make_default_keyframe(id, description.default_value);
    track.info.name = "fx_" + description.name;
    track.info.minimum = description.min;
    track.info.maximum = description.max;
    track.info.default_value = description.default_value;
    default_container_keyframes_list_[id] = std::move(track);
}

void layer_container::refresh_fx_tracks(int32_t index)
{
    if (!state_.fx_stack || index < 0 || index >= static_cast<int32_t>(state_.fx_stack->get_entries().size()))
        return;
    const media::fx::stack_entry& entry = state_.fx_stack->get_entries()[size_t(index)];
    if (!entry.fx)
        return;
    const int64_t base = entry.base_id;
    const auto& parameters = entry.fx->get_parameters();
    const auto has_parameter = [&parameters](int64_t own_id)
    {
        return std::any_of(parameters.begin(), parameters.end(),
                           [own_id](const media::fx::fx_parameter& p) { return p.id == own_id; });
    };
    for (auto it = default_container_keyframes_list_.begin(); it != default_container_keyframes_list_.end();)
    {
        const int64_t own_id = it->first - base;
        if (own_id >= 0 && own_id <= 99 && !has_parameter(own_id))
        {
            container_keyframes_list_.erase(it->first);
            it = default_container_keyframes_list_.erase(it);
        }
        else
            ++it;
    }
    for (const media::fx::fx_parameter& parameter : parameters)
    {
        const int64_t id = base + parameter.id;
        keyframe_track* track = find_keyframe_track(id);
        if (track == nullptr)
        {
            add_fx_parameter_track(id);
            continue;
        }
        track->info.name = "fx_" + parameter.name;
        track->info.minimum = parameter.min;
        track->info.maximum = parameter.max;
        track->info.default_value = parameter.default_value;
        track->keyframe.set_parameter_id(id);
        track->keyframe.set_value(parameter.value);
        track->keyframe.set_default(true);
    }
}

std::vector<int64_t> layer_container::add_auto_parameter_tracks(int64_t id, const auto_parameter& parameter)
{
    std::vector<int64_t> created;
    if (!report_assertion(find_keyframe_track(id) == nullptr, "default_ck == 0", source_file, __LINE__))
        return created;
    if (parameter.get_id() < 1)
        return created;

    const auto add = [&](int64_t track_id, std::string name, double minimum, double maximum, double value)
    {
        keyframe_track track;
        track.keyframe = make_default_keyframe(track_id, value);
        track.info.name = std::move(name);
        track.info.minimum = minimum;
        track.info.maximum = maximum;
        track.info.default_value = value;
        default_container_keyframes_list_[track_id] = std::move(track);
        created.push_back(track_id);
    };
    const std::string& kind = parameter.get_type_name();
    bool is_bool = false;
    if (kind == "auto_parameter_bool")
    {
        const auto& p = static_cast<const auto_parameter_bool&>(parameter);
        add(id, p.get_name(), 0.0, 1.0, p.value_ ? 1.0 : 0.0);
        is_bool = true;
    }
    else if (kind == "auto_parameter_float")
    {
        const auto& p = static_cast<const auto_parameter_float&>(parameter);
        add(id, p.get_name(), p.min_value_, p.max_value_, p.value_);
    }
    else if (kind == "auto_parameter_float2")
    {
        const auto& p = static_cast<const auto_parameter_float2&>(parameter);
        for (size_t i = 0; i < 2; ++i)
            add(id + int64_t(i), p.get_name() + " " + p.labels_[i], p.min_value_[i], p.max_value_[i],
                p.value_[i]);
    }
    else if (kind == "auto_parameter_float3")
    {
        const auto& p = static_cast<const auto_parameter_float3&>(parameter);
        for (size_t i = 0; i < 3; ++i)
            add(id + int64_t(i), p.get_name() + " " + p.labels_[i], p.min_value_[i], p.max_value_[i],
                p.value_[i]);
    }

    // The clip's own record tells the value each channel has now.
    if (state_.color_correction)
        for (int64_t track_id : created)
        {
            kglui::event answer;
            if (!color_correction_interface::get_parameter_value(
                    *state_.color_correction, static_cast<int32_t>(track_id - color_correction_base), answer))
                continue;
            default_container_keyframes_list_[track_id].keyframe.set_value(is_bool ? (answer.b ? 1.0 : 0.0)
                                                                                   : answer.d);
        }
    return created;
}

void layer_container::add_missing_auto_parameter_tracks()
{
    for (const auto& parameter : color_correction_interface::instance()->get_parameters())
        if (parameter && find_keyframe_track(parameter->get_id() + color_correction_base) == nullptr)
            add_auto_parameter_tracks(parameter->get_id() + color_correction_base, *parameter);
}

void layer_container::remove_parameter_track(int64_t id)
{
    list_of(id).clear();
    default_container_keyframes_list_.erase(id);
}

keyframe_track* layer_container::find_keyframe_track(int64_t id)
{
    const auto found = default_container_keyframes_list_.find(id);
    return found == default_container_keyframes_list_.end() ? nullptr : &found->second;
}

const keyframe_track* layer_container::find_keyframe_track(int64_t id) const
{
    const auto found = default_container_keyframes_list_.find(id);
    return found == default_container_keyframes_list_.end() ? nullptr : &found->second;
}

double layer_container::get_default_value(int64_t id) const
{
    const keyframe_track* track = find_keyframe_track(id);
    return track ? track->keyframe.get_value() : 0.0;
}

void layer_container::set_default_value(int64_t id, double value)
{
    keyframe_track* track = find_keyframe_track(id);
    if (report_assertion(track != nullptr, "dkf != 0", source_file, __LINE__))
        track->keyframe.set_value(value);
}

void layer_container::set_parameter_enabled(int64_t id, bool enabled)
{
    for (auto& [track_id, track] : default_container_keyframes_list_)
        if (id == all_parameters || track_id == id)
        {
            track.info.changed = true;
            track.info.enabled = enabled;
        }
}

void layer_container::set_parameter_visible(int64_t id, bool visible)
{
    for (auto& [track_id, track] : default_container_keyframes_list_)
    {
        if (id != all_parameters && track_id != id)
            continue;
        track.info.visible = visible;
        if (visible)
            continue;
        track.keyframe.set_selected(false);
        track.keyframe.set_changed(true);
        for (auto& keyframe : list_of(track_id))
        {
            keyframe->set_selected(false);
            keyframe->set_changed(true);
        }
    }
}

bool layer_container::is_parameter_enabled(int64_t id) const
{
    const keyframe_track* track = find_keyframe_track(id);
    return track && track->info.enabled;
}

bool layer_container::is_parameter_visible(int64_t id) const
{
    const keyframe_track* track = find_keyframe_track(id);
    return track && track->info.visible;
}

std::vector<int64_t> layer_container::get_enabled_parameter_ids() const
{
    std::vector<int64_t> ids;
    for (const auto& [id, track] : default_container_keyframes_list_)
        if (track.info.enabled)
            ids.push_back(id);
    return ids;
}

void layer_container::set_keyframes_flag(int64_t id, bool flag)
{
    const auto mark = [flag](keyframe_track& track, keyframe_list* list)
    {
        track.info.changed = flag;
        track.keyframe.set_changed(flag);
        if (list)
            for (auto& keyframe : *list)
                keyframe->set_changed(flag);
    };
    if (id != all_parameters)
    {
        if (keyframe_track* track = find_keyframe_track(id))
            mark(*track, &list_of(id));
        return;
    }
    for (auto& [track_id, track] : default_container_keyframes_list_)
    {
        const auto found = container_keyframes_list_.find(track_id);
        mark(track, found == container_keyframes_list_.end() ? nullptr : &found->second);
    }
}

bool layer_container::is_parameter_changed(int64_t id) const
{
    const keyframe_track* track = find_keyframe_track(id);
    if (track == nullptr)
        return false;
    if (track->info.changed || track->keyframe.is_changed())
        return true;
    const auto found = container_keyframes_list_.find(id);
    if (found == container_keyframes_list_.end())
        return false;
    return std::any_of(found->second.begin(), found->second.end(),
                       [](const auto& keyframe) { return keyframe->is_changed(); });
}

void layer_container::apply_keyframes(const timing::time& time)
{
    for (const auto& [id, track] : default_container_keyframes_list_)
        apply_keyframe_track(track, time);
}

void layer_container::apply_keyframe_track(const keyframe_track& track, const timing::time& t)
{
    const int64_t p = track.keyframe.get_parameter_id();
    const container_keyframe* k = nullptr;
    double v = 0.0;
    if (!track.info.enabled)
    {
        k = &track.keyframe;
        v = k->get_value();
    }
    else
    {
        // The keyframe at t, else the neighbours before and after it: the
        // lookups of get_keyframe_at and find_previous / find_next_keyframe
        // for one parameter, on the track's own list found once.
        const auto found = container_keyframes_list_.find(p);
        static const keyframe_list no_keyframes;
        const keyframe_list& list = found == container_keyframes_list_.end() ? no_keyframes : found->second;
        const timing::time relative = t - start_;
        const bool inside = !(t < start_) && (duration_.is_zero() || !(t > start_ + duration_));
        const container_keyframe* at = nullptr;
        if (inside)
            at = t == start_ ? &track.keyframe : find_keyframe_at(list, relative);
        if (at != nullptr)
        {
            k = at;
            v = at->get_value();
        }
        else
        {
            const container_keyframe* a = nullptr;
            const container_keyframe* b = nullptr;
            if (t < start_)
                b = &track.keyframe;
            else
            {
                const auto after = std::upper_bound(list.begin(), list.end(), relative,
                                                    [](const timing::time& x, const auto& key)
                                                    { return x < key->get_time(); });
                b = track.keyframe.get_time() > relative ? &track.keyframe
                                                         : (after == list.end() ? nullptr : after->get());
                if (t > start_)
                {
                    const auto at_or_after = std::lower_bound(list.begin(), list.end(), relative,
                                                              [](const auto& key, const timing::time& x)
                                                              { return key->get_time() < x; });
                    a = at_or_after != list.begin()
                            ? std::prev(at_or_after)->get()
                            : (track.keyframe.get_time() < relative ? &track.keyframe : nullptr);
                }
            }
            if (a == nullptr && b == nullptr)
                return;
            if (a == nullptr)
            {
                k = b;
                v = b->get_value();
            }
            else
            {
                k = a;
                if (b == nullptr || b->get_time().get_frame() <= a->get_time().get_frame())
                    v = a->get_value();
                else
                    v = interpolate_keyframes(a, b, relative);
            }
        }
    }
    const double c = k->get_value();
    const bool on = c > 0.5;

    if (is_fx_parameter(p))
    {
        if (state_.get_media_mode() != media_mode_fx_stack || !state_.fx_stack)
            return;
        const int32_t id = static_cast<int32_t>(p);
        switch (state_.fx_stack->get_parameter(id).kind)
        {
        case media::fx::fx_parameter_kind::flag:
            state_.fx_stack->set_value(id, on ? 1.0 : 0.0, true);
            break;
        case media::fx::fx_parameter_kind::choice:
            state_.fx_stack->set_value(id, c, true);
            break;
        case media::fx::fx_parameter_kind::number:
            state_.fx_stack->set_value(id, v, true);
            break;
        default:
            break;
        }
        return;
    }
    if (is_color_correction_parameter(p))
    {
        const int32_t channel = static_cast<int32_t>(p - color_correction_base);
        color_correction_interface* cc = color_correction_interface::instance();
        const auto_parameter* parameter = cc->find_parameter(channel);
        if (parameter == nullptr)
            return;
        kglui::event event;
        const std::string& kind = parameter->get_type_name();
        if (kind == "auto_parameter_bool")
            event.b = v > 0.5;
        else if (kind == "auto_parameter_float" || kind == "auto_parameter_float2" ||
                 kind == "auto_parameter_float3")
            event.d = v;
        else if (kind == "auto_parameter_selection")
            event.i = static_cast<int32_t>(std::trunc(c));
        if (state_.color_correction)
            cc->apply_parameter(state_.color_correction->id, channel, event, false, false);
        return;
    }

    parameter_values& values = parameter_values_;
    const auto integer = [c] { return static_cast<int32_t>(std::trunc(c)); };
    switch (p)
    {
    case 0:
        values.position_x = v;
        break;
    case 1:
        values.position_y = v;
        break;
    case 2:
        values.size_x = v;
        break;
    case 3:
        values.size_y = v;
        break;
    case 4:
        values.blend_mode = integer();
        break;
    case 5:
        values.opacity = v;
        break;
    case 7:
        values.snap_to_source = on;
        break;
    case 8:
        if (values.play_mov != on)
            restart_flag_ = true;
        values.play_mov = on;
        break;
    case 9:
        values.free_run = on;
        break;
    case 10:
        values.frame_accurate = on;
        break;
    case 11:
        values.frame_blending = on;
        break;
    case 14:
        values.volume = v;
        break;
    case 15:
        values.speed = v;
        break;
    case 16:
        values.value_16 = c;
        break;
    case 17:
        values.value_17 = c;
        break;
    case 18:
        values.play_mode = integer();
        break;
    case 121:
        values.rotation_x = v;
        break;
    case 122:
        values.rotation_y = v;
        break;
    case 123:
        values.angle = v;
        break;
    case 124:
        values.translate_z = v;
        break;
    case 125:
        values.perspective = v;
        break;
    case 126:
        values.brightness = v;
        break;
    case 127:
        values.contrast = v;
        break;
    case 128:
        values.gamma = v;
        break;
    case 129:
        values.hue = v;
        break;
    case 130:
        values.saturation = v;
        break;
    case 131:
        values.color_r = v;
        break;
    case 132:
        values.color_g = v;
        break;
    case 133:
        values.color_b = v;
        break;
    case 134:
        values.crop_left = v;
        break;
    case 135:
        values.crop_right = v;
        break;
    case 136:
        values.crop_bottom = v;
        break;
    case 137:
        values.crop_top = v;
        break;
    case 138:
        values.crop_soft_edge = v;
        break;
    case 139:
        values.crop_pan_x = v;
        break;
    case 140:
        values.crop_pan_y = v;
        break;
    case 141:
        values.crop_resize = on;
        break;
    case 142:
        values.center_x = v;
        break;
    case 143:
        values.center_y = v;
        break;
    case 144:
        values.scaling_quality = integer();
        break;
    case 145:
        values.downscale_hq = on;
        break;
    case 146:
        values.rt_splitting = on;
        break;
    default:
        break; // no field (6, 12, 13, 147 to 158, ...)
    }
}

} // namespace krel::show
