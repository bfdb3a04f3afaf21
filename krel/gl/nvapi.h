#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

// The NVIDIA driver interfaces the program calls (NvAPI: GPU enumeration,
// driver-settings profiles, frame lock; the legacy control-panel library
// "nvcpl.dll"), in the shapes the wrappers expect of them. This platform has
// no NVIDIA driver: the installed driver is one that behaves as a machine
// without it (NvAPI_Initialize fails, the frame-lock enumeration answers
// "no device", the control-panel library does not load), so the program takes
// its own no-driver paths. Tests install drivers of their own that play GPUs,
// profiles, sync boards and displays.
namespace krel::gl::nvapi
{

using status = int32_t;
inline constexpr status ok = 0;
inline constexpr status error = -1;
inline constexpr status library_not_found = -2;
inline constexpr status no_implementation = -3;
inline constexpr status api_not_initialized = -4;
inline constexpr status invalid_argument = -5;
inline constexpr status nvidia_device_not_found = -6;
inline constexpr status end_enumeration = -7;
inline constexpr status invalid_handle = -8;
inline constexpr status incompatible_struct_version = -9;
inline constexpr status setting_not_found = -160;

// The driver's symbolic name of a status ("NVAPI_ERROR" for unknown codes).
const char* status_name(status code);

// Opaque driver handles; 0 is none.
using gpu_handle = uint64_t;
using gsync_handle = uint64_t;
using session_handle = uint64_t;
using profile_handle = uint64_t;

inline constexpr uint32_t max_physical_gpus = 64;
inline constexpr uint32_t max_gsync_devices = 4;

// A structure's version word as the driver checks it: its size, and the
// version number in the high half.
template <typename T> constexpr uint32_t make_version(uint32_t number)
{
    return uint32_t(sizeof(T)) | (number << 16);
}

// The driver's Unicode string: 2048 UTF-16 units, terminator included.
using unicode_string = std::array<char16_t, 2048>;

// NVDRS_PROFILE, version 1.
struct drs_profile
{
    uint32_t version = 0;
    unicode_string profile_name{};
    uint32_t gpu_support = 0;
    uint32_t is_predefined = 0;
    uint32_t number_of_apps = 0;
    uint32_t number_of_settings = 0;
};

inline constexpr uint32_t drs_dword_type = 0;

// NVDRS_SETTING, version 1, for DWORD settings.
struct drs_setting
{
    uint32_t version = 0;
    uint32_t setting_id = 0;
    uint32_t setting_type = drs_dword_type;
    uint32_t current_value = 0;
    uint32_t is_current_predefined = 0;
};

// NV_GPU_THERMAL_SETTINGS, version 2.
struct gpu_thermal_settings
{
    struct sensor
    {
        int32_t controller = 0;
        int32_t default_min_temp = 0;
        int32_t default_max_temp = 0;
        int32_t current_temp = 0;
        int32_t target = 0;
    };
    uint32_t version = 0;
    uint32_t count = 0;
    std::array<sensor, 3> sensors{};
};
// The sensor index that asks for every thermal target.
inline constexpr uint32_t thermal_target_all = 15;

// NV_GPU_DYNAMIC_PSTATES_INFO_EX, version 1; domain 0 is the graphics engine.
struct gpu_dynamic_pstates_info
{
    struct domain
    {
        uint32_t is_present = 0;
        uint32_t percentage = 0;
    };
    uint32_t version = 0;
    uint32_t flags = 0;
    std::array<domain, 8> utilization{};
};

// Sync sources and display sync states of the frame-lock boards.
inline constexpr uint32_t gsync_source_vsync = 0;
inline constexpr uint32_t gsync_source_house_sync = 1;
inline constexpr uint32_t gsync_display_unsynced = 0;
inline constexpr uint32_t gsync_display_slave = 1;
inline constexpr uint32_t gsync_display_master = 2;

// NV_GSYNC_CONTROL_PARAMS, version 1.
struct gsync_control_params
{
    uint32_t version = 0;
    uint32_t polarity = 0;
    uint32_t video_mode = 0;
    uint32_t interval = 0;
    uint32_t source = gsync_source_vsync;
    uint32_t interlace_mode = 0;
    uint32_t sync_skew_lines = 0;
    uint32_t sync_skew_pixels = 0;
    uint32_t startup_delay_lines = 0;
    uint32_t startup_delay_pixels = 0;
};

// NV_GSYNC_GPU, version 1.
struct gsync_gpu
{
    uint32_t version = 0;
    gpu_handle gpu = 0;
    uint32_t connector = 0;
    gpu_handle proxy_gpu = 0;
    uint32_t is_synced = 0;
};

// NV_GSYNC_DISPLAY, version 1.
struct gsync_display
{
    uint32_t version = 0;
    uint32_t display_id = 0;
    uint32_t is_masterable = 0;
    uint32_t sync_state = gsync_display_unsynced;
};

// NV_GSYNC_STATUS_PARAMS, version 1; the incoming house-sync rate is in
// units of 0.0001 Hz.
struct gsync_status_params
{
    uint32_t version = 0;
    uint32_t refresh_rate = 0;
    std::array<uint32_t, 2> rj45_io{};
    std::array<uint32_t, 2> rj45_ethernet{};
    uint32_t house_sync_incoming = 0;
    uint32_t house_sync = 0;
};

// The NvAPI entry points the program calls. Each returns a status; outputs
// are written only on success. Calls may come from several threads at once.
class driver
{
  public:
    virtual ~driver() = default;

