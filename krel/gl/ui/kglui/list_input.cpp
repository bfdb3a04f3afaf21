// The list's interactive half: the selection under the mouse and the keys,
// drags of rows, drops on the list, the replay of its own events and its XML.
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"
#include "krel/system/desktop_control.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <limits>
#include <ostream>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/list_impl";
constexpr int32_t selection_event = 13;
constexpr int32_t move_event = 14;
constexpr int32_t rename_event = 7;
constexpr int32_t double_click_event = 5;
constexpr int32_t drop_event = 10;
constexpr int32_t up_key = 38;
constexpr int32_t down_key = 40;
constexpr int32_t a_key = 65;
constexpr int64_t auto_expand_ms = 500;

// A replayed row number: only a finite value inside the int range counts.
bool to_row(double value, int32_t& row)
{
    if (!std::isfinite(value) || value < double(std::numeric_limits<int32_t>::min()) ||
        value > double(std::numeric_limits<int32_t>::max()))
        return false;
    row = int32_t(value);
    return true;
}

} // namespace

list::press_state& list::shared_press_state()
{
    static press_state state;
    return state;
}

void list::reset_press_state()
{
    press_state& shared = shared_press_state();
    shared.pressed_on_item = false;
    shared.drag_started = false;
    shared.decide_on_release = false;
}

// ------------------------------------------------------------- selection

void list::select_item(const list_item* it)
{
    const int32_t row = index_of(it, get_list_items());
    if (row >= 0)
        set_selected_index(row);
}

void list::select_by_custom_id(int32_t custom_id)
{
    const std::vector<list_item*> rows = get_list_items();
    for (size_t r = 0; r < rows.size(); ++r)
    {
        if (rows[r]->custom_id_ == custom_id)
        {
            set_selected_index(int32_t(r));
            return;
        }
    }
    set_selected_index(-1);
}

void list::select_by_custom_ids(std::vector<int32_t> custom_ids, int32_t current_custom_id)
{
    if (selection_mode_ != 2)
        return;
    const std::vector<list_item*> rows = get_list_items();
    auto row_of = [&rows](int32_t custom_id)
    {
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r]->custom_id_ == custom_id)
                return int32_t(r);
        return -1;
    };
    std::vector<int32_t> selected;
    for (int32_t custom_id : custom_ids)
        if (const int32_t row = row_of(custom_id); row >= 0)
            selected.push_back(row);
    set_selection(selected, row_of(current_custom_id));
}

list_item* list::get_selected_item() const
{
    return get_list_item(current_index_);
}

list_item* list::edit_selected_item()
{
    list_item* it = get_list_item(current_index_);
    if (it == nullptr || !it->editable_)
        return it;
    set_selected_index(current_index_);
    it->start_label_edit();
    return nullptr;
}

void list::select_range(int32_t row)
{
    const int32_t anchor = anchor_index_ < 0 ? 0 : anchor_index_;
    const int32_t low = std::min(anchor, row);
    const int32_t high = std::max(anchor, row);
    const std::vector<int32_t> selected = selected_indices_;
    for (int32_t index : selected)
        if (index < low || index > high)
            deselect_index(index);
    for (int32_t r = low; r <= high; ++r)
        if (!is_index_selected(r))
            add_selected_index(r);
    current_index_ = row;
}

void list::toggle_row(int32_t row)
{
    current_index_ = row;
    anchor_index_ = row;
    if (is_index_selected(row))
        deselect_index(row);
    else
        add_selected_index(row);
}

void list::send_move_event(int32_t target, bool after, bool as_child)
{
    event e = make_list_event(move_event);
    const list_item* target_item = get_list_item(target);
    e.ad = target;
    e.bd = target_item != nullptr ? target_item->custom_id_ : -1;
    e.cd = after ? 1 : 0;
    e.dd = as_child ? 1 : 0;
    send_event(std::move(e));
}

// ----------------------------------------------------------------- mouse

