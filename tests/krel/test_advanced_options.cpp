// The configuration's "Advanced Options" window on the toolkit's root: its
// controls in window order, the event table with the values held to each
// slider's range, the refresh, the open sections and the crash trigger.
#include "krel/config_singleton_impl.h"
#include "krel/gl/program.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/string_utils.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <cmath>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include <unistd.h>

namespace krel
{
namespace
{

using namespace kglui;

constexpr int32_t b = 120215000;

class advanced_options_test : public kglui::test::ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        std::ostringstream block;
        config()->write(block);
        saved_block_ = block.str();
        for (int32_t id = 21; id <= 70; ++id)
            saved_toggles_[id - 21] = config()->get_toggle(id);
        saved_gl_ = config()->get_gl_settings();
        saved_mipmap_ = config()->get_mipmap_level();
        saved_lang_ = gl::default_shader_lang.load();
        config()->set_open_groups({});
    }

    void TearDown() override
    {
        config()->set_open_groups({});
        std::istringstream block(saved_block_);
        config()->read(block);
        for (int32_t id = 21; id <= 70; ++id)
            config()->set_toggle(id, saved_toggles_[id - 21]);
        config()->get_gl_settings() = saved_gl_;
        config()->set_mipmap_level(saved_mipmap_);
        gl::default_shader_lang.store(saved_lang_);
        ui_fixture::TearDown();
    }

    config_singleton* config() { return config_singleton::instance(); }
    widget* window() { return config()->get_kglui_window(); }

    template <typename T = item> T* at(int32_t offset)
    {
        return dynamic_cast<T*>(window()->find_item(b + offset, 0));
    }

    bool send(int32_t offset, bool flag, double value = 0.0, int32_t integer = 0)
    {
        event e;
        e.id = b + offset;
        e.b = flag;
        e.d = value;
        e.i = integer;
        return config()->kglui_callback(e);
    }

    // Offsets of the controls in window order (depth first), and the
    // sections' names.
    void walk(container* parent, std::vector<int32_t>& offsets, std::vector<std::string>& sections)
    {
        for (item* child : parent->get_items())
        {
            if (auto* c = dynamic_cast<container*>(child))
            {
                if (!c->get_label().empty())
                    sections.push_back(c->get_label());
                walk(c, offsets, sections);
            }
            else if (child->id_ != invalid_id)
                offsets.push_back(child->id_ - b);
        }
    }

    std::string saved_block_;
    bool saved_toggles_[50] = {};
    gl::gl_settings saved_gl_;
    double saved_mipmap_ = 0.0;
    gl::shader_lang saved_lang_ = gl::shader_lang::default_;
};

TEST_F(advanced_options_test, the_window_holds_the_controls_in_table_order_and_a_second_build_replaces_it)
{
    config()->create_kglui(b);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->id_, b + 1);
    EXPECT_EQ(window()->get_label(), "Advanced Options");
    EXPECT_FALSE(window()->visible_);
    EXPECT_EQ(config()->get_kglui_base_id(), b);
    EXPECT_EQ(count_logged("Added 10 ConfigSingleton items."), 1);

    std::vector<int32_t> offsets;
    std::vector<std::string> sections;
    walk(window(), offsets, sections);
    const std::vector<int32_t> expected = {
        40, 41, 42, 39, 57, 60, 21, 23, 35, 28, 29, 30, 31, 32, 33, 43, 47, 49, 50, 56, 148, 109, 108, 110,
        38, 53, 111, 7, 8, 5, 26, 37, 45, 55, 24, 25, 36, 48, 54, 106, 153, 61, 62, 63, 64, 65, 66, 67, 68,
        69, 70, 12, 22, 34, 44, 46, 51, 52, 58, 59, 149, 150, 113, 114, 115, 116, 117, 118, 119, 120, 121,
        122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141,
        144, 143, 145, 146, 103, 107, 152, 155, 156, 157, 27};
    EXPECT_EQ(offsets, expected);
    EXPECT_EQ(sections, (std::vector<std::string>{"3D Scene", "Zarn", "Timeline", "Media", "P2P options", "I/O",
                                                  "Networking", "System", "(Developer)", "OpenGL (4.6)", "Source",
                                                  "Type", "Severity", "(Deprecated)"}));

    // Labels, kinds, tooltips (the description, else the label) and values.
    EXPECT_EQ(at<toggle>(40)->get_label(), "Measurement mode");
    EXPECT_EQ(at<toggle>(40)->get_tooltip(), "Measurement mode");
    EXPECT_EQ(at<toggle>(40)->value_, config()->get_toggle(40));
    EXPECT_EQ(at<slider>(109)->get_label(), "IO pool size (MB)");
    // A slider's tooltip also shows its value and range, then the description.
    const std::string pool_tip = at<slider>(109)->get_tooltip();
    EXPECT_EQ(pool_tip.substr(pool_tip.find("max : 512\n") + 10),
              "Size of the IO pool in MB. It is pointless to go above 50.");
    EXPECT_EQ(at<slider>(109)->get_value(), double(config()->get_p2p_pool_size() >> 20));
    EXPECT_EQ(at<slider>(109)->min_value_, 8);
    EXPECT_EQ(at<slider>(109)->max_value_, 512);
    EXPECT_EQ(at<slider>(110)->get_value(), config()->get_p2p_convert_perf() * 100);
    EXPECT_EQ(at<slider>(108)->min_value_, -1);
    EXPECT_EQ(at<toggle>(153)->get_tooltip(), "Uses natural sort everywhere possible.");
    EXPECT_EQ(at<button>(137)->get_label(), "Trigger OpenGL error");
    EXPECT_EQ(at<button>(157)->get_tooltip(), "Refreshes all internal NVAPI states manually");
    auto* languages = at<combo>(114);
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(languages->size(), 2);
    EXPECT_EQ(languages->get_selected_name(), "Cg");
    EXPECT_EQ(languages->get_width(), 45);
    // Controls take their section's width less 10; every section starts folded.
    EXPECT_EQ(at(40)->get_width(), 170);
    EXPECT_EQ(at(109)->get_width(), 160);
    EXPECT_TRUE(config()->get_open_groups().empty());

    // A second build: one window, the same log line again.
    config()->create_kglui(b);
    int windows = 0;
    for (container* top : root()->top_containers_)
        windows += top->id_ == b + 1 ? 1 : 0;
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(count_logged("Added 10 ConfigSingleton items."), 2);
}

