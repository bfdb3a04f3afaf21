#include "krel/gl/ui/kglui/table_cell.h"

#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"

#include <algorithm>
#include <cstdlib>

namespace krel::kglui
{

namespace
{

constexpr int32_t kind_press = 1;
constexpr int32_t kind_release = 2;
constexpr int32_t kind_drag = 4;
constexpr int32_t kind_double_click = 5;
constexpr int32_t kind_drag_start = 34;
constexpr int32_t kind_enter = 39;
constexpr int32_t kind_leave = 40;
constexpr int32_t sort_up_skin = 73;
constexpr int32_t sort_down_skin = 74;
constexpr int32_t sort_button_side = 14;

color brighter(color c, double amount)
{
    for (int k = 0; k < 3; ++k)
        c[k] += amount;
    return c;
}

} // namespace

font_description header_font()
{
    font_description font;
    font.name = "arial";
    font.size = 16;
    return font;
}

// ----------------------------------------------------------- table_cell_base

table_cell_base::table_cell_base() : widget("", invalid_id, true, false, true, {0, 0})
{
    margin_ = 0;
    spacing_ = 0;
    h_alignment_ = 0;
    v_alignment_ = 0;
    horizontal_scroll_mode_ = 1;
    vertical_scroll_mode_ = 1;
    min_size_ = {0, 0};
    forward_mouse_ = true;
}

table_cell_base::~table_cell_base() = default;

void table_cell_base::send_cell_event(int32_t kind, int32_t button)
{
    event e;
    e.type = get_type();
    e.et = kind;
    e.id = id_;
    e.i = button;
    e.v_type = value_int;
    send_event(std::move(e));
}

bool table_cell_base::on_mouse(const mouse_event& state)
{
    switch (state.type)
    {
    case 0:
        send_cell_event(kind_press, state.button);
        return true;
    case 1:
        send_cell_event(kind_release, state.button);
        return true;
    case 3:
    {
        send_cell_event(kind_drag, state.button);
        const vector2i moved = state.position - state.press_position;
        if (draggable_ && (std::abs(moved.x()) > 2 || std::abs(moved.y()) > 2))
            send_cell_event(kind_drag_start, state.button);
        return true;
    }
    case 4:
        send_cell_event(kind_double_click, state.button);
        return true;
    default:
        // Moves and the wheel stay with the containers, which scroll.
        return false;
    }
}

void table_cell_base::on_mouse_enter(const vector2i& position)
{
    container::on_mouse_enter(position);
    if (parent_ != nullptr)
        parent_->on_mouse_enter(position);
    update_colors();
    send_cell_event(kind_enter, -1);
}

void table_cell_base::on_mouse_leave()
{
    container::on_mouse_leave();
    if (parent_ != nullptr)
        parent_->on_mouse_leave();
    update_colors();
    send_cell_event(kind_leave, -1);
}

void table_cell_base::update_colors()
{
    color c = base_color_;
    if (highlight_)
    {
        if (selected_)
            c = brighter(c, 2.0);
        if (hovered_)
            c = brighter(c, 1.0);
    }
    color_ = c;
    second_color_ = c;
    auto_colors_ = false;
}

void table_cell_base::set_background_color(double r, double g, double b, double a)
{
    base_color_ = {r, g, b, a};
    dirty_ = true;
}

// ---------------------------------------------------------------- table_cell

table_cell::cell_item_container::cell_item_container() : widget("", invalid_id, true, false, true, {0, 0})
{
    layout_mode_ = 1;
    margin_ = 0;
    spacing_ = 0;
    min_size_ = {0, 0};
    forward_mouse_ = true;
}

void table_cell::cell_item_container::on_mouse_enter(const vector2i& position)
{
    if (parent_ != nullptr)
        parent_->on_mouse_enter(position);
}

void table_cell::cell_item_container::on_mouse_leave()
{
    if (parent_ != nullptr)
        parent_->on_mouse_leave();
}

table_cell::table_cell(int32_t id)
{
    lock_update_size();
    layout_mode_ = 1;
    text_h_alignment_ = 0;
    text_v_alignment_ = 0;
    content_ = new cell_item_container();
    icon_ = new icon("", id);
    icon_->pointer_sensitive_ = false;
    icon_->item::set_size(0, 0);
    add_item(icon_);
    label_w_ = new label("", id);
    label_w_->pointer_sensitive_ = false;
    label_w_->item::set_text_alignment(0, 0);
    label_w_->forward_mouse_ = true;
    content_->add_item(label_w_);
    add_item(content_);
    update_colors();
    dirty_ = true;
    unlock_update_size(false);
}

table_cell::~table_cell() = default;

int32_t table_cell::get_type() const
{
    return item_type::table_cell;
}

const std::string& table_cell::get_text() const
{
    return label_w_->item::get_label();
}

void table_cell::set_name(const std::string& text)
{
    if (label_w_->item::get_label() == text)
        return;
    label_w_->set_label(text);
    dirty_ = true;
}

void table_cell::set_text_alignment(const int32_t& horizontal, const int32_t& vertical)
{
    item::set_text_alignment(horizontal, vertical);
    dirty_ = true;
}

void table_cell::set_editable(bool on)
{
    label_w_->editable_ = on;
    label_w_->cursor_ = on ? ibeam_cursor : arrow_cursor;
    dirty_ = true;
}

void table_cell::set_icon_offset(int32_t offset)
{
    indent_ = offset;
    dirty_ = true;
}

void table_cell::set_icon(gl::texture& texture)
{
    icon_->set_texture(texture, false);
    icon_always_ = false;
    dirty_ = true;
}

void table_cell::set_label_skin_type(int32_t type)
{
    label_w_->set_skin_type(type);
    dirty_ = true;
}

void table_cell::set_cell_size(int32_t width, int32_t height)
{
    lock_update_size();
    int32_t x = indent_;

    icon_->item::set_size(std::min(width, height), std::min(width, height));
    const int32_t e = icon_->size_.y();
    int32_t icon_x = x;
    if (e >= 1)
    {
        if (text_h_alignment_ == 0)
            icon_x = x + (width - e) / 2;
        else if (text_h_alignment_ == 2)
            icon_x = x + width - e;
    }
    icon_->set_position(icon_x, 0);
    const bool icon_shown = (icon_->texture_ && icon_->texture_->is_valid()) || icon_always_;
    icon_->visible_ = icon_shown;
    if (icon_shown)
        x += height;

    content_->lock_update_size();
    content_->visible_ = !label_w_->item::get_label().empty() || label_w_->editable_;
    const int32_t room = std::max(width - x, 0);
    label_w_->max_size_ = {room, label_w_->max_size_.y()};
    if (label_w_->skin_type_ != 46 && content_->get_child_count() == 1)
    {
        label_w_->item::set_size(room, height);
        label_w_->item::set_text_alignment(text_h_alignment_, text_v_alignment_);
    }
    label_w_->pointer_sensitive_ = label_w_->editable_;
    if (label_w_->editing_)
        kglui_interface::instance()->set_focus(label_w_);
    content_->unlock_update_size(true);

    if (contextual_menu_)
        content_->set_contextual_menu(contextual_menu_);
    content_->set_tooltip(tooltip_);
    const vector2i content_size = content_->get_size();
    int32_t cx = x;
    int32_t cy = 0;
    if (text_v_alignment_ == 0)
        cy = (height - content_size.y()) / 2;
    if (text_h_alignment_ == 0)
        cx = x + (width - content_size.x()) / 2;
    else if (text_h_alignment_ == 2)
        cx = x + width - content_size.x();
    content_->set_position(cx, cy);

    item::set_size(width, height);
    update_colors();
    unlock_update_size(false);
}

// --------------------------------------------------------- table_cell_custom

table_cell_custom::table_cell_custom() = default;

int32_t table_cell_custom::get_type() const
{
    return item_type::table_cell_custom;
}

void table_cell_custom::set_cell_size(int32_t width, int32_t height)
{
    lock_update_size();
    max_size_ = {width, height};
    item::set_size(width, height);
    update_colors();
    unlock_update_size(true);
}

// -------------------------------------------------------------- table_header

table_header::sort_button::sort_button() : button("default button", invalid_id) {}

void table_header::sort_button::on_mouse_enter(const vector2i& position)
{
    hovered_ = true;
    if (parent_ != nullptr)
        parent_->on_mouse_enter(position);
}

void table_header::sort_button::on_mouse_leave()
{
    hovered_ = false;
    if (parent_ != nullptr)
        parent_->on_mouse_leave();
}

table_header::table_header(int32_t id) : table_cell(id)
{
    lock_update_size();
    layout_mode_ = 3;
    sort_button_ = new sort_button();
    sort_button_->visible_ = false;
    sort_button_->show_label_ = false;
    sort_button_->set_skin_type(sort_up_skin);
    sort_button_->item::set_size(sort_button_side, sort_button_side);
    sort_button_->forward_mouse_ = true;
    // The button in front of the title.
    content_->remove_item(label_w_, false);
    content_->add_item(sort_button_);
    content_->add_item(label_w_);
    unlock_update_size(false);
}

table_header::~table_header() = default;

void table_header::set_width(int32_t width)
{
    const int32_t title =
        font_manager::instance()->get_text_width(label_w_->item::get_label(), header_font());
    item::set_size(std::max(width, sort_button_side + title + 8), get_height());
    dirty_ = true;
}

bool table_header::on_mouse(const mouse_event& state)
{
    if (state.type == 0 && state.button == 0 && sortable_)
    {
        if (sort_action_)
            sort_action_();
        return true;
    }
    return table_cell::on_mouse(state);
}

void table_header::update_colors()
{
    color c = base_color_;
    if ((sortable_ || highlight_) && hovered_)
        c = brighter(c, 1.0);
    color_ = c;
    second_color_ = c;
    auto_colors_ = false;
}

void table_header::update_sort_indicator()
{
    if (sort_state_ == 0)
    {
        sort_button_->visible_ = false;
        return;
    }
    sort_button_->set_skin_type(sort_state_ == 1 ? sort_up_skin : sort_down_skin);
    sort_button_->show_label_ = false;
    sort_button_->visible_ = sortable_;
}

void table_header::set_sortable(bool on)
{
    sortable_ = on;
    dirty_ = true;
}

void table_header::set_sort_order(int32_t state)
{
    sort_state_ = state;
    dirty_ = true;
}

} // namespace krel::kglui
