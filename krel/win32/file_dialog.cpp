#include "krel/win32/file_dialog.h"

#include "krel/log_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace krel::win32
{

namespace
{

// Runs the program (searched in PATH, never through a shell) and collects
// what it prints; false when it cannot start or exits with an error (a
// cancelled dialog).
bool run_dialog(const std::vector<std::string>& arguments, std::string& output, bool& started)
{
    started = false;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int result = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (result != 0)
    {
        close(pipe_ends[0]);
        return false;
    }
    started = true;
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !output.empty();
}

} // namespace

namespace
{
bool ask_file_name(bool save, const std::string& title, const std::vector<file_filter>& filters,
                   const std::string& start_directory, std::string& chosen)
{
    std::string start = start_directory;
    if (!start.empty() && start.back() != '/')
        start += '/';

    std::vector<std::string> zenity{"zenity", "--file-selection", "--title=" + title, "--filename=" + start};
    if (save)
    {
        zenity.push_back("--save");
        zenity.push_back("--confirm-overwrite");
    }
    for (const file_filter& filter : filters)
        zenity.push_back("--file-filter=" + filter.name + " | " + filter.pattern);
    bool started = false;
    std::string output;
    if (run_dialog(zenity, output, started))
    {
        chosen = output;
        return true;
    }
    if (started)
        return false;

    std::string kde_filter;
    for (const file_filter& filter : filters)
        kde_filter += (kde_filter.empty() ? "" : "\n") + filter.pattern + "|" + filter.name;
    std::vector<std::string> kdialog{"kdialog", "--title", title, save ? "--getsavefilename" : "--getopenfilename", start, kde_filter};
    output.clear();
    if (run_dialog(kdialog, output, started))
    {
        chosen = output;
        return true;
    }
    if (!started)
        log_error("No file dialog: neither zenity nor kdialog is installed\n");
    return false;
}
} // namespace

bool get_open_file_name(const std::string& title, const std::vector<file_filter>& filters,
                        const std::string& start_directory, std::string& chosen)
{
    return ask_file_name(false, title, filters, start_directory, chosen);
}

bool get_save_file_name(const std::string& title, const std::vector<file_filter>& filters,
                        const std::string& start_directory, std::string& chosen)
{
    return ask_file_name(true, title, filters, start_directory, chosen);
}

} // namespace krel::win32
