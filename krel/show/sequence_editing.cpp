// Clip and layer edits across a whole sequence: moves between layers and
// sub-sequences, time inserted and removed, slices, loops, shifts, layer
// moves with their mappings, and the source-reference queries.
#include "krel/krel_assert.h"
#include "krel/show/clip_frames.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_services.h"

#include <algorithm>
#include <map>
#include <set>

namespace krel::show
{
namespace
{

bool is_header_clip(const layer_container& clip)
{
    return clip.get_state().get_media_mode() == media_mode_header;
}

bool contains_id(const sub_sequence::clip_list& list, int32_t id)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& c) { return c && c->get_id() == id; });
}

} // namespace

bool containers_overlap(const layer_container& x, const layer_container& y)
{
    const bool x_endless = x.get_duration().get_usec() == 0.0;
    const bool y_endless = y.get_duration().get_usec() == 0.0;
    return (x_endless || y.get_start() < x.get_start() + x.get_duration()) &&
           (y_endless || x.get_start() < y.get_start() + y.get_duration());
}

bool container_start_less::operator()(int32_t a, int32_t b) const
{
    const auto x = owner ? owner->find_container_by_id(a) : nullptr;
    const auto y = owner ? owner->find_container_by_id(b) : nullptr;
    return x && y && x->get_start() < y->get_start();
}

// ------------------------------------------------------------ moves between layers

std::vector<int32_t> sequence::move_containers(double frames, int32_t a, int32_t b, bool copy,
                                               bool keep_references, clip_list given, bool select_copies)
{
    clip_list clips = given.empty() ? get_selected_containers() : given;
    std::erase_if(clips, [](const auto& c) { return !c || is_header_clip(*c); });
    if (clips.empty())
        return {};

    sub_sequence* s = find_sub_sequence_by_container_id(clips.front()->get_id());
    const bool spread = std::any_of(clips.begin(), clips.end(), [&](const auto& c)
                                    { return find_sub_sequence_by_container_id(c->get_id()) != s; });
    std::vector<int32_t> ids;
    const auto every_sub_sequence = [&](const clip_list& list, bool select)
    {
        for (const auto& sub : sub_sequences_)
        {
            const std::vector<int32_t> moved = sub->move_containers(frames, 0, copy, list, select);
            ids.insert(ids.end(), moved.begin(), moved.end());
        }
        return ids;
    };
    if (spread || !s || a == b)
        return every_sub_sequence(given, select_copies);

    if (b < 0)
        b = s->insert_layer(-1, true)->get_id();
    sub_sequence* t = find_sub_sequence_by_layer_id(b);
    if (!t)
        return {};
    t->set_minimized(false);

    int32_t base = t->get_layer_index(b);
    if (base <= 0)
        base = 1;
    int32_t source = 0;
    if (find_layer(a))
        source = s->get_layer_index(a); // -1 when the layer lies in another sub-sequence

    if (t == s && base == source)
        return every_sub_sequence({}, true);

    const auto index_in_s = [&](const std::shared_ptr<layer_container>& clip)
    {
        layer* l = find_layer_of_container(clip);
        return l ? s->get_layer_index(l->get_id()) : -1;
    };
    const auto ensure_layer = [&](int32_t index)
    {
        while (int32_t(t->get_num_layers()) <= index)
            t->insert_layer(-1, true);
    };
    for (const auto& clip : clips)
    {
        const int32_t target = base + index_in_s(clip) - source;
        ensure_layer(target);
        if (target <= 0)
            base += 1 - target;
    }

    std::map<int32_t, int32_t> clip_map;
    if (keep_references)
        for (const auto& clip : clips)
            for (const auto& dependent : get_overlapping_dependents(clip))
                if (!copy || contains_id(clips, dependent->get_id()))
                    clip_map[dependent->get_id()] = dependent->get_id();

    std::map<int32_t, int32_t> layer_map;
    for (const auto& clip : clips)
    {
        layer* own = find_layer_of_container(clip);
        if (!own)
            continue;
        int32_t target = base + index_in_s(clip) - source;
        if (target <= 0)
            target = 1;
        ensure_layer(target);
        layer& target_layer = *t->get_layers()[size_t(target)];
        layer_map[own->get_id()] = target_layer.get_id();
        const timing::time moved =
            time_of_frames(double(clip->get_start().get_frame()) + frames, clip->get_start());
        if (copy)
        {
            auto made = std::make_shared<layer_container>(*clip);
            made->set_id(sequence_interface::take_container_id());
            if (keep_references)
            {
                auto entry = clip_map.find(clip->get_id());
                if (entry != clip_map.end())
                    entry->second = made->get_id();
            }
            made->set_start(moved);
            made->set_selected(select_copies);
            if (select_copies)
                clip->set_selected(false);
            target_layer.add_container(made);
            ids.push_back(made->get_id());
        }
        else
        {
            clip->set_start(moved);
            if (&target_layer != own)
            {
                own->remove_container(clip->get_id());
                target_layer.add_container(clip);
            }
            ids.push_back(clip->get_id());
        }
        target_layer.sort_containers();
    }

    if (keep_references)
        for (const auto& [from, to] : clip_map)
            if (auto clip = find_container_by_id(to))
                clip->remap_layer_ids(layer_map);
    return ids;
}

