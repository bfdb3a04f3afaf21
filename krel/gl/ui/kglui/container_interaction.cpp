// What a container does with the mouse and keys the root hands it: the title
// bar's buttons, moving with snapping, resizing by the grip, minimising by
// double click, wheel scrolling, resize cursors, Ctrl+F4, hiding when the
// focus leaves, and the in-place title editor.
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/krel_assert.h"
#include "krel/system/desktop_control.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace krel::kglui
{

namespace
{

constexpr const char* source_file = "krel/gl/ui/kglui/container_impl";
constexpr int32_t resize_nwse_cursor = 32642;
constexpr int32_t resize_nesw_cursor = 32643;
constexpr int32_t f4_key = 115;

enum container_event : int32_t
{
    title_edited = 7,
    resized = 9,
    closed = 18,
    minimised_event = 19,
    restored_event = 20,
    help_clicked = 21,
    hidden_on_focus_loss = 23,
    maximise_request = 37,
    unfold_clicked = 42,
    restore_request = 46,
};

kglui_interface* root()
{
    return kglui_interface::instance();
}

container* top_most(container* c)
{
    while (c->parent_ != nullptr)
        c = c->parent_;
    return c;
}

} // namespace

// ------------------------------------------------------------ title buttons

std::vector<container::title_button> container::present_title_buttons() const
{
    std::vector<title_button> present;
    if (closable_)
        present.push_back(close_button);
    if (maximisable_)
        present.push_back(maximise_button);
    if (minimisable_)
        present.push_back(minimise_button);
    if (has_unfold_button_)
        present.push_back(unfold_button);
    if (has_help_button_)
        present.push_back(help_button);
    return present;
}

int32_t container::title_button_at(const vector2i& point) const
{
    if (!has_bar_ || point.y() < 0 || point.y() > get_bar_size().y())
        return -1;
    const std::vector<title_button> present = present_title_buttons();
    const int64_t bar_width = bar_size_.x();
    const int64_t icon_width = icon_size_.x();
    for (size_t k = 1; k <= present.size(); ++k)
    {
        const int64_t left = bar_width - int64_t(k) * icon_width;
        const int64_t right = bar_width - int64_t(k - 1) * icon_width;
        if (point.x() > left && point.x() < right)
            return int32_t(present[k - 1]);
    }
    return -1;
}

void container::click_title_button(title_button button, const mouse_event& state)
{
    switch (button)
    {
    case close_button:
        hide();
        send_container_event(closed);
        break;
    case maximise_button:
    {
        event e;
        e.type = get_type();
        e.et = maximised_ ? restore_request : maximise_request;
        e.id = id_;
        e.s_id = string_id_;
        e.s = label_;
        e.ad = state.press_position.x();
        e.bd = state.press_position.y();
        send_event(std::move(e));
        break;
    }
    case minimise_button:
        if (minimised_)
        {
            restore();
            send_container_event(restored_event);
        }
        else
        {
            minimise();
            send_container_event(minimised_event);
        }
        break;
    case unfold_button:
        toggle_unfold();
        send_container_event(unfold_clicked);
        break;
    case help_button:
        send_container_event(help_clicked);
        break;
    }
}

// -------------------------------------------------------------------- mouse

bool container::on_mouse(const mouse_event& state)
{
    if (!is_visible_in_tree())
        return false;
    const vector2i local = state.position_in_item;
    const vector2i bar = get_bar_size();
    const bool in_title_bar =
        has_bar_ && local.x() >= 0 && local.x() <= bar_size_.x() && local.y() >= 0 && local.y() <= bar.y();
    bool consumed = false;

    switch (state.type)
    {
    case 5:
    case 6:
    {
        if (!vertical_scroll_shown_ || vertical_scroll_bar_ == nullptr)
            break;
        slider* bar_slider = vertical_scroll_bar_;
        const double v = bar_slider->value_;
        if (!(state.type == 5 && v > 0.0) && !(state.type == 6 && v < 1.0))
            break;
        const double height = size_.y();
        const double content = content_size_.y();
        // A step of 30 % of the visible fraction; without content there is
        // nothing to scroll (the value stays).
        const double step = content != 0.0 ? (1.0 - (content - height) / content) * 0.3 : 0.0;
        const double next = state.type == 5 ? v - step : v + step;
        if (next != v)
        {
            bar_slider->value_ = std::clamp(next, bar_slider->min_value_, bar_slider->max_value_);
            bar_slider->update_value_text();
        }
        apply_scroll_offset();
        consumed = true;
        break;
    }
    case 0:
    {
        if (state.button != 0)
            break;
        bool check_grip = false;
        if (state.alt)
        {
            dragging_ = true;
            old_position_ = position_;
            check_grip = true;
        }
        else if (const int32_t hit = title_button_at(local); hit >= 0)
        {
            switch (title_button(hit))
            {
            case close_button:
                close_pressed_ = true;
                break;
            case maximise_button:
                maximise_pressed_ = true;
                break;
            case minimise_button:
                minimise_pressed_ = true;
                break;
            case unfold_button:
                unfold_pressed_ = true;
                break;
            case help_button:
                help_pressed_ = true;
                break;
            }
            consumed = true;
            check_grip = true;
        }
        else if (!fixed_ && in_title_bar)
        {
            dragging_ = true;
            old_position_ = position_;
            consumed = true;
        }
        else
        {
            check_grip = true;
        }
        if (check_grip && !minimised_ && resizable_ && is_on_resize_grip(local))
        {
            resizing_ = true;
            old_size_ = get_size();
            consumed = true;
        }
        break;
    }
    case 1:
    {
        if (state.button != 0)
            break;
        // The release performs the click of the button it lies on, wherever
        // the press was.
        if (const int32_t hit = title_button_at(local); hit >= 0)
            click_title_button(title_button(hit), state);
        consumed =
            dragging_ || resizing_ || close_pressed_ || minimise_pressed_ || unfold_pressed_ || help_pressed_;
        close_pressed_ = maximise_pressed_ = minimise_pressed_ = unfold_pressed_ = help_pressed_ = false;
        dragging_ = false;
        resizing_ = false;
        break;
    }
    case 3:
    {
        if (state.button != 0)
            break;
        if (!fixed_ && has_bar_ && dragging_)
        {
            drag_move(state);
            consumed = true;
        }
        else if (!minimised_ && resizable_ && resizing_)
        {
            const vector2i delta = state.position - state.press_position;
            const vector2i start = old_size_.value_or(get_size());
            int64_t width = start.x();
            int64_t height = start.y();
            switch (grip_corner_)
            {
            case 10:
                width += delta.x(), height += delta.y();
                break;
            case 8:
                width -= delta.x(), height += delta.y();
                break;
            case 2:
                width -= delta.x(), height -= delta.y();
                break;
            case 4:
                width += delta.x(), height -= delta.y();
                break;
            default:
                break;
            }
            bool apply = true;
            if (state.shift || keep_aspect_ratio_)
            {
                // The ratio of the current size holds; a container without
                // width (or height, for the width) has no ratio to keep.
                const double ratio = size_.x() != 0 ? double(size_.y()) / double(size_.x()) : 0.0;
                if (size_.x() == 0)
                    apply = false;
                else if (delta.y() < delta.x())
                    height = int64_t(std::trunc(double(width) * ratio));
                else if (ratio != 0.0)
                    width = int64_t(std::trunc(double(height) / ratio));
                else
                    apply = false;
            }
            if (apply)
                item::set_size(int32_t(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX)),
                               int32_t(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX)));
            top_most(this)->maximised_ = false;
            send_container_event(resized);
            consumed = true;
        }
        else if (close_pressed_ || maximise_pressed_ || minimise_pressed_ || unfold_pressed_ || help_pressed_)
        {
            consumed = true;
        }
        break;
    }
    case 4:
    {
        if (state.button != 0)
            break;
        if (state.alt)
        {
            dragging_ = true;
            old_position_ = position_;
            consumed = true;
        }
        else if (title_editable_ && in_title_bar)
        {
            start_label_edit();
            consumed = true;
        }
        else if (minimisable_ && in_title_bar)
        {
            click_title_button(minimise_button, state);
            consumed = true;
        }
        break;
    }
    default:
        break;
    }

    if (!consumed && !resizing_ && id_ != invalid_id)
    {
        const vector2i size = get_size();
        root()->forward_mouse_data(mouse_data(local.x(), local.y(), size.x(), size.y(), state.button,
                                              state.type, id_, string_id_, state.ctrl, state.alt,
                                              state.shift));
    }
    return consumed;
}

