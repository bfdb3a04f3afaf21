#include "krel/show/sequence_interface_impl.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/show/sequence_proxy_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_ids.h"
#include "krel/show/show_services.h"
#include "krel/show/time_code_data.h"
#include "krel/threading/main_thread_dispatcher.h"
#include "krel/timing/scoped_duration_log.h"

#include <GL/glew.h>
#include <atomic>
#include <cmath>
#include <future>
#include <set>
#include <unordered_map>

namespace krel::show
{

namespace
{

constexpr int32_t toggle_threaded_pbo = 30; // "VCI Threaded PBO"

std::atomic<int32_t> next_generate_sub_sequence_id{1};
std::atomic<int32_t> next_generate_layer_id{1};
std::atomic<int32_t> next_generate_container_id{1};

// The single selected clip of the sequence when it is a Composition clip.
std::shared_ptr<layer_container> selected_composition(const sequence* s)
{
    if (s == nullptr)
        return {};
    auto clip = s->get_single_selected_container();
    if (!clip || clip->get_state().get_media_mode() != media_mode_composition)
        return {};
    return clip;
}

} // namespace

int32_t sequence_interface::take_sub_sequence_id()
{
    return take_show_id(next_generate_sub_sequence_id);
}
int32_t sequence_interface::take_layer_id()
{
    return take_show_id(next_generate_layer_id);
}
int32_t sequence_interface::take_container_id()
{
    return take_show_id(next_generate_container_id);
}
int32_t sequence_interface::get_next_sub_sequence_id()
{
    return next_generate_sub_sequence_id.load();
}
int32_t sequence_interface::get_next_layer_id()
{
    return next_generate_layer_id.load();
}
int32_t sequence_interface::get_next_container_id()
{
    return next_generate_container_id.load();
}
void sequence_interface::set_next_sub_sequence_id(int32_t id)
{
    next_generate_sub_sequence_id.store(id);
}
void sequence_interface::set_next_layer_id(int32_t id)
{
    next_generate_layer_id.store(id);
}
void sequence_interface::set_next_container_id(int32_t id)
{
    next_generate_container_id.store(id);
}

sequence_interface::sequence_interface(show_data* settings, std::shared_ptr<type::time_code_data> time_codes)
    : settings_(settings), time_codes_(std::move(time_codes)),
      cross_fade_proxy_(std::make_unique<sequence_proxy>())
{
    create_sequence(true);
}

sequence_interface::~sequence_interface()
{
    monitoring::profiler_scope scope("~sequence_interface()");
    timing::scoped_duration_log duration("~sequence_interface()", 0);
    media_reserved_token_.reset();
    sequences_.clear();
    cross_fade_proxy_.reset();
    time_codes_.reset();
}

// ---------------------------------------------------------------- lookups

sequence* sequence_interface::get_sequence(int32_t index) const
{
    return index >= 0 && size_t(index) < sequences_.size() ? sequences_[size_t(index)].get() : nullptr;
}

sequence* sequence_interface::find_sequence(int32_t id) const
{
    for (const auto& s : sequences_)
        if (s->get_id() == id)
            return s.get();
    return nullptr;
}

int32_t sequence_interface::get_sequence_index(int32_t id) const
{
    for (size_t i = 0; i < sequences_.size(); ++i)
        if (sequences_[i]->get_id() == id)
            return int32_t(i);
    return -1;
}

sequence* sequence_interface::find_sequence_by_sub_sequence_id(int32_t id) const
{
    for (const auto& s : sequences_)
        if (s->find_sub_sequence(id) != nullptr)
            return s.get();
    return nullptr;
}

sub_sequence* sequence_interface::find_sub_sequence_by_container_id(int32_t clip_id) const
{
    for (const auto& s : sequences_)
        if (sub_sequence* found = s->find_sub_sequence_by_container_id(clip_id))
            return found;
    return nullptr;
}

std::vector<sequence*> sequence_interface::get_compositions() const
{
    std::vector<sequence*> compositions;
    for (const auto& s : sequences_)
        if (s->is_composition())
            compositions.push_back(s.get());
    return compositions;
}

std::vector<sequence*> sequence_interface::get_sequences() const
{
    std::vector<sequence*> all;
    for (const auto& s : sequences_)
        all.push_back(s.get());
    return all;
}

// ---------------------------------------------------------------- the current sequence

sequence* sequence_interface::get_current_sequence(bool follow_composition) const
{
    sequence* current = find_sequence(current_sequence_id_);
    if (follow_composition && composition_editing_)
        if (const auto clip = selected_composition(current))
            if (sequence* nested = find_sequence(clip->get_state().composition.id))
                return nested;
    return current;
}

int32_t sequence_interface::get_current_sequence_id(bool follow_composition) const
{
    if (follow_composition && composition_editing_)
        if (const auto clip = selected_composition(find_sequence(current_sequence_id_)))
            return clip->get_state().composition.id;
    return current_sequence_id_;
}

int32_t sequence_interface::get_current_sequence_index() const
{
    return get_sequence_index(current_sequence_id_);
}

sub_sequence* sequence_interface::get_current_sub_sequence(bool follow_composition) const
{
    const sequence* current = get_current_sequence(follow_composition);
    return current != nullptr ? current->get_current_sub_sequence() : nullptr;
}

int32_t sequence_interface::get_current_sub_sequence_id(bool follow_composition) const
{
    const sub_sequence* s = get_current_sub_sequence(follow_composition);
    return s != nullptr ? s->get_id() : -1;
}

layer* sequence_interface::get_current_layer(bool follow_composition) const
{
    const sub_sequence* s = get_current_sub_sequence(follow_composition);
    return s != nullptr ? s->get_current_layer() : nullptr;
}

std::shared_ptr<layer_container>
sequence_interface::get_single_selected_container(bool follow_composition) const
{
    const sub_sequence* s = get_current_sub_sequence(follow_composition);
    return s != nullptr ? s->get_single_selected_container() : nullptr;
}

int32_t sequence_interface::get_single_selected_container_id(bool follow_composition) const
{
    const auto clip = get_single_selected_container(follow_composition);
    return clip ? clip->get_id() : -1;
}

sub_sequence* sequence_interface::find_free_sub_sequence(bool follow_composition) const
{
    const sequence* current = get_current_sequence(follow_composition);
    return current != nullptr ? current->find_sub_sequence_by_screen(-1) : nullptr;
}

timing::time sequence_interface::get_composition_local_time() const
{
    const sequence* current = find_sequence(current_sequence_id_);
    if (current == nullptr)
        return timing::time(0.0);
    const auto clip = current->get_single_selected_container();
    const layer* l = current->get_current_layer();
    if (!clip || l == nullptr || clip->get_state().get_media_mode() != media_mode_composition ||
        settings_ == nullptr)
        return timing::time(0.0);
    const timing::time t = settings_->get_clock().get_current_time();
    const timing::time& start = clip->get_start();
    const bool inside = t >= start && (clip->get_duration().is_zero() || t <= start + clip->get_duration());
    const sequence* nested = find_sequence(clip->get_state().composition.id);
    if (!inside || nested == nullptr)
        return timing::time(0.0);
    return l->get_composition_time(t, nested->get_duration());
}

// ---------------------------------------------------------------- changes

sequence* sequence_interface::create_sequence(bool make_current)
{
    if (sequences_.size() >= max_sequences)
        return nullptr;
    const int32_t id = take_show_id(next_generate_sequence_id_);
    sequences_.push_back(
        std::make_unique<sequence>("Sequence " + std::to_string(id), id, settings_, sg_, false));
    sequence* made = sequences_.back().get();
    if (make_current)
        set_current_sequence(id);
    return made;
}

void sequence_interface::remove_sequence(int32_t index)
{
    if (index < 0 || size_t(index) >= sequences_.size())
        return;
    sequences_.erase(sequences_.begin() + index);
    if (size_t(index) < sequences_.size())
        current_sequence_id_ = sequences_[size_t(index)]->get_id();
    else if (index >= 1)
        current_sequence_id_ = sequences_[size_t(index) - 1]->get_id();
    else
        current_sequence_id_ = -1;
}

void sequence_interface::clear_sequences()
{
    sequences_.clear();
    current_sequence_id_ = -1;
}

void sequence_interface::stop_sequence(sequence& s)
{
    for (const auto& sub : s.get_sub_sequences())
        sub->stop();
    s.clear_proxies();
}

void sequence_interface::set_current_sequence(int32_t id)
{
    if (sequence* current = find_sequence(current_sequence_id_);
        current != nullptr && current->get_id() != id)
        stop_sequence(*current);
    if (find_sequence(id) != nullptr)
        current_sequence_id_ = id;
}

void sequence_interface::set_current_sequence_by_index(int32_t index)
{
    sequence* previous = find_sequence(current_sequence_id_);
    if (index >= 0 && size_t(index) < sequences_.size())
        current_sequence_id_ = sequences_[size_t(index)]->get_id();
    if (previous != nullptr && previous->get_id() != current_sequence_id_)
        stop_sequence(*previous);
}

void sequence_interface::set_framerate(int32_t framerate)
{
    for (const auto& s : sequences_)
        for (const auto& sub : s->get_sub_sequences())
            sub->get_clock().set_framerate(framerate);
}

void sequence_interface::set_rendered_screens(const std::vector<int32_t>& screen_ids)
{
    sequence* current = find_sequence(current_sequence_id_);
    if (current == nullptr)
        return;
    for (const auto& sub : current->get_sub_sequences())
        sub->set_enabled(sub->get_screen_id() == -1);
    current->set_root_linked(false);
    for (int32_t screen : screen_ids)
        current->set_sub_sequence_rendered(screen, true);
}

void sequence_interface::renumber_ids()
{
    next_generate_sequence_id_ = 0;
    set_next_sub_sequence_id(0);
    set_next_layer_id(0);
    set_next_container_id(0);
    for (const auto& s : sequences_)
    {
        const int32_t old = s->get_id();
        s->set_id(take_show_id(next_generate_sequence_id_));
        if (old == current_sequence_id_)
            current_sequence_id_ = s->get_id();

        std::unordered_map<int32_t, int32_t> sub_ids;
        for (const auto& sub : s->get_sub_sequences())
        {
            const int32_t id = take_sub_sequence_id();
            sub_ids[sub->get_id()] = id;
            sub->set_id(id);
        }
        // Links between the sequence's screens follow their new ids.
        for (const auto& sub : s->get_sub_sequences())
            if (const auto found = sub_ids.find(sub->get_linked_id());
                sub->get_linked_id() != -1 && found != sub_ids.end())
                sub->set_linked_id(found->second);

        // The sequence's whole layer map first, so that a clip's reference to
        // a layer later in the walk follows that layer as well.
        const std::vector<layer*> layers = s->get_all_layers();
        std::unordered_map<int32_t, int32_t> layer_ids;
        for (layer* l : layers)
        {
            const int32_t id = take_layer_id();
            layer_ids[l->get_id()] = id;
            l->set_id(id);
        }
        for (layer* l : layers)
            for (const auto& clip : l->get_containers())
            {
                const int32_t id = take_container_id();
                if (id != clip->get_id())
                    clip->set_id(id);
                translate_layer_references(*clip, layer_ids);
            }
    }
}

void sequence_interface::set_scene(scene_queries* scene)
{
    sg_ = scene;
    for (const auto& s : sequences_)
    {
        s->set_scene(scene);
        if (scene != nullptr)
            s->update_data();
    }
}

// ---------------------------------------------------------------- rendering

void sequence_interface::render(const timing::time& time, bool controller_rendering, bool preview_visible)
{
    const bool has_context = gl::gl_context::has_current_render_context();
    if (!target_cleared_ && has_context)
    {
        target_cleared_ = true;
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // A countdown effect sets it again while it renders in this pass.
    if (settings_ != nullptr)
        settings_->get_clock().set_send_system_time(false);
    controller_rendering_ = controller_rendering;
    preview_visible_ = preview_visible;
    if (compositions_pending_)
    {
        compositions_pending_ = false;
        preroll_current_sequence();
    }
    if (sequence* current = find_sequence(current_sequence_id_))
    {
        monitoring::profiler_scope scope(current->get_name());
        gl::debug_group_scope group(current->get_name());
        refresh_requested_ = current->get_scene() != nullptr && current->update_data();
        // With the threaded upload the pictures are those of the previous
        // frame's time: the frames asked for then have arrived by now.
        const bool delayed = config_singleton::instance()->get_toggle(toggle_threaded_pbo);
        const timing::time render_time = delayed ? kept_render_time_ : time;
        const auto bring_to = [&](const timing::time& t)
        {
            start_cross_fade(*current, t);
            current->update(t, controller_rendering, preview_visible);
        };
        if (!delayed)
            bring_to(time);
        // The pictures need the rendering context; without one (a server
        // that only keeps time) the pass ends with the update.
        if (has_context)
        {
            render_compositions(*current, render_time, controller_rendering, preview_visible);
            const double speed = settings_ != nullptr ? settings_->get_clock().get_speed() : 0.0;
            current->render(render_time, speed, controller_rendering);
            if (cross_fade_proxy_->is_cross_fading())
                cross_fade_proxy_->render_cross_fade(current->get_cross_fade_targets(), controller_rendering,
                                                     preview_visible);
            const timing::time cross_fade_duration(cfe_ ? cft_ * 1'000'000.0 : 0.0);
            current->render_free_sub_sequences(controller_rendering, preview_visible, cross_fade_duration,
                                               time_codes_);
        }
        if (delayed)
        {
            bring_to(time);
            kept_render_time_ = time;
        }
    }
    last_render_time_ = time;
    last_render_frame_ = time.get_frame();
}

void sequence_interface::start_cross_fade(sequence& current, const timing::time& show_time)
{
    if (!cfe_ || !(cft_ > 0.0))
        return;
    const double threshold_us =
        (settings_ != nullptr ? settings_->cross_fade_threshold_sec : 4.0) * 1'000'000.0;
    if (!cross_fade_armed_ && !(std::abs(show_time.get_usec() - last_render_time_.get_usec()) > threshold_us))
        return;
    const auto duration_ms = static_cast<int64_t>(cft_ * 1000.0);
    timing::time start;
    start.set_frame(last_render_frame_);
    const double speed = settings_ != nullptr ? settings_->get_clock().get_speed() : 0.0;
    sequence_proxy::sync(*cross_fade_proxy_, start, timing::time(double(duration_ms) * 1000.0), speed,
                         &current);
    cross_fade_armed_ = false;
}

void sequence_interface::preroll_current_sequence()
{
    sequence* current = find_sequence(current_sequence_id_);
    if (current == nullptr)
        return;
    const bool cross_fade = cfe_;
    cfe_ = false;
    if (settings_ != nullptr)
        settings_->preroll = true;

    std::set<int64_t> rendered;
    for (const auto& clip : current->get_all_containers())
    {
        if (clip->get_state().get_media_mode() == media_mode_cue)
            continue;
        if (rendered.insert(static_cast<int64_t>(clip->get_start().get_usec())).second)
            render(clip->get_start(), controller_rendering_, false);
    }
    if (!rendered.empty())
    {
        timing::time last;
        last.set_frame(last_render_frame_);
        render(last, controller_rendering_, false);
    }
    // The current sequence may have changed while rendering; the one that
    // was pre-rolled stops.
    if (sequence* still = find_sequence(current->get_id()); still == current)
        stop_sequence(*current);

    cfe_ = cross_fade;
    if (settings_ != nullptr)
        settings_->preroll = false;
}

// ---------------------------------------------------------------- media

void sequence_interface::release_reserved_media()
{
    sequence* current = find_sequence(current_sequence_id_);
    if (current == nullptr)
        return;
    current->release_reserved_media();
    for (const auto& clip : current->get_all_containers())
        if (clip->get_state().get_media_mode() == media_mode_composition)
            if (sequence* nested = find_sequence(clip->get_state().composition.id))
                nested->release_reserved_media();
}

void sequence_interface::run_on_main_thread(const std::function<void()>& task)
{
    auto& dispatcher = threading::main_thread_dispatcher::instance();
    if (dispatcher.is_main_thread())
    {
        task();
        return;
    }
    std::promise<void> done;
    std::future<void> ran = done.get_future();
    dispatcher.invoke(
        [&task, &done]
        {
            task();
            done.set_value();
        });
    ran.wait();
}

void sequence_interface::attach_media_library(media_library_service* library)
{
    media_reserved_token_.reset();
    if (library == nullptr)
        return;
    media_reserved_token_ = library->media_reserved.connect(
        [this](const std::string&) { run_on_main_thread([this] { release_reserved_media(); }); });
}

} // namespace krel::show
