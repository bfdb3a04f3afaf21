// The sequence's per-frame update: clip feedback, each layer's current clip,
// which layers are active (sources of other clips included) and the screens'
// resolutions.
#include "krel/config_singleton_impl.h"
#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/show/scene_queries.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/show_services.h"

#include <unordered_map>

namespace krel::show
{

namespace
{

constexpr int32_t toggle_force_root_rendering = 23;

std::string feedback_text(int32_t clip_id)
{
    return "</cid> " + std::to_string(clip_id) + " ";
}

double clip_opacity(const layer& l, const layer_container& clip)
{
    return clip.get_parameter_values().opacity * l.get_alpha();
}

} // namespace

void sequence::update(const timing::time& t, bool mode, bool current_layer)
{
    int32_t forced_layer = -1;
    bool force = true;
    if (mode && current_layer)
        forced_layer = get_first_current_layer_id();
    if (!mode)
        force = is_compo_;
    force = force || config_singleton::instance()->get_toggle(toggle_force_root_rendering);
    update_container_feedback(t);
    update_layers(t, forced_layer, force);
}

void sequence::update_container_feedback(const timing::time& t)
{
    std::map<int32_t, int32_t> now;
    for (const auto& s : sub_sequences_)
        for (const auto& l : s->get_layers())
        {
            const auto clip = l->find_container_at(t);
            now[l->get_id()] = clip ? clip->get_id() : -1;
        }

    mapping_service* mappings = show_services::mappings();
    if (mappings != nullptr && mappings->is_feedback_reset_requested())
    {
        mappings->reset_feedback_states();
        active_containers_.clear();
    }
    if (mappings != nullptr)
        for (const auto& [layer_id, next] : now)
        {
            const auto old = active_containers_.find(layer_id);
            if (old != active_containers_.end())
            {
                if (old->second == next)
                    continue;
                // The new clip lights up before the old one goes dark.
                if (next != -1)
                    mappings->set_feedback_state(feedback_text(next), 1);
                if (old->second != -1)
                    mappings->set_feedback_state(feedback_text(old->second), 0);
            }
            else if (next != -1)
                mappings->set_feedback_state(feedback_text(next), 1);
        }
    active_containers_ = std::move(now);
}

std::pair<int64_t, int64_t> sequence::render_resolution(int32_t screen_id) const
{
    const auto found = resolutions_.find(screen_id);
    if (found == resolutions_.end())
    {
        KREL_LOG_THROTTLED(1000, log_level_warning, "",
                           "sequence::render() : sub sequence resolution not found");
        return {1920, 1080};
    }
    const auto width = static_cast<int64_t>(found->second.first);
    const auto height = static_cast<int64_t>(found->second.second);
    if (width < 16 || height < 16)
    {
        KREL_LOG_THROTTLED(1000, log_level_warning, "",
                           "sequence::render() : invalid sub sequence resolution : will use 16x16");
        return {16, 16};
    }
    return {width, height};
}

void sequence::update_layers(const timing::time& t, int32_t forced_layer, bool force)
{
    std::vector<layer*> played;
    for (const auto& s : sub_sequences_)
        if (s->is_enabled() && s->has_screen_output() && !s->is_independent())
            for (const auto& l : s->get_layers())
                played.push_back(l.get());

    for (layer* l : played)
        if (l->is_visible())
            l->update(t, true);

    for (layer* l : played)
    {
        const auto clip = l->get_current_container();
        if (!clip)
            continue;
        if (force && l->is_visible() && l->get_id() == forced_layer)
            l->set_active(true);
        else if (l->is_visible())
        {
            const container_state& state = clip->get_state();
            l->set_active(clip_opacity(*l, *clip) > 0.0 &&
                          !(state.get_media_mode() == media_mode_proxy && state.pd));
        }
        else
            l->set_active(false);
    }

    sub_sequence* free = find_sub_sequence_by_screen(-1);
    if (free != nullptr && !force && !is_root_linked())
        for (const auto& l : free->get_layers())
            l->set_active(false);

    std::unordered_map<int32_t, bool> marks;
    for (auto it = sub_sequences_.rbegin(); it != sub_sequences_.rend(); ++it)
    {
        sub_sequence& s = **it;
        const auto [width, height] = render_resolution(s.get_screen_id());
        s.set_resolution(width, height);
        for (const auto& l : s.get_layers())
            l->set_resolution(double(width), double(height));
        if (sg_ != nullptr && s.get_screen_id() >= 0 && sg_->has_primitive(s.get_screen_id()) &&
            sg_->is_a(s.get_screen_id(), scene_queries::type_object))
            s.set_quad(math::quad());
        if (s.get_screen_id() != -1 && s.is_enabled() && s.get_linked_id() == -1)
            mark_source_layers(s.get_layers(), marks);
    }
    // The free sub-sequence comes after every screen.
    if (free != nullptr && free->get_linked_id() == -1)
        mark_source_layers(free->get_layers(), marks);

    for (layer* l : played)
    {
        if (!force && l->is_hidden())
            l->set_active(false);
        if (l->is_active())
            l->update_current_container();
        else
            l->deactivate();
    }

    for (const auto& s : sub_sequences_)
        if (!s->is_enabled() || !s->has_screen_output())
            for (const auto& l : s->get_layers())
            {
                l->set_active(false);
                l->deactivate();
            }
}

void sequence::mark_source_layers(const std::vector<std::unique_ptr<layer>>& layers,
                                  std::unordered_map<int32_t, bool>& marks)
{
    const auto mark = [&marks](int32_t id) { marks[id] = true; };
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
    {
        layer& l = **it;
        const auto clip = l.get_current_container();
        if (!clip)
            continue;
        if (!l.is_active())
        {
            const auto entry = marks.find(l.get_id());
            if (entry != marks.end() && l.is_visible() && (entry->second || clip_opacity(l, *clip) > 0.0))
                l.set_active(true);
            if (!l.is_active())
                continue;
        }
        const container_state& state = clip->get_state();
        if (state.alpha_transfer.lsi != -1)
            mark(state.alpha_transfer.lsi);
        switch (state.get_media_mode())
        {
        case media_mode_fx_stack:
            if (state.fx_stack)
            {
                const int32_t inputs = state.fx_stack->get_input_count();
                if (inputs > 0)
                    mark(l.get_current_fx_source_1());
                if (inputs >= 2)
                    mark(l.get_current_fx_source_2());
            }
            break;
        case media_mode_proxy:
        case media_mode_virtual_projector:
            if (state.fs1 >= 0)
                mark(state.fs1);
            break;
        case media_mode_composer:
            for (const layer_parameters& source : clip->get_composer().sources)
            {
                if (clip->get_composer().use_source_alpha)
                    marks.try_emplace(source.id, false);
                else if (source.alpha > 0.0)
                    mark(source.id);
            }
            break;
        case media_mode_particle_system:
            for (const auto& [key, id] : state.particle_system.tsid)
                mark(id);
            break;
        case media_mode_fx_graph:
            for (const auto& [key, id] : state.fx_graph.sources)
                mark(id);
            break;
        case media_mode_graph_v2:
            for (const auto& [key, id] : state.graph_v2.layer_ids)
                mark(id);
            break;
        default:
            break;
        }
    }
}

} // namespace krel::show
