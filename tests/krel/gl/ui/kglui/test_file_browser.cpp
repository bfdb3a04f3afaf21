// The file browser on real temporary folder trees: modes, listing, sorting
// and filters, navigation and refresh, the name field, copy, cut, paste,
// new folder, rename, the result per mode, keys and drops. File operations
// are checked against a manifest that python3 takes of the tree.
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/file_browser.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/table.h"
#include "krel/string_utils.h"
#include "krel/system/drives.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/krel/system/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace krel::kglui::test
{
namespace
{

namespace fs = std::filesystem;
using manifest = std::map<std::string, std::string>;

constexpr const char* manifest_script = R"(
import hashlib, os, sys
root = sys.argv[1]
for folder, dirs, files in os.walk(root):
    for name in sorted(dirs + files):
        full = os.path.join(folder, name)
        rel = os.path.relpath(full, root)
        if os.path.islink(full):
            print(rel + "\tlink " + os.readlink(full))
        elif os.path.isdir(full):
            print(rel + "\tdir")
        else:
            with open(full, "rb") as f:
                data = f.read()
            print(rel + "\t" + str(len(data)) + " " + hashlib.sha256(data).hexdigest())
)";

class file_browser_test : public ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 1200;
        root()->screen_height_ = 800;
        record_application_events();
        saved_cwd_ = fs::current_path();
        old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", (home_.path()).c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        fs::create_directories(home_ / "Desktop");
        fs::create_directories(home_ / "Downloads");
        get_file_dialog_settings() = file_dialog_settings();
        remember_file_browser_position(unset_browser_position);
        file_dialog_bookmarks().clear();
        tree_ = top_.path() + "/tree";
        fs::create_directories(tree_);
        script_ = top_ / "manifest.py";
        std::ofstream(script_) << manifest_script;
    }

    void TearDown() override
    {
        delete dialog_;
        dialog_ = nullptr;
        // Browsers remember where the last one closed, for the whole run.
        remember_file_browser_position(unset_browser_position);
        fs::current_path(saved_cwd_);
        setenv("HOME", old_home_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        file_dialog_bookmarks().clear();
        ui_fixture::TearDown();
    }

    void file(const std::string& relative, const std::string& content = "x")
    {
        fs::create_directories(fs::path(tree_ + "/" + relative).parent_path());
        std::ofstream(tree_ + "/" + relative, std::ios::binary) << content;
    }

    void folder(const std::string& relative) { fs::create_directories(tree_ + "/" + relative); }

    file_dialog* open(int32_t mode, const std::vector<file_filter>& filters = {}, std::string start = {},
                      bool import_folders = false)
    {
        delete dialog_;
        event answer(77, 5);
        answer.et = 0;
        event yes = answer;
        yes.b = true;
        event no = answer;
        no.b = false;
        message_box::button_entry third;
        if (import_folders)
            third = message_box::button_entry("Import folders", 1, yes, -1);
        dialog_ = new file_dialog("Pick", 900, true, message_box::button_entry("Open", 1, yes, 13),
                                  message_box::button_entry("Cancel", 0, no, 27), third, filters, mode,
                                  start.empty() ? tree_ : start);
        return dialog_;
    }

    manifest take_manifest(const std::string& where) const
    {
        manifest m;
        const std::string command = "/usr/bin/python3 " + script_ + " '" + where + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return m;
        char buffer[4096];
        std::string text;
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
            text += buffer;
        pclose(pipe);
        size_t start = 0;
        while (start < text.size())
        {
            const size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            const size_t tab = line.find('\t');
            if (tab != std::string::npos)
                m[line.substr(0, tab)] = line.substr(tab + 1);
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return m;
    }

    std::vector<std::string> row_names() const
    {
        std::vector<std::string> names;
        for (int32_t r = 0; r < dialog_->file_table_->get_row_count(); ++r)
            names.push_back(dialog_->get_row_name(r));
        return names;
    }

    int32_t row_of(const std::string& name) const
    {
        for (int32_t r = 0; r < dialog_->file_table_->get_row_count(); ++r)
            if (dialog_->get_row_name(r) == name)
                return r;
        return -1;
    }

    // Selects the named rows as a click would.
    void select(const std::vector<std::string>& names)
    {
        auto selection = dialog_->file_table_->get_selection();
        selection->clear();
        for (const std::string& name : names)
        {
            ASSERT_GE(row_of(name), 0) << name;
            selection->add_cell({row_of(name), 0});
        }
        event e;
        e.et = 13;
        dialog_->on_file_table_event(e);
    }

    message_box* last_box() { return root()->modal_boxes_.empty() ? nullptr : root()->modal_boxes_.back(); }

    // Closes the boxes a case has answered, as their fade-out would: the root
    // owns them, so they are deleted, not just forgotten.
    void discard_boxes()
    {
        for (message_box* box : root()->modal_boxes_)
            delete box;
        root()->modal_boxes_.clear();
    }

    // Presses a button of the open question and delivers the answer.
    void answer(int32_t place)
    {
        message_box* box = last_box();
        ASSERT_NE(box, nullptr);
        event e;
        if (place == 0)
            box->press_button_1(e);
        else if (place == 1)
            box->press_button_2(e);
        else
            box->press_button_3(e);
        root()->process_events();
    }

    std::vector<event> answers()
    {
        root()->process_events();
        std::vector<event> found;
        for (const event& e : received_)
            if (e.type == 77)
                found.push_back(e);
        return found;
    }

    void key(int32_t code, bool ctrl = false)
    {
        system::set_modifier_keys(ctrl, false, false);
        dialog_->on_key(code, 1);
        system::set_modifier_keys(false, false, false);
    }

    krel::test::temp_folder home_;
    krel::test::temp_folder top_;
    std::string tree_;
    std::string script_;
    fs::path saved_cwd_;
    std::string old_home_;
    file_dialog* dialog_ = nullptr;
};

// ------------------------------------------------------------ construction

TEST_F(file_browser_test, modes_decide_the_filter_row_the_third_button_and_the_empty_text)
{
    const std::vector<file_filter> pictures{{"Pictures", {"*.png"}}};
    open(2, pictures);
    EXPECT_EQ(dialog_->filter_combo_, nullptr);
    EXPECT_EQ(dialog_->empty_label_->get_label(), "This folder is empty or inaccessible.");
    EXPECT_TRUE(dialog_->empty_label_->visible_);
    open(0, pictures);
    ASSERT_NE(dialog_->filter_combo_, nullptr);
    EXPECT_EQ(dialog_->empty_label_->get_label(), "No items match your search.");
    EXPECT_EQ(dialog_->filter_combo_->get_tooltip(), "Pictures");
    open(0, {}, {}, true);
    EXPECT_TRUE(dialog_->buttons_[2].caption.empty());
    open(1, {}, {}, true);
    EXPECT_EQ(dialog_->buttons_[2].caption, "Import folders");
    EXPECT_EQ(dialog_->file_table_->selection_.mode_, 2);

    fs::current_path(tree_);
    folder("here");
    open(0, {}, tree_ + "/missing");
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), fs::current_path().string());
}

