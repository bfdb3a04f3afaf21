// The keyframe queries and edits of a clip: every editor reads and changes a
// clip's keyframes through these operations.
#include "krel/krel_assert.h"
#include "krel/show/layer_container_impl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace krel::show
{

namespace
{

constexpr const char* source_file = "krel/show/layer_container_impl";

int64_t frame_of(const timing::time& t)
{
    return t.get_frame();
}

void sort_by_time(layer_container::keyframe_list& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a->get_time() < b->get_time(); });
}

} // namespace

std::vector<container_keyframe*> layer_container::get_keyframes(int64_t id)
{
    std::vector<container_keyframe*> result;
    const auto append = [&](int64_t parameter, keyframe_list& list)
    {
        if (keyframe_track* track = find_keyframe_track(parameter))
            result.push_back(&track->keyframe);
        for (auto& keyframe : list)
            result.push_back(keyframe.get());
    };
    if (id != all_parameters)
        append(id, list_of(id));
    else
        for (auto& [parameter, list] : container_keyframes_list_)
            append(parameter, list);
    return result;
}

container_keyframe* layer_container::find_keyframe_at(const keyframe_list& list, const timing::time& relative)
{
    if (list.empty())
        return nullptr;
    size_t lo = 0;
    size_t hi = list.size() - 1;
    do
    {
        const size_t mid = lo + (hi - lo) / 2;
        if (list[mid]->get_time() == relative)
            return list[mid].get();
        if (list[mid]->get_time() > relative)
            hi = mid;
        else
            lo = mid;
    } while (hi - lo > 1);
    if (list[lo]->get_time() == relative)
        return list[lo].get();
    if (list[hi]->get_time() == relative)
        return list[hi].get();
    return nullptr;
}

container_keyframe* layer_container::get_keyframe_at(const timing::time& t, int64_t id)
{
    if (t < start_ || (!duration_.is_zero() && t > start_ + duration_))
        return nullptr;
    if (t == start_)
    {
        if (id == all_parameters)
            return nullptr;
        keyframe_track* track = find_keyframe_track(id);
        return track ? &track->keyframe : nullptr;
    }
    const timing::time relative = t - start_;
    if (id != all_parameters)
        return find_keyframe_at(list_of(id), relative);
    for (auto& [parameter, list] : container_keyframes_list_)
        if (container_keyframe* hit = find_keyframe_at(list, relative))
            return hit;
    return nullptr;
}

// The first keyframe of the parameter's sequence (default keyframe, then its
// list) after the relative time; null when filtered out or none. Lists are
// kept in time order, so the list is searched by halves.
container_keyframe* layer_container::first_after(int64_t id, const timing::time& relative, bool filter)
{
    keyframe_track* track = find_keyframe_track(id);
    keyframe_list& list = list_of(id);
    if (track == nullptr && list.empty())
        return nullptr;
    if (filter && !(track && track->info.enabled && track->info.visible))
        return nullptr;
    if (track && track->keyframe.get_time() > relative)
        return &track->keyframe;
    const auto after =
        std::upper_bound(list.begin(), list.end(), relative,
                         [](const timing::time& t, const auto& k) { return t < k->get_time(); });
    return after == list.end() ? nullptr : after->get();
}

// The last keyframe of the sequence before the relative time. An empty or
// filtered-out sequence answers the default keyframe.
container_keyframe* layer_container::last_before(int64_t id, const timing::time& relative, bool filter)
{
    keyframe_track* track = find_keyframe_track(id);
    keyframe_list& list = list_of(id);
    const bool empty = track == nullptr && list.empty();
    if (empty || (filter && !(track && track->info.enabled && track->info.visible)))
        return track ? &track->keyframe : nullptr;
    const auto at_or_after =
        std::lower_bound(list.begin(), list.end(), relative,
                         [](const auto& k, const timing::time& t) { return k->get_time() < t; });
    if (at_or_after != list.begin())
        return std::prev(at_or_after)->get();
    if (track && track->keyframe.get_time() < relative)
        return &track->keyframe;
    return nullptr;
}

