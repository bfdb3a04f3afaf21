#pragma once

// An NvAPI driver played by the tests: GPUs with thermal sensors and
// utilisation, driver-settings profiles with DWORD settings, frame-lock boards
// with GPUs and displays. Every call is recorded by its NvAPI name; any call
// can be made to fail with a chosen status, and one call can be held at a gate
// until the test opens it.

#include "krel/gl/nvapi.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace krel::gl::test
{

class played_nvapi_driver : public nvapi::driver
{
  public:
    struct gpu
    {
        std::vector<int32_t> temperatures; // one per sensor
        uint32_t usage = 0;
    };

    struct profile
    {
        std::u16string name;
        std::map<uint32_t, uint32_t> settings;
    };

    struct board
    {
        nvapi::gsync_handle handle = 0;
        nvapi::gsync_control_params control{};
        std::vector<nvapi::gsync_gpu> gpus;
        std::vector<nvapi::gsync_display> displays;
        nvapi::gsync_status_params status{};
    };

    // One board with one GPU and two displays, the first masterable.
    static board make_board(nvapi::gsync_handle handle, bool first_masterable = true,
                            uint32_t display_count = 2, uint32_t gpu_count = 1)
    {
        board b;
        b.handle = handle;
        b.control.polarity = 1;
        b.control.video_mode = 2;
        b.control.interval = 3;
        for (uint32_t g = 0; g < gpu_count; ++g)
            b.gpus.push_back({0, 0x1000 + handle * 16 + g, 7, 0, 0});
        for (uint32_t d = 0; d < display_count; ++d)
            b.displays.push_back({0, uint32_t(0x100 * handle + d), d == 0 && first_masterable ? 1u : 0u, 0});
        b.status.refresh_rate = 60;
        return b;
    }

    // The test's view of the driver, under its lock.
    std::mutex mutex;
    std::vector<gpu> gpus;
    std::vector<profile> profiles;
    size_t current_profile = 0;
    std::vector<board> boards;
    uint32_t driver_version = 53698;
    std::string branch = "r535_00";
    std::map<std::string, nvapi::status> failures; // NvAPI name -> status it returns
    std::vector<std::string> calls;
    std::vector<std::vector<nvapi::gsync_display>> sync_settings; // every SetSyncStateSettings
    std::vector<nvapi::gsync_control_params> control_writes;      // every SetControlParameters
    std::u16string last_profile_request;

    int count(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count(calls.begin(), calls.end(), name));
    }
    std::vector<std::string> take_calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(calls, {});
    }
    // Waits until the call was made `times` times in all; the limit only
    // keeps a broken test from hanging.
    bool wait_for_call(const std::string& name, int times)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed_.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return std::count(calls.begin(), calls.end(), name) >= times; });
    }
    // Holds the next calls of that name until open_gate().
    void close_gate(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        gated_ = name;
        gate_open_ = false;
    }
    void open_gate()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            gate_open_ = true;
        }
        changed_.notify_all();
    }

    nvapi::status initialize() override { return enter("NvAPI_Initialize"); }
    nvapi::status get_error_message(nvapi::status code, std::string& text) override
    {
        text = std::string("played ") + nvapi::status_name(code);
        return nvapi::ok;
    }
    nvapi::status sys_get_driver_and_branch_version(uint32_t& version, std::string& branch_text) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const nvapi::status s = enter_locked("NvAPI_SYS_GetDriverAndBranchVersion", lock);
        if (s == nvapi::ok)
            version = driver_version, branch_text = branch;
        return s;
    }
    nvapi::status enum_physical_gpus(std::span<nvapi::gpu_handle> handles, uint32_t& count) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const nvapi::status s = enter_locked("NvAPI_EnumPhysicalGPUs", lock);
        if (s != nvapi::ok)
            return s;
        for (size_t i = 0; i < std::min(handles.size(), gpus.size()); ++i)
            handles[i] = i + 1;
        count = uint32_t(gpus.size());
        return s;
    }
    nvapi::status gpu_get_thermal_settings(nvapi::gpu_handle handle, uint32_t sensor,
                                           nvapi::gpu_thermal_settings& settings) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        nvapi::status s = enter_locked("NvAPI_GPU_GetThermalSettings", lock);
        if (s == nvapi::ok)
            s = enter_locked("NvAPI_GPU_GetThermalSettings " + std::to_string(handle), lock, false);
        if (s != nvapi::ok || handle == 0 || handle > gpus.size())
            return s != nvapi::ok ? s : nvapi::invalid_handle;
        if (sensor != nvapi::thermal_target_all ||
            settings.version != nvapi::make_version<nvapi::gpu_thermal_settings>(2))
            return nvapi::invalid_argument;
        const gpu& g = gpus[handle - 1];
        settings.count = uint32_t(std::min(g.temperatures.size(), settings.sensors.size()));
        for (size_t i = 0; i < settings.count; ++i)
            settings.sensors[i].current_temp = g.temperatures[i];
        return s;
    }
    nvapi::status gpu_get_dynamic_pstates_info_ex(nvapi::gpu_handle handle,
                                                  nvapi::gpu_dynamic_pstates_info& info) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        nvapi::status s = enter_locked("NvAPI_GPU_GetDynamicPstatesInfoEx", lock);
        if (s == nvapi::ok)
            s = enter_locked("NvAPI_GPU_GetDynamicPstatesInfoEx " + std::to_string(handle), lock, false);
        if (s != nvapi::ok || handle == 0 || handle > gpus.size())
            return s != nvapi::ok ? s : nvapi::invalid_handle;
        info.utilization[0] = {1, gpus[handle - 1].usage};
        info.utilization[1] = {1, 99}; // the frame buffer domain, never read
        return s;
    }

    nvapi::status drs_create_session(nvapi::session_handle& session) override
    {
        const nvapi::status s = enter("NvAPI_DRS_CreateSession");
        if (s == nvapi::ok)
            session = 0x5e55;
        return s;
    }
    nvapi::status drs_destroy_session(nvapi::session_handle session) override
    {
        return session == 0x5e55 ? enter("NvAPI_DRS_DestroySession") : nvapi::invalid_handle;
    }
    nvapi::status drs_load_settings(nvapi::session_handle session) override
    {
        return session == 0x5e55 ? enter("NvAPI_DRS_LoadSettings") : nvapi::invalid_handle;
    }
    nvapi::status drs_save_settings(nvapi::session_handle session) override
    {
        return session == 0x5e55 ? enter("NvAPI_DRS_SaveSettings") : nvapi::invalid_handle;
    }
    nvapi::status drs_get_current_global_profile(nvapi::session_handle,
                                                 nvapi::profile_handle& handle) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const nvapi::status s = enter_locked("NvAPI_DRS_GetCurrentGlobalProfile", lock);
        if (s == nvapi::ok)
            handle = current_profile + 1;
        return s;
    }
    nvapi::status drs_set_current_global_profile(nvapi::session_handle,
                                                 const nvapi::unicode_string& name) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const nvapi::status s = enter_locked("NvAPI_DRS_SetCurrentGlobalProfile", lock);
        last_profile_request.assign(name.data(), std::find(name.begin(), name.end(), u'\0'));
        if (s != nvapi::ok)
            return s;
        for (size_t i = 0; i < profiles.size(); ++i)
            if (profiles[i].name == last_profile_request)
            {
                current_profile = i;
                return nvapi::ok;
            }
        return -163; // NVAPI_PROFILE_NOT_FOUND
    }
    nvapi::status drs_get_profile_info(nvapi::session_handle, nvapi::profile_handle handle,
                                       nvapi::drs_profile& info) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const nvapi::status s = enter_locked("NvAPI_DRS_GetProfileInfo", lock);
        if (s != nvapi::ok || handle == 0 || handle > profiles.size())
            return s != nvapi::ok ? s : nvapi::invalid_handle;
        if (info.version != nvapi::make_version<nvapi::drs_profile>(1))
            return nvapi::incompatible_struct_version;
        const std::u16string& name = profiles[handle - 1].name;
        std::copy_n(name.begin(), std::min(name.size(), info.profile_name.size() - 1),
                    info.profile_name.begin());
        return s;
    }
    nvapi::status drs_get_setting(nvapi::session_handle, nvapi::profile_handle handle, uint32_t id,
                                  nvapi::drs_setting& setting) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const nvapi::status s = enter_locked("NvAPI_DRS_GetSetting", lock);
        if (s != nvapi::ok || handle == 0 || handle > profiles.size())
            return s != nvapi::ok ? s : nvapi::invalid_handle;
        const auto found = profiles[handle - 1].settings.find(id);
        if (found == profiles[handle - 1].settings.end())
            return nvapi::setting_not_found;
        setting.setting_id = id;
        setting.current_value = found->second;
        return s;
    }
    nvapi::status drs_set_setting(nvapi::session_handle, nvapi::profile_handle handle,
                                  const nvapi::drs_setting& setting) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const nvapi::status s = enter_locked("NvAPI_DRS_SetSetting", lock);
        if (s != nvapi::ok || handle == 0 || handle > profiles.size())
            return s != nvapi::ok ? s : nvapi::invalid_handle;
        if (setting.setting_type != nvapi::drs_dword_type)
            return nvapi::invalid_argument;
        profiles[handle - 1].settings[setting.setting_id] = setting.current_value;
        return s;
    }

    nvapi::status gsync_enum_sync_devices(std::span<nvapi::gsync_handle> handles, uint32_t& count) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const nvapi::status s = enter_locked("NvAPI_GSync_EnumSyncDevices", lock);
        if (s != nvapi::ok)
            return s;
        if (boards.empty())
            return nvapi::nvidia_device_not_found;
        for (size_t i = 0; i < std::min(handles.size(), boards.size()); ++i)
            handles[i] = boards[i].handle;
        count = uint32_t(boards.size());
        return s;
    }
    nvapi::status gsync_get_control_parameters(nvapi::gsync_handle device,
                                               nvapi::gsync_control_params& params) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const nvapi::status s = enter_locked("NvAPI_GSync_GetControlParameters", lock);
        board* b = s == nvapi::ok ? find(device) : nullptr;
        if (!b)
            return s != nvapi::ok ? s : nvapi::invalid_handle;
        if (params.version != nvapi::make_version<nvapi::gsync_control_params>(1))
            return nvapi::incompatible_struct_version;
        params = b->control;
        return s;
    }
    nvapi::status gsync_set_control_parameters(nvapi::gsync_handle device,
                                               nvapi::gsync_control_params& params) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const nvapi::status s = enter_locked("NvAPI_GSync_SetControlParameters", lock);
        control_writes.push_back(params);
        board* b = s == nvapi::ok ? find(device) : nullptr;
        if (!b)
            return s != nvapi::ok ? s : nvapi::invalid_handle;
        b->control = params;
        return s;
    }
    nvapi::status gsync_get_topology(nvapi::gsync_handle device, uint32_t* gpu_count,
                                     nvapi::gsync_gpu* gpu_entries, uint32_t* display_count,
                                     nvapi::gsync_display* displays) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const nvapi::status s = enter_locked("NvAPI_GSync_GetTopology", lock);
        board* b = s == nvapi::ok ? find(device) : nullptr;
        if (!b)
            return s != nvapi::ok ? s : nvapi::invalid_handle;
        if (gpu_entries)
        {
            if (gpu_entries[0].version != nvapi::make_version<nvapi::gsync_gpu>(1))
                return nvapi::incompatible_struct_version;
            std::copy_n(b->gpus.begin(), std::min<size_t>(*gpu_count, b->gpus.size()), gpu_entries);
        }
        if (displays)
        {
            if (displays[0].version != nvapi::make_version<nvapi::gsync_display>(1))
                return nvapi::incompatible_struct_version;
            std::copy_n(b->displays.begin(), std::min<size_t>(*display_count, b->displays.size()), displays);
        }
        *gpu_count = uint32_t(b->gpus.size());
        *display_count = uint32_t(b->displays.size());
        return s;
    }
    nvapi::status gsync_set_sync_state_settings(uint32_t display_count, const nvapi::gsync_display* displays,
                                                uint32_t flags) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const nvapi::status s = enter_locked("NvAPI_GSync_SetSyncStateSettings", lock);
        sync_settings.emplace_back(displays, displays + display_count);
        if (s != nvapi::ok)
            return s;
        for (board& b : boards)
        {
            for (nvapi::gsync_display& d : b.displays)
            {
                d.sync_state = nvapi::gsync_display_unsynced;
                for (uint32_t i = 0; i < display_count; ++i)
                    if (displays[i].display_id == d.display_id)
                        d.sync_state = displays[i].sync_state;
            }
            for (nvapi::gsync_gpu& g : b.gpus)
                g.is_synced = display_count > 0 ? 1 : 0;
        }
        return s;
    }
    nvapi::status gsync_get_status_parameters(nvapi::gsync_handle device,
                                              nvapi::gsync_status_params& params) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        const nvapi::status s = enter_locked("NvAPI_GSync_GetStatusParameters", lock);
        board* b = s == nvapi::ok ? find(device) : nullptr;
        if (!b)
            return s != nvapi::ok ? s : nvapi::invalid_handle;
        params = b->status;
        return s;
    }

  private:
    nvapi::status enter(const std::string& name)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return enter_locked(name, lock);
    }
    // Records the call, holds it at the gate, and answers an injected failure.
    nvapi::status enter_locked(const std::string& name, std::unique_lock<std::mutex>& lock,
                               bool record = true)
    {
        if (record)
            calls.push_back(name);
        changed_.notify_all();
        if (name == gated_)
            changed_.wait(lock, [this] { return gate_open_; });
        const auto failure = failures.find(name);
        return failure == failures.end() ? nvapi::ok : failure->second;
    }
    board* find(nvapi::gsync_handle device)
    {
        for (board& b : boards)
            if (b.handle == device)
                return &b;
        return nullptr;
    }

    std::condition_variable changed_;
    std::string gated_;
    bool gate_open_ = true;
};

} // namespace krel::gl::test