TEST_F(file_browser_test, size_column_width_fold_and_sort_are_remembered_for_the_run)
{
    open(0);
    EXPECT_EQ(dialog_->get_size(), vector2i(735, 400));
    // The first opens centred on the 1200 x 800 root; the next where the last closed.
    EXPECT_EQ(dialog_->position_, vector2i(600 - 367, 400 - 200));
    dialog_->set_position(40, 50);
    dialog_->item::set_size(500, 350);
    mouse_event drag;
    drag.type = 3;
    dialog_->on_mouse(drag);
    event step;
    step.et = 8;
    step.ad = 30;
    const int32_t table_width = dialog_->file_table_->get_width();
    dialog_->on_splitter_event(step);
    EXPECT_EQ(get_file_dialog_settings().left_column_width, 230);
    step.ad = -200;
    dialog_->on_splitter_event(step);
    EXPECT_EQ(get_file_dialog_settings().left_column_width, 230);
    step.ad = table_width;
    dialog_->on_splitter_event(step);
    EXPECT_EQ(get_file_dialog_settings().left_column_width, 230);
    event fold;
    fold.et = 19;
    dialog_->on_bookmarks_panel_event(fold);
    event sort;
    sort.et = 38;
    sort.i = 3;
    sort.b = false;
    dialog_->on_file_table_event(sort);

    open(0);
    EXPECT_EQ(dialog_->position_, vector2i(40, 50));
    EXPECT_EQ(dialog_->get_size(), vector2i(500, 350));
    EXPECT_EQ(dialog_->tree_panel_->get_width(), 230);
    EXPECT_TRUE(get_file_dialog_settings().bookmarks_folded);
    EXPECT_EQ(get_file_dialog_settings().sort_state, 7);
    EXPECT_EQ(dialog_->file_table_->get_column_header(3)->sort_state_, 2);
}

// ------------------------------------------------------------------ listing

TEST_F(file_browser_test, folders_come_first_and_each_sort_state_orders_the_rows)
{
    file("b.txt", std::string(300, 'b'));
    file("a10.txt", std::string(10, 'a'));
    file("a2.png", std::string(2000, 'c'));
    folder("zeta");
    folder("Alpha");
    struct sort_case
    {
        int32_t state;
        std::vector<std::string> rows;
    };
    const std::vector<sort_case> cases = {
        {0, {"Alpha", "zeta", "a2.png", "a10.txt", "b.txt"}},
        {1, {"b.txt", "a10.txt", "a2.png", "zeta", "Alpha"}},
        {7, {"a2.png", "b.txt", "a10.txt"}},
        {6, {"a10.txt", "b.txt", "a2.png"}},
    };
    for (const sort_case& c : cases)
    {
        get_file_dialog_settings().sort_state = c.state;
        open(0);
        std::vector<std::string> names = row_names();
        if (c.state >= 4)
        {
            // Folders keep their listing order by size; only the files are checked.
            names.erase(std::remove_if(names.begin(), names.end(),
                                       [](const std::string& n) { return n == "Alpha" || n == "zeta"; }),
                        names.end());
            EXPECT_TRUE(c.state == 7 ? dialog_->get_row_entry(0)->is_directory() == false
                                     : dialog_->get_row_entry(0)->is_directory());
        }
        EXPECT_EQ(names, c.rows) << c.state;
    }
    get_file_dialog_settings().sort_state = 0;
    open(0);
    const int32_t b = row_of("b.txt");
    EXPECT_EQ(dialog_->file_table_->get_cell(b, 3)->get_text(), "0.3 kB");
    EXPECT_EQ(dialog_->file_table_->get_cell(row_of("zeta"), 2)->get_text(), "File folder");
    EXPECT_EQ(dialog_->file_table_->get_cell(row_of("zeta"), 3)->get_text(), "");
}