// ------------------------------------------------------------ forwarding

void sequence::set_containers_start(const timing::time& t, const clip_list& clips)
{
    for (const auto& sub : sub_sequences_)
        sub->set_containers_start(t, clips);
}

void sequence::align_containers_end(const timing::time& t, const clip_list& clips)
{
    for (const auto& sub : sub_sequences_)
        sub->align_containers_end(t, clips);
}

void sequence::set_fade_in_at(const timing::time& t, const clip_list& clips)
{
    for (const auto& sub : sub_sequences_)
        sub->set_fade_in_at(t, clips);
}

void sequence::set_fade_out_at(const timing::time& t, const clip_list& clips)
{
    for (const auto& sub : sub_sequences_)
        sub->set_fade_out_at(t, clips);
}

void sequence::trim_containers_in_to(const timing::time& t, bool include_fade, const clip_list& clips)
{
    for (const auto& sub : sub_sequences_)
        sub->trim_containers_in_to(t, include_fade, clips);
}

void sequence::trim_containers_out_to(const timing::time& t, bool include_fade, const clip_list& clips)
{
    for (const auto& sub : sub_sequences_)
        sub->trim_containers_out_to(t, include_fade, clips);
}

void sequence::trim_containers(double frames, int32_t mode, const clip_list& clips)
{
    for (const auto& sub : sub_sequences_)
        sub->trim_containers(frames, mode, duration_, clips);
}

void sequence::duplicate_containers_to_new_layers(const clip_list& clips, bool make_current)
{
    for (const auto& sub : sub_sequences_)
        sub->duplicate_containers_to_new_layers(clips, make_current);
}

void sequence::set_container_media_mode(int32_t clip_id, int32_t mode)
{
    for (const auto& sub : sub_sequences_)
        sub->set_container_media_mode(clip_id, mode);
}

void sequence::set_container_media_name(int32_t clip_id, const std::string& name, bool update_duration)
{
    for (const auto& sub : sub_sequences_)
        sub->set_container_media_name(clip_id, name, update_duration);
}

// ------------------------------------------------------------ time

namespace
{

std::vector<layer*> layers_of_screen(const sequence& s, int32_t screen_id)
{
    if (screen_id == sequence::all_screens)
        return s.get_all_layers();
    std::vector<layer*> layers;
    if (sub_sequence* sub = s.find_sub_sequence_by_screen(screen_id))
        for (const auto& l : sub->get_layers())
            layers.push_back(l.get());
    return layers;
}

std::vector<time_region*> regions_from(const sequence& s, const timing::time& p, bool with_regions)
{
    std::vector<time_region*> regions;
    if (!with_regions)
        return regions;
    if (sub_sequence* free = s.find_sub_sequence_by_screen(-1))
        for (time_region& region : free->get_regions())
            if (region.get_end() >= p)
                regions.push_back(&region);
    return regions;
}

} // namespace

void sequence::insert_time(const timing::time& p, timing::time& amount, int32_t screen_id, bool regions)
{
    std::vector<std::shared_ptr<layer_container>> clips;
    for (layer* l : layers_of_screen(*this, screen_id))
        for (const auto& clip : l->get_containers())
        {
            const timing::time end = clip->get_start() + clip->get_duration();
            if (is_header_clip(*clip) || end < p)
                continue;
            clips.push_back(clip);
            if (end + amount > duration_)
                assign_keeping_rate(amount, duration_ - end);
        }
    const std::vector<time_region*> spans = regions_from(*this, p, regions);
    for (const time_region* region : spans)
        if (region->get_end() + amount > duration_)
            assign_keeping_rate(amount, duration_ - region->get_end());
    // Content already past the end (or a sequence of length 0) must not
    // turn the insert into a move backwards.
    if (amount.get_usec() < 0.0)
        amount.set_usec(0.0);

    for (const auto& clip : clips)
    {
        if (clip->get_start() >= p)
            clip->set_start(clip->get_start() + amount);
        else if (clip->get_duration().get_frame() >= 1)
            clip->set_duration(clip->get_duration() + amount);
    }
    for (time_region* region : spans)
    {
        if (region->start >= p)
            region->start += amount;
        else
            region->duration += amount;
    }
}

