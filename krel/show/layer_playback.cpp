// The per-frame part of a layer: which clip is current at the show time,
// switching sources, opening media, keeping the player in step with the
// timeline, the automatic fade and the layer clock.
#include "krel/config_singleton_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/media/media_file_decoder.h"
#include "krel/media/player_impl.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_services.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <sstream>

namespace krel::show
{

namespace
{

constexpr const char* source_file = "krel/show/layer_impl";

// Configuration toggles.
constexpr int32_t toggle_threaded_upload = 30; // "VCI Threaded PBO"
constexpr int32_t toggle_show_profilers = 52;  // "Show Profilers"

// Parameter ids of the clip parameters read here.
constexpr int64_t opacity_parameter = 5;
constexpr int64_t speed_parameter = 15;
constexpr int64_t play_mode_parameter = 18;

// One warning about missing media per 20 s over all layers.
constexpr int64_t missing_media_period_ms = 20000;
std::atomic<int64_t> last_missing_media_warning_ms{0};

// The automatic fade's unhandled case: the first one only starts the timer.
std::atomic<bool> auto_fade_timer_started{false};
std::atomic<int64_t> auto_fade_timer_ms{0};

bool toggle(int32_t id)
{
    return config_singleton::instance()->get_toggle(id);
}

// The last component of a path, extension included.
std::string file_name_of(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The default frame rate in frames per second.
double default_fps()
{
    return double(timing::time::get_default_frame_rate()) / 1000.0;
}

// The media frame shown `seconds` into a clip of a file playing at `fps`:
// the time is turned into frames at the file's own rate, never through the
// show's whole-number frame labels (at 29.97 those count 30 a second). A
// result within a millionth of a frame of a whole frame is that frame, so a
// time made from a frame number lands on it despite rounding.
double media_frames_at(double seconds, double fps)
{
    const double frames = seconds * fps;
    const double whole = std::round(frames);
    return std::abs(frames - whole) < 1e-6 ? whole : frames;
}

// A frame number for the player's 32-bit in and out points.
uint32_t to_player_frame(int64_t frame)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(frame, 0, std::numeric_limits<uint32_t>::max()));
}

double default_keyframe_value(const layer_container& clip, int64_t id)
{
    const auto found = clip.get_tracks().find(id);
    return found == clip.get_tracks().end() ? 0.0 : found->second.keyframe.get_value();
}

// Opens a profiler scope when asked, closes it when it goes.
class optional_profiler_scope
{
  public:
    explicit optional_profiler_scope(std::string name)
    {
        auto* repository = monitoring::profiler_repository::instance();
        if (repository->is_enabled())
        {
            name_ = std::move(name);
            repository->start_profiler(name_);
            open_ = true;
        }
    }
    ~optional_profiler_scope()
    {
        if (open_)
            monitoring::profiler_repository::instance()->stop_profiler(name_);
    }
    optional_profiler_scope(const optional_profiler_scope&) = delete;
    optional_profiler_scope& operator=(const optional_profiler_scope&) = delete;

  private:
    std::string name_;
    bool open_ = false;
};

} // namespace

// ---------------------------------------------------------------- helpers

double layer::show_speed() const
{
    return settings_ != nullptr ? settings_->get_clock().get_speed() : 0.0;
}

timing::time layer::max_show_time() const
{
    return settings_ != nullptr ? settings_->max_show_time : timing::time(30, 0, 0, 0);
}

bool layer::global_free_run() const
{
    return settings_ != nullptr && settings_->global_free_run;
}

void layer::close_player(media::player& player)
{
    const std::string path = player.get_file_path(true);
    if (path.empty())
        return;
    // Only an opened file counted a use in the library.
    const bool was_open = player.is_open();
    player.close();
    if (was_open)
        if (media_library_service* library = show_services::media_library())
            library->release_file_use(file_name_of(path));
}

void layer::close_media_files()
{
    if (media_file_)
        close_player(*media_file_);
    if (cross_media_file_)
        close_player(*cross_media_file_);
    clock_paused_ = false;
}

