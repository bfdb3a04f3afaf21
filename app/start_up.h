#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace velkran
{
// What the command line asks of the start-up.
struct start_up_settings
{
    bool show_splash = true;
    bool hide_taskbar = true;
    bool disable_composition = true;
    bool hide_user_interface = false;
    bool check_single_instance = true;
    bool show_second_instance_message = true;
    bool apply_nvidia_defaults = true;
    std::string skin_directory;
    int32_t skin_ui_scale = 4;
    float scale_override = 0.0f;
    uint32_t network_adapter = 0;
    std::string test_name;
    std::string gl_test_name;
    // Where the last -thread_affinity asked the main thread to run (0: none).
    uint64_t thread_affinity_mask = 0;
};

enum class command_line_result
{
    go_on,
    // -help, -quit, a missing or malformed value: the run ends with 0.
    end_run,
    // The option could not do what it was asked (-set_secret): the run ends
    // with 1.
    failed,
};

// Reads the arguments from index 1 in order (see the option table of the
// start-up); prints "Arg n = ..." for each. Options with global effects
// (maximum exception count, configuration, GL settings, font manager) apply
// them at once.
command_line_result parse_command_line(const std::vector<std::string>& arguments, start_up_settings& settings,
                                       std::ostream& out, std::ostream& err);

// -set_secret NAME: the secret of one port, read as one line from `in`
// (never from the command line, which other users of the machine can read)
// and stored in the protected credential store; an empty line removes it.
// NAME is "remote_client_key" (TCP 8765), "companion_module_key" (TCP 9876)
// or "show_control_access_code" (five upper-case hexadecimal groups of 8, 4,
// 4, 4 and 12 digits joined by underscores). False, with the reason on
// `err`, when the name or the secret is not one of these or the store could
// not be written.
bool store_secret(const std::string& name, std::istream& in, std::ostream& out, std::ostream& err);

// Whether the command line ends the run before anything starts ("-help",
// "-quit", "-set_secret", a missing or malformed value): such a run touches
// no project folder, registry value or log file (beyond the secret stored).
bool command_line_ends_run(const std::vector<std::string>& arguments);

// The exit code of a start refused because another instance runs.
inline constexpr int32_t second_instance_exit_code = 2;

// The project folder setup_directories had to make because the project
// named in the registry did not exist; empty when it existed.
const std::string& get_created_project_directory();

// A dotted IPv4 address as a number, first part most significant; 0 for
// anything that is not a valid address.
uint32_t parse_subnet(const std::string& text);

// The usage text of -help, without its final line end.
std::string get_usage_text();

// The project directory from the projects root and the "CurrentProject"
// name. An empty name is "default"; a relative name must be one plain folder
// name, else the error is printed and "default" used; an absolute path is the
// project directory itself.
std::string resolve_project_name(const std::string& name, std::ostream& err);

// A per-user folder for the project when neither the registry nor the
// working directory gives one.
std::string get_default_project_directory();

// Fills the directory table (program, skins, fonts, assets; the project's
// folders, created when missing), makes the project the working directory
// and gives the log manager its folder.
void setup_directories(std::ostream& out, std::ostream& err);

// The skin folder the -skin_dir value names: absolute as it is, else beside
// the default skin folder. Empty when it does not exist (the messages are
// printed).
std::string resolve_skin_directory(const std::string& given, std::ostream& out);
} // namespace velkran