bool list::on_mouse(const mouse_event& state)
{
    const bool handled_by_container = container::on_mouse(state);
    if (handled_by_container)
        return true;

    // The row the press landed on: the press focused its list item, and the
    // row hands the item's mouse events on to the list.
    list_item* r = nullptr;
    if (item* focus = kglui_interface::instance()->get_focus();
        focus != nullptr && focus->get_type() == item_type::list_item && focus->parent_ != nullptr &&
        focus->parent_->parent_ == this)
        r = static_cast<list_item*>(focus);
    if (r != nullptr && r->side_icon_captured_)
        return true;

    press_state& shared = shared_press_state();
    switch (state.type)
    {
    case 4:
        reset_press_state();
        if (r != nullptr)
            send_list_event(double_click_event);
        return true;
    case 0:
    {
        reset_press_state();
        if (r == nullptr)
            return true;
        shared.pressed_on_item = true;
        const int32_t row = r->row_index_;
        if (selection_mode_ == 1)
        {
            set_selected_index(row);
            send_list_event(selection_event);
        }
        else if (selection_mode_ == 2)
        {
            const bool selected = is_index_selected(row);
            if (state.button == 2 && selected)
            {
                // The selection stays for the contextual menu.
                current_index_ = row;
            }
            else if (items_draggable_ && r->draggable_ && selected && !(state.button == 1 && !state.ctrl))
            {
                // A press on a selected row may start a drag of the whole
                // selection: the change waits for the release.
                current_index_ = row;
                shared.decide_on_release = true;
            }
            else if (state.ctrl && !state.shift)
            {
                toggle_row(row);
                send_list_event(selection_event);
            }
            else if (!state.ctrl && !state.shift)
            {
                if (state.button == 1)
                    select_with_descendants(r, true);
                else
                    set_selected_index(row);
                send_list_event(selection_event);
            }
            else
            {
                if (state.ctrl && state.button == 1 && has_sub_items(r))
                    select_with_descendants(r, false);
                else
                    select_range(row);
                send_list_event(selection_event);
            }
        }
        return true;
    }
    case 1:
        if (r != nullptr && selection_mode_ == 2 && shared.decide_on_release && !shared.drag_started)
        {
            const int32_t row = r->row_index_;
            if (state.ctrl && !state.shift)
                toggle_row(row);
            else if (!state.ctrl && !state.shift)
                set_selected_index(row);
            else
                select_range(row);
            send_list_event(selection_event);
        }
        reset_press_state();
        return true;
    case 3:
        if (items_draggable_ && shared.pressed_on_item && !shared.drag_started &&
            (std::abs(state.position.x() - state.press_position.x()) > 2 ||
             std::abs(state.position.y() - state.press_position.y()) > 2))
            start_row_drag();
        return handled_by_container;
    default:
        return handled_by_container;
    }
}

void list::start_row_drag()
{
    drag_data drag;
    drag.source_id = id_;
    drag.source_name = string_id_;
    const list_item* current = get_list_item(current_index_);
    drag.second_id = current != nullptr ? current->custom_id_ : -1;
    if (current != nullptr && !current->string_id_.empty())
    {
        drag.second_name = current->string_id_;
    }
    else
    {
        for (size_t k = 0; k < selected_indices_.size(); ++k)
        {
            if (k > 0)
                drag.second_name += "|";
            const list_item* it = get_list_item(selected_indices_[k]);
            if (it != nullptr && it->draggable_)
                drag.second_name += it->label_;
        }
    }
    for (int32_t row : selected_indices_)
    {
        const list_item* it = get_list_item(row);
        if (it == nullptr || !it->draggable_)
            continue;
        drag.indices.push_back(row);
        drag.custom_ids.push_back(it->custom_id_);
    }
    if (drag.indices.empty())
        return;
    drag.source = this;
    drag.icon_type = selected_indices_.size() < 2 ? 65 : 66;
    kglui_interface::instance()->start_drag(drag);
    shared_press_state().drag_started = true;
}

// ------------------------------------------------------------------- keys

