#include "app/start_up.h"

#include "app/fatal_exception_policy.h"
#include "app/product.h"
#include "app/remote_connexion.h"
#include "app/show_control_parser.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/font/font_manager_impl.h"
#include "krel/gl/gl_debug_output.h"
#include "krel/gl/gl_settings.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/quorvel/module_server.h"
#include "krel/string_utils.h"
#include "krel/system/credential_store.h"
#include "krel/system/process_control.h"
#include "krel/system/registry.h"
#include "krel/system/restart.h"
#include "krel/system/system_info.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <unistd.h>

namespace velkran
{
namespace
{
const char* const source_name = "app/start_up";

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool is_absolute(const std::string& path)
{
    // Paths written on Windows name a drive with a colon.
    return (!path.empty() && path[0] == '/') || path.find(':') != std::string::npos;
}

bool make_folder(const std::string& path, std::ostream& err)
{
    const auto result = krel::file_utils::make_directories(path, true);
    if (result.status != krel::file_utils::make_directory_failed)
        return true;
    err << "Failed to create directory: '" << path << "'" << std::endl;
    err << result.message << std::endl;
    krel::report_assertion(false, "false", source_name, __LINE__);
    return false;
}

bool parse_int(const std::string& text, int32_t& value)
{
    std::istringstream in(text);
    in >> value;
    return !in.fail();
}

void missing(std::ostream& err, const std::string& option, const std::string& example)
{
    err << option << " is missing an argument." << std::endl;
    err << "Expecting something like '" << option << " " << example << "'." << std::endl;
}
} // namespace

namespace
{
std::string created_project_directory;
} // namespace

const std::string& get_created_project_directory()
{
    return created_project_directory;
}

bool command_line_ends_run(const std::vector<std::string>& arguments)
{
    // Options whose value is read from the next argument, and whether a
    // missing value ends the run.
    static const std::pair<const char*, bool> valued[] = {
        {"-max_exception", false},    {"-thread_affinity", false}, {"-subnet", false},
        {"-sf", true},                {"-gl_version", true},       {"-default_font_name", true},
        {"-default_font_size", true}, {"-skin_dir", true},         {"-skin_ui_scale", true},
        {"-tests", false},            {"-gl_tests", false},        {"-restart_vcs", false},
        {"-activate_vcs", false}};
    for (size_t i = 1; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (argument == "-help" || argument == "-quit" || argument == "-set_secret")
            return true;
        for (const auto& [name, ends_without_value] : valued)
            if (argument == name)
            {
                if (i + 1 >= arguments.size())
                    return ends_without_value;
                int major = 0;
                int minor = 0;
                if (argument == "-gl_version" && std::sscanf(arguments[i + 1].c_str(), "%d.%d", &major, &minor) != 2)
                    return true;
                ++i;
                break;
            }
    }
    return false;
}

uint32_t parse_subnet(const std::string& text)
{
    if (!krel::string_utils::is_valid_ip_address(text))
        return 0;
    unsigned parts[4] = {0, 0, 0, 0};
    char tail = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
        return 0;
    uint32_t address = 0;
    for (unsigned part : parts)
    {
        if (part > 255)
            return 0;
        address = (address << 8) | part;
    }
    return address;
}

std::string get_usage_text()
{
    const std::string name = product_name;
    return name + " optional arguments usage : \n" + "-no_splash \t\t disable splash screen \n" +
           "-keep_taskbar \t\t do not hide taskbar upon startup \n" +
           "-keep_aero \t\t do not disable Win7 Aero upon startup \n" +
           "-no_gui \t\t start with user interface hidden \n" +
           "-si_no_check \t\t disable checking of single instance (more than one " + name + " process) \n" +
           "-si_silent \t\t do not display error message if another instance of " + name + " is running \n" +
           "-max_exception [int] \t maximum number of unhandled errors allowed before quitting \n" +
           "-thread_affinity [int] \t sets Main Thread affinity to a specific core (dangerous) \n" +
           "-subnet [x.x.x.x] \t sets the network interface that matches the subnet to use for core "
           "communications \n" +
           "-sf [float] \t specifies the scaling factor override to use\n" +
           "-quit \t terminate execution immediately (for scripting)\n" +
           "-set_secret [name] \t stores the secret read from standard input (remote_client_key, "
           "companion_module_key, show_control_access_code) and exits\n" +
           "-help \t\t\t show this help and exit\n";
}

command_line_result parse_command_line(const std::vector<std::string>& arguments, start_up_settings& settings,
                                       std::ostream& out, std::ostream& err)
{
    const size_t count = arguments.size();
    for (size_t i = 1; i < count; ++i)
    {
        const std::string& argument = arguments[i];
        const std::string line = "Arg " + std::to_string(i) + " = " + argument;
        out << line << std::endl;
        krel::log_stream::info() << line;

        const bool has_value = i + 1 < count;
        const std::string value = has_value ? arguments[i + 1] : std::string();
        // Options that take a value skip it.
        auto take_value = [&]
        {
            if (has_value)
                ++i;
        };

        if (argument == "-no_splash")
            settings.show_splash = false;
        else if (argument == "-keep_taskbar")
            settings.hide_taskbar = false;
        else if (argument == "-keep_aero")
            settings.disable_composition = false;
        else if (argument == "-no_gui")
            settings.hide_user_interface = true;
        else if (argument == "-si_no_check")
            settings.check_single_instance = false;
        else if (argument == "-si_silent")
            settings.show_second_instance_message = false;
        else if (argument == "-max_exception")
        {
            int32_t n = 0;
            if (has_value && parse_int(value, n) && n >= 0)
                set_max_exception_count(n);
            take_value();
        }
        else if (argument == "-debug_exceptions")
            krel::set_debug_exceptions(true);
        else if (argument == "-thread_affinity")
        {
            int32_t n = -1;
            if (has_value && parse_int(value, n) && n >= 0)
            {
                settings.thread_affinity_mask = uint64_t(1) << (n & 63);
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(n & 63, &set);
                pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
            }
            take_value();
        }
        else if (argument == "-set_all_process_affinity" || argument == "-unset_all_process_affinity" ||
                 argument == "-no_camera_library" || argument == "-disable_yocto" ||
                 argument == "-enable_yocto" || argument == "-vcs_stop_exit")
        {
        }
        else if (argument == "-subnet")
        {
            if (has_value)
                settings.network_adapter = parse_subnet(value);
            take_value();
        }
        else if (argument == "-sf")
        {
            if (!has_value)
            {
                err << "Missing value to -sf option" << std::endl;
                return command_line_result::end_run;
            }
            settings.scale_override = std::strtof(value.c_str(), nullptr);
            take_value();
        }
        else if (argument == "-skip_apply_defaults")
            settings.apply_nvidia_defaults = false;
        else if (argument == "-gl_debug" || argument == "-gl_no_debug")
        {
            const bool on = argument == "-gl_debug";
            krel::gl::get_gl_settings().debug_context = on;
            krel::gl::get_gl_settings().debug_output = on;
        }
        else if (argument == "-gl_use_debug_groups")
            krel::gl::get_gl_settings().use_debug_groups = true;
        else if (argument == "-gl_version")
        {
            if (!has_value)
            {
                missing(err, "-gl_version", "4.6");
                return command_line_result::end_run;
            }
            int major = 0;
            int minor = 0;
            if (std::sscanf(value.c_str(), "%d.%d", &major, &minor) != 2)
            {
                err << "Wrong format for -gl_version option: " << value << std::endl;
                err << "Expecting something like '-gl_version 4.6'." << std::endl;
                return command_line_result::end_run;
            }
            krel::gl::get_gl_settings().set_version(major, minor);
            take_value();
        }
        else if (argument == "-gl_use_core_paths")
            krel::gl::get_gl_settings().use_core_paths = true;
        else if (argument == "-disable_sdf")
            krel::font_manager::instance()->use_distance_field_ = false;
        else if (argument == "-default_font_name")
        {
            if (!has_value)
            {
                missing(err, "-default_font_name", "default_font");
                return command_line_result::end_run;
            }
            krel::font_manager::instance()->default_font_name_ = value;
            take_value();
        }
        else if (argument == "-default_font_size")
        {
            if (!has_value)
            {
                missing(err, "-default_font_size", "11");
                return command_line_result::end_run;
            }
            int32_t size = 0;
            // A value that is not a number leaves the size as it was.
            if (parse_int(value, size))
                krel::font_manager::instance()->default_font_size_ = size;
            take_value();
        }
        else if (argument == "-skin_dir")
        {
            if (!has_value)
            {
                missing(err, "-skin_dir", "new_skin");
                return command_line_result::end_run;
            }
            settings.skin_directory = value;
            take_value();
        }
        else if (argument == "-skin_ui_scale")
        {
            if (!has_value)
            {
                missing(err, "-skin_ui_scale", "4");
                return command_line_result::end_run;
            }
            int32_t scale = 0;
            if (parse_int(value, scale))
                settings.skin_ui_scale = scale;
            take_value();
        }
        else if (argument == "-skin_default")
        {
            settings.skin_directory.clear();
            settings.skin_ui_scale = 1;
        }
        else if (argument == "-debugger")
            krel::gl::show_blocking_message("Debugger", "Waiting for debugger");
        else if (argument == "-tests")
        {
            settings.test_name = has_value ? value : "all";
            take_value();
        }
        else if (argument == "-gl_tests")
        {
            settings.gl_test_name = has_value ? value : "all";
            take_value();
        }
        else if (argument == "-quit")
        {
            krel::log_manager::instance()->stop_and_wait();
            return command_line_result::end_run;
        }
        else if (argument == "-restart_vcs" || argument == "-activate_vcs")
            take_value();
        else if (argument == "-run_as_admin")
        {
            if (krel::system::is_running_as_admin())
                krel::log_stream::info() << "Already running with admin privileges; nothing to do.";
            else
            {
                krel::log_stream::warning() << "Need to relaunch to gain administrative privileges.";
                krel::system::restart_application(true);
            }
        }
        else if (argument == "-set_secret")
        {
            const bool stored = has_value && store_secret(value, std::cin, out, err);
            if (!has_value)
                err << "-set_secret needs a name: remote_client_key, companion_module_key or "
                       "show_control_access_code."
                    << std::endl;
            krel::log_manager::instance()->stop_and_wait();
            return stored ? command_line_result::end_run : command_line_result::failed;
        }
        else if (argument == "-help")
        {
            out << get_usage_text() << std::endl;
            krel::log_manager::instance()->stop_and_wait();
            return command_line_result::end_run;
        }
    }
    return command_line_result::go_on;
}

bool store_secret(const std::string& name, std::istream& in, std::ostream& out, std::ostream& err)
{
    std::string credential;
    if (name == "remote_client_key")
        credential = krel::remote_connexion::key_credential;
    else if (name == "companion_module_key")
        credential = krel::quorvel::module_server::key_credential;
    else if (name == "show_control_access_code")
        credential = krel::show_control_parser::access_code_credential;
    else
    {
        err << "-set_secret : \"" << name
            << "\" is none of remote_client_key, companion_module_key, show_control_access_code." << std::endl;
        return false;
    }
    std::string secret;
    std::getline(in, secret);
    if (!secret.empty() && secret.back() == '\r')
        secret.pop_back();
    if (!secret.empty() && credential == krel::show_control_parser::access_code_credential &&
        !krel::show_control_parser::is_valid_access_code(secret))
    {
        err << "-set_secret : an access code is five groups of 8, 4, 4, 4 and 12 upper-case hexadecimal "
               "digits joined by underscores; nothing was stored."
            << std::endl;
        return false;
    }
    if (!krel::system::credential_store::instance()->set_password(credential, secret))
    {
        err << "-set_secret : the credential store could not be written; nothing was stored." << std::endl;
        return false;
    }
    // The secret itself is never echoed or logged.
    out << (secret.empty() ? "Removed" : "Stored") << " the \"" << credential << "\" credential." << std::endl;
    return true;
}

std::string resolve_project_name(const std::string& name, std::ostream& err)
{
    if (name.empty())
    {
        err << "Failed to retrieve current project name." << std::endl;
        return "default";
    }
    if (is_absolute(name))
        return name;
    // One plain folder name below the projects root, never a way out of it.
    if (name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos)
    {
        err << "Invalid current project name: '" << name
            << "' (a folder name is expected); using \"default\"." << std::endl;
        return "default";
    }
    return name;
}

std::string get_default_project_directory()
{
    std::string base = environment("XDG_DATA_HOME");
    if (base.empty())
    {
        const std::string home = environment("HOME");
        base = home.empty() ? "/tmp/velkran-" + std::to_string(::getuid()) : home + "/.local/share";
    }
    return base + "/qyx/velkran/projects/default";
}

void setup_directories(std::ostream& out, std::ostream& err)
{
    std::string project = krel::file_utils::get_current_directory();
    std::string root = krel::system::get_projects_root(product_name);
    const std::string name = resolve_project_name(krel::system::get_current_project_name(product_name), err);

    if (!root.empty())
    {
        if (!krel::file_utils::directory_exists(root))
        {
            out << "Creating missing projects directory: " << root << std::endl;
            make_folder(root, err);
        }
        if (krel::file_utils::directory_exists(root))
        {
            project = is_absolute(name) ? name : krel::file_utils::make_path(root, name);
            if (!krel::file_utils::directory_exists(project))
            {
                out << "Creating missing project directory: " << project << std::endl;
                if (make_folder(project, err))
                    created_project_directory = project;
            }
        }
    }
    else
    {
        err << "Failed to retrieve projects directory." << std::endl;
        krel::report_assertion(false, "false", source_name, __LINE__);
    }
    krel::system::set_projects_root(product_name, root);
    krel::system::set_current_project_name(product_name, name);

    if (project.empty())
    {
        project = krel::file_utils::get_current_directory();
        // Never a project under an empty folder: its "tmp" would be the
        // system's top-level temporary folder.
        if (project.empty())
        {
            project = get_default_project_directory();
            make_folder(project, err);
        }
        out << "Falling back to project directory: " << project << std::endl;
    }
    out << "Switching to project directory: " << project << std::endl;
    if (!krel::file_utils::change_directory(project))
    {
        err << "Failed to change directory to: '" << project << "'" << std::endl;
        krel::report_assertion(false, "false", source_name, __LINE__);
    }

    const std::string exe = krel::system::get_executable_directory();
    const std::string skins_env = environment("KREL_SKINS_DIR");
    const std::string fonts_env = environment("KREL_FONTS_DIR");
    const std::string assets_env = environment("KREL_ASSETS_DIR");
    const std::string assets = assets_env.empty() ? exe + "/../assets" : assets_env;
    krel::directory_manager* directories = krel::directory_manager::instance();
    directories->set_directory(0, exe + "/");
    directories->set_directory(1, exe + "/../bin32/");
    directories->set_directory(2, skins_env.empty() ? exe + "/../skin/" : skins_env);
    directories->set_directory(3, fonts_env.empty() ? exe + "/../fonts/" : fonts_env);
    directories->set_directory(4, exe + "/../fx/");
    directories->set_directory(13, assets + "/");
    directories->set_directory(20, assets + "/doc/");

    const std::pair<uint32_t, const char*> project_folders[] = {
        {5, ""},          {6, "config/"}, {7, "content/"}, {8, "logs/"},  {9, "models/"},
        {10, "plugins/"}, {11, "tmp/"},   {12, "zarn/"},   {16, "data/"}, {17, "monitoring/"}};
    for (const auto& [id, folder] : project_folders)
    {
        const std::string path = project + "/" + folder;
        directories->set_directory(id, path);
        if (!krel::file_utils::directory_exists(path))
            make_folder(path, err);
    }
    krel::log_manager::set_log_directory(directories->get_directory(8));
}

std::string resolve_skin_directory(const std::string& given, std::ostream& out)
{
    const std::string resolved =
        is_absolute(given)
            ? given
            : krel::file_utils::make_path(
                  krel::file_utils::make_path(krel::directory_manager::instance()->get_directory(2), ".."),
                  given);
    if (krel::file_utils::directory_exists(resolved))
        return resolved;
    out << "Skin directory not found: " << given << std::endl;
    if (resolved != given)
        out << "Tried: " << resolved << std::endl;
    return {};
}
} // namespace velkran