void sequence::remove_time(const timing::time& p, timing::time& amount, int32_t screen_id, bool regions)
{
    std::vector<std::shared_ptr<layer_container>> clips;
    for (layer* l : layers_of_screen(*this, screen_id))
        for (const auto& clip : l->get_containers())
        {
            const timing::time& start = clip->get_start();
            const timing::time& duration = clip->get_duration();
            if (is_header_clip(*clip) || start + duration < p)
                continue;
            clips.push_back(clip);
            if (start >= p && start.get_frame() < amount.get_frame())
                assign_keeping_rate(amount, start);
            if (start < p && duration.get_frame() >= 1 && duration.get_frame() < amount.get_frame())
                assign_keeping_rate(amount, duration);
        }
    const std::vector<time_region*> spans = regions_from(*this, p, regions);
    for (const time_region* region : spans)
    {
        if (region->start >= p && region->start.get_frame() < amount.get_frame())
            assign_keeping_rate(amount, region->start);
        if (region->start < p && region->duration.get_frame() - amount.get_frame() < 1)
            amount.set_frame(region->duration.get_frame() - 1);
    }
    if (amount.get_usec() < 0.0)
        amount.set_usec(0.0);

    for (const auto& clip : clips)
    {
        if (clip->get_start() >= p)
            clip->set_start(clip->get_start() - amount);
        else if (clip->get_duration().get_frame() >= 1)
            clip->set_duration(clip->get_duration() - amount);
    }
    for (time_region* region : spans)
    {
        if (region->start >= p)
            region->start -= amount;
        else
            region->duration -= amount;
    }
}

void sequence::set_media_loops(double n, clip_list clips)
{
    if (clips.empty())
        clips = get_selected_containers();
    for (const auto& clip : clips)
    {
        if (!clip || clip->get_state().get_media_mode() != media_mode_media)
            continue;
        const container_state& state = clip->get_state();
        const timing::time span = state.offset_end - state.offset_start;
        timing::time duration = clip->get_duration();
        duration.set_frame(int64_t(n * double(span.get_frame())));
        clip->set_duration(duration);
    }
}

// ------------------------------------------------------------ slices

std::vector<std::vector<int32_t>> sequence::slice_containers(const timing::time& t, bool new_layers,
                                                             const clip_list& given, bool deselect)
{
    std::vector<std::vector<int32_t>> result;
    for (const auto& sub_owner : sub_sequences_)
    {
        sub_sequence& sub = *sub_owner;
        std::vector<int32_t>& made_ids = result.emplace_back();
        const clip_list clips = given.empty() ? sub.get_selected_containers() : given;
        if (clips.empty())
            continue;

        if (new_layers)
        {
            const int32_t current = sub.get_current_layer_id();
            std::vector<int32_t> cut_layers;
            for (const auto& clip : clips)
            {
                if (!clip || is_header_clip(*clip))
                    continue;
                const timing::time& start = clip->get_start();
                const timing::time& duration = clip->get_duration();
                if (!(t > start && (t < start + duration || duration.get_usec() == 0.0)))
                    continue;
                if (layer* l = sub.find_layer_of_container(clip))
                    if (std::find(cut_layers.begin(), cut_layers.end(), l->get_id()) == cut_layers.end())
                        cut_layers.push_back(l->get_id());
            }
            for (int32_t id : cut_layers)
                sub.insert_layer(id, true);
            if (!deselect && !cut_layers.empty())
                sub.set_current_layer_id(sub.get_layer_index(current) >= 0 ? current : -1);
        }

        for (const auto& c : clips)
        {
            if (!c || is_header_clip(*c) || c->get_state().ld)
                continue;
            layer* own = sub.find_layer_of_container(c);
            if (!own)
                continue;
            const timing::time start = c->get_start();
            const timing::time end = start + c->get_duration();
            const bool inside = start.get_frame() < t.get_frame() && t.get_frame() < end.get_frame();
            const bool endless = !inside && t > start && c->get_duration().get_usec() == 0.0;
            if (!inside && !endless)
                continue;

            timing::time first_duration = c->get_duration();
            assign_keeping_rate(first_duration, t - start);
            c->set_duration(first_duration);

            auto copy = std::make_shared<layer_container>(*c);
            copy->set_id(sequence_interface::take_container_id());
            // The copy's keyframes are re-based at the cut while it still
            // starts where the clip does.
            copy->shift_keyframes(layer_container::all_parameters, false, first_duration);
            timing::time copy_start = start;
            assign_keeping_rate(copy_start, t);
            copy->set_start(copy_start);
            timing::time copy_duration = c->get_duration();
            if (inside)
                assign_keeping_rate(copy_duration, end - t);
            else
                copy_duration.set_frame(0);
            copy->set_duration(copy_duration);

            container_state& first = c->get_state();
            if (first.get_media_mode() == media_mode_media &&
                first_duration.get_frame() < (first.offset_end - first.offset_start).get_frame())
            {
                if (!first.lop)
                    first.offset_end = first.offset_start + first_duration;
                if (!copy->get_state().lip)
                    copy->get_state().offset_start = first.offset_end;
            }

            layer* target = own;
            if (new_layers)
            {
                const int32_t index = sub.get_layer_index(own->get_id());
                target = index + 1 < int32_t(sub.get_num_layers()) ? sub.get_layers()[size_t(index + 1)].get()
                                                                   : nullptr;
            }
            if (!target)
                continue;
            target->add_container(copy);
            made_ids.push_back(copy->get_id());
            if (deselect)
                c->set_selected(false);
        }
    }
    return result;
}

