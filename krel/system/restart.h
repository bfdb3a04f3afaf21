#pragma once

#include "krel/signal.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace krel::system
{

// One program to start. The command is an argument vector handed to the
// program as it is: no shell ever parses it.
struct process_launch
{
    // Entry 0 is the program (a path, or a name looked up in PATH), then its
    // arguments; an empty vector launches nothing.
    std::vector<std::string> command;
    // Where the program starts; empty for this process's current folder.
    std::string working_directory;
    // Called with the program's exit status once it has ended; when set, the
    // launch waits for that end.
    std::function<void(int)> on_exit;
    // The caller does not wait: with on_exit the wait runs on a thread of its own.
    bool in_background = false;
    // Start the program with administrative rights; not available here, so such
    // a launch from a process without them fails and says so.
    bool run_as_admin = false;
    // 0, or a process whose end the launch waits for before it starts the program.
    int32_t wait_for_process_id = 0;
    // 0, or the longest wait for that process, in seconds.
    int32_t wait_timeout_seconds = 0;
};

// Emitted when the program ends itself, before the process goes: services that
// must finish their work connect to it (the log manager writes its last lines).
// The getter may be used at any time, also before main runs.
signal<>& get_exit_signal();
extern signal<>& exit_signal;

// Starts the program of a launch (see process_launch). False for an empty
// command, a program that cannot be started, or, when the launch waits, an
// exit status other than 0.
bool launch_process(const process_launch& launch);

// Starts a new instance of this program with the same arguments and ends this
// one. The new instance waits (up to 10 s) for this one's single-instance
// guard. Returns only when the new instance could not be started.
void restart_application(bool as_admin);

// Hands this program's command line to a helper program (an absolute path to
// an executable file, given the program and its arguments as its arguments),
// then ends this process. Without a usable helper the program restarts itself
// directly: a helper is never looked for in the current folder.
void restart_through_helper(const std::string& helper_path);

// Ends the program: the exit signal is emitted, then, with post_quit, the quit
// handler is called with the code (the main loop ends in order); otherwise the
// process ends at once with the exit code, without running destructors.
void exit_process(int32_t exit_code, bool post_quit);

// Where launches go instead of being started: tests install a recorder, so
// that no test starts (or restarts) a real program by accident. An empty
// function restores real launches.
void set_process_launcher(std::function<bool(const process_launch&)> launcher);

// The main loop's quit request, called by exit_process with post_quit.
void set_quit_handler(std::function<void(int32_t)> handler);
// How the process ends at once (std::_Exit); tests install their own.
void set_terminate_function(std::function<void(int32_t)> terminate);

// True when this process is the first holder of the named single-instance
// lock, which it keeps until it ends: a locked file in a folder only this
// user can change ($XDG_RUNTIME_DIR, else "velkran-<uid>" in the temporary
// folder, made with mode 0700, else "velkran" in the user's cache folder).
// False for a null name, or while another process holds it.
bool create_single_instance_object(const char* name);

// Opens a web address or a folder with the desktop's default handler.
bool open_url(const std::string& url);

// This process's executable and its arguments as it was started.
std::string get_own_executable();
std::vector<std::string> get_own_arguments();

} // namespace krel::system
