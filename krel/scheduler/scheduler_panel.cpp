#include "krel/scheduler/scheduler_panel.h"

#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/slider_ltc.h"
#include "krel/gl/ui/kglui/table.h"
#include "krel/gl/ui/kglui/table_cell.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/scheduler/media_event.h"
#include "krel/scheduler/scheduler_event.h"
#include "krel/scheduler/scheduler_event_validator.h"
#include "krel/scheduler/scheduler_interface.h"
#include "krel/scheduler/scheduler_playlist.h"
#include "krel/scheduler/scheduler_playlist_manager.h"
#include "krel/string_utils.h"
#include "krel/timing/time.h"
#include "krel/xml_utils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace krel::scheduler
{
namespace
{
constexpr int32_t vertical_layout = 0;
constexpr int32_t row_layout = 1;
constexpr int32_t no_scroll_bar = 1;
constexpr int32_t fill_parent = 6;
constexpr int32_t column_count = 9;
constexpr int32_t image_kind = 1;
constexpr int32_t video_kind = 2;

struct column
{
    const char* caption;
    int32_t width;
};
constexpr column columns[column_count] = {{"#", 20},         {"Type", 40},     {"Name", 130},
                                          {"Play Mode", 130}, {"Loop Count", 130}, {"Duration", 130},
                                          {"Fade In", 130},   {"Fade Out", 130},   {"Actions", 90}};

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

kglui::table_cell_custom* custom_cell(bool centred)
{
    auto* cell = new kglui::table_cell_custom();
    if (centred)
    {
        cell->layout_mode_ = vertical_layout;
        cell->h_alignment_ = 1;
        cell->v_alignment_ = 1;
    }
    return cell;
}

timing::time frames(double count)
{
    timing::time t;
    t.set_frame(static_cast<int64_t>(count));
    return t;
}

// A number from a (possibly replayed or remote) event: finite, truncated and
// kept inside [low, high]; false for NaN and infinities.
bool checked_value(double value, double low, double high, double& out)
{
    if (!std::isfinite(value))
        return false;
    out = std::clamp(std::trunc(value), low, high);
    return true;
}

// Every item inside the container gets the text, so an action fired from any
// widget of a row names the row's events.
void set_string_ids(kglui::container* holder, const std::string& text)
{
    for (kglui::item* it : holder->get_items())
    {
        it->set_string_id(text);
        if (auto* inner = dynamic_cast<kglui::container*>(it))
            set_string_ids(inner, text);
    }
}

media_event* as_media(scheduler_event* event)
{
    return event != nullptr && event->event_type == media_event_type ? dynamic_cast<media_event*>(event)
                                                                     : nullptr;
}

// The events of the playlist with the ids, in the ids' order; unknown ids
// are skipped.
std::vector<scheduler_event*> targets_of(const scheduler_playlist& playlist, const std::vector<int32_t>& ids)
{
    std::vector<scheduler_event*> found;
    for (int32_t id : ids)
    {
        const uint64_t index = playlist.find_event_index(id);
        if (scheduler_event* event = playlist.get_event(index); event != nullptr && event->id == id)
            found.push_back(event);
    }
    return found;
}
} // namespace

scheduler_panel::scheduler_panel(scheduler_interface& owner) : owner_(owner), base_id_(kglui::invalid_id) {}

scheduler_panel::~scheduler_panel()
{
    // The window goes with the panel that answers its events.
    if (built())
        ui()->remove_top_container(panel_, true);
    validator_tokens_.clear();
}

bool scheduler_panel::built() const
{
    return panel_ != nullptr && *alive_;
}

void scheduler_panel::mark(std::initializer_list<uint8_t> bits)
{
    for (uint8_t bit : bits)
        dirty_.set_bit_value(bit, true);
}

void scheduler_panel::mark_events_changed()
{
    mark({events_bit, selection_bit, names_bit, names_bit + 1, names_bit + 2});
}

void scheduler_panel::watch_validator(scheduler_event_validator& validator)
{
    const int32_t type = validator.get_type_id();
    if (type < 0 || type + names_bit >= 32)
        return;
    validator_tokens_.push_back(validator.items_changed.connect(
        [this, type] { dirty_.set_bit_value(static_cast<uint8_t>(names_bit + type), true); }));
}

// ------------------------------------------------------------------ layout

void scheduler_panel::set_column_header(kglui::table* table, int32_t column, const std::string& caption,
                                        int32_t width)
{
    if (table == nullptr)
        return;
    auto header = table->get_column_header(column);
    if (header.get() == nullptr)
        return;
    header->set_name(caption);
    header->set_width(width);
}

kglui::button* scheduler_panel::make_button(const std::string& caption, int32_t id, int32_t skin, int32_t width,
                                            int32_t height)
{
    auto* made = new kglui::button(caption, id);
    made->label_as_tooltip_ = true;
    made->set_tooltip(caption);
    made->set_skin_type(skin);
    made->set_size(width, height);
    return made;
}

kglui::toggle* scheduler_panel::make_toggle(const std::string& caption, int32_t id, int32_t skin,
                                            int32_t draw_style, int32_t width, int32_t height)
{
    auto* made = new kglui::toggle(caption, id, false);
    made->label_as_tooltip_ = true;
    made->set_tooltip(caption);
    if (draw_style != 0)
    {
        made->shape_ = draw_style;
        made->pressed_ = false;
    }
    made->set_skin_type(skin);
    made->set_size(width, height);
    return made;
}

kglui::slider_ltc* scheduler_panel::make_time_slider(const std::string& caption, int32_t id)
{
    auto* made = new kglui::slider_ltc(caption, id, 0.0, 0.0,
                                       static_cast<double>(timing::time(0, 0, 30, 0).get_frame()));
    made->placement_ = fill_parent;
    return made;
}

void scheduler_panel::create_kglui(int32_t base_id)
{
    if (built())
        return;
    base_id_ = base_id;
    const int32_t b = base_id;

    auto* panel = new kglui::widget("Scheduler Events Editor", b, false, true, false, {0, 0});
    panel->set_margin(0);
    panel->spacing_ = 0;
    panel->layout_mode_ = row_layout;
    panel->set_bar_height(18);
    panel->grip_corner_ = 18;
    panel->resizable_ = true;
    panel->closable_ = true;
    panel->maximisable_ = true;
    panel_ = panel;
    alive_ = panel->life_.alive;

    // Drops from every source a validator accepts, in type order.
    std::vector<int32_t> sources;
    for (int32_t type = 0; type < 32; ++type)
        if (const scheduler_event_validator* validator = owner_.get_validator(type))
            for (int32_t source : validator->get_accepted_sources())
                sources.push_back(source);
    panel->set_drop_acceptance(true, sources, {});

    auto* left = make_widget("", kglui::invalid_id, false, vertical_layout);
    left->set_margin(10);
    left->spacing_ = 4;
    auto* add_playlist = new kglui::button("Add Playlist", b + 1);
    add_playlist->set_skin_type(60);
    add_playlist->label_as_tooltip_ = true;
    add_playlist->set_tooltip("Add Playlist");
    left->add_item(add_playlist);
    auto* search = new kglui::label("", b + 2);
    search->editable_ = true;
    search->set_skin_type(185);
    search->set_text_mode(1, "Search Playlist");
    search->set_width(140);
    left->add_item(search);
    auto* separator = new kglui::line("", kglui::invalid_id);
    separator->set_size(140, 10);
    left->add_item(separator);
    playlists_list_ = new kglui::list("Playlists", b + 3, true, false, true, {0, 0});
    playlists_list_->set_items_size(140, playlists_list_->items_size_.y());
    playlists_list_->set_editable(true);
    left->add_item(playlists_list_);
    panel->add_item(left);

    auto* divider = new kglui::line("", b + 4);
    divider->set_vertical(true);
    panel->add_item(divider);

    auto* right = new kglui::widget("", b + 5, true, false, true, {0, 0});
    right->layout_mode_ = vertical_layout;
    right->h_alignment_ = 0;
    right->v_alignment_ = 1;
    right->spacing_ = 10;
    events_area_ = right;
    auto* buttons = make_widget("", kglui::invalid_id, false, row_layout);
    for (const auto& [caption, offset] : {std::pair{"Add Cue", 6}, std::pair{"Add Media", 7}})
    {
        auto* add = new kglui::button(caption, b + offset);
        add->label_as_tooltip_ = true;
        add->set_tooltip(caption);
        buttons->add_item(add);
    }
    right->add_item(buttons);
    events_frame_ = make_widget("", kglui::invalid_id, true, vertical_layout);
    events_frame_->set_margin(4);
    events_table_ = new kglui::table("", b + 9);
    events_table_->get_selection()->set_mode(2);
    events_table_->header_height_ = 20;
    events_table_->set_size(int64_t(0), int64_t(column_count));
    events_table_->set_row_reorder(true);
    events_table_->set_cells_draggable(true);
    for (int32_t c = 0; c < column_count; ++c)
        set_column_header(events_table_, c, columns[c].caption, columns[c].width);
    events_table_->set_cell_factory([this](const kglui::vector2i& at) { return create_cell(at.x(), at.y()); });
    events_frame_->add_item(events_table_);
    right->add_item(events_frame_);
    panel->add_item(right);

    panel->set_min_size(panel_width, 300);
    panel->set_max_width(panel_width);
    panel->vertical_scroll_mode_ = no_scroll_bar;
    panel->horizontal_scroll_mode_ = no_scroll_bar;
    divider->set_size(4, panel->get_size().y());

    ui()->add_top_container(panel);
    dirty_ = bit_field<uint32_t>(0x7f);
}

kglui::table_cell_base* scheduler_panel::create_cell(int32_t row, int32_t column)
{
    const int32_t b = base_id_;
    switch (column)
    {
    case 1:
    {
        auto* cell = custom_cell(false);
        auto* cue = new kglui::label("Cue", b + 10);
        auto* media = new kglui::icon("Media", b + 11);
        for (kglui::item* it : {static_cast<kglui::item*>(cue), static_cast<kglui::item*>(media)})
        {
            it->label_as_tooltip_ = true;
            it->set_tooltip(it->get_label());
            it->placement_ = fill_parent;
            cell->add_item(it);
        }
        return cell;
    }
    case 2:
    {
        auto* cell = custom_cell(true);
        auto* name = new kglui::combo("Name", b + 12);
        name->placement_ = fill_parent;
        cell->add_item(name);
        return cell;
    }
    case 3:
    {
        auto* cell = custom_cell(true);
        cell->set_label("-");
        auto* modes = make_widget("", b + 13, false, row_layout);
        modes->set_margin(0);
        modes->spacing_ = 0;
        modes->placement_ = fill_parent;
        modes->add_item(make_toggle("Play Video Once", b + 14, 51, 2, 40, 20));
        modes->add_item(make_toggle("Play Loop", b + 15, 52, 1, 40, 20));
        modes->add_item(make_toggle("Play Ping-Pong", b + 16, 53, 3, 40, 20));
        cell->add_item(modes);
        return cell;
    }
    case 4:
    {
        auto* cell = custom_cell(false);
        auto* loops = new kglui::slider("Loop Count", b + 17, 0.0, 0.0, 100.0);
        loops->precision_ = 0;
        loops->edit_precision_ = 0;
        loops->placement_ = fill_parent;
        cell->add_item(loops);
        return cell;
    }
    case 5:
    case 6:
    case 7:
    {
        auto* cell = custom_cell(false);
        cell->add_item(make_time_slider(columns[column].caption, b + 13 + column));
        return cell;
    }
    case 8:
    {
        auto* cell = custom_cell(false);
        auto* actions = make_widget("", kglui::invalid_id, false, row_layout);
        actions->set_margin(0);
        actions->spacing_ = 0;
        actions->placement_ = fill_parent;
        actions->add_item(make_button("Duplicate", b + 21, 233, 20, 20));
        auto* arrows = make_widget("", kglui::invalid_id, false, vertical_layout);
        arrows->set_margin(0);
        arrows->spacing_ = 0;
        arrows->add_item(make_button("Move Up", b + 22, 34, 20, 10));
        arrows->add_item(make_button("Move Down", b + 23, 35, 20, 10));
        actions->add_item(arrows);
        actions->add_item(make_button("Delete", b + 24, 23, 20, 20));
        cell->add_item(actions);
        return cell;
    }
    default:
        (void)row;
        return new kglui::table_cell(kglui::invalid_id);
    }
}

void scheduler_panel::fit_to_size()
{
    if (!built())
        return;
    const kglui::vector2i size = panel_->get_size();
    if (kglui::item* divider = panel_->find_item(base_id_ + 4, kglui::item_type::line))
        divider->set_size(4, size.y());
    if (events_table_ != nullptr)
        events_table_->item::set_size(std::max(0, size.x() - 200), std::max(0, size.y() - 90));
}

void scheduler_panel::set_visible(bool visible)
{
    if (built())
        panel_->set_visible(visible);
}

bool scheduler_panel::is_visible() const
{
    return built() && panel_->is_visible_in_tree() && ui()->get_global_show();
}

bool scheduler_panel::is_focused() const
{
    return built() && ui()->get_top_container() == panel_;
}

// -------------------------------------------------------------- selection

std::string scheduler_panel::selection_text(int32_t playlist_id, const std::vector<int32_t>& event_ids)
{
    std::string text = xml_utils::make_element<int>("playlist", playlist_id);
    for (int32_t id : event_ids)
        text += xml_utils::make_element<int>("event", id);
    return text;
}

void scheduler_panel::parse_selection(const std::string& text, int32_t& playlist_id,
                                      std::vector<int32_t>& event_ids)
{
    playlist_id = -1;
    event_ids.clear();
    std::istringstream is(text);
    std::vector<int> events;
    xml_reader reader(is);
    reader.add_checked_int_handler("playlist", playlist_id);
    reader.add_int_list_handler("event", events);
    reader.read_children();
    event_ids.assign(events.begin(), events.end());
}

void scheduler_panel::select_playlist(int32_t id, bool replayed)
{
    if (replayed || id == selected_playlist_)
        return;
    selected_playlist_ = id;
    mark({events_bit, selection_bit, names_bit, names_bit + 1, names_bit + 2});
}

void scheduler_panel::set_selected_events(std::vector<int32_t> ids, bool replayed)
{
    if (replayed)
        return;
    selected_events_ = std::move(ids);
    mark({selection_bit});
}

// ---------------------------------------------------------------- actions

bool scheduler_panel::on_kglui_event(kglui::event& e)
{
    if (base_id_ == kglui::invalid_id)
        return false;
    const int64_t offset = int64_t(e.id) - base_id_;
    const bool replayed = e.ne;
    int32_t playlist_id = -1;
    std::vector<int32_t> listed;
    parse_selection(e.s_id, playlist_id, listed);
    scheduler_playlist_manager& manager = owner_.get_manager();
    scheduler_playlist* playlist = manager.find_playlist(playlist_id);

    switch (offset)
    {
    case 0:
        if (e.et == 9 && !replayed)
            fit_to_size();
        else if (e.et == 10)
            drop_events(playlist, e);
        return false;
    case 1:
    {
        const int32_t id = manager.add_playlist().get_id();
        if (!replayed && id != selected_playlist_)
        {
            selected_playlist_ = id;
            mark_events_changed();
        }
        mark({playlists_bit});
        return true;
    }
    case 2:
        if (!replayed)
        {
            search_ = e.s;
            mark({playlists_bit});
        }
        return true;
    case 3:
        if (e.et == 13)
            select_playlist(e.c_id, replayed);
        else if (e.et == 7)
        {
            if (scheduler_playlist* named = manager.find_playlist(e.c_id); named != nullptr && named->get_name() != e.s)
            {
                named->set_name(e.s);
                named->name_changed.emit();
            }
            mark({playlists_bit});
        }
        else if (e.et == 0)
            delete_playlist(e);
        return true;
    case 6:
    case 7:
        if (playlist != nullptr)
            add_event(offset == 6 ? cue_event_type : media_event_type, *playlist, listed, replayed);
        return true;
    case 9:
        if (e.et == 13)
            set_selected_events(std::vector<int32_t>(e.lvid.begin(), e.lvid.end()), replayed);
        else if (e.et == 14 && playlist != nullptr)
            reorder_dropped_events(*playlist, e);
        return true;
    case 12:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
        if (playlist != nullptr)
            edit_events(int32_t(offset), *playlist, listed, e);
        return true;
    case 21:
        if (playlist != nullptr)
            duplicate_events(*playlist, listed, replayed);
        return true;
    case 22:
    case 23:
        if (playlist != nullptr)
            move_events(*playlist, listed, offset == 22 ? -1 : 1);
        return true;
    case 24:
        if (playlist != nullptr)
            delete_events(*playlist, listed);
        return true;
    default:
        return false;
    }
}

void scheduler_panel::delete_playlist(const kglui::event& e)
{
    scheduler_playlist_manager& manager = owner_.get_manager();
    for (uint64_t k = 0; k < manager.get_playlist_count(); ++k)
    {
        if (manager.get_playlist(k)->get_id() != e.c_id)
            continue;
        const int32_t id = e.c_id;
        manager.erase_playlist(k);
        manager.playlist_removed.emit(id);
        if (id == selected_playlist_)
        {
            // The playlist now at the row before the deleted one (wrapping
            // round), chosen by its id; none when no playlist is left.
            const auto n = static_cast<int64_t>(manager.get_playlist_count());
            int32_t next = -1;
            if (n > 0)
            {
                const int64_t row = std::isfinite(double(e.i)) ? ((int64_t(e.i) - 1) % n + n) % n : 0;
                next = manager.get_playlist(uint64_t(row))->get_id();
            }
            selected_playlist_ = next;
            mark_events_changed();
        }
        break;
    }
    mark({playlists_bit});
}

void scheduler_panel::add_event(int32_t type, scheduler_playlist& playlist, const std::vector<int32_t>& targets,
                                bool replayed)
{
    std::unique_ptr<scheduler_event> made = owner_.create_event(type);
    if (!made)
        return;
    uint64_t position = playlist.get_event_count();
    if (!targets.empty())
    {
        const uint64_t last = playlist.find_event_index(targets.back());
        if (last < playlist.get_event_count())
            position = last + 1;
    }
    scheduler_event* added = playlist.insert_event(std::move(made), position);
    if (!replayed && added != nullptr)
        selected_events_ = {added->id};
    mark({events_bit, names_bit, names_bit + 1, names_bit + 2});
    if (!replayed)
        mark({selection_bit});
}

void scheduler_panel::duplicate_events(scheduler_playlist& playlist, const std::vector<int32_t>& targets,
                                       bool replayed)
{
    std::vector<scheduler_event*> sources = targets_of(playlist, targets);
    if (sources.empty())
        return;
    uint64_t position = playlist.find_event_index(targets.back());
    position = position < playlist.get_event_count() ? position + 1 : playlist.get_event_count();
    std::vector<int32_t> made_ids;
    for (scheduler_event* source : sources)
    {
        std::ostringstream written;
        source->write(written);
        std::unique_ptr<scheduler_event> copy = owner_.create_event(source->event_type);
        if (!copy)
            continue;
        std::istringstream read_back(written.str());
        copy->read(read_back);
        if (scheduler_event* added = playlist.insert_event(std::move(copy), position))
        {
            made_ids.push_back(added->id);
            ++position;
        }
    }
    if (!replayed && !made_ids.empty())
        selected_events_ = made_ids;
    mark_events_changed();
}

void scheduler_panel::move_events(scheduler_playlist& playlist, const std::vector<int32_t>& targets, int32_t step)
{
    std::vector<int64_t> positions;
    for (const scheduler_event* event : targets_of(playlist, targets))
        positions.push_back(int64_t(playlist.find_event_index(event->id)));
    std::sort(positions.begin(), positions.end());
    if (step > 0)
        std::reverse(positions.begin(), positions.end());
    // An event blocked at an end blocks the ones behind it, so the moved
    // events keep their order.
    int64_t blocked = step < 0 ? -1 : int64_t(playlist.get_event_count());
    for (int64_t e : positions)
    {
        const int64_t to = e + step;
        if (to != blocked)
            e = int64_t(playlist.move_event(uint64_t(e), uint64_t(to)));
        blocked = e;
    }
    mark_events_changed();
}

void scheduler_panel::delete_events(scheduler_playlist& playlist, const std::vector<int32_t>& targets)
{
    std::vector<int32_t> kept = selected_events_;
    for (int32_t id : targets)
    {
        const uint64_t index = playlist.find_event_index(id);
        if (index >= playlist.get_event_count())
            continue;
        playlist.remove_event(index);
        if (playlist.get_id() == selected_playlist_)
            kept.erase(std::remove(kept.begin(), kept.end(), id), kept.end());
    }
    if (kept.size() != selected_events_.size())
        selected_events_ = kept;
    mark_events_changed();
}

void scheduler_panel::reorder_dropped_events(scheduler_playlist& playlist, const kglui::event& e)
{
    const auto count = static_cast<double>(playlist.get_event_count());
    if (!std::isfinite(e.ad) || e.ad < 0 || e.ad > count)
        return;
    const auto c = static_cast<int64_t>(std::trunc(e.ad));
    int64_t n = 0;
    for (int32_t id : e.lvid)
    {
        uint64_t found = playlist.find_event_index(id);
        const int64_t from = found < playlist.get_event_count() ? int64_t(found) : int64_t(playlist.get_event_count());
        const int64_t to = c + n - (from < c ? 1 : 0);
        if (to >= 0)
            playlist.move_event(uint64_t(from), uint64_t(to));
        n += from >= c ? 1 : 0;
    }
    mark_events_changed();
}

void scheduler_panel::edit_events(int32_t offset, scheduler_playlist& playlist, const std::vector<int32_t>& targets,
                                  const kglui::event& e)
{
    const double frame_limit = 1e12; // far beyond any show, well inside int64
    double value = 0.0;
    for (scheduler_event* event : targets_of(playlist, targets))
    {
        media_event* media = as_media(event);
        switch (offset)
        {
        case 12:
            if (scheduler_event_validator* validator = owner_.get_validator(event->event_type);
                validator != nullptr && validator->is_valid(e.i, e.s))
            {
                event->set_name(e.s);
                event->external_id = e.i;
            }
            break;
        case 14:
        case 15:
        case 16:
            if (media != nullptr)
                media->set_play_mode(offset == 14 ? 1 : offset == 15 ? 0 : 2);
            break;
        case 17:
            // Loop count at least 1 and bounded (set_loop_count clamps), so the
            // duration's product cannot overflow; NaN changes nothing.
            if (media != nullptr && checked_value(e.d, 1.0, double(media_event::max_loop_count), value) &&
                int64_t(value) != media->get_loop_count())
            {
                media->set_loop_count(int64_t(value));
                media->changed.emit();
            }
            break;
        case 18:
            if (media != nullptr && checked_value(e.d, 0.0, frame_limit, value) &&
                frames(value).get_frame() != media->duration.get_frame())
            {
                media->set_duration(frames(value));
                media->changed.emit();
            }
            break;
        case 19:
            if (checked_value(e.d, 0.0, frame_limit, value))
                event->set_fade_in(frames(value));
            break;
        case 20:
            if (checked_value(e.d, 0.0, frame_limit, value))
                event->set_fade_out(frames(value));
            break;
        default:
            break;
        }
    }
    mark({events_bit});
}

void scheduler_panel::drop_events(scheduler_playlist* playlist, const kglui::event& e)
{
    if (playlist == nullptr)
        return;
    scheduler_event_validator* handler = nullptr;
    for (int32_t type = 0; type < 32 && handler == nullptr; ++type)
        if (scheduler_event_validator* validator = owner_.get_validator(type))
        {
            const auto& sources = validator->get_accepted_sources();
            if (std::find(sources.begin(), sources.end(), e.i) != sources.end())
                handler = validator;
        }
    if (handler == nullptr)
        return;
    const bool replayed = e.ne;
    const std::vector<std::string> names = string_utils::split(e.cs_id, '|');
    std::vector<int32_t> added;
    std::string message;
    for (size_t j = 0; j < names.size(); ++j)
    {
        const int32_t id = j < e.lvid.size() && e.lvid[j] > 0 ? e.lvid[j] : -1;
        if (handler->is_valid(id, names[j]))
        {
            std::unique_ptr<scheduler_event> made = owner_.create_event(handler->get_type_id());
            if (!made)
                continue;
            made->set_name(names[j]);
            made->external_id = id;
            if (scheduler_event* appended = playlist->append_event(std::move(made)); appended != nullptr)
                added.push_back(appended->id);
        }
        else if (!replayed)
        {
            if (message.empty())
            {
                message = "The following events could not be added to " + playlist->get_name() + "\n";
                if (handler->get_type_id() == media_event_type)
                    message += "The Scheduler only accepts converted images and videos (vci extension).\n";
                message += "\n";
            }
            message += names[j] + "\n";
        }
    }
    if (!replayed)
    {
        selected_events_ = added;
        mark({selection_bit});
    }
    mark({events_bit, names_bit, names_bit + 1, names_bit + 2});
    if (!message.empty() && !replayed)
    {
        if (show_box_)
            show_box_("Scheduler: Drop Events", message);
        else
        {
            const kglui::message_box::button_entry ok("OK", 1, kglui::event(), 13);
            auto* box = new kglui::message_box("Scheduler: Drop Events", message, kglui::invalid_id, {0, 0}, true,
                                               ok, nullptr);
            ui()->show_modal(box, true);
        }
    }
}

// ---------------------------------------------------------------- refresh

int32_t scheduler_panel::kind_of(const scheduler_event& event) const
{
    return media_kind_ && event.event_type == media_event_type ? media_kind_(event.name) : -1;
}

void scheduler_panel::refresh()
{
    if (!built() || !panel_->visible_ || !ui()->get_global_show())
        return;
    auto take = [this](uint8_t bit)
    {
        const bool set = dirty_.get_bit_value(bit);
        dirty_.set_bit_value(bit, false);
        return set;
    };
    if (take(playlists_bit))
        refresh_playlists();
    if (take(events_bit))
        refresh_events();
    if (take(selection_bit))
        refresh_selection();
    for (int32_t type = 0; type < 3; ++type)
        if (take(static_cast<uint8_t>(names_bit + type)))
            refresh_names(type);
}

void scheduler_panel::refresh_playlists()
{
    playlists_list_->clear();
    scheduler_playlist_manager& manager = owner_.get_manager();
    for (uint64_t k = 0; k < manager.get_playlist_count(); ++k)
    {
        const scheduler_playlist& playlist = *manager.get_playlist(k);
        if (!search_.empty() && !string_utils::match_keywords(playlist.get_name(), search_, true, false))
            continue;
        auto* row = new kglui::list_item(playlist.get_name(), playlist.get_id());
        row->set_icon(1, 23);
        playlists_list_->add_item(row);
    }
}

void scheduler_panel::refresh_events()
{
    const scheduler_playlist* playlist = owner_.get_manager().find_playlist(selected_playlist_);
    events_table_->begin_update_all();
    if (playlist == nullptr)
    {
        events_area_->set_enabled(false);
        events_table_->set_size(int64_t(0), int64_t(column_count));
        events_table_->end_update_all();
        return;
    }
    events_area_->set_enabled(true);
    const uint64_t count = playlist->get_event_count();
    events_table_->set_size(int64_t(count), int64_t(column_count));
    timing::time total;
    for (uint64_t i = 0; i < count; ++i)
        total.set_frame(total.get_frame() + playlist->get_event(i)->get_duration().get_frame());
    events_frame_->set_label(playlist->get_name() + " - " + std::to_string(count) +
                             " events - Total Duration: " + total.to_timecode_string());
    for (uint64_t i = 0; i < count; ++i)
    {
        scheduler_event& event = *playlist->get_event(i);
        const auto row = static_cast<int32_t>(i);
        const media_event* media = as_media(&event);
        const int32_t kind = kind_of(event);
        if (kglui::table_cell_base* header = events_table_->get_cell_widget(row, -1))
            header->cell_id_ = event.id;
        events_table_->get_cell(row, 0)->set_name(std::to_string(i + 1));
        auto find = [&](int32_t column, int32_t offset, int32_t type) -> kglui::item*
        {
            kglui::table_cell_base* cell = events_table_->get_cell_widget(row, column);
            return cell != nullptr ? cell->find_item(base_id_ + offset, type) : nullptr;
        };
        if (kglui::item* cue = find(1, 10, kglui::item_type::label))
            cue->set_visible(event.event_type == cue_event_type);
        if (kglui::item* icon = find(1, 11, kglui::item_type::icon))
        {
            icon->set_visible(media != nullptr);
            icon->set_skin_type(kind == image_kind ? 164 : 165);
        }
        const bool video = media != nullptr && kind == video_kind;
        if (kglui::item* modes = find(3, 13, kglui::item_type::widget))
            modes->set_visible(video);
        for (const auto& [offset, mode] : {std::pair{14, 1}, std::pair{15, 0}, std::pair{16, 2}})
            if (auto* toggle = static_cast<kglui::toggle*>(find(3, offset, kglui::item_type::toggle)))
                toggle->value_ = media != nullptr && media->get_play_mode() == mode;
        if (auto* loops = static_cast<kglui::slider*>(find(4, 17, kglui::item_type::slider)))
        {
            loops->set_visible(video);
            loops->set_enabled(media != nullptr && media->get_play_mode() != 1);
            if (media != nullptr)
                loops->set_value(media->get_loop_count(), true);
        }
        const double length = static_cast<double>(event.get_duration().get_frame());
        if (auto* duration = static_cast<kglui::slider_ltc*>(find(5, 18, kglui::item_type::slider_ltc)))
        {
            duration->set_enabled(media != nullptr && kind == image_kind);
            duration->set_value(length, true);
        }
        for (const auto& [column, offset] : {std::pair{6, 19}, std::pair{7, 20}})
            if (auto* fade = static_cast<kglui::slider_ltc*>(find(column, offset, kglui::item_type::slider_ltc)))
            {
                fade->set_visible(event.event_type != cue_event_type);
                fade->set_max_value(length);
                fade->set_value(static_cast<double>((offset == 19 ? event.fade_in : event.fade_out).get_frame()),
                                true);
            }
    }
    events_table_->end_update_all();
}

void scheduler_panel::refresh_selection()
{
    const std::string full = selection_text(selected_playlist_, selected_events_);
    panel_->set_string_id(full);
    events_table_->set_string_id(full);
    if (kglui::list_item* current = nullptr; playlists_list_ != nullptr)
    {
        playlists_list_->clear_selection();
        for (kglui::list_item* it : playlists_list_->get_list_items())
            if (it->custom_id_ == selected_playlist_)
                current = it;
        if (current != nullptr)
            playlists_list_->set_selected_index(current->row_index_);
    }
    auto selection = events_table_->get_selection();
    selection->clear();
    const scheduler_playlist* playlist = owner_.get_manager().find_playlist(selected_playlist_);
    const int32_t rows = events_table_->get_row_count();
    for (int32_t r = 0; r < rows; ++r)
    {
        const scheduler_event* event = playlist != nullptr ? playlist->get_event(uint64_t(r)) : nullptr;
        if (event == nullptr)
            continue;
        const bool selected =
            std::find(selected_events_.begin(), selected_events_.end(), event->id) != selected_events_.end();
        const std::string text = selected ? full : selection_text(selected_playlist_, {event->id});
        if (kglui::table::table_row* row = events_table_->get_row(r))
            set_string_ids(row, text);
        if (selected)
            selection->add_cell({r, 0});
    }
    for (int32_t offset : {6, 7})
        if (kglui::item* add = panel_->find_item(base_id_ + offset, kglui::item_type::button))
            add->set_string_id(full);
}

void scheduler_panel::refresh_names(int32_t type)
{
    const scheduler_event_validator* validator = owner_.get_validator(type);
    const scheduler_playlist* playlist = owner_.get_manager().find_playlist(selected_playlist_);
    if (validator == nullptr || playlist == nullptr)
        return;
    const std::vector<validator_item> items = validator->get_items();
    for (int32_t r = 0; r < events_table_->get_row_count(); ++r)
    {
        const scheduler_event* event = playlist->get_event(uint64_t(r));
        kglui::table_cell_base* cell = events_table_->get_cell_widget(r, 2);
        if (event == nullptr || event->event_type != type || cell == nullptr)
            continue;
        auto* name = static_cast<kglui::combo*>(cell->find_item(base_id_ + 12, kglui::item_type::combo));
        if (name == nullptr)
            continue;
        name->clear();
        name->add_entry({"No Selection", -1});
        int32_t chosen = -1;
        for (size_t k = 0; k < items.size(); ++k)
        {
            name->add_entry({items[k].name, items[k].id});
            if (items[k].id == event->external_id && items[k].name == event->name)
                chosen = static_cast<int32_t>(k + 1);
        }
        name->set_selected_index(chosen);
    }
}

} // namespace krel::scheduler
