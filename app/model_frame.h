#pragma once

#include "app/model_update_rules.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace krel::kglui
{
class event;
} // namespace krel::kglui

namespace krel::timing
{
class rate_counter;
class moving_average;
} // namespace krel::timing

namespace krel
{
// Opens and closes the named regions of the frame. The default one records
// into the process-wide profiler while it is enabled.
class frame_profiler
{
  public:
    virtual ~frame_profiler() = default;
    virtual void start(const char* name, bool gpu) = 0;
    virtual void stop(const char* name) = 0;
};

// The model's non-drawing work of one frame, as a fixed sequence of named
// phases, and the state those phases keep between frames (frame rate, the
// interface fade, the deferred action, the time-sync flags). The parts of
// the system the phases call are reached through `seams`: an empty one is
// skipped, so subsystems join by filling their entry.
class model_frame
{
  public:
    static constexpr int64_t ui_fade_duration_ms = 1000;
    static constexpr int64_t computer_data_period_ms = 200;
    static constexpr int32_t lock_mode_sleep_ms = 100;
    static constexpr int32_t autosave_event_id = 130001014;

    // The names of the phases in the order they run (the frame's own scope
    // "timer_update_win32" encloses them).
    static const std::vector<std::pair<const char*, bool>>& phase_names();

    // What the foreground checks read from the local server's options.
    struct foreground_options
    {
        bool auto_move_windows = true;
        bool disable_sleep_mode = true;
        bool force_foreground_application = false;
        int32_t controller_resolution_x = 0;
        int32_t controller_resolution_y = 0;
    };

    // The servers the project names for the external outputs (empty: the
    // sync master drives them) and this server's key.
    struct output_masters
    {
        std::string io_master;
        std::string dmx_master;
        std::string autocalib_master;
        std::string local_id;
    };

    // The desktop as this program can see it. The default layer knows only
    // this program's own windows, so it never moves anything, and the
    // foreground lock and the execution state are logged and left alone.
    struct desktop
    {
        // Top-level windows, the foreground one first (none: empty list).
        std::function<std::vector<window_rect>()> windows;
        // Width and height of the full-screen work area.
        std::function<std::pair<int32_t, int32_t>()> work_area;
        // Moves and repaints a window; the system's success.
        std::function<bool(const window_rect&)> move_window;
        std::function<void(bool continuous_display)> set_execution_state;
        // Locks (true) or unlocks foreground changes by other processes; the
        // system's result.
        std::function<int32_t(bool lock)> lock_foreground;
        std::function<bool()> main_is_foreground;
        // The foreground process's executable path; none when it cannot be
        // opened for query.
        std::function<std::optional<std::string>()> foreground_process;
        // Brings the main window to the foreground; whether it now is.
        std::function<bool()> restore_foreground;
    };

    struct seams
    {
        // The precise clock, in milliseconds.
        std::function<int64_t()> clock_ms;
        std::function<void(int32_t ms)> sleep_ms;
        // The local server's role (0 controller, 1 display master, ...).
        std::function<int32_t()> local_role;
        std::function<bool(int32_t option)> option;

        // 1: told whether this server is the controller, with the linked
        // output ids that become the scene graph's coverage (none on the
        // controller).
        std::function<void(bool controller, const std::vector<int32_t>& coverage)> sg_data_update;
        std::function<std::vector<int32_t>()> linked_outputs;
        // 2: the process-affinity service (product name, cores; 0 all).
        std::function<uint32_t()> hardware_threads;
        std::function<void(const std::string& product, int32_t cores)> set_affinity;
        // 3
        std::function<void()> update_orvane_ids;
        // 4
        std::function<foreground_options()> foreground;
        // 5
        std::function<void()> apply_fatal_exception_policy;
        // 6
        std::function<void()> receive_system_state;
        // 7: the log panel always, the other panels only while shown.
        std::function<bool()> ui_shown;
        std::function<void(bool ui_shown)> update_interface;
        // 8
        std::function<void()> mapping_manager_checks;
        // 9, 10
        std::function<void()> process_show_control_messages;
        std::function<void()> process_network_assistant_messages;
        // 11, 12
        std::function<output_masters()> masters;
        std::function<bool()> shutting_down;
        std::function<void(bool)> set_io_master;
        std::function<void(bool)> set_dmx_master;
        std::function<void(bool)> set_input_device_master;
        // 13
        std::function<void()> send_computer_data;
        // 14: enabled and minutes; the event goes to the UI root.
        std::function<std::pair<bool, double>()> autosave;
        std::function<void(kglui::event&)> post_event;
        // 15 ... 21
        std::function<void()> network_update;
        std::function<void()> mappings;
        std::function<void()> io_modules;
        std::function<void()> controller_update;
        std::function<void()> update_active_cues;
        std::function<void()> texture_garbage;
        std::function<void()> decoder_garbage;
        // 22
        std::function<void(double opacity)> set_opacity;
        std::function<void()> hide_windows;
        std::function<void(kglui::event&)> execute_deferred;
        std::function<void()> colour_correction;
        std::function<void()> media_step;
        std::function<void()> companion_modules;

