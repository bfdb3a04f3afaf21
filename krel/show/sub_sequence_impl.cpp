#include "krel/show/sub_sequence_impl.h"

#include "krel/krel_assert.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_services.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <cstdlib>

namespace krel::show
{

namespace
{

constexpr const char* source_file = "krel/show/sub_sequence_impl";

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

std::unique_ptr<time_engine> make_clock()
{
    return std::make_unique<time_engine>(int32_t(timing::time::get_default_frame_rate()), false);
}

} // namespace

// ---------------------------------------------------------------- construction

sub_sequence::sub_sequence() : clock_(make_clock()) {}

sub_sequence::sub_sequence(std::string name, int32_t id, int32_t screen_id, show_data* settings)
    : name_(std::move(name)), id_(id), screen_id_(screen_id), clock_(make_clock()), settings_(settings)
{
    clock_->set_speed(0.0);
    create_header_layer();
}

sub_sequence::sub_sequence(std::string name, int32_t id, int32_t screen_id,
                           const std::vector<std::unique_ptr<layer>>& layers,
                           const std::vector<time_region>& regions, show_data* settings)
    : name_(std::move(name)), id_(id), screen_id_(screen_id), clock_(make_clock()), settings_(settings)
{
    for (const auto& l : layers)
        if (l)
            insert_layer_copy(*l, -1, true, true);
    for (const time_region& region : regions)
        add_region_copy(region, true, true);
    clock_->set_speed(0.0);
    current_layer_id_ = layers_.empty() ? -1 : layers_.front()->get_id();
}

sub_sequence::~sub_sequence()
{
    layers_.clear();
}

void sub_sequence::set_name(const std::string& name)
{
    name_ = name;
    if (!layers_.empty())
        layers_.front()->set_name(name);
}

void sub_sequence::set_linked_id(int32_t id)
{
    linked_id_ = id;
    if (id == -1)
        link_value_ = 0.0;
}

void sub_sequence::set_quad(const math::quad& q)
{
    canvas_quad_ = q;
    for (const auto& l : layers_)
        l->set_quad(q);
}

// ---------------------------------------------------------------- layers

std::unique_ptr<layer> sub_sequence::make_layer(std::string name) const
{
    return std::make_unique<layer>(std::move(name), settings_);
}

layer* sub_sequence::get_current_layer() const
{
    for (const auto& l : layers_)
        if (l && l->get_id() == current_layer_id_)
            return l.get();
    return nullptr;
}

layer* sub_sequence::find_layer_of_container(const std::shared_ptr<layer_container>& clip) const
{
    if (!clip)
        return nullptr;
    for (const auto& l : layers_)
        if (l->contains_container(clip))
            return l.get();
    return nullptr;
}

int32_t sub_sequence::get_layer_index(int32_t layer_id) const
{
    for (size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i]->get_id() == layer_id)
            return int32_t(i);
    return -1;
}

void sub_sequence::create_header_layer()
{
    if (!layers_.empty())
        return;
    auto header = make_layer(name_);
    header->set_id(sequence_interface::take_layer_id());
    const int32_t id = header->get_id();
    layers_.push_back(std::move(header));
    create_container(id, timing::time(0.0), media_mode_header);
}

std::string sub_sequence::next_layer_name() const
{
    const int64_t count = int64_t(layers_.size());
    if (layer_name_prefix_.empty())
        return name_ + " " + std::to_string(count);
    return layer_name_prefix_ + " " + std::to_string(count + layer_number_start_ - 1);
}

layer* sub_sequence::insert_layer(int32_t after_layer_id, bool make_current)
{
    const int32_t id = sequence_interface::take_layer_id();
    auto made = make_layer(next_layer_name());
    made->set_id(id);
    layer* result = made.get();
    const int32_t after = get_layer_index(after_layer_id);
    if (after >= 0)
        layers_.insert(layers_.begin() + after + 1, std::move(made));
    else
        layers_.push_back(std::move(made));
    if (make_current)
        current_layer_id_ = id;
    return result;
}

layer* sub_sequence::insert_layer_copy(const layer& source, int32_t index, bool new_ids, bool make_current)
{
    auto copy = std::make_unique<layer>(layer::copy_of{}, source);
    if (new_ids)
    {
        copy->set_id(sequence_interface::take_layer_id());
        for (const auto& clip : copy->get_containers())
            clip->set_id(sequence_interface::take_container_id());
    }
    layer* result = copy.get();
    if (index < 0 || size_t(index) >= layers_.size())
        layers_.push_back(std::move(copy));
    else
        layers_.insert(layers_.begin() + index, std::move(copy));
    if (make_current)
        current_layer_id_ = result->get_id();
    return result;
}

