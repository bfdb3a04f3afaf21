#pragma once

#include "krel/gl/ui/kglui/file_browser_constants.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/system/file_structure.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace krel::gl
{
class texture;
}

namespace krel::kglui
{

class button;
class combo;
class label;
class line;
class list;
class list_item;
class table;

// A file-type choice of the browser: a name and file-name patterns ("*.png").
struct file_filter
{
    std::string name;
    std::vector<std::string> patterns;
};

// The toolkit's own modal file browser: open one or several files, choose a
// folder, save under a typed name, or choose a file or a folder. It lists the
// file system directly and doubles as a small file manager (copy, cut,
// paste, new folder, rename). Paths are UTF-8 with "/"; names show in
// Windows-1252, so every path acted on comes from a listing entry and typed
// names are converted back to UTF-8.
class file_dialog : public message_box
{
  public:
    using entry_ptr = system::file_structure::ptr;

    enum mode : int32_t
    {
        open_file = 0,
        open_files = 1,
        choose_folder = 2,
        save_file = 3,
        choose_file_or_folder = 4,
    };

    file_dialog(const std::string& title, int32_t id, bool modal, const button_entry& accept_entry,
                const button_entry& cancel_entry, const button_entry& third_entry,
                const std::vector<file_filter>& filters, int32_t mode, const std::string& start_path);
    ~file_dialog() override;

    void on_draw(const vector2i& position, double alpha) override;
    bool on_key(int32_t key, const int32_t& action) override;
    bool on_mouse(const mouse_event& state) override;
    void on_focus_in(item* focused) override;
    void hide() override;
    void press_button_1(::krel::kglui::event& e) override;
    void press_button_3(::krel::kglui::event& e) override;

    static std::vector<std::string> get_drop_types();
    void layout_children();

    // Navigation.
    void open_folder(const std::string& path, bool record_history);
    void update_navigation();
    void go_back();
    void go_forward();
    void go_up();
    void on_path_edited(event& e);
    // `now` is a UTC file time.
    void refresh_listing(uint64_t now, bool force);
    void update_drives(uint64_t now);
    void add_drive(const std::string& root, int32_t row_index, int32_t child_index);

    // Listing.
    void fill_file_table();
    bool filter_accepts_file(const std::string& name) const;
    void update_sort_header();
    void fill_file_name_combo();
    // Opens the name field's suggestions, so typing goes straight into it.
    void open_file_name_drop_down();
    void on_file_name_event(event& e);
    void on_filter_event(event& e);
    // The shown (Windows-1252) text of a row's name cell.
    std::string get_row_name(int32_t row) const;
    bool open_selected_folder();
    // The listing entry of a row (null when none).
    entry_ptr get_row_entry(int32_t row) const;

    // Places and bookmarks.
    static std::vector<place_entry> get_places();
    void add_bookmark();
    void on_places_event(event& e);
    void on_bookmark_list_event(event& e);
    void on_bookmarks_panel_event(event& e);
    void on_splitter_event(event& e);

    // Selection and tree upkeep.
    void select_row(int32_t row);
    void select_path(const std::string& path);
    void update_name_from_selection();
    void refresh_tree_below(const std::string& path);
    // A sub-folder that appeared: where it goes among the tree rows.
    struct added_folder
    {
        entry_ptr entry;
        entry_ptr parent;
        entry_ptr before; // the old sibling it sorts before; none when last
        int32_t index = 0;
    };
    // The sub-folders of a node that appeared and vanished on disk, by their
    // exact paths (this file system tells case apart).
    std::pair<std::vector<added_folder>, std::vector<entry_ptr>>
    diff_sub_folders(const entry_ptr& node) const;
    void update_tree_node(const entry_ptr& node, uint64_t now, bool force);
    void expand_tree_row(int32_t entry_id);
    void collapse_tree_row(int32_t entry_id);
    // Removes doubled "/" after the first two characters and a trailing "/";
    // a drive prefix "X:" gets its "/".
    static std::string normalise_path(const std::string& path);

