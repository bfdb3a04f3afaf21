#include "krel/gl/ui/kglui/toggle.h"

#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

#include <algorithm>
#include <istream>
#include <ostream>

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
    if (label_editor_w_ != nullptr)
    {
        // The editor's callbacks name this toggle: none may run once it is gone.
        label_editor_w_->callback_ = nullptr;
        if (item* field = label_editor_w_->get_child(0, item_type::label))
        {
            static_cast<label*>(field)->editing_ = false;
            field->callback_ = nullptr;
        }
    }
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

void toggle::start_label_edit()
{
    if (!editable_ || label_editor_w_ != nullptr)
        return;
    auto* editor = new label(label_, invalid_id);
    editor->editable_ = true;
    editor->editing_ = true;
    editor->cursor_ = ibeam_cursor;
    auto* pop_up = new pop_up_widget(this);
    pop_up->set_margin(0);
    const vector2i at = get_absolute_position();
    pop_up->set_position(at.x(), at.y());
    pop_up->add_item(editor);
    auto done = [this](event& e)
    {
        if ((e.et != text_edited_event && e.et != 23) || label_editor_w_ == nullptr)
            return;
        kglui_interface* root = kglui_interface::instance();
        if (root->pop_up_ == label_editor_w_)
            root->pop_up_ = nullptr;
        if (item* field = label_editor_w_->get_child(0, item_type::label))
            static_cast<label*>(field)->editing_ = false;
        pop_up_widget* editor_window = label_editor_w_;
        label_editor_w_ = nullptr;
        delete editor_window;
        if (e.et == text_edited_event && e.s != label_)
        {
            previous_label_ = label_;
            set_label(e.s);
            send_rename_event();
        }
    };
    editor->callback_ = done;
    pop_up->callback_ = done;
    label_editor_w_ = pop_up;
    kglui_interface::instance()->set_active_pop_up(pop_up);
    kglui_interface::instance()->set_focus(editor);
}

bool toggle::on_mouse(const mouse_event& state)
{
    if (state.button != 0 || read_only_)
        return false;
    if (state.type == 0)
        return true;
    if (state.type != 1 || !contains(state.position_in_item))
        return false;
    flip();
    send_value_event();
    return true;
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

void toggle::on_draw(const vector2i& position, double alpha)
{
    const vector2i size = get_size();
    if (is_frame_drawn(skin_type_))
    {
        // Frame-drawn kinds: a plate, in the selection colour when on.
        kglui_interface* root = kglui_interface::instance();
        color plate = value_ ? root->get_selection_color()
                             : (hovered_ ? color{0.3, 0.3, 0.3, 1.0} : color{0.18, 0.18, 0.18, 1.0});
        plate[3] = alpha;
        root->set_draw_color(4, 1.0f, 1.0f, false);
        draw_color_quad(float(position.x()), float(position.y()), float(position.x() + size.x()),
                        float(position.y() + size.y()), plate, plate, plate, plate);
    }
    else
    {
        draw_skin_picture(skin_type_, value_ ? 3 : (hovered_ ? 2 : 1), position, size, float(alpha), 1.0f);
    }
    draw_item_label(*this, position, float(alpha), 4, false);
}

std::ostream& toggle::write(std::ostream& os) const
{
    os << "<toggle>\n";
    os << "<toggle_item> ";
    item::write(os);
    os << " </toggle_item> ";
    os << "<value> " << (value_ ? 1 : 0) << " </value> ";
    os << "<action_on_mouse_down> " << (action_on_mouse_down_ ? 1 : 0) << " </action_on_mouse_down> ";
    os << "<editable> " << (editable_ ? 1 : 0) << " </editable> ";
    os << "</toggle>\n";
    return os;
}

void toggle::read(std::istream& is)
{
    if (!open_block(is, "<toggle>"))
        return;
    constexpr const char* source = "krel/gl/ui/kglui/toggle_impl";
    std::string token;
    while (is >> token && token != "</toggle>")
    {
        if (token == "<toggle_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</toggle_item>", source);
        }
        else if (token == "<value>")
        {
            is >> value_;
            expect_closing_tag(is, "</value>", source);
        }
        else if (token == "<action_on_mouse_down>")
        {
            is >> action_on_mouse_down_;
            expect_closing_tag(is, "</action_on_mouse_down>", source);
        }
        else if (token == "<editable>")
        {
            is >> editable_;
            expect_closing_tag(is, "</editable>", source);
        }
    }
    report_assertion(token == "</toggle>", "token == \"</toggle>\"", source, __LINE__);
}

} // namespace krel::kglui
