// The profiler window's widgets: building them, their events and the
// per-frame update.
#include "krel/file_utils.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/monitoring/hierarchy_list_rows.h"
#include "krel/monitoring/profiler_network_manager.h"
#include "krel/monitoring/profiler_recorder.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/monitoring/profiler_window.h"
#include "krel/monitoring/repository_version.h"

#include <algorithm>
#include <cmath>

namespace krel::monitoring::view
{

namespace
{

constexpr int32_t skin_button = 1;
constexpr int32_t skin_cell = 15;
constexpr int32_t skin_previous = 30;
constexpr int32_t skin_next = 31;
constexpr int32_t skin_transparent = 57;
constexpr int32_t skin_record = 86;
constexpr int32_t skin_stop = 87;
constexpr int32_t skin_search = 185;
constexpr int32_t resize_event = 9;
constexpr int32_t key_n = 'N';
constexpr kglui::color header_grey{0.7, 0.7, 0.7, 1.0};

// A widget without title bar whose children are laid out in a row (or a
// column).
kglui::widget* make_box(const std::string& name, int32_t id, bool row)
{
    auto* box = new kglui::widget(name, id, true, false, true, {0, 0});
    box->layout_mode_ = row ? 1 : 0;
    return box;
}

kglui::label* make_header_label(const std::string& text, int32_t width)
{
    auto* cell = new kglui::label(text, kglui::invalid_id);
    cell->set_skin_type(skin_cell);
    cell->set_colors(header_grey, header_grey);
    cell->set_text_alignment(0, 0);
    cell->set_size(width, 16);
    return cell;
}

repository_version* active_repository()
{
    return profiler_repository::instance()->get_active();
}

} // namespace

kglui::container* profiler_window::find_container(int32_t offset) const
{
    kglui::item* found = kglui::kglui_interface::instance()->find_item_by_id(id_base_ + offset);
    return found != nullptr && found->get_kind() == kglui::kind_container
               ? static_cast<kglui::container*>(found)
               : nullptr;
}

kglui::item* profiler_window::find_menu_item(int32_t offset) const
{
    kglui::container* window = find_container(window_widget);
    if (window == nullptr || window->get_menu() == nullptr)
        return nullptr;
    return window->get_menu()->find_item_by_id(id_base_ + offset, kglui::item_type::any);
}

kglui::list* profiler_window::find_list() const
{
    kglui::item* found = kglui::kglui_interface::instance()->find_item_by_id(id_base_ + hierarchy_list,
                                                                             kglui::item_type::list);
    return static_cast<kglui::list*>(found);
}

void profiler_window::build(kglui::container& host)
{
    id_base_ = host.get_id();
    auto* window = new kglui::widget("Profiling", id_base_ + window_widget, true, false, true, {0, 0});
    window->layout_mode_ = 0;
    window->h_alignment_ = 1;
    window->set_spacing(20);
    window->horizontal_scroll_mode_ = 0;
    window->vertical_scroll_mode_ = 0;
    host.add_item(window);

    if (window->get_menu() == nullptr)
        build_menu_bar(*window);
    build_control_bar(*window);

    auto* content = make_box("", id_base_ + content_widget, true);
    content->horizontal_scroll_mode_ = 0;
    content->vertical_scroll_mode_ = 0;
    content->set_spacing(20);
    window->add_item(content);
    build_hierarchy_panel(*content);
    plots_->build_panel(*content, id_base_);
    hierarchy_->id_base_ = id_base_;

    window->update_size();
    const kglui::vector2i built = window->get_size();
    window->set_min_size(built.x(), built.y());
    window->set_max_width(built.x());

    kglui::key_entry shortcut;
    shortcut.key = key_n;
    shortcut.ctrl = true;
    shortcut.alt = true;
    shortcut.event_id = id_base_ + network_settings_button;
    shortcut.name = "Show Profiler Network Settings";
    shortcut.category = "Profiler";
    kglui::kglui_interface::instance()->add_global_key(id_base_ + window_widget, shortcut);
    flags_.fetch_or(resume_enabled | controls_changed);
}

void profiler_window::build_menu_bar(kglui::container& window)
{
    auto bar = std::make_shared<kglui::menu>("", kglui::invalid_id);
    auto* file = new kglui::contextual_menu("File", id_base_ + file_menu, nullptr);
    file->add(kglui::menu_button("Open Recording", id_base_ + open_recording_button));
    file->add(kglui::menu_button("Resume live preview", id_base_ + resume_button));
    bar->add_sub_menu(file);
    auto* settings = new kglui::contextual_menu("Settings", id_base_ + settings_menu, nullptr);
    settings->add(kglui::menu_button("Network Settings", id_base_ + network_settings_button));
    bar->add_sub_menu(settings);
    window.set_menu(bar);
}

void profiler_window::build_control_bar(kglui::container& window)
{
    auto* bar = make_box("", id_base_ + control_bar, false);

    auto* live = make_box("", id_base_ + live_controls, true);
    auto* enable = new kglui::toggle("Enable", id_base_ + enable_toggle, true);
    enable->set_width(100);
    live->add_item(enable);
    auto* record = new kglui::toggle("", id_base_ + record_toggle, false);
    record->set_skin_type(skin_record);
    record->set_width(100);
    live->add_item(record);
    auto* reset = new kglui::button("Reset", id_base_ + reset_button);
    reset->set_skin_type(skin_button);
    reset->set_width(100);
    live->add_item(reset);
    bar->add_item(live);

    auto* replay = make_box("", id_base_ + replay_controls, true);
    auto* previous = new kglui::button("", id_base_ + previous_button);
    previous->set_skin_type(skin_previous);
    replay->add_item(previous);
    auto* next = new kglui::button("", id_base_ + next_button);
    next->set_skin_type(skin_next);
    replay->add_item(next);
    replay->update_size();
    const int32_t before = replay->get_width();
    const int32_t row_height = replay->get_height();
    auto* frames = new kglui::slider("", id_base_ + frame_slider, 0.0, 0.0, 100.0);
    frames->precision_ = 0;
    frames->set_min_width(100);
    frames->set_size(1457 - before, row_height - 4);
    replay->add_item(frames);
    replay->set_enabled(false);
    replay->set_children_enabled(false);
    bar->add_item(replay);

    window.add_item(bar);
}

void profiler_window::build_hierarchy_panel(kglui::container& content)
{
    auto* panel = new kglui::widget("Hierarchy", id_base_ + hierarchy_panel, true, true, true, {0, 0});
    panel->layout_mode_ = 0;
    panel->maximisable_ = false;
    panel->set_spacing(20);
    panel->vertical_scroll_mode_ = 0;
    panel->horizontal_scroll_mode_ = 1;

    auto bar = std::make_shared<kglui::menu>("", id_base_ + actions_menu_bar);
    auto* actions = new kglui::contextual_menu("Actions:", kglui::invalid_id, nullptr);
    actions->add(kglui::menu_button("Activate all profilers", id_base_ + activate_all_button));
    actions->add(kglui::menu_button("Deactivate all profilers", id_base_ + deactivate_all_button));
    actions->add(kglui::menu_button("Show plot profilers", id_base_ + show_plotted_button));
    actions->add(kglui::menu_button("Show active profilers", id_base_ + show_active_button));
    actions->add(kglui::menu_button("Show all profilers", id_base_ + show_all_button));
    bar->add_sub_menu(actions);
    panel->set_menu(bar);

    auto* header = make_box("Hierarchy", id_base_ + header_row, true);
    header->set_colors(header_grey, header_grey);
    header->horizontal_scroll_mode_ = 0;
    header->vertical_scroll_mode_ = 0;
    header->set_spacing(0);
    auto* search = new kglui::label("", id_base_ + search_field);
    search->editable_ = true;
    search->set_skin_type(skin_search);
    search->set_text_mode(1, "Search for Profilers");
    search->set_size(256, 24);
    header->add_item(search);
    auto* filler = new kglui::label("", kglui::invalid_id);
    filler->set_skin_type(skin_transparent);
    filler->set_size(row_description::cells_offset - 256 - header->margin_, 16);
    header->add_item(filler);
    auto* titles = make_box("", kglui::invalid_id, false);
    titles->set_spacing(0);
    titles->set_margin(0);
    auto* blocks = make_box("", kglui::invalid_id, true);
    blocks->set_spacing(0);
    blocks->set_margin(0);
    blocks->add_item(make_header_label("", 80));
    blocks->add_item(make_header_label("CPU (ms)", 326));
    blocks->add_item(make_header_label("GPU (ms)", 326));
    blocks->add_item(make_header_label("", 80));
    titles->add_item(blocks);
    auto* columns = make_box("", kglui::invalid_id, true);
    columns->set_spacing(0);
    columns->set_margin(0);
    for (const char* title : column_short_titles)
        columns->add_item(make_header_label(title, row_description::cell_width));
    columns->add_item(make_header_label("Plot", 60));
    titles->add_item(columns);
    header->add_item(titles);
    panel->add_item(header);

    auto* rows = new kglui::list("", id_base_ + hierarchy_list, true, false, true, {0, 0});
    rows->set_selection_mode(2);
    rows->set_items_size(200, 16);
    rows->indent_ = 10;
    rows->sub_text_x_ = row_description::cells_offset;
    rows->sub_text_width_ = row_description::cell_width;
    rows->horizontal_scroll_mode_ = 0;
    rows->vertical_scroll_mode_ = 1;
    auto menu = std::make_shared<kglui::contextual_menu>("", id_base_ + list_menu, rows);
    menu->add(kglui::menu_button("Plot/unplot", id_base_ + plot_unplot_button));
    menu->add(kglui::menu_button("Activate/deactivate", id_base_ + toggle_active_button));
    menu->add(kglui::menu_button("Activate recursively", id_base_ + activate_recursively_button));
    menu->add(kglui::menu_button("Deactivate others", id_base_ + deactivate_others_button));
    rows->items_contextual_menu_ = menu;
    rows->set_contextual_menu(menu);
    panel->add_item(rows);

    panel->update_size();
    const int32_t menu_height = panel->get_menu() ? panel->get_menu()->get_height() : 0;
    panel->set_min_size(32, menu_height + header->get_height() + 78 + 2 * panel->spacing_);
    panel->set_height(370);
    content.add_item(panel);
}

bool profiler_window::handle_event(const kglui::event& e)
{
    const int32_t offset = e.id - id_base_;
    if (offset < 0 || offset > last_offset)
        return false;
    switch (offset)
    {
    case window_widget:
        if (e.et != resize_event)
            return false;
        flags_.fetch_or(window_resized);
        return true;
    case hierarchy_panel:
        if (e.et != resize_event)
            return false;
        flags_.fetch_or(hierarchy_resized | panel_resized);
        hierarchy_->set_flags(hierarchy_view::panel_resized);
        plots_->set_flags(plot_view::match_hierarchy_height);
        return true;
    case plot_panel:
        if (e.et != resize_event)
            return false;
        flags_.fetch_or(panel_resized);
        hierarchy_->set_flags(hierarchy_view::match_plot_height | hierarchy_view::panel_resized);
        return true;
    case load_network_settings_event:
        // A dialog on this server's screen: only for the local user.
        if (!e.ne)
        {
            std::string chosen;
            if (choose_file_ &&
                choose_file_("Open", {{"Monitoring record file (*.pm)", "*.pm"}, {"All Files", "*.*"}},
                             get_recording_directory(), chosen))
                load_network_settings(chosen);
        }
        return true;
    case save_network_settings_event:
        save_network_settings(file_utils::make_path(get_recording_directory(), "default_project.pm", ""));
        return true;
    case open_recording_button:
        if (!e.ne)
            open_recording_dialog();
        return true;
    case open_recording_reply:
        // Which file this server reads is the local user's choice only.
        if (e.b && !e.ne)
            open_recording(e.s);
        return true;
    case resume_button:
        resume_live_preview();
        return true;
    case network_settings_button:
        if (!e.ne)
        {
            if (kglui::container* panel = find_container(network_panel))
            {
                refresh_network_panel();
                panel->show();
                kglui::kglui_interface::instance()->set_foreground_container(panel);
            }
            else
            {
                build_network_panel();
                refresh_network_panel();
            }
        }
        return true;
    case previous_button:
    case next_button:
        if (!e.ne && data_.is_replaying())
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            int64_t index = 0;
            {
                std::lock_guard<std::recursive_mutex> data_lock(data_.mutex_);
                index = data_.replay_index_.value_or(0);
            }
            set_replay_index(offset == previous_button ? index - 1 : index + 1);
        }
        return true;
    case frame_slider:
        if (!e.ne && data_.is_replaying())
            if (kglui::kglui_interface::instance()->find_item_by_id(id_base_ + frame_slider,
                                                                    kglui::item_type::slider))
                set_replay_index(int64_t(std::llround(e.d)));
        return true;
    case enable_toggle:
        set_enabled(e.b);
        if (kglui::item* record =
                kglui::kglui_interface::instance()->find_item_by_id(id_base_ + record_toggle))
        {
            record->set_enabled(e.b);
            if (!e.b)
                show_record_state(false);
        }
        return true;
    case record_toggle:
        if (!e.ne)
            on_record_toggle(e.b);
        return true;
    case reset_button:
        reset_hierarchy();
        return true;
    case server_toggle:
        on_server_toggle(e);
        return true;
    case multicast_field:
        if (!e.ne)
            on_multicast_address(e);
        return true;
    case port_field:
        on_port(e);
        return true;
    case show_all_button:
    case show_plotted_button:
    case show_active_button:
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        kglui::list* rows = find_list();
        std::unique_ptr<hierarchy_list_rows> adapter;
        if (rows != nullptr)
            adapter = std::make_unique<hierarchy_list_rows>(*rows);
        if (offset == show_all_button)
            hierarchy_->show_all(data_, adapter.get());
        else if (data_.root_ != nullptr)
        {
            if (offset == show_plotted_button)
                hierarchy_->show_plotted(data_, adapter.get());
            else
                hierarchy_->show_active(data_, adapter.get());
        }
        hierarchy_->set_flags(hierarchy_view::plot_cells);
        return true;
    }
    case deactivate_all_button:
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        hierarchy_->deactivate_all(data_);
        return true;
    }
    case activate_all_button:
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        hierarchy_->activate_all(data_);
        return true;
    }
    case deactivate_others_button:
    case toggle_active_button:
    case activate_recursively_button:
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        kglui::list* rows = find_list();
        if (rows == nullptr)
            return true;
        hierarchy_list_rows adapter(*rows);
        const std::vector<item_ptr> selected = hierarchy_view::selected_items(data_, adapter);
        if (offset == deactivate_others_button)
        {
            hierarchy_->deactivate_others(data_, selected);
            hierarchy_->set_flags(hierarchy_view::plot_cells);
        }
        else if (offset == toggle_active_button)
            hierarchy_->toggle_selected(data_, selected);
        else
            hierarchy_->activate_selected_recursively(data_, selected);
        return true;
    }
    case plot_unplot_button:
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (kglui::list* rows = find_list())
        {
            const std::vector<kglui::list_item*> selected = rows->get_selected_items();
            if (!selected.empty())
                plot_unplot(uint32_t(selected.front()->custom_id_));
        }
        hierarchy_->set_flags(hierarchy_view::plot_cells);
        return true;
    }
    case search_field:
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        kglui::item* field = kglui::kglui_interface::instance()->find_item_by_id(id_base_ + search_field,
                                                                                 kglui::item_type::label);
        const std::string text = field != nullptr ? field->get_label() : e.s;
        kglui::list* rows = find_list();
        std::unique_ptr<hierarchy_list_rows> adapter;
        if (rows != nullptr)
            adapter = std::make_unique<hierarchy_list_rows>(*rows);
        hierarchy_->search(data_, text, adapter.get());
        return true;
    }
    case top_axis_label:
        if (kglui::container* panel = find_container(plot_panel))
        {
            plots_->read_max_from_label(*panel);
            if (kglui::container* axis = find_container(axis_column))
                plots_->build_axis_labels(*axis);
        }
        return true;
    default:
        break;
    }
    if (offset >= first_column_button && offset <= last_column_button)
    {
        kglui::container* panel = find_container(plot_panel);
        if (panel != nullptr && panel->get_menu() != nullptr)
        {
            plots_->select_column(offset - first_column_button);
            if (kglui::container* axis = find_container(axis_column))
                plots_->build_axis_labels(*axis);
            plots_->build_column_menu(*panel);
        }
        return true;
    }
    return false;
}

