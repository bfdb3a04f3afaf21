#pragma once

#include "krel/gl/nvapi.h"
#include "krel/singleton.h"
#include "krel/threading/semaphore.h"
#include "krel/timer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace krel::gl
{

class nvapi_gsync;

// The process-wide access to the NVIDIA display driver: the global driver
// profile applied at start-up, the OpenGL triple-buffering setting and
// whether a change of it needs a restart, the driver version and profile name
// for the log, the GPU temperature and utilisation sampled once per second
// right after a presented frame, and the frame-lock object.
//
// Without an NVIDIA driver every step fails, is logged and returned; the
// program runs on. Nothing throws, nothing is retried.
class nvapi_wrapper : public singleton<nvapi_wrapper>
{
  public:
    static constexpr uint32_t triple_buffering_setting = 0x20FDD1F9;
    static constexpr const char* default_profile_name = "Workstation App - Dynamic Streaming";

    struct options
    {
        int32_t stats_period_ms = 1000;
        // Off: neither the statistics timer nor the frame-lock tick runs
        // (tests drive stats_tick and the frame-lock object themselves).
        bool start_threads = true;
    };

    // With the installed driver (nvapi::get_driver()) and the default options.
    nvapi_wrapper();
    nvapi_wrapper(std::shared_ptr<nvapi::driver> driver, options settings);
    ~nvapi_wrapper();

    // The start-up step: unless "-skip_apply_defaults" was given the default
    // profile is made the current global one; in every case the
    // triple-buffering state in force for this run is read.
    void apply_start_up_settings(bool skip_apply_defaults);

    void refresh_gpu_handles();
    void update_gpu_stats();
    // Degrees Celsius; 0 before the first sample, -1 when there is no reading.
    int32_t get_gpu_temperature() const { return gpu_temperature_.load(); }
    // Percent; 0 before the first sample, -1 when there is no GPU.
    double get_gpu_usage() const { return gpu_usage_.load(); }
    void full_refresh();

    std::string get_driver_version();
    std::string get_current_profile_str();
    bool set_global_profile(const std::string& name);
    bool apply_default_profile(const std::string& name);
    nvapi::status get_dword_driver_setting(uint32_t id, uint32_t& value);
    nvapi::status set_dword_driver_setting(uint32_t id, uint32_t value);
    bool get_triple_buffering();
    bool set_triple_buffering(bool on);
    // Both flags from the driver; the previous in-force flag.
    bool refresh_triple_buffering_state();
    bool is_restart_required() const;
    bool is_initialized() const { return initialized_.load(); }
    bool is_driver_present() const { return driver_present_; }
    nvapi::status log_error(nvapi::status status);

    // The statistics tick: samples when a frame was presented since the last
    // tick (waits at most 100 ms for one), else skips this round.
    void stats_tick();

    nvapi_gsync& get_gsync() { return *gsync_; }
    size_t get_gpu_count() const;

  private:
    std::shared_ptr<nvapi::driver> driver_;
    mutable std::recursive_mutex mutex_;
    timer stats_timer_;
    nvapi::session_handle session_ = 0;
    std::vector<nvapi::gpu_handle> gpu_handles_;
    std::unique_ptr<nvapi_gsync> gsync_;
    std::atomic<bool> initialized_{false};
    // False when the driver's library is not there: nothing asks it again.
    bool driver_present_ = true;
    std::atomic<int32_t> gpu_temperature_{0};
    std::atomic<double> gpu_usage_{0.0};
    std::atomic<bool> triple_buffering_at_start_{true};
    std::atomic<bool> triple_buffering_configured_{true};
    uint64_t hook_id_ = 0;
    threading::semaphore swap_semaphore_{0, 1};
};

} // namespace krel::gl
