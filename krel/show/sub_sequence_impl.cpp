#include "krel/show/sub_sequence_impl.h"

#include <algorithm>
#include <cstdlib>

namespace krel::show
{

namespace
{

int64_t in_frame(const time_region& region)
{
    return region.start.get_frame();
}

int64_t out_frame(const time_region& region)
{
    return region.get_end().get_frame();
}

// The time of a frame at the rate of `like`.
timing::time at_frame(const timing::time& like, int64_t frame)
{
    timing::time t = like;
    t.set_frame(frame);
    return t;
}

} // namespace

sub_sequence::sub_sequence()
    : clock_(std::make_unique<time_engine>(int32_t(timing::time::get_default_frame_rate()), false))
{
}

sub_sequence::sub_sequence(std::string name, int32_t id, int32_t screen_id)
    : name_(std::move(name)), id_(id), screen_id_(screen_id),
      clock_(std::make_unique<time_engine>(int32_t(timing::time::get_default_frame_rate()), false))
{
    clock_->set_speed(0.0);
}

sub_sequence::~sub_sequence() = default;
sub_sequence::sub_sequence(sub_sequence&&) noexcept = default;
sub_sequence& sub_sequence::operator=(sub_sequence&&) noexcept = default;

layer* sub_sequence::get_current_layer() const
{
    for (const auto& l : layers_)
        if (l && l->get_id() == current_layer_id_)
            return l.get();
    return nullptr;
}

std::vector<std::shared_ptr<layer_container>> sub_sequence::get_selected_containers() const
{
    std::vector<std::shared_ptr<layer_container>> selected;
    for (const auto& l : layers_)
        for (const auto& clip : l->get_containers())
            if (clip && clip->is_selected())
                selected.push_back(clip);
    return selected;
}

std::shared_ptr<layer_container> sub_sequence::get_single_selected_container() const
{
    auto selected = get_selected_containers();
    return selected.size() == 1 ? selected.front() : std::shared_ptr<layer_container>();
}

int32_t sub_sequence::take_region_id()
{
    const int32_t id = std::abs(next_generate_region_id_);
    ++next_generate_region_id_;
    return id;
}

int32_t sub_sequence::add_region(const timing::time& start, const timing::time& end, bool make_current)
{
    time_region region;
    region.id = take_region_id();
    region.name = "region " + std::to_string(region.id);
    region.start = start;
    region.duration = start < end ? end - start : timing::time(0, 2, 0, 0);
    const int32_t id = region.id;
    insert_region(std::move(region), make_current);
    return id;
}

int32_t sub_sequence::add_region_copy(const time_region& source, bool new_id, bool make_current)
{
    time_region region = source;
    if (new_id)
        region.id = take_region_id();
    const int32_t id = region.id;
    insert_region(std::move(region), make_current);
    return id;
}

void sub_sequence::insert_region(time_region region, bool make_current)
{
    const int64_t end = out_frame(region);
    for (const time_region& existing : regions_)
    {
        const int64_t start = in_frame(region);
        const int64_t s = in_frame(existing);
        const int64_t e = out_frame(existing);
        if ((s <= start && start < e) || (s <= end && end < e))
            region.start = existing.get_end();
    }
    const int32_t id = region.id;
    regions_.push_back(std::move(region));
    sort_regions();
    if (make_current)
        current_region_id_ = id;
}

int32_t sub_sequence::remove_region(int32_t id)
{
    const auto found =
        std::find_if(regions_.begin(), regions_.end(), [id](const time_region& r) { return r.id == id; });
    if (found == regions_.end())
        return 0;
    regions_.erase(found);
    return 1;
}

time_region* sub_sequence::find_region(int32_t id)
{
    for (time_region& region : regions_)
        if (region.id == id)
            return &region;
    return nullptr;
}

time_region* sub_sequence::get_current_region()
{
    return find_region(current_region_id_);
}

void sub_sequence::set_current_region(int32_t id)
{
    if (regions_.empty() || find_region(id) != nullptr)
        current_region_id_ = id;
}

void sub_sequence::set_current_region_at(const timing::time& time)
{
    const int64_t t = time.get_frame();
    for (size_t i = 0; i < regions_.size(); ++i)
    {
        const time_region& region = regions_[i];
        if (in_frame(region) > t || out_frame(region) < t)
            continue;
        if (t == out_frame(region) && i + 1 < regions_.size() && in_frame(regions_[i + 1]) == t)
            current_region_id_ = regions_[i + 1].id;
        else
            current_region_id_ = region.id;
        return;
    }
}

void sub_sequence::sort_regions()
{
    std::stable_sort(regions_.begin(), regions_.end(),
                     [](const time_region& a, const time_region& b) { return a.start < b.start; });
}

void sub_sequence::move_region(int64_t a, time_region* region)
{
    if (region == nullptr)
    {
        sort_regions();
        return;
    }
    const int64_t d = region->duration.get_frame();
    const int64_t b = in_frame(*region);
    int64_t q = a;
    bool later = a > b;
    const int64_t count = static_cast<int64_t>(regions_.size());
    int64_t i = later ? 0 : count - 1;
    while (i >= 0 && i < count)
    {
        const time_region& other = regions_[size_t(i)];
        if (other != *region)
        {
            const int64_t s = in_frame(other);
            const int64_t e = out_frame(other);
            const int64_t f = q + d;
            const bool overlaps = (s < f && f <= e) || (a < s && e < f) || (a >= s && a < e);
            if (overlaps)
            {
                if (later)
                    q = e;
                else if (s < d)
                {
                    // No room before this region: go after it, and on forward.
                    q = e;
                    later = true;
                    ++i;
                    continue;
                }
                else
                    q = s - d;
            }
        }
        i += later ? 1 : -1;
    }
    region->start = at_frame(region->start, q);
    sort_regions();
}

void sub_sequence::set_region_duration(int64_t n, time_region* region)
{
    if (region != nullptr)
    {
        const int64_t b = in_frame(*region);
        for (const time_region& other : regions_)
        {
            if (&other == region)
                continue;
            const int64_t s = in_frame(other);
            if (b < s && s < b + n)
            {
                n = s - b;
                break;
            }
        }
        region->duration = at_frame(region->duration, n);
    }
    sort_regions();
}

void sub_sequence::set_region_in_point(int64_t a, time_region* region)
{
    if (region != nullptr)
    {
        const int64_t e = out_frame(*region);
        int64_t c = a > e ? e - 1 : a;
        for (const time_region& other : regions_)
        {
            if (&other == region)
                continue;
            const int64_t f = out_frame(other);
            if (f < e && f > c)
                c = f;
        }
        region->start = at_frame(region->start, c);
        region->duration = at_frame(region->duration, e - c);
    }
    sort_regions();
}

void sub_sequence::set_region_out_point(int64_t a, time_region* region)
{
    if (region != nullptr)
    {
        const int64_t b = in_frame(*region);
        if (a < b)
            a = b + 1;
        for (const time_region& other : regions_)
        {
            if (&other == region)
                continue;
            const int64_t s = in_frame(other);
            if (b < s && s < a)
            {
                a = s;
                break;
            }
        }
        region->duration = at_frame(region->start, a) - region->start;
    }
    sort_regions();
}

timing::time sub_sequence::next_region_boundary(const timing::time& margin, const timing::time& time,
                                                int32_t mode) const
{
    const int64_t t = (time + margin).get_frame();
    timing::time result = time;
    for (size_t i = 0; i < regions_.size(); ++i)
    {
        const time_region& region = regions_[i];
        if (t < in_frame(region))
            return region.start;
        if (mode == boundary_in_and_out_points && t < out_frame(region))
            return region.get_end();
        if (i + 1 < regions_.size() || (mode == boundary_in_and_out_points && t == out_frame(region)))
        {
            result = region.get_end();
            continue;
        }
        return show_time_ ? show_time_() : time;
    }
    return result;
}

timing::time sub_sequence::previous_region_boundary(const timing::time& margin, const timing::time& time,
                                                    int32_t mode) const
{
    const int64_t t = (time - margin).get_frame();
    const bool in_and_out = mode == boundary_in_and_out_points;
    for (size_t i = 0; i < regions_.size(); ++i)
    {
        const time_region& region = regions_[i];
        if (i > 0 && !(in_frame(region) < t))
        {
            const time_region& previous = regions_[i - 1];
            return in_and_out ? previous.get_end() : previous.start;
        }
        if (out_frame(region) < t)
        {
            if (i + 1 == regions_.size())
                return in_and_out ? region.get_end() : region.start;
            continue;
        }
        if (i > 0 || !(t < in_frame(region)))
            return region.start;
        return time; // before the first region
    }
    return time;
}

} // namespace krel::show