void container::drag_move(const mouse_event& state)
{
    if (state.type != 3)
        return;
    kglui_interface* r = root();
    vector2i moved = old_position_.value_or(position_) + (state.position - state.press_position);
    position_ = moved;
    top_most(this)->maximised_ = false;
    dirty_ = true;

    const int32_t d = r->snap_dist;
    if (d <= 0 ||
        std::find(r->top_containers_.begin(), r->top_containers_.end(), this) == r->top_containers_.end())
        return;
    const vector2i own = minimised_ ? bar_size_ : size_;
    const int64_t w = own.x();
    const int64_t h = own.y();
    const int64_t x = moved.x();
    const int64_t y = moved.y();
    int64_t bx = int64_t(d) + 1;
    int64_t by = int64_t(d) + 1;
    auto near = [d](int64_t a, int64_t b) { return b - d < a && a < b + d; };
    auto take = [](int64_t& best, int64_t candidate)
    {
        if (std::llabs(candidate) < std::llabs(best))
            best = candidate;
    };
    for (container* other : r->top_containers_)
    {
        if (other == this || other == nullptr || !other->is_visible_in_tree())
            continue;
        const vector2i other_size = other->minimised_ ? other->bar_size_ : other->size_;
        const int64_t xo = other->position_.x();
        const int64_t yo = other->position_.y();
        const int64_t wo = other_size.x();
        const int64_t ho = other_size.y();
        if (yo - d < y + h && y < yo + ho + d)
        {
            if (near(x, xo))
                take(bx, x - xo);
            if (near(x + w, xo + wo))
                take(bx, x + w - xo - wo);
            if (near(x + w, xo))
                take(bx, x + w - xo);
            if (near(x, xo + wo))
                take(bx, x - xo - wo);
        }
        if (xo - d < x + w && x < xo + wo + d)
        {
            if (near(y, yo + ho))
                take(by, y - yo - ho);
            if (near(y + h, yo))
                take(by, y + h - yo);
            if (near(y, yo))
                take(by, y - yo);
            if (near(y + h, yo + ho))
                take(by, y + h - yo - ho);
        }
    }
    take(bx, x);
    take(bx, x + w - r->screen_width_);
    take(by, y);
    if (r->menu_ != nullptr)
        take(by, y - r->menu_->get_size().y());
    take(by, y + h - r->screen_height_);
    if (r->status_bar_ != nullptr)
        take(by, y + h - r->screen_height_ + r->status_bar_->get_size().y());
    if (std::llabs(bx) <= d)
        position_.x() = int32_t(x - bx);
    if (std::llabs(by) <= d)
        position_.y() = int32_t(y - by);
}