TEST_F(file_browser_test, filter_patterns_sizes_and_the_folder_mode_decide_what_is_listed)
{
    file("A.PNG");
    file("photo.jpg");
    file("port.txt");
    file("report.txt");
    file("Report.txt");
    file("half.bin", std::string(1536, 'h'));
    file("empty.dat", "");
    folder("sub");
    struct filter_case
    {
        std::vector<std::string> patterns;
        std::vector<std::string> listed;
    };
    const std::vector<filter_case> cases = {
        {{"*.png"}, {"sub", "A.PNG"}},
        {{"report.txt"}, {"sub", "port.txt", "report.txt"}},
        {{"*.bin", "*.dat"}, {"sub", "empty.dat", "half.bin"}},
    };
    for (const filter_case& c : cases)
    {
        open(0, {{"Some", c.patterns}});
        EXPECT_EQ(row_names(), c.listed);
    }
    open(0, {{"All", {"*.*"}}});
    EXPECT_EQ(dialog_->file_table_->get_row_count(), 8);
    EXPECT_EQ(dialog_->file_table_->get_cell(row_of("half.bin"), 3)->get_text(), "1.5 kB");
    EXPECT_EQ(dialog_->file_table_->get_cell(row_of("empty.dat"), 3)->get_text(), "0.0 kB");
    open(2, {{"All", {"*.*"}}});
    EXPECT_EQ(row_names(), (std::vector<std::string>{"sub"}));
    EXPECT_FALSE(dialog_->empty_label_->visible_);
}

TEST_F(file_browser_test, names_show_in_windows_1252_and_paths_stay_utf8)
{
    file("caf\xc3\xa9.txt");
    file("\xe6\x97\xa5\xe6\x9c\xac.txt");
    open(0);
    EXPECT_GE(row_of("caf\xe9.txt"), 0);
    select({"caf\xe9.txt"});
    ASSERT_EQ(dialog_->selected_entries_.size(), 1u);
    event e;
    dialog_->press_button_1(e);
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].s, tree_ + "/caf\xc3\xa9.txt");
}

// --------------------------------------------------------------- navigation

TEST_F(file_browser_test, history_up_and_the_path_field_move_between_folders)
{
    folder("one/two");
    open(0);
    EXPECT_FALSE(dialog_->back_button_->enabled_);
    dialog_->open_folder(tree_ + "/one", true);
    dialog_->open_folder(tree_ + "/one/two", true);
    EXPECT_TRUE(dialog_->back_button_->enabled_);
    dialog_->go_back();
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), tree_ + "/one");
    EXPECT_TRUE(dialog_->forward_button_->enabled_);
    // The folder left is selected after going back.
    ASSERT_EQ(dialog_->selected_entries_.size(), 1u);
    EXPECT_EQ(dialog_->selected_entries_[0]->get_name(), "two");
    dialog_->open_folder(tree_, true);
    EXPECT_FALSE(dialog_->forward_button_->enabled_);

    dialog_->go_up();
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), top_.path());
    dialog_->open_folder("/", true);
    dialog_->go_up();
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), "Computer");
    EXPECT_GE(dialog_->file_table_->get_row_count(), 1);
    EXPECT_EQ(dialog_->get_row_entry(0)->get_path(), "/");

    dialog_->open_folder(tree_, true);
    event typed;
    typed.s = tree_ + "/nowhere";
    dialog_->on_path_edited(typed);
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), tree_);
    EXPECT_EQ(dialog_->path_label_->get_label(), tree_);
    ASSERT_NE(last_box(), nullptr);
    EXPECT_EQ(last_box()->text_, "The folder '" + tree_ + "/nowhere' does not exist or is inaccessible.");
}

TEST_F(file_browser_test, folders_named_like_times_open_and_case_differing_names_stay_apart)
{
    folder("12:30");
    folder("Photos");
    folder("photos");
    open(0);
    dialog_->open_folder(tree_ + "/12:30", true);
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), tree_ + "/12:30");
    EXPECT_EQ(file_dialog::normalise_path("C:media"), "C:/media");
    EXPECT_EQ(file_dialog::normalise_path("/show/12:30/"), "/show/12:30");
    EXPECT_EQ(file_dialog::normalise_path("//server//a//b/"), "//server/a/b");
    dialog_->go_up();
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), tree_);
    EXPECT_EQ(dialog_->selected_entries_.at(0)->get_name(), "12:30");
    EXPECT_GE(row_of("Photos"), 0);
    EXPECT_GE(row_of("photos"), 0);
}

TEST_F(file_browser_test, the_refresh_notices_changes_made_by_another_process_in_utc)
{
    folder("gone/deeper");
    open(0);
    dialog_->open_folder(tree_ + "/gone/deeper", true);

    // A folder written a second ago, after the last check five seconds ago:
    // listed again.
    file("gone/deeper/new.txt");
    const std::string touch = "/usr/bin/python3 -c \"import os,time; t=time.time()-1; os.utime('" + tree_ +
                              "/gone/deeper', (t, t))\"";
    ASSERT_EQ(std::system(touch.c_str()), 0);
    uint64_t now = system::get_file_time_now();
    dialog_->last_refresh_time_ = now - 50'000'000;
    dialog_->refresh_listing(now, false);
    EXPECT_EQ(row_names(), (std::vector<std::string>{"new.txt"}));

    // Written before the last check: left alone.
    file("gone/deeper/later.txt");
    const std::string old = "/usr/bin/python3 -c \"import os,time; t=time.time()-60; os.utime('" + tree_ +
                            "/gone/deeper', (t, t))\"";
    ASSERT_EQ(std::system(old.c_str()), 0);
    now = system::get_file_time_now();
    dialog_->last_refresh_time_ = now - 50'000'000;
    dialog_->refresh_listing(now, false);
    EXPECT_EQ(row_names(), (std::vector<std::string>{"new.txt"}));

    fs::remove_all(tree_ + "/gone");
    dialog_->refresh_listing(now, false);
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), tree_);
}

