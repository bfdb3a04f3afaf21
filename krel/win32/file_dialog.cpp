#include "krel/win32/file_dialog.h"

#include "krel/file_utils.h"
#include "krel/log_stream.h"
#include "krel/string_utils.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace krel::win32
{

namespace
{

constexpr const char* log_module = "file.dialog";

file_chooser& chooser_slot()
{
    static file_chooser chooser;
    return chooser;
}

frame_loop& frame_loop_slot()
{
    static frame_loop loop;
    return loop;
}

fallback_dialog& fallback_slot()
{
    static fallback_dialog dialog;
    return dialog;
}

std::function<void(SDL_Window*)>& raiser_slot()
{
    static std::function<void(SDL_Window*)> raise;
    return raise;
}

bool dialog_open = false;

bool non_interactive()
{
    const char* ci = std::getenv("CI");
    const char* flag = std::getenv("KREL_NONINTERACTIVE");
    return (ci != nullptr && *ci != '\0') || (flag != nullptr && std::string(flag) == "1");
}

bool on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    for (const std::string& folder : string_utils::split(path, ':'))
        if (::access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Runs the program (never through a shell) and collects what it prints; true
// when it exits with 0 (a confirmed dialog).
bool run_dialog(const std::vector<std::string>& arguments, std::string& output)
{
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
        log_stream::error(log_module) << "Cannot start " << arguments.front();
        return false;
    }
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
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

chooser_answer answer_from_lines(const std::string& output)
{
    chooser_answer answer;
    for (std::string line : string_utils::split(output, '\n'))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            answer.paths.push_back(line);
    }
    answer.confirmed = !answer.paths.empty();
    return answer;
}

// The toolkit's own browser, modal, answered within frames the shell runs.
chooser_answer show_browser(const chooser_request& request)
{
    const frame_loop& loop = frame_loop_slot();
    const fallback_dialog& browser = fallback_slot();
    if (!loop || !browser)
    {
        log_stream::warning(log_module) << "No file dialog can be shown (no desktop dialog, no frame loop): \""
                                        << request.title << "\" cancelled";
        return {};
    }
    return browser(request, loop);
}

chooser_answer run_chooser(const chooser_request& request, SDL_Window* owner)
{
    if (owner == nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0)
        owner = SDL_GetKeyboardFocus();
    const std::string directory = file_utils::get_current_directory();
    chooser_answer answer;
    if (dialog_open)
        log_stream::warning(log_module) << "A file dialog is already open: \"" << request.title << "\" cancelled";
    else
    {
        dialog_open = true;
        struct closer
        {
            ~closer() { dialog_open = false; }
        } close_on_exit;
        answer = chooser_slot() ? chooser_slot()(request) : show_default_chooser(request);
    }
    if (!directory.empty() && file_utils::get_current_directory() != directory &&
        !file_utils::change_directory(directory))
        log_stream::error(log_module) << "Cannot return to the directory " << directory;
    if (owner != nullptr)
    {
        if (raiser_slot())
            raiser_slot()(owner);
        else
            SDL_RaiseWindow(owner);
    }
    // X grabs the pointer only while a button is held: there is no capture to
    // give back.
    log_stream::debug(log_module) << "file dialog closed; the mouse capture needs no restoring";
    return answer;
}

chooser_request request_of(int32_t mode, std::string_view filter, const std::string& folder, const std::string& title)
{
    chooser_request request;
    request.mode = mode;
    request.filters = parse_filter_list(filter);
    request.folder = folder;
    request.title = title;
    return request;
}

} // namespace

std::vector<std::string> patterns_of(const file_filter& filter)
{
    std::vector<std::string> patterns;
    for (const std::string& piece : string_utils::split(filter.pattern, ';'))
    {
        const std::string pattern = string_utils::trim(piece);
        if (!pattern.empty())
            patterns.push_back(pattern);
    }
    return patterns;
}

std::vector<file_filter> parse_filter_list(std::string_view list)
{
    std::vector<file_filter> filters;
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < list.size())
    {
        const size_t end = list.find('\0', start);
        const std::string_view piece = list.substr(start, end == std::string_view::npos ? end : end - start);
        if (piece.empty())
            break; // the second NUL ends the list
        pieces.emplace_back(piece);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    for (size_t i = 0; i + 1 < pieces.size(); i += 2)
        filters.push_back({pieces[i], pieces[i + 1]});
    if (pieces.size() % 2 != 0)
        log_stream::warning(log_module) << "File filter \"" << pieces.back() << "\" has no pattern; left out";
    return filters;
}

std::vector<std::string> zenity_arguments(const chooser_request& request)
{
    std::vector<std::string> arguments{"zenity", "--file-selection"};
    if (request.mode == chooser_request::save)
    {
        // A project file is not replaced without the user's yes.
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
    }
    if (request.mode == chooser_request::open_several)
    {
        arguments.push_back("--multiple");
        arguments.push_back("--separator=\n");
    }
    if (!request.title.empty())
        arguments.push_back("--title=" + request.title);
    if (!request.folder.empty())
        arguments.push_back("--filename=" + request.folder + (request.folder.back() == '/' ? "" : "/"));
    for (const file_filter& filter : request.filters)
        arguments.push_back("--file-filter=" + filter.name + " | " + string_utils::join(patterns_of(filter), " "));
    return arguments;
}

std::vector<std::string> kdialog_arguments(const chooser_request& request)
{
    std::vector<std::string> arguments{"kdialog"};
    if (!request.title.empty())
    {
        arguments.push_back("--title");
        arguments.push_back(request.title);
    }
    arguments.push_back(request.mode == chooser_request::save ? "--getsavefilename" : "--getopenfilename");
    arguments.push_back(request.folder.empty() ? "." : request.folder);
    std::string filters;
    for (const file_filter& filter : request.filters)
        filters += (filters.empty() ? "" : "\n") + string_utils::join(patterns_of(filter), " ") + "|" + filter.name;
    arguments.push_back(filters);
    if (request.mode == chooser_request::open_several)
    {
        arguments.push_back("--multiple");
        arguments.push_back("--separate-output");
    }
    return arguments;
}

chooser_answer show_default_chooser(const chooser_request& request)
{
    if (non_interactive())
    {
        log_stream::info(log_module) << "File dialog \"" << request.title << "\" not shown in a non-interactive run";
        return {};
    }
    using builder = std::vector<std::string> (*)(const chooser_request&);
    const std::pair<const char*, builder> desktop_dialogs[] = {{"zenity", zenity_arguments},
                                                               {"kdialog", kdialog_arguments}};
    for (const auto& [program, build] : desktop_dialogs)
        if (on_path(program))
        {
            std::string output;
            if (!run_dialog(build(request), output))
                return {};
            return answer_from_lines(output);
        }
    return show_browser(request);
}

void set_file_chooser(file_chooser chooser)
{
    chooser_slot() = std::move(chooser);
}

void set_modal_frame_loop(frame_loop loop)
{
    frame_loop_slot() = std::move(loop);
}

void set_fallback_file_dialog(fallback_dialog dialog)
{
    fallback_slot() = std::move(dialog);
}

void set_owner_raiser(std::function<void(SDL_Window*)> raise)
{
    raiser_slot() = std::move(raise);
}

std::string get_open_file_name(std::string_view filter, const std::string& initial_folder, SDL_Window* owner)
{
    const chooser_answer answer = run_chooser(request_of(chooser_request::open_one, filter, initial_folder, ""), owner);
    return answer.confirmed && !answer.paths.empty() ? answer.paths.front() : std::string();
}

std::string get_save_file_name(std::string_view filter, const std::string& initial_folder, SDL_Window* owner)
{
    const chooser_answer answer = run_chooser(request_of(chooser_request::save, filter, initial_folder, ""), owner);
    return answer.confirmed && !answer.paths.empty() ? answer.paths.front() : std::string();
}

std::vector<std::string> open_file_dialog(std::string_view filter, const std::string& initial_folder,
                                          SDL_Window* owner, const std::string& title)
{
    const chooser_answer answer =
        run_chooser(request_of(chooser_request::open_several, filter, initial_folder, title), owner);
    std::vector<std::string> paths;
    if (!answer.confirmed)
        return paths;
    // Every chosen name counts, short ones ("x.y") included.
    for (const std::string& path : answer.paths)
        if (!path.empty())
            paths.push_back(path);
    return paths;
}

bool get_open_file_name(const std::string& title, const std::vector<file_filter>& filters,
                        const std::string& start_directory, std::string& chosen)
{
    chooser_request request;
    request.mode = chooser_request::open_one;
    request.filters = filters;
    request.folder = start_directory;
    request.title = title;
    const chooser_answer answer = run_chooser(request, nullptr);
    if (!answer.confirmed || answer.paths.empty())
        return false;
    chosen = answer.paths.front();
    return true;
}

bool get_save_file_name(const std::string& title, const std::vector<file_filter>& filters,
                        const std::string& start_directory, std::string& chosen)
{
    chooser_request request;
    request.mode = chooser_request::save;
    request.filters = filters;
    request.folder = start_directory;
    request.title = title;
    const chooser_answer answer = run_chooser(request, nullptr);
    if (!answer.confirmed || answer.paths.empty())
        return false;
    chosen = answer.paths.front();
    return true;
}

} // namespace krel::win32