TEST_F(advanced_options_test, events_change_the_options_by_offset)
{
    config()->create_kglui(b);
    struct row
    {
        int32_t offset;
        bool flag;
        double value;
        std::function<bool()> changed;
    };
    const row rows[] = {
        {5, true, 0, [&] { return config()->get_zlib(); }},
        {7, true, 0, [&] { return config()->get_d_show_control(); }},
        {8, true, 0, [&] { return config()->get_d_send_message(); }},
        {12, true, 0, [&] { return config()->get_restart_on_thread_crash(); }},
        {33, true, 0, [&] { return config()->get_toggle(33); }},
        {103, false, 3.5, [&] { return config()->get_mipmap_level() == 3.5; }},
        {106, false, 12.9, [&] { return config()->get_log_file_expiration() == 12; }},
        {107, false, 7.7, [&] { return config()->get_vp_transformation_delay() == 7; }},
        {108, false, 1500.5, [&] { return config()->get_p2p_max_wait() == 1500; }},
        {109, false, 50, [&] { return config()->get_p2p_pool_size() == 52'428'800u; }},
        {110, false, 25, [&] { return config()->get_p2p_convert_perf() == 0.25; }},
        {111, false, 3, [&] { return config()->get_opti_jpeg() == 3; }},
        {113, true, 0, [&] { return config()->get_gl_settings().use_core_paths; }},
        {115, true, 0, [&] { return config()->get_gl_settings().verbose; }},
        {116, true, 0, [&] { return config()->get_gl_settings().use_debug_groups; }},
        {117, true, 0, [&] { return config()->get_gl_settings().debug_output; }},
        {120, false, 0, [&] { return (config()->get_gl_settings().source_mask & 4) == 0; }},
        {132, false, 0, [&] { return (config()->get_gl_settings().type_mask & 256) == 0; }},
        {135, true, 0, [&] { return (config()->get_gl_settings().severity_mask & 4) != 0; }},
        {139, true, 0, [&] { return config()->get_gl_settings().skip_fonts; }},
        {140, false, 40, [&] { return root()->text_parameter_ == 40.0f; }},
        {143, false, 0, [&] { return !config()->get_gpu_persistent_mapped_pbo(); }},
        {144, false, 0, [&] { return config()->get_gpu_pbo_num_buffers() == 2; }},
        {144, false, 6.9, [&] { return config()->get_gpu_pbo_num_buffers() == 6; }},
        {145, true, 0, [&] { return gl::get_prompt_on_error(); }},
        {146, true, 0, [&] { return gl::get_break_on_error(); }},
        {148, false, 5.5, [&] { return config()->get_h264_max_size() == 5.5; }},
        {149, true, 0, [&] { return config()->get_virtual_depth_sensors_enabled(); }},
        {150, false, 6, [&] { return config()->get_virtual_depth_sensors_count() == 6; }},
        {152, true, 0, [&] { return get_debug_exceptions(); }},
        {153, false, 0, [&] { return !get_natural_sort_order(); }},
        {155, false, 0, [&] { return !allow_console_output.load(); }},
        {156, true, 0, [&] { return config()->get_stutter_fix_v1(); }},
    };
    for (const row& r : rows)
    {
        EXPECT_TRUE(send(r.offset, r.flag, r.value)) << r.offset;
        EXPECT_TRUE(r.changed()) << r.offset;
    }
    set_debug_exceptions(false);
    gl::set_prompt_on_error(false);
    gl::set_break_on_error(false);

    // The shader language combo sends the entry's id.
    EXPECT_TRUE(send(114, false, 0, 2));
    EXPECT_EQ(gl::default_shader_lang.load(), gl::shader_lang::glsl);

    // "Use Profiler V2 (WIP)" changes only through the stored block.
    const bool profiler = config()->get_toggle(46);
    EXPECT_TRUE(send(46, !profiler));
    EXPECT_EQ(config()->get_toggle(46), profiler);

    // Handled without effect, and not handled.
    for (int32_t offset : {112, 142, 147, 154})
        EXPECT_TRUE(send(offset, true, 1)) << offset;
    for (int32_t offset : {1, 2, 71, 102, 151, 158, 499})
        EXPECT_FALSE(send(offset, true, 1)) << offset;
    event outside;
    outside.id = b + 500;
    EXPECT_FALSE(config()->kglui_callback(outside));
}

