#include "krel/config_singleton_impl.h"
#include "krel/system/restart.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/string_utils.h"
#include "krel/threading/win32/thread_win32_impl.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace krel
{
namespace
{

struct option_row
{
    int32_t id;
    const char* tag;
    bool value;
    bool persisted;
};

// The numbered options as they are stored.
const option_row option_table[] = {
    {21, "Disable_low-res_controller_rendering", false, true},
    {22, "VFX_realtime_debug_(Dev_feat.)", false, true},
    {23, "Force_Root_Rendering", false, true},
    {24, "Vertex_Tracking_Shader", false, true},
    {25, "RTC_Discard_Parent_Points", false, true},
    {26, "Multicast_UDP_data", true, true},
    {27, "Use_new_file_dialog", true, true},
    {28, "VCI_Threaded_Async", false, true},
    {29, "VCI_dual-PBO", true, true},
    {30, "VCI_Threaded_PBO", false, true},
    {31, "Tex_Cache_Recycler", true, true},
    {32, "Render_Target_Recycler", false, true},
    {33, "Disable_RT_splitting", false, true},
    {34, "Soft_Silhouettes", false, true},
    {35, "Force_LDR_timeline", false, true},
    {36, "Canvas_splitting_(WIP)", false, true},
    {37, "Artnet_Channel_Release", true, true},
    {38, "FM_Tessik_Non_Sync", false, true},
    {39, "Zarn_Full_+_Clean", false, true},
    {40, "Measurement_mode", true, true},
    {41, "RT_Calib_Passive_-_Non-rigid_Align", false, true},
    {42, "RT_Calib_Passive_-_Rigid_Align", false, true},
    {43, "x64_conversion", false, false},
    {44, "Dev_Mode_Debug", false, false},
    {45, "TCP_unclean_shutdown", false, false},
    {46, "Use_Profiler_V2_(WIP)", false, true},
    {47, "Convert_Rec_601", false, false},
    {48, "Table_id_in_cells", false, true},
    {49, "CUVID_Async_decode", false, true},
    {50, "Use_SW_h264_conversion", true, true},
    {51, "GL_Profilers", false, false},
    {52, "Show_Profilers", false, false},
    {53, "Serialized_PJLink_control", false, true},
    {54, "Fast_Quit", false, true},
    {55, "Use_Legacy_P2P", false, true},
    {56, "FBX_enable_animation", false, true},
    {57, "Zarn_Filter_Y", false, true},
    {58, "Graph_force_update", false, true},
    {59, "Use_Custom_Skin", false, false},
    {60, "Zarn_skip_blend_update", false, true},
    {61, "New_Display_Ident", true, true},
    {62, "Conversion_YA16_Fix", true, true},
    {63, "Adjust_Reconstruction", true, true},
    {64, "Shadow_Blender", false, false},
    {65, "Shadow_Samples", false, false},
    {66, "Time-independent_Fluid", true, true},
    {67, "FPS_stats", false, true},
    {68, "Core_Affinity", false, true},
    {69, "Ctrl_-_GL_Sync_disable", false, true},
    {70, "Optitrack_Tracker_Exclusion", true, true},
};

class config_test : public test::log_capture
{
protected:
    void SetUp() override
    {
        log_capture::SetUp();
        reset();
    }
    void TearDown() override
    {
        reset();
        threading::set_thread_crash_handler(nullptr);
        log_capture::TearDown();
    }

    // The numbered options and the process-wide switches outlive the object.
    static void reset()
    {
        config_singleton::destroy_instance();
        gl::tex_manager::destroy_instance();
        for (const auto& row : option_table)
            config_singleton::instance()->set_toggle(row.id, row.value);
        set_natural_sort_order(true);
        set_debug_exceptions(false);
        gl::set_prompt_on_error(false);
        gl::set_break_on_error(false);
        allow_console_output = true;
        config_singleton::destroy_instance();
        gl::tex_manager::destroy_instance();
    }

    static config_singleton* config() { return config_singleton::instance(); }

    static std::string written()
    {
        std::ostringstream os;
        config()->write(os);
        return os.str();
    }

    static void read(const std::string& text)
    {
        std::istringstream is(text);
        config()->read(is);
    }
};

std::string default_block()
{
    std::string text = "<config_singleton>\n"
                       "<version> 1 </version> <zlib> 0 </zlib> <d_show_control> 0 </d_show_control> "
                       "<d_send_message> 0 </d_send_message> <restart_on_thread_crash> 0 </restart_on_thread_crash> "
                       "<update_ids_ref_point_precision> 0.3 </update_ids_ref_point_precision> "
                       "<opti_jpeg> 0</opti_jpeg> <p2p_max_wait> 60000</p2p_max_wait> "
                       "<p2p_pool_size> 33554432</p2p_pool_size> <p2p_convert_perf> 1</p2p_convert_perf> "
                       "<log_file_expiration> 30 </log_file_expiration> "
                       "<vp_transformation_delay> 0 </vp_transformation_delay> <h264_max_size> 2 </h264_max_size> "
                       "<gpu_cache_max_size> 2 </gpu_cache_max_size> <gpu_pbo_num_buffers> 3 </gpu_pbo_num_buffers> "
                       "<gpu_persistent_mapped_pbo> 1 </gpu_persistent_mapped_pbo> "
                       "<virtual_depth_sensors_enabled> 0 </virtual_depth_sensors_enabled> "
                       "<virtual_depth_sensors_count> 4 </virtual_depth_sensors_count> "
                       "<debug_exceptions> 0 </debug_exceptions> <prompt_on_error> 0 </prompt_on_error> "
                       "<break_on_error> 0 </break_on_error> <natural_sort_order> 1 </natural_sort_order> "
                       "<allow_console_output> 1 </allow_console_output> <stutter_fix_v1> 0 </stutter_fix_v1> ";
    for (const auto& row : option_table)
        if (row.persisted)
            text += std::string(" <") + row.tag + "> " + (row.value ? "1" : "0") + " </" + row.tag + "> ";
    return text + "\n</config_singleton>\n";
}

TEST_F(config_test, defaults_and_the_written_block)
{
    for (const auto& row : option_table)
    {
        EXPECT_EQ(config()->get_toggle(row.id), row.value) << row.id;
        EXPECT_EQ(config_singleton::get_toggle_tag(row.id), row.tag);
    }
    EXPECT_EQ(written(), default_block());
    EXPECT_EQ(config()->get_p2p_pool_size(), 33'554'432u);
    EXPECT_EQ(config()->get_log_file_expiration(), 30u);
    EXPECT_EQ(config()->get_mipmap_level(), 0.0);
    EXPECT_EQ(config()->get_gl_settings().get_title(), "OpenGL (4.6)");
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(config_test, ids_outside_the_table_are_reported)
{
    EXPECT_FALSE(config()->get_toggle(20));
    EXPECT_FALSE(config()->get_toggle(71));
    config()->set_toggle(71, true);
    EXPECT_FALSE(config()->get_toggle(71));
    EXPECT_EQ(messages_at(log_level_error).size(), 4u);
    EXPECT_TRUE(logged("Assertion: id > menu_cs_begin_static && id < menu_cs_end_static"));
    EXPECT_TRUE(logged("File: krel/config_singleton_impl"));
}

TEST_F(config_test, texture_manager_settings_follow_the_configuration)
{
    EXPECT_EQ(gl::tex_manager::instance()->get_texture_limit(), uint64_t(1) << 31);
    config()->set_toggle(30, false);
    EXPECT_TRUE(gl::tex_manager::instance()->is_recycler_enabled());
    config()->set_toggle(31, false);
    EXPECT_FALSE(gl::tex_manager::instance()->is_recycler_enabled());
    config()->set_gpu_cache_max_size(1.5);
    EXPECT_EQ(gl::tex_manager::instance()->get_texture_limit(), 1'610'612'736u);
    EXPECT_EQ(config()->get_gpu_cache_max_size(), 1.5);

    // Reading a block sets the recycler from option 31 and the limit from the
    // stored size: a saved budget holds from the start.
    read("<config_singleton> <gpu_cache_max_size> 4 </gpu_cache_max_size> <Tex_Cache_Recycler> 1 "
         "</Tex_Cache_Recycler> </config_singleton>");
    EXPECT_TRUE(gl::tex_manager::instance()->is_recycler_enabled());
    EXPECT_EQ(config()->get_gpu_cache_max_size(), 4.0);
    EXPECT_EQ(gl::tex_manager::instance()->get_texture_limit(), uint64_t(4) << 30);

    // Stored values that are no size at all give no undefined limit.
    const std::pair<const char*, uint64_t> stored[] = {
        {"0", 0}, {"-3", 0}, {"1e30", UINT64_MAX}, {"0.5", uint64_t(1) << 29}};
    for (const auto& [text, limit] : stored)
    {
        read(std::string("<config_singleton> <gpu_cache_max_size> ") + text +
             " </gpu_cache_max_size> </config_singleton>");
        EXPECT_EQ(gl::tex_manager::instance()->get_texture_limit(), limit) << text;
    }
}

TEST_F(config_test, rec601)
{
    EXPECT_TRUE(config()->use_rec601(2));
    EXPECT_TRUE(config()->use_rec601(1));
    EXPECT_FALSE(config()->use_rec601(0));
    config()->set_toggle(47, true);
    EXPECT_TRUE(config()->use_rec601(0));
}

TEST_F(config_test, a_changed_block_round_trips)
{
    const std::string changed =
        "<config_singleton>\n<version> 1 </version> <zlib> 1 </zlib> <d_show_control> 1 </d_show_control> "
        "<restart_on_thread_crash> 1 </restart_on_thread_crash> "
        "<update_ids_ref_point_precision> 0.125 </update_ids_ref_point_precision> <opti_jpeg> 3</opti_jpeg> "
        "<p2p_max_wait> -1</p2p_max_wait> <p2p_pool_size> 52428800</p2p_pool_size> "
        "<p2p_convert_perf> 0.25</p2p_convert_perf> <log_file_expiration> 365 </log_file_expiration> "
        "<vp_transformation_delay> 2 </vp_transformation_delay> <h264_max_size> 8.5 </h264_max_size> "
        "<gpu_cache_max_size> 6 </gpu_cache_max_size> <gpu_pbo_num_buffers> 7 </gpu_pbo_num_buffers> "
        "<gpu_persistent_mapped_pbo> 0 </gpu_persistent_mapped_pbo> "
        "<virtual_depth_sensors_enabled> 1 </virtual_depth_sensors_enabled> "
        "<virtual_depth_sensors_count> 8 </virtual_depth_sensors_count> <debug_exceptions> 1 </debug_exceptions> "
        "<prompt_on_error> 1 </prompt_on_error> <break_on_error> 1 </break_on_error> "
        "<natural_sort_order> 0 </natural_sort_order> <allow_console_output> 0 </allow_console_output> "
        "<stutter_fix_v1> 1 </stutter_fix_v1>  <Multicast_UDP_data> 0 </Multicast_UDP_data>  <Zarn_Full_+_Clean> 1 "
        "</Zarn_Full_+_Clean>  <Optitrack_Tracker_Exclusion> 0 </Optitrack_Tracker_Exclusion> "
        "<open_groups> 3D Scene;P2P options;OpenGL (4.6) </open_groups> \n</config_singleton>\n";
    read(changed);
    EXPECT_FALSE(logged("KREL_ASSERT"));
    EXPECT_TRUE(config()->get_zlib());
    EXPECT_TRUE(config()->get_restart_on_thread_crash());
    EXPECT_EQ(config()->get_opti_jpeg(), 3);
    EXPECT_EQ(config()->get_p2p_max_wait(), -1);
    EXPECT_EQ(config()->get_p2p_pool_size(), 52'428'800u);
    EXPECT_EQ(config()->get_p2p_convert_perf(), 0.25);
    EXPECT_EQ(config()->get_gpu_pbo_num_buffers(), 7u);
    EXPECT_FALSE(config()->get_gpu_persistent_mapped_pbo());
    EXPECT_TRUE(config()->get_virtual_depth_sensors_enabled());
    EXPECT_EQ(config()->get_virtual_depth_sensors_count(), 8u);
    EXPECT_TRUE(get_debug_exceptions());
    EXPECT_TRUE(gl::get_prompt_on_error());
    EXPECT_TRUE(gl::get_break_on_error());
    EXPECT_FALSE(get_natural_sort_order());
    EXPECT_FALSE(allow_console_output.load());
    EXPECT_TRUE(config()->get_stutter_fix_v1());
    EXPECT_FALSE(config()->get_toggle(26));
    EXPECT_TRUE(config()->get_toggle(39));
    EXPECT_EQ(config()->get_open_groups(), (std::vector<std::string>{"3D Scene", "P2P options", "OpenGL (4.6)"}));

    const std::string text = written();
    EXPECT_NE(text.find(" <Zarn_Full_+_Clean> 1 </Zarn_Full_+_Clean> "), std::string::npos);
    EXPECT_NE(text.find("<open_groups> 3D Scene;P2P options;OpenGL (4.6) </open_groups> \n</config_singleton>\n"),
              std::string::npos);
    // A fresh start reading what was written writes the same block again.
    reset();
    read(text);
    EXPECT_EQ(written(), text);
}

TEST_F(config_test, reader_rules)
{
    const struct
    {
        const char* block;
        int32_t id;
        bool expected;
    } toggles[] = {
        // No version: option 26 is forced on whatever the block says.
        {"<config_singleton> <Multicast_UDP_data> 0 </Multicast_UDP_data> </config_singleton>", 26, true},
        {"<config_singleton> <version> 0.5 </version> <Multicast_UDP_data> 0 </Multicast_UDP_data> "
         "</config_singleton>",
         26, true},
        {"<config_singleton> <version> 1 </version> <Multicast_UDP_data> 0 </Multicast_UDP_data> "
         "</config_singleton>",
         26, false},
        // Options that are never written are still read.
        {"<config_singleton> <version> 1 </version> <x64_conversion> 1 </x64_conversion> </config_singleton>", 43,
         true},
    };
    for (const auto& c : toggles)
    {
        reset();
        read(c.block);
        EXPECT_EQ(config()->get_toggle(c.id), c.expected) << c.block;
    }
    EXPECT_EQ(written().find("x64_conversion"), std::string::npos);

    const struct
    {
        const char* block;
        uint32_t buffers;
    } buffers[] = {
        {"<config_singleton> <gpu_triple_buffered_pbo> 0 </gpu_triple_buffered_pbo> </config_singleton>", 2},
        {"<config_singleton> <gpu_triple_buffered_pbo> 1 </gpu_triple_buffered_pbo> </config_singleton>", 3},
        {"<config_singleton> <gpu_pbo_num_buffers> 1 </gpu_pbo_num_buffers> </config_singleton>", 2},
        {"<config_singleton> <gpu_pbo_num_buffers> 0 </gpu_pbo_num_buffers> </config_singleton>", 2},
    };
    for (const auto& c : buffers)
    {
        reset();
        read(c.block);
        EXPECT_EQ(config()->get_gpu_pbo_num_buffers(), c.buffers) << c.block;
    }

    // Legacy keys are read and dropped; unknown tokens are skipped.
    reset();
    read("<config_singleton> <version> 1 </version> <d_drift> 1 </d_drift> <yocto_enabled> 1 </yocto_enabled> "
         "<from_the_future> 5 </from_the_future> <zlib> 1 </zlib> </config_singleton>");
    EXPECT_TRUE(config()->get_zlib());
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(config_test, natural_sort_order_selects_the_name_order)
{
    read("<config_singleton> <natural_sort_order> 1 </natural_sort_order> </config_singleton>");
    EXPECT_TRUE(string_less("clip 2", "clip 10"));
    read("<config_singleton> <natural_sort_order> 0 </natural_sort_order> </config_singleton>");
    EXPECT_FALSE(string_less("clip 2", "clip 10"));
    EXPECT_TRUE(string_less("clip", "clip 1"));
    EXPECT_NE(written().find("<natural_sort_order> 0 </natural_sort_order>"), std::string::npos);
}

TEST_F(config_test, open_groups_are_optional)
{
    EXPECT_EQ(written().find("open_groups"), std::string::npos);
    config()->set_open_groups({"Media"});
    read("<config_singleton> <version> 1 </version> </config_singleton>");
    EXPECT_EQ(config()->get_open_groups(), std::vector<std::string>{"Media"});
    read("<config_singleton> <open_groups> </open_groups> </config_singleton>");
    EXPECT_TRUE(config()->get_open_groups().empty());
    read("<config_singleton>\n<open_groups> \r\n Media;System\t </open_groups>\n</config_singleton>");
    EXPECT_EQ(config()->get_open_groups(), (std::vector<std::string>{"Media", "System"}));
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(config_test, broken_blocks)
{
    // A boolean that is neither 0 nor 1 stops the reader; later options keep their values.
    read("<config_singleton> <version> 1 </version> <zlib> 2 </zlib> <d_show_control> 1 </d_show_control> "
         "</config_singleton>");
    EXPECT_FALSE(config()->get_d_show_control());
    EXPECT_TRUE(logged("Assertion: token == \"</config_singleton>\""));
    EXPECT_FALSE(logged("Assertion: token == \"</zlib>\""));

    reset();
    read("<config_singleton> <version> 1 </version> <zlib> 1 <d_show_control> 1 </d_show_control> "
         "<Fast_Quit> 1 <FPS_stats> 1 </FPS_stats> </config_singleton>");
    EXPECT_TRUE(config()->get_zlib());
    EXPECT_TRUE(logged("Assertion: token == \"</zlib>\""));
    EXPECT_TRUE(logged("Assertion: token == tag_end"));
    EXPECT_TRUE(config()->get_toggle(54));

    // No block at all: nothing changes and nothing is consumed.
    std::istringstream is("<project_data> 1 </project_data>");
    config()->read(is);
    EXPECT_EQ(is.tellg(), 0);
}

// The project document carries the block inside <data_config_singleton>.
TEST_F(config_test, project_wrapper_round_trips_through_a_file)
{
    const auto dir = std::filesystem::temp_directory_path() / ("krel_config_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "project.xml";

    std::ostringstream none;
    write_data_config_singleton(none);
    EXPECT_TRUE(none.str().empty()); // no configuration object, nothing written

    read("<config_singleton> <version> 1 </version> <h264_max_size> 4.5 </h264_max_size> <Fast_Quit> 1 "
         "</Fast_Quit> </config_singleton>");
    {
        std::ofstream os(file);
        os << "<data>\n";
        write_data_config_singleton(os);
        os << "<after>\n1\n</after>\n</data>\n";
    }
    reset();
    std::ifstream is(file);
    std::string token;
    is >> token;
    EXPECT_TRUE(read_data_config_singleton(is));
    EXPECT_EQ(config()->get_h264_max_size(), 4.5);
    EXPECT_TRUE(config()->get_toggle(54));
    is >> token;
    EXPECT_EQ(token, "<after>");
    EXPECT_FALSE(read_data_config_singleton(is));
    EXPECT_FALSE(logged("KREL_ASSERT"));
    std::filesystem::remove_all(dir);
}

class crashing_thread : public threading::thread
{
public:
    crashing_thread() : thread("crasher") {}
    void on_thread_start() override {}
    void run(void*) override { throw std::runtime_error("boom"); }
};

TEST_F(config_test, thread_crash_restarts_only_when_configured)
{
    config(); // installs the crash policy
    {
        crashing_thread t;
        t.start();
        t.stop();
    }
    EXPECT_FALSE(logged("Rebooting software to recover"));

    read("<config_singleton> <restart_on_thread_crash> 1 </restart_on_thread_crash> </config_singleton>");
    // The restart is recorded, not made: the test process goes on.
    std::vector<std::string> relaunched;
    int32_t exit_code = -1;
    system::set_process_launcher([&](const system::process_launch& launch) {
        relaunched = launch.command;
        return true;
    });
    system::set_terminate_function([&](int32_t code) { exit_code = code; });
    {
        crashing_thread t;
        t.start();
        t.stop();
    }
    system::set_process_launcher(nullptr);
    system::set_terminate_function(nullptr);
    ASSERT_FALSE(relaunched.empty());
    EXPECT_EQ(relaunched[0], system::get_own_executable());
    EXPECT_EQ(exit_code, 0);
    bool rebooting = false;
    for (const auto& m : messages_at(log_level_error))
        if (m.message == "Rebooting software to recover ... " && m.module == "global.thread")
            rebooting = true;
    EXPECT_TRUE(rebooting);
    EXPECT_TRUE(logged("restart_through_helper"));
}

} // namespace
} // namespace krel