void sequence::shift_containers(int64_t frames, const timing::time& from, const timing::time& to,
                                clip_list clips)
{
    if (clips.empty())
        clips = get_selected_containers();
    std::vector<layer*> touched;
    for (const auto& clip : clips)
    {
        if (!clip || is_header_clip(*clip))
            continue;
        const timing::time& start = clip->get_start();
        if (from <= start && start < to)
        {
            timing::time moved = start;
            moved.set_frame(start.get_frame() + frames);
            clip->set_start(moved);
        }
        if (layer* l = find_layer_of_container(clip))
            if (std::find(touched.begin(), touched.end(), l) == touched.end())
                touched.push_back(l);
    }
    for (layer* l : touched)
        l->sort_containers();
}

void sequence::remove_container(int32_t clip_id)
{
    for (const auto& sub : sub_sequences_)
        for (const auto& l : sub->get_layers())
            if (!l->is_single_layer_clip())
                l->remove_container(clip_id);
}

// ------------------------------------------------------------ layers

void sequence::move_layer(int32_t source_index, int32_t destination_index, bool copy)
{
    const std::vector<layer*> visible = get_visible_sub_sequence_layers();
    const int32_t size = int32_t(visible.size());
    if (!report_assertion(source_index >= 0 && source_index < size && destination_index >= 0 &&
                              destination_index <= size,
                          "source_index >= 0 && source_index < size && destination_index >= 0 && "
                          "destination_index <= size",
                          "krel/show/sequence_impl", __LINE__))
        return;
    layer* s = visible[size_t(source_index)];
    bool after = destination_index == size;
    layer* t = visible[size_t(after ? destination_index - 1 : destination_index)];
    if (t->is_single_layer_clip() && destination_index > 0)
    {
        t = visible[size_t(destination_index - 1)];
        after = true;
    }
    sub_sequence* from = find_sub_sequence_by_layer_id(s->get_id());
    sub_sequence* to = find_sub_sequence_by_layer_id(t->get_id());
    if (!from || !to)
        return;
    const int32_t i = from->get_layer_index(s->get_id());
    int32_t c = to->get_layer_index(t->get_id());
    int32_t current = t->get_id();

    if (s->is_single_layer_clip())
    {
        int32_t d = -1;
        int32_t k = -1;
        for (size_t n = 0; n < sub_sequences_.size(); ++n)
        {
            if (sub_sequences_[n]->get_id() == from->get_id())
                d = int32_t(n);
            if (sub_sequences_[n]->get_id() == to->get_id())
                k = int32_t(n);
        }
        if (d != k && d >= 0 && k >= 0)
        {
            std::unique_ptr<sub_sequence> moving = std::move(sub_sequences_[size_t(d)]);
            sub_sequences_.erase(sub_sequences_.begin() + d);
            // Positions as counted before the removal.
            const int32_t at = d < k ? k : (destination_index != 0 ? k + 1 : k);
            sub_sequences_.insert(sub_sequences_.begin() + at, std::move(moving));
        }
        current = s->get_id();
    }
    else if (i != 0)
    {
        if (after)
            ++c;
        if (from->get_id() == to->get_id())
        {
            if (c == 0)
                return;
            layer* made = from->move_layer(i, c, copy);
            if (!made)
                return;
            if (copy)
                copy_layer_mappings(*s, *made, -1, -1);
            current = made->get_id();
        }
        else
        {
            if (c == 0)
                return;
            layer* made = to->insert_layer_copy(*s, c, copy, false);
            if (!copy)
                from->remove_layer(i); // s is gone from here on
            if (!made)
                return;
            if (copy)
                copy_layer_mappings(*s, *made, from->get_id(), to->get_id());
            current = made->get_id();
        }
    }
    set_current_layer(current);
}