TEST_F(advanced_options_test, the_base_id_shows_and_hides_the_window_unless_it_came_from_the_network)
{
    event e;
    e.id = b;
    config()->create_kglui(b);
    EXPECT_TRUE(config()->kglui_callback(e));
    EXPECT_TRUE(window()->visible_);
    EXPECT_EQ(root()->get_top_container(), window());
    EXPECT_TRUE(config()->kglui_callback(e));
    EXPECT_FALSE(window()->visible_);
    e.ne = true;
    EXPECT_TRUE(config()->kglui_callback(e));
    EXPECT_FALSE(window()->visible_);
}

TEST_F(advanced_options_test, slider_values_are_held_to_the_range_and_nan_changes_nothing)
{
    config()->create_kglui(b);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = 1e300;
    struct row
    {
        int32_t offset;
        double value;
        std::function<bool()> holds;
    };
    const row rows[] = {
        // 32-bit shifts and conversions of out-of-range values went wrong here.
        {109, 1e12, [&] { return config()->get_p2p_pool_size() == uint64_t(512) << 20; }},
        {109, -huge, [&] { return config()->get_p2p_pool_size() == uint64_t(8) << 20; }},
        {106, -5, [&] { return config()->get_log_file_expiration() == 0; }},
        {106, huge, [&] { return config()->get_log_file_expiration() == 365; }},
        {108, 1e20, [&] { return config()->get_p2p_max_wait() == 200000; }},
        {108, -1e20, [&] { return config()->get_p2p_max_wait() == -1; }},
        {111, -1e9, [&] { return config()->get_opti_jpeg() == 0; }},
        {144, 1e10, [&] { return config()->get_gpu_pbo_num_buffers() == 10; }},
        {150, huge, [&] { return config()->get_virtual_depth_sensors_count() == 8; }},
        {110, 1000, [&] { return config()->get_p2p_convert_perf() == 1.0; }},
        {148, -3, [&] { return config()->get_h264_max_size() == 0.0; }},
    };
    for (const row& r : rows)
    {
        EXPECT_TRUE(send(r.offset, false, r.value)) << r.offset;
        EXPECT_TRUE(r.holds()) << r.offset << " " << r.value;
    }
    const uint64_t pool = config()->get_p2p_pool_size();
    const int32_t wait = config()->get_p2p_max_wait();
    const uint32_t buffers = config()->get_gpu_pbo_num_buffers();
    for (int32_t offset : {103, 106, 107, 108, 109, 110, 111, 140, 141, 144, 148, 150})
        EXPECT_TRUE(send(offset, false, nan)) << offset;
    EXPECT_EQ(config()->get_p2p_pool_size(), pool);
    EXPECT_EQ(config()->get_p2p_max_wait(), wait);
    EXPECT_EQ(config()->get_gpu_pbo_num_buffers(), buffers);
    EXPECT_FALSE(std::isnan(config()->get_mipmap_level()));
    EXPECT_FALSE(std::isnan(config()->get_h264_max_size()));
    EXPECT_FALSE(std::isnan(root()->text_parameter_));
}

TEST_F(advanced_options_test, the_refresh_shows_the_current_values)
{
    config()->update_kglui(); // no window: nothing
    config()->create_kglui(b);
    config()->set_toggle(35, !config()->get_toggle(35));
    config()->set_opti_jpeg(2);
    config()->set_vp_transformation_delay(9);
    config()->set_gpu_cache_max_size(4);
    send(109, false, 100);
    send(5, true);
    set_natural_sort_order(false);
    config()->update_kglui();
    EXPECT_EQ(at<toggle>(35)->value_, config()->get_toggle(35));
    EXPECT_EQ(at<slider>(111)->get_value(), 2);
    EXPECT_EQ(at<slider>(107)->get_value(), 9);
    EXPECT_EQ(at<slider>(141)->get_value(), 4);
    EXPECT_EQ(at<slider>(109)->get_value(), 100);
    EXPECT_TRUE(at<toggle>(5)->value_);
    EXPECT_FALSE(at<toggle>(153)->value_);
    set_natural_sort_order(true);
}

