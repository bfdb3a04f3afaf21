#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace krel::win32
{

// One entry of a dialog's type list: "Text files (*.txt)" and "*.txt" (several
// patterns joined by ";").
struct file_filter
{
    std::string name;
    std::string pattern;
};

// What a file dialog asks of the chooser that shows it.
struct chooser_request
{
    enum kind : int32_t
    {
        open_one = 0,
        open_several = 1,
        save = 3,
    };
    int32_t mode = open_one;
    std::vector<file_filter> filters; // the first is selected
    std::string folder;               // empty: the chooser's choice
    std::string title;                // empty: the chooser's default
};

struct chooser_answer
{
    bool confirmed = false;
    std::vector<std::string> paths; // in the chooser's order
};

// Shows a request to the user and waits for the answer (main thread).
using file_chooser = std::function<chooser_answer(const chooser_request&)>;
// Runs one frame of the application (events, update, draw); false when the
// application is ending. The toolkit's browser needs it to be shown modally.
using frame_loop = std::function<bool()>;

// The desktop's dialog (zenity, else kdialog, when on the PATH), else the
// toolkit's file browser run in a nested frame loop. Nothing is shown (logged,
// cancelled) in a non-interactive run (CI or KREL_NONINTERACTIVE=1), without a
// frame loop for the browser, or while another dialog is open.
chooser_answer show_default_chooser(const chooser_request& request);
// Replaces the chooser (an empty function restores the default).
void set_file_chooser(file_chooser chooser);
// Set by the application shell once its frame loop exists (empty: none).
void set_modal_frame_loop(frame_loop loop);
// The toolkit's file browser, shown modally within the frame loop when there
// is no desktop dialog; the toolkit sits above this layer, so the program's
// start-up sets it (kglui::install_file_browser_fallback; empty: none).
using fallback_dialog = std::function<chooser_answer(const chooser_request&, const frame_loop&)>;
void set_fallback_file_dialog(fallback_dialog dialog);
// How the owner window is brought back to the front after a dialog (by
// default SDL_RaiseWindow; an empty function restores it).
void set_owner_raiser(std::function<void(SDL_Window*)> raise);

// The patterns of a filter, split at ";" and trimmed, empty ones left out.
std::vector<std::string> patterns_of(const file_filter& filter);

// The argument vectors of the desktop dialogs for a request.
std::vector<std::string> zenity_arguments(const chooser_request& request);
std::vector<std::string> kdialog_arguments(const chooser_request& request);

// A filter list of pairs of display text and pattern, each ended by a NUL,
// the list by a second NUL (the end of the view also ends it).
std::vector<file_filter> parse_filter_list(std::string_view list);

// One existing file, or empty when the user cancels. `owner` (null: the window
// with the keyboard focus when the call starts) is raised afterwards and the
// current directory restored, whatever the outcome.
std::string get_open_file_name(std::string_view filter, const std::string& initial_folder, SDL_Window* owner);
// A path to save to, or empty.
std::string get_save_file_name(std::string_view filter, const std::string& initial_folder, SDL_Window* owner);
// One or more existing files, or none.
std::vector<std::string> open_file_dialog(std::string_view filter, const std::string& initial_folder,
                                          SDL_Window* owner, const std::string& title);

// The profiler's form: one existing file under a title; false on cancel.
bool get_open_file_name(const std::string& title, const std::vector<file_filter>& filters,
                        const std::string& start_directory, std::string& chosen);
// The same for a file to write: the dialog asks before an existing file is
// replaced.
bool get_save_file_name(const std::string& title, const std::vector<file_filter>& filters,
                        const std::string& start_directory, std::string& chosen);

} // namespace krel::win32
