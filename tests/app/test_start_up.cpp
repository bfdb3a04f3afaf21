#include "app/fatal_exception_policy.h"
#include "app/start_up.h"
#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/system/credential_store.h"
#include "krel/system/registry.h"
#include "tests/support/log_capture.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <unistd.h>

namespace
{
using velkran::command_line_result;
using velkran::start_up_settings;

class start_up_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        velkran::reset_fatal_exception_policy();
        pthread_getaffinity_np(pthread_self(), sizeof(affinity_), &affinity_);
    }
    void TearDown() override
    {
        pthread_setaffinity_np(pthread_self(), sizeof(affinity_), &affinity_);
        velkran::reset_fatal_exception_policy();
        log_capture::TearDown();
    }
    cpu_set_t affinity_{};
};

std::vector<std::string> args(std::initializer_list<std::string> rest)
{
    std::vector<std::string> all{"velkran"};
    all.insert(all.end(), rest);
    return all;
}

TEST_F(start_up_test, options_give_their_settings_and_their_messages)
{
    struct option_case
    {
        std::vector<std::string> arguments;
        command_line_result result;
        std::string in_err;
        std::function<bool(const start_up_settings&)> check;
    };
    const option_case cases[] = {
        {args({"-no_splash", "-keep_taskbar", "-keep_aero", "-no_gui", "-si_no_check", "-si_silent"}),
         command_line_result::go_on, "",
         [](const start_up_settings& s)
         {
             return !s.show_splash && !s.hide_taskbar && !s.disable_composition && s.hide_user_interface &&
                    !s.check_single_instance && !s.show_second_instance_message;
         }},
        {args({"-subnet", "10.1.2.3"}), command_line_result::go_on, "",
         [](const start_up_settings& s) { return s.network_adapter == 0x0A010203u; }},
        {args({"-subnet", "10.1.2"}), command_line_result::go_on, "",
         [](const start_up_settings& s) { return s.network_adapter == 0; }},
        {args({"-subnet", "0.0.0.0"}), command_line_result::go_on, "",
         [](const start_up_settings& s) { return s.network_adapter == 0; }},
        {args({"-subnet", "10.1.2.300"}), command_line_result::go_on, "",
         [](const start_up_settings& s) { return s.network_adapter == 0; }},
        {args({"-thread_affinity", "65"}), command_line_result::go_on, "",
         [](const start_up_settings& s) { return s.thread_affinity_mask == 2; }},
        {args({"-tests"}), command_line_result::go_on, "",
         [](const start_up_settings& s) { return s.test_name == "all"; }},
        {args({"-gl_tests", "fbo_simple", "-tests"}), command_line_result::go_on, "",
         [](const start_up_settings& s) { return s.gl_test_name == "fbo_simple" && s.test_name == "all"; }},
        {args({"-skin_dir", "myskin", "-skin_default"}), command_line_result::go_on, "",
         [](const start_up_settings& s) { return s.skin_directory.empty() && s.skin_ui_scale == 1; }},
        {args({"-skin_ui_scale", "2"}), command_line_result::go_on, "",
         [](const start_up_settings& s) { return s.skin_directory.empty() && s.skin_ui_scale == 2; }},
        // A value is taken as it is, even when it looks like an option.
        {args({"-skin_dir", "-no_splash"}), command_line_result::go_on, "",
         [](const start_up_settings& s) { return s.skin_directory == "-no_splash" && s.show_splash; }},
        {args({"-sf", "1.5", "-unknown"}), command_line_result::go_on, "",
         [](const start_up_settings& s) { return s.scale_override == 1.5f; }},
        {args({"-sf"}), command_line_result::end_run, "Missing value to -sf option\n", nullptr},
        {args({"-gl_version"}), command_line_result::end_run,
         "-gl_version is missing an argument.\nExpecting something like '-gl_version 4.6'.\n", nullptr},
        {args({"-gl_version", "four"}), command_line_result::end_run,
         "Wrong format for -gl_version option: four\nExpecting something like '-gl_version 4.6'.\n", nullptr},
        {args({"-skin_dir"}), command_line_result::end_run,
         "-skin_dir is missing an argument.\nExpecting something like '-skin_dir new_skin'.\n", nullptr},
        {args({"-default_font_size"}), command_line_result::end_run,
         "-default_font_size is missing an argument.\nExpecting something like '-default_font_size 11'.\n",
         nullptr},
        {args({"-quit", "-no_splash"}), command_line_result::end_run, "",
         [](const start_up_settings& s) { return s.show_splash; }},
    };
    for (const auto& c : cases)
    {
        std::ostringstream out;
        std::ostringstream err;
        start_up_settings settings;
        const std::string name = c.arguments.size() > 1 ? c.arguments[1] : "";
        EXPECT_EQ(velkran::parse_command_line(c.arguments, settings, out, err), c.result) << name;
        EXPECT_EQ(err.str(), c.in_err) << name;
        EXPECT_TRUE(out.str().rfind("Arg 1 = " + name + "\n", 0) == 0) << out.str();
        if (c.check)
        {
            EXPECT_TRUE(c.check(settings)) << name;
        }
    }
}