void container::on_mouse_enter(const vector2i& position)
{
    system::cursor_manager* cursors = system::cursor_manager::instance();
    if (!minimised_ && resizable_ && is_on_resize_grip(position))
    {
        cursor_ = grip_corner_ == 2 || grip_corner_ == 10 ? resize_nwse_cursor : resize_nesw_cursor;
        resize_cursor_shown_ = true;
    }
    else if (resize_cursor_shown_)
    {
        cursor_ = arrow_cursor;
        cursors->set_cursor(arrow_cursor);
        resize_cursor_shown_ = false;
    }
    hovered_ = true;
    if (cursor_ != arrow_cursor)
        cursors->set_cursor(cursor_);
}

void container::on_mouse_leave()
{
    system::cursor_manager* cursors = system::cursor_manager::instance();
    hovered_ = false;
    if (cursor_ != arrow_cursor)
        cursors->set_cursor(arrow_cursor);
    if (resize_cursor_shown_)
    {
        cursor_ = arrow_cursor;
        cursors->set_cursor(arrow_cursor);
    }
    resize_cursor_shown_ = false;
}

// --------------------------------------------------------------- keys, focus

bool container::on_key(int32_t key, const int32_t& action)
{
    if (item::on_key(key, action))
        return true;
    const system::key_modifiers_state held = system::get_modifier_keys();
    if (action == 1 && key == f4_key && held.ctrl_down && !held.shift_down && !held.alt_down && closable_)
    {
        hide();
        send_container_event(closed);
        return true;
    }
    return false;
}