bool sub_sequence::remove_layer(int32_t index)
{
    if (index < 1 || size_t(index) >= layers_.size())
        return false;
    layers_.erase(layers_.begin() + index);
    if (size_t(index) < layers_.size())
        current_layer_id_ = layers_[size_t(index)]->get_id();
    else
        current_layer_id_ = layers_[size_t(index) - 1]->get_id();
    return true;
}

layer* sub_sequence::move_layer(int32_t from, int32_t to, bool copy)
{
    if (from < 0 || size_t(from) >= layers_.size() || to < 0 || size_t(to) > layers_.size())
        return nullptr;
    if (copy)
    {
        layer* made = insert_layer_copy(*layers_[size_t(from)], to, true, false);
        made->set_name("Copy of " +
                       layers_[size_t(from) < size_t(to) ? size_t(from) : size_t(from) + 1]->get_name());
        return made;
    }
    std::unique_ptr<layer> moving = std::move(layers_[size_t(from)]);
    layer* result = moving.get();
    layers_.insert(layers_.begin() + to, std::move(moving));
    layers_.erase(layers_.begin() + (from < to ? from : from + 1));
    return result;
}

// ---------------------------------------------------------------- clips

std::shared_ptr<layer_container> sub_sequence::find_container_by_id(int32_t id) const
{
    for (const auto& l : layers_)
        if (auto clip = l->find_container(id))
            return clip;
    return {};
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
    std::shared_ptr<layer_container> found;
    for (const auto& l : layers_)
        for (const auto& clip : l->get_containers())
            if (clip && clip->is_selected())
            {
                if (found)
                    return {};
                found = clip;
            }
    return found;
}

void sub_sequence::deselect_all_containers()
{
    for (const auto& l : layers_)
        l->deselect_all_containers();
}

namespace
{

// The start the next (or previous) clip selection goes to on a layer.
timing::time neighbour_start(const layer& l, const timing::time& from, bool next)
{
    const auto& clips = l.get_containers();
    if (clips.empty())
        return from;
    if (next)
    {
        // Backwards to the first clip that does not start after `from`; the
        // one visited before it is the next clip.
        for (size_t k = clips.size(); k-- > 0;)
            if (!(clips[k]->get_start() > from))
                return k + 1 < clips.size() ? clips[k + 1]->get_start() : from;
        return clips.front()->get_start(); // every clip starts after `from`
    }
    for (size_t k = clips.size(); k-- > 0;)
        if (clips[k]->get_start() < from)
            return clips[k]->get_start();
    return from;
}

} // namespace

void sub_sequence::select_next_container(const timing::time& t)
{
    layer* current = get_current_layer();
    if (current == nullptr || current->is_locked())
        return;
    const auto selected = get_single_selected_container();
    timing::time target;
    if (selected && current->contains_container(selected))
        target = neighbour_start(*current, selected->get_start(), true);
    else if (auto at = current->find_container_at(t))
    {
        deselect_all_containers();
        at->set_selected(true);
        return;
    }
    else
        target = neighbour_start(*current, t, true);
    if (auto clip = current->find_container_at(target))
    {
        deselect_all_containers();
        clip->set_selected(true);
    }
}

void sub_sequence::select_previous_container(const timing::time& t)
{
    layer* current = get_current_layer();
    if (current == nullptr || current->is_locked())
        return;
    const auto selected = get_single_selected_container();
    timing::time target;
    if (selected && current->contains_container(selected))
        target = neighbour_start(*current, selected->get_start(), false);
    else if (auto at = current->find_container_at(t))
    {
        deselect_all_containers();
        at->set_selected(true);
        return;
    }
    else
        target = neighbour_start(*current, t, false);
    if (auto clip = current->find_container_at(target))
    {
        deselect_all_containers();
        clip->set_selected(true);
    }
}

std::shared_ptr<layer_container> sub_sequence::add_container_copy(int32_t layer_id,
                                                                  const layer_container& clip)
{
    layer* target = find_layer_by_id(this, layer_id);
    if (target == nullptr || target->is_single_layer_clip() || target->is_locked())
        return {};
    const int32_t id = sequence_interface::take_container_id();
    auto copy = std::make_shared<layer_container>(clip);
    copy->set_id(id);
    target->add_container(std::move(copy));
    return target->find_container(id);
}

std::shared_ptr<layer_container> sub_sequence::create_container(int32_t layer_id, const timing::time& start,
                                                                int32_t mode)
{
    layer* target = find_layer_by_id(this, layer_id);
    if (target == nullptr || target->is_single_layer_clip() || target->is_locked())
        return {};
    const int32_t id = sequence_interface::take_container_id();
    auto clip = std::make_shared<layer_container>();
    clip->set_id(id);
    clip->set_start(start);
    if (settings_ != nullptr && mode == media_mode_marker)
        clip->set_duration(settings_->marker_clip_time);
    else if (settings_ != nullptr && mode != media_mode_header)
        clip->set_duration(settings_->clip_show_time);
    target->add_container(std::move(clip));
    set_container_media_mode(id, mode);
    return target->find_container(id);
}

