#include "krel/gl/nvapi_gsync_impl.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/gl_hooks_impl.h"
#include "krel/log_stream.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace krel::gl
{

namespace
{

constexpr const char* module_name = "nv_sync";

void log_info(const std::string& text)
{
    log_stream::info(module_name) << text;
}

void log_warning(const std::string& text)
{
    log_stream::warning(module_name) << text;
}

} // namespace

std::atomic<bool> nvapi_gsync::not_found_reported_{false};

void nvapi_gsync::forget_reports()
{
    not_found_reported_.store(false);
}

nvapi_gsync::nvapi_gsync() : nvapi_gsync(nvapi::get_driver(), true) {}

nvapi_gsync::nvapi_gsync(std::shared_ptr<nvapi::driver> driver, bool auto_update)
    : timer(0), driver_(driver ? std::move(driver) : std::make_shared<nvapi::no_driver>()),
      auto_update_(auto_update)
{
    handles_.reserve(max_devices);
    update(true);
    if (auto_update_)
        start_timer();
    hook_id_ = gl_hooks::instance()->add_listener(gl_hooks::frame_done,
                                                  [this](gl_hooks::gl_event) { swap_semaphore_.post(); });
}

nvapi_gsync::~nvapi_gsync()
{
    // The tick calls into this object: it ends before anything goes.
    stop_timer();
    gl_hooks::instance()->remove_listener(hook_id_);
}

void nvapi_gsync::report_failure(const std::string& text, bool throttled)
{
    if (throttled)
        KREL_LOG_THROTTLED(60'000, log_level_warning, module_name, text);
    else
        log_warning(text);
}

void nvapi_gsync::update(bool full)
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    if (full)
    {
        state_ = sync_state{};
        handles_.assign(max_devices, 0);
        uint32_t count = 0;
        const nvapi::status result = driver_->gsync_enum_sync_devices(handles_, count);
        if (result == nvapi::nvidia_device_not_found)
        {
            handles_.clear();
            if (!not_found_reported_.exchange(true))
                detail::log_repeated(log_level_info, module_name, "No nVidia GSync Devices found.");
            return;
        }
        if (result != nvapi::ok)
        {
            handles_.clear();
            return;
        }
        if (count > max_devices && !boards_reported_.exchange(true))
            log_warning("The driver reports " + std::to_string(count) + " sync boards; only the first " +
                        std::to_string(max_devices) + " are used.");
        count = std::min(count, max_devices);
        handles_.resize(count);
        state_.device_count = count;
        if (count == 0)
            return;
        nvapi::status s = query_control_parameters(state_, handles_.data(), count);
        if (s != nvapi::ok)
            return report_failure("update_control_parameters  failed with error code :" + std::to_string(s),
                                  false);
        s = query_topology(state_, handles_.data(), count);
        if (s != nvapi::ok)
            return report_failure("update_topology  failed with error code :" + std::to_string(s), false);
        s = query_status(handles_[0], status_params_);
        if (s != nvapi::ok)
            return report_failure("update_status  failed with error code :" + std::to_string(s), false);
        update_derived_status();
        return;
    }

    // The tick's update: the boards of the last full update, read into a
    // copy that replaces the stored state only when every query got through,
    // so set_sync always finds complete display entries.
    if (state_.device_count == 0 || handles_.empty())
        return;
    in_tick_update_ = true;
    sync_state next = state_;
    next.display_count = 0;
    next.displays = {};
    for (device_record& device : next.devices)
        device.gpu_count = 0;
    nvapi::gsync_status_params params = status_params_;
    const uint32_t count = uint32_t(handles_.size());
    nvapi::status s = query_control_parameters(next, handles_.data(), count);
    if (s == nvapi::ok)
        s = query_topology(next, handles_.data(), count);
    if (s == nvapi::ok)
        s = query_status(handles_[0], params);
    in_tick_update_ = false;
    if (s != nvapi::ok)
        return;
    state_ = next;
    status_params_ = params;
    update_derived_status();
}

void nvapi_gsync::update_derived_status()
{
    bool synced = false;
    for (uint32_t d = 0; d < state_.device_count; ++d)
        for (uint32_t g = 0; g < state_.devices[d].gpu_count; ++g)
            synced = synced || state_.devices[d].gpus[g].synced;
    std::lock_guard<std::recursive_mutex> lock(status_mutex_);
    status_.synced = synced;
    status_.house_sync_rate = state_.device_count > 0 && status_params_.house_sync != 0
                                  ? double(status_params_.house_sync_incoming) / 10000.0
                                  : 0.0;
    status_.house_sync_source = state_.device_count > 0 && state_.devices[0].control.source == 1;
}

nvapi::status nvapi_gsync::update_control_parameters(const nvapi::gsync_handle* handles, uint32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    return query_control_parameters(state_, handles, count);
}

nvapi::status nvapi_gsync::query_control_parameters(sync_state& state, const nvapi::gsync_handle* handles,
                                                    uint32_t count)
{
    for (uint32_t i = 0; i < std::min(count, max_devices); ++i)
    {
        nvapi::gsync_control_params params{};
        params.version = nvapi::make_version<nvapi::gsync_control_params>(1);
        const nvapi::status s = driver_->gsync_get_control_parameters(handles[i], params);
        if (s != nvapi::ok)
        {
            report_failure("failed to query control parameters, error code :" + std::to_string(s),
                           in_tick_update_);
            return s;
        }
        nvapi::gsync_control_params& stored = state.devices[i].control;
        stored.polarity = params.polarity;
        stored.video_mode = params.video_mode;
        stored.interval = params.interval;
        stored.source = params.source;
    }
    return nvapi::ok;
}

nvapi::status nvapi_gsync::update_topology(const nvapi::gsync_handle* handles, uint32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    return query_topology(state_, handles, count);
}

nvapi::status nvapi_gsync::query_topology(sync_state& state, const nvapi::gsync_handle* handles,
                                          uint32_t count)
{
    if (count == 0)
    {
        state.display_count = 0;
        return nvapi::ok;
    }
    uint32_t displays = 0;
    bool over_bounds = false;
    for (uint32_t i = 0; i < std::min(count, max_devices); ++i)
    {
        uint32_t gpu_count = 0;
        uint32_t display_count = 0;
        nvapi::status s =
            driver_->gsync_get_topology(handles[i], &gpu_count, nullptr, &display_count, nullptr);
        std::vector<nvapi::gsync_gpu> gpus(gpu_count);
        std::vector<nvapi::gsync_display> board_displays(display_count);
        if (s == nvapi::ok)
        {
            if (!gpus.empty())
                gpus[0].version = nvapi::make_version<nvapi::gsync_gpu>(1);
            if (!board_displays.empty())
                board_displays[0].version = nvapi::make_version<nvapi::gsync_display>(1);
            state.devices[i].handle = handles[i];
            s = driver_->gsync_get_topology(handles[i], &gpu_count, gpus.empty() ? nullptr : gpus.data(),
                                            &display_count,
                                            board_displays.empty() ? nullptr : board_displays.data());
        }
        if (s != nvapi::ok)
        {
            report_failure("update_topology failed getting topology, error code :" + std::to_string(s),
                           in_tick_update_);
            return s;
        }
        // The driver's counts are trusted only as far as the arrays it filled
        // and the stored state reach.
        gpu_count = std::min<uint32_t>(gpu_count, uint32_t(gpus.size()));
        display_count = std::min<uint32_t>(display_count, uint32_t(board_displays.size()));
        device_record& device = state.devices[i];
        device.gpu_count = std::min(gpu_count, max_gpus_per_device);
        over_bounds = over_bounds || gpu_count > max_gpus_per_device;
        for (uint32_t g = 0; g < device.gpu_count; ++g)
        {
            device.gpus[g].gpu = gpus[g].gpu;
            device.gpus[g].connector = gpus[g].connector;
            device.gpus[g].proxy_gpu = gpus[g].proxy_gpu;
            device.gpus[g].synced = gpus[g].is_synced != 0;
        }
        for (uint32_t d = 0; d < display_count; ++d)
        {
            if (displays == max_displays)
            {
                over_bounds = true;
                break;
            }
            display_entry& entry = state.displays[displays++];
            entry.display_id = board_displays[d].display_id;
            entry.masterable = board_displays[d].is_masterable != 0;
            entry.sync_state = board_displays[d].sync_state;
        }
    }
    state.display_count = displays;
    if (over_bounds && !entries_reported_.exchange(true))
        log_warning("The sync boards report more than " + std::to_string(max_gpus_per_device) +
                    " GPUs per board or " + std::to_string(max_displays) +
                    " displays in all; only those are used.");
    return nvapi::ok;
}

nvapi::status nvapi_gsync::update_status(nvapi::gsync_handle handle)
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    return query_status(handle, status_params_);
}