bool list::on_key(int32_t key, const int32_t& action)
{
    const bool result = container::on_key(key, action);
    if (action != 1 && action != 2)
        return result;
    const system::key_modifiers_state held = system::get_modifier_keys();
    const bool no_modifier = !held.ctrl_down && !held.alt_down && !held.shift_down;
    const int32_t count = int32_t(items_.size());
    if (keyboard_navigation_ && no_modifier && count > 0 && (key == up_key || key == down_key))
    {
        const int32_t start = current_index_ >= 0 && current_index_ < count ? current_index_ : 0;
        const int32_t step = key == up_key ? -1 : 1;
        int32_t row = -1;
        for (int32_t r = start + step; r >= 0 && r < count; r += step)
        {
            if (items_[size_t(r)] != nullptr && items_[size_t(r)]->visible_)
            {
                row = r;
                break;
            }
        }
        if (row < 0)
            return true;
        set_selected_index(row);
        if (list_item* it = get_list_item(row); it != nullptr && kglui_interface::instance()->get_focus() != it)
            kglui_interface::instance()->set_focus(it);
        send_list_event(selection_event);
        scroll_row_into_view(row);
        return true;
    }
    if (selection_mode_ == 2 && key == a_key && held.ctrl_down && !held.shift_down && !held.alt_down)
    {
        for (int32_t r = 0; r < count; ++r)
            if (items_[size_t(r)] != nullptr && items_[size_t(r)]->visible_)
                add_selected_index(r);
        send_list_event(selection_event);
        return true;
    }
    return result;
}

void list::scroll_row_into_view(int32_t row)
{
    container* view = vertical_scroll_shown_ ? this : find_scrollable_ancestor();
    if (view == nullptr || view->vertical_scroll_bar_ == nullptr)
        return;
    const int64_t h = items_size_.y();
    const int64_t step = h + spacing_;
    const int64_t top = int64_t(count_visible_rows(row)) * step;
    const int64_t range = int64_t(view->content_size_.y()) - view->size_.y();
    if (range <= 0)
        return;
    const int64_t offset = int64_t(std::llround(view->get_vertical_scroll() * double(range)));
    int64_t next = offset;
    if (top + h > offset + view->size_.y())
        next = offset + step;
    else if (top < offset)
        next = offset - step;
    if (next != offset)
        view->set_vertical_scroll(double(next) / double(range));
    apply_scroll_offset();
}

// ---------------------------------------------------------- drag and drop

bool list::internal_drag(const drag_data& drag) const
{
    return drag.source == this && allow_internal_drops_;
}

bool list::accepts_drop(const drag_data& drag, const vector2i& position)
{
    if (!internal_drag(drag))
        return item::accepts_drop(drag, position);
    if (drop_into_with_ctrl_ && system::get_modifier_keys().ctrl_down)
    {
        int32_t row = -1;
        row_at_point(position, row);
        return can_drop_into(row);
    }
    int32_t row = -1;
    bool after = false;
    drop_position(position, row, after);
    return can_drop_at(row);
}

void list::on_drag_enter(const drag_data& drag, const vector2i& position)
{
    internal_drag_over_ = false;
    if (internal_drag(drag))
    {
        press_state& shared = shared_press_state();
        const int64_t now = timing::get_time_ms();
        if (!drag_over_ || position != drop_position_)
            shared.hover_time = now;
        drop_position_ = position;
        drag_over_ = true;
        internal_drag_over_ = true;
        item* under = get_item_at_point(position, hit_test_options{false, true, true});
        if (under != nullptr && under->get_type() == item_type::list_item && now - shared.hover_time > auto_expand_ms)
            expand_item(static_cast<list_item*>(under)->row_index_, false);
        return;
    }
    item::on_drag_enter(drag, position);
    item* under = drag_over_ ? get_item_at_point(drop_position_, hit_test_options{false, true, true}) : nullptr;
    for (list_item* it : get_list_items())
        it->drag_over_ = it == under;
}

void list::on_drag_leave()
{
    drag_over_ = false;
    internal_drag_over_ = false;
    for (list_item* it : get_list_items())
        it->drag_over_ = false;
}