    // Copy, move and paste.
    void copy_to_clipboard(bool cut);
    void paste_entries(const std::string& destination, size_t first);
    void on_file_conflict_answer(const event& answer);
    void on_folder_conflict_answer(const event& answer);
    static std::string make_unique_name(const std::string& base,
                                        const std::function<bool(const std::string&)>& exists);
    // The path created, or empty when no folder could be created.
    static std::string create_unique_folder(const std::string& target);
    void create_new_folder();
    void start_rename();
    void finish_rename(const event& e);

    // Result.
    void on_save_overwrite_answer(const event& answer);
    std::vector<std::string> selected_file_paths() const;
    std::vector<std::string> selected_and_contained_file_paths() const;
    void complete_save_name();
    bool filter_accepts_extension(const std::string& extension) const;

    // Keys and events.
    void select_by_prefix(const std::string& text, bool next);
    void on_file_table_event(event& e);
    void on_folder_tree_event(event& e);
    void drop_on_folder(const entry_ptr& target);

    // The display form of a name and back.
    static std::string to_display(const std::string& utf8);
    static std::string from_display(const std::string& shown);

    button* back_button_ = nullptr;
    button* forward_button_ = nullptr;
    label* path_label_ = nullptr;
    widget* tree_panel_ = nullptr;
    list* folder_tree_ = nullptr;
    list* network_tree_ = nullptr;
    list* bookmark_list_ = nullptr;
    list* places_list_ = nullptr;
    line* places_separator_ = nullptr;
    widget* bookmarks_panel_ = nullptr;
    line* splitter_ = nullptr;
    label* empty_label_ = nullptr;
    table* file_table_ = nullptr;
    gl::texture* file_icon_ = nullptr;
    gl::texture* folder_icon_ = nullptr;
    combo* file_name_combo_ = nullptr;
    combo* filter_combo_ = nullptr;
    bool has_filter_combo_ = false;
    uint64_t last_refresh_time_ = 0;
    int64_t last_check_ms_ = 0;
    int32_t mode_ = 0;
    int64_t type_ahead_time_ = 0;
    std::string type_ahead_text_;
    std::vector<entry_ptr> clipboard_;
    bool clipboard_is_cut_ = false;
    int32_t pending_index_ = 0;
    std::string pending_target_;
    std::vector<file_filter> filters_;
    std::vector<entry_ptr> selected_entries_;
    std::vector<entry_ptr> back_history_;
    std::vector<entry_ptr> forward_history_;
    entry_ptr computer_root_;
    entry_ptr network_root_;
    entry_ptr current_folder_;
    // The typed save name in display form.
    std::string typed_name_;

  private:
    void build_tool_bar(widget* content);
    void build_body(widget* content);
    void build_bottom_row(widget* content);
    void add_entry_row(const entry_ptr& entry, int32_t row, bool is_file);
    void show_message(const std::string& text);
    void ask(const std::string& text, const std::vector<std::pair<std::string, int32_t>>& answers,
             const std::function<void(const event&)>& on_answer);
    void accept_with(const std::string& result);
    void paste_finished();
    entry_ptr find_entry(int32_t id) const;
    list_item* make_tree_row(const entry_ptr& entry) const;
};

// Builds a modal browser whose answer is a copy of `e`: `b` true and the
// result in `s` on accept, `b` false on cancel.
file_dialog* show_file_dialog(const event& e, const std::vector<file_filter>& filters,
                              const std::string& start_path, int32_t mode, const std::string& title,
                              const std::string& accept_caption, bool with_import_folders);

// The process-wide memory of the browsers of a run.
struct file_dialog_settings
{
    vector2i size{735, 400};
    int32_t left_column_width = 200;
    bool bookmarks_folded = false;
    int32_t sort_state = 0;
};
file_dialog_settings& get_file_dialog_settings();

} // namespace krel::kglui