void sub_sequence::set_container_media_mode(int32_t clip_id, int32_t mode)
{
    const auto clip = find_container_by_id(clip_id);
    if (!clip || clip->get_state().get_media_mode() == media_mode_header)
        return;
    const bool to_stack =
        mode == media_mode_fx_stack && clip->get_state().get_media_mode() != media_mode_fx_stack;
    clip->set_media_mode(mode);
    if (!to_stack)
        return;
    // An effect stack starts on the layer just before its own.
    const int32_t index = get_layer_index(find_layer_of_container(clip)->get_id());
    if (index >= 2)
    {
        const int32_t source = layers_[size_t(index) - 1]->get_id();
        clip->get_state().fs1 = source;
        clip->get_state().fs2 = source;
    }
}

void sub_sequence::set_container_media_name(int32_t clip_id, const std::string& name, bool update_duration)
{
    const auto clip = find_container_by_id(clip_id);
    if (!clip)
        return;
    container_state& state = clip->get_state();
    switch (state.get_media_mode())
    {
    case media_mode_header:
        return;
    case media_mode_media:
        break;
    case media_mode_cue:
    case media_mode_input_device:
    case media_mode_proxy:
    case media_mode_fx_graph:
    case media_mode_shadow_session:
    case media_mode_graph_v2:
    case media_mode_scheduler:
        state.set_media_name(name);
        return;
    default:
        report_assertion(
            false, "false", source_file, __LINE__,
            "sub_sequence::set_container_media_name :trying to change media name of a none media "
            "file clip");
        return;
    }
    state.set_media_name(name);
    if (!state.lip)
        state.offset_start.set_usec(0.0);
    if (media_library_service* library = show_services::media_library())
    {
        const media_item item = library->find_media(name);
        if (!item.extension.empty())
            state.file_extension = item.extension;
        if (!state.lop)
            state.offset_end = item.duration;
    }
    if (update_duration)
    {
        timing::time duration = clip->get_duration();
        if (state.offset_end.get_frame() < 2 && settings_ != nullptr)
            duration = settings_->clip_show_time;
        else
            duration.set_frame(state.offset_end.get_frame());
        clip->set_duration(duration);
    }
}