TEST_F(file_browser_test, the_drive_list_holds_the_root_and_updates_in_sorted_place)
{
    open(0);
    ASSERT_GE(dialog_->computer_root_->child_count(), 1u);
    EXPECT_EQ(dialog_->computer_root_->get_children()[0]->get_path(), "/");
    EXPECT_NE(
        dialog_->folder_tree_->find_item_by_custom_id(dialog_->computer_root_->get_children()[0]->get_id()),
        nullptr);
    const size_t before = dialog_->computer_root_->child_count();
    dialog_->update_drives(0);
    EXPECT_EQ(dialog_->computer_root_->child_count(), before);
}

// ------------------------------------------------------------- name field

TEST_F(file_browser_test, the_name_field_selects_typed_names_opens_folders_and_accepts)
{
    file("a.png");
    file("b.png");
    folder("inner");
    open(1);
    event typed;
    typed.s = "a.png|b.png";
    dialog_->on_file_name_event(typed);
    EXPECT_EQ(dialog_->selected_entries_.size(), 2u);
    EXPECT_EQ(dialog_->file_table_->selection_.get_selected_rows().size(), 2u);
    typed.s = "a.png | b.png";
    dialog_->on_file_name_event(typed);
    EXPECT_TRUE(dialog_->selected_entries_.empty());

    open(0);
    typed.s = "inner";
    typed.et = 7;
    dialog_->on_file_name_event(typed);
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), tree_ + "/inner");
    // Opening a folder opens the field's suggestions again; the next name is
    // typed once they are closed.
    ASSERT_NE(dialog_->file_name_combo_->get_drop_down(), nullptr);
    dialog_->file_name_combo_->close_drop_down();
    dialog_->go_back();
    typed.s = " b.png ";
    dialog_->on_file_name_event(typed);
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_TRUE(answers()[0].b);
    EXPECT_EQ(answers()[0].s, tree_ + "/b.png");
}

TEST_F(file_browser_test, the_selection_writes_names_into_the_field_by_mode)
{
    file("a.png");
    file("b.png");
    folder("dir");
    open(1);
    select({"a.png", "b.png", "dir"});
    EXPECT_EQ(dialog_->file_name_combo_->get_label(), "a.png | b.png");
    open(2);
    select({"dir"});
    EXPECT_EQ(dialog_->file_name_combo_->get_label(), "dir");
}

// ------------------------------------------------------------ folder tree

TEST_F(file_browser_test, the_folder_tree_follows_folders_made_and_removed_on_disk_in_name_order)
{
    folder("a");
    folder("c");
    open(0);
    // The rows below a path, by name, each with its depth.
    auto row_for = [this](const std::string& path) -> list_item*
    {
        for (list_item* row : dialog_->folder_tree_->get_list_items())
        {
            const auto node = dialog_->computer_root_->find_by_id(row->custom_id_);
            if (node &&
                file_dialog::normalise_path(node->get_full_path()) == file_dialog::normalise_path(path))
                return row;
        }
        return nullptr;
    };
    auto below = [this, &row_for](const std::string& path)
    {
        std::vector<std::string> names;
        list_item* parent = row_for(path);
        if (parent == nullptr)
            return names;
        const auto rows = dialog_->folder_tree_->get_list_items();
        for (size_t k = size_t(parent->row_index_) + 1; k < rows.size() && rows[k]->depth_ > parent->depth_;
             ++k)
            if (rows[k]->depth_ == parent->depth_ + 1)
                names.push_back(rows[k]->get_label());
        return names;
    };
    std::string walked;
    for (const std::string& part : string_utils::split(tree_, '/'))
    {
        const std::string here = walked.empty() ? "/" : walked;
        ASSERT_NE(row_for(here), nullptr) << here;
        dialog_->expand_tree_row(row_for(here)->custom_id_);
        walked += "/" + part;
    }
    dialog_->expand_tree_row(row_for(tree_)->custom_id_);
    EXPECT_EQ(below(tree_), (std::vector<std::string>{"a", "c"}));

    folder("b");
    folder("Photos");
    folder("photos");
    fs::remove(tree_ + "/c");
    dialog_->refresh_tree_below(tree_);
    EXPECT_EQ(below(tree_), (std::vector<std::string>{"a", "b", "Photos", "photos"}));

    dialog_->expand_tree_row(row_for(tree_ + "/a")->custom_id_);
    EXPECT_FALSE(row_for(tree_ + "/a")->has_sub_items_);
    folder("a/inner");
    dialog_->expand_tree_row(row_for(tree_ + "/a")->custom_id_);
    EXPECT_EQ(below(tree_ + "/a"), (std::vector<std::string>{"inner"}));
    dialog_->collapse_tree_row(row_for(tree_)->custom_id_);
    EXPECT_TRUE(below(tree_).empty());
}

// ---------------------------------------------------- places and bookmarks