void list::on_drop(const drag_data& drag, const vector2i& position)
{
    if (internal_drag(drag))
    {
        if (items_.empty())
            return;
        if (drop_into_with_ctrl_ && system::get_modifier_keys().ctrl_down)
        {
            int32_t target = -1;
            row_at_point(position, target);
            if (can_drop_into(target))
            {
                send_move_event(target, true, true);
                move_items(target, true, true);
                send_list_event(selection_event);
            }
        }
        else
        {
            int32_t target = -1;
            bool after = false;
            drop_position(position, target, after);
            if (target >= 0 && can_drop_at(target))
            {
                send_move_event(target, after, false);
                move_items(target, after, false);
                send_list_event(selection_event);
            }
        }
    }
    else if (std::find(accepted_drop_ids_.begin(), accepted_drop_ids_.end(), drag.source_id) !=
                 accepted_drop_ids_.end() ||
             std::find(accepted_drop_names_.begin(), accepted_drop_names_.end(), drag.source_name) !=
                 accepted_drop_names_.end())
    {
        drop_position_ = position;
        item* under = get_item_at_point(position, hit_test_options{false, true, true});
        const std::vector<list_item*> rows = get_list_items();
        auto found = std::find(rows.begin(), rows.end(), under);
        if (found != rows.end() && (*found)->row_index_ != -1)
        {
            event e;
            e.type = 0;
            e.et = drop_event;
            e.id = id_;
            e.s_id = string_id_;
            e.c_id = drag.second_id;
            e.cs_id = drag.second_name;
            e.i = drag.source_id;
            e.s = drag.source_name;
            e.sd = (*found)->label_;
            e.ad = position.x();
            e.bd = position.y();
            e.cd = (*found)->row_index_;
            e.lv = drag.indices;
            e.lvid = drag.custom_ids;
            send_event(std::move(e));
        }
    }
    on_drag_leave();
}

void list::draw_items(const vector2i& position, double alpha)
{
    container::draw_items(position, alpha);
    if (!drag_over_ || !internal_drag_over_ || items_.empty())
        return;
    scroll_during_drag();
    const std::vector<list_item*> rows = get_list_items();
    report_assertion(rows.size() == items_.size(), "list_items.size() == items_.size()", source_file, __LINE__);
    for (list_item* it : rows)
        it->drag_over_ = false;
    if (drop_into_with_ctrl_ && system::get_modifier_keys().ctrl_down)
    {
        item* under = get_item_at_point(drop_position_, hit_test_options{false, true, true});
        if (under != nullptr && under->get_type() == item_type::list_item)
            under->drag_over_ = true;
        return;
    }
    if (!show_drop_marker_)
        return;
    const bool horizontal = layout_mode_ == 0;
    line marker("", invalid_id);
    marker.set_vertical(!horizontal);
    marker.line_width_ = 2.0f;
    marker.set_colors({1, 1, 1, 1}, {1, 1, 1, 1});
    if (horizontal)
        marker.set_size(items_size_.x(), 2);
    else
        marker.set_size(2, items_size_.y());
    marker.on_draw(position + get_drop_marker_position(), alpha);
}

void list::scroll_during_drag()
{
    container* view = vertical_scroll_shown_ ? this : find_scrollable_ancestor();
    if (view == nullptr || view->vertical_scroll_bar_ == nullptr || items_.empty())
        return;
    const int32_t pointer_y = kglui_interface::instance()->mouse_state_.position.y();
    const int32_t top = view->get_absolute_position().y();
    const int32_t bottom = top + view->size_.y();
    const int32_t h = items_size_.y();
    double step = 0.0;
    if (pointer_y <= top + h)
        step = -0.1;
    else if (pointer_y >= bottom - h)
        step = 0.1;
    else
        return;
    view->set_vertical_scroll(view->vertical_scroll_bar_->value_ + step / double(items_.size()));
}

// ----------------------------------------------------------------- replay

