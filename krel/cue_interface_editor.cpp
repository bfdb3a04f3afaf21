// The cue editor window: how it is built, and the refreshes that write the
// cue interface's state into it. The actions on its events live with the rest
// of the cue interface.

#include "krel/cue_interface.h"

#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/slider_2d.h"
#include "krel/gl/ui/kglui/slider_ltc.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/krel_assert.h"
#include "krel/string_utils.h"

#include <algorithm>
#include <cctype>
#include <iomanip>
#include <sstream>

namespace krel
{
namespace
{
const char* const source = "cue_interface_impl";

constexpr int32_t vertical_layout = 0;
constexpr int32_t row_layout = 1;
constexpr int32_t no_scroll_bar = 1;
constexpr int32_t flat_skin = 15;
constexpr int32_t new_skin = 60;
constexpr int32_t execute_skin = 33;
constexpr int32_t search_skin = 185;
constexpr int32_t plain_row_skin = 123;
constexpr int32_t column_width = 120;
constexpr int32_t row_height = 16;
// Event rows whose widget ids would reach the ids of other widgets
// ("Find In Timeline" at +9000, the JSON answers, other windows) get none.
constexpr int32_t last_event_widget_offset = 8999;

kglui::kglui_interface* ui()
{
    return kglui::kglui_interface::instance();
}

kglui::widget* make_widget(const std::string& name, int32_t id, bool has_bar, int32_t layout)
{
    auto* made = new kglui::widget(name, id, true, has_bar, true, {0, 0});
    made->layout_mode_ = layout;
    return made;
}

kglui::widget* spacer(int32_t width, int32_t height)
{
    auto* made = make_widget("", kglui::invalid_id, false, vertical_layout);
    made->set_min_size(width, height);
    made->set_max_size(width, height);
    made->set_size(width, height);
    return made;
}

kglui::label* flat_label(const std::string& text, int32_t width, int32_t height)
{
    auto* made = new kglui::label(text, kglui::invalid_id);
    made->set_skin_type(flat_skin);
    made->set_auto_size(false);
    made->set_size(width, height);
    return made;
}

// The toolkit's shared Delete entry: the list sends its own id for it.
kglui::key_entry delete_entry()
{
    kglui::key_entry entry;
    entry.key = 46;
    entry.event_id = kglui::invalid_id;
    entry.action_mask = 2;
    entry.name = "Delete";
    entry.category = "Global";
    return entry;
}

kglui::key_entry editor_key(int32_t key, bool ctrl, int32_t event_id, const char* name)
{
    kglui::key_entry entry;
    entry.key = key;
    entry.ctrl = ctrl;
    entry.event_id = event_id;
    entry.action_mask = 2;
    entry.name = name;
    entry.category = "Cue Editor";
    return entry;
}

void clear_children(kglui::widget* column)
{
    if (column != nullptr)
        column->remove_all_items(true);
}

template <typename T> T* find_typed(int32_t id, int32_t type, const std::string* string_id = nullptr)
{
    for (kglui::item* found : ui()->get_items_by_id(id, type))
        if (string_id == nullptr || found->get_string_id() == *string_id)
            return static_cast<T*>(found);
    return nullptr;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream is(text);
    for (std::string word; is >> word;)
        words.push_back(word);
    return words;
}
} // namespace

std::string get_event_type_name(int32_t type)
{
    static const char* const names[] = {"Button Pressed Event",
                                        "Mouse Down Event",
                                        "Mouse Up Event",
                                        "Mouse Move Event",
                                        "Mouse Motion Event",
                                        "Mouse Double Click Event",
                                        "Shortcut Key Event",
                                        "Rename Event",
                                        "Move Event",
                                        "Resize Event",
                                        "Drop Event",
                                        "Wave Event",
                                        "Value Changed Event",
                                        "Selection Changed Event",
                                        "Selection Moved Event",
                                        nullptr,
                                        "Delete Selection Event",
                                        "Multiple Selection Event",
                                        "Close Event",
                                        "Minimize Event",
                                        "Restore Event",
                                        "Doc Event",
                                        "Show Event",
                                        "Hide Event",
                                        "Menu Event",
                                        "Focus Lost Event",
                                        "Zoom Event",
                                        "Enter Text Event",
                                        "Copy Event",
                                        "Paste Event",
                                        "Message Box Event",
                                        "Value Request Event",
                                        "Connection Event",
                                        "Auto Value Event"};
    if (type == 42)
        return "Fold Event";
    if (type < 0 || type >= static_cast<int32_t>(std::size(names)) || names[type] == nullptr)
        return "Invalid Event Type";
    return names[type];
}

// ------------------------------------------------------------------ building

void cue_interface::reset_window_handles()
{
    editor_widget_ = nullptr;
    window_alive_.reset();
    list_column_ = playlists_container_ = cues_container_ = execute_column_ = nullptr;
    edit_column_ = edit_container_ = events_widget_ = nullptr;
    delay_column_ = timing_column_ = value_column_ = ease_in_column_ = ease_out_column_ = nullptr;
    progress_widget_ = progress_name_column_ = progress_status_column_ = progress_text_column_ = nullptr;
    playlist_list_ = cue_list_ = event_name_list_ = nullptr;
    menu_bar_.reset();
    playlist_menu_.reset();
    cue_menu_.reset();
    event_menu_.reset();
}

void cue_interface::create_kglui(int32_t base_id)
{
    kglui_base_id_ = base_id;
    kglui::container* old = window_built() ? editor_widget_ : nullptr;
    reset_window_handles();
    if (old != nullptr)
        ui()->remove_top_container(old, true);
    const int32_t base = base_id;

    auto* window = new kglui::widget("Cue Editor", base + 1, false, true, false, {800, 500});
    window->set_bar_height(18);
    window->layout_mode_ = row_layout;
    window->resizable_ = true;
    window->closable_ = true;
    window->maximisable_ = true;
    window->vertical_scroll_mode_ = no_scroll_bar;
    window->horizontal_scroll_mode_ = no_scroll_bar;
    window->grip_corner_ = 18;
    editor_widget_ = window;
    window_alive_ = window->life_.alive;

    menu_bar_ = std::make_shared<kglui::menu>("", kglui::invalid_id);
    auto* view = new kglui::contextual_menu("View", kglui::invalid_id, nullptr);
    view->add(kglui::menu_toggle("View Full", base + 57, false));
    view->add(kglui::menu_toggle("View List", base + 58, false));
    menu_bar_->add_sub_menu(view);
    window->set_menu(menu_bar_);

    build_playlist_column(base);
    build_edit_column(base);
    ui()->add_top_container(window);
    resize_update();
    register_editor_keys(base);
    update_kglui();
}

void cue_interface::build_playlist_column(int32_t base)
{
    list_column_ = make_widget("", kglui::invalid_id, false, vertical_layout);
    editor_widget_->add_item(list_column_);

    playlists_container_ = make_widget("Cue playlist", kglui::invalid_id, true, vertical_layout);
    playlists_container_->set_min_width(225);
    playlists_container_->set_max_width(225);
    playlists_container_->vertical_scroll_mode_ = no_scroll_bar;
    playlists_container_->horizontal_scroll_mode_ = no_scroll_bar;
    list_column_->add_item(playlists_container_);

    // Read once: a window built again must not add the default cues twice
    // (their ids would repeat).
    if (std::none_of(cue_container_.cue_list.begin(), cue_container_.cue_list.end(),
                     [](const cue& c) { return c.is_custom == 0; }) &&
        cue_playlists_.predefined_cue_playlists.size() <= 4)
        load_default_cues();

    // "Default Cues", when read, comes second.
    std::vector<playlist> predefined = cue_playlists_.predefined_cue_playlists;
    if (predefined.size() > 1)
        std::rotate(predefined.begin() + 1, predefined.end() - 1, predefined.end());
    for (const playlist& one : predefined)
    {
        kglui::toggle prototype(one.id == 500 ? "All Cues" : one.name, base + one.id, false);
        prototype.set_width(200);
        playlists_container_->add(prototype);
    }

    auto* separator = new kglui::line("", kglui::invalid_id);
    separator->set_size(200, row_height);
    playlists_container_->add_item(separator);

    auto* new_row = make_widget("", kglui::invalid_id, false, row_layout);
    auto* new_playlist = new kglui::button("", base + 43);
    new_playlist->set_skin_type(new_skin);
    new_playlist->set_tooltip("Create new playlist");
    new_row->add_item(new_playlist);
    playlists_container_->add_item(new_row);

    auto* area = make_widget("", base + 63, false, row_layout);
    area->set_margin(0);
    area->set_min_size(225, 110);
    area->set_max_width(220);
    area->horizontal_scroll_mode_ = no_scroll_bar;
    playlist_list_ = new kglui::list("", base + 600, true, false, true, {0, 0});
    playlist_list_->set_editable(true);
    playlist_list_->items_draggable_ = true;
    playlist_list_->allow_internal_drops_ = true;
    playlist_list_->vertical_scroll_mode_ = no_scroll_bar;
    playlist_list_->horizontal_scroll_mode_ = no_scroll_bar;
    playlist_list_->set_items_size(200, row_height);
    playlist_list_->set_shortcuts({delete_entry()});
    playlist_list_->set_drop_acceptance(true, {base + 1000}, {});
    playlist_menu_ = std::make_shared<kglui::contextual_menu>("", kglui::invalid_id, nullptr);
    playlist_menu_->add(kglui::menu_button("Duplicate playlist", base + 47));
    playlist_menu_->add(kglui::menu_button("Delete playlist", base + 44));
    playlist_menu_->add(kglui::menu_button("Rename playlist", base + 48));
    playlist_list_->items_contextual_menu_ = playlist_menu_;
    playlist_list_->set_contextual_menu(playlist_menu_);
    area->add_item(playlist_list_);
    playlists_container_->add_item(area);

    build_cue_column(base);
}

void cue_interface::build_cue_column(int32_t base)
{
    cues_container_ = make_widget("Cues", kglui::invalid_id, true, vertical_layout);
    list_column_->add_item(cues_container_);

    auto* search_row = make_widget("", kglui::invalid_id, false, row_layout);
    auto* search = new kglui::label("", base + 42);
    search->editable_ = true;
    search->set_skin_type(search_skin);
    search->set_text_mode(1, "Search for Cues");
    search->set_width(200);
    search_row->add_item(search);
    cues_container_->add_item(search_row);

    auto* new_cue = new kglui::button("", base + 31);
    new_cue->set_skin_type(new_skin);
    cues_container_->add_item(new_cue);

    auto* area = make_widget("", base + 53, false, row_layout);
    area->set_min_size(225, 190);
    area->set_max_width(225);
    area->horizontal_scroll_mode_ = no_scroll_bar;
    area->set_margin(4);
    cue_list_ = new kglui::list("", base + 1000, true, false, true, {0, 0});
    cue_list_->set_items_size(180, row_height);
    cue_list_->items_draggable_ = true;
    cue_list_->allow_internal_drops_ = true;
    cue_list_->set_editable(true);
    cue_list_->set_shortcuts({delete_entry()});
    execute_column_ = make_widget("", kglui::invalid_id, false, vertical_layout);
    execute_column_->set_margin(0);
    cue_menu_ = std::make_shared<kglui::contextual_menu>("", kglui::invalid_id, nullptr);
    cue_menu_->add(kglui::menu_button("Find In Timeline", base + 9000));
    cue_menu_->add(kglui::menu_button("Duplicate", base + 34));
    kglui::menu_button remove("Remove From Playlist", base + 33);
    remove.set_enabled(false);
    cue_menu_->add(remove);
    cue_menu_->add(kglui::menu_button("Delete", base + 32));
    cue_menu_->add(kglui::menu_button("Rename", base + 35));
    cue_list_->items_contextual_menu_ = cue_menu_;
    cue_list_->set_contextual_menu(cue_menu_);
    area->add_item(cue_list_);
    area->add_item(execute_column_);
    cues_container_->add_item(area);
}

void cue_interface::build_edit_column(int32_t base)
{
    edit_column_ = make_widget("", kglui::invalid_id, false, vertical_layout);
    editor_widget_->add_item(edit_column_);

    edit_container_ = make_widget("Edit cues", kglui::invalid_id, true, vertical_layout);
    edit_container_->set_items_alignment(0, 1);
    edit_column_->add_item(edit_container_);

    auto* toolbar = make_widget("", kglui::invalid_id, false, row_layout);
    toolbar->add(kglui::toggle("Record", base + 2, record_));
    toolbar->add_item(spacer(26, row_height));
    toolbar->add(kglui::button("Apply Offset", base + 61));
    const double five_minutes = static_cast<double>(timing::time(0, 5, 0, 0).get_frame());
    toolbar->add(kglui::slider_ltc("offset", base + 62, static_cast<double>(offset_frames_), 0.0, five_minutes));
    toolbar->add_item(spacer(26, row_height));
    toolbar->add(kglui::label("Cue ID :", kglui::invalid_id));
    kglui::slider id_slider("", base + 41, 0.0, 0.0, 10000.0);
    id_slider.precision_ = 0;
    id_slider.set_skin_type(flat_skin);
    toolbar->add(id_slider);
    edit_container_->add_item(toolbar);

    auto* header = make_widget("", kglui::invalid_id, false, row_layout);
    const auto cell = [&](kglui::item* inside)
    {
        auto* holder = make_widget("", kglui::invalid_id, false, vertical_layout);
        holder->add_item(inside);
        header->add_item(holder);
    };
    cell(flat_label("Name", column_width, row_height));
    cell(spacer(20, row_height));
    auto* delay = new kglui::button("Delay", base + 20);
    delay->set_skin_type(flat_skin);
    delay->set_size(column_width, row_height);
    cell(delay);
    for (const char* title : {"Timing", "Value", "Ease in", "Ease out"})
        cell(flat_label(title, column_width, row_height));
    edit_container_->add_item(header);

    events_widget_ = make_widget("", base + 54, false, row_layout);
    const auto column = [&](kglui::item* inside)
    {
        auto* holder = make_widget("", kglui::invalid_id, false, vertical_layout);
        holder->add_item(inside);
        events_widget_->add_item(holder);
    };
    event_name_list_ = new kglui::list("", base + 49, true, false, true, {0, 0});
    event_name_list_->set_margin(0);
    event_name_list_->set_selection_mode(2);
    event_name_list_->set_editable(true);
    event_name_list_->items_draggable_ = true;
    event_name_list_->allow_internal_drops_ = true;
    event_name_list_->set_shortcuts({delete_entry()});
    column(event_name_list_);
    events_widget_->add_item(spacer(20, row_height));
    for (kglui::widget** target :
         {&delay_column_, &timing_column_, &value_column_, &ease_in_column_, &ease_out_column_})
    {
        *target = make_widget("", kglui::invalid_id, false, vertical_layout);
        (*target)->set_margin(0);
        column(*target);
    }
    edit_container_->add_item(events_widget_);

    event_menu_ = std::make_shared<kglui::contextual_menu>("", kglui::invalid_id, nullptr);
    event_menu_->add(kglui::menu_button("Duplicate event", base + 50));
    event_menu_->add(kglui::menu_button("Rename event", base + 52));
    event_menu_->add(kglui::menu_button("Delete event", base + 51));
    event_name_list_->items_contextual_menu_ = event_menu_;
    event_name_list_->set_contextual_menu(event_menu_);

    progress_widget_ = make_widget("Progress view", kglui::invalid_id, true, vertical_layout);
    progress_widget_->set_items_alignment(0, 1);
    edit_column_->add_item(progress_widget_);
    auto* clear_row = make_widget("", kglui::invalid_id, false, row_layout);
    auto* clear = new kglui::button("Clear", base + 37);
    clear->set_width(column_width);
    clear_row->add_item(clear);
    progress_widget_->add_item(clear_row);
    auto* table = make_widget("", base + 55, false, row_layout);
    const auto progress_column = [&](const char* title, kglui::widget*& target)
    {
        auto* holder = make_widget("", kglui::invalid_id, false, vertical_layout);
        holder->set_items_alignment(0, 1);
        holder->add_item(flat_label(title, column_width, row_height));
        target = make_widget("", kglui::invalid_id, false, vertical_layout);
        target->set_margin(0);
        holder->add_item(target);
        table->add_item(holder);
    };
    progress_column("Name", progress_name_column_);
    table->add_item(spacer(20, row_height));
    progress_column("Status", progress_status_column_);
    progress_column("Progress", progress_text_column_);
    progress_widget_->add_item(table);
}

void cue_interface::register_editor_keys(int32_t base)
{
    const kglui::key_entry keys[] = {
        editor_key(86, false, base + 59, "Toggle View"),
        editor_key(107, true, base + 31, "Add New Cue"),
        editor_key(187, true, base + 31, "Add New Cue"),
        editor_key(70, true, base + 60, "Search Cues"),
        editor_key(68, true, base + 34, "Duplicate Cue"),
    };
    for (const kglui::key_entry& key : keys)
        ui()->add_global_key(base + 1, key);
}

// ------------------------------------------------------------- find in editor

void cue_interface::show_cue(int32_t id, bool show_window)
{
    cue_playlists_.current_playlist = 500;
    search_text_.clear();
    if (window_built())
        if (auto* search = static_cast<kglui::label*>(
                editor_widget_->find_item(kglui_base_id_ + 42, kglui::item_type::label)))
            search->set_label("");
    // Without a search, new cues and reordering are allowed again.
    apply_search_state();
    update_kglui_cue_list();
    current_cue_id_ = id;
    update_system_playlists();
    check_current_cue();
    update_kglui_playlists();
    update_kglui_cue_list();
    update_kglui_edit_cue();
    kglui::container* w_0 = ui()->get_top_container_by_id(kglui_base_id_ + 1, kglui::item_type::widget);
    KREL_ASSERT(w_0 != 0);
    if (w_0 == nullptr)
        return;
    if (show_window)
        w_0->set_visible(true);
    else if (!w_0->is_visible_in_tree())
        return;
    scroll_to_selection(kglui_base_id_ + 53, kglui_base_id_ + 1000);
}

void cue_interface::scroll_to_selection(int32_t widget_id, int32_t list_id)
{
    auto* area = find_typed<kglui::container>(widget_id, kglui::item_type::widget);
    auto* rows = find_typed<kglui::list>(list_id, kglui::item_type::list);
    if (area == nullptr || rows == nullptr || rows->selected_indices_.empty())
        return;
    const int32_t count = static_cast<int32_t>(rows->get_list_items().size());
    ui()->scroll_to_row(area, rows->selected_indices_.front(), count);
}

void cue_interface::rename_in_place(int32_t list_offset)
{
    if (!window_built())
        return;
    auto* rows = find_typed<kglui::list>(kglui_base_id_ + list_offset, kglui::item_type::list);
    if (rows == nullptr || rows->selected_indices_.empty())
        return;
    if (kglui::list_item* row = rows->get_list_item(rows->selected_indices_.front()); row != nullptr && row->editable_)
        row->start_label_edit();
}

void cue_interface::select_last_playlist(const kglui::event& e)
{
    const auto count = static_cast<int32_t>(cue_playlists_.cue_playlists.size());
    cue_playlists_.current_playlist = count == 0 ? 500 : count - 1;
    if (playlist_list_ != nullptr && count > 0)
    {
        playlist_list_->clear_selection();
        playlist_list_->set_selected_index(count - 1);
    }
    scroll_to_selection(kglui_base_id_ + 63, kglui_base_id_ + 600);
    if (!e.ne)
        rename_in_place(600);
    update_kglui_cue_list();
}

void cue_interface::apply_search_state()
{
    if (!window_built() || cues_container_ == nullptr)
        return;
    // While a search filters the list, new cues and reordering would act on
    // rows the operator cannot see.
    const bool searching = !search_text_.empty();
    if (searching)
    {
        const kglui::color marked = ui()->get_second_accent_color();
        cues_container_->set_colors(marked, marked);
        cues_container_->auto_colors_ = false;
    }
    else
        cues_container_->auto_colors_ = true;
    if (kglui::item* new_cue = cues_container_->find_item(kglui_base_id_ + 31, kglui::item_type::button))
        new_cue->set_enabled(!searching);
    if (cue_list_ != nullptr)
        cue_list_->allow_internal_drops_ = !searching;
}

void cue_interface::update_cue_buttons()
{
    const cue* current = get_current_cue();
    if (current == nullptr || cue_menu_ == nullptr)
        return;
    const bool custom = current->is_custom != 0;
    for (int32_t offset : {34, 32, 35})
        if (kglui::item* entry = cue_menu_->find_item(kglui_base_id_ + offset, kglui::item_type::menu_button))
            entry->set_enabled(custom);
    if (kglui::item* entry = cue_menu_->find_item(kglui_base_id_ + 33, kglui::item_type::menu_button))
        entry->set_enabled(cue_playlists_.current_playlist < 500);
}

void cue_interface::add_cues_to_playlist(const kglui::event& e)
{
    if (e.i != kglui_base_id_ + 1000 || !window_built() || cue_list_ == nullptr ||
        !std::isfinite(e.cd))
        return;
    const int32_t code = static_cast<int32_t>(std::clamp(e.cd, -1.0, 1e9));
    playlist* target = cue_playlists_.get_playlist(code);
    if (target == nullptr)
        return;
    const int32_t kept = cue_playlists_.current_playlist;
    cue_playlists_.current_playlist = code < 0 ? 500 : code;
    push_undo_action(playlist_undo_name);
    for (int32_t row : cue_list_->selected_indices_)
    {
        const kglui::list_item* it = cue_list_->get_list_item(row);
        if (it == nullptr)
            continue;
        const std::string& name = it->get_label();
        if (std::none_of(target->items.begin(), target->items.end(),
                         [&](const playlist_item& item) { return item.name == name; }))
            target->items.emplace_back(name, it->custom_id_);
    }
    cue_playlists_.current_playlist = kept < 0 ? 500 : kept;
}

void cue_interface::resize_update()
{
    if (!window_built() || edit_column_ == nullptr || list_column_ == nullptr ||
        playlists_container_ == nullptr || cues_container_ == nullptr || edit_container_ == nullptr ||
        progress_widget_ == nullptr || playlist_list_ == nullptr)
        return;
    const int32_t base = kglui_base_id_;
    auto* playlist_area = editor_widget_->find_item(base + 63, kglui::item_type::widget);
    auto* cue_area = editor_widget_->find_item(base + 53, kglui::item_type::widget);
    auto* table = editor_widget_->find_item(base + 55, kglui::item_type::widget);
    auto* events = editor_widget_->find_item(base + 54, kglui::item_type::widget);
    const int32_t height = editor_widget_->get_size().y();
    const int32_t margin = editor_widget_->margin_;
    if (playlist_area != nullptr && cue_area != nullptr)
    {
        const int32_t share = std::max(row_height, height / 2 + playlist_area->get_size().y() - 2 * margin -
                                                       playlists_container_->get_size().y());
        playlist_area->set_size(playlist_area->get_size().x(), share);
        cue_area->set_size(cue_area->get_size().x(), share);
    }
    if (table != nullptr && events != nullptr)
    {
        const int32_t bars = edit_container_->bar_size_.y() + progress_widget_->bar_size_.y();
        const int32_t left = std::max(2 * row_height, height / 2 - 2 * edit_column_->margin_ - 2 * margin - bars);
        events->set_size(800, left);
        table->set_size(table->get_size().x(), left);
    }
    if (view_mode_ == 0)
        last_full_widget_width_ = editor_widget_->get_size().x();
}

// ----------------------------------------------------------------- refreshes

void cue_interface::update_kglui()
{
    if (!window_built())
        return;
    if (const auto bar = editor_widget_->get_menu())
    {
        auto* full = bar->find_item_by_id(kglui_base_id_ + 57, kglui::item_type::menu_toggle);
        auto* listed = bar->find_item_by_id(kglui_base_id_ + 58, kglui::item_type::menu_toggle);
        if (full != nullptr && listed != nullptr)
        {
            static_cast<kglui::menu_toggle*>(full)->value_ = view_mode_ == 0;
            static_cast<kglui::menu_toggle*>(listed)->value_ = view_mode_ == 1;
        }
    }
    update_system_playlists();
    update_kglui_playlists();
    const int32_t width = view_mode_ != 0 ? 240 : 1050;
    editor_widget_->set_min_size(width, 695);
    editor_widget_->set_max_width(width);
    editor_widget_->set_size(width, std::max(695, editor_widget_->get_size().y()));
    if (edit_column_ != nullptr)
        edit_column_->set_visible(view_mode_ == 0);
    if (view_mode_ == 0)
        update_kglui_edit_cue();
    update_kglui_cue_list();
}

void cue_interface::update_kglui_playlists()
{
    if (!window_built() || playlists_container_ == nullptr)
        return;
    const int32_t base = kglui_base_id_;
    const int32_t current = cue_playlists_.current_playlist;
    for (const playlist& one : cue_playlists_.predefined_cue_playlists)
        if (auto* toggle = static_cast<kglui::toggle*>(
                playlists_container_->find_item(base + one.id, kglui::item_type::toggle)))
            toggle->value_ = current == one.id;
    if (cues_container_ != nullptr)
        if (kglui::item* new_cue = cues_container_->find_item(base + 31, kglui::item_type::button))
            new_cue->set_enabled(current != 504);
    if (playlist_list_ == nullptr)
        return;
    const auto& user = cue_playlists_.cue_playlists;
    const std::vector<kglui::list_item*> rows = playlist_list_->get_list_items();
    if (rows.size() == user.size())
        for (size_t i = 0; i < rows.size(); ++i)
        {
            rows[i]->set_label(user[i].name);
            rows[i]->custom_id_ = user[i].id;
        }
    else
    {
        playlist_list_->clear();
        for (const playlist& one : user)
        {
            auto* row = new kglui::list_item(one.name, one.id);
            row->set_text_alignment(0, 1);
            row->set_action_on_mouse_down(true);
            row->set_skin_type(plain_row_skin);
            playlist_list_->add_item(row);
        }
    }
    playlist_list_->clear_selection();
    if (current >= 0 && current < static_cast<int32_t>(user.size()))
        playlist_list_->set_selected_index(current);
}

void cue_interface::update_kglui_cue_list()
{
    if (!window_built() || cue_list_ == nullptr || execute_column_ == nullptr)
        return;
    cue_list_->clear();
    execute_column_->remove_all_items(true);
    const playlist* shown = cue_playlists_.get_current_playlist();
    if (shown == nullptr)
        return;
    if (cues_container_ != nullptr)
        cues_container_->set_label(shown->name);
    const std::vector<std::string> words = words_of(lower(search_text_));
    int32_t selected = -1;
    for (const playlist_item& item : shown->items)
    {
        const cue* found = cue_container_.find_cue(find_cue_id_by_name(item.name));
        if (found == nullptr)
            continue;
        if (!search_text_.empty())
        {
            const std::string text = lower(item.name) + " " + std::to_string(found->id);
            if (!std::all_of(words.begin(), words.end(),
                             [&](const std::string& word) { return text.find(word) != std::string::npos; }))
                continue;
        }
        auto* row = new kglui::list_item(item.name, found->id);
        row->set_tooltip(item.name);
        cue_list_->add_item(row);
        row->editable_ = found->is_custom != 0;
        if (found->id == current_cue_id_ && selected < 0)
            selected = static_cast<int32_t>(cue_list_->get_list_items().size()) - 1;
        auto* execute = new kglui::button("Execute Cue", kglui_base_id_ + 4000);
        execute->set_string_id(std::to_string(found->id));
        execute->set_skin_type(execute_skin);
        execute->set_size(row_height, row_height);
        execute->set_tooltip("Execute Cue");
        execute_column_->add_item(execute);
    }
    if (selected >= 0)
        cue_list_->set_selected_index(selected);
    update_cue_buttons();
}

void cue_interface::add_event_row(const cue& c, size_t r)
{
    const cue_event_info& record = c.event_list[r];
    const kglui::event& recorded = record.event;
    const int32_t row_base = kglui_base_id_ + 7000 + static_cast<int32_t>(r) * event_row_stride_;
    const bool has_widgets = 7000 + static_cast<int64_t>(r) * event_row_stride_ + event_row_stride_ - 1 <=
                             last_event_widget_offset;
    const auto placeholder = [](kglui::widget* column, int32_t height)
    { column->add_item(flat_label("", column_width, height)); };

    int32_t height = row_height;
    kglui::item* value = nullptr;
    if (has_widgets)
        switch (recorded.type)
        {
        case kglui::item_type::toggle:
            value = new kglui::toggle(recorded.en, row_base + 3, recorded.b);
            break;
        case kglui::item_type::slider:
        {
            double low = 0.0;
            double high = recorded.d;
            if (auto* origin =
                    find_typed<kglui::slider>(recorded.id, kglui::item_type::slider, &recorded.s_id))
            {
                low = origin->min_value_;
                high = origin->max_value_;
            }
            auto* made = new kglui::slider("", row_base + 3, recorded.d, low, high);
            made->set_skin_type(flat_skin);
            made->set_value(recorded.d, false);
            value = made;
            break;
        }
        case kglui::item_type::slider_ltc:
        {
            double low = 0.0;
            double high = recorded.d;
            if (auto* origin =
                    find_typed<kglui::slider_ltc>(recorded.id, kglui::item_type::slider_ltc, &recorded.s_id))
            {
                low = origin->min_value_;
                high = origin->max_value_;
            }
            auto* made = new kglui::slider_ltc("", row_base + 3, recorded.d, low, high);
            made->set_value(recorded.d, false);
            value = made;
            break;
        }
        case kglui::item_type::slider_2d:
        {
            kglui::vector2d low{0.0, 0.0};
            kglui::vector2d high{recorded.ad, recorded.bd};
            if (auto* origin =
                    find_typed<kglui::slider_2d>(recorded.id, kglui::item_type::slider_2d, &recorded.s_id))
            {
                low = origin->get_min_value();
                high = origin->get_max_value();
            }
            auto* made = new kglui::slider_2d("", row_base + 3, {recorded.ad, recorded.bd}, low, high);
            made->set_value({recorded.ad, recorded.bd}, false);
            value = made;
            break;
        }
        case kglui::item_type::label:
        {
            auto* made = new kglui::label(recorded.s, row_base + 3);
            made->editable_ = true;
            made->set_text_mode(0, "");
            made->set_skin_type(flat_skin);
            made->set_auto_size(false);
            made->set_size(kglui::default_item_width, kglui::default_item_height);
            value = made;
            break;
        }
        default:
            break;
        }
    if (value != nullptr)
    {
        height = std::max(1, value->get_size().y());
        value_column_->add_item(value);
    }
    else
        placeholder(value_column_, height);

    if (value != nullptr && (recorded.type == kglui::item_type::slider ||
                             recorded.type == kglui::item_type::slider_ltc ||
                             recorded.type == kglui::item_type::slider_2d))
    {
        auto* timing = new kglui::slider_ltc("", row_base + 1,
                                             static_cast<double>(record.execution_time.get_frame()), 0.0,
                                             static_cast<double>(timing::time(0, 0, 10, 0).get_frame()));
        timing->set_size(column_width, height);
        timing_column_->add_item(timing);
        auto* ease_in = new kglui::slider("", row_base + 5, record.ease_in, 0.0, 1.0);
        ease_in->set_skin_type(flat_skin);
        ease_in->set_size(column_width, height);
        ease_in_column_->add_item(ease_in);
        auto* ease_out = new kglui::slider("", row_base + 6, record.ease_out, 0.0, 1.0);
        ease_out->set_skin_type(flat_skin);
        ease_out->set_size(column_width, height);
        ease_out_column_->add_item(ease_out);
    }
    else
    {
        placeholder(timing_column_, height);
        placeholder(ease_in_column_, height);
        placeholder(ease_out_column_, height);
    }

    std::string caption = record.name;
    if (recorded.et == 0)
        if (const cue* executed = cue_container_.find_cue(get_executed_cue_id(recorded)))
            caption = "Exec " + executed->name;
    auto* name_row = new kglui::list_item(caption, c.id);
    name_row->id_ = -1;
    name_row->set_min_size(column_width, height);
    name_row->set_max_size(column_width, height);
    name_row->set_tooltip(get_event_type_name(recorded.et));
    event_name_list_->add_item(name_row);

    if (has_widgets)
    {
        auto* delay = new kglui::slider_ltc(" ", row_base + 2,
                                            static_cast<double>(record.execution_delay.get_frame()), 0.0,
                                            static_cast<double>(timing::time(0, 10, 0, 0).get_frame()));
        delay->set_size(column_width, height);
        delay_column_->add_item(delay);
    }
    else
        placeholder(delay_column_, height);
}

void cue_interface::update_kglui_edit_cue()
{
    if (!window_built() || edit_container_ == nullptr || event_name_list_ == nullptr)
        return;
    const cue* current = get_current_cue();
    if (current == nullptr)
    {
        edit_container_->set_label("Edit cue - No cue selected");
        event_name_list_->clear();
        for (kglui::widget* column :
             {delay_column_, timing_column_, value_column_, ease_in_column_, ease_out_column_})
            clear_children(column);
        edit_container_->set_enabled(false);
        return;
    }
    edit_container_->set_label("Edit cue - " + current->name + " - " + std::to_string(current->id));
    auto* id_slider =
        static_cast<kglui::slider*>(edit_container_->find_item(kglui_base_id_ + 41, kglui::item_type::slider));
    if (id_slider != nullptr)
        id_slider->set_value(static_cast<double>(current->id), false);
    event_name_list_->clear();
    for (kglui::widget* column : {delay_column_, timing_column_, value_column_, ease_in_column_, ease_out_column_})
        clear_children(column);
    edit_container_->set_enabled(true);
    for (size_t r = 0; r < current->event_list.size(); ++r)
        add_event_row(*current, r);
    const auto count = static_cast<int32_t>(current->event_list.size());
    event_name_list_->clear_selection();
    if (current->selected_event >= 0 && current->selected_event < count &&
        current->event_list[size_t(current->selected_event)].selected)
        event_name_list_->set_selected_index(current->selected_event);
    if (id_slider != nullptr)
        id_slider->set_enabled(current->is_custom == 1);
    // The other selected rows join without moving the current row.
    const int32_t current_row = event_name_list_->current_index_;
    const int32_t anchor_row = event_name_list_->anchor_index_;
    for (int32_t r = 0; r < count; ++r)
        if (current->event_list[size_t(r)].selected && !event_name_list_->is_index_selected(r))
            event_name_list_->add_selected_index(r);
    event_name_list_->current_index_ = current_row;
    event_name_list_->anchor_index_ = anchor_row;
}

void cue_interface::update_kglui_progress()
{
    if (!window_built() || progress_widget_ == nullptr || progress_name_column_ == nullptr ||
        progress_status_column_ == nullptr || progress_text_column_ == nullptr)
        return;
    for (const kglui::item* it = progress_widget_; it != nullptr; it = it->get_parent())
    {
        if (!it->is_visible())
            return;
        if (const auto* holder = dynamic_cast<const kglui::container*>(it); holder != nullptr && holder->minimised_)
            return;
    }
    clear_children(progress_name_column_);
    clear_children(progress_status_column_);
    clear_children(progress_text_column_);
    for (const cue_event_info& record : active_events_)
    {
        const auto [status, progress] = progress_texts(record);
        progress_name_column_->add_item(flat_label(record.name, column_width, row_height));
        progress_status_column_->add_item(flat_label(status, column_width, row_height));
        progress_text_column_->add_item(flat_label(progress, column_width, row_height));
    }
}

} // namespace krel