void container::on_focus_out(item* new_focus)
{
    if (auto_hide_ && !contains(new_focus))
    {
        // A pop-up opened from inside the container keeps it open.
        bool keep = false;
        if (container* pop_up = root()->pop_up_; pop_up != nullptr && pop_up->contains(new_focus))
            if (auto* owned = dynamic_cast<pop_up_widget*>(pop_up);
                owned != nullptr && owned->owner_item_ != nullptr)
                keep = owned->owner_item_ == this || contains(owned->owner_item_);
        if (!keep)
        {
            set_visible(false);
            send_container_event(hidden_on_focus_loss);
        }
    }
    focused_ = false;
    if (parent_ != nullptr)
        parent_->on_focus_out(new_focus);
}

// ----------------------------------------------------------- title editing

void container::start_label_edit()
{
    if (title_editing_ || !title_editable_)
        return;
    report_assertion(label_editor_w_ == nullptr, "label_editor_w_ == 0", source_file, __LINE__);
    title_editing_ = true;
    title_before_edit_ = label_;

    auto* editor = new label(label_, invalid_id);
    editor->editable_ = true;
    editor->cursor_ = ibeam_cursor;
    editor->set_edit_mode(true);
    editor->set_auto_size(true);
    editor->update_size();
    editor->auto_size_ = false;
    auto done = [this](event& e) { on_label_edit_done(e); };
    editor->callback_ = done;

    auto* pop_up = new pop_up_widget(this);
    pop_up->callback_ = done;
    label_editor_w_ = pop_up;
    pop_up->set_margin(0);
    const vector2i at = get_absolute_position();
    pop_up->set_position(at.x(), at.y());
    pop_up->add_item(editor);

    kglui_interface* r = root();
    r->set_active_pop_up(pop_up);
    r->set_focus(editor);
}

void container::on_label_edit_done(event& e)
{
    if (e.et != title_edited && e.et != hidden_on_focus_loss)
        return;
    if (!title_editing_ && label_editor_w_ == nullptr)
        return;
    kglui_interface* r = root();
    if (label_editor_w_ != nullptr)
    {
        if (r->pop_up_ == label_editor_w_)
            r->pop_up_ = nullptr;
        // The editor is done: it must not report its edit again when it goes.
        if (item* editor = label_editor_w_->get_child(0, item_type::label))
            static_cast<label*>(editor)->editing_ = false;
        pop_up_widget* editor_window = label_editor_w_;
        label_editor_w_ = nullptr;
        delete editor_window;
    }
    if (r->focus_item_ == nullptr)
    {
        r->focus_item_ = this;
        on_focus_in(this);
    }
    title_editing_ = false;
    // Escape gives the old title back: nothing was renamed.
    if (e.et == title_edited && e.s != title_before_edit_)
    {
        set_label(e.s);
        send_container_event(title_edited);
    }
}

// --------------------------------------------------------------- scrolling

void container::set_vertical_scroll(double value)
{
    if (!vertical_scroll_shown_ || vertical_scroll_bar_ == nullptr)
        return;
    slider* bar = vertical_scroll_bar_;
    if (value != bar->value_)
    {
        bar->value_ = std::clamp(value, bar->min_value_, bar->max_value_);
        bar->update_value_text();
    }
    apply_scroll_offset();
}

double container::get_vertical_scroll() const
{
    return vertical_scroll_shown_ && vertical_scroll_bar_ != nullptr ? vertical_scroll_bar_->value_ : 0.0;
}

int32_t container::get_scroll_offset() const
{
    if (!vertical_scroll_shown_ || vertical_scroll_bar_ == nullptr)
        return 0;
    return int32_t(
        std::trunc(-double(int64_t(content_size_.y()) - size_.y()) * vertical_scroll_bar_->value_));
}

void container::set_forward_mouse_to_parent(bool on, bool into_widgets)
{
    for (item* child : items_)
    {
        if (child == nullptr)
            continue;
        child->forward_mouse_ = on;
        if (into_widgets && child->get_type() == item_type::widget)
            static_cast<container*>(child)->set_forward_mouse_to_parent(on, into_widgets);
    }
}

void container::set_wheel_adjust(bool on)
{
    accepts_scroll_ = on;
}

void kglui_interface::scroll_to_row(container* target, int32_t row, int32_t count)
{
    if (target == nullptr || count == 1)
        return;
    target->set_vertical_scroll(double(row) / double(count - 1));
}

} // namespace krel::kglui