void sub_sequence::validate_source_layers()
{
    // The index of a layer of this sub-sequence, or -1.
    const auto index_of = [this](int32_t id) { return get_layer_index(id); };
    for (size_t i = 0; i < layers_.size(); ++i)
    {
        const int32_t own = int32_t(i);
        // A source on this layer or after it cannot be drawn before the clip.
        const auto too_late = [&](int32_t id) { return index_of(id) >= own; };
        for (const auto& clip : layers_[i]->get_containers())
        {
            container_state& state = clip->get_state();
            const auto as_proxy = [&]
            {
                if (too_late(state.fs1))
                    state.fs1 = -1;
                state.fs2 = -1;
            };
            switch (state.get_media_mode())
            {
            case media_mode_fx_stack:
                if (state.fx_stack)
                {
                    const int32_t inputs = state.fx_stack->get_input_count();
                    if (inputs == 0)
                        state.fs1 = state.fs2 = -1;
                    else if (inputs == 1)
                        as_proxy();
                    else if (inputs == 2)
                    {
                        if (too_late(state.fs1))
                            state.fs1 = -1;
                        if (too_late(state.fs2))
                            state.fs2 = -1;
                    }
                }
                break;
            case media_mode_proxy:
            case media_mode_virtual_projector:
                as_proxy();
                break;
            case media_mode_composer:
                state.fs1 = state.fs2 = -1;
                for (layer_parameters& source : clip->get_composer().sources)
                    if (too_late(source.id))
                        source.id = -1;
                break;
            default:
                state.fs1 = state.fs2 = -1;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- state and clock

void sub_sequence::copy_clock_from(const sub_sequence& other)
{
    // One clock locked at a time.
    const int32_t rate = other.clock_->get_framerate();
    clock_->set_framerate(rate);
    const timing::time now = other.clock_->get_current_time();
    clock_->set_time(now);
    clock_->set_speed(other.clock_->get_speed());
}

void sub_sequence::copy_scalars_from(const sub_sequence& other, bool with_number_start_and_key)
{
    name_ = other.name_;
    id_ = other.id_;
    if (with_number_start_and_key)
        layer_number_start_ = other.layer_number_start_;
    screen_id_ = other.screen_id_;
    current_layer_id_ = other.current_layer_id_;
    current_region_id_ = other.current_region_id_;
    enabled_ = other.enabled_;
    visible_ = other.visible_;
    minimized_ = other.minimized_;
    screen_output_ = other.screen_output_;
    link_value_ = other.link_value_;
    linked_id_ = other.linked_id_;
    ite_ = other.ite_;
    next_generate_region_id_ = other.next_generate_region_id_;
    settings_ = other.settings_;
    if (with_number_start_and_key)
        output_texture_key_ = other.output_texture_key_;
}

void sub_sequence::copy_state_from(sub_sequence& other)
{
    if (&other == this)
        return;
    copy_scalars_from(other, true);
    copy_clock_from(other);
    itc_id_ = other.itc_id_;
    itc_enable_ = other.itc_enable_;
    itc_aplay_ = other.itc_aplay_;
    itc_apause_ = other.itc_apause_;
    chase_counters_ = other.chase_counters_;
    dmx_fix_id_ = other.dmx_fix_id_;
    runtime_value_ = other.runtime_value_;
    last_time_code_ = other.last_time_code_;

    if (layers_.size() != other.layers_.size())
    {
        layers_.clear();
        current_layer_id_ = -1;
        for (const auto& l : other.layers_)
            insert_layer_copy(*l, -1, false, true);
    }
    for (size_t i = 0; i < layers_.size(); ++i)
        layers_[i]->take_over(*other.layers_[i]);

    regions_.clear();
    for (const time_region& region : other.regions_)
        add_region_copy(region, false, true);
}

void sub_sequence::sync_from(sub_sequence* other)
{
    if (other == nullptr || other == this)
        return;
    if (layers_.size() != other->layers_.size())
    {
        copy_state_from(*other);
        return;
    }
    copy_scalars_from(*other, false);
    copy_clock_from(*other);
    for (size_t i = 0; i < layers_.size(); ++i)
    {
        layer& own = *layers_[i];
        const layer& theirs = *other->layers_[i];
        own.set_locked(theirs.is_locked());
        own.set_visible(theirs.is_visible());
        own.set_hidden(theirs.is_hidden());
        own.set_alpha(theirs.get_alpha());
        auto& clips = own.get_containers();
        const auto& shared = theirs.get_containers();
        if (clips.size() == shared.size())
            std::copy(shared.begin(), shared.end(), clips.begin());
        else
            clips = shared;
    }
}

void sub_sequence::set_clock_time(const timing::time& t)
{
    clock_->set_time(t);
}

bool sub_sequence::get_ppr() const
{
    if (layers_.empty() || layers_.front()->get_containers().empty())
        return false;
    return layers_.front()->get_containers().front()->get_state().mlp;
}

void sub_sequence::set_ppr(bool flag)
{
    if (layers_.empty() || layers_.front()->get_containers().empty())
        return;
    layers_.front()->get_containers().front()->get_state().mlp = flag;
}

void sub_sequence::stop()
{
    for (const auto& l : layers_)
    {
        l->release_textures();
        if (const auto clip = l->get_current_container())
        {
            container_state& state = clip->get_state();
            switch (state.get_media_mode())
            {
            case media_mode_media:
                l->close_media_files();
                break;
            case media_mode_fx_stack:
                if (state.fx_stack)
                    if (effect_service* effects = show_services::effects())
                        effects->stop_stack(*state.fx_stack);
                break;
            case media_mode_scheduler:
                if (state.scheduler_playlist_id != -1)
                    if (scheduler_service* scheduler = show_services::scheduler())
                        scheduler->stop_playlist(state.scheduler_playlist_id);
                break;
            default:
                break;
            }
        }
        else
            l->close_media_files();
        l->set_current_container_id(-1);
    }
}

// ---------------------------------------------------------------- proxy

double sub_sequence_proxy::get_cross_fade_progress()
{
    const int64_t elapsed = timing::get_time_ms() - cross_fade_start_ms;
    const int64_t length = cross_fade_length.get_milliseconds();
    if (elapsed >= 0 && elapsed < length && length != 0)
        return double(elapsed) / double(length);
    if (cross_fade_running)
        end_cross_fade();
    return -1.0;
}

bool sub_sequence_proxy::check_cross_fade()
{
    return get_cross_fade_progress() >= 0.0;
}

void sub_sequence_proxy::end_cross_fade()
{
    cross_fade_start.set_frame(0);
    cross_fade_length.set_frame(0);
    get_clock().set_speed(0.0);
    cross_fade_start_ms = 0;
    stop();
    cross_fade_running = false;
}

// ---------------------------------------------------------------- regions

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
        if (show_time_)
            return show_time_();
        return settings_ != nullptr ? settings_->get_clock().get_current_time() : time;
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