TEST_F(start_up_test, max_exception_takes_only_counts_of_zero_or_more)
{
    std::ostringstream out;
    std::ostringstream err;
    start_up_settings settings;
    velkran::parse_command_line(args({"-max_exception", "-3"}), settings, out, err);
    EXPECT_EQ(velkran::get_max_exception_count(), 0);
    velkran::parse_command_line(args({"-max_exception", "3"}), settings, out, err);
    EXPECT_EQ(velkran::get_max_exception_count(), 3);
}

TEST_F(start_up_test, help_prints_the_usage_text_exactly_and_ends_the_run)
{
    std::ostringstream out;
    std::ostringstream err;
    start_up_settings settings;
    EXPECT_EQ(velkran::parse_command_line(args({"-help"}), settings, out, err), command_line_result::end_run);
    EXPECT_EQ(out.str(),
              "Arg 1 = -help\n"
              "Velkran optional arguments usage : \n"
              "-no_splash \t\t disable splash screen \n"
              "-keep_taskbar \t\t do not hide taskbar upon startup \n"
              "-keep_aero \t\t do not disable Win7 Aero upon startup \n"
              "-no_gui \t\t start with user interface hidden \n"
              "-si_no_check \t\t disable checking of single instance (more than one Velkran process) \n"
              "-si_silent \t\t do not display error message if another instance of Velkran is running \n"
              "-max_exception [int] \t maximum number of unhandled errors allowed before quitting \n"
              "-thread_affinity [int] \t sets Main Thread affinity to a specific core (dangerous) \n"
              "-subnet [x.x.x.x] \t sets the network interface that matches the subnet to use for core "
              "communications \n"
              "-sf [float] \t specifies the scaling factor override to use\n"
              "-quit \t terminate execution immediately (for scripting)\n"
              "-set_secret [name] \t stores the secret read from standard input (remote_client_key, "
              "companion_module_key, show_control_access_code) and exits\n"
              "-help \t\t\t show this help and exit\n\n");
}

// Each port's secret is set from standard input and lands in the protected
// store under the name the port reads; nothing of it is printed.
TEST_F(start_up_test, set_secret_stores_each_ports_secret_from_the_input_and_refuses_bad_ones)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velkran_secret_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    krel::system::credential_store* store = krel::system::credential_store::instance();
    store->set_file((folder / "credentials").string());
    struct secret_case
    {
        const char* name;
        const char* credential;
        std::string input;
        bool stored;
    };
    const std::string code = "0123ABCD_0123_4567_89AB_0123456789AB";
    const secret_case cases[] = {
        {"remote_client_key", "remote client key", "s3cr3t one\n", true},
        {"companion_module_key", "companion module key", "s3cr3t two\r\n", true},
        {"show_control_access_code", "show-control access code", code + "\n", true},
        {"show_control_access_code", "show-control access code", "not a code\n", false},
        {"root_password", "", "x\n", false},
    };
    for (const secret_case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + c.input);
        std::istringstream in(c.input);
        std::ostringstream out, err;
        EXPECT_EQ(velkran::store_secret(c.name, in, out, err), c.stored);
        // The secret itself is never printed.
        EXPECT_EQ(out.str().find("s3cr3t"), std::string::npos);
        EXPECT_EQ(err.str().find("s3cr3t"), std::string::npos);
        if (c.stored)
            EXPECT_EQ(store->get_password(c.credential).value_or(""), c.input.substr(0, c.input.find_first_of("\r\n")));
        else
            EXPECT_FALSE(err.str().empty());
    }
    // The refused code left the stored one alone; an empty line removes it.
    EXPECT_EQ(store->get_password("show-control access code").value_or(""), code);
    std::istringstream empty("\n");
    std::ostringstream out, err;
    EXPECT_TRUE(velkran::store_secret("show_control_access_code", empty, out, err));
    EXPECT_FALSE(store->get_password("show-control access code").has_value());
    store->set_file("");
    std::filesystem::remove_all(folder);
}

