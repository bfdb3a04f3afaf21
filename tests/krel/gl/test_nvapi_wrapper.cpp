// NVIDIA driver profiles: the no-driver path of this machine, and with a
// played driver the profile cases, the triple-buffering state, the GPU
// statistics after presented frames, the call order, and "nvcpl.dll".
#include "krel/gl/gl_hooks_impl.h"
#include "krel/gl/nvapi_gsync_impl.h"
#include "krel/gl/nvapi_wrapper_impl.h"
#include "krel/gl/nvcpl_impl.h"
#include "tests/krel/gl/played_nvapi_driver.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace krel::gl::test
{
namespace
{

using namespace std::string_literals;

const std::u16string workstation = u"Workstation App - Dynamic Streaming";

struct logged_line
{
    int level;
    std::string text;
    bool operator==(const logged_line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const logged_line& line)
{
    return os << "(" << line.level << ", \"" << line.text << "\")";
}

class nvapi_wrapper_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        nvapi_gsync::forget_reports();
        driver_ = std::make_shared<played_nvapi_driver>();
        driver_->profiles = {{u"Base Profile", {{nvapi_wrapper::triple_buffering_setting, 0}}},
                             {workstation, {{nvapi_wrapper::triple_buffering_setting, 1}}},
                             {u"3D App - Game Development", {}}};
        driver_->current_profile = 1;
        driver_->gpus = {{{45, 52}, 30}, {{61}, 55}};
    }
    void TearDown() override
    {
        nvapi::set_driver(nullptr);
        nvapi::set_nvcpl_loader(nullptr);
        log_capture::TearDown();
    }

    std::unique_ptr<nvapi_wrapper> make(std::shared_ptr<nvapi::driver> driver = nullptr)
    {
        return std::make_unique<nvapi_wrapper>(driver ? driver : driver_,
                                               nvapi_wrapper::options{1000, false});
    }
    // What the wrapper logged under "nvapi" since the last call.
    std::vector<logged_line> take_lines()
    {
        std::vector<logged_line> lines;
        const auto all = messages();
        for (size_t i = seen_; i < all.size(); ++i)
            if (all[i].module.find("nvapi") != std::string::npos)
                lines.push_back({all[i].level, all[i].message});
        seen_ = all.size();
        return lines;
    }
    static void frame_presented() { gl_hooks::instance()->trigger(gl_hooks::frame_done); }

    std::shared_ptr<played_nvapi_driver> driver_;
    size_t seen_ = 0;
};

TEST_F(nvapi_wrapper_test, without_a_driver_it_says_so_once_and_every_step_fails_quietly)
{
    // Every machine of this platform: one INFO line with the reason, never
    // an error on each start.
    auto wrapper = make(std::make_shared<nvapi::no_driver>());
    EXPECT_EQ(take_lines(),
              (std::vector<logged_line>{
                  {log_level_info, "No NVIDIA driver: NVIDIA driver profiles, G-Sync frame lock and GPU "
                                   "statistics are not used (this platform draws with Mesa's software OpenGL)."}}));
    EXPECT_FALSE(wrapper->is_initialized());
    EXPECT_FALSE(wrapper->is_driver_present());
    EXPECT_EQ(wrapper->get_gpu_count(), 0u);
    EXPECT_TRUE(
        logged("No nVidia GSync Devices found.\n(Note: This issue may have been triggered several times.)"));

    // 0 until the first tick that follows a presented frame, then -1.
    EXPECT_EQ(wrapper->get_gpu_temperature(), 0);
    EXPECT_EQ(wrapper->get_gpu_usage(), 0.0);
    wrapper->stats_tick(); // no frame: this round is skipped
    EXPECT_EQ(wrapper->get_gpu_temperature(), 0);
    frame_presented();
    wrapper->stats_tick();
    EXPECT_EQ(wrapper->get_gpu_temperature(), -1);
    EXPECT_EQ(wrapper->get_gpu_usage(), -1.0);

    take_lines();
    EXPECT_EQ(wrapper->get_current_profile_str(), "");
    EXPECT_FALSE(wrapper->set_global_profile(nvapi_wrapper::default_profile_name));
    EXPECT_EQ(wrapper->get_driver_version(), "");
    EXPECT_FALSE(wrapper->apply_default_profile(nvapi_wrapper::default_profile_name));
    wrapper->apply_start_up_settings(false);
    EXPECT_FALSE(wrapper->get_triple_buffering());
    EXPECT_FALSE(wrapper->set_triple_buffering(true));
    EXPECT_FALSE(wrapper->is_restart_required());
    EXPECT_TRUE(take_lines().empty());

    // The frame-lock object on the same machine.
    EXPECT_FALSE(wrapper->get_gsync().is_synced());
    EXPECT_FALSE(wrapper->get_gsync().set_external_source(true));
    EXPECT_TRUE(logged("nVidia GSync Devices not found"));
    wrapper->full_refresh();
    wrapper.reset();
    EXPECT_FALSE(logged("DestroySession"));
}

TEST_F(nvapi_wrapper_test, the_process_wide_wrapper_takes_the_installed_driver)
{
    nvapi::set_driver(driver_);
    nvapi_wrapper* wrapper = nvapi_wrapper::instance();
    EXPECT_EQ(nvapi_wrapper::instance(), wrapper);
    EXPECT_TRUE(wrapper->is_initialized());
    EXPECT_EQ(wrapper->get_gpu_count(), 2u);
    destroy_singleton<nvapi_wrapper>("NVAPI wrapper");
    EXPECT_FALSE(nvapi_wrapper::has_instance());
    EXPECT_EQ(driver_->count("NvAPI_DRS_DestroySession"), 1);
}

TEST_F(nvapi_wrapper_test, the_driver_is_called_in_the_documented_order)
{
    driver_->boards = {played_nvapi_driver::make_board(1)};
    auto wrapper = make();
    EXPECT_EQ(driver_->take_calls(),
              (std::vector<std::string>{
                  "NvAPI_GSync_EnumSyncDevices", "NvAPI_GSync_GetControlParameters",
                  "NvAPI_GSync_GetTopology", "NvAPI_GSync_GetTopology", "NvAPI_GSync_GetStatusParameters",
                  "NvAPI_Initialize", "NvAPI_DRS_CreateSession", "NvAPI_EnumPhysicalGPUs",
                  "NvAPI_DRS_LoadSettings", "NvAPI_DRS_GetCurrentGlobalProfile", "NvAPI_DRS_GetSetting"}));
    EXPECT_EQ(take_lines(),
              (std::vector<logged_line>{
                  {log_level_info, "nvapi_wrapper::refresh_gpu_handles() - Found 2 NVIDIA GPUs."}}));
    wrapper->apply_start_up_settings(false);
    EXPECT_EQ(driver_->take_calls(),
              (std::vector<std::string>{
                  "NvAPI_DRS_LoadSettings", "NvAPI_DRS_GetCurrentGlobalProfile", "NvAPI_DRS_GetProfileInfo",
                  "NvAPI_DRS_LoadSettings", "NvAPI_DRS_GetCurrentGlobalProfile", "NvAPI_DRS_GetProfileInfo",
                  "NvAPI_DRS_LoadSettings", "NvAPI_DRS_GetCurrentGlobalProfile", "NvAPI_DRS_GetSetting"}));
    wrapper.reset();
    EXPECT_EQ(driver_->take_calls(), (std::vector<std::string>{"NvAPI_DRS_DestroySession"}));
}

TEST_F(nvapi_wrapper_test, the_default_profile_is_checked_and_overridden)
{
    const std::string wanted = nvapi_wrapper::default_profile_name;
    struct profile_case
    {
        const char* name;
        size_t current;
        nvapi::status refusal;
        bool result;
        std::vector<logged_line> lines;
        size_t profile_after;
    };
    const std::vector<profile_case> cases = {
        {"already right",
         1,
         nvapi::ok,
         true,
         {{log_level_info, "Using NVIDIA profile '" + wanted + "'."}},
         1},
        {"overridden",
         0,
         nvapi::ok,
         true,
         {{log_level_warning, "Wrong NVIDIA profile 'Base Profile'. Overriding..."},
          {log_level_info, "Using NVIDIA profile '" + wanted + "'."}},
         1},
        {"refused",
         2,
         nvapi::error,
         false,
         {{log_level_warning, "Wrong NVIDIA profile '3D App - Game Development'. Overriding..."},
          {log_level_warning,
           "nvapi_wrapper::set_global_profile : NvAPI_DRS_SetCurrentGlobalProfile failed (" + wanted + ")"},
          {log_level_error, "nvapi_wrapper::set_global_profile() failed."},
          {log_level_warning, "Using NVIDIA profile '3D App - Game Development'."}},
         2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        driver_->current_profile = c.current;
        driver_->failures.clear();
        if (c.refusal != nvapi::ok)
            driver_->failures["NvAPI_DRS_SetCurrentGlobalProfile"] = c.refusal;
        auto wrapper = make();
        take_lines();
        EXPECT_EQ(wrapper->apply_default_profile(wanted), c.result);
        EXPECT_EQ(take_lines(), c.lines);
        EXPECT_EQ(driver_->current_profile, c.profile_after);
        if (c.refusal == nvapi::ok && c.current != 1)
        {
            EXPECT_EQ(driver_->last_profile_request, workstation);
        }
    }
}

TEST_F(nvapi_wrapper_test, skipping_the_defaults_still_reads_triple_buffering)
{
    driver_->current_profile = 0; // triple buffering off there
    auto wrapper = make();
    driver_->profiles[0].settings[nvapi_wrapper::triple_buffering_setting] = 1; // changed outside since
    driver_->take_calls();
    wrapper->apply_start_up_settings(true);
    EXPECT_EQ(driver_->count("NvAPI_DRS_GetProfileInfo"), 0);
    EXPECT_EQ(driver_->count("NvAPI_DRS_SetCurrentGlobalProfile"), 0);
    EXPECT_EQ(driver_->count("NvAPI_DRS_GetSetting"), 1);
    EXPECT_EQ(driver_->current_profile, 0u);
    EXPECT_TRUE(wrapper->get_triple_buffering());
    EXPECT_FALSE(wrapper->is_restart_required());

    // Without skipping, the new profile's value is the one in force.
    driver_->profiles[1].settings[nvapi_wrapper::triple_buffering_setting] = 0;
    EXPECT_TRUE(wrapper->refresh_triple_buffering_state());
    wrapper->apply_start_up_settings(false);
    EXPECT_EQ(driver_->current_profile, 1u);
    EXPECT_FALSE(wrapper->refresh_triple_buffering_state());
}

TEST_F(nvapi_wrapper_test, a_new_triple_buffering_value_needs_a_restart)
{
    driver_->current_profile = 0;
    auto wrapper = make();
    EXPECT_FALSE(wrapper->get_triple_buffering());
    take_lines();
    EXPECT_TRUE(wrapper->set_triple_buffering(true));
    EXPECT_EQ(driver_->profiles[0].settings[nvapi_wrapper::triple_buffering_setting], 1u);
    EXPECT_TRUE(wrapper->is_restart_required());
    EXPECT_TRUE(wrapper->set_triple_buffering(false));
    EXPECT_FALSE(wrapper->is_restart_required());
    // A profile change carries that profile's value.
    EXPECT_TRUE(wrapper->set_global_profile(nvapi_wrapper::default_profile_name));
    EXPECT_TRUE(wrapper->is_restart_required());
    EXPECT_TRUE(take_lines().empty());

    // An absent setting reads as off, without a message.
    driver_->profiles[1].settings.clear();
    EXPECT_FALSE(wrapper->get_triple_buffering());
    uint32_t value = 77;
    EXPECT_EQ(wrapper->get_dword_driver_setting(nvapi_wrapper::triple_buffering_setting, value),
              nvapi::setting_not_found);
    EXPECT_EQ(value, 77u);
    EXPECT_TRUE(take_lines().empty());

    // A refused write keeps the restart mark as it was and says where it failed.
    driver_->failures["NvAPI_DRS_SaveSettings"] = nvapi::error;
    EXPECT_FALSE(wrapper->set_triple_buffering(true));
    EXPECT_EQ(take_lines(),
              (std::vector<logged_line>{{log_level_warning, "nvapi_wrapper::set_dword_driver_setting : "
                                                            "NvAPI_DRS_SaveSettings failed."}}));
    driver_->failures = {{"NvAPI_DRS_GetSetting", nvapi::error}};
    EXPECT_FALSE(wrapper->get_triple_buffering());
    EXPECT_EQ(take_lines(),
              (std::vector<logged_line>{
                  {log_level_warning, "nvapi_wrapper::set_driver_setting : NvAPI_DRS_GetSetting failed."},
                  {log_level_warning, "nvapi_wrapper - error : played NVAPI_ERROR"}}));
}

TEST_F(nvapi_wrapper_test, gpu_statistics_are_the_largest_over_the_gpus_after_a_presented_frame)
{
    auto wrapper = make();
    frame_presented();
    wrapper->stats_tick();
    EXPECT_EQ(wrapper->get_gpu_temperature(), 61);
    EXPECT_EQ(wrapper->get_gpu_usage(), 55.0);

    // A GPU whose query fails is left out; no frame since: the values stay.
    driver_->failures["NvAPI_GPU_GetThermalSettings 2"] = nvapi::error;
    driver_->failures["NvAPI_GPU_GetDynamicPstatesInfoEx 2"] = nvapi::error;
    wrapper->stats_tick();
    EXPECT_EQ(wrapper->get_gpu_temperature(), 61);
    frame_presented();
    frame_presented(); // the semaphore counts one frame at most
    wrapper->stats_tick();
    EXPECT_EQ(wrapper->get_gpu_temperature(), 52);
    EXPECT_EQ(wrapper->get_gpu_usage(), 30.0);
    EXPECT_EQ(driver_->count("NvAPI_GPU_GetThermalSettings"), 4);

    EXPECT_EQ(wrapper->get_driver_version(), "r535_00 - 53698");
    // The full refresh re-enumerates and samples at once.
    driver_->gpus.pop_back();
    wrapper->full_refresh();
    EXPECT_EQ(wrapper->get_gpu_count(), 1u);
    EXPECT_TRUE(logged("nvapi_wrapper::refresh_gpu_handles() - Found 1 NVIDIA GPUs."));
}

TEST_F(nvapi_wrapper_test, the_statistics_timer_samples_after_a_frame_is_presented)
{
    auto wrapper = std::make_unique<nvapi_wrapper>(driver_, nvapi_wrapper::options{1, true});
    EXPECT_EQ(driver_->count("NvAPI_GPU_GetThermalSettings"), 0);
    frame_presented();
    ASSERT_TRUE(driver_->wait_for_call("NvAPI_GPU_GetDynamicPstatesInfoEx", 1));
    EXPECT_EQ(wrapper->get_gpu_temperature(), 61);
    wrapper.reset();
}

TEST_F(nvapi_wrapper_test, profile_names_travel_as_utf16)
{
    driver_->profiles.push_back({u"Profil sp\u00e9cial \u2713 \U0001F3AC", {}});
    driver_->current_profile = 3;
    auto wrapper = make();
    const std::string name = "Profil sp\xc3\xa9"
                             "cial \xe2\x9c\x93 \xf0\x9f\x8e\xac";
    EXPECT_EQ(wrapper->get_current_profile_str(), name);
    driver_->current_profile = 0;
    EXPECT_TRUE(wrapper->set_global_profile(name));
    EXPECT_EQ(driver_->current_profile, 3u);

    // A name the driver's string cannot hold is refused, not cut.
    take_lines();
    EXPECT_FALSE(wrapper->set_global_profile(std::string(2048, 'x')));
    EXPECT_EQ(driver_->count("NvAPI_DRS_SetCurrentGlobalProfile"), 1);
    EXPECT_EQ(take_lines().size(), 1u);
    // The end of the enumeration is an empty name without a message.
    driver_->failures["NvAPI_DRS_GetProfileInfo"] = nvapi::end_enumeration;
    EXPECT_EQ(wrapper->get_current_profile_str(), "");
    EXPECT_TRUE(take_lines().empty());
    driver_->failures["NvAPI_DRS_GetProfileInfo"] = nvapi::error;
    EXPECT_EQ(wrapper->get_current_profile_str(), "");
    EXPECT_EQ(take_lines(),
              (std::vector<logged_line>{{log_level_warning, "nvapi_wrapper::get_current_profile_str : "
                                                            "NvAPI_DRS_EnumProfiles failed."}}));
}

class played_nvcpl : public nvapi::nvcpl_library
{
  public:
    bool has_entry(const std::string& name) const override { return name != missing; }
    bool get_thermal_settings(uint32_t monitor, int32_t& c, int32_t& a, int32_t& u) override
    {
        if (!reading || monitor != 0)
            return false;
        c = core, a = ambient, u = 95;
        return true;
    }
    std::string missing;
    bool reading = true;
    int32_t core = 0;
    int32_t ambient = 0;
};

TEST_F(nvapi_wrapper_test, the_control_panel_library_gives_a_temperature_when_it_loads)
{
    // This machine: the library does not load, once for the run.
    testing::internal::CaptureStdout();
    nvcpl* machine = nvcpl::instance();
    EXPECT_EQ(nvcpl::instance(), machine);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to load nvcpl.dll\n");
    EXPECT_TRUE(logged("Assertion: nvcpl_lib_ != 0"));
    EXPECT_EQ(machine->get_gpu_temperature(), -1);

    auto library = std::make_shared<played_nvcpl>();
    std::string asked;
    nvapi::set_nvcpl_loader(
        [&](const std::string& name)
        {
            asked = name;
            return library;
        });
    struct temperature_case
    {
        int32_t core, ambient;
        bool reading;
        std::string missing;
        int32_t expected;
    };
    for (const auto& c : std::vector<temperature_case>{{40, 31, true, "", 40},
                                                       {-5, 31, true, "", 31},
                                                       {-5, -9, true, "", 0},
                                                       {40, 31, false, "", -1},
                                                       {40, 31, true, "NvCplGetThermalSettings", -1},
                                                       {40, 31, true, "dtcfgex", 40}})
    {
        library->core = c.core, library->ambient = c.ambient, library->reading = c.reading;
        library->missing = c.missing;
        nvcpl panel;
        EXPECT_TRUE(panel.is_loaded());
        EXPECT_EQ(panel.get_gpu_temperature(), c.expected) << c.core << " " << c.ambient << " " << c.missing;
    }
    EXPECT_EQ(asked, "nvcpl.dll");
}

} // namespace
} // namespace krel::gl::test