void sequence::copy_layer_mappings(const layer& source, const layer& copy, int32_t a, int32_t b)
{
    const auto& originals = source.get_containers();
    const auto& copies = copy.get_containers();
    if (originals.size() != copies.size())
        return;
    mapping_service* mappings = show_services::mappings();
    if (!mappings)
        return;
    for (size_t k = 0; k < originals.size(); ++k)
    {
        const std::string old_text = (a >= 0 ? "</ssid> " + std::to_string(a) + " " : std::string()) + "</cid> " +
                                     std::to_string(originals[k]->get_id()) + " ";
        const std::string new_text = (b >= 0 ? "</ssid> " + std::to_string(b) + " " : std::string()) + "</cid> " +
                                     std::to_string(copies[k]->get_id()) + " ";
        mappings->duplicate_mappings(old_text, new_text);
    }
}

// ------------------------------------------------------------ source references

std::vector<std::shared_ptr<layer_container>> sequence::get_overlapping_dependents(
    const std::shared_ptr<layer_container>& clip) const
{
    std::vector<std::shared_ptr<layer_container>> dependents;
    if (!clip)
        return dependents;
    layer* own = find_layer_of_container(clip);
    if (!own)
        return dependents;
    for (const auto& other : get_all_containers())
        if (other->get_id() != clip->get_id() && containers_overlap(*clip, *other) &&
            other->uses_layer(own->get_id()))
            dependents.push_back(other);
    return dependents;
}

bool sequence::is_source_of_overlapping(const std::shared_ptr<layer_container>& clip) const
{
    return !get_overlapping_dependents(clip).empty();
}

bool sequence::move_breaks_sources(double, int32_t a, int32_t b, bool copy, clip_list clips)
{
    if (copy)
        return false;
    std::erase_if(clips, [](const auto& c) { return !c || is_header_clip(*c); });
    sub_sequence* s = nullptr;
    for (const auto& clip : clips)
    {
        sub_sequence* holder = find_sub_sequence_by_container_id(clip->get_id());
        if (!holder || (s && holder != s))
            return false;
        s = holder;
    }
    if (!s || a == b)
        return false;
    sub_sequence* target = find_sub_sequence_by_layer_id(b);
    if (!target)
        return false;
    target->set_minimized(false);
    int32_t j = target->get_layer_index(b);
    if (j <= 0)
        j = 1;
    int32_t e = 0;
    if (find_layer(a))
        e = s->get_layer_index(a);
    if (s == target && j == e)
        return false;
    return std::any_of(clips.begin(), clips.end(), [&](const auto& clip) { return is_source_of_overlapping(clip); });
}

} // namespace krel::show

namespace krel::show
{

bool layer_container::uses_layer(int32_t layer_id) const
{
    const auto in_values = [layer_id](const std::map<int32_t, int32_t>& map)
    { return std::any_of(map.begin(), map.end(), [&](const auto& entry) { return entry.second == layer_id; }); };
    bool uses = false;
    switch (state_.get_media_mode())
    {
    case media_mode_fx_stack: uses = state_.fs1 == layer_id || state_.fs2 == layer_id; break;
    case media_mode_proxy:
    case media_mode_virtual_projector: uses = state_.fs1 == layer_id; break;
    case media_mode_particle_system: uses = in_values(state_.particle_system.tsid); break;
    case media_mode_fx_graph: uses = in_values(state_.fx_graph.sources); break;
    case media_mode_graph_v2: uses = in_values(state_.graph_v2.layer_ids); break;
    default: break;
    }
    return uses || (state_.alpha_transfer.lsi != -1 && state_.alpha_transfer.lsi == layer_id);
}

} // namespace krel::show