void layer::release_textures()
{
    for (auto& texture : render_textures_)
        if (texture.is_valid())
            texture.reset_shared_data();
    texture_ready_ = false;
}

// ---------------------------------------------------------------- layer clock

int64_t layer::get_clock_ms() const
{
    return clock_paused_ ? paused_clock_ms_ : timing::get_time_ms() - clock_offset_ms_;
}

int64_t layer::set_clock_time(int64_t ms)
{
    if (clock_paused_)
        paused_clock_ms_ = ms;
    clock_offset_ms_ = timing::get_time_ms() - ms;
    return clock_offset_ms_;
}

void layer::pause_clock()
{
    if (media_file_)
        media_file_->pause();
    if (!clock_paused_)
        paused_clock_ms_ = get_clock_ms();
    clock_paused_ = true;
}

void layer::resume_clock()
{
    if (media_file_)
        media_file_->play();
    clock_paused_ = false;
    clock_offset_ms_ = timing::get_time_ms() - paused_clock_ms_;
    paused_clock_ms_ = 0;
}

// ---------------------------------------------------------------- update

void layer::update(const timing::time& t, bool force)
{
    if (!force && !first_update_pending_ && t == clock_time_ &&
        t.get_subframe() == clock_time_.get_subframe())
        return;
    first_update_pending_ = false;
    clock_time_ = t;

    if (containers_.empty())
    {
        if (current_container_id_ >= 0)
        {
            deactivate();
            current_container_id_ = -1;
        }
        return;
    }

    if (is_single_layer_clip())
    {
        layer_container& header = *containers_.front();
        previous_container_id_ = current_container_id_;
        current_container_id_ = header.get_id();
        if (header.get_state().mlp)
            if (const keyframe_track* track = header.find_keyframe_track(opacity_parameter))
                header.apply_keyframe_track(*track, t);
        return;
    }

    const size_t count = containers_.size();
    size_t first = 0;
    if (current_container_index_ >= 0 && size_t(current_container_index_) < count &&
        containers_[size_t(current_container_index_)] &&
        containers_[size_t(current_container_index_)]->get_start() < t)
        first = size_t(current_container_index_);

    for (size_t i = first; i < count; ++i)
    {
        const std::shared_ptr<layer_container>& clip = containers_[i];
        if (!clip)
            continue;
        const timing::time& start = clip->get_start();
        if (t < start)
            break;
        const timing::time end =
            clip->get_duration().is_zero() ? max_show_time() : start + clip->get_duration();
        const bool last = i + 1 == count;
        if (last && t > end)
            break;
        if (!(start <= t && t < end))
            continue;
        if (!last && containers_[i + 1])
        {
            const timing::time& next_start = containers_[i + 1]->get_start();
            if (next_start < end && next_start <= t)
                continue; // the later-starting clip wins
        }

        previous_container_id_ = current_container_id_;
        current_container_index_ = int32_t(i);
        if (clip->get_id() != current_container_id_)
            switch_to(clip);
        if (const keyframe_track* track = clip->find_keyframe_track(opacity_parameter))
            clip->apply_keyframe_track(*track, t);
        update_auto_fade(clip.get());
        if (fixture_service* fixtures = show_services::fixtures())
            fixtures->apply_fixture_values(*this, *clip);
        return;
    }

    if (current_container_id_ >= 0)
    {
        deactivate();
        current_container_id_ = -1;
    }
}

