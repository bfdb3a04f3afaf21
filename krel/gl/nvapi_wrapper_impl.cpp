#include "krel/gl/nvapi_wrapper_impl.h"

#include "krel/gl/gl_hooks_impl.h"
#include "krel/gl/nvapi_gsync_impl.h"
#include "krel/log_stream.h"
#include "krel/string_utils.h"

#include <algorithm>
#include <chrono>

namespace krel::gl
{

namespace
{

constexpr const char* module_name = "nvapi";

void log_info(const std::string& text)
{
    log_stream::info(module_name) << text;
}
void log_warning(const std::string& text)
{
    log_stream::warning(module_name) << text;
}
void log_error_text(const std::string& text)
{
    log_stream::error(module_name) << text;
}

// The program's narrow text (UTF-8 on this platform) as UTF-16; invalid
// bytes become U+FFFD.
std::u16string to_utf16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();)
    {
        const auto byte = uint8_t(text[i]);
        uint32_t cp = 0xFFFD;
        size_t length = 1;
        if (byte < 0x80)
            cp = byte;
        else if (byte >= 0xC2 && byte <= 0xF4)
        {
            length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            uint32_t value = byte & (0x3F >> (length - 1));
            bool valid = i + length <= text.size();
            for (size_t k = 1; valid && k < length; ++k)
            {
                const auto next = uint8_t(text[i + k]);
                valid = (next & 0xC0) == 0x80;
                value = (value << 6) | (next & 0x3F);
            }
            const uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            if (valid && value >= minimum && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                cp = value;
            else
                length = 1;
        }
        if (cp >= 0x10000)
        {
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        else
            out += char16_t(cp);
        i += length;
    }
    return out;
}

std::string from_unicode_string(const nvapi::unicode_string& name)
{
    const auto end = std::find(name.begin(), name.end(), u'\0');
    return string_utils::to_narrow(std::u16string(name.begin(), end));
}

} // namespace

nvapi_wrapper::nvapi_wrapper() : nvapi_wrapper(nvapi::get_driver(), options{}) {}

nvapi_wrapper::nvapi_wrapper(std::shared_ptr<nvapi::driver> driver, options settings)
    : driver_(driver ? std::move(driver) : std::make_shared<nvapi::no_driver>()),
      stats_timer_(settings.stats_period_ms)
{
    // The frame-lock object enumerates its boards before NvAPI is initialised.
    gsync_ = std::make_unique<nvapi_gsync>(driver_, settings.start_threads);

    const nvapi::status started = driver_->initialize();
    if (started == nvapi::library_not_found)
    {
        // A machine without the NVIDIA driver (every machine of this
        // platform): said once, and nothing below asks the driver again.
        driver_present_ = false;
        log_info("No NVIDIA driver: NVIDIA driver profiles, G-Sync frame lock and GPU statistics are not "
                 "used (this platform draws with Mesa's software OpenGL).");
    }
    else if (started != nvapi::ok)
        log_error_text("nvapi_wrapper::nvapi_wrapper : NvAPI_Initialize failed.");
    else if (driver_->drs_create_session(session_) != nvapi::ok)
    {
        session_ = 0;
        log_error_text("nvapi_wrapper::nvapi_wrapper : NvAPI_DRS_CreateSession failed.");
    }
    else
        initialized_.store(true);

    refresh_gpu_handles();

    uint32_t value = 0;
    const bool on = get_dword_driver_setting(triple_buffering_setting, value) == nvapi::ok && value == 1;
    triple_buffering_at_start_.store(on);
    triple_buffering_configured_.store(on);

    hook_id_ = gl_hooks::instance()->add_listener(gl_hooks::frame_done,
                                                  [this](gl_hooks::gl_event) { swap_semaphore_.post(); });
    stats_timer_.callback_ = [this] { stats_tick(); };
    if (settings.start_threads)
        stats_timer_.start_timer();
}

nvapi_wrapper::~nvapi_wrapper()
{
    stats_timer_.stop_timer();
    gl_hooks::instance()->remove_listener(hook_id_);
    // Only a session that was made is destroyed: without a driver there is
    // nothing to report at the end of the run.
    if (session_ != 0 && driver_->drs_destroy_session(session_) != nvapi::ok)
        log_warning("nvapi_wrapper::~nvapi_wrapper : NvAPI_DRS_DestroySession failed.");
    session_ = 0;
    gsync_.reset();
}

void nvapi_wrapper::apply_start_up_settings(bool skip_apply_defaults)
{
    if (!skip_apply_defaults)
        apply_default_profile(default_profile_name);
    refresh_triple_buffering_state();
}

void nvapi_wrapper::refresh_gpu_handles()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!driver_present_)
    {
        gpu_handles_.clear();
        return;
    }
    gpu_handles_.assign(nvapi::max_physical_gpus, 0);
    uint32_t count = 0;
    const nvapi::status s = driver_->enum_physical_gpus(gpu_handles_, count);
    if (s != nvapi::ok)
    {
        log_error_text("nvapi_wrapper::refresh_gpu_handles() - NvAPI_EnumPhysicalGPUs() failed.");
        std::string text;
        if (driver_->get_error_message(s, text) != nvapi::ok)
            text = "NvAPI status " + std::to_string(s);
        log_error_text(text);
        gpu_handles_.clear();
        return;
    }
    gpu_handles_.resize(std::min(count, nvapi::max_physical_gpus));
    log_info("nvapi_wrapper::refresh_gpu_handles() - Found " + std::to_string(gpu_handles_.size()) +
             " NVIDIA GPUs.");
}