TEST_F(file_browser_test, bookmarks_are_added_once_removed_by_their_icon_and_kept_for_the_next_browser)
{
    folder("Media");
    open(0);
    dialog_->open_folder(tree_ + "/Media", true);
    dialog_->add_bookmark();
    dialog_->add_bookmark();
    ASSERT_EQ(file_dialog_bookmarks().size(), 1u);
    EXPECT_EQ(file_dialog_bookmarks()[0].name, "Media");
    EXPECT_EQ(file_dialog_bookmarks()[0].path, tree_ + "/Media");

    open(0);
    ASSERT_EQ(dialog_->bookmark_list_->get_list_items().size(), 1u);
    event click;
    click.et = 13;
    click.s = "Media";
    dialog_->on_bookmark_list_event(click);
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), tree_ + "/Media");
    event remove;
    remove.et = 0;
    remove.i = 0;
    dialog_->on_bookmark_list_event(remove);
    EXPECT_TRUE(file_dialog_bookmarks().empty());
    EXPECT_TRUE(dialog_->bookmark_list_->get_list_items().empty());

    const auto places = file_dialog::get_places();
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[2].path, fs::current_path().string());
    event place;
    place.et = 13;
    place.c_id = 2;
    dialog_->on_places_event(place);
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), fs::current_path().string());
}

// ------------------------------------------------------- copy, move, paste

TEST_F(file_browser_test, copies_get_copy_names_and_conflicts_number_them)
{
    file("photo.png", "picture");
    folder("Take 1.2");
    file("Take 1.2/clip.mov", "clip");
    open(1);
    const manifest before = take_manifest(tree_);
    select({"photo.png", "Take 1.2"});
    key('C', true);
    key('V', true);
    manifest expected = before;
    expected["photo - Copy.png"] = before.at("photo.png");
    expected["Take 1.2 - Copy"] = "dir";
    expected["Take 1.2 - Copy/clip.mov"] = before.at("Take 1.2/clip.mov");
    EXPECT_EQ(take_manifest(tree_), expected);
    EXPECT_TRUE(root()->modal_boxes_.empty());

    // Again: both names are taken; "Copy" numbers the folder, then the file.
    key('V', true);
    ASSERT_NE(last_box(), nullptr);
    EXPECT_NE(last_box()->text_.find("The folder 'Take 1.2' already exists."), std::string::npos);
    answer(1);
    ASSERT_NE(last_box(), nullptr);
    EXPECT_EQ(
        last_box()->text_,
        "The file 'photo.png' already exists.\n\nWould you like to replace it or copy it to another file?");
    answer(1);
    expected["photo - Copy (1).png"] = before.at("photo.png");
    expected["Take 1.2 - Copy (1)"] = "dir";
    expected["Take 1.2 - Copy (1)/clip.mov"] = before.at("Take 1.2/clip.mov");
    EXPECT_EQ(take_manifest(tree_), expected);
    // A copy stays on the clipboard.
    EXPECT_EQ(dialog_->clipboard_.size(), 2u);
}

// Names the shown code page cannot hold (日本 shows as "??") still copy and
// move under their own names: the paths come from the listing entries.
TEST_F(file_browser_test, names_outside_the_shown_code_page_copy_and_move_under_their_own_names)
{
    const std::string japan = "\xe6\x97\xa5\xe6\x9c\xac";
    const std::string tokyo = "\xe6\x9d\xb1\xe4\xba\xac.txt";
    const std::string cafe = "caf\xc3\xa9.txt";
    file(cafe, "menu");
    file(japan + "/" + tokyo, "capital");
    file(japan + "/empty.txt", "");
    folder("dest");
    open(1);
    const auto select_entries = [this](const std::vector<std::string>& names)
    {
        auto selection = dialog_->file_table_->get_selection();
        selection->clear();
        for (const std::string& name : names)
        {
            bool found = false;
            for (int32_t r = 0; r < dialog_->file_table_->get_row_count(); ++r)
                if (dialog_->get_row_entry(r) && dialog_->get_row_entry(r)->get_name() == name)
                {
                    selection->add_cell({r, 0});
                    found = true;
                }
            ASSERT_TRUE(found) << name;
        }
        event e;
        e.et = 13;
        dialog_->on_file_table_event(e);
    };
    const manifest before = take_manifest(tree_);
    select_entries({cafe, japan});
    key('C', true);
    key('V', true);
    EXPECT_TRUE(root()->modal_boxes_.empty());
    manifest expected = before;
    expected["caf\xc3\xa9 - Copy.txt"] = before.at(cafe);
    expected[japan + " - Copy"] = "dir";
    expected[japan + " - Copy/" + tokyo] = before.at(japan + "/" + tokyo);
    expected[japan + " - Copy/empty.txt"] = before.at(japan + "/empty.txt");
    EXPECT_EQ(take_manifest(tree_), expected);

    select_entries({cafe, japan});
    key('X', true);
    dialog_->paste_entries(tree_ + "/dest", 0);
    EXPECT_TRUE(root()->modal_boxes_.empty());
    for (const std::string& moved : {cafe, japan, japan + "/" + tokyo, japan + "/empty.txt"})
    {
        expected["dest/" + moved] = expected.at(moved);
        expected.erase(moved);
    }
    EXPECT_EQ(take_manifest(tree_), expected);
    EXPECT_TRUE(dialog_->clipboard_.empty());
}

TEST_F(file_browser_test, a_cut_moves_only_what_was_copied_whole_and_each_answer_does_its_part)
{
    for (int32_t answer_place : {0, 2})
    {
        SCOPED_TRACE(answer_place);
        fs::remove_all(tree_);
        file("one.txt", "first");
        file("two.txt", "second");
        file("dest/two.txt", "old");
        open(1);
        const manifest before = take_manifest(tree_);
        select({"one.txt", "two.txt"});
        key('X', true);
        dialog_->paste_entries(tree_ + "/dest", 0);
        manifest expected = before;
        expected.erase("one.txt");
        expected["dest/one.txt"] = before.at("one.txt");
        EXPECT_EQ(take_manifest(tree_), expected);
        EXPECT_EQ(dialog_->clipboard_.size(), 2u);
        ASSERT_NE(last_box(), nullptr);
        answer(answer_place);
        if (answer_place == 0)
        {
            expected.erase("two.txt");
            expected["dest/two.txt"] = before.at("two.txt");
            EXPECT_TRUE(dialog_->clipboard_.empty());
            EXPECT_FALSE(dialog_->clipboard_is_cut_);
        }
        EXPECT_EQ(take_manifest(tree_), expected);
        discard_boxes();
    }
}

