// The show root's side of its modules' requests: each update event changes
// the show model or marks the module that must act.
#include "krel/media/media_file_type.h"
#include "krel/media/media_system.h"
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/show_services.h"
#include "krel/show/show_update_payloads.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/string_utils.h"

#include <cmath>
#include <sstream>

namespace krel::show
{

namespace
{

constexpr int64_t parameter_size_x = 2;
constexpr int64_t parameter_size_y = 3;
constexpr int64_t parameter_volume = 14;
constexpr int64_t parameter_speed = 15;

struct found_clip
{
    sequence* owner = nullptr;
    sub_sequence* sub = nullptr;
    std::shared_ptr<layer_container> clip;
};

found_clip find_clip(sequence_interface& sequences, int32_t clip_id)
{
    for (sequence* s : sequences.get_sequences())
        for (const auto& sub : s->get_sub_sequences())
            if (auto clip = sub->find_container_by_id(clip_id))
                return {s, sub.get(), clip};
    return {};
}

template <typename F> void for_each_clip(sequence_interface& sequences, F&& f)
{
    for (sequence* s : sequences.get_sequences())
        for (const auto& sub : s->get_sub_sequences())
            for (const auto& l : sub->get_layers())
                for (const auto& clip : l->get_containers())
                    f(*clip);
}

void mark_changed(layer_container& clip, int64_t parameter)
{
    if (keyframe_track* track = clip.find_keyframe_track(parameter))
        track->info.changed = true;
}

// The clip defaults of a new media clip (kind 8), or only its volume
// (kind 19).
void apply_clip_defaults(show_data& settings, int32_t clip_id, bool full)
{
    found_clip found = find_clip(settings.get_sequence_interface(), clip_id);
    if (!found.clip || found.clip->get_state().get_media_mode() != media_mode_media)
        return;
    layer_container& clip = *found.clip;
    parameter_values& values = clip.get_parameter_values();
    media::media_system* system = show_interface::get_media_system();
    media::media item;
    if (system)
        item = system->get_library().get_media(clip.get_state().get_media_name());
    if (full)
    {
        values.play_mode = settings.default_media_play_mode;
        double scale_x = 1.0;
        double scale_y = 1.0;
        if (settings.keep_media_resolution)
        {
            const math::vector<2, int> size = item.has_property(media::media::second_resolution)
                                                  ? item.get_second_resolution()
                                                  : item.get_resolution();
            const auto [screen_w, screen_h] = found.owner->get_resolution(found.sub->get_screen_id());
            if (size.x() != 0 && size.y() != 0 && screen_w != 0 && screen_h != 0)
            {
                scale_x = double(size.x()) / screen_w;
                scale_y = double(size.y()) / screen_h;
            }
            else
                scale_x = scale_y = 0.0;
        }
        values.size_x = scale_x;
        values.size_y = scale_y;
    }
    if (item.get_media_kind() == media::media_kind_audio && values.volume != settings.default_media_volume)
    {
        values.volume = settings.default_media_volume;
        mark_changed(clip, parameter_volume);
    }
}

// Kind 2 inside a composition: the layer holding the single selected
// composition clip takes the clip's local time at t, by its rate (the speed
// parameter; a negative rate runs from the out point back).
void move_composition_time(sequence_interface& sequences, const timing::time& t)
{
    sequence* current = sequences.get_current_sequence();
    if (!current)
        return;
    const std::shared_ptr<layer_container> clip = current->get_single_selected_container();
    if (!clip || clip->get_state().get_media_mode() != media_mode_composition)
        return;
    const sequence* target = sequences.find_sequence(clip->get_state().composition.id);
    layer* owner = current->find_layer_of_container(clip);
    if (!target || !owner)
        return;
    const container_state& state = clip->get_state();
    const auto track = clip->get_tracks().find(parameter_speed);
    const double rate = track == clip->get_tracks().end() ? 1.0 : track->second.keyframe.get_value();
    const int64_t t_ms = t.get_milliseconds();
    const int64_t in_ms = state.offset_start.get_milliseconds();
    int64_t local = 0;
    if (rate < 0)
        local = state.offset_start != state.offset_end ? state.offset_end.get_milliseconds() - t_ms
                                                       : target->get_duration().get_milliseconds() - t_ms;
    else
        local = t_ms - in_ms;
    if (local < 0)
        local = in_ms;
    if (rate != 0)
        local = int64_t(double(local) / std::abs(rate));
    owner->set_clock_time(local);
}

} // namespace

std::vector<int32_t> show_interface::list_source_ids(int32_t kind, const std::string& filter) const
{
    std::vector<int32_t> ids;
    if (kind != 20)
        return ids; // cues, devices, sessions, projectors and layers come with their services
    std::vector<std::string> words;
    std::istringstream split(string_utils::to_lower(filter));
    for (std::string word; split >> word;)
        words.push_back(word);
    auto& sequences = const_cast<show_data&>(settings_).get_sequence_interface();
    for (const sequence* s : sequences.get_sequences())
    {
        const std::string name = string_utils::to_lower(s->get_name());
        bool all = true;
        for (const std::string& word : words)
            all = all && name.find(word) != std::string::npos;
        if (all)
            ids.push_back(s->get_id());
    }
    return ids;
}

void show_interface::on_update_event(type::show_update_event& event)
{
    using namespace type;
    time_line& timeline = controller_.time_line_;
    switch (event.kind)
    {
    case update_refresh_modules:
        pending_updates_.set_value(pending_updates_.get_value() | event.source);
        break;
    case update_move_time:
        if (const auto* p = static_cast<const move_time_payload*>(event.payload))
        {
            if (!p->composition)
                set_time(p->t, p->clock_ms, p->force);
            else
                move_composition_time(settings_.get_sequence_interface(), p->t);
        }
        break;
    case update_speed:
        if (const auto* speed = static_cast<const double*>(event.payload))
        {
            settings_.get_clock().set_speed(*speed);
            timeline.set_speed(*speed);
            controller_.layer_interface_.set_playback_speed(*speed);
        }
        break;
    case update_clip_captions:
        if (!event.payload)
            timeline.update_timeline_layers();
        timeline.request_update();
        break;
    case update_clip_defaults:
    case update_clip_volume:
        if (const auto* clip_id = static_cast<const int32_t*>(event.payload))
            apply_clip_defaults(settings_, *clip_id, event.kind == update_clip_defaults);
        break;
    case update_clip_event:
        if ((event.source & (1u << module_time_line)) != 0)
            timeline.request_update();
        if ((event.source & (1u << module_clip_creator)) != 0)
            controller_.clip_creator_.set_dirty(true);
        break;
    case update_fx_graph_ids:
        if (auto* ids = static_cast<std::set<int32_t>*>(event.payload))
            for_each_clip(settings_.get_sequence_interface(),
                          [ids](const layer_container& clip)
                          {
                              if (clip.get_state().get_media_mode() == media_mode_fx_graph)
                                  ids->insert(clip.get_state().fx_graph.fxtid);
                          });
        break;
    case update_preview_option:
        if (const auto* on = static_cast<const bool*>(event.payload);
            on && (event.source & (1u << module_preview_window_manager)) != 0)
            controller_.preview_window_manager_.set_option_flag(*on);
        break;
    case update_window_owner:
        if (const auto* p = static_cast<const window_owner_payload*>(event.payload); p && p->result)
        {
            // 1 File Manager, 5 cue interface, 9 input device manager; any
            // other window leaves the answer as it was.
            const int32_t source = show_services::window_source(p->window_id);
            if (source == 1 || source == 5 || source == 9)
                *p->result = source;
        }
        break;
    case update_list_sources:
        if (const auto* p = static_cast<const source_list_payload*>(event.payload); p && p->receiver)
            for (const int32_t kind : {5, 9, 21, 15, 20, 12})
            {
                if (p->kind != -1 && p->kind != kind)
                    continue;
                p->receiver(kind, list_source_ids(kind, p->filter));
                if (p->kind != -1)
                    break;
            }
        break;
    case update_view_range:
    case update_find_button:
        timeline.request_update();
        break;
    case update_timeline_refresh:
        timeline.request_update();
        timeline.update_timeline_layers();
        controller_.clip_creator_.set_dirty(true);
        break;
    default:
        break;
    }
}

} // namespace krel::show