void profiler_window::open_recording_dialog()
{
    std::string chosen;
    if (!choose_file_ ||
        !choose_file_("Open profiler recording session", {{"Monitoring record file (*.pmr)", "*.pmr"}},
                      get_recording_directory(), chosen))
        return;
    kglui::event reply(0, id_base_ + open_recording_reply, true);
    reply.s = chosen;
    kglui::kglui_interface::instance()->queue_event(reply);
}

void profiler_window::on_record_toggle(bool on)
{
    if (!recorder_)
        return;
    if (active_repository()->is_enabled() && on)
    {
        show_record_state(true);
        recorder_->start_recording();
    }
    else
    {
        show_record_state(false);
        recorder_->stop_recording();
    }
}

void profiler_window::show_record_state(bool recording)
{
    auto* record = static_cast<kglui::toggle*>(kglui::kglui_interface::instance()->find_item_by_id(
        id_base_ + record_toggle, kglui::item_type::toggle));
    if (record == nullptr)
        return;
    const kglui::vector2i size = record->get_size();
    record->value_ = recording;
    record->set_skin_type(recording ? skin_stop : skin_record);
    record->set_size(size);
}

void profiler_window::update()
{
    kglui::kglui_interface* root = kglui::kglui_interface::instance();
    kglui::container* window = find_container(window_widget);
    if (window == nullptr)
        return;
    kglui::container* host = window->get_parent();
    if (root->is_hidden() || !window->is_visible_in_tree() || (host != nullptr && host->minimised_))
    {
        active_repository()->set_enabled(false);
        if (recorder_->is_recording())
        {
            recorder_->stop_recording();
            show_record_state(false);
        }
        return;
    }
    bool enable_on = false;
    root->get_toggle_state(enable_on, id_base_ + enable_toggle, "");
    if (!active_repository()->is_enabled() && enable_on && !data_.is_replaying())
        active_repository()->set_enabled(true);

    kglui::container* content = find_container(content_widget);
    if (content == nullptr)
        return;
    if (servers_changed_.exchange(false))
        refresh_server_list();

    const int32_t hierarchy_flags = hierarchy_->get_flags();
    if (hierarchy_flags != 0)
    {
        if (hierarchy_flags & hierarchy_view::match_plot_height)
        {
            kglui::container* panel = find_container(hierarchy_panel);
            kglui::container* plot = find_container(plot_panel);
            if (panel != nullptr && plot != nullptr)
                panel->set_height(plot->get_height());
        }
        hierarchy_->clear_flags(hierarchy_view::match_plot_height | hierarchy_view::panel_resized);
        if (kglui::list* rows = find_list())
        {
            hierarchy_list_rows adapter(*rows);
            hierarchy_->refresh(data_, &adapter);
        }
    }
    if (plots_->get_flags() != 0)
        plots_->refresh(data_, *content);

    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const int32_t flags = flags_.exchange(0);
    if (flags & controls_changed)
        refresh_controls();
    if (flags & resume_enabled)
        if (kglui::item* resume = find_menu_item(resume_button))
        {
            std::lock_guard<std::recursive_mutex> data_lock(data_.mutex_);
            resume->set_enabled(data_.replay_header_ != nullptr);
        }
    if (flags & (controls_changed | panel_resized | hierarchy_resized | window_resized))
        lay_out();
}

