#include "krel/system/restart.h"

#include "krel/log_manager_impl.h"
#include "krel/system/desktop_control.h"
#include "krel/system/process_control.h"
#include "krel/system/system_info.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace krel::system
{

signal<>& get_exit_signal()
{
    static signal<> the_signal;
    return the_signal;
}

signal<>& exit_signal = get_exit_signal();

namespace
{

// The restarted instance learns from these whose end it waits for.
constexpr const char* wait_pid_variable = "KREL_WAIT_FOR_PID";
constexpr const char* wait_timeout_variable = "KREL_WAIT_TIMEOUT";

std::mutex hooks_mutex;
std::function<void(int32_t)> quit_handler;
std::function<void(int32_t)> terminate_function;
std::function<bool(const process_launch&)> process_launcher;

std::mutex instance_mutex;
std::vector<int> instance_locks;

void log_at(int32_t level, const std::string& text)
{
    log_manager::instance()->add_message(text, level, "", timing::date_time(timing::date_time::now), "");
}

bool process_alive(int32_t process_id)
{
    if (process_id <= 0 || (::kill(process_id, 0) != 0 && errno != EPERM))
        return false;
    // An ended process that nobody has collected yet still answers.
    std::ifstream stat("/proc/" + std::to_string(process_id) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

// Waits until the process has ended or the time is up (no limit for 0).
void wait_for_process(int32_t process_id, int32_t timeout_seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (process_alive(process_id) && (timeout_seconds <= 0 || std::chrono::steady_clock::now() < deadline))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string display_line(const std::vector<std::string>& command)
{
    std::string line;
    for (const auto& argument : command)
    {
        if (!line.empty())
            line += " ";
        const bool quote = argument.empty() || argument.find_first_of(" \t\n\v\f\r'\"") != std::string::npos;
        line += quote ? "\"" + argument + "\"" : argument;
    }
    return line;
}

// Starts the program; its id, or -1 after logging why it could not start.
pid_t spawn(const std::vector<std::string>& command, const std::string& working_directory,
            const std::vector<std::string>& extra_environment)
{
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e)
    {
        const std::string entry = *e;
        if (entry.rfind(std::string(wait_pid_variable) + "=", 0) == 0 ||
            entry.rfind(std::string(wait_timeout_variable) + "=", 0) == 0)
            continue;
        entries.push_back(entry);
    }
    entries.insert(entries.end(), extra_environment.begin(), extra_environment.end());
    std::vector<char*> envp;
    for (auto& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
    // The program gets standard input, output and error, nothing else of ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const bool has_path = command[0].find('/') != std::string::npos;
    const int error = has_path ? posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data())
                               : posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
    {
        log_at(log_level_error, "Unable to start " + command[0] + " : " + std::strerror(error));
        return -1;
    }
    return pid;
}

int wait_status(pid_t pid)
{
    if (pid <= 0)
        return 127;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a function on a thread of its own; nothing it throws leaves the thread.
void run_detached(std::function<void()> body)
{
    std::thread(
        [body = std::move(body)]
        {
            try
            {
                body();
            }
            catch (const std::exception& e)
            {
                try
                {
                    log_at(log_level_error,
                           std::string("launch_process() - exception in the background launch : ") +
                               e.what());
                }
                catch (...)
                {
                }
            }
            catch (...)
            {
            }
        })
        .detach();
}

bool usable_helper(const std::string& path)
{
    struct stat info
    {
    };
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A folder only this user can change: a real directory (no link), owned by
// the effective user, without group or other access. Created with mode 0700
// when missing (with its parents when asked).
bool private_folder(const std::string& path, bool make_parents)
{
    if (path.empty())
        return false;
    if (make_parents)
    {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    }
    ::mkdir(path.c_str(), 0700);
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

// Where single-instance locks live: a folder of this user's own, so that no
// other local user can create (and hold) the lock first. $XDG_RUNTIME_DIR,
// else "velkran-<uid>" in the temporary folder, else (when someone else got
// that name first) "velkran" in the user's cache folder. Empty when none is
// safe.
std::string lock_directory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && private_folder(runtime, false))
        return runtime;
    std::error_code error;
    const auto temp = std::filesystem::temp_directory_path(error);
    const std::string own =
        (error ? std::string("/tmp") : temp.string()) + "/velkran-" + std::to_string(::geteuid());
    if (private_folder(own, false))
        return own;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string cache_folder = cache && *cache ? std::string(cache)
                                     : home && *home ? std::string(home) + "/.cache"
                                                     : "";
    if (!cache_folder.empty() && private_folder(cache_folder + "/velkran", true))
    {
        log_at(log_level_warning, own + " is not this user's own folder; single-instance locks go to " +
                                      cache_folder + "/velkran.");
        return cache_folder + "/velkran";
    }
    log_at(log_level_error,
           "No folder of this user's own for the single-instance lock (" + own + " is not).");
    return {};
}

// A name as a file name: only letters, digits and "{}-_." are kept.
std::string file_name_of(const std::string& name)
{
    std::string result;
    for (const char c : name)
        result += std::isalnum(static_cast<unsigned char>(c)) || std::strchr("{}-_.", c) ? c : '_';
    return result;
}

} // namespace

std::string get_own_executable()
{
    return get_executable_path();
}

std::vector<std::string> get_own_arguments()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(file, argument, '\0'))
        arguments.push_back(argument);
    return arguments;
}

bool launch_process(const process_launch& launch)
{
    if (launch.command.empty())
        return false;
    std::function<bool(const process_launch&)> launcher;
    {
        std::lock_guard<std::mutex> lock(hooks_mutex);
        launcher = process_launcher;
    }
    if (launcher)
        return launcher(launch);
    if (launch.run_as_admin && !is_running_as_admin())
    {
        log_at(log_level_error,
               "Cannot start " + launch.command[0] +
                   " with administrative rights: elevation is not available on this platform.");
        return false;
    }
    std::vector<std::string> environment;
    int32_t wait_for = launch.wait_for_process_id;
    if (wait_for != 0 && wait_for == int32_t(::getpid()))
    {
        // This process is about to end: the new program waits for it itself.
        environment.push_back(std::string(wait_pid_variable) + "=" + std::to_string(wait_for));
        environment.push_back(std::string(wait_timeout_variable) + "=" +
                              std::to_string(launch.wait_timeout_seconds));
        wait_for = 0;
    }
    const std::string line = display_line(launch.command);

    if (launch.in_background && launch.on_exit)
    {
        log_at(log_level_info, "Running command in a background thread:");
        log_at(log_level_info, "> " + line);
        run_detached(
            [launch, environment, wait_for]
            {
                if (wait_for != 0)
                    wait_for_process(wait_for, launch.wait_timeout_seconds);
                launch.on_exit(wait_status(spawn(launch.command, launch.working_directory, environment)));
            });
        return true;
    }

    log_at(log_level_info, "Running command:");
    log_at(log_level_info, "> " + line);
    if (launch.in_background)
    {
        if (wait_for != 0)
        {
            run_detached(
                [launch, environment, wait_for]
                {
                    wait_for_process(wait_for, launch.wait_timeout_seconds);
                    wait_status(spawn(launch.command, launch.working_directory, environment));
                });
            return true;
        }
        const pid_t pid = spawn(launch.command, launch.working_directory, environment);
        if (pid <= 0)
            return false;
        // Collected in the background so that it leaves no zombie behind.
        run_detached([pid] { wait_status(pid); });
        return true;
    }
    if (wait_for != 0)
        wait_for_process(wait_for, launch.wait_timeout_seconds);
    const int status = wait_status(spawn(launch.command, launch.working_directory, environment));
    if (launch.on_exit)
        launch.on_exit(status);
    return status == 0;
}

void restart_application(bool as_admin)
{
    if (as_admin && !is_running_as_admin())
    {
        log_at(log_level_error,
               "Cannot restart with administrative rights: elevation is not available on this platform.");
        return;
    }
    process_launch launch;
    launch.command = get_own_arguments();
    if (launch.command.empty())
        launch.command.push_back(get_own_executable());
    launch.command[0] = get_own_executable();
    launch.in_background = true;
    launch.run_as_admin = as_admin;
    launch.wait_for_process_id = int32_t(::getpid());
    launch.wait_timeout_seconds = 10;
    if (launch_process(launch))
    {
        log_at(log_level_info, "Quitting current process to relaunch.");
        exit_process(0, false);
    }
}

void restart_through_helper(const std::string& helper_path)
{
    std::vector<std::string> own = get_own_arguments();
    if (own.empty())
        own.push_back(get_own_executable());
    own[0] = get_own_executable();

    process_launch launch;
    launch.in_background = true;
    launch.wait_for_process_id = int32_t(::getpid());
    launch.wait_timeout_seconds = 10;
    if (usable_helper(helper_path))
    {
        launch.command.push_back(helper_path);
        launch.command.insert(launch.command.end(), own.begin(), own.end());
    }
    else
    {
        log_at(log_level_warning, "restart_through_helper() - no helper program at \"" + helper_path +
                                      "\": the program restarts itself.");
        launch.command = own;
    }
    launch_process(launch);
    exit_process(0, false);
}

void set_quit_handler(std::function<void(int32_t)> handler)
{
    std::lock_guard<std::mutex> lock(hooks_mutex);
    quit_handler = std::move(handler);
}

void set_process_launcher(std::function<bool(const process_launch&)> launcher)
{
    std::lock_guard<std::mutex> lock(hooks_mutex);
    process_launcher = std::move(launcher);
}

void set_terminate_function(std::function<void(int32_t)> terminate)
{
    std::lock_guard<std::mutex> lock(hooks_mutex);
    terminate_function = std::move(terminate);
}

void exit_process(int32_t exit_code, bool post_quit)
{
    show_taskbar();
    log_manager::instance()->set_stop_network_on_exit(post_quit);
    try
    {
        get_exit_signal().emit();
    }
    catch (const std::exception& e)
    {
        // The end goes on: a failing slot must not keep the process alive.
        log_at(log_level_error, std::string("exit_process() - exception in an exit slot : ") + e.what());
    }
    catch (...)
    {
    }
    std::function<void(int32_t)> quit;
    std::function<void(int32_t)> terminate;
    {
        std::lock_guard<std::mutex> lock(hooks_mutex);
        quit = quit_handler;
        terminate = terminate_function;
    }
    if (post_quit)
    {
        if (quit)
            quit(exit_code);
        return;
    }
    std::cout.flush();
    std::fflush(nullptr);
    if (terminate)
        terminate(exit_code);
    else
        std::_Exit(exit_code);
}

bool create_single_instance_object(const char* name)
{
    if (name == nullptr)
        return false;
    // A restarted instance waits for the one that started it.
    int32_t wait_for = 0;
    int32_t timeout_seconds = 10;
    if (const char* pid = std::getenv(wait_pid_variable))
    {
        wait_for = std::atoi(pid);
        if (const char* timeout = std::getenv(wait_timeout_variable))
            timeout_seconds = std::atoi(timeout);
        ::unsetenv(wait_pid_variable);
        ::unsetenv(wait_timeout_variable);
    }

    const std::string folder = lock_directory();
    if (folder.empty())
        return false;
    const std::string path = folder + "/velkran-" + file_name_of(name) + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        log_at(log_level_error,
               "Unable to create the single-instance lock " + path + " : " + std::strerror(errno));
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const bool busy = errno == EWOULDBLOCK || errno == EINTR;
        if (!busy || wait_for == 0 || std::chrono::steady_clock::now() >= deadline)
        {
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::lock_guard<std::mutex> lock(instance_mutex);
    instance_locks.push_back(fd); // held until the process ends
    return true;
}

bool open_url(const std::string& url)
{
    if (url.empty())
    {
        log_at(log_level_error, "Empty URL in system::open_url().");
        return false;
    }
    // The address is one argument of the opener; no shell sees it.
    process_launch launch;
    launch.command = {"xdg-open", url};
    launch.in_background = true;
    return launch_process(launch);
}

} // namespace krel::system
