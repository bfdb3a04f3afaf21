#include "krel/gl/ui/kglui/file_browser.h"

#include "krel/file_utils.h"
#include "krel/font/cp1252.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/file_browser_constants.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/table.h"
#include "krel/string_utils.h"
#include "krel/system/drives.h"
#include "krel/timing/clock.h"
#include "krel/timing/date_time.h"

#include <algorithm>
#include <cmath>

namespace krel::kglui
{

namespace
{

constexpr int32_t file_icon_skin = 119;
constexpr int32_t folder_icon_skin = 120;
constexpr uint32_t listed_kinds =
    file_utils::list_kind_archive | file_utils::list_kind_directory | file_utils::list_kind_normal;
const std::string computer_name{computer_place_name};
const std::string network_name{network_place_name};
const std::string browser_name{file_browser_view_name};
const std::string tree_name{folder_tree_view_name};

widget* make_row_widget(int32_t layout)
{
    auto* w = new widget("", invalid_id, true, false, true, {0, 0});
    w->layout_mode_ = layout;
    w->horizontal_scroll_mode_ = 1;
    w->vertical_scroll_mode_ = 1;
    return w;
}

button* make_tool_button(const std::string& name, int32_t skin, const vector2i& size)
{
    auto* b = new button(name, invalid_id);
    b->set_skin_type(skin);
    b->item::set_size(size);
    return b;
}

gl::texture* skin_texture(int32_t type)
{
    gl::texture* texture = nullptr;
    if (!kglui_interface::instance()->skin_.get_texture(type, 1, 0, texture))
        return nullptr;
    return texture;
}

std::string strip_trailing_separators(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// The parent of an absolute path; false when it has none ("/" or a name
// without separators).
bool parent_of(const std::string& path, std::string& parent)
{
    const std::string q = strip_trailing_separators(path);
    if (q == "/" || q.empty())
        return false;
    if (q.size() > 2 && q[0] == '\\' && q[1] == '\\')
        return string_utils::get_parent_path(q, parent);
    const size_t separator = string_utils::find_last_separator(q);
    if (separator == std::string::npos)
        return false;
    parent = separator == 0 ? "/" : q.substr(0, separator);
    return true;
}

bool same_children(const system::file_structure& a, const system::file_structure& b)
{
    const auto& x = a.get_children();
    const auto& y = b.get_children();
    if (x.size() != y.size())
        return false;
    for (size_t k = 0; k < x.size(); ++k)
        if (x[k]->get_full_path() != y[k]->get_full_path())
            return false;
    return true;
}

std::string date_text(uint64_t file_time)
{
    const timing::date_time t = file_utils::file_time_to_date_time(file_time);
    return t.get_date_string() + " " + t.get_time_string();
}

bool compare_by_name(const file_dialog::entry_ptr& a, const file_dialog::entry_ptr& b)
{
    return string_utils::natural_compare(a->get_full_path(), b->get_full_path()) < 0;
}

bool compare_by_date(const file_dialog::entry_ptr& a, const file_dialog::entry_ptr& b)
{
    return a->get_last_write_time() < b->get_last_write_time();
}

bool compare_by_type(const file_dialog::entry_ptr& a, const file_dialog::entry_ptr& b)
{
    return a->get_type_name() < b->get_type_name();
}

bool compare_by_size(const file_dialog::entry_ptr& a, const file_dialog::entry_ptr& b)
{
    return a->get_size() < b->get_size();
}

void sort_entries(std::vector<file_dialog::entry_ptr>& entries, int32_t state)
{
    using compare = bool (*)(const file_dialog::entry_ptr&, const file_dialog::entry_ptr&);
    static const compare orders[] = {compare_by_name, compare_by_date, compare_by_type, compare_by_size};
    const compare order = orders[std::clamp(state / 2, 0, 3)];
    if (state % 2 == 0)
        std::sort(entries.begin(), entries.end(), order);
    else
        std::sort(entries.rbegin(), entries.rend(), order);
}

std::string lower(const std::string& text)
{
    return string_utils::to_lower(text);
}

} // namespace

file_dialog_settings& get_file_dialog_settings()
{
    static file_dialog_settings settings;
    return settings;
}

std::string file_dialog::to_display(const std::string& utf8)
{
    return utf8_to_cp1252(utf8);
}

std::string file_dialog::from_display(const std::string& shown)
{
    return cp1252_to_utf8(shown);
}

std::vector<std::string> file_dialog::get_drop_types()
{
    return {browser_name, tree_name};
}

// -------------------------------------------------------------- construction

file_dialog::file_dialog(const std::string& title, int32_t id, bool modal, const button_entry& accept_entry,
                         const button_entry& cancel_entry, const button_entry& third_entry,
                         const std::vector<file_filter>& filters, int32_t mode, const std::string& start_path)
    : message_box(title, id,
                  vector2i(get_file_browser_position().x < 0 ? 0 : get_file_browser_position().x,
                           get_file_browser_position().y < 0 ? 0 : get_file_browser_position().y),
                  modal),
      mode_(mode), filters_(filters)
{
    has_filter_combo_ = !filters_.empty() && mode_ != choose_folder;
    std::string start = start_path;
    if (!file_utils::directory_exists(start))
        start = file_utils::get_current_directory();
    open_folder(start, false);

    auto* content = make_row_widget(0);
    file_dialog_settings& settings = get_file_dialog_settings();
    min_size_ = {400, 300};
    item::set_size(settings.size);
    margin_ = 7;
    resizable_ = true;
    horizontal_scroll_mode_ = 1;
    vertical_scroll_mode_ = 1;

    file_icon_ = skin_texture(file_icon_skin);
    folder_icon_ = skin_texture(folder_icon_skin);

    build_tool_bar(content);
    build_body(content);
    build_bottom_row(content);
    content_ = content;
    add_item(content);

    buttons_[0] = accept_entry;
    buttons_[1] = cancel_entry;
    if (mode_ == open_files)
        buttons_[2] = third_entry;
    if (widget* row = build_buttons(this))
        row->margin_ = 6;

    update_drives(0);
    fill_file_table();
    fill_file_name_combo();
    layout_children();
    last_refresh_time_ = system::get_file_time_now();

    const browser_position placed =
        place_file_browser(kglui_interface::instance()->screen_width_,
                           kglui_interface::instance()->screen_height_, get_width(), get_height());
    set_position(placed.x, placed.y);
    closable_ = true;
}

file_dialog::~file_dialog()
{
    remember_file_browser_position({position_.x(), position_.y()});
}

void file_dialog::build_tool_bar(widget* content)
{
    auto* bar = make_row_widget(1);
    back_button_ = make_tool_button("Back", 36, {20, 16});
    back_button_->enabled_ = false;
    back_button_->callback_ = [this](event&) { go_back(); };
    forward_button_ = make_tool_button("Forward", 37, {20, 16});
    forward_button_->enabled_ = false;
    forward_button_->callback_ = [this](event&) { go_forward(); };
    auto* up = make_tool_button("Up", 34, {20, 16});
    up->callback_ = [this](event&) { go_up(); };
    auto* new_folder = make_tool_button("New folder", 135, {16, 16});
    new_folder->callback_ = [this](event&) { create_new_folder(); };
    path_label_ = new label("", invalid_id);
    path_label_->editable_ = true;
    path_label_->cursor_ = ibeam_cursor;
    path_label_->item::set_text_alignment(1, 0);
    path_label_->set_skin_type(15);
    path_label_->set_label(current_folder_ ? to_display(current_folder_->get_full_path()) : std::string());
    path_label_->callback_ = [this](event& e) { on_path_edited(e); };
    auto* bookmark = make_tool_button("Bookmark", 136, {16, 16});
    bookmark->callback_ = [this](event&) { add_bookmark(); };
    for (item* it : std::vector<item*>{back_button_, forward_button_, up, new_folder, path_label_, bookmark})
        bar->add_item(it);
    content->add_item(bar);
}

list_item* file_dialog::make_tree_row(const entry_ptr& entry) const
{
    auto* row = new list_item(to_display(entry->get_name()), entry->get_id());
    row->set_tooltip(to_display(entry->get_full_path()));
    row->skin_type_ = 57;
    row->set_string_id(tree_name);
    row->set_drop_acceptance(true, {}, get_drop_types());
    row->has_sub_items_ = true;
    return row;
}

void file_dialog::build_body(widget* content)
{
    file_dialog_settings& settings = get_file_dialog_settings();
    auto* body = make_row_widget(1);
    computer_root_ =
        std::make_shared<system::file_structure>(computer_name, computer_name, true, 0, 0, "", 0, 0);

    auto* left = make_row_widget(0);
    tree_panel_ = make_row_widget(0);
    tree_panel_->min_size_ = {100, 40};
    tree_panel_->item::set_size(settings.left_column_width, 200);
    folder_tree_ = new list(computer_name, invalid_id, true, false, true, {0, 0});
    folder_tree_->horizontal_scroll_mode_ = 1;
    folder_tree_->set_string_id(tree_name);
    folder_tree_->set_drop_acceptance(true, {}, get_drop_types());
    auto* computer_row = make_tree_row(computer_root_);
    computer_row->collapsed_ = false;
    folder_tree_->add_item(computer_row);
    folder_tree_->callback_ = [this](event& e) { on_folder_tree_event(e); };
    tree_panel_->add_item(folder_tree_);

    bookmarks_panel_ = new widget(std::string(bookmarks_caption), invalid_id, true, true, true, {0, 0});
    bookmarks_panel_->minimisable_ = true;
    bookmarks_panel_->horizontal_scroll_mode_ = 1;
    bookmarks_panel_->vertical_scroll_mode_ = 1;
    bookmarks_panel_->callback_ = [this](event& e) { on_bookmarks_panel_event(e); };
    const int32_t row_width = settings.left_column_width - 10;
    places_list_ = new list(std::string(bookmarks_caption), invalid_id, true, false, true, {0, 0});
    bookmark_list_ = new list(std::string(bookmarks_caption), invalid_id, true, false, true, {0, 0});
    for (list* l : {places_list_, bookmark_list_})
    {
        l->horizontal_scroll_mode_ = 1;
        l->vertical_scroll_mode_ = 1;
        l->set_items_size(row_width, 20);
    }
    for (const place_entry& place : get_places())
    {
        auto* row = new list_item(to_display(place.name), place.kind);
        row->set_tooltip(to_display(place.path));
        row->skin_type_ = 123;
        row->collapsed_ = false;
        places_list_->add_item(row);
    }
    for (const place_entry& mark : file_dialog_bookmarks())
    {
        auto* row = new list_item(to_display(mark.name), -1);
        row->set_tooltip(to_display(mark.path));
        row->skin_type_ = 123;
        row->collapsed_ = false;
        row->set_icon(true, 23);
        bookmark_list_->add_item(row);
    }
    places_list_->callback_ = [this](event& e) { on_places_event(e); };
    bookmark_list_->callback_ = [this](event& e) { on_bookmark_list_event(e); };
    places_separator_ = new line(row_width, 2, 2.0f, false, invalid_id);
    bookmarks_panel_->add_item(places_list_);
    bookmarks_panel_->add_item(places_separator_);
    bookmarks_panel_->add_item(bookmark_list_);
    if (settings.bookmarks_folded)
        bookmarks_panel_->minimise();
    left->add_item(tree_panel_);
    left->add_item(bookmarks_panel_);

    splitter_ = new line(12, settings.size.y(), 1.0f, true, invalid_id);
    splitter_->set_manipulable(true);
    splitter_->cursor_ = 32644;
    splitter_->callback_ = [this](event& e) { on_splitter_event(e); };

    file_table_ = new table("", invalid_id);
    file_table_->header_height_ = 20;
    file_table_->item::set_size(480, 270);
    file_table_->set_resizable(true);
    file_table_->set_sortable(true);
    file_table_->set_cells_draggable(true);
    file_table_->set_drop_acceptance(true, {}, get_drop_types());
    file_table_->set_size(0, 4);
    const std::pair<const char*, int32_t> columns[] = {
        {"Name", 160}, {"Date modified", 130}, {"Type", 110}, {"Size", 80}};
    for (int32_t c = 0; c < 4; ++c)
    {
        file_table_->get_column_header(c)->set_name(columns[c].first);
        file_table_->get_column_header(c)->set_width(columns[c].second);
    }
    file_table_->get_selection()->set_mode(mode_ == open_files ? 2 : 1);
    file_table_->callback_ = [this](event& e) { on_file_table_event(e); };
    update_sort_header();

    empty_label_ =
        new label(has_filter_combo_ ? "No items match your search." : "This folder is empty or inaccessible.",
                  invalid_id);
    empty_label_->visible_ = false;
    empty_label_->item::set_text_alignment(0, 0);

    body->add_item(left);
    body->add_item(splitter_);
    body->add_item(file_table_);
    body->add_item(empty_label_);
    content->add_item(body);
}

void file_dialog::build_bottom_row(widget* content)
{
    auto* bottom = make_row_widget(0);
    bottom->margin_ = 0;
    auto make_caption = [](const std::string& text)
    {
        auto* caption = new label(text, invalid_id);
        caption->editable_ = false;
        caption->cursor_ = arrow_cursor;
        caption->min_size_ = {65, 16};
        caption->item::set_text_alignment(1, 0);
        return caption;
    };
    auto* name_row = make_row_widget(1);
    name_row->add_item(make_caption("File name: "));
    file_name_combo_ = new combo("", invalid_id);
    file_name_combo_->flags_ = combo::search_only | combo::keep_text | combo::keep_search_text;
    file_name_combo_->callback_ = [this](event& e) { on_file_name_event(e); };
    name_row->add_item(file_name_combo_);
    bottom->add_item(name_row);
    if (has_filter_combo_)
    {
        auto* type_row = make_row_widget(1);
        type_row->add_item(make_caption("File type: "));
        filter_combo_ = new combo("File type", invalid_id);
        filter_combo_->item::set_text_alignment(1, 0);
        for (size_t k = 0; k < filters_.size(); ++k)
            filter_combo_->add_entry({filters_[k].name, int32_t(k)});
        filter_combo_->select_by_id(0);
        filter_combo_->set_tooltip(filter_combo_->get_selected_name());
        filter_combo_->callback_ = [this](event& e) { on_filter_event(e); };
        type_row->add_item(filter_combo_);
        bottom->add_item(type_row);
    }
    content->add_item(bottom);
}

void file_dialog::layout_children()
{
    if (content_ == nullptr)
        return;
    const int32_t w = get_width();
    const int32_t h = get_height();
    const int32_t b = has_filter_combo_ ? 18 : 0;
    content_->item::set_size(w - 20, h - 54);
    const int32_t content_height = content_->get_height();
    tree_panel_->item::set_size(tree_panel_->get_width(),
                                std::max(content_height - bookmarks_panel_->get_height() - b - 64, 0));
    splitter_->item::set_size(12, std::max(content_height - b - 60, 0));
    path_label_->item::set_size(w - 138, 16);
    empty_label_->set_position(file_table_->position_.x(), 25);
    file_table_->item::set_size(w - file_table_->position_.x() - 30, h - 135);
    file_name_combo_->item::set_size(w - 95, 16);
    if (filter_combo_ != nullptr)
        filter_combo_->item::set_size(w - 95, 16);
}

file_dialog* show_file_dialog(const event& e, const std::vector<file_filter>& filters,
                              const std::string& start_path, int32_t mode, const std::string& title,
                              const std::string& accept_caption, bool with_import_folders)
{
    event accepted = e;
    accepted.et = 0;
    accepted.b = true;
    event cancelled = accepted;
    cancelled.b = false;
    const message_box::button_entry accept(accept_caption, 1, accepted, 13);
    const message_box::button_entry cancel("Cancel", 0, cancelled, 27);
    message_box::button_entry third;
    if (with_import_folders)
        third = message_box::button_entry("Import folders", 1, accepted, -1);
    auto* dialog = new file_dialog(title, invalid_id, true, accept, cancel, third, filters, mode, start_path);
    kglui_interface::instance()->show_modal(dialog, true);
    dialog->open_file_name_drop_down();
    return dialog;
}

// ---------------------------------------------------------- drawing, input

void file_dialog::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("file_dialog::on_draw()");
    const int64_t clock = timing::get_time_ms();
    if (clock - last_check_ms_ > 1000)
    {
        const uint64_t now = system::get_file_time_now();
        update_drives(now);
        refresh_listing(now, false);
        last_refresh_time_ = now;
        last_check_ms_ = clock;
    }
    if (mode_ == save_file && selected_entries_.empty() && !typed_name_.empty())
        file_name_combo_->set_label(typed_name_);
    message_box::on_draw(position, alpha);
}

bool file_dialog::on_mouse(const mouse_event& state)
{
    const bool taken = message_box::on_mouse(state);
    if (state.type == 3)
    {
        get_file_dialog_settings().size = get_size();
        layout_children();
    }
    return taken;
}

void file_dialog::hide()
{
    armed_ = false;
    set_visible(false);
}

// ---------------------------------------------------------------- navigation

void file_dialog::open_folder(const std::string& path, bool record_history)
{
    std::string p = normalise_path(path);
    if (p.empty())
        p = computer_name;
    const bool accepted = file_utils::directory_exists(p) || p == computer_name ||
                          system::is_network_server(p) || p == network_name;
    if (!accepted)
    {
        update_navigation();
        show_message("The folder '" + to_display(p) + "' does not exist or is inaccessible.");
        return;
    }
    if (record_history && current_folder_)
    {
        back_history_.push_back(current_folder_);
        forward_history_.clear();
    }
    if (p == computer_name || p == network_name)
    {
        const entry_ptr root = p == computer_name ? computer_root_ : network_root_;
        if (!root || !current_folder_)
        {
            if (root && !current_folder_)
            {
                current_folder_ = std::make_shared<system::file_structure>("", p, true, 0, 0, "", 0, 0);
                for (const entry_ptr& child : root->get_children())
                    current_folder_->add_child(child);
            }
            return;
        }
        if (current_folder_->get_full_path() == p && same_children(*current_folder_, *root))
        {
            update_navigation();
            return;
        }
        current_folder_ = std::make_shared<system::file_structure>("", p, true, 0, 0, "", 0, 0);
        for (const entry_ptr& child : root->get_children())
            current_folder_->add_child(child);
        update_navigation();
        fill_file_table();
        fill_file_name_combo();
        selected_entries_.clear();
        return;
    }
    auto listed = std::make_shared<system::file_structure>("", p, true, 0, 0, "", 0, 0);
    file_utils::list_directory(listed, p, 1, listed_kinds, false, false);
    if (current_folder_ && current_folder_->get_full_path() == p && same_children(*current_folder_, *listed))
    {
        update_navigation();
        return;
    }
    current_folder_ = listed;
    fill_file_table();
    fill_file_name_combo();
    selected_entries_.clear();
    update_navigation();
}

void file_dialog::update_navigation()
{
    if (path_label_ != nullptr && current_folder_)
    {
        std::string shown = current_folder_->get_full_path();
        if (!shown.empty() && shown.back() == ':')
            shown += "/";
        path_label_->set_label(to_display(shown));
    }
    if (back_button_ != nullptr)
        back_button_->enabled_ = !back_history_.empty();
    if (forward_button_ != nullptr)
        forward_button_->enabled_ = !forward_history_.empty();
}

void file_dialog::go_back()
{
    if (back_history_.empty())
        return;
    const entry_ptr previous = back_history_.back();
    back_history_.pop_back();
    std::string left;
    if (current_folder_)
    {
        forward_history_.push_back(current_folder_);
        left = current_folder_->get_full_path();
    }
    open_folder(previous->get_full_path(), false);
    select_path(left);
}

void file_dialog::go_forward()
{
    if (forward_history_.empty())
        return;
    const entry_ptr next = forward_history_.back();
    forward_history_.pop_back();
    if (current_folder_)
        back_history_.push_back(current_folder_);
    open_folder(next->get_full_path(), false);
    kglui_interface::instance()->set_focus(file_table_);
}

void file_dialog::go_up()
{
    if (path_label_ == nullptr || !current_folder_)
        return;
    const std::string q = current_folder_->get_full_path();
    if (q == computer_name || q == network_name)
        return;
    std::string parent;
    if (!parent_of(q, parent))
        parent = q.size() > 1 && q[0] == '\\' && q[1] == '\\' ? network_name : computer_name;
    open_folder(parent, true);
    select_path(q);
}

void file_dialog::on_path_edited(event& e)
{
    open_folder(from_display(e.s), true);
}

void file_dialog::refresh_listing(uint64_t now, bool force)
{
    if (!current_folder_)
        return;
    const std::string path = current_folder_->get_full_path();
    if (path == computer_name || path == network_name || force)
    {
        open_folder(path, false);
        return;
    }
    const uint64_t t = file_utils::get_write_file_time(path);
    if (t != 0)
    {
        // Both are UTC file times: written after the previous check and not
        // in the future.
        if (now > t && double(now - last_refresh_time_) > double(now - t))
            open_folder(path, false);
        return;
    }
    std::string q = path;
    while (!file_utils::directory_exists(q))
    {
        if (system::is_network_server(q))
            break;
        std::string parent;
        if (!parent_of(q, parent) || parent == q)
        {
            q = q.size() > 1 && q[0] == '\\' && q[1] == '\\' ? network_name : computer_name;
            break;
        }
        q = parent;
    }
    open_folder(q, false);
}

void file_dialog::update_drives(uint64_t)
{
    if (folder_tree_ == nullptr || !computer_root_)
        return;
    const std::vector<entry_ptr> known = file_utils::filter_files(computer_root_);
    std::vector<std::string> drives = system::get_drive_strings();
    // The merge walks both in byte order.
    std::sort(drives.begin(), drives.end());
    auto remove = [this](const entry_ptr& entry)
    {
        if (list_item* row = folder_tree_->find_item_by_custom_id(entry->get_id()))
            folder_tree_->remove_item(row);
        computer_root_->remove_child(entry);
    };
    size_t i = 0;
    size_t j = 0;
    int32_t added = 0;
    while (i < drives.size() || j < known.size())
    {
        if (i >= drives.size())
        {
            remove(known[j++]);
        }
        else if (j >= known.size())
        {
            add_drive(drives[i], int32_t(folder_tree_->get_list_items().size()), int32_t(i));
            ++i, ++added;
        }
        else if (drives[i] > known[j]->get_path())
        {
            remove(known[j++]);
        }
        else if (drives[i] == known[j]->get_path())
        {
            ++i, ++j;
        }
        else
        {
            const int32_t row = folder_tree_->get_row_index(known[j]->get_id());
            if (row >= 0)
                add_drive(drives[i], row, int32_t(i));
            ++i;
        }
    }
}

void file_dialog::add_drive(const std::string& root, int32_t row_index, int32_t child_index)
{
    std::string volume = file_utils::get_volume_label(root);
    if (volume.empty())
        volume = std::string(local_disk_name);
    auto entry =
        std::make_shared<system::file_structure>(drive_list_name(volume, root), root, true, 0, 0, "", 0, 0);
    if (!computer_root_ || folder_tree_ == nullptr)
        return;
    // Insert at the child index by rebuilding the child list in order.
    std::vector<entry_ptr> children = computer_root_->get_children();
    children.insert(children.begin() + std::clamp<int64_t>(child_index, 0, int64_t(children.size())), entry);
    computer_root_->clear_children();
    for (const entry_ptr& child : children)
        computer_root_->add_child(child);
    list_item* row = make_tree_row(entry);
    folder_tree_->insert_item(row, row_index, 1);
}

// ------------------------------------------------------------------- listing

bool file_dialog::filter_accepts_file(const std::string& name) const
{
    const file_filter* filter = nullptr;
    if (filter_combo_ != nullptr)
    {
        const int32_t id = filter_combo_->get_selected_id();
        if (filter_combo_->get_selected_index() < 0 || id < 0 || id >= int32_t(filters_.size()))
            return false;
        filter = &filters_[size_t(id)];
    }
    else
    {
        return filters_.empty();
    }
    const std::string stem = string_utils::get_file_name(name, false);
    const std::string extension = lower(file_utils::get_extension(name));
    for (const std::string& pattern : filter->patterns)
    {
        const std::string pattern_extension = lower(file_utils::get_extension(pattern));
        if (pattern_extension == ".*")
            return true;
        const std::string pattern_stem = string_utils::get_file_name(pattern, false);
        if ((pattern_stem == "*" || pattern_stem.find(stem) != std::string::npos) &&
            extension == pattern_extension)
            return true;
    }
    return false;
}

void file_dialog::fill_file_table()
{
    if (file_table_ == nullptr || !current_folder_)
        return;
    std::vector<entry_ptr> folders;
    std::vector<entry_ptr> files;
    for (const entry_ptr& child : current_folder_->get_children())
    {
        if (child->is_directory())
            folders.push_back(child);
        else if (mode_ != choose_folder && filter_accepts_file(child->get_name()))
            files.push_back(child);
    }
    file_table_->begin_update_all();
    file_table_->set_size(int64_t(folders.size() + files.size()), int64_t(file_table_->get_column_count()));
    file_table_->get_selection()->clear();
    file_table_->set_string_id(browser_name, true, true);
    const int32_t state = get_file_dialog_settings().sort_state;
    int32_t row = 0;
    auto add_folders = [&]
    {
        if (state < 4)
            sort_entries(folders, state);
        for (const entry_ptr& folder : folders)
            add_entry_row(folder, row++, false);
    };
    auto add_files = [&]
    {
        sort_entries(files, state);
        for (const entry_ptr& file : files)
            add_entry_row(file, row++, true);
    };
    if (state == 1 || state == 3 || state == 7)
        add_files(), add_folders();
    else
        add_folders(), add_files();
    file_table_->end_update_all();
    empty_label_->visible_ = file_table_->get_row_count() == 0;
    layout_children();
}

void file_dialog::add_entry_row(const entry_ptr& entry, int32_t row, bool is_file)
{
    {
        auto header = file_table_->get_row_header(row);
        header->cell_id_ = entry->get_id();
        header->min_size_.y() = 17;
        header->item::set_height(std::max(header->get_height(), 17));
    }
    const std::string name = to_display(entry->get_name());
    const std::string date = date_text(entry->get_last_write_time());
    const std::string size = is_file ? entry->get_size_text() : std::string();
    const std::string tooltip = is_file ? "Name: " + name + "\nType: " + entry->get_type_name() +
                                              "\nSize: " + size + "\nDate modified: " + date
                                        : to_display(entry->get_full_path());
    const std::string texts[] = {name, date, entry->get_type_name(), size};
    for (int32_t c = 0; c < (is_file ? 4 : 3); ++c)
    {
        auto cell = file_table_->get_cell(row, c);
        cell->set_tooltip(tooltip);
        cell->set_name(texts[c]);
        cell->set_text_alignment(1, 0);
        gl::texture* picture = is_file ? file_icon_ : folder_icon_;
        if (c == 0 && picture != nullptr)
            cell->set_icon(*picture);
    }
    file_table_->dirty_ = true;
}

void file_dialog::update_sort_header()
{
    if (file_table_ == nullptr)
        return;
    const int32_t state = get_file_dialog_settings().sort_state;
    file_table_->reset_sort_indicators();
    file_table_->get_column_header(state / 2)->set_sort_order(state % 2 == 1 ? 2 : 1);
}

void file_dialog::fill_file_name_combo()
{
    if (file_name_combo_ == nullptr || file_table_ == nullptr)
        return;
    const std::string text = file_name_combo_->get_label();
    file_name_combo_->clear();
    for (int32_t r = 0; r < file_table_->get_row_count(); ++r)
    {
        const std::string name = get_row_name(r);
        if (!name.empty())
            file_name_combo_->add_entry({name, file_table_->get_cell_widget(r, -1)->cell_id_});
    }
    file_name_combo_->set_selected_index(-1);
    file_name_combo_->set_label(text);
}

std::string file_dialog::get_row_name(int32_t row) const
{
    auto* cell =
        dynamic_cast<table_cell*>(file_table_ != nullptr ? file_table_->get_cell_widget(row, 0) : nullptr);
    return cell != nullptr ? cell->get_text() : std::string();
}

file_dialog::entry_ptr file_dialog::find_entry(int32_t id) const
{
    return current_folder_ ? current_folder_->find_by_id(id) : entry_ptr();
}

file_dialog::entry_ptr file_dialog::get_row_entry(int32_t row) const
{
    const table_cell_base* header = file_table_ != nullptr ? file_table_->get_cell_widget(row, -1) : nullptr;
    return header != nullptr ? find_entry(header->cell_id_) : entry_ptr();
}

void file_dialog::open_file_name_drop_down()
{
    if (file_name_combo_ != nullptr)
        file_name_combo_->open_drop_down();
}

void file_dialog::on_file_name_event(event& e)
{
    if (file_table_ == nullptr || e.s == e.sd)
        return;
    typed_name_ = e.s;
    const std::string text = string_utils::trim(e.s);
    if (mode_ != open_files)
    {
        for (int32_t r = 0; r < file_table_->get_row_count(); ++r)
            if (string_utils::trim(get_row_name(r)) == text)
                select_row(r);
    }
    else
    {
        file_table_->get_selection()->clear();
        selected_entries_.clear();
        for (const std::string& part : string_utils::split(text, '|'))
            for (int32_t r = 0; r < file_table_->get_row_count(); ++r)
                if (string_utils::trim(get_row_name(r)) == part)
                {
                    file_table_->get_selection()->add_cell({r, 0});
                    if (entry_ptr entry = get_row_entry(r))
                        selected_entries_.push_back(entry);
                }
    }
    if (file_name_combo_->get_drop_down() == nullptr && e.et == 7)
    {
        if (open_selected_folder())
            file_name_combo_->open_drop_down();
        else
        {
            ::krel::kglui::event accept = buttons_[0].event;
            press_button_1(accept);
        }
    }
}

void file_dialog::on_filter_event(event&)
{
    if (filter_combo_ != nullptr)
        filter_combo_->set_tooltip(filter_combo_->get_selected_name());
    fill_file_table();
    fill_file_name_combo();
}

bool file_dialog::open_selected_folder()
{
    if (selected_entries_.empty() || !selected_entries_.front()->is_directory() || file_table_ == nullptr)
        return false;
    open_folder(selected_entries_.front()->get_full_path(), true);
    kglui_interface::instance()->set_focus(file_table_);
    return true;
}

// ------------------------------------------------------- places and bookmarks

std::vector<place_entry> file_dialog::get_places()
{
    const std::string cwd = file_utils::get_current_directory();
    return {{std::string(desktop_place_name), system::get_desktop_path(), desktop_place},
            {std::string(downloads_place_name), system::get_downloads_path(), downloads_place},
            {std::string(current_project_folder_place_name) + " | " +
                 string_utils::get_file_name(strip_trailing_separators(cwd), true),
             cwd, current_project_folder_place}};
}

void file_dialog::on_places_event(event& e)
{
    if (e.et != 13)
        return;
    folder_tree_->clear_selection();
    bookmark_list_->clear_selection();
    std::string path;
    if (e.c_id == desktop_place)
        path = system::get_desktop_path();
    else if (e.c_id == downloads_place)
        path = system::get_downloads_path();
    else if (e.c_id == current_project_folder_place)
        path = file_utils::get_current_directory();
    open_folder(path, true);
}

void file_dialog::add_bookmark()
{
    if (!current_folder_ || bookmark_list_ == nullptr)
        return;
    const std::string p = current_folder_->get_full_path();
    if (p == computer_name || p == network_name)
        return;
    std::string name = string_utils::get_file_name(strip_trailing_separators(p), true);
    if (name.empty())
        name = p;
    auto& marks = file_dialog_bookmarks();
    for (const place_entry& mark : marks)
        if (mark.path == p)
            return;
    marks.push_back({name, p, -1});
    auto* row = new list_item(to_display(name), -1);
    row->set_tooltip(to_display(p));
    row->collapsed_ = false;
    row->set_icon(true, 23);
    bookmark_list_->insert_item(row, int32_t(bookmark_list_->get_list_items().size()), 0);
    layout_children();
}

void file_dialog::on_bookmark_list_event(event& e)
{
    auto& marks = file_dialog_bookmarks();
    if (e.et == 0)
    {
        if (list_item* row = bookmark_list_->get_list_item(e.i))
        {
            const std::string path = from_display(row->get_tooltip());
            const auto found = std::find_if(marks.begin(), marks.end(),
                                            [&](const place_entry& m) { return m.path == path; });
            if (found != marks.end())
                marks.erase(found);
            bookmark_list_->remove_item(row);
        }
        layout_children();
    }
    else if (e.et == 13)
    {
        folder_tree_->clear_selection();
        places_list_->clear_selection();
        const std::string name = from_display(e.s);
        for (const place_entry& mark : marks)
            if (mark.name == name)
            {
                open_folder(mark.path, true);
                break;
            }
    }
}

void file_dialog::on_bookmarks_panel_event(event& e)
{
    if (e.et == 19 || e.et == 20)
    {
        get_file_dialog_settings().bookmarks_folded = e.et == 19;
        layout_children();
    }
}

void file_dialog::on_splitter_event(event& e)
{
    if (e.et != 8 || tree_panel_ == nullptr || file_table_ == nullptr || bookmark_list_ == nullptr ||
        places_list_ == nullptr || places_separator_ == nullptr)
        return;
    const int32_t d = int32_t(e.ad);
    const int32_t w = tree_panel_->get_width() + d;
    if (w <= 100)
        return;
    const int32_t t = file_table_->get_width() - d;
    if (t <= 200)
        return;
    get_file_dialog_settings().left_column_width = w;
    tree_panel_->item::set_size(w, tree_panel_->get_height());
    file_table_->item::set_size(t, file_table_->get_height());
    bookmark_list_->set_items_size(w - 10, 20);
    places_list_->set_items_size(w - 10, 20);
    places_separator_->item::set_size(w - 10, places_separator_->get_height());
    layout_children();
}

// ------------------------------------------------------- selection and tree

void file_dialog::select_row(int32_t row)
{
    if (file_table_ == nullptr)
        return;
    const table_cell_base* header = file_table_->get_cell_widget(row, -1);
    if (header == nullptr)
        return;
    selected_entries_.clear();
    if (entry_ptr entry = find_entry(header->cell_id_))
        selected_entries_.push_back(entry);
    file_table_->get_selection()->set_cells({{row, 0}});
    const int32_t count = file_table_->get_row_count();
    if (count != 1)
        file_table_->rows_->set_vertical_scroll(double(row) / double(count - 1));
}

void file_dialog::select_path(const std::string& path)
{
    if (file_table_ == nullptr)
        return;
    auto unify = [](std::string p)
    {
        std::replace(p.begin(), p.end(), '\\', '/');
        return p;
    };
    const std::string wanted = unify(path);
    for (int32_t r = 0; r < file_table_->get_row_count(); ++r)
    {
        const entry_ptr entry = get_row_entry(r);
        if (entry && unify(entry->get_full_path()) == wanted)
        {
            select_row(r);
            kglui_interface::instance()->set_focus(file_table_);
            update_name_from_selection();
            return;
        }
    }
}

void file_dialog::update_name_from_selection()
{
    if (file_name_combo_ == nullptr)
        return;
    const bool one = selected_entries_.size() == 1;
    const bool one_file = one && !selected_entries_.front()->is_directory();
    const bool one_folder = one && selected_entries_.front()->is_directory();
    switch (mode_)
    {
    case open_file:
        if (one_file)
            file_name_combo_->set_label(to_display(selected_entries_.front()->get_name()));
        break;
    case open_files:
    {
        std::vector<std::string> names;
        for (const entry_ptr& entry : selected_entries_)
            if (!entry->is_directory())
                names.push_back(to_display(entry->get_name()));
        file_name_combo_->set_label(string_utils::join(names, " | "));
        break;
    }
    case choose_folder:
    case choose_file_or_folder:
        if (one_folder)
            file_name_combo_->set_label(to_display(selected_entries_.front()->get_name()));
        break;
    case save_file:
        if (one_file)
        {
            typed_name_ = to_display(selected_entries_.front()->get_name());
            file_name_combo_->set_label(typed_name_);
            file_name_combo_->search_text_ = typed_name_;
        }
        break;
    default:
        break;
    }
}

void file_dialog::refresh_tree_below(const std::string& path)
{
    if (folder_tree_ == nullptr || !computer_root_)
        return;
    const std::string wanted = normalise_path(path);
    for (list_item* row : folder_tree_->get_list_items())
    {
        const entry_ptr node = computer_root_->find_by_id(row->custom_id_);
        if (node && node != computer_root_ && normalise_path(node->get_full_path()) == wanted)
        {
            update_tree_node(node, 0, true);
            return;
        }
    }
}

std::pair<std::vector<file_dialog::added_folder>, std::vector<file_dialog::entry_ptr>>
file_dialog::diff_sub_folders(const entry_ptr& node) const
{
    std::vector<entry_ptr> old_folders = file_utils::filter_files(node);
    auto listed = std::make_shared<system::file_structure>("", node->get_full_path(), true, 0, 0, "", 0, 0);
    file_utils::list_directory(listed, node->get_full_path(), 1, listed_kinds, false, false);
    std::vector<entry_ptr> new_folders = file_utils::filter_files(listed);
    std::sort(old_folders.begin(), old_folders.end(), compare_by_name);
    std::sort(new_folders.begin(), new_folders.end(), compare_by_name);
    auto holds = [](const std::vector<entry_ptr>& folders, const std::string& path)
    {
        return std::any_of(folders.begin(), folders.end(),
                           [&](const entry_ptr& f) { return f->get_full_path() == path; });
    };
    std::vector<added_folder> added;
    std::vector<entry_ptr> removed;
    for (const entry_ptr& old_folder : old_folders)
        if (!holds(new_folders, old_folder->get_full_path()))
            removed.push_back(old_folder);
    for (size_t k = 0; k < new_folders.size(); ++k)
    {
        const entry_ptr& folder = new_folders[k];
        if (holds(old_folders, folder->get_full_path()))
            continue;
        added_folder record{folder, node, nullptr, int32_t(k)};
        for (const entry_ptr& old_folder : old_folders)
            if (!holds(removed, old_folder->get_full_path()) && compare_by_name(folder, old_folder))
            {
                record.before = old_folder;
                break;
            }
        added.push_back(record);
    }
    return {added, removed};
}

void file_dialog::update_tree_node(const entry_ptr& node, uint64_t now, bool force)
{
    if (!node || folder_tree_ == nullptr)
        return;
    bool relist = force;
    if (!relist && node->is_directory())
    {
        const uint64_t time = file_utils::get_write_file_time(node->get_full_path());
        relist = time != now && now - time < now - last_refresh_time_;
    }
    if (relist)
    {
        auto [added, removed] = diff_sub_folders(node);
        for (const entry_ptr& gone : removed)
        {
            if (list_item* row = folder_tree_->find_item_by_custom_id(gone->get_id()))
                folder_tree_->remove_item(row);
            node->remove_child(gone);
        }
        for (const added_folder& record : added)
        {
            list_item* parent_row = folder_tree_->find_item_by_custom_id(node->get_id());
            if (parent_row == nullptr)
                break;
            const std::vector<list_item*> rows = folder_tree_->get_list_items();
            int32_t position = -1;
            if (record.before)
                if (list_item* before_row = folder_tree_->find_item_by_custom_id(record.before->get_id()))
                    position = before_row->row_index_;
            if (position < 0)
            {
                // After the parent's whole subtree.
                position = parent_row->row_index_ + 1;
                while (position < int32_t(rows.size()) && rows[size_t(position)]->depth_ > parent_row->depth_)
                    ++position;
            }
            node->add_child(record.entry);
            folder_tree_->insert_item(make_tree_row(record.entry), position, parent_row->depth_ + 1);
        }
    }
    const list_item* row = folder_tree_->find_item_by_custom_id(node->get_id());
    if (row != nullptr && !row->collapsed_)
        for (const entry_ptr& child : file_utils::filter_files(node))
            if (folder_tree_->find_item_by_custom_id(child->get_id()) != nullptr)
                update_tree_node(child, now, false);
}

void file_dialog::expand_tree_row(int32_t entry_id)
{
    if (folder_tree_ == nullptr || !computer_root_ || entry_id == computer_root_->get_id())
        return;
    const entry_ptr node = computer_root_->find_by_id(entry_id);
    list_item* row = folder_tree_->find_item_by_custom_id(entry_id);
    if (!node || row == nullptr)
        return;
    node->clear_children();
    auto listed = std::make_shared<system::file_structure>("", node->get_full_path(), true, 0, 0, "", 0, 0);
    file_utils::list_directory(listed, node->get_full_path(), 1, listed_kinds, false, false);
    std::vector<entry_ptr> folders = file_utils::filter_files(listed);
    std::sort(folders.begin(), folders.end(), compare_by_name);
    folder_tree_->remove_list_items(folder_tree_->get_descendant_rows(row));
    row->has_sub_items_ = !folders.empty();
    row->collapsed_ = false;
    int32_t at = row->row_index_ + 1;
    for (const entry_ptr& folder : folders)
    {
        node->add_child(folder);
        folder_tree_->insert_item(make_tree_row(folder), at++, row->depth_ + 1);
    }
}

void file_dialog::collapse_tree_row(int32_t entry_id)
{
    if (folder_tree_ == nullptr || !computer_root_ || entry_id == computer_root_->get_id())
        return;
    if (list_item* row = folder_tree_->find_item_by_custom_id(entry_id))
    {
        folder_tree_->remove_list_items(folder_tree_->get_descendant_rows(row));
        row->collapsed_ = true;
    }
}

std::string file_dialog::normalise_path(const std::string& path)
{
    std::string p = path;
    if (p.size() > 3)
    {
        size_t k = 2;
        while (k + 1 < p.size())
        {
            if (p[k] == '/' && p[k + 1] == '/')
                p.erase(k + 1, 1);
            else
                ++k;
        }
    }
    // Only a drive prefix "X:" takes a "/": names such as "12:30" stay.
    if (p.size() > 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])) && p[2] != '/' &&
        p[2] != '\\')
        p.insert(2, "/");
    if (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// ------------------------------------------------------------------ messages

void file_dialog::show_message(const std::string& text)
{
    auto* box = new message_box(browser_name, text, invalid_id, {0, 0}, true,
                                button_entry("OK", 0, ::krel::kglui::event(), 13), nullptr);
    kglui_interface::instance()->show_modal(box, true);
}

void file_dialog::ask(const std::string& text, const std::vector<std::pair<std::string, int32_t>>& answers,
                      const std::function<void(const event&)>& on_answer)
{
    std::array<button_entry, 3> entries;
    for (size_t k = 0; k < answers.size() && k < 3; ++k)
        entries[k] = button_entry(answers[k].first, answers[k].second, ::krel::kglui::event(), -1);
    auto* box = new message_box(browser_name, text, invalid_id, {0, 0}, true, entries[0], entries[1],
                                entries[2], nullptr);
    // The answer reaches this browser only while it exists.
    box->callback_ = [alive = life_.alive, on_answer](event& e)
    {
        if (*alive && e.type == item_type::message_box)
            on_answer(e);
    };
    kglui_interface::instance()->show_modal(box, true);
}

} // namespace krel::kglui
