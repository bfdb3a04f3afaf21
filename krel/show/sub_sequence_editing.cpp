// Clip edits of one sub-sequence: moves and copies in time and between
// layers, fades from the playhead, start and end, and trims.
#include "krel/show/clip_frames.h"
#include "krel/show/edl_file.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/sub_sequence_impl.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <set>
#include <unordered_map>

namespace krel::show
{
namespace
{

bool is_header_clip(const layer_container& clip)
{
    return clip.get_state().get_media_mode() == media_mode_header;
}

void clamp_duration(layer_container& clip)
{
    if (clip.get_duration().get_usec() < 0.0)
    {
        timing::time zero = clip.get_duration();
        zero.set_usec(0.0);
        clip.set_duration(zero);
    }
}

std::shared_ptr<layer_container> copy_with_new_id(const layer_container& clip)
{
    auto copy = std::make_shared<layer_container>(clip);
    copy->set_id(sequence_interface::take_container_id());
    return copy;
}

std::mutex edl_mutex;
edl_grammar installed_edl_grammar;

} // namespace

std::vector<int32_t> sub_sequence::move_containers(double frames, int32_t layer_offset, bool copy,
                                                   clip_list clips, bool select_copies)
{
    if (clips.empty())
        clips = get_selected_containers();
    std::vector<int32_t> ids;
    // Where each clip lies, found once for the whole command (the first
    // layer holding an id wins) instead of a search of every layer per clip.
    std::unordered_map<int32_t, size_t> layer_of;
    for (size_t i = layers_.size(); i-- > 0;)
        for (const auto& held : layers_[i]->get_containers())
            if (held)
                layer_of[held->get_id()] = i;
    for (const auto& clip : clips)
    {
        if (!clip)
            continue;
        const auto where = layer_of.find(clip->get_id());
        const int64_t j = where == layer_of.end() ? -1 : int64_t(where->second);
        const int64_t target_index = j + layer_offset;
        // A header layer holds its header clip alone: nothing leaves or joins it.
        if (j < 1 || target_index < 1 || target_index >= int64_t(layers_.size()))
            continue;
        layer& own = *layers_[size_t(j)];
        layer& target = *layers_[size_t(target_index)];
        if (own.is_single_layer_clip() || target.is_single_layer_clip())
            continue;
        const timing::time moved = time_of_frames(double(clip->get_start().get_frame()) + frames, clip->get_start());
        if (copy)
        {
            auto made = copy_with_new_id(*clip);
            made->set_start(moved);
            made->set_selected(select_copies);
            if (select_copies)
                clip->set_selected(false);
            target.add_container(made);
            ids.push_back(made->get_id());
            continue;
        }
        const timing::time clamped = moved.get_usec() < 0.0 ? time_of_frames(0, moved) : moved;
        if (&target == &own)
        {
            clip->set_start(clamped);
            own.sort_containers();
        }
        else
        {
            auto moved_clip = std::make_shared<layer_container>(*clip);
            moved_clip->set_start(clamped);
            own.remove_container(clip->get_id());
            target.add_container(moved_clip);
            layer_of[clip->get_id()] = size_t(target_index);
        }
        ids.push_back(clip->get_id());
    }
    return ids;
}

void sub_sequence::duplicate_containers_to_new_layers(clip_list clips, bool make_current)
{
    if (clips.empty())
        clips = get_selected_containers();
    if (clips.empty())
        return;
    std::vector<int32_t> layer_ids;
    for (const auto& clip : clips)
        if (layer* l = find_layer_of_container(clip))
            if (std::find(layer_ids.begin(), layer_ids.end(), l->get_id()) == layer_ids.end())
                layer_ids.push_back(l->get_id());
    for (int32_t id : layer_ids)
    {
        const int32_t index = get_layer_index(id);
        if (index >= 0 && !layers_[size_t(index)]->is_single_layer_clip())
            insert_layer(id, make_current);
    }
    move_containers(0.0, 1, true, clips, make_current);
}

void sub_sequence::set_fade_in_at(const timing::time& t, clip_list clips)
{
    if (clips.empty())
        clips = get_selected_containers();
    for (const auto& clip : clips)
    {
        if (!clip || is_header_clip(*clip))
            continue;
        const timing::time& start = clip->get_start();
        const timing::time& duration = clip->get_duration();
        if (t > start && (duration.is_zero() || t < start + duration))
            clip->get_state().fade_in_duration = std::max(0.0, double((t - start).get_milliseconds()) / 1000.0);
    }
}

void sub_sequence::set_fade_out_at(const timing::time& t, clip_list clips)
{
    if (t.is_zero())
        return;
    if (clips.empty())
        clips = get_selected_containers();
    for (const auto& clip : clips)
    {
        if (!clip || is_header_clip(*clip) || clip->get_duration() <= timing::time())
            continue;
        const timing::time& start = clip->get_start();
        const timing::time end = start + clip->get_duration();
        if (t > start && t < end)
            clip->get_state().fade_out_duration = std::max(0.0, double((end - t).get_milliseconds()) / 1000.0);
    }
}

void sub_sequence::set_containers_start(const timing::time& t, clip_list clips)
{
    if (clips.empty())
        clips = get_selected_containers();
    for (const auto& clip : clips)
    {
        if (!clip || is_header_clip(*clip))
            continue;
        if (layer* l = find_layer_of_container(clip))
        {
            clip->set_start(t);
            l->sort_containers();
        }
    }
}

void sub_sequence::align_containers_end(const timing::time& t, clip_list clips)
{
    if (t.is_zero())
        return;
    if (clips.empty())
        clips = get_selected_containers();
    std::set<layer*> visited;
    for (const auto& clip : clips)
    {
        if (!clip || is_header_clip(*clip))
            continue;
        layer* l = find_layer_of_container(clip);
        if (!l)
            continue;
        visited.insert(l);
        if (clip->get_duration().is_zero())
            continue;
        const timing::time& start = clip->get_start();
        int64_t d = t.get_frame() - (start + clip->get_duration()).get_frame();
        if (start.get_frame() + d < 0)
            d = -start.get_frame();
        clip->set_start(time_of_frames(double(start.get_frame() + d), start));
    }
    for (layer* l : visited)
        l->sort_containers();
}

void sub_sequence::trim_containers(double frames, int32_t mode, const timing::time& reference, clip_list clips)
{
    if (clips.empty())
        clips = get_selected_containers();
    for (const auto& clip : clips)
    {
        if (!clip || is_header_clip(*clip))
            continue;
        layer* l = find_layer_of_container(clip);
        if (!l)
            continue;
        const timing::time start = clip->get_start();
        const timing::time duration = clip->get_duration();
        const int64_t duration_frames = duration.get_frame();
        if (mode == 0)
        {
            if (duration_frames != 0)
                clip->set_duration(time_of_frames(double(duration_frames) + frames, duration));
            else if (frames < 0)
                clip->set_duration(time_of_frames(
                    double(reference.get_frame()) + frames - double(start.get_frame()), duration));
        }
        else if (mode == 1)
        {
            const timing::time end = start + duration;
            const timing::time new_start = time_of_frames(double(start.get_frame()) + frames, start);
            clip->set_start(new_start);
            if (duration_frames != 0)
            {
                timing::time d = duration;
                assign_keeping_rate(d, end - new_start);
                clip->set_duration(d);
            }
            l->sort_containers();
        }
        clamp_duration(*clip);
    }
}

void sub_sequence::trim_containers_in_to(const timing::time& t, bool include_fade, clip_list clips)
{
    if (clips.empty())
        clips = get_selected_containers();
    for (const auto& clip : clips)
    {
        if (!clip || is_header_clip(*clip))
            continue;
        container_state& state = clip->get_state();
        layer* l = find_layer_of_container(clip);
        if (!l || state.ld)
            continue;
        const timing::time start = clip->get_start();
        timing::time p = t;
        if (include_fade)
            p -= timing::time(state.fade_in_duration * 1e6);
        const int64_t d = p.get_frame() - start.get_frame();
        const timing::time f = time_of_frames(double(std::llabs(d)), start);
        if (state.get_media_mode() == media_mode_media && d > 0 &&
            d < state.offset_end.get_frame() - state.offset_start.get_frame() && !state.lip)
            state.offset_start += f;
        // Keyframes keep their timeline positions; the value at the new start
        // is taken while the clip still starts where it did.
        clip->shift_keyframes(layer_container::all_parameters, d <= 0, f);
        const timing::time end = start + clip->get_duration();
        timing::time new_start = start;
        assign_keeping_rate(new_start, p);
        if (p < end)
        {
            timing::time duration = clip->get_duration();
            assign_keeping_rate(duration, end - p);
            clip->set_start(new_start);
            clip->set_duration(duration);
        }
        else if (clip->get_duration().is_zero())
        {
            clip->set_start(new_start);
        }
        clamp_duration(*clip);
        l->sort_containers();
    }
}

void sub_sequence::trim_containers_out_to(const timing::time& t, bool include_fade, clip_list clips)
{
    if (clips.empty())
        clips = get_selected_containers();
    for (const auto& clip : clips)
    {
        if (!clip || is_header_clip(*clip))
            continue;
        const container_state& state = clip->get_state();
        if (!find_layer_of_container(clip) || state.ld)
            continue;
        timing::time p = t;
        if (include_fade)
            p += timing::time(state.fade_out_duration * 1e6);
        if (p > clip->get_start())
        {
            timing::time duration = clip->get_duration();
            assign_keeping_rate(duration, p - clip->get_start());
            clip->set_duration(duration);
        }
        clamp_duration(*clip);
    }
}

void set_edl_grammar(edl_grammar grammar)
{
    std::lock_guard<std::mutex> lock(edl_mutex);
    installed_edl_grammar = std::move(grammar);
}

edl_file read_edl_file(const std::string& path)
{
    edl_file result;
    std::ifstream file(path);
    if (!file.is_open())
        return result;
    edl_grammar grammar;
    {
        std::lock_guard<std::mutex> lock(edl_mutex);
        grammar = installed_edl_grammar;
    }
    if (grammar)
        grammar(file, result);
    return result;
}

} // namespace krel::show
