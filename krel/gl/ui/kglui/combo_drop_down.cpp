#include "krel/gl/ui/kglui/combo_drop_down.h"

#include "krel/system/desktop_control.h"

#include <algorithm>

namespace krel::kglui
{

namespace
{

constexpr int32_t chosen_event = 13;
constexpr int32_t typed_event = 7;
constexpr int32_t closed_event = 23;
constexpr int32_t browsed_event = 41;
constexpr int32_t escape_key = 27;
constexpr int32_t enter_key = 13;
constexpr int32_t up_key = 38;
constexpr int32_t down_key = 40;

bool types_into_search(int32_t key)
{
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 96 && key <= 105);
}

} // namespace

combo::combo_drop_down::combo_drop_down() : list("", invalid_id, true, false, true, {0, 0}) {}

combo::combo_drop_down::~combo_drop_down() = default;

void combo::combo_drop_down::send_drop_down_event(int32_t kind, int32_t value)
{
    event e;
    e.et = kind;
    e.i = value;
    send_event(std::move(e));
}

bool combo::combo_drop_down::on_mouse(const mouse_event& state)
{
    if (container::on_mouse(state))
        return true;
    int32_t row = -1;
    if (item* under = get_item_at_point(state.position_in_item, hit_test_options{false, true, true}))
    {
        const std::vector<list_item*> rows = get_list_items();
        auto found = std::find(rows.begin(), rows.end(), under);
        if (found != rows.end())
            row = int32_t(found - rows.begin());
    }
    switch (state.type)
    {
    case 0:
    case 3:
        if (row != -1 || tracking_)
        {
            set_selected_index(row);
            tracking_ = true;
        }
        return true;
    case 1:
        // Only a press or drag that began in the list chooses: the release
        // of the click that opened the pop-up comes here too, since the list
        // took the focus, and must leave it open.
        if (row != -1 || tracking_)
        {
            set_selected_index(row);
            tracking_ = true;
            send_list_event(chosen_event);
        }
        return true;
    default:
        return false;
    }
}

bool combo::combo_drop_down::on_key(int32_t key, const int32_t& action)
{
    const bool result = item::on_key(key, action);
    if (action == 3)
    {
        if (key == up_key || key == down_key)
            send_drop_down_event(browsed_event, current_index_);
        return result;
    }
    if (action != 1 && action != 2)
        return result;
    const system::key_modifiers_state held = system::get_modifier_keys();
    if (!held.ctrl_down && !held.alt_down && !held.shift_down && types_into_search(key))
    {
        send_drop_down_event(typed_event, key);
        return true;
    }
    if (key == escape_key)
    {
        send_drop_down_event(closed_event, 0);
        return true;
    }
    if (key == up_key || key == down_key)
    {
        const int32_t last = int32_t(items_.size()) - 1;
        int32_t row = current_index_ + (key == up_key ? -1 : 1);
        row = std::min(row, last);
        if (row < -1)
            row = -1;
        set_selected_index(row);
        if (vertical_scroll_shown_ && row >= 0)
            scroll_row_into_view(row);
        return true;
    }
    if (key == enter_key)
    {
        send_list_event(chosen_event);
        return true;
    }
    return result;
}

void combo::combo_drop_down::on_focus_in(item* focused)
{
    list::on_focus_in(focused);
    if (focused == this)
        tracking_ = false;
}

} // namespace krel::kglui
