// Mouse input of the root: the mouse record items receive, window to UI
// coordinates, hover, the press-and-focus walk, the wheel, the user zoom and
// pan gestures, drag and drop, menu mode, contextual menus and what goes to
// the application's mouse handler.
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/system/desktop_control.h"
#include "krel/timing/clock.h"

#include <SDL2/SDL.h>
#include <cmath>
#include <cstdlib>

namespace krel::kglui
{

namespace
{

// The id of mouse records the interface passes on to the application.
constexpr int32_t application_mouse_id = -999999998;

} // namespace

bool kglui_interface::modal_box_up() const
{
    return !modal_boxes_.empty() && modal_;
}

vector2i kglui_interface::to_ui_coordinates(const vector2i& w) const
{
    const double cx = double(screen_width_ / 2);
    const double cy = double(screen_height_ / 2);
    const double factor = std::max(0.1, double(zui_zoom) * double(system_zoom));
    return {int32_t((double(w.x()) - cx) / factor + cx) - system_offset_.x() - zui_pan.x(),
            int32_t((double(w.y()) - cy) / factor + cy) - system_offset_.y() - zui_pan.y()};
}

vector2i kglui_interface::to_fixed_coordinates(const vector2i& w)
{
    if (system_zoom < 1.0f)
        system_zoom = 1.0f;
    const double cx = double(screen_width_ / 2);
    const double cy = double(screen_height_ / 2);
    const double zoom = double(system_zoom);
    return {int32_t((double(w.x()) - cx) / zoom + cx) - system_offset_.x(),
            int32_t((double(w.y()) - cy) / zoom + cy) - system_offset_.y()};
}

void kglui_interface::notify_mouse_listeners(int32_t x, int32_t y, int32_t button, int32_t type)
{
    std::lock_guard<std::recursive_mutex> lock(*mouse_listeners_mutex_);
    const mouse_data data(x, y, screen_width_, screen_height_, button, type, 0, "", mouse_state_.ctrl,
                          mouse_state_.alt, mouse_state_.shift);
    // The successor is taken before each call: a listener may remove itself.
    for (auto listener = mouse_listeners_.begin(); listener != mouse_listeners_.end();)
    {
        auto next = std::next(listener);
        if (listener->second)
            listener->second(data);
        listener = next;
    }
}

void kglui_interface::set_relative_positions(const item* it, bool with_press)
{
    const vector2i absolute = it->get_absolute_position();
    const vector2i here = it->zoomable_ ? mouse_state_.position : fixed_position_;
    const vector2i press = it->zoomable_ ? mouse_state_.press_position : fixed_press_position_;
    mouse_state_.position_in_item = here - absolute;
    if (!with_press)
        return;
    mouse_state_.press_position_in_item = press - absolute;
    // Items of the fixed layer see fixed-layer positions.
    mouse_state_.press_position = press;
    mouse_state_.position = here;
}

void kglui_interface::refresh_hover(const std::function<bool(item*)>& allowed)
{
    item* under = find_item_at(hit_test_options{false, true, true}, false);
    if (under != nullptr && allowed && !allowed(under))
        under = nullptr;
    if (under != hover_item_ && hover_item_ != nullptr)
        hover_item_->on_mouse_leave();
    if (under != nullptr && under->enabled_)
    {
        hover_item_ = under;
        const vector2i here = under->zoomable_ ? mouse_state_.position : fixed_position_;
        under->on_mouse_enter(here - under->get_absolute_position());
    }
    else
    {
        hover_item_ = nullptr;
    }
}

void kglui_interface::handle_mouse_move(int32_t x, int32_t y)
{
    tooltip_forced_ = false;
    const system::key_modifiers_state held = system::get_modifier_keys();
    mouse_state_.ctrl = previous_mouse_state_.ctrl = held.ctrl_down;
    mouse_state_.alt = previous_mouse_state_.alt = held.alt_down;
    mouse_state_.shift = previous_mouse_state_.shift = held.shift_down;
    notify_mouse_listeners(x, y, -1, 2);

    window_position_ = {x - origin_.x(), y - origin_.y()};
    const vector2i u = to_ui_coordinates(window_position_);
    if (std::abs(u.x() - mouse_state_.position.x()) > 1 || std::abs(u.y() - mouse_state_.position.y()) > 1)
    {
        last_move_time_ = double(timing::get_time_ms());
        tooltip_shown_ = false;
    }
    mouse_state_.position = u;
    fixed_position_ = to_fixed_coordinates(window_position_);
    mouse_state_.type = 2;
    refresh_hover(nullptr);
    process_events();
}

bool kglui_interface::handle_mouse_button(int32_t x, int32_t y, int32_t button, int32_t type)
{
    tooltip_forced_ = false;
    const system::key_modifiers_state held = system::get_modifier_keys();
    mouse_state_.ctrl = held.ctrl_down;
    mouse_state_.alt = held.alt_down;
    mouse_state_.shift = held.shift_down;
    previous_mouse_state_ = mouse_state_;
    notify_mouse_listeners(x, y, button, type);

    window_position_ = {x - origin_.x(), y - origin_.y()};
    const vector2i u = to_ui_coordinates(window_position_);
    if (std::abs(u.x() - mouse_state_.position.x()) > 1 || std::abs(u.y() - mouse_state_.position.y()) > 1)
    {
        last_move_time_ = double(timing::get_time_ms());
        tooltip_shown_ = false;
    }
    const vector2i fixed = to_fixed_coordinates(window_position_);
    fixed_position_ = fixed;
    mouse_state_.position = u;

    const int32_t resolved = button < 0 || type == 5 || type == 6 ? mouse_state_.button : button;
    // A second button pressed while one is held is dropped.
    if (mouse_state_.type != 1 && mouse_state_.type != 2 && resolved != mouse_state_.button)
        return false;
    mouse_state_.button = resolved;
    switch (type)
    {
    case 0:
        mouse_state_.type = 0;
        mouse_state_.press_position = u;
        fixed_press_position_ = fixed;
        press_window_position_ = window_position_;
        break;
    case 4:
        mouse_state_.type = 4;
        mouse_state_.press_position = u;
        fixed_press_position_ = fixed;
        break;
    case 1:
    case 5:
    case 6:
        mouse_state_.type = type;
        break;
    case -1:
    case 3:
        mouse_state_.type = 3;
        break;
    default:
        break;
    }
    const int32_t t = mouse_state_.type;

    if (!ui_enabled_)
    {
        forward_mouse_data(mouse_data(u.x(), u.y(), screen_width_, screen_height_, resolved, t,
                                      application_mouse_id, "", mouse_state_.ctrl, mouse_state_.alt,
                                      mouse_state_.shift));
        return false;
    }

    if (t == 1)
    {
        system::cursor_manager::instance()->show_cursor();
        refresh_hover(nullptr);
    }
    bool result = false;
    if (t == 5 || t == 6)
    {
        if (mouse_state_.alt && zui_wheel_enabled_)
        {
            result = zui_wheel();
        }
        else
        {
            item* under = find_item_at(hit_test_options{false, true, true}, false);
            if (under != nullptr && (pop_up_ == nullptr || pop_up_->contains(under)))
            {
                for (item* it = under; it != nullptr; it = it->parent_)
                {
                    if (!it->enabled_)
                        continue;
                    set_relative_positions(it, false);
                    if (it->on_mouse(mouse_state_))
                    {
                        result = true;
                        if (!it->forward_mouse_)
                            break;
                    }
                }
            }
            else
            {
                forward_to_application(false);
            }
        }
    }
    else if (dragging_)
    {
        drag_and_drop(t);
    }
    else if (zui_pan_enabled_ && mouse_state_.alt && t == 0 && (resolved == 1 || resolved == 2))
    {
        result = zui_gesture_start();
    }
    else if (zui_active_)
    {
        result = zui_gesture(t);
    }
    else
    {
        result = press_and_focus_walk(t);
    }

    if (t == 1 && mouse_state_.button == 2 && std::abs(u.x() - mouse_state_.press_position.x()) < 4 &&
        std::abs(u.y() - mouse_state_.press_position.y()) < 4 && focus_item_ != nullptr &&
        focus_item_->contextual_menu_)
        show_contextual_menu(focus_item_->contextual_menu_);

    process_events();
    return result;
}

void kglui_interface::forward_to_application(bool with_modifiers)
{
    const vector2i u = to_ui_coordinates(window_position_);
    forward_mouse_data(mouse_data(u.x(), u.y(), screen_width_, screen_height_, mouse_state_.button,
                                  mouse_state_.type, application_mouse_id, "",
                                  with_modifiers && mouse_state_.ctrl, with_modifiers && mouse_state_.alt,
                                  with_modifiers && mouse_state_.shift));
}

bool kglui_interface::zui_wheel()
{
    const float zoom = zui_zoom + (mouse_state_.type == 6 ? 0.1f : -0.1f);
    const vector2i before = to_ui_coordinates(window_position_);
    if (zoom >= 0.5f && zoom <= 4.0f)
        zui_zoom = zoom;
    zui_active_ = true;
    // The point under the mouse stays under it.
    const vector2i after = to_ui_coordinates(window_position_);
    zui_pan.x() += int32_t(float(after.x() - before.x()));
    zui_pan.y() += int32_t(float(after.y() - before.y()));
    if (std::fabs(zui_zoom - 1.0f) < 0.1f)
    {
        zui_zoom = 1.0f;
        zui_active_ = false;
    }
    return true;
}

void kglui_interface::end_menu_mode()
{
    if (active_menu_ != nullptr)
        active_menu_->show();
    menu_mode_ = false;
}

bool kglui_interface::zui_gesture_start()
{
    item* zero = find_item_by_id(0, 0);
    if (zero != focus_item_ && (!modal_box_up() || zero != nullptr))
        move_focus(zero);
    set_active_pop_up(nullptr);
    end_menu_mode();
    active_menu_ = nullptr;
    saved_zui_pan_ = zui_pan;
    saved_zui_zoom_ = zui_zoom;
    zui_active_ = true;
    return true;
}

bool kglui_interface::zui_gesture(int32_t type)
{
    bool result = false;
    if (mouse_state_.alt)
    {
        if (mouse_state_.button == 1)
        {
            const float zoom =
                saved_zui_zoom_ + float(window_position_.y() - press_window_position_.y()) / 200.0f;
            if (zoom >= 0.5f && zoom <= 4.0f)
                zui_zoom = zoom;
        }
        else if (mouse_state_.button == 2)
        {
            zui_pan = saved_zui_pan_ + (window_position_ - press_window_position_);
        }
        result = true;
    }
    if (type == 1)
        zui_active_ = false;
    return result;
}

void kglui_interface::drag_and_drop(int32_t type)
{
    auto relative = [this](const item* it) { return mouse_state_.position - it->get_absolute_position(); };
    if (type == 3)
    {
        item* previous = drop_target_;
        item* under = find_item_at(hit_test_options{false, true, true}, false);
        item* target = nullptr;
        drop_accepted_ = false;
        for (item* candidate = under; candidate != nullptr; candidate = candidate->parent_)
        {
            drop_target_ = candidate;
            if (candidate->accepts_drop(drag_data_, relative(candidate)))
            {
                target = candidate;
                drop_accepted_ = true;
                break;
            }
        }
        drop_target_ = target;
        if (drop_target_ != previous && previous != nullptr)
            previous->on_drag_leave();
        if (drop_target_ != nullptr && drop_target_->enabled_)
            drop_target_->on_drag_enter(drag_data_, relative(drop_target_));
        else
            drop_target_ = nullptr;
    }
    else if (type == 1)
    {
        if (drop_target_ != nullptr)
            drop_target_->on_drop(drag_data_, relative(drop_target_));
        drop_target_ = nullptr;
        dragging_ = false;
        drop_accepted_ = false;
    }
}

bool kglui_interface::in_menu_or_pop_up(const item* it) const
{
    return (active_menu_ != nullptr && active_menu_->contains(it)) ||
           (pop_up_ != nullptr && pop_up_->contains(it));
}

bool kglui_interface::walk_mouse(item* start, bool* took_nothing)
{
    const vector2i ui_position = mouse_state_.position;
    const vector2i ui_press = mouse_state_.press_position;
    bool result = false;
    bool called = false;
    for (item* it = start; it != nullptr; it = it->parent_)
    {
        if (!it->enabled_)
            continue;
        mouse_state_.position = ui_position;
        mouse_state_.press_position = ui_press;
        set_relative_positions(it, true);
        result = it->on_mouse(mouse_state_);
        called = true;
        mouse_state_.position = ui_position;
        mouse_state_.press_position = ui_press;
        if (!it->forward_mouse_)
            break;
    }
    if (took_nothing != nullptr)
        *took_nothing = called && !result;
    return result;
}

bool kglui_interface::press_and_focus_walk(int32_t type)
{
    if (type == 0)
    {
        const bool whole_containers = mouse_state_.alt && !mouse_state_.ctrl;
        const hit_test_options options{whole_containers, !whole_containers, true};
        item* under = find_item_at(options, true);
        if (pop_up_ != nullptr && !pop_up_->contains(under))
        {
            set_active_pop_up(nullptr);
            process_events();
            under = find_item_at(options, true);
        }
        else
        {
            process_events();
        }
        set_focus(under);
    }

    if (focus_item_ != nullptr && (!menu_mode_ || focus_item_->get_type() == item_type::slider))
        return walk_mouse(focus_item_, nullptr);

    if (menu_mode_)
    {
        if (type != 0 && type != 4)
        {
            if (type == 3)
            {
                refresh_hover([this](item* it) { return in_menu_or_pop_up(it); });
                return false;
            }
            if (type == 1)
            {
                bool result = false;
                bool took_nothing = false;
                item* under = find_item_at(hit_test_options{false, true, true}, false);
                if (under != nullptr && in_menu_or_pop_up(under))
                    result = walk_mouse(under, &took_nothing);
                if (!took_nothing)
                {
                    if (active_menu_ != nullptr)
                        active_menu_->show();
                    set_active_pop_up(nullptr);
                    menu_mode_ = false;
                }
                return result;
            }
            return false;
        }
        if (focus_item_ == nullptr || !in_menu_or_pop_up(focus_item_))
            end_menu_mode();
        if (focus_item_ == nullptr)
            return false;
        return walk_mouse(focus_item_, nullptr);
    }

    forward_to_application(false);
    return false;
}

void kglui_interface::forward_mouse_data(const mouse_data& data)
{
    pending_mouse_data_.push_back(data);
    std::vector<mouse_data> pending;
    pending.swap(pending_mouse_data_);
    for (mouse_data& record : pending)
    {
        const system::key_modifiers_state held = system::get_modifier_keys();
        record.ctrl_down = held.ctrl_down;
        record.shift_down = held.shift_down;
        if (mouse_handler_function_ != nullptr)
            mouse_handler_function_(record);
        else if (mouse_handler_)
            mouse_handler_(record);
    }
}

bool kglui_interface::start_drag(const drag_data& drag)
{
    if (dragging_)
        return false;
    drag_data_ = drag;
    dragging_ = true;
    drop_accepted_ = false;
    return true;
}

void kglui_interface::set_mouse_position(const vector2i& point)
{
    const vector2i target = origin_ + point;
    system::cursor_manager::instance()->set_cursor_pos_in_window(target.x(), target.y(),
                                                                 SDL_GL_GetCurrentWindow());
}

void kglui_interface::show_contextual_menu(std::shared_ptr<contextual_menu> menu)
{
    if (!menu)
        return;
    vector2i at = mouse_state_.position;
    const int32_t status_height = status_bar_ != nullptr ? status_bar_->get_size().y() : 0;
    const vector2i corner = to_fixed_coordinates({screen_width_, screen_height_ - status_height});
    const vector2i size = menu->get_size();
    if (at.x() + size.x() > corner.x())
        at.x() = corner.x() - size.x();
    if (at.y() + size.y() > corner.y())
        at.y() = corner.y() - size.y();
    menu->position_ = at;
    menu->placement_ = 0;
    if (focus_item_ != nullptr)
        menu->set_context(focus_item_->id_, focus_item_->string_id_);
    menu->send_opened_event();
    set_active_pop_up(menu.get());
    menu_mode_ = true;
    active_menu_ = nullptr;
}

void kglui_interface::set_focus(item* it)
{
    if (it == focus_item_)
        return;
    if (it == nullptr && modal_box_up())
        return;
    move_focus(it);
}

} // namespace krel::kglui
