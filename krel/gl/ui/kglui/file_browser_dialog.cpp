#include "krel/gl/ui/kglui/file_browser_dialog.h"

#include "krel/file_utils.h"
#include "krel/gl/ui/kglui/file_browser.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/string_utils.h"

#include <algorithm>
#include <memory>

namespace krel::kglui
{

namespace
{

// The id of the browser's answer while it stands in for a desktop dialog.
constexpr int32_t browser_answer_id = 0x7FFF0115;

} // namespace

win32::chooser_answer show_file_browser_dialog(const win32::chooser_request& request,
                                               const win32::frame_loop& loop)
{
    std::vector<file_filter> filters;
    for (const win32::file_filter& f : request.filters)
        filters.push_back({f.name, win32::patterns_of(f)});
    const int32_t mode = request.mode == win32::chooser_request::save           ? file_dialog::save_file
                         : request.mode == win32::chooser_request::open_several ? file_dialog::open_files
                                                                                : file_dialog::open_file;
    event answer_event;
    answer_event.id = browser_answer_id;
    const std::string folder = request.folder.empty() ? file_utils::get_current_directory() : request.folder;
    const bool saving = request.mode == win32::chooser_request::save;
    file_dialog* dialog = show_file_dialog(answer_event, filters, folder, mode,
                                           request.title.empty() ? (saving ? "Save" : "Open") : request.title,
                                           saving ? "Save" : "Open", false);
    auto answer = std::make_shared<win32::chooser_answer>();
    auto done = std::make_shared<bool>(false);
    dialog->callback_ = [answer, done](event& e)
    {
        if (e.id != browser_answer_id || *done)
            return;
        *done = true;
        answer->confirmed = e.b;
        if (e.b)
            for (const std::string& path : string_utils::split(e.s, '|'))
                if (!path.empty())
                    answer->paths.push_back(path);
    };
    kglui_interface* root = kglui_interface::instance();
    while (!*done)
    {
        const auto& boxes = root->modal_boxes_;
        if (std::find(boxes.begin(), boxes.end(), dialog) == boxes.end())
            break; // closed without an answer
        if (!loop())
            break;
    }
    if (!*done)
        return {};
    answer->confirmed = answer->confirmed && !answer->paths.empty();
    return *answer;
}

void install_file_browser_fallback()
{
    win32::set_fallback_file_dialog(&show_file_browser_dialog);
}

} // namespace krel::kglui
