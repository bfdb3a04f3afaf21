#include "krel/gl/ui/kglui/toggle.h"

#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/widget.h"

#include <algorithm>

namespace krel::kglui
{

namespace
{

constexpr int32_t value_event = 12;
constexpr int32_t text_edited_event = 7;

bool is_frame_drawn(int32_t type)
{
    switch (type)
    {
    case 7:
    case 15:
    case 16:
    case 18:
    case 46:
    case 57:
    case 78:
    case 108:
    case 122:
    case 123:
    case 171:
    case 181:
    case 182:
        return true;
    default:
        return false;
    }
}

} // namespace

toggle::toggle(const std::string& name, int32_t id, bool value) : item(name, id), value_(value)
{
    set_skin_type(15);
    auto_size_ = false;
}

toggle::toggle(const toggle& other) : item(other)
{
    value_ = other.value_;
    action_on_mouse_down_ = other.action_on_mouse_down_;
    editable_ = other.editable_;
    read_only_ = other.read_only_;
    texture_ = other.texture_;
    texture_scale_ = other.texture_scale_;
    side_icon_ = other.side_icon_;
    side_icon_skin_type_ = other.side_icon_skin_type_;
    side_icon_size_ = other.side_icon_size_;
    undo_flags_ = other.undo_flags_;
    shape_ = other.shape_;
    framed_ = other.framed_;
    show_skin_icon_ = other.show_skin_icon_;
}

toggle::~toggle()
{
    delete label_editor_w_;
    label_editor_w_ = nullptr;
}

int32_t toggle::get_type() const
{
    return item_type::toggle;
}

void toggle::update_size()
{
    if (update_locked_)
        return;
    update_locked_ = true;
    if (auto_size_)
    {
        const int32_t h = size_.y();
        int32_t width = font_manager::instance()->get_text_width(label_, font_) + 8;
        if (texture_ && texture_->is_valid() && h < width - 8)
            width += h + 4;
        if (side_icon_)
            width += side_icon_size_.x() + 4;
        size_.x() = std::min(std::max(width, min_size_.x()), max_size_.x());
    }
    update_display_text();
    if (parent_ != nullptr)
        parent_->update_size();
    update_locked_ = false;
}

void toggle::apply_event(const event& e)
{
    if (e.id != id_)
        return;
    if (e.et == value_event)
        value_ = e.b;
    else if (e.et == text_edited_event)
        set_label(e.s);
}

bool toggle::flip()
{
    value_ = !value_;
    return value_;
}

void toggle::send_value_event()
{
    event e;
    e.type = get_type();
    e.id = id_;
    e.s_id = string_id_;
    e.et = value_event;
    e.b = value_;
    if (undo_flags_.get_bit_value(0))
    {
        event undo;
        undo.type = e.type;
        undo.id = id_;
        undo.s_id = string_id_;
        undo.et = value_event;
        undo.b = !value_;
        event redo = undo;
        redo.b = value_;
        e.undo_event = std::make_unique<event>(std::move(undo));
        e.redo_event = std::make_unique<event>(std::move(redo));
    }
    send_event(std::move(e));
}

void toggle::send_rename_event()
{
    event e;
    e.type = get_type();
    e.id = id_;
    e.s_id = string_id_;
    e.et = text_edited_event;
    e.s = label_;
    e.sd = previous_label_;
    if (undo_flags_.get_bit_value(1))
    {
        event undo;
        undo.type = e.type;
        undo.id = id_;
        undo.s_id = string_id_;
        undo.et = text_edited_event;
        undo.s = previous_label_;
        event redo = undo;
        redo.s = label_;
        redo.sd = previous_label_;
        e.undo_event = std::make_unique<event>(std::move(undo));
        e.redo_event = std::make_unique<event>(std::move(redo));
    }
    send_event(std::move(e));
}

void toggle::set_skin_type(const int32_t& type)
{
    if (is_frame_drawn(type))
    {
        show_label_ = true;
    }
    else
    {
        show_label_ = false;
        int32_t width = 0;
        int32_t height = 0;
        if (kglui_interface::instance()->skin_.get_texture_size(type, 1, width, height))
            item::set_size(width, height);
    }
    skin_type_ = type;
}

void toggle::set_texture(gl::texture& texture, double scale)
{
    texture_.reset(texture.clone());
    const double clamped = std::clamp(scale, 0.0, 1.0);
    if (clamped != texture_scale_)
    {
        texture_scale_ = clamped;
        update_size();
    }
}

} // namespace krel::kglui