TEST_F(advanced_options_test, open_sections_are_stored_in_the_block_and_restored)
{
    config()->set_open_groups({"Media"}); // before the window: kept for the build
    config()->create_kglui(b);
    EXPECT_EQ(config()->get_open_groups(), std::vector<std::string>{"Media"});
    config()->set_open_groups({"Source", "Media", "(Developer)", "media", "Unknown"});
    // Window order, exact names.
    EXPECT_EQ(config()->get_open_groups(), (std::vector<std::string>{"Media", "(Developer)", "Source"}));
    std::ostringstream block;
    config()->write(block);
    EXPECT_NE(block.str().find("<open_groups> Media;(Developer);Source </open_groups>"), std::string::npos);

    config()->set_open_groups({});
    EXPECT_TRUE(config()->get_open_groups().empty());
    std::istringstream stored(block.str());
    config()->read(stored);
    EXPECT_EQ(config()->get_open_groups(), (std::vector<std::string>{"Media", "(Developer)", "Source"}));

    // Another GL version renames the section: its stored state no longer applies.
    config()->set_open_groups({"OpenGL (4.6)"});
    EXPECT_EQ(config()->get_open_groups(), std::vector<std::string>{"OpenGL (4.6)"});
    config()->get_gl_settings().set_version(4, 5);
    config()->create_kglui(b);
    EXPECT_TRUE(config()->get_open_groups().empty());
    std::vector<std::string> offsets_unused;
    std::vector<int32_t> ids;
    walk(window(), ids, offsets_unused);
    EXPECT_NE(std::find(offsets_unused.begin(), offsets_unused.end(), "OpenGL (4.5)"), offsets_unused.end());
}

TEST_F(advanced_options_test, the_crash_trigger_needs_a_local_event_the_three_modifiers_and_option_44)
{
    config()->create_kglui(b);
    const auto trigger = [&](bool option_44, bool ne, bool re, bool all_modifiers)
    {
        config()->set_toggle(44, option_44);
        event e;
        e.id = b + 137;
        e.ne = ne;
        e.re = re;
        e.kms.ctrl_down = true;
        e.kms.alt_down = true;
        e.kms.shift_down = all_modifiers;
        EXPECT_TRUE(config()->kglui_callback(e));
    };
    // Each of these only tries to insert the debug message (no context here).
    trigger(false, false, false, true);
    trigger(true, false, false, false);
    trigger(true, true, false, true);  // from another server
    trigger(true, false, true, true);  // replayed for another server
    EXPECT_EQ(count_logged("Triggering intentional crash"), 0);
    EXPECT_EQ(count_logged("No OpenGL context to receive the intentional error."), 4);
    config()->set_toggle(44, false);
}

TEST_F(advanced_options_test, the_crash_trigger_ends_the_process_after_the_error_line)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    namespace fs = std::filesystem;
    // The child runs this test again from its start: it takes the folder
    // from the environment the parent set.
    const char* given = std::getenv("VELKRAN_CRASH_LOG_FOLDER");
    const fs::path folder = given != nullptr ? fs::path(given)
                                             : fs::temp_directory_path() /
                                                   ("velkran_crash_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    ::setenv("VELKRAN_CRASH_LOG_FOLDER", folder.c_str(), 1);
    const auto crash = [&]
    {
        fs::create_directories(folder);
        log_manager::set_file_output(true);
        log_manager::set_log_directory(folder.string() + "/");
        log_manager::destroy_instance();
        config()->create_kglui(b);
        config()->set_toggle(44, true);
        event e;
        e.id = b + 137;
        e.kms.ctrl_down = true;
        e.kms.alt_down = true;
        e.kms.shift_down = true;
        config()->kglui_callback(e);
        std::exit(0);
    };
    EXPECT_EXIT(crash(), ::testing::KilledBySignal(SIGABRT), "");
    std::string found;
    if (fs::exists(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
        {
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            if (text.str().find("Triggering intentional crash (likely to test dump functionality).") !=
                std::string::npos)
                found = text.str();
        }
    fs::remove_all(folder);
    ::unsetenv("VELKRAN_CRASH_LOG_FOLDER");
    ASSERT_FALSE(found.empty()) << "the ERROR line reached the log file before the end";
    EXPECT_NE(found.find("ERROR"), std::string::npos);
}

} // namespace
} // namespace krel