nvapi::status nvapi_gsync::query_status(nvapi::gsync_handle handle, nvapi::gsync_status_params& params)
{
    nvapi::gsync_status_params read{};
    read.version = nvapi::make_version<nvapi::gsync_status_params>(1);
    const nvapi::status s = driver_->gsync_get_status_parameters(handle, read);
    if (s != nvapi::ok)
    {
        report_failure("update_status failed querying status parameters, error code :" + std::to_string(s),
                       in_tick_update_);
        return s;
    }
    params = read;
    return s;
}

bool nvapi_gsync::set_sync(bool enable, bool master)
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    if (enable)
    {
        std::vector<nvapi::gsync_display> displays(state_.display_count);
        bool made_master = false;
        for (uint32_t i = 0; i < state_.display_count; ++i)
        {
            displays[i].display_id = state_.displays[i].display_id;
            if (master && !made_master && state_.displays[i].masterable)
            {
                displays[i].sync_state = nvapi::gsync_display_master;
                made_master = true;
            }
            else
                displays[i].sync_state = nvapi::gsync_display_slave;
        }
        if (!displays.empty())
            displays[0].version = nvapi::make_version<nvapi::gsync_display>(1);
        log_stream::info() << "Activating GSYNC as : " << (made_master ? "master" : "slave");
        const nvapi::status s = driver_->gsync_set_sync_state_settings(
            uint32_t(displays.size()), displays.empty() ? nullptr : displays.data(), 0);
        if (s != nvapi::ok)
        {
            log_warning("set_sync enable failed with error code :" + std::to_string(s));
            return false;
        }
        // Frame lock always starts on the master's vertical sync.
        set_external_source(false);
    }
    else
    {
        bool synced_on_house_sync = false;
        {
            std::lock_guard<std::recursive_mutex> status_lock(status_mutex_);
            synced_on_house_sync = status_.synced && status_.house_sync_source;
        }
        if (synced_on_house_sync)
            set_external_source(false);
        const nvapi::status s = driver_->gsync_set_sync_state_settings(0, nullptr, 0);
        if (s != nvapi::ok)
        {
            log_warning("set_sync disable failed with error code :" + std::to_string(s));
            return false;
        }
    }
    log_info(std::string("set_sync to new state :") + (enable ? "1" : "0"));
    update(true);
    return true;
}