void profiler_window::refresh_controls()
{
    kglui::kglui_interface* root = kglui::kglui_interface::instance();
    kglui::container* live = find_container(live_controls);
    kglui::container* replay = find_container(replay_controls);
    std::lock_guard<std::recursive_mutex> data_lock(data_.mutex_);
    const bool replaying = data_.is_replaying();
    for (auto [box, on] : {std::pair{replay, replaying}, std::pair{live, !replaying}})
        if (box != nullptr)
        {
            box->set_enabled(on);
            box->set_children_enabled(on);
        }
    if (!replaying)
        return;
    auto* frames =
        static_cast<kglui::slider*>(root->find_item_by_id(id_base_ + frame_slider, kglui::item_type::slider));
    if (frames == nullptr)
        return;
    const int64_t last =
        data_.replay_header_ ? std::max<int64_t>(0, data_.replay_header_->frame_count_ - 1) : 0;
    frames->min_value_ = 0.0;
    frames->max_value_ = double(last);
    frames->set_value(double(data_.replay_index_.value_or(0)), false);
}

void profiler_window::lay_out()
{
    kglui::container* window = find_container(window_widget);
    kglui::container* content = find_container(content_widget);
    kglui::container* panel = find_container(hierarchy_panel);
    if (window == nullptr || content == nullptr || panel == nullptr)
        return;
    const int32_t height = window->get_height() - content->position_.y();
    panel->set_min_height(height);
    panel->set_max_height(height);
    panel->set_height(height);
    if (kglui::list* rows = find_list())
        if (kglui::container* parent = rows->get_parent())
            rows->set_max_height(height - parent->spacing_ - rows->position_.y());
}

} // namespace krel::monitoring::view