void layer::switch_to(const std::shared_ptr<layer_container>& chosen)
{
    release_textures();
    set_clock_time(0);
    current_container_id_ = chosen->get_id();
    clock_paused_ = false;

    const container_state& next = chosen->get_state();
    if (const auto old = find_container(previous_container_id_))
    {
        container_state& state = old->get_state();
        switch (state.get_media_mode())
        {
        case media_mode_media:
            // A media clip followed by a named media clip keeps the players
            // open for a cross mix.
            if (!(next.get_media_mode() == media_mode_media && !next.get_media_name().empty()))
                close_media_files();
            break;
        case media_mode_fx_stack:
            if (state.fx_stack)
                if (effect_service* effects = show_services::effects())
                    effects->deactivate(*state.fx_stack);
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

    if (next.get_media_mode() == media_mode_cue && !(settings_ != nullptr && settings_->preroll))
        if (cue_service* cues = show_services::cues())
            cues->execute_cue(next.ci, 1);
}

void layer::update_current_container()
{
    const std::shared_ptr<layer_container> clip = get_current_container();
    if (!clip)
    {
        seek_frame_ = 0;
        seek_container_id_ = -1;
        return;
    }
    container_state& state = clip->get_state();
    const bool media_changed = state.media_changed;
    state.media_changed = false;
    const bool restart = clip->get_restart_flag();
    clip->set_restart_flag(false);
    const int32_t mode = state.get_media_mode();

    if (previous_container_id_ != clip->get_id())
    {
        switch (mode)
        {
        case media_mode_media:
            load_current_media();
            break;
        case media_mode_fx_stack:
            if (state.fx_stack)
                if (effect_service* effects = show_services::effects())
                    effects->activate(*state.fx_stack);
            break;
        case media_mode_shadow_session:
            if (shadow_session_service* sessions = show_services::shadow_sessions())
                sessions->restart(state.shadow_session);
            break;
        case media_mode_scheduler:
            if (scheduler_service* scheduler = show_services::scheduler())
                scheduler->start_playlist(state.scheduler_playlist_id);
            break;
        default:
            break;
        }
    }
    else if (media_changed || restart)
    {
        // The clip was edited: its source starts over.
        release_textures();
        set_clock_time(0);
        if (mode == media_mode_media)
            load_current_media();
        else
        {
            close_media_files();
            if (mode == media_mode_fx_stack && state.fx_stack)
                if (effect_service* effects = show_services::effects())
                    effects->activate(*state.fx_stack);
        }
    }
    else if (mode == media_mode_media && media_file_ && !media_file_->is_open())
        load_current_media(); // a failed open is tried again every frame

    if (mode == media_mode_media && toggle(toggle_threaded_upload))
        refresh_media_file();

    seek_frame_ = 0;
    seek_container_id_ = -1;

    if (!(mode == media_mode_header && !state.mlp))
    {
        clip->apply_keyframes(clock_time_);
        if (mode == media_mode_shadow_session && !state.get_media_name().empty())
        {
            if (shadow_session_service* sessions = show_services::shadow_sessions())
                sessions->play(state.shadow_session, clock_time_ - clip->get_start());
        }
        else if (mode == media_mode_scheduler)
        {
            if (scheduler_service* scheduler = show_services::scheduler())
            {
                const timing::time scheduler_time = clip->get_parameter_values().free_run || global_free_run()
                                                        ? timing::time(double(get_clock_ms()) * 1000.0)
                                                        : clock_time_ - clip->get_start();
                scheduler->set_playlist_time(state.scheduler_playlist_id, scheduler_time);
            }
        }
    }

    if (mode == media_mode_media && state.auto_scroll_duration > 0.0)
        rotate_playlist_media();
}

void layer::deactivate()
{
    release_textures();
    if (const auto clip = get_current_container())
    {
        container_state& state = clip->get_state();
        switch (state.get_media_mode())
        {
        case media_mode_media:
            close_media_files();
            break;
        case media_mode_fx_stack:
            if (state.fx_stack)
                if (effect_service* effects = show_services::effects())
                    effects->deactivate(*state.fx_stack);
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
        close_media_files();
    current_container_index_ = -1;
}

// ---------------------------------------------------------------- media

bool layer::load_current_media()
{
    const std::shared_ptr<layer_container> clip = get_current_container();
    if (!clip)
        return false;
    container_state& state = clip->get_state();
    const parameter_values& values = clip->get_parameter_values();

    if (state.cross_mix_duration > 0.0)
    {
        // The previous clip's media goes on in the cross player while the
        // compositing mixes it out.
        std::swap(media_file_, cross_media_file_);
        cross_container_ = find_container(previous_container_id_);
        cross_start_ms_ = timing::get_time_ms();
    }

    bool opened = false;
    bool handed_over = false;
    if (current_container_index_ >= 0 && size_t(current_container_index_) < containers_.size())
    {
        preload_.wait_idle();
        const layer_container& slot = preload_.get_container();
        const bool match = slot.get_id() == clip->get_id() && slot.get_name() == clip->get_name();
        preload_.reset();
        if (match && preload_media_file_->is_open())
        {
            std::swap(preload_media_file_, media_file_);
            if (preload_media_file_->is_open())
                close_player(*preload_media_file_);
            opened = true;
            handed_over = true;
        }
        else if (!match && preload_media_file_->is_open())
            close_player(*preload_media_file_);
    }

    if (!handed_over)
    {
        if (media_library_service* library = show_services::media_library())
        {
            const std::string& name = state.get_media_name();
            const media_item item = library->find_media(name);
            state.media_available = library->checks_availability() ? library->is_available(name) : true;
            if (item.kind < 0)
            {
                if (!name.empty() &&
                    detail::throttle_due(last_missing_media_warning_ms, missing_media_period_ms))
                    detail::log_repeated(log_level_warning, "", "Could not find media file : " + name);
            }
            else if (!library->is_reserved(item.name.empty() ? name : item.name))
            {
                // A file the player holds is let go (and its use released)
                // before the next one opens.
                close_player(*media_file_);
                opened = media_file_->open(item.full_path, false, values.frame_accurate,
                                           toggle(toggle_threaded_upload));
                if (opened)
                    library->add_file_use(file_name_of(item.full_path));
            }
        }
    }

    if (opened)
    {
        if (media_file_->get_type() != 3)
            media_file_->set_speed(0.0);
        apply_playback(show_speed());
        media_file_->set_audio_gain(values.volume * crossfade_gain_ * std::max(state.auto_fade_factor, 0.01));
        if (state.auto_scroll_duration > 0.0)
            rotation_start_ms_ = timing::get_time_ms();
        if (seek_container_id_ == clip->get_id())
        {
            media_file_->set_frame(seek_frame_, true);
            std::cout << "Cross free run seek : " << seek_frame_ << "\n";
        }
    }
    else
        close_player(*media_file_);

    seek_frame_ = 0;
    seek_container_id_ = -1;
    return opened;
}

void layer::apply_playback(double global_speed)
{
    const std::shared_ptr<layer_container> clip = get_current_container();
    if (!clip)
        return;
    const parameter_values& values = clip->get_parameter_values();
    const bool free_run = global_free_run() || values.free_run;
    double speed = values.speed;
    if (!free_run)
        speed *= global_speed;
    if (first_update_pending_ || clip->get_state().get_media_mode() != media_mode_media || !media_file_)
        return;

    const double ratio = media_file_->get_frame_rate() / default_fps();
    if (media_file_->is_open())
    {
        const container_state& state = clip->get_state();
        const double media_fps = media_file_->get_frame_rate();
        const int64_t in_frame =
            static_cast<int64_t>(media_frames_at(state.offset_start.get_usec() / 1e6, media_fps));
        const int64_t out_frame =
            static_cast<int64_t>(media_frames_at(state.offset_end.get_usec() / 1e6, media_fps));
        media_file_->set_in_frame(to_player_frame(in_frame));
        if (out_frame != 0)
            media_file_->set_out_frame(to_player_frame(out_frame));
    }
    media_file_->set_loop_mode(values.play_mode);
    if (media_file_->get_speed() != speed && !clock_paused_)
        media_file_->set_speed(speed);
    if (!free_run)
    {
        // Small jitter of a running player is left alone; a stopped or
        // drifting one is sought to the timeline.
        const int64_t expected = static_cast<int64_t>(get_expected_media_frame());
        const int64_t tolerance = static_cast<int64_t>(2.0 * ratio);
        if (!media_file_->is_playing() ||
            std::llabs(media_file_->get_current_frame(false) - expected) > tolerance)
            media_file_->set_frame(expected, true);
    }
}

double layer::get_expected_media_frame() const
{
    const std::shared_ptr<layer_container> clip = get_current_container();
    if (!clip || clip->get_state().get_media_mode() != media_mode_media || !media_file_ ||
        !media_file_->is_open())
        return 0.0;
    const double seconds = (clock_time_.get_usec() - clip->get_start().get_usec()) / 1e6;
    const double speed = clip->get_parameter_values().speed;
    double value = media_frames_at(seconds * speed, media_file_->get_frame_rate());
    if (speed < 0.0)
        value -= 1.0; // reverse playback shows the frame before
    return value;
}

void layer::refresh_media_file()
{
    if (!report_assertion(media_file_ != nullptr, "media_file_ != 0", source_file, __LINE__))
        return;
    last_refresh_ms_ = timing::get_precise_time();
    const std::shared_ptr<layer_container> clip = get_current_container();
    if (!clip)
        return;
    std::unique_ptr<optional_profiler_scope> scope;
    if (toggle(toggle_show_profilers))
        scope = std::make_unique<optional_profiler_scope>("clip - " + clip->get_display_name());

    const container_state& state = clip->get_state();
    if (state.get_media_mode() != media_mode_media || !media_file_->is_open())
        return;
    const parameter_values& values = clip->get_parameter_values();
    const double gain = crossfade_gain_ * values.volume * std::max(state.auto_fade_factor, 0.01);
    const auto decoder = media_file_->get_decoder();
    if (gain != media_file_->get_audio_gain() && decoder && decoder->has_audio())
        media_file_->set_audio_gain(gain);

    audio::channel_map routing;
    for (const auto& [output, input] : state.audio_playback.channel_map)
        routing[output] = float(input);
    media_file_->set_input_channel_map(routing);
    if (settings_ != nullptr)
    {
        const double show_fps = double(settings_->get_clock().get_framerate()) / 1000.0;
        if (show_fps > 0.0)
            media_file_->set_audio_latency(settings_->audio_sync_max_frame_offset / show_fps);
    }
    media_file_->set_threaded_read(values.frame_accurate);
    apply_playback(show_speed());
    if (global_free_run() || values.free_run)
    {
        media_file_->set_frame_blending(values.frame_blending);
        media_file_->request_async_upload_current();
    }
    else if (decoder && decoder->get_type() == media::decoder_kind_vci && decoder->has_video())
    {
        media_file_->set_frame_blending(values.frame_blending);
        media_file_->request_async_upload(int32_t(get_expected_media_frame()));
    }
}

void layer::update_auto_fade(layer_container* clip)
{
    if (!report_assertion(clip != nullptr, "(bool)lc", source_file, __LINE__))
        return;
    container_state& state = clip->get_state();
    const double fi = state.fade_in_duration;
    const double fo = state.fade_out_duration;
    double factor = 1.0;
    if (fi > 0.0 || fo > 0.0)
    {
        const timing::time& t = clock_time_;
        const timing::time& start = clip->get_start();
        const bool endless = clip->get_duration().is_zero();
        const timing::time end = endless ? timing::time(0.0) : start + clip->get_duration();
        const timing::time fade_in(fi * 1e6);
        const timing::time fade_out(fo * 1e6);
        if (start <= t && t < start + fade_in)
            factor = (t.get_usec() - start.get_usec()) / fade_in.get_usec();
        else if (t < end && t > end - fade_out)
            factor = 1.0 - (t.get_usec() - (end.get_usec() - fade_out.get_usec())) / fade_out.get_usec();
        else if (t < start || (t >= end && !endless))
        {
            factor = 0.0;
            const int64_t now = timing::get_time_ms();
            if (!auto_fade_timer_started.exchange(true))
                auto_fade_timer_ms.store(now);
            else if (now - auto_fade_timer_ms.load() > 1000)
            {
                report_assertion(false, "false", source_file, __LINE__,
                                 "layer_impl:clip auto_fade unhandled case, please report");
                auto_fade_timer_ms.store(now);
            }
        }
    }
    state.auto_fade_factor = factor;
}

void layer::rotate_playlist_media()
{
    media_library_service* library = show_services::media_library();
    const std::shared_ptr<layer_container> clip = get_current_container();
    if (library == nullptr || !clip)
        return;
    container_state& state = clip->get_state();
    const int64_t now = timing::get_time_ms();
    if (!(double(now - rotation_start_ms_) > state.auto_scroll_duration * 1000.0))
        return;
    const std::vector<std::string> medias = library->get_playlist_medias(state.pid);
    if (medias.size() >= 2)
    {
        const auto found = std::find(medias.begin(), medias.end(), state.get_media_name());
        if (found != medias.end())
        {
            const size_t next = size_t(found - medias.begin() + 1) % medias.size();
            state.set_media_name(medias[next]);
        }
    }
    rotation_start_ms_ = now;
}

void layer::release_reserved_media()
{
    media_library_service* library = show_services::media_library();
    if (library == nullptr)
        return;
    const std::string preload_path = preload_.get_path();
    if (!preload_path.empty() && library->is_reserved(file_name_of(preload_path)))
    {
        preload_.wait_idle();
        if (preload_media_file_ && preload_media_file_->is_open())
        {
            preload_media_file_->close();
            library->report_release(preload_path);
        }
    }
    for (media::player* player : {media_file_.get(), cross_media_file_.get()})
    {
        if (player == nullptr)
            continue;
        const std::string name = file_name_of(player->get_file_path(true));
        if (name.empty() || !library->is_reserved(name))
            continue;
        close_player(*player);
        library->report_release(name);
    }
}

// ---------------------------------------------------------------- time computations

timing::time layer::get_composition_time(const timing::time& show_time,
                                         const timing::time& default_duration) const
{
    const std::shared_ptr<layer_container> clip = get_current_container();
    if (!clip || clip->get_state().get_media_mode() != media_mode_composition)
        return timing::time(0.0);
    const container_state& state = clip->get_state();
    timing::time loop = state.offset_end - state.offset_start;
    if (loop.get_milliseconds() <= 0)
        loop = default_duration;

    double local_us =
        is_free_run() ? double(get_clock_ms()) * 1000.0 : show_time.get_usec() - clip->get_start().get_usec();
    const double speed = default_keyframe_value(*clip, speed_parameter);
    local_us *= std::abs(speed);

    if (loop > timing::time(0.0))
    {
        const double loop_us = loop.get_usec();
        double whole = 0.0;
        double fraction = std::modf(local_us / loop_us, &whole);
        if (speed < 0.0)
            fraction = 1.0 - fraction;
        switch (static_cast<int32_t>(default_keyframe_value(*clip, play_mode_parameter)))
        {
        case 0: // loop
            local_us = loop_us * fraction;
            break;
        case 2: // ping-pong
            local_us = std::fmod(whole, 2.0) == 0.0 ? loop_us * fraction : loop_us * (1.0 - fraction);
            break;
        case 1: // once
            if (speed < 0.0)
                local_us = std::max(loop_us - local_us, 0.0);
            else
                local_us = std::min(local_us, loop_us);
            break;
        default:
            break;
        }
    }
    return timing::time(local_us) + state.offset_start;
}

std::string make_edit_time_payload(const sequence_interface& sequences)
{
    std::ostringstream os;
    os << " </time> ";
    timing::time now;
    if (sequences.is_composition_editing())
        now = sequences.get_composition_local_time();
    else if (const show_data* settings = sequences.get_settings())
        now = settings->get_clock().get_current_time();
    timing::write_time_xml(os, now);
    os << ' ';
    const layer* current = sequences.get_current_layer(true);
    const sequence* shown = sequences.get_current_sequence(true);
    const auto selected = shown != nullptr ? shown->get_single_selected_container() : nullptr;
    if (current != nullptr && selected && selected->get_state().get_media_mode() == media_mode_media)
        os << " </media_time> " << current->get_media_time_ms(false);
    return os.str();
}

} // namespace krel::show