bool nvapi_gsync::set_external_source(bool house_sync)
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    std::array<nvapi::gsync_handle, max_devices> boards{};
    uint32_t count = 0;
    const nvapi::status found = driver_->gsync_enum_sync_devices(boards, count);
    if (found == nvapi::nvidia_device_not_found || (found == nvapi::ok && count == 0))
    {
        log_info("nVidia GSync Devices not found");
        return false;
    }
    if (found != nvapi::ok)
        return false;

    // What the last full update read, with the new source; the other fields zero.
    const nvapi::gsync_control_params& stored = state_.devices[0].control;
    nvapi::gsync_control_params params{};
    params.version = nvapi::make_version<nvapi::gsync_control_params>(1);
    params.polarity = stored.polarity;
    params.video_mode = stored.video_mode;
    params.interval = stored.interval;
    params.source = house_sync ? nvapi::gsync_source_house_sync : nvapi::gsync_source_vsync;
    const nvapi::status s = driver_->gsync_set_control_parameters(boards[0], params);
    if (s != nvapi::ok)
    {
        log_warning("set_external_source failed with error code :" + std::to_string(s) +
                    "- please verify sync is enabled and active before setting to external ");
        return false;
    }
    state_.devices[0].control.source = params.source;
    if (house_sync)
        log_info("enabling external Genlock (BNC), please be patient it might take a few seconds (up to a "
                 "minute)");
    return true;
}

void nvapi_gsync::set_auto_update(bool on)
{
    std::lock_guard<std::mutex> switching(auto_update_mutex_);
    {
        std::lock_guard<std::recursive_mutex> lock(status_mutex_);
        if (on == auto_update_)
            return;
        auto_update_ = on;
    }
    // Started and stopped without status_mutex_: the tick's update takes it,
    // and stopping waits for the tick to end.
    if (on)
        start_timer();
    else
        stop_timer();
}

bool nvapi_gsync::get_auto_update() const
{
    std::lock_guard<std::recursive_mutex> lock(status_mutex_);
    return auto_update_;
}

void nvapi_gsync::on_timer()
{
    if (!swap_semaphore_.wait_for(std::chrono::milliseconds(100)))
        return;
    const double now = timing::get_precise_time_s();
    if (now < next_update_time_)
        return;
    if (!config_singleton::instance()->get_stutter_fix_v1())
        update(false);
    next_update_time_ = now + 1.0;
}

bool nvapi_gsync::is_synced() const
{
    std::lock_guard<std::recursive_mutex> lock(status_mutex_);
    return status_.synced;
}

bool nvapi_gsync::is_house_sync_source() const
{
    std::lock_guard<std::recursive_mutex> lock(status_mutex_);
    return status_.house_sync_source;
}

double nvapi_gsync::get_house_sync_rate() const
{
    std::lock_guard<std::recursive_mutex> lock(status_mutex_);
    return status_.house_sync_rate;
}

nvapi_gsync::sync_state nvapi_gsync::get_sync_state() const
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    return state_;
}

nvapi::gsync_status_params nvapi_gsync::get_status_parameters() const
{
    std::lock_guard<std::recursive_mutex> lock(state_mutex_);
    return status_params_;
}

} // namespace krel::gl