size_t nvapi_wrapper::get_gpu_count() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return gpu_handles_.size();
}

void nvapi_wrapper::update_gpu_stats()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const bool have_gpus = initialized_.load() && !gpu_handles_.empty();

    int32_t temperature = -1;
    if (have_gpus)
        for (const nvapi::gpu_handle gpu : gpu_handles_)
        {
            nvapi::gpu_thermal_settings settings{};
            settings.version = nvapi::make_version<nvapi::gpu_thermal_settings>(2);
            if (driver_->gpu_get_thermal_settings(gpu, nvapi::thermal_target_all, settings) != nvapi::ok)
                continue;
            const uint32_t sensors = std::min<uint32_t>(settings.count, uint32_t(settings.sensors.size()));
            for (uint32_t i = 0; i < sensors; ++i)
                temperature = std::max(temperature, settings.sensors[i].current_temp);
        }
    gpu_temperature_.store(temperature);

    double usage = -1.0;
    if (have_gpus)
    {
        usage = 0.0;
        for (const nvapi::gpu_handle gpu : gpu_handles_)
        {
            nvapi::gpu_dynamic_pstates_info info{};
            info.version = nvapi::make_version<nvapi::gpu_dynamic_pstates_info>(1);
            if (driver_->gpu_get_dynamic_pstates_info_ex(gpu, info) == nvapi::ok)
                usage = std::max(usage, double(info.utilization[0].percentage));
        }
    }
    gpu_usage_.store(usage);
}

void nvapi_wrapper::stats_tick()
{
    if (swap_semaphore_.wait_for(std::chrono::milliseconds(100)))
        update_gpu_stats();
}

void nvapi_wrapper::full_refresh()
{
    refresh_gpu_handles();
    gsync_->update(true);
    update_gpu_stats();
}

std::string nvapi_wrapper::get_driver_version()
{
    if (!driver_present_)
        return {};
    uint32_t version = 0;
    std::string branch;
    if (driver_->sys_get_driver_and_branch_version(version, branch) != nvapi::ok)
    {
        log_warning("nvapi_wrapper::get_driver_version : NvAPI_SYS_GetDriverAndBranchVersion failed.");
        return {};
    }
    return branch + " - " + std::to_string(version);
}

std::string nvapi_wrapper::get_current_profile_str()
{
    if (!driver_present_)
        return {};
    if (driver_->drs_load_settings(session_) != nvapi::ok)
    {
        log_warning("nvapi_wrapper::get_current_profile_str : NvAPI_DRS_LoadSettings failed.");
        return {};
    }
    nvapi::profile_handle profile = 0;
    if (driver_->drs_get_current_global_profile(session_, profile) != nvapi::ok)
        return {};
    nvapi::drs_profile info{};
    info.version = nvapi::make_version<nvapi::drs_profile>(1);
    const nvapi::status s = driver_->drs_get_profile_info(session_, profile, info);
    if (s == nvapi::ok)
        return from_unicode_string(info.profile_name);
    if (s != nvapi::end_enumeration)
        log_warning("nvapi_wrapper::get_current_profile_str : NvAPI_DRS_EnumProfiles failed.");
    return {};
}

bool nvapi_wrapper::set_global_profile(const std::string& name)
{
    if (!driver_present_)
        return false;
    if (driver_->drs_load_settings(session_) != nvapi::ok)
    {
        log_warning("nvapi_wrapper::set_global_profile : NvAPI_DRS_LoadSettings failed.");
        return false;
    }
    const std::u16string wide = to_utf16(name);
    nvapi::unicode_string driver_name{};
    if (wide.size() >= driver_name.size())
    {
        // The driver's string holds 2047 units and the terminator; a cut name
        // would select another profile.
        log_warning("nvapi_wrapper::set_global_profile : profile name too long (" +
                    std::to_string(wide.size()) + " UTF-16 units).");
        return false;
    }
    std::copy(wide.begin(), wide.end(), driver_name.begin());
    if (driver_->drs_set_current_global_profile(session_, driver_name) != nvapi::ok)
    {
        log_warning("nvapi_wrapper::set_global_profile : NvAPI_DRS_SetCurrentGlobalProfile failed (" + name +
                    ")");
        return false;
    }
    if (driver_->drs_save_settings(session_) != nvapi::ok)
    {
        log_warning("nvapi_wrapper::set_global_profile : NvAPI_DRS_SaveSettings failed.");
        return false;
    }
    // The new profile may carry another triple-buffering value.
    triple_buffering_configured_.store(get_triple_buffering());
    return true;
}

