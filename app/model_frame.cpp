#include "app/model_frame.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/log_stream.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/timing/clock.h"
#include "krel/timing/moving_average.h"
#include "krel/timing/rate_counter.h"

#include <chrono>
#include <thread>

namespace krel
{
namespace
{
class repository_profiler : public frame_profiler
{
  public:
    void start(const char* name, bool gpu) override
    {
        auto* repository = monitoring::profiler_repository::instance();
        if (repository->is_enabled())
            repository->start_profiler(name, gpu);
    }
    void stop(const char* name) override
    {
        auto* repository = monitoring::profiler_repository::instance();
        if (repository->is_enabled())
            repository->stop_profiler(name);
    }
};

template <typename F, typename... A> void call(const F& f, A&&... a)
{
    if (f)
        f(std::forward<A>(a)...);
}

// One phase: its scope closes however the work leaves.
class phase
{
  public:
    phase(frame_profiler& profiler, const char* name, bool gpu = false) : profiler_(profiler), name_(name)
    {
        profiler_.start(name_, gpu);
    }
    ~phase() { profiler_.stop(name_); }
    phase(const phase&) = delete;
    phase& operator=(const phase&) = delete;

  private:
    frame_profiler& profiler_;
    const char* name_;
};

constexpr int option_fps_stats = 67;
constexpr int option_core_affinity = 68;
constexpr int option_profiler_v2 = 46;
} // namespace

const std::vector<std::pair<const char*, bool>>& model_frame::phase_names()
{
    static const std::vector<std::pair<const char*, bool>> names = {
        {"sg_data_update", false},
        {"fps_counter_.tick", false},
        {"data_.update_orvane_ids", false},
        {"fg checks", false},
        {"master checks", false},
        {"receive_system_state", false},
        {"update_interface", false},
        {"mapping manager checks", false},
        {"process_show_control_messages", false},
        {"process_network_assistant_messages", false},
        {"master checks", false},
        {"enable checks", false},
        {"send_computer_data", false},
        {"auto save", false},
        {"network_update", false},
        {"mappings", false},
        {"io_module_interface_", false},
        {"controller_update", false},
        {"update_active_cues", false},
        {"tex_manager", true},
        {"cuvid_decoder_manager", false},
        {"kglui_view_update", true},
    };
    return names;
}

model_frame::model_frame()
    : profiler_(std::make_shared<repository_profiler>()),
      // The console window is hidden once the loop runs where the program
      // was designed; here it is the user's terminal, which a line every
      // second would flood. The rate shows in the computer data instead.
      fps_counter_(std::make_unique<timing::rate_counter>("fps: ", 1.0, false)),
      fps_statistics_(std::make_unique<timing::moving_average>("fps", 1, 600))
{
    seams_.clock_ms = [] { return timing::get_precise_time_ms(); };
    seams_.sleep_ms = [](int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    seams_.option = [](int32_t id) { return config_singleton::instance()->get_toggle(id); };
    seams_.hardware_threads = [] { return std::thread::hardware_concurrency(); };

    // This program sees only its own windows: nothing foreign to move, the
    // main window is always in front, and what the desktop would be asked
    // is only logged.
    desktop_.windows = [] { return std::vector<window_rect>{}; };
    desktop_.work_area = [] { return std::pair<int32_t, int32_t>{1920, 1080}; };
    desktop_.move_window = [](const window_rect&) { return false; };
    desktop_.set_execution_state = [](bool) {};
    desktop_.lock_foreground = [](bool lock)
    {
        log_stream::verbose() << "Foreground changes by other programs are not "
                              << (lock ? "locked" : "unlocked") << " on this desktop.";
        return 1;
    };
    desktop_.main_is_foreground = [] { return true; };
    desktop_.foreground_process = [] { return std::optional<std::string>(); };
    desktop_.restore_foreground = [] { return true; };

    // Built with the fade running towards 0.
    ui_fade_start_ = now();
}

model_frame::~model_frame() = default;

void model_frame::set_profiler(std::shared_ptr<frame_profiler> profiler)
{
    profiler_ = profiler ? std::move(profiler) : std::make_shared<repository_profiler>();
}

int64_t model_frame::now() const
{
    return seams_.clock_ms ? seams_.clock_ms() : 0;
}

void model_frame::run()
{
    frame_profiler& profiler = *profiler_;
    phase whole(profiler, "timer_update_win32");
    const auto& names = phase_names();
    auto scope = [&](size_t n) { return std::make_unique<phase>(profiler, names[n].first, names[n].second); };
    {
        auto p = scope(0);
        sg_data_update();
    }
    {
        auto p = scope(1);
        fps_tick();
    }
    {
        auto p = scope(2);
        call(seams_.update_orvane_ids);
    }
    {
        auto p = scope(3);
        foreground_checks();
    }
    {
        auto p = scope(4);
        master_checks();
    }
    {
        auto p = scope(5);
        call(seams_.receive_system_state);
    }
    {
        auto p = scope(6);
        call(seams_.update_interface, !seams_.ui_shown || seams_.ui_shown());
    }
    {
        auto p = scope(7);
        call(seams_.mapping_manager_checks);
    }
    {
        auto p = scope(8);
        call(seams_.process_show_control_messages);
    }
    {
        auto p = scope(9);
        call(seams_.process_network_assistant_messages);
    }
    {
        auto p = scope(10);
        const bool master = sync_master() && sync_candidate();
        const output_masters named = seams_.masters ? seams_.masters() : output_masters{};
        const bool shutting_down = seams_.shutting_down && seams_.shutting_down();
        const krel::output_roles roles = compute_output_roles(
            master, named.io_master, named.dmx_master, named.autocalib_master, named.local_id, shutting_down);
        call(seams_.set_io_master, roles.io_modules);
        // The enable checks use the same reading.
        p.reset();
        auto q = scope(11);
        call(seams_.set_dmx_master, roles.dmx);
        call(seams_.set_input_device_master, roles.input_devices);
    }
    {
        auto p = scope(12);
        if (computer_data_gate_.open(now()))
            call(seams_.send_computer_data);
    }
    {
        auto p = scope(13);
        const auto [enabled, minutes] =
            seams_.autosave ? seams_.autosave() : std::pair<bool, double>{false, 0.0};
        if (autosave_.due(enabled, minutes, now()) && seams_.post_event)
        {
            kglui::event save(0, autosave_event_id);
            seams_.post_event(save);
        }
    }
    const std::function<void()>* plain[] = {&seams_.network_update,     &seams_.mappings,
                                            &seams_.io_modules,         &seams_.controller_update,
                                            &seams_.update_active_cues, &seams_.texture_garbage,
                                            &seams_.decoder_garbage};
    for (size_t n = 0; n < std::size(plain); ++n)
    {
        auto p = scope(14 + n);
        call(*plain[n]);
    }
    {
        auto p = scope(21);
        fade_and_deferred();
        call(seams_.colour_correction);
        call(seams_.media_step);
        call(seams_.companion_modules);
    }
}

void model_frame::sg_data_update()
{
    const bool controller = seams_.local_role && seams_.local_role() == 0;
    std::vector<int32_t> coverage;
    if (!controller && seams_.linked_outputs)
        coverage = seams_.linked_outputs();
    call(seams_.sg_data_update, controller, coverage);
}

double model_frame::fps()
{
    return fps_counter_->get_rate();
}

double model_frame::fps_min()
{
    return fps_statistics_->size() > 0 ? double(fps_statistics_->get_min()) : 0.0;
}

double model_frame::fps_max()
{
    return fps_statistics_->size() > 0 ? double(fps_statistics_->get_max()) : 0.0;
}

void model_frame::fps_tick()
{
    fps_counter_->add(1.0);
    if (seams_.option && seams_.option(option_fps_stats))
        fps_statistics_->add_sample(int64_t(fps_counter_->get_rate()));
    else if (fps_statistics_->size() > 0)
        fps_statistics_->clear();
    const bool affinity = seams_.option && seams_.option(option_core_affinity);
    if (last_affinity_ && *last_affinity_ == affinity)
        return;
    const bool first = !last_affinity_;
    last_affinity_ = affinity;
    // At start the processes keep the cores they were given; only a change
    // of the option moves them.
    if (first)
        return;
    const uint32_t threads = seams_.hardware_threads ? seams_.hardware_threads() : 0;
    call(seams_.set_affinity, std::string("Velkran"), affinity_core_count(affinity, threads));
}

size_t model_frame::fps_sample_count() const
{
    return fps_statistics_->size();
}

void model_frame::foreground_checks()
{
    const foreground_options options = seams_.foreground ? seams_.foreground() : foreground_options{};
    if (options.auto_move_windows)
        fit_foreground_window();
    call(desktop_.set_execution_state, options.disable_sleep_mode);
    if (!last_force_foreground_ || *last_force_foreground_ != options.force_foreground_application)
    {
        last_force_foreground_ = options.force_foreground_application;
        const int32_t result =
            desktop_.lock_foreground ? desktop_.lock_foreground(options.force_foreground_application) : 0;
        log_stream::info() << "Lock : " << (options.force_foreground_application ? 1 : 0)
                           << " - result: " << result;
    }
    if (options.force_foreground_application && desktop_.main_is_foreground && !desktop_.main_is_foreground())
    {
        const auto process = desktop_.foreground_process ? desktop_.foreground_process() : std::nullopt;
        if (process)
            log_stream::warning() << "Another foreground application detected - "
                                  << " process name: " << *process;
        else
            log_stream::warning() << "Another foreground application detected - "
                                  << "Unable to get process name.";
        const bool restored = desktop_.restore_foreground && desktop_.restore_foreground();
        log_stream::info() << "Restored to foreground : " << (restored ? 1 : 0);
    }
}

bool model_frame::fit_foreground_window()
{
    const std::vector<window_rect> windows =
        desktop_.windows ? desktop_.windows() : std::vector<window_rect>{};
    const window_rect front = windows.empty() ? window_rect{} : windows.front();
    const auto [area_width, area_height] =
        desktop_.work_area ? desktop_.work_area() : std::pair<int32_t, int32_t>{0, 0};
    const foreground_options options = seams_.foreground ? seams_.foreground() : foreground_options{};
    const auto moved = fitter_.fit(front, area_width, area_height, options.controller_resolution_x,
                                   options.controller_resolution_y);
    if (!moved)
        return false;
    return desktop_.move_window && desktop_.move_window(*moved);
}

void model_frame::master_checks()
{
    const bool candidate = seams_.local_role && (seams_.local_role() == 0 || seams_.local_role() == 1);
    {
        std::lock_guard lock(model_mutex_);
        sync_candidate_ = candidate;
    }
    call(seams_.apply_fatal_exception_policy);
    if (lock_mode_ == 1)
        call(seams_.sleep_ms, lock_mode_sleep_ms);
}

bool model_frame::sync_candidate() const
{
    std::lock_guard lock(model_mutex_);
    return sync_candidate_;
}

bool model_frame::sync_master() const
{
    std::lock_guard lock(model_mutex_);
    return sync_master_;
}

void model_frame::set_sync_master(bool master)
{
    std::lock_guard lock(model_mutex_);
    sync_master_ = master;
}

// ------------------------------------------------------------ fade

bool model_frame::fade_running() const
{
    const int64_t t = now();
    return ui_fade_start_ != 0 && t >= ui_fade_start_ && t - ui_fade_start_ < ui_fade_duration_ms;
}

double model_frame::opacity() const
{
    const int64_t t = now();
    if (ui_fade_start_ == 0 || t < ui_fade_start_)
        return ui_alpha_;
    const int64_t elapsed = t - ui_fade_start_;
    if (elapsed >= ui_fade_duration_ms)
        return ui_alpha_target_;
    const double progress = double(elapsed) / double(ui_fade_duration_ms);
    return (1.0 - progress) * ui_alpha_ + progress * ui_alpha_target_;
}

void model_frame::set_ui_alpha_target(double target)
{
    ui_alpha_ = opacity();
    ui_alpha_target_ = target;
    ui_fade_start_ = now();
}

void model_frame::restart_fade_clock()
{
    if (ui_fade_start_ != 0)
        ui_fade_start_ = now();
}

void model_frame::fade_and_deferred()
{
    const int64_t t = now();
    double level = ui_alpha_;
    if (ui_fade_start_ != 0 && t >= ui_fade_start_)
    {
        const int64_t elapsed = t - ui_fade_start_;
        if (elapsed >= ui_fade_duration_ms)
        {
            ui_fade_start_ = 0;
            ui_alpha_ = ui_alpha_target_;
            level = ui_alpha_;
        }
        else
            level = opacity();
    }
    call(seams_.set_opacity, level);
    const bool fading = ui_fade_start_ != 0 && t >= ui_fade_start_;
    if (deferred_pending() && !fading)
    {
        call(seams_.hide_windows);
        kglui::event pending = *deferred_event_;
        call(seams_.execute_deferred, pending);
    }
}

// ------------------------------------------------------------ deferral

bool model_frame::defer_event(const kglui::event& e)
{
    if (deferred_pending())
        return true;
    set_ui_alpha_target(0.0);
    deferred_event_ = std::make_unique<kglui::event>(e);
    return false;
}

bool model_frame::deferred_pending() const
{
    return deferred_event_ && deferred_event_->id > 0;
}

void model_frame::clear_deferred()
{
    deferred_event_.reset();
}

// ------------------------------------------------------------ after drawing

void model_frame::post_update()
{
    call(seams_.post_update);
}

void model_frame::update_profiler_panel()
{
    if (seams_.ui_shown && !seams_.ui_shown())
    {
        call(seams_.set_profiler_enabled, false);
        return;
    }
    if (seams_.option && seams_.option(option_profiler_v2))
    {
        call(seams_.refresh_profiler_v2);
        return;
    }
    const int64_t t = now();
    if (profiler_pass_done_ && t - last_profiler_pass_ <= 1000)
        return;
    if (seams_.profiler_panel_open && seams_.profiler_panel_open())
    {
        call(seams_.set_profiler_enabled, true);
        call(seams_.fill_profiler_v1);
    }
    else
        call(seams_.set_profiler_enabled, false);
    last_profiler_pass_ = t;
    profiler_pass_done_ = true;
}
} // namespace krel