TEST_F(file_browser_test, a_paste_of_a_cut_skips_entries_another_process_took_away)
{
    file("kept.txt", "kept");
    file("taken.txt", "taken");
    folder("dest");
    open(1);
    select({"kept.txt", "taken.txt"});
    key('X', true);
    ASSERT_EQ(
        std::system(("/usr/bin/python3 -c \"import os; os.remove('" + tree_ + "/taken.txt')\"").c_str()), 0);
    const manifest before = take_manifest(tree_);
    dialog_->paste_entries(tree_ + "/dest", 0);
    EXPECT_TRUE(root()->modal_boxes_.empty());
    manifest expected = before;
    expected.erase("kept.txt");
    expected["dest/kept.txt"] = before.at("kept.txt");
    EXPECT_EQ(take_manifest(tree_), expected);
    EXPECT_FALSE(fs::exists(tree_ + "/dest/taken.txt"));
}

TEST_F(file_browser_test, a_move_whose_copy_fails_keeps_its_source_and_stays_on_the_clipboard)
{
    folder("src");
    file("src/a.txt", "a");
    folder("dest");
    open(0);
    select({"src"});
    key('X', true);
    // The destination cannot take the copy: a file blocks the folder name.
    file("dest/src", "blocker");
    fs::permissions(tree_ + "/dest", fs::perms::owner_read | fs::perms::owner_exec);
    const manifest before = take_manifest(tree_);
    if (getuid() == 0)
    {
        // Root writes anyway; the blocking file still forces the question path.
        dialog_->paste_entries(tree_ + "/dest", 0);
        ASSERT_NE(last_box(), nullptr);
        answer(1);
    }
    else
    {
        dialog_->paste_entries(tree_ + "/dest", 0);
    }
    fs::permissions(tree_ + "/dest", fs::perms::owner_all);
    const manifest after = take_manifest(tree_);
    EXPECT_EQ(after.count("src/a.txt"), getuid() == 0 ? 0u : 1u);
    if (getuid() == 0)
    {
        EXPECT_EQ(after.at("dest/src (1)/a.txt"), before.at("src/a.txt"));
    }
    else
    {
        EXPECT_EQ(after, before);
        EXPECT_EQ(dialog_->clipboard_.size(), 1u);
    }
}

// Root ignores file modes: these cases run as an unprivileged user in a
// child test process started through setpriv.
bool run_unprivileged(const std::string& test_name)
{
    if (getuid() != 0)
        return false;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + self +
                                " --gtest_filter=file_browser_test." + test_name + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << test_name << " failed as an unprivileged user";
    return true;
}

TEST_F(file_browser_test, a_move_out_of_an_unreadable_folder_or_into_a_read_only_one_changes_nothing)
{
    if (run_unprivileged("a_move_out_of_an_unreadable_folder_or_into_a_read_only_one_changes_nothing"))
        return;
    folder("src/open");
    file("src/open/a.txt", "a");
    folder("src/locked");
    file("src/locked/secret.txt", "s");
    folder("dest");
    folder("read only");
    open(1);
    select({"src"});
    key('X', true);
    fs::permissions(tree_ + "/src/locked", fs::perms::none);
    fs::permissions(tree_ + "/read only", fs::perms::owner_read | fs::perms::owner_exec);
    const manifest before = take_manifest(tree_);
    dialog_->paste_entries(tree_ + "/dest", 0);
    EXPECT_EQ(take_manifest(tree_), before);
    EXPECT_EQ(dialog_->clipboard_.size(), 1u);
    EXPECT_TRUE(dialog_->clipboard_is_cut_);
    dialog_->paste_entries(tree_ + "/read only", 0);
    EXPECT_EQ(take_manifest(tree_), before);
    EXPECT_EQ(dialog_->clipboard_.size(), 1u);
    fs::permissions(tree_ + "/src/locked", fs::perms::owner_all);
    fs::permissions(tree_ + "/read only", fs::perms::owner_all);
}

TEST_F(file_browser_test, pastes_refuse_a_folder_inside_itself_the_virtual_root_and_copy_links_as_links)
{
    folder("outer/inner");
    file("outer/inner/f.txt", "f");
    fs::create_directory_symlink("..", tree_ + "/outer/up");
    fs::create_symlink(tree_ + "/nowhere", tree_ + "/outer/dangling");
    file("-lead:ing|bar.txt", "odd");
    file("with space.txt", "");
    open(1);
    dialog_->open_folder(tree_ + "/outer", true);
    const manifest before = take_manifest(tree_);
    select({"inner"});
    key('C', true);
    dialog_->paste_entries(tree_ + "/outer/inner/", 0);
    ASSERT_NE(last_box(), nullptr);
    EXPECT_EQ(last_box()->text_, "Cannot copy a folder inside itself");
    dialog_->paste_entries(tree_ + "/outer/../outer/inner/deeper/..", 0);
    EXPECT_EQ(take_manifest(tree_), before);
    dialog_->open_folder("Computer", true);
    key('V', true);
    EXPECT_FALSE(fs::exists(fs::current_path() / "Computer"));
    EXPECT_EQ(take_manifest(tree_), before);

    // The folder holds a link to its parent (a loop) and a dangling link:
    // both are copied as links, never followed.
    dialog_->open_folder(tree_, true);
    select({"outer", "-lead:ing|bar.txt", "with space.txt"});
    key('C', true);
    key('V', true);
    manifest expected = before;
    expected["outer - Copy"] = "dir";
    expected["outer - Copy/inner"] = "dir";
    expected["outer - Copy/inner/f.txt"] = before.at("outer/inner/f.txt");
    expected["outer - Copy/up"] = "link ..";
    expected["outer - Copy/dangling"] = "link " + tree_ + "/nowhere";
    expected["-lead:ing|bar - Copy.txt"] = before.at("-lead:ing|bar.txt");
    expected["with space - Copy.txt"] = before.at("with space.txt");
    EXPECT_EQ(take_manifest(tree_), expected);
}

