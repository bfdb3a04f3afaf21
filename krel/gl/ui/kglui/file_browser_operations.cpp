// The file browser as a small file manager (copy, cut, paste, new folder,
// rename), its result per mode, and its keys and widget events.
#include "krel/file_utils.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/file_browser.h"
#include "krel/gl/ui/kglui/file_browser_constants.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/table.h"
#include "krel/log_stream.h"
#include "krel/string_utils.h"
#include "krel/system/desktop_control.h"
#include "krel/system/drives.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <filesystem>

namespace krel::kglui
{

namespace fs = std::filesystem;

namespace
{

const std::string computer_name{computer_place_name};
const std::string network_name{network_place_name};

std::string strip_separators(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// The folder holding a path ("" without a separator, "/" for a top-level one).
std::string folder_of(const std::string& path)
{
    const std::string p = strip_separators(path);
    const size_t separator = string_utils::find_last_separator(p);
    if (separator == std::string::npos)
        return {};
    return separator == 0 ? "/" : p.substr(0, separator);
}

// Name split at its last ".": folders keep their whole name.
void split_name(const std::string& name, bool is_folder, std::string& stem, std::string& extension)
{
    const size_t dot = is_folder ? std::string::npos : name.find_last_of('.');
    stem = dot == std::string::npos ? name : name.substr(0, dot);
    extension = dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string join_path(const std::string& folder, const std::string& name)
{
    const std::string f = strip_separators(folder);
    return f == "/" ? "/" + name : f + "/" + name;
}

bool is_link(const std::string& path)
{
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

bool exists_at_all(const std::string& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Copies a link as a link, never following it.
bool copy_link(const std::string& from, const std::string& to)
{
    std::error_code error;
    const fs::path target = fs::read_symlink(from, error);
    if (error)
        return false;
    if (exists_at_all(to))
        fs::remove(to, error);
    fs::create_symlink(target, to, error);
    return !error;
}

// Copies a folder tree into `to` (created when missing, merged when it
// exists). Links are copied as links, so a link to a parent cannot recurse.
// True only when every entry was copied.
bool copy_tree(const std::string& from, const std::string& to)
{
    std::error_code error;
    if (!fs::is_directory(to, error))
        if (!fs::create_directory(to, error))
            return false;
    fs::directory_iterator it(from, error);
    if (error)
    {
        log_stream::warning() << "file browser: cannot list " << from << ": " << error.message();
        return false;
    }
    bool ok = true;
    for (; it != fs::directory_iterator(); it.increment(error))
    {
        if (error)
            return false;
        const std::string source = it->path().string();
        const std::string target = join_path(to, it->path().filename().string());
        if (it->is_symlink(error))
            ok = copy_link(source, target) && ok;
        else if (it->is_directory(error))
            ok = copy_tree(source, target) && ok;
        else
            ok = file_utils::copy_file(source, target) && ok;
    }
    return ok;
}

bool remove_entry(const std::string& path, bool is_folder)
{
    if (is_link(path))
    {
        std::error_code error;
        return fs::remove(path, error);
    }
    return is_folder ? file_utils::remove_directory_contents(path, true) : file_utils::remove_file(path);
}

// A real folder's canonical path; a link's own place (it is never entered).
std::string canonical_place(const std::string& path)
{
    std::error_code error;
    const fs::path p =
        is_link(path) ? fs::absolute(path, error).lexically_normal() : fs::weakly_canonical(path, error);
    return strip_separators(p.string());
}

bool is_inside(const std::string& inner, const std::string& outer)
{
    return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                              (outer == "/" || inner[outer.size()] == '/'));
}

} // namespace

// ---------------------------------------------------------------- clipboard

void file_dialog::copy_to_clipboard(bool cut)
{
    std::vector<std::string> roots;
    if (computer_root_)
        for (const entry_ptr& drive : computer_root_->get_children())
            roots.push_back(strip_separators(drive->get_path()));
    for (const entry_ptr& entry : selected_entries_)
    {
        const std::string path = strip_separators(entry->get_full_path());
        if (path == "/" || std::find(roots.begin(), roots.end(), path) != roots.end() ||
            (path.size() > 1 && path[0] == '\\' && path[1] == '\\' &&
             string_utils::find_last_separator(path) <= 1))
        {
            show_message("Cannot copy drives or network computers");
            return;
        }
    }
    clipboard_ = selected_entries_;
    clipboard_is_cut_ = cut;
}

void file_dialog::paste_finished()
{
    if (clipboard_is_cut_)
    {
        // Entries whose move failed stay on the clipboard to be tried again.
        std::vector<entry_ptr> left;
        for (const entry_ptr& entry : clipboard_)
            if (entry && exists_at_all(entry->get_full_path()))
                left.push_back(entry);
        clipboard_ = left;
        if (clipboard_.empty())
            clipboard_is_cut_ = false;
    }
}

void file_dialog::paste_entries(const std::string& destination_path, size_t first)
{
    const std::string destination = strip_separators(destination_path);
    if (destination.empty())
        return;
    if (destination == computer_name || destination == network_name ||
        !file_utils::directory_exists(destination))
    {
        log_stream::warning() << "file browser: nothing can be pasted into " << destination;
        return;
    }
    const std::string destination_place = canonical_place(destination);
    for (size_t i = first; i < clipboard_.size(); ++i)
    {
        const entry_ptr& entry = clipboard_[i];
        if (!entry)
            continue;
        const std::string source = strip_separators(entry->get_full_path());
        // A moved entry that is gone (an earlier paste took it) is skipped.
        if (!exists_at_all(source))
            continue;
        const bool folder = entry->is_directory() && !is_link(source);
        if (folder && is_inside(destination_place, canonical_place(source)))
        {
            show_message("Cannot copy a folder inside itself");
            return;
        }
        std::string stem;
        std::string extension;
        split_name(entry->get_name(), entry->is_directory(), stem, extension);
        std::string base = join_path(destination, stem);
        if (canonical_place(folder_of(source)) == destination_place)
            base += " - Copy";
        if (entry->is_directory())
        {
            if (exists_at_all(base))
            {
                pending_index_ = int32_t(i);
                pending_target_ = base;
                ask("The folder '" + to_display(stem) +
                        "' already exists.\n\nWould you like to merge and replace all "
                        "identical files with the new folder's files \nor\n copy to another folder?",
                    {{"Merge and Replace", 0}, {"Copy", 1}, {"Cancel", -1}},
                    [this](const event& answer) { on_folder_conflict_answer(answer); });
                return;
            }
            bool copied = false;
            std::string target;
            if (!folder)
            {
                target = base;
                copied = copy_link(source, target);
            }
            else
            {
                target = create_unique_folder(base);
                copied = !target.empty() && copy_tree(source, target);
            }
            refresh_listing(0, true);
            select_path(target);
            if (clipboard_is_cut_)
            {
                if (copied)
                {
                    remove_entry(source, folder);
                    refresh_tree_below(folder_of(source));
                    refresh_tree_below(folder_of(target));
                    refresh_listing(0, true);
                }
                else
                {
                    // The folder made for the move goes again: a failed move changes nothing.
                    if (folder && !target.empty())
                        file_utils::remove_directory_contents(target, true);
                    log_stream::error()
                        << "file browser: " << source << " was not moved: its copy is incomplete";
                    refresh_listing(0, true);
                }
            }
        }
        else
        {
            const std::string target = base + extension;
            if (exists_at_all(target))
            {
                pending_index_ = int32_t(i);
                pending_target_ = target;
                ask("The file '" + to_display(stem + extension) +
                        "' already exists.\n\nWould you like to replace it or copy it to another file?",
                    {{"Replace", 0}, {"Copy", 1}, {"Cancel", -1}},
                    [this](const event& answer) { on_file_conflict_answer(answer); });
                return;
            }
            const bool copied =
                is_link(source) ? copy_link(source, target) : file_utils::copy_file(source, target);
            if (!copied)
                log_stream::error() << "file browser: " << source << " could not be copied to " << target;
            if (clipboard_is_cut_ && copied)
                remove_entry(source, false);
            refresh_listing(0, true);
            select_path(target);
        }
    }
    paste_finished();
}

void file_dialog::on_file_conflict_answer(const event& answer)
{
    if (answer.i == -1 || pending_index_ < 0 || size_t(pending_index_) >= clipboard_.size())
        return;
    const entry_ptr entry = clipboard_[size_t(pending_index_)];
    const std::string folder = folder_of(pending_target_);
    std::string stem;
    std::string extension;
    split_name(fs::path(pending_target_).filename().string(), false, stem, extension);
    std::string target = pending_target_;
    if (answer.i == 1)
        for (int32_t n = 1; exists_at_all(target); ++n)
            target = join_path(folder, stem + " (" + std::to_string(n) + ")" + extension);
    const std::string source = entry->get_full_path();
    // "Replace" lets the copy replace the old file only once it is whole.
    const bool copied = is_link(source) ? copy_link(source, target) : file_utils::copy_file(source, target);
    if (!copied)
        log_stream::error() << "file browser: " << source << " could not be copied to " << target;
    if (clipboard_is_cut_ && copied)
        remove_entry(source, false);
    pending_target_.clear();
    refresh_listing(0, true);
    select_path(target);
    paste_entries(folder, size_t(pending_index_) + 1);
}

void file_dialog::on_folder_conflict_answer(const event& answer)
{
    if (answer.i == -1 || pending_index_ < 0 || size_t(pending_index_) >= clipboard_.size())
        return;
    const entry_ptr entry = clipboard_[size_t(pending_index_)];
    const std::string source = strip_separators(entry->get_full_path());
    const bool folder = !is_link(source);
    std::string target = answer.i == 0 ? pending_target_ : create_unique_folder(pending_target_);
    bool copied = false;
    if (!target.empty())
        copied = folder ? copy_tree(source, target) : copy_link(source, join_path(target, entry->get_name()));
    if (clipboard_is_cut_)
    {
        if (copied)
        {
            remove_entry(source, folder);
            refresh_tree_below(folder_of(source));
            refresh_tree_below(answer.i == 0 ? target : folder_of(target));
        }
        else
        {
            log_stream::error() << "file browser: " << source << " was not moved: its copy is incomplete";
        }
    }
    const std::string resume = folder_of(pending_target_);
    pending_target_.clear();
    refresh_listing(0, true);
    select_path(target);
    paste_entries(resume, size_t(pending_index_) + 1);
}

std::string file_dialog::make_unique_name(const std::string& base,
                                          const std::function<bool(const std::string&)>& exists)
{
    std::string name = base;
    for (int32_t n = 2; exists(name); ++n)
        name = base + " (" + std::to_string(n) + ")";
    return name;
}

std::string file_dialog::create_unique_folder(const std::string& target)
{
    std::string attempt = target;
    for (int32_t n = 1;; ++n)
    {
        const file_utils::make_directory_result made = file_utils::make_directories(attempt, false);
        if (made.status == file_utils::make_directory_created)
            return attempt;
        if (made.status != file_utils::make_directory_exists)
        {
            log_stream::error() << "file browser: cannot create the folder " << attempt;
            return {};
        }
        attempt = target + " (" + std::to_string(n) + ")";
    }
}

void file_dialog::create_new_folder()
{
    if (!current_folder_)
        return;
    const std::string here = current_folder_->get_full_path();
    if (here == computer_name || here == network_name)
        return;
    const std::string made = create_unique_folder(join_path(here, "New folder"));
    if (made.empty())
        return;
    refresh_tree_below(here);
    refresh_listing(0, true);
    select_path(made);
    start_rename();
}

void file_dialog::start_rename()
{
    if (selected_entries_.size() != 1 || file_table_ == nullptr)
        return;
    const int32_t row = file_table_->selection_.anchor_.x();
    auto* cell = dynamic_cast<table_cell*>(file_table_->get_cell_widget(row, 0));
    if (cell == nullptr)
        return;
    cell->set_editable(true);
    cell->label_w_->set_edit_mode(true);
    file_table_->dirty_ = true;
}

void file_dialog::finish_rename(const event& e)
{
    const int32_t row = int32_t(e.ad);
    auto* cell = dynamic_cast<table_cell*>(file_table_->get_cell_widget(row, 0));
    if (cell == nullptr)
        return;
    cell->set_editable(false);
    if (cell->label_w_->editing_)
        cell->label_w_->set_edit_mode(false);
    const entry_ptr entry = get_row_entry(row);
    const std::string typed = from_display(e.s);
    if (!entry || typed.empty() || typed == entry->get_name())
        return;
    // A name, never a path: anything else would move the entry elsewhere.
    const bool blank = string_utils::trim(typed).empty();
    const std::string target = join_path(current_folder_->get_full_path(), typed);
    if (blank || typed == "." || typed == ".." || typed.find_first_of("/\\") != std::string::npos ||
        exists_at_all(target))
    {
        log_stream::warning() << "file browser: cannot rename " << entry->get_name() << " to " << typed;
        cell->set_name(e.sd);
        return;
    }
    if (file_utils::rename_file(entry->get_full_path(), target))
    {
        refresh_tree_below(current_folder_->get_full_path());
        refresh_listing(0, true);
        select_path(target);
    }
    else
    {
        cell->set_name(e.sd);
    }
}

// ------------------------------------------------------------------- result

std::vector<std::string> file_dialog::selected_file_paths() const
{
    std::vector<std::string> paths;
    for (const entry_ptr& entry : selected_entries_)
        if (!entry->is_directory())
            paths.push_back(entry->get_full_path());
    return paths;
}

std::vector<std::string> file_dialog::selected_and_contained_file_paths() const
{
    std::vector<std::string> paths = selected_file_paths();
    for (const entry_ptr& entry : selected_entries_)
    {
        if (!entry->is_directory())
            continue;
        auto listed =
            std::make_shared<system::file_structure>("", entry->get_full_path(), true, 0, 0, "", 0, 0);
        file_utils::list_directory(listed, entry->get_full_path(), -1,
                                   file_utils::list_kind_archive | file_utils::list_kind_directory |
                                       file_utils::list_kind_normal,
                                   true, false);
        for (const entry_ptr& child : listed->get_children())
            if (!child->is_directory())
                paths.push_back(child->get_full_path());
    }
    return paths;
}

namespace
{

// Callers split the joined result at "|": a path holding one cannot travel.
std::string join_result(const std::vector<std::string>& paths)
{
    std::vector<std::string> kept;
    for (const std::string& p : paths)
    {
        if (p.find('|') != std::string::npos)
            log_stream::warning() << "file browser: " << p << " holds a \"|\" and is left out of the result";
        else
            kept.push_back(p);
    }
    return string_utils::join(kept, "|");
}

} // namespace

void file_dialog::accept_with(const std::string& result)
{
    buttons_[0].event.s = result;
    ::krel::kglui::event e = buttons_[0].event;
    message_box::press_button_1(e);
}

void file_dialog::press_button_1(::krel::kglui::event&)
{
    if (file_table_ == nullptr)
        return;
    std::vector<entry_ptr> files;
    for (const entry_ptr& entry : selected_entries_)
        if (!entry->is_directory())
            files.push_back(entry);
    auto does_not_exist = [this]
    {
        if (file_name_combo_ != nullptr && !file_name_combo_->get_label().empty())
            show_message(std::string("The ") +
                         (mode_ == choose_folder || mode_ == choose_file_or_folder ? "folder '" : "file '") +
                         file_name_combo_->get_label() + "' does not exist.");
    };
    switch (mode_)
    {
    case open_file:
        if (files.size() == 1 && files.front()->get_full_path().find('|') == std::string::npos)
            accept_with(files.front()->get_full_path());
        else
            does_not_exist();
        return;
    case open_files:
        if (selected_entries_.empty())
        {
            does_not_exist();
            return;
        }
        if (selected_entries_.size() == 1 && selected_entries_.front()->is_directory())
        {
            open_folder(selected_entries_.front()->get_full_path(), true);
            kglui_interface::instance()->set_focus(file_table_);
            return;
        }
        accept_with(join_result(selected_file_paths()));
        return;
    case choose_folder:
    case choose_file_or_folder:
    {
        std::string result;
        if (selected_entries_.size() == 1)
        {
            const entry_ptr& entry = selected_entries_.front();
            result = entry->is_directory() ? entry->get_full_path() : strip_separators(entry->get_path());
        }
        else if (current_folder_)
        {
            result = current_folder_->get_full_path();
        }
        // The virtual roots are no folders a caller could use.
        if (result.empty() || result == computer_name || result == network_name ||
            result.find('|') != std::string::npos)
        {
            if (result.find('|') != std::string::npos)
                log_stream::warning()
                    << "file browser: " << result << " holds a \"|\" and cannot be returned";
            does_not_exist();
            return;
        }
        accept_with(result);
        return;
    }
    case save_file:
    {
        if (file_name_combo_ == nullptr || path_label_ == nullptr || !current_folder_)
            return;
        complete_save_name();
        const std::string name = from_display(string_utils::trim(file_name_combo_->get_label()));
        const std::string here = current_folder_->get_full_path();
        if (name.empty() || here == computer_name || here == network_name ||
            name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
        {
            does_not_exist();
            return;
        }
        const std::string path = join_path(here, name);
        if (path.find('|') != std::string::npos)
        {
            log_stream::warning() << "file browser: " << path << " holds a \"|\" and cannot be returned";
            return;
        }
        buttons_[0].event.s = path;
        if (!exists_at_all(path))
        {
            accept_with(path);
            return;
        }
        ask("The file '" + to_display(name) +
                "' already exists.\n\nWould you like to replace it or create a copy?",
            {{"Replace", 0}, {"Copy", 1}, {"Cancel", -1}},
            [this, path](const event& answer)
            {
                event with_path = answer;
                with_path.s = path;
                on_save_overwrite_answer(with_path);
            });
        return;
    }
    default:
        does_not_exist();
        return;
    }
}

void file_dialog::on_save_overwrite_answer(const event& answer)
{
    if (answer.i == -1)
        return;
    std::string path = answer.s;
    if (answer.i == 1)
    {
        const std::string folder = folder_of(path);
        std::string stem;
        std::string extension;
        split_name(fs::path(path).filename().string(), false, stem, extension);
        const std::string free_stem =
            make_unique_name(stem, [&](const std::string& candidate)
                             { return exists_at_all(join_path(folder, candidate + extension)); });
        path = join_path(folder, free_stem + extension);
    }
    // "Replace" keeps the old file: the caller's own write replaces it.
    accept_with(path);
}

void file_dialog::press_button_3(::krel::kglui::event&)
{
    if (mode_ != open_files)
        return;
    const std::vector<std::string> paths = selected_and_contained_file_paths();
    if (!paths.empty())
    {
        buttons_[2].event.s = join_result(paths);
        ::krel::kglui::event e = buttons_[2].event;
        message_box::press_button_3(e);
    }
    else if (file_name_combo_ != nullptr)
    {
        show_message("The file or folder '" + file_name_combo_->get_label() + "' does not exist.");
    }
}

bool file_dialog::filter_accepts_extension(const std::string& extension) const
{
    if (extension.empty() || filter_combo_ == nullptr)
        return false;
    const int32_t id = filter_combo_->get_selected_id();
    if (filter_combo_->get_selected_index() < 0 || id < 0 || id >= int32_t(filters_.size()))
        return false;
    const std::string wanted = string_utils::to_lower(extension);
    for (const std::string& pattern : filters_[size_t(id)].patterns)
    {
        const std::string own = string_utils::to_lower(file_utils::get_extension(pattern));
        if (own == ".*" || own == wanted)
            return true;
    }
    return false;
}

void file_dialog::complete_save_name()
{
    if (file_name_combo_ == nullptr || file_name_combo_->get_label().empty() || filter_combo_ == nullptr)
        return;
    const int32_t id = filter_combo_->get_selected_id();
    if (filter_combo_->get_selected_index() < 0 || id < 0 || id >= int32_t(filters_.size()))
        return;
    const std::string name = file_name_combo_->get_label();
    if (filter_accepts_extension(file_utils::get_extension(name)))
        return;
    for (const std::string& pattern : filters_[size_t(id)].patterns)
    {
        const std::string extension = file_utils::get_extension(pattern);
        if (extension == ".*" || extension.empty())
            continue;
        typed_name_ = name + extension;
        file_name_combo_->search_text_ = typed_name_;
        file_name_combo_->set_label(typed_name_);
        return;
    }
}

void file_dialog::on_focus_in(item* focused)
{
    message_box::on_focus_in(focused);
    if (mode_ == save_file)
        complete_save_name();
}

// --------------------------------------------------------------------- keys

bool file_dialog::on_key(int32_t key, const int32_t& action)
{
    static ::krel::kglui::event default_event;
    const key_modifiers_state held = system::get_modifier_keys();
    auto container_keys = [&]
    {
        const bool taken = container::on_key(key, action);
        if (action != 1)
            return taken;
        for (size_t place = 0; place < 4; ++place)
            if (buttons_[place].key != -1 && buttons_[place].key == key && !buttons_[place].caption.empty())
            {
                if (place == 0)
                    press_button_1(default_event);
                else if (place == 1)
                    press_button_2(default_event);
                else if (place == 2)
                    press_button_3(default_event);
                else
                    press_button_4(default_event);
                return true;
            }
        return taken;
    };
    if (action != 1)
        return container_keys();
    // Keys typed into the path field or the name field's search stay theirs.
    if (path_label_ != nullptr && path_label_->editing_)
        return container_keys();
    switch (key)
    {
    case 8:
        go_back();
        return true;
    case 13:
        if (mode_ == save_file && file_name_combo_ != nullptr && file_name_combo_->get_drop_down() != nullptr)
            selected_entries_.clear();
        if (!open_selected_folder())
            press_button_1(default_event);
        return true;
    case 37:
        go_up();
        return true;
    case 39:
        open_selected_folder();
        return true;
    case 113:
        start_rename();
        return container_keys();
    default:
        break;
    }
    if (held.ctrl_down && (key == 'C' || key == 'X' || key == 'V'))
    {
        if (key == 'V')
        {
            if (current_folder_)
                paste_entries(current_folder_->get_full_path(), 0);
        }
        else
        {
            copy_to_clipboard(key == 'X');
        }
        return container_keys();
    }
    if (key >= '0' && key <= 'Z')
    {
        if (file_name_combo_ == nullptr || file_name_combo_->get_drop_down() != nullptr ||
            path_label_ == nullptr || path_label_->editing_)
            return container_keys();
        const int64_t now = timing::get_time_ms();
        const char typed = char(key);
        if (now - type_ahead_time_ > 500)
            type_ahead_text_ = !type_ahead_text_.empty() && type_ahead_text_[0] == typed
                                   ? std::string(1, typed)
                                   : std::string();
        type_ahead_time_ = now;
        if (type_ahead_text_.size() == 1 && type_ahead_text_[0] == typed)
        {
            select_by_prefix(type_ahead_text_, true);
        }
        else
        {
            type_ahead_text_ += typed;
            select_by_prefix(type_ahead_text_, false);
        }
        return true;
    }
    return container_keys();
}

void file_dialog::select_by_prefix(const std::string& text, bool next)
{
    if (file_table_ == nullptr)
        return;
    const int32_t count = file_table_->get_row_count();
    if (count == 0)
        return;
    const std::vector<int32_t> rows = file_table_->selection_.get_selected_rows();
    const int32_t start = rows.empty() ? 0 : rows.front() + (next ? 1 : 0);
    for (int32_t k = 0; k < count; ++k)
    {
        const int32_t row = (start + k) % count;
        const std::string name = string_utils::to_upper(get_row_name(row));
        if (name.compare(0, text.size(), text) == 0)
        {
            select_row(row);
            kglui_interface::instance()->set_focus(file_table_);
            update_name_from_selection();
            return;
        }
    }
}

// ----------------------------------------------------------- widget events

void file_dialog::on_file_table_event(event& e)
{
    if (file_table_ == nullptr)
        return;
    switch (e.et)
    {
    case 5:
    {
        if (!current_folder_ || e.lvid.empty())
            return;
        const entry_ptr entry = find_entry(e.lvid.front());
        if (entry && entry->is_directory())
        {
            open_folder(entry->get_full_path(), true);
            kglui_interface::instance()->set_focus(file_table_);
        }
        else
        {
            ::krel::kglui::event accept = buttons_[0].event;
            press_button_1(accept);
        }
        return;
    }
    case 7:
        finish_rename(e);
        return;
    case 10:
    {
        entry_ptr target;
        for (int32_t r = 0; r < file_table_->get_row_count() && !target; ++r)
            if (const auto* row = file_table_->get_row(r); row != nullptr && row->hovered_)
                target = get_row_entry(r);
        drop_on_folder(target);
        return;
    }
    case 13:
        if (!current_folder_)
            return;
        selected_entries_.clear();
        for (int32_t row : file_table_->selection_.get_selected_rows())
            if (entry_ptr entry = get_row_entry(row))
                selected_entries_.push_back(entry);
        update_name_from_selection();
        return;
    case 38:
        get_file_dialog_settings().sort_state = 2 * e.i + (e.b ? 0 : 1);
        update_sort_header();
        fill_file_table();
        return;
    default:
        return;
    }
}

void file_dialog::on_folder_tree_event(event& e)
{
    if (folder_tree_ == nullptr)
        return;
    places_list_->clear_selection();
    bookmark_list_->clear_selection();
    switch (e.et)
    {
    case 5:
        if (list_item* row = folder_tree_->find_item_by_custom_id(e.c_id))
        {
            if (row->collapsed_)
                expand_tree_row(e.c_id);
            else
                collapse_tree_row(e.c_id);
        }
        return;
    case 10:
    {
        entry_ptr target;
        for (list_item* row : folder_tree_->get_list_items())
            if (row->hovered_ && computer_root_)
                target = computer_root_->find_by_id(row->custom_id_);
        drop_on_folder(target);
        return;
    }
    case 13:
        if (const entry_ptr entry = computer_root_ ? computer_root_->find_by_id(e.c_id) : entry_ptr())
            open_folder(entry->get_full_path(), true);
        else if (e.s == computer_name || e.c_id == computer_root_->get_id())
            open_folder(computer_name, true);
        return;
    case 19:
        collapse_tree_row(e.c_id);
        return;
    case 20:
        expand_tree_row(e.c_id);
        return;
    default:
        return;
    }
}

void file_dialog::drop_on_folder(const entry_ptr& target)
{
    // Only a drag of this browser's own file table moves its selection.
    if (kglui_interface::instance()->drag_data_.source != file_table_)
        return;
    if (!target || !target->is_directory())
        return;
    const std::string destination = normalise_path(target->get_full_path());
    std::vector<std::string> roots;
    if (computer_root_)
        for (const entry_ptr& drive : computer_root_->get_children())
            roots.push_back(strip_separators(drive->get_path()));
    for (const entry_ptr& entry : selected_entries_)
    {
        const std::string path = strip_separators(entry->get_full_path());
        if (path == "/" || std::find(roots.begin(), roots.end(), path) != roots.end())
        {
            show_message("Cannot drag drives or network computers");
            return;
        }
        if (folder_of(path) == destination)
            return;
    }
    clipboard_ = selected_entries_;
    clipboard_is_cut_ = true;
    paste_entries(destination, 0);
    refresh_listing(0, true);
}

} // namespace krel::kglui