TEST(project_name_test, a_relative_project_name_is_one_plain_folder_name)
{
    const struct
    {
        std::string name;
        std::string expected;
        bool error;
    } cases[] = {
        {"", "default", true},
        {"show_a", "show_a", false},
        {"../x", "default", true},
        {"a/b", "default", true},
        {"..", "default", true},
        {".", "default", true},
        {"a\\..\\b", "default", true},
        {"/srv/shows/a", "/srv/shows/a", false},
        {"C:\\shows\\a", "C:\\shows\\a", false},
    };
    for (const auto& c : cases)
    {
        std::ostringstream err;
        EXPECT_EQ(velkran::resolve_project_name(c.name, err), c.expected) << c.name;
        EXPECT_EQ(!err.str().empty(), c.error) << c.name;
    }
}

// Each case runs in a folder of its own with its own registry.
class directories_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        char folder[] = "/tmp/velkran_dirs_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        base_ = folder;
        previous_cwd_ = std::filesystem::current_path();
        save_env("KREL_REGISTRY_DIR");
        save_env("XDG_DATA_HOME");
        save_env("HOME");
        setenv("KREL_REGISTRY_DIR", (base_ + "/registry").c_str(), 1);
        setenv("XDG_DATA_HOME", (base_ + "/data").c_str(), 1);
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous_cwd_);
        for (const auto& [name, value] : saved_)
            if (value.has_value())
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        std::filesystem::remove_all(base_);
        log_capture::TearDown();
    }
    void save_env(const std::string& name)
    {
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string base_;
    std::filesystem::path previous_cwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(directories_test, the_project_lies_below_the_projects_root_and_a_name_cannot_leave_it)
{
    krel::system::set_projects_root("Velkran", base_ + "/projects");
    krel::system::set_current_project_name("Velkran", "../escape");
    std::ostringstream out;
    std::ostringstream err;
    velkran::setup_directories(out, err);
    const std::string project = base_ + "/projects/default";
    EXPECT_NE(err.str().find("Invalid current project name: '../escape'"), std::string::npos) << err.str();
    EXPECT_NE(out.str().find("Creating missing projects directory: " + base_ + "/projects"),
              std::string::npos);
    EXPECT_NE(out.str().find("Switching to project directory: " + project), std::string::npos);
    krel::directory_manager* directories = krel::directory_manager::instance();
    EXPECT_EQ(directories->get_directory(5), project + "/");
    EXPECT_EQ(directories->get_directory(11), project + "/tmp/");
    for (uint32_t id : {6u, 7u, 8u, 9u, 10u, 11u, 12u, 16u, 17u})
        EXPECT_TRUE(krel::file_utils::directory_exists(directories->get_directory(id))) << id;
    EXPECT_FALSE(std::filesystem::exists(base_ + "/escape"));
    EXPECT_EQ(krel::system::get_current_project_name("Velkran"), "default");
}

TEST_F(directories_test,
       an_unreadable_working_folder_without_a_projects_root_falls_back_to_a_folder_of_the_user)
{
    // A working folder that was removed cannot be read.
    const std::string gone = base_ + "/gone";
    std::filesystem::create_directories(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    std::ostringstream out;
    std::ostringstream err;
    velkran::setup_directories(out, err);
    const std::string fallback = base_ + "/data/qyx/velkran/projects/default";
    EXPECT_NE(out.str().find("Falling back to project directory: " + fallback), std::string::npos)
        << out.str();
    EXPECT_NE(err.str().find("Failed to retrieve projects directory."), std::string::npos);
    EXPECT_EQ(krel::directory_manager::instance()->get_directory(11), fallback + "/tmp/");
    EXPECT_TRUE(krel::file_utils::directory_exists(fallback + "/tmp"));
}
} // namespace