        // The profiler panel, after the windows are drawn.
        std::function<void(bool)> set_profiler_enabled;
        // A second-generation panel item exists and refreshed.
        std::function<void()> refresh_profiler_v2;
        // The first-generation container exists, is visible and open.
        std::function<bool()> profiler_panel_open;
        std::function<void()> fill_profiler_v1;
        std::function<void()> post_update;
    };

    model_frame();
    ~model_frame();
    model_frame(const model_frame&) = delete;
    model_frame& operator=(const model_frame&) = delete;

    seams& get_seams() { return seams_; }
    desktop& get_desktop() { return desktop_; }
    // Null restores the process-wide profiler.
    void set_profiler(std::shared_ptr<frame_profiler> profiler);

    // One frame, phases 1 to 22.
    void run();
    void post_update();
    void update_profiler_panel();

    // Keeps foreign windows inside the controller's screen area: true when
    // a window was moved.
    bool fit_foreground_window();

    // ------------------------------------------------------------ fade
    // A new target starts from the opacity shown now, so an interrupted
    // fade continues without a jump.
    void set_ui_alpha_target(double target);
    // The opacity the windows show at the clock's now.
    double opacity() const;
    // When the clock changes (tests), the running fade restarts on it.
    void restart_fade_clock();
    bool fade_running() const;

    // ------------------------------------------------------------ deferral
    // Yes when `e` waits already (the caller goes on with the action); else
    // the interface fades out and the event waits for it: no.
    bool defer_event(const kglui::event& e);
    bool deferred_pending() const;
    void clear_deferred();

    // ------------------------------------------------------------ lock mode
    int32_t get_lock_mode() const { return lock_mode_; }
    void set_lock_mode(int32_t mode) { lock_mode_ = mode; }

    // ------------------------------------------------------------ time sync
    // Both flags live under one mutex, held only for single reads and writes.
    bool sync_candidate() const;
    bool sync_master() const;
    void set_sync_master(bool master);

    // The fps statistics (kept while option 67 is on).
    size_t fps_sample_count() const;
    // Frames per second over the last full second, and the lowest and
    // highest of the statistics (0 without samples).
    double fps();
    double fps_min();
    double fps_max();

  private:
    void sg_data_update();
    void fps_tick();
    void foreground_checks();
    void master_checks();
    void fade_and_deferred();
    int64_t now() const;

    seams seams_;
    desktop desktop_;
    std::shared_ptr<frame_profiler> profiler_;

    std::unique_ptr<timing::rate_counter> fps_counter_;
    std::unique_ptr<timing::moving_average> fps_statistics_;
    std::optional<bool> last_affinity_;
    std::optional<bool> last_force_foreground_;
    period_gate computer_data_gate_{computer_data_period_ms};
    autosave_timer autosave_;
    foreground_fitter fitter_;
    bool io_master_ = false;
    int64_t last_profiler_pass_ = 0;
    bool profiler_pass_done_ = false;

    double ui_alpha_ = 0.0;
    double ui_alpha_target_ = 0.0;
    int64_t ui_fade_start_ = 0;
    std::unique_ptr<kglui::event> deferred_event_;
    int32_t lock_mode_ = 0;

    mutable std::mutex model_mutex_;
    bool sync_candidate_ = false;
    bool sync_master_ = false;
};
} // namespace krel