TEST_F(file_browser_test, drive_roots_cannot_be_copied_but_top_level_folders_can)
{
    open(0);
    dialog_->open_folder("Computer", true);
    select({dialog_->get_row_name(0)});
    key('C', true);
    ASSERT_NE(last_box(), nullptr);
    EXPECT_EQ(last_box()->text_, "Cannot copy drives or network computers");
    EXPECT_TRUE(dialog_->clipboard_.empty());
    discard_boxes();
    dialog_->open_folder("/", true);
    select({"tmp"});
    key('C', true);
    EXPECT_TRUE(root()->modal_boxes_.empty());
    EXPECT_EQ(dialog_->clipboard_.size(), 1u);
}

TEST_F(file_browser_test, new_folders_are_numbered_selected_and_renamed_only_to_plain_free_names)
{
    file("taken.txt");
    open(0);
    dialog_->create_new_folder();
    dialog_->create_new_folder();
    EXPECT_TRUE(fs::is_directory(tree_ + "/New folder"));
    EXPECT_TRUE(fs::is_directory(tree_ + "/New folder (1)"));
    ASSERT_EQ(dialog_->selected_entries_.size(), 1u);
    EXPECT_EQ(dialog_->selected_entries_[0]->get_name(), "New folder (1)");
    const int32_t row = row_of("New folder (1)");
    EXPECT_TRUE(dialog_->file_table_->get_cell(row, 0)->get_label()->editing_);

    const manifest before = take_manifest(tree_);
    for (const char* refused : {"a/b", "..", ".", "   ", "taken.txt", "back\\slash", "", "New folder (1)"})
    {
        event e;
        e.et = 7;
        e.ad = row_of("New folder (1)");
        e.s = refused;
        e.sd = "New folder (1)";
        dialog_->on_file_table_event(e);
        EXPECT_EQ(take_manifest(tree_), before) << refused;
    }
    event e;
    e.et = 7;
    e.ad = row_of("New folder (1)");
    e.s = "Show";
    e.sd = "New folder (1)";
    dialog_->on_file_table_event(e);
    EXPECT_TRUE(fs::is_directory(tree_ + "/Show"));
    EXPECT_EQ(dialog_->selected_entries_.at(0)->get_name(), "Show");
    EXPECT_EQ(
        file_dialog::make_unique_name("a", [](const std::string& n) { return n == "a" || n == "a (2)"; }),
        "a (3)");
    EXPECT_EQ(file_dialog::make_unique_name("a", [](const std::string&) { return false; }), "a");
}

// ------------------------------------------------------------------ result

TEST_F(file_browser_test, each_mode_returns_its_result_or_says_what_does_not_exist)
{
    file("a.png");
    file("b.png");
    file("pipe|name.png");
    folder("dir");
    file("dir/inner.png");
    file("dir/.hidden.png");
    folder("dir/sub");
    file("dir/sub/deep.png");

    open(1);
    select({"a.png", "b.png", "pipe|name.png"});
    event e;
    dialog_->press_button_1(e);
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].s, tree_ + "/a.png|" + tree_ + "/b.png");
    received_.clear();

    open(1, {}, {}, true);
    select({"dir"});
    dialog_->press_button_3(e);
    ASSERT_EQ(answers().size(), 1u);
    std::vector<std::string> listed = string_utils::split(answers()[0].s, '|');
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{tree_ + "/dir/inner.png", tree_ + "/dir/sub/deep.png"}));
    received_.clear();

    open(2);
    select({"dir"});
    dialog_->press_button_1(e);
    EXPECT_EQ(answers().at(0).s, tree_ + "/dir");
    received_.clear();

    open(4);
    select({"b.png"});
    dialog_->press_button_1(e);
    EXPECT_EQ(answers().at(0).s, tree_);
    received_.clear();

    open(2);
    dialog_->open_folder("Computer", true);
    dialog_->file_name_combo_->set_label("Computer");
    dialog_->press_button_1(e);
    EXPECT_TRUE(answers().empty());
    ASSERT_NE(last_box(), nullptr);
    EXPECT_EQ(last_box()->text_, "The folder 'Computer' does not exist.");

    open(0);
    dialog_->file_name_combo_->set_label("ghost.png");
    dialog_->press_button_1(e);
    EXPECT_EQ(last_box()->text_, "The file 'ghost.png' does not exist.");
    EXPECT_TRUE(answers().empty());
}