    virtual status initialize() = 0;
    virtual status get_error_message(status code, std::string& text) = 0;
    virtual status sys_get_driver_and_branch_version(uint32_t& driver_version, std::string& branch) = 0;
    // Fills at most handles.size() entries; count is the number of GPUs.
    virtual status enum_physical_gpus(std::span<gpu_handle> handles, uint32_t& count) = 0;
    virtual status gpu_get_thermal_settings(gpu_handle gpu, uint32_t sensor_index,
                                            gpu_thermal_settings& settings) = 0;
    virtual status gpu_get_dynamic_pstates_info_ex(gpu_handle gpu, gpu_dynamic_pstates_info& info) = 0;

    virtual status drs_create_session(session_handle& session) = 0;
    virtual status drs_destroy_session(session_handle session) = 0;
    virtual status drs_load_settings(session_handle session) = 0;
    virtual status drs_save_settings(session_handle session) = 0;
    virtual status drs_get_current_global_profile(session_handle session, profile_handle& profile) = 0;
    virtual status drs_set_current_global_profile(session_handle session, const unicode_string& name) = 0;
    virtual status drs_get_profile_info(session_handle session, profile_handle profile,
                                        drs_profile& info) = 0;
    virtual status drs_get_setting(session_handle session, profile_handle profile, uint32_t setting_id,
                                   drs_setting& setting) = 0;
    virtual status drs_set_setting(session_handle session, profile_handle profile,
                                   const drs_setting& setting) = 0;

    // Fills at most handles.size() entries; count is the number of boards.
    virtual status gsync_enum_sync_devices(std::span<gsync_handle> handles, uint32_t& count) = 0;
    virtual status gsync_get_control_parameters(gsync_handle device, gsync_control_params& params) = 0;
    virtual status gsync_set_control_parameters(gsync_handle device, gsync_control_params& params) = 0;
    // Without arrays the counts are set; with them at most the given counts
    // of entries are filled and the counts set to the board's numbers.
    virtual status gsync_get_topology(gsync_handle device, uint32_t* gpu_count, gsync_gpu* gpus,
                                      uint32_t* display_count, gsync_display* displays) = 0;
    virtual status gsync_set_sync_state_settings(uint32_t display_count, const gsync_display* displays,
                                                 uint32_t flags) = 0;
    virtual status gsync_get_status_parameters(gsync_handle device, gsync_status_params& params) = 0;
};

// The driver of a machine without an NVIDIA driver.
class no_driver : public driver
{
  public:
    status initialize() override { return library_not_found; }
    status get_error_message(status code, std::string& text) override;
    status sys_get_driver_and_branch_version(uint32_t&, std::string&) override { return api_not_initialized; }
    status enum_physical_gpus(std::span<gpu_handle>, uint32_t&) override { return api_not_initialized; }
    status gpu_get_thermal_settings(gpu_handle, uint32_t, gpu_thermal_settings&) override
    {
        return api_not_initialized;
    }
    status gpu_get_dynamic_pstates_info_ex(gpu_handle, gpu_dynamic_pstates_info&) override
    {
        return api_not_initialized;
    }
    status drs_create_session(session_handle&) override { return api_not_initialized; }
    status drs_destroy_session(session_handle) override { return api_not_initialized; }
    status drs_load_settings(session_handle) override { return api_not_initialized; }
    status drs_save_settings(session_handle) override { return api_not_initialized; }
    status drs_get_current_global_profile(session_handle, profile_handle&) override
    {
        return api_not_initialized;
    }
    status drs_set_current_global_profile(session_handle, const unicode_string&) override
    {
        return api_not_initialized;
    }
    status drs_get_profile_info(session_handle, profile_handle, drs_profile&) override
    {
        return api_not_initialized;
    }
    status drs_get_setting(session_handle, profile_handle, uint32_t, drs_setting&) override
    {
        return api_not_initialized;
    }
    status drs_set_setting(session_handle, profile_handle, const drs_setting&) override
    {
        return api_not_initialized;
    }
    status gsync_enum_sync_devices(std::span<gsync_handle>, uint32_t&) override
    {
        return nvidia_device_not_found;
    }
    status gsync_get_control_parameters(gsync_handle, gsync_control_params&) override
    {
        return nvidia_device_not_found;
    }
    status gsync_set_control_parameters(gsync_handle, gsync_control_params&) override
    {
        return nvidia_device_not_found;
    }
    status gsync_get_topology(gsync_handle, uint32_t*, gsync_gpu*, uint32_t*, gsync_display*) override
    {
        return nvidia_device_not_found;
    }
    status gsync_set_sync_state_settings(uint32_t, const gsync_display*, uint32_t) override
    {
        return nvidia_device_not_found;
    }
    status gsync_get_status_parameters(gsync_handle, gsync_status_params&) override
    {
        return nvidia_device_not_found;
    }
};

// The driver the wrappers take when they are made; null installs the
// no-driver one again.
std::shared_ptr<driver> get_driver();
void set_driver(std::shared_ptr<driver> installed);

// The legacy control-panel library, once loaded.
class nvcpl_library
{
  public:
    virtual ~nvcpl_library() = default;
    // Whether the library exports the entry point of that name.
    virtual bool has_entry(const std::string& name) const = 0;
    // NvCplGetThermalSettings: false when the library has no reading.
    virtual bool get_thermal_settings(uint32_t monitor, int32_t& core, int32_t& ambient, int32_t& upper) = 0;
};

// Loads a library by file name; null when it cannot be loaded. The machine's
// loader finds no NVIDIA library; tests install one of their own (null
// restores the machine's).
using nvcpl_loader = std::function<std::shared_ptr<nvcpl_library>(const std::string& file_name)>;
void set_nvcpl_loader(nvcpl_loader loader);
std::shared_ptr<nvcpl_library> load_nvcpl(const std::string& file_name);

} // namespace krel::gl::nvapi
