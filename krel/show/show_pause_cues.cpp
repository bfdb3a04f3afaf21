// Cue clips whose cue pauses: the clock stops exactly on the clip's start,
// not one frame past it.
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"

#include <mutex>

namespace krel::show
{

namespace
{

// The timeline's pause toggle (the show clock) and the show's own pause
// (a sub-sequence's own clock), as offsets from the UI id base.
constexpr int32_t pause_show_clock = 1016;
constexpr int32_t pause_own_clock = 1243;

// The clip under t: the last clip starting at or before t, when t is within
// it or it has no length.
std::shared_ptr<layer_container> clip_under(const layer& l, const timing::time& t)
{
    const auto& clips = l.get_containers();
    for (auto it = clips.rbegin(); it != clips.rend(); ++it)
    {
        const auto& clip = *it;
        if (!clip || clip->get_start().get_usec() > t.get_usec())
            continue;
        const timing::time end = clip->get_start() + clip->get_duration();
        if (t.get_usec() <= end.get_usec() || clip->get_duration().get_usec() == 0.0)
            return clip;
        return nullptr;
    }
    return nullptr;
}

} // namespace

void show_interface::pre_check_pause_cue()
{
    time_engine& clock = settings_.get_clock();
    const timing::time now = clock.get_current_time();
    timing::time pause_at;
    bool found = false;
    sequence_interface& sequences = settings_.get_sequence_interface();
    sequence* current = sequences.find_sequence(sequences.get_current_sequence_id());
    const auto pauses = [this](int32_t cue_id, int32_t event_id)
    {
        if (!cue_events_)
            return false;
        const std::optional<std::vector<cue_event>> events = cue_events_(cue_id);
        if (!events)
            return false;
        for (const auto& [id, delay] : *events)
            if (id == ui_id_base_ + event_id && delay == 0)
                return true;
        return false;
    };
    if (current != nullptr)
        for (const auto& owned : current->get_sub_sequences())
        {
            sub_sequence& s = *owned;
            const bool own_clock = s.is_independent();
            for (const auto& l : s.get_layers())
            {
                if (!l->is_visible())
                    continue;
                const auto& clips = l->get_containers();
                if (clips.size() == 1 && clips[0] &&
                    clips[0]->get_state().get_media_mode() == media_mode_header)
                    continue;
                const timing::time t = own_clock ? s.get_clock().get_current_time() : now;
                const std::shared_ptr<layer_container> clip = clip_under(*l, t);
                if (!clip || clip->get_state().get_media_mode() != media_mode_cue)
                    continue;
                const int32_t cue_id = clip->get_state().ci;
                const timing::time& start = clip->get_start();
                if (!own_clock)
                {
                    if (previous_show_time_.get_usec() < start.get_usec() && pauses(cue_id, pause_show_clock))
                    {
                        pause_at = start;
                        found = true;
                    }
                    continue;
                }
                const auto previous = previous_own_clock_times_.find(s.get_id());
                const timing::time prev =
                    previous == previous_own_clock_times_.end() ? timing::time() : previous->second;
                if (prev.get_usec() < start.get_usec() && pauses(cue_id, pause_own_clock))
                {
                    time_engine& own = s.get_clock();
                    own.set_speed(0.0);
                    std::lock_guard lock(own.get_mutex());
                    own.set_time(start, own.clock_ms());
                }
            }
            if (own_clock)
                previous_own_clock_times_[s.get_id()] = s.get_clock().get_current_time();
        }
    if (found)
    {
        clock.set_speed(0.0);
        controller_.time_line_.set_speed(0.0);
        controller_.layer_interface_.set_playback_speed(0.0);
        set_time(pause_at, 0, true);
    }
    previous_show_time_ = now;
}

} // namespace krel::show