void list::apply_event(const event& e)
{
    if (e.id != id_)
        return;
    auto select = [this, &e]
    {
        if (selection_mode_ == 1)
            set_selected_index(e.i);
        else if (selection_mode_ == 2)
            set_selection(e.lv, e.i);
    };
    if (e.et == selection_event)
    {
        select();
    }
    else if (e.et == move_event)
    {
        // The target comes from undo, redo or remote control: a value that is
        // no int moves nothing.
        int32_t target = -1;
        if (!to_row(e.ad, target))
            return;
        select();
        move_items(target, e.cd > 0.5, e.dd > 0.5);
    }
    else if (e.et == rename_event)
    {
        set_selected_index(e.i);
        if (list_item* it = get_selected_item())
            it->set_label(e.s);
    }
}

// -------------------------------------------------------------------- XML

std::ostream& list::write(std::ostream& os) const
{
    os << "<list>\n";
    os << "<list_container> ";
    container::write(os);
    os << " </list_container> ";
    os << "<selected> " << current_index_ << " </selected> ";
    os << "<selection_mode> " << selection_mode_ << " </selection_mode> ";
    os << "<editable> " << int(editable_) << " </editable> ";
    os << "<items_draggable> " << int(items_draggable_) << " </items_draggable> ";
    os << "<allow_internal_drops> " << int(allow_internal_drops_) << " </allow_internal_drops> ";
    os << "<auto_size_mode> " << int(auto_size_mode_) << " </auto_size_mode> ";
    os << "<items_size> " << items_size_.x() << " " << items_size_.y() << " </items_size> ";
    for (int32_t row : selected_indices_)
        os << "<msi> " << row << "</msi> ";
    os << "</list>\n";
    return os;
}

void list::write_children(std::ostream& os) const
{
    for (const list_item* it : get_list_items())
    {
        os << "<ii> ";
        it->write(os);
        os << " </ii>\n";
    }
}

void list::read(std::istream& is)
{
    if (!open_block(is, "<list>"))
        return;
    selected_indices_.clear();
    std::string token;
    auto read_flag = [&is]
    {
        int value = 0;
        is >> value;
        return value != 0;
    };
    while (is >> token && token != "</list>")
    {
        if (token == "<list_container>")
        {
            container::read(is);
            expect_closing_tag(is, "</list_container>", source_file);
        }
        else if (token == "<msi>")
        {
            int32_t row = -1;
            is >> row;
            add_selected_index(row);
            expect_closing_tag(is, "</msi>", source_file);
        }
        else if (token == "<selected>")
        {
            int32_t row = -1;
            is >> row;
            set_selected_index(row);
            expect_closing_tag(is, "</selected>", source_file);
        }
        else if (token == "<selection_mode>")
        {
            int32_t mode = 1;
            is >> mode;
            set_selection_mode(mode);
            expect_closing_tag(is, "</selection_mode>", source_file);
        }
        else if (token == "<editable>")
        {
            set_editable(read_flag());
            expect_closing_tag(is, "</editable>", source_file);
        }
        else if (token == "<items_draggable>")
        {
            items_draggable_ = read_flag();
            expect_closing_tag(is, "</items_draggable>", source_file);
        }
        else if (token == "<allow_internal_drops>")
        {
            allow_internal_drops_ = read_flag();
            expect_closing_tag(is, "</allow_internal_drops>", source_file);
        }
        else if (token == "<auto_size_mode>")
        {
            auto_size_mode_ = read_flag();
            if (!auto_size_mode_)
                set_items_size(items_size_.x(), items_size_.y());
            expect_closing_tag(is, "</auto_size_mode>", source_file);
        }
        else if (token == "<items_size>")
        {
            int32_t width = items_size_.x();
            int32_t height = items_size_.y();
            is >> width >> height;
            set_items_size(width, height);
            expect_closing_tag(is, "</items_size>", source_file);
        }
    }
    report_assertion(token == "</list>", "token == \"</list>\"", source_file, __LINE__);
}

} // namespace krel::kglui