bool nvapi_wrapper::apply_default_profile(const std::string& name)
{
    if (!driver_present_)
        return false;
    bool result = true;
    const std::string current = get_current_profile_str();
    if (current != name)
    {
        log_warning(string_utils::format("Wrong NVIDIA profile '%s'. Overriding...", current.c_str()));
        if (!set_global_profile(name))
        {
            log_error_text("nvapi_wrapper::set_global_profile() failed.");
            result = false;
        }
    }
    const std::string now = get_current_profile_str();
    const std::string text = string_utils::format("Using NVIDIA profile '%s'.", now.c_str());
    if (now != name)
    {
        log_warning(text);
        result = false;
    }
    else
        log_info(text);
    return result;
}

nvapi::status nvapi_wrapper::get_dword_driver_setting(uint32_t id, uint32_t& value)
{
    if (!driver_present_)
        return nvapi::library_not_found;
    nvapi::status s = driver_->drs_load_settings(session_);
    if (s != nvapi::ok)
        log_warning("nvapi_wrapper::get_dword_driver_setting : NvAPI_DRS_LoadSettings failed.");
    else
    {
        nvapi::profile_handle profile = 0;
        s = driver_->drs_get_current_global_profile(session_, profile);
        if (s != nvapi::ok)
            log_warning(
                "nvapi_wrapper::get_dword_driver_setting : NvAPI_DRS_GetCurrentGlobalProfile failed.");
        else
        {
            nvapi::drs_setting setting{};
            setting.version = nvapi::make_version<nvapi::drs_setting>(1);
            s = driver_->drs_get_setting(session_, profile, id, setting);
            if (s == nvapi::ok)
            {
                value = setting.current_value;
                return nvapi::ok;
            }
            // A setting the profile does not hold is an ordinary answer.
            if (s == nvapi::setting_not_found)
                return s;
            log_warning("nvapi_wrapper::set_driver_setting : NvAPI_DRS_GetSetting failed.");
        }
    }
    log_error(s);
    return s;
}

nvapi::status nvapi_wrapper::set_dword_driver_setting(uint32_t id, uint32_t value)
{
    if (!driver_present_)
        return nvapi::library_not_found;
    nvapi::status s = driver_->drs_load_settings(session_);
    if (s != nvapi::ok)
    {
        log_warning("nvapi_wrapper::set_dword_driver_setting : NvAPI_DRS_LoadSettings failed.");
        return s;
    }
    nvapi::drs_setting setting{};
    setting.version = nvapi::make_version<nvapi::drs_setting>(1);
    setting.setting_id = id;
    setting.setting_type = nvapi::drs_dword_type;
    setting.current_value = value;
    nvapi::profile_handle profile = 0;
    s = driver_->drs_get_current_global_profile(session_, profile);
    if (s != nvapi::ok)
    {
        log_warning("nvapi_wrapper::set_dword_driver_setting : NvAPI_DRS_GetCurrentGlobalProfile failed.");
        return s;
    }
    s = driver_->drs_set_setting(session_, profile, setting);
    if (s != nvapi::ok)
    {
        log_warning("nvapi_wrapper::set_dword_driver_setting : NvAPI_DRS_SetSetting failed.");
        return s;
    }
    s = driver_->drs_save_settings(session_);
    if (s != nvapi::ok)
    {
        log_warning("nvapi_wrapper::set_dword_driver_setting : NvAPI_DRS_SaveSettings failed.");
        return s;
    }
    if (id == triple_buffering_setting)
        triple_buffering_configured_.store(get_triple_buffering());
    return nvapi::ok;
}

bool nvapi_wrapper::get_triple_buffering()
{
    uint32_t value = 0;
    return get_dword_driver_setting(triple_buffering_setting, value) == nvapi::ok && value == 1;
}

bool nvapi_wrapper::set_triple_buffering(bool on)
{
    return set_dword_driver_setting(triple_buffering_setting, on ? 1 : 0) == nvapi::ok;
}

bool nvapi_wrapper::refresh_triple_buffering_state()
{
    const bool previous = triple_buffering_at_start_.load();
    const bool on = get_triple_buffering();
    triple_buffering_at_start_.store(on);
    triple_buffering_configured_.store(on);
    return previous;
}

bool nvapi_wrapper::is_restart_required() const
{
    return triple_buffering_configured_.load() != triple_buffering_at_start_.load();
}

nvapi::status nvapi_wrapper::log_error(nvapi::status status)
{
    if (status != nvapi::ok)
    {
        std::string text;
        if (driver_->get_error_message(status, text) != nvapi::ok)
            text = "NvAPI status " + std::to_string(status);
        log_warning("nvapi_wrapper - error : " + text);
    }
    return status;
}

} // namespace krel::gl