container_keyframe* layer_container::find_next_keyframe(const timing::time& t, int64_t id, bool filter)
{
    if (t < start_)
    {
        if (id == all_parameters)
            return nullptr;
        keyframe_track* track = find_keyframe_track(id);
        return track ? &track->keyframe : nullptr;
    }
    const timing::time relative = t - start_;
    if (id != all_parameters)
        return first_after(id, relative, filter);
    container_keyframe* best = nullptr;
    int64_t best_distance = 99'999'999'999;
    for (auto& [parameter, list] : container_keyframes_list_)
    {
        const keyframe_track* track = find_keyframe_track(parameter);
        if (filter && !(track && track->info.enabled && track->info.visible))
            continue;
        container_keyframe* candidate = first_after(parameter, relative, false);
        if (candidate == nullptr)
            continue;
        const int64_t distance = std::llabs(frame_of(start_ + candidate->get_time()) - frame_of(t));
        if (distance < best_distance)
        {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

container_keyframe* layer_container::find_previous_keyframe(const timing::time& t, int64_t id, bool filter)
{
    if (t <= start_)
        return nullptr;
    const timing::time relative = t - start_;
    if (id != all_parameters)
        return last_before(id, relative, filter);
    container_keyframe* best = nullptr;
    int64_t best_distance = 99'999'999'999;
    for (auto& [parameter, list] : container_keyframes_list_)
    {
        const keyframe_track* track = find_keyframe_track(parameter);
        if (filter && !(track && track->info.enabled && track->info.visible))
            continue;
        container_keyframe* candidate = last_before(parameter, relative, false);
        if (candidate == nullptr)
            continue;
        const int64_t distance = std::llabs(frame_of(start_ + candidate->get_time()) - frame_of(t));
        if (distance < best_distance)
        {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

container_keyframe* layer_container::get_nearest_keyframe(const timing::time& t, int64_t id)
{
    if (container_keyframe* at = get_keyframe_at(t, id))
        return at;
    container_keyframe* a = find_previous_keyframe(t, id, false);
    container_keyframe* b = find_next_keyframe(t, id, false);
    if (a == nullptr || b == nullptr)
        return a ? a : b;
    const int64_t f = frame_of(t - start_);
    return std::llabs(frame_of(b->get_time()) - f) < std::llabs(frame_of(a->get_time()) - f) ? b : a;
}

bool layer_container::get_value_at(int64_t id, const timing::time& t, double& value)
{
    if (const container_keyframe* at = get_keyframe_at(t, id))
    {
        value = at->get_value();
        return true;
    }
    const container_keyframe* a = find_previous_keyframe(t, id, false);
    const container_keyframe* b = find_next_keyframe(t, id, false);
    if (a == nullptr && b == nullptr)
        return false;
    if (a == nullptr || b == nullptr)
        value = (a ? a : b)->get_value();
    else
        value = interpolate_keyframes(a, b, t - start_);
    return true;
}

std::vector<container_keyframe*> layer_container::get_selected_keyframes()
{
    std::vector<container_keyframe*> selected;
    for (auto& [id, track] : default_container_keyframes_list_)
        if (track.keyframe.is_selected())
            selected.push_back(&track.keyframe);
    for (auto& [id, list] : container_keyframes_list_)
        for (auto& keyframe : list)
            if (keyframe->is_selected())
                selected.push_back(keyframe.get());
    return selected;
}

container_keyframe* layer_container::get_single_selected_keyframe()
{
    const std::vector<container_keyframe*> selected = get_selected_keyframes();
    if (selected.size() != 1 || selected.front()->get_parameter_id() != current_parameter_id_)
        return nullptr;
    return selected.front();
}

void layer_container::place_handles(container_keyframe& keyframe, const container_keyframe* a,
                                    const container_keyframe* b)
{
    // The keyframe editor's rule: each handle reaches a third of the way to
    // its neighbour (at least a frame), at the height the curve between the
    // neighbours has there; with both neighbours the handles become one
    // mirrored tangent.
    const timing::time& time = keyframe.get_time();
    const double f = static_cast<double>(time.get_frame());
    const double value = keyframe.get_value();
    const auto height_at = [&](int64_t g)
    {
        timing::time at = time;
        at.set_frame(g);
        return interpolate_bezier(a, b, at);
    };
    container_keyframe::handle ease_in = keyframe.get_ease_in();
    container_keyframe::handle ease_out = keyframe.get_ease_out();
    if (a != nullptr)
    {
        const double fa = static_cast<double>(a->get_time().get_frame());
        const int64_t g = static_cast<int64_t>(std::trunc(f - std::max((f - fa) / 3.0, 1.0)));
        ease_in = {static_cast<double>(g) - f, height_at(g) - value};
    }
    if (b != nullptr)
    {
        const double fb = static_cast<double>(b->get_time().get_frame());
        const int64_t g = static_cast<int64_t>(std::trunc(f + std::max((fb - f) / 3.0, 1.0)));
        ease_out = {static_cast<double>(g) - f, height_at(g) - value};
    }
    if (a != nullptr && b != nullptr)
    {
        ease_in = {ease_in.x - ease_out.x, ease_in.y - ease_out.y};
        ease_out = {-ease_in.x, -ease_in.y};
    }
    if (ease_in.x > 1.0)
        ease_in.x = -1.0;
    if (ease_out.x < 1.0)
        ease_out.x = 1.0;
    keyframe.set_ease_in(ease_in);
    keyframe.set_ease_out(ease_out);
}

container_keyframe* layer_container::add_keyframe(const timing::time& t, int64_t id)
{
    if (find_keyframe_track(id) == nullptr)
        return nullptr;
    if (container_keyframe* at = get_keyframe_at(t, id))
        return at;
    if (!(frame_of(t) > frame_of(start_)))
        return nullptr;
    const container_keyframe* a = find_previous_keyframe(t, id, false);
    const container_keyframe* b = find_next_keyframe(t, id, false);
    if (a == nullptr)
        a = b;
    if (b == nullptr)
        b = a;
    const timing::time relative = t - start_;
    auto keyframe = std::make_unique<container_keyframe>();
    keyframe->set_parameter_id(id);
    keyframe->set_time(relative);
    keyframe->set_value(interpolate_keyframes(a, b, relative));
    place_handles(*keyframe, a, b);
    container_keyframe* added = keyframe.get();
    keyframe_list& list = list_of(id);
    list.push_back(std::move(keyframe));
    sort_by_time(list);
    return added;
}

container_keyframe* layer_container::put_keyframe(const container_keyframe& keyframe)
{
    container_keyframe* r = add_keyframe(start_ + keyframe.get_time(), keyframe.get_parameter_id());
    if (r == nullptr)
        return nullptr;
    const bool was_default = r->is_default();
    *r = keyframe;
    r->set_default(was_default);
    return r;
}

void layer_container::set_keyframe_value(int64_t id, bool create, const timing::time& t, double value)
{
    if (create)
        add_keyframe(t, id);
    container_keyframe* k = get_nearest_keyframe(t, id);
    if (k == nullptr)
        return;
    if (report_assertion(find_keyframe_track(k->get_parameter_id()) != nullptr, "kfi != 0", source_file,
                         __LINE__))
        k->set_value(value);
}

void layer_container::set_ease_in_value(int64_t id, bool create, const timing::time& t, double value)
{
    if (create)
        add_keyframe(t, id);
    container_keyframe* k = get_nearest_keyframe(t, id);
    if (k == nullptr)
        return;
    const container_keyframe::handle ease_in{k->get_ease_in().x, value - k->get_value()};
    k->set_ease_in(ease_in);
    if (k->get_interpolation() == container_keyframe::smooth)
        k->set_ease_out({-ease_in.x, -ease_in.y});
}

void layer_container::set_ease_out_value(int64_t id, bool create, const timing::time& t, double value)
{
    if (create)
        add_keyframe(t, id);
    container_keyframe* k = get_nearest_keyframe(t, id);
    if (k == nullptr)
        return;
    const container_keyframe::handle ease_out{k->get_ease_out().x, value - k->get_value()};
    k->set_ease_out(ease_out);
    if (k->get_interpolation() == container_keyframe::smooth)
        k->set_ease_in({-ease_out.x, -ease_out.y});
}

void layer_container::move_selected_keyframe(const timing::time& t)
{
    container_keyframe* k = get_single_selected_keyframe();
    if (k == nullptr || k->is_default())
        return;
    k->set_time(t - start_);
    sort_keyframes(k->get_parameter_id());
}

void layer_container::deselect_all_keyframes()
{
    for (auto& [id, track] : default_container_keyframes_list_)
        track.keyframe.set_selected(false);
    for (auto& [id, list] : container_keyframes_list_)
        for (auto& keyframe : list)
            keyframe->set_selected(false);
}

void layer_container::delete_unselected_keyframes(int64_t id)
{
    std::erase_if(list_of(id), [](const auto& keyframe) { return !keyframe->is_selected(); });
}

void layer_container::sort_keyframes(int64_t id)
{
    sort_by_time(list_of(id));
}

void layer_container::clear_keyframes(int64_t id)
{
    if (id != all_parameters)
    {
        list_of(id).clear();
        return;
    }
    for (auto& [parameter, list] : container_keyframes_list_)
        if (keyframe_track* track = find_keyframe_track(parameter))
            track->info.changed = true;
    container_keyframes_list_.clear();
}

void layer_container::shift_keyframes(int64_t id, bool later, const timing::time& offset)
{
    std::vector<int64_t> ids;
    if (id != all_parameters)
    {
        list_of(id);
        ids.push_back(id);
    }
    else
        for (const auto& [parameter, list] : container_keyframes_list_)
            ids.push_back(parameter);
    for (int64_t parameter : ids)
    {
        double value = 0.0;
        const bool has = get_value_at(parameter, start_ + offset, value);
        keyframe_list& list = list_of(parameter);
        const int64_t offset_frame = frame_of(offset);
        std::erase_if(list, [&](const auto& keyframe)
                      { return !later && frame_of(keyframe->get_time()) < offset_frame; });
        for (auto& keyframe : list)
            keyframe->set_time(later ? keyframe->get_time() + offset : keyframe->get_time() - offset);
        if (keyframe_track* track = find_keyframe_track(parameter))
        {
            track->info.changed = true;
            if (!later && has)
                track->keyframe.set_value(value);
        }
    }
}

void layer_container::set_keyframes_from_curve(int64_t id, const std::vector<keyframe_curve_point>& points)
{
    deselect_all_keyframes();
    delete_unselected_keyframes(id);
    const auto take_point = [](container_keyframe& keyframe, const keyframe_curve_point& point)
    {
        keyframe.set_value(point.y);
        keyframe.set_interpolation(point.interpolation);
        keyframe.set_ease_in({point.ease_in.x - point.x, point.ease_in.y - point.y});
        keyframe.set_ease_out({point.ease_out.x - point.x, point.ease_out.y - point.y});
    };
    if (!points.empty())
        if (keyframe_track* track = find_keyframe_track(id))
            take_point(track->keyframe, points.front());
    for (size_t i = 1; i < points.size(); ++i)
    {
        timing::time at;
        at.set_frame(static_cast<int64_t>(std::trunc(points[i].x)));
        if (container_keyframe* keyframe = add_keyframe(at, id))
            take_point(*keyframe, points[i]);
    }
    animation_infos_.erase(id);
}

} // namespace krel::show