TEST_F(file_browser_test, save_names_take_the_filter_extension_and_existing_files_are_asked_for)
{
    file("shot.png", "old picture");
    file("shot (2).png", "two");
    const std::vector<file_filter> filters{{"Pictures", {"*.png", "*.jpg"}}};
    open(3, filters);
    dialog_->file_name_combo_->set_label("new");
    dialog_->complete_save_name();
    EXPECT_EQ(dialog_->file_name_combo_->get_label(), "new.png");
    dialog_->file_name_combo_->set_label("shot.JPG");
    dialog_->complete_save_name();
    EXPECT_EQ(dialog_->file_name_combo_->get_label(), "shot.JPG");

    for (int32_t place : {1, 0, 2})
    {
        SCOPED_TRACE(place);
        open(3, filters);
        received_.clear();
        dialog_->file_name_combo_->set_label("shot");
        event e;
        dialog_->press_button_1(e);
        ASSERT_NE(last_box(), nullptr);
        EXPECT_EQ(last_box()->text_,
                  "The file 'shot.png' already exists.\n\nWould you like to replace it or create a copy?");
        answer(place);
        const auto got = answers();
        if (place == 2)
        {
            EXPECT_TRUE(got.empty());
        }
        else
        {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].s, tree_ + (place == 1 ? "/shot (3).png" : "/shot.png"));
        }
        // The old file stays until the caller writes the new one.
        EXPECT_TRUE(fs::exists(tree_ + "/shot.png"));
        discard_boxes();
    }
}

// -------------------------------------------------------------------- keys

TEST_F(file_browser_test, keys_navigate_and_type_ahead_steps_and_restarts)
{
    file("Bravo.txt");
    file("Brick.txt");
    file("Bolt.txt");
    file("alpha.txt");
    folder("Box");
    open(0);
    key('B');
    EXPECT_EQ(dialog_->selected_entries_.at(0)->get_name(), "Box");
    key('B');
    EXPECT_EQ(dialog_->selected_entries_.at(0)->get_name(), "Bolt.txt");
    clock_->advance_ms(100);
    key('R');
    EXPECT_EQ(dialog_->selected_entries_.at(0)->get_name(), "Bravo.txt");
    clock_->advance_ms(600);
    key('A');
    EXPECT_EQ(dialog_->selected_entries_.at(0)->get_name(), "alpha.txt");
    // A new search starts from the selection onwards.
    clock_->advance_ms(600);
    key('B');
    EXPECT_EQ(dialog_->selected_entries_.at(0)->get_name(), "Bolt.txt");

    select({"Box"});
    key(13);
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), tree_ + "/Box");
    // Back selects the folder left, which Right opens again.
    key(8);
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), tree_);
    key(39);
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), tree_ + "/Box");
    key(37);
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), tree_);
    EXPECT_EQ(dialog_->selected_entries_.at(0)->get_name(), "Box");
    key(37);
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), top_.path());
    EXPECT_EQ(dialog_->selected_entries_.at(0)->get_name(), "tree");
    key(39);
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), tree_);

    select({"alpha.txt"});
    key(113);
    EXPECT_TRUE(dialog_->file_table_->get_cell(row_of("alpha.txt"), 0)->get_label()->editing_);
    key(13);
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].s, tree_ + "/alpha.txt");
}

TEST_F(file_browser_test, double_clicks_open_folders_and_accept_files)
{
    file("clip.mov");
    folder("inside");
    open(0);
    event e;
    e.et = 5;
    e.lvid = {dialog_->get_row_entry(row_of("inside"))->get_id()};
    dialog_->on_file_table_event(e);
    EXPECT_EQ(dialog_->current_folder_->get_full_path(), tree_ + "/inside");
    dialog_->go_back();
    select({"clip.mov"});
    e.lvid = {dialog_->get_row_entry(row_of("clip.mov"))->get_id()};
    dialog_->on_file_table_event(e);
    EXPECT_EQ(answers().at(0).s, tree_ + "/clip.mov");
}

TEST_F(file_browser_test, only_a_drag_of_the_own_file_table_moves_the_selection_on_a_folder_row)
{
    file("a.txt", "a");
    folder("target");
    open(0);
    dialog_->file_table_->update();
    select({"a.txt"});
    const manifest before = take_manifest(tree_);
    auto drop_on_target = [this]
    {
        dialog_->file_table_->get_row(row_of("target"))->hovered_ = true;
        event e;
        e.et = 10;
        dialog_->on_file_table_event(e);
    };
    // A drag from elsewhere (a tree row) changes nothing.
    root()->drag_data_ = drag_data();
    root()->drag_data_.source = dialog_->folder_tree_;
    drop_on_target();
    EXPECT_EQ(take_manifest(tree_), before);

    // An earlier copy stays on the clipboard when a drop is refused because
    // the entry already lies in the target folder.
    key('C', true);
    root()->drag_data_.source = dialog_->file_table_;
    dialog_->drop_on_folder(dialog_->current_folder_);
    EXPECT_FALSE(dialog_->clipboard_is_cut_);
    EXPECT_EQ(dialog_->clipboard_.size(), 1u);
    EXPECT_EQ(take_manifest(tree_), before);

    drop_on_target();
    manifest expected = before;
    expected.erase("a.txt");
    expected["target/a.txt"] = before.at("a.txt");
    EXPECT_EQ(take_manifest(tree_), expected);
    // The move took the clipboard's place and is done: a paste adds nothing.
    EXPECT_TRUE(dialog_->clipboard_.empty());
    key('V', true);
    EXPECT_EQ(take_manifest(tree_), expected);
}

TEST_F(file_browser_test, escape_cancels_and_the_smallest_dialog_still_lays_out_its_table)
{
    open(0);
    dialog_->item::set_size(400, 300);
    dialog_->layout_children();
    EXPECT_EQ(dialog_->file_table_->get_size(),
              vector2i(400 - dialog_->file_table_->position_.x() - 30, 165));
    key(27);
    const auto got = answers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].b);
}

} // namespace
} // namespace krel::kglui::test
