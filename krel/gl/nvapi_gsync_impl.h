#pragma once

#include "krel/gl/nvapi.h"
#include "krel/noncopyable.h"
#include "krel/threading/semaphore.h"
#include "krel/timer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace krel::gl
{

// The NVIDIA frame-lock boards (G-Sync): frame lock on or off for every
// display of the boards, with this server's first masterable display as
// timing master or with all displays as slaves; the sync source of the board
// (house sync on its BNC input, or the master's vertical sync); and a small
// derived status (synced, house sync selected, incoming house-sync rate) for
// the computer-state message and the user interface.
//
// A tick thread refreshes the stored state at most once per second, right
// after a frame was presented (the GL hooks' frame_done releases it).
//
// Locks: state_mutex_ guards the stored state and every driver call;
// status_mutex_ the derived status and the auto-update flag. Order:
// state_mutex_ before status_mutex_. The accessors take only status_mutex_,
// so they never wait for a driver call.
class nvapi_gsync : public timer
{
  public:
    static constexpr uint32_t max_devices = 4;
    static constexpr uint32_t max_gpus_per_device = 4;
    static constexpr uint32_t max_displays = 16;

    struct gpu_entry
    {
        nvapi::gpu_handle gpu = 0;
        uint32_t connector = 0;
        nvapi::gpu_handle proxy_gpu = 0;
        bool synced = false;
    };

    struct device_record
    {
        nvapi::gsync_handle handle = 0;
        uint32_t gpu_count = 0;
        std::array<gpu_entry, max_gpus_per_device> gpus{};
        nvapi::gsync_control_params control{};
    };

    struct display_entry
    {
        uint32_t display_id = 0;
        bool masterable = false;
        uint32_t sync_state = nvapi::gsync_display_unsynced;
    };

    struct sync_state
    {
        uint32_t device_count = 0;
        std::array<device_record, max_devices> devices{};
        uint32_t display_count = 0;
        std::array<display_entry, max_displays> displays{};
    };

    struct sync_status
    {
        bool synced = false;
        bool house_sync_source = false;
        double house_sync_rate = 0.0; // Hz
    };

    // With the installed driver (nvapi::get_driver()).
    nvapi_gsync();
    // Enumerates the boards, starts the tick thread when `auto_update` is
    // set, and listens to the GL hooks' frame_done.
    explicit nvapi_gsync(std::shared_ptr<nvapi::driver> driver, bool auto_update = true);
    ~nvapi_gsync() override;

    // Refreshes the stored state; the full update enumerates the boards
    // again. The tick's update re-reads the boards of the last full update
    // and changes the stored state only when every query succeeds.
    void update(bool full);
    nvapi::status update_control_parameters(const nvapi::gsync_handle* handles, uint32_t count);
    nvapi::status update_topology(const nvapi::gsync_handle* handles, uint32_t count);
    nvapi::status update_status(nvapi::gsync_handle handle);

    // Frame lock on (this server master on its first masterable display, or
    // every display slave) or off; true when the driver took it.
    bool set_sync(bool enable, bool master);
    // House sync (true) or the master's vertical sync as the first board's source.
    bool set_external_source(bool house_sync);
    void set_auto_update(bool on);
    bool get_auto_update() const;

    // The tick: after a presented frame (waits at most 100 ms for one), at
    // most once per second of the precise clock, the stored state is
    // refreshed unless the configuration's stutter_fix_v1 is set.
    void on_timer() override;

    bool is_synced() const;
    bool is_house_sync_source() const;
    double get_house_sync_rate() const;

    sync_state get_sync_state() const;
    nvapi::gsync_status_params get_status_parameters() const;

    // "No nVidia GSync Devices found." is logged once per run; a new run
    // (a test) starts over.
    static void forget_reports();

  private:
    nvapi::status query_control_parameters(sync_state& state, const nvapi::gsync_handle* handles,
                                           uint32_t count);
    nvapi::status query_topology(sync_state& state, const nvapi::gsync_handle* handles, uint32_t count);
    nvapi::status query_status(nvapi::gsync_handle handle, nvapi::gsync_status_params& params);
    void update_derived_status();
    // Logs a failure of a full update or a switch at once, and one of the
    // tick's updates at most once a minute.
    void report_failure(const std::string& text, bool throttled);

    std::shared_ptr<nvapi::driver> driver_;
    mutable std::recursive_mutex state_mutex_;
    sync_state state_;
    nvapi::gsync_status_params status_params_{};
    mutable std::recursive_mutex status_mutex_;
    bool auto_update_ = true;
    sync_status status_;
    uint64_t hook_id_ = 0;
    threading::semaphore swap_semaphore_{0, 1};
    double next_update_time_ = 0.0;
    std::vector<nvapi::gsync_handle> handles_;
    // Serialises the auto-update switches; the tick never takes it, so a
    // switch may wait for the tick thread to end while holding it.
    std::mutex auto_update_mutex_;
    // Each kind of surplus (boards; GPUs or displays) is reported once.
    std::atomic<bool> boards_reported_{false};
    std::atomic<bool> entries_reported_{false};
    bool in_tick_update_ = false; // under state_mutex_
    static std::atomic<bool> not_found_reported_;
};

} // namespace krel::gl
