#include "krel/gl/ui/kglui/label.h"

#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_interface.h"

#include <algorithm>

namespace krel::kglui
{

namespace
{

constexpr int32_t text_edited_event = 7;

bool keeps_line_breaks(int32_t mode)
{
    return mode == 2 || mode == 8;
}

} // namespace

label::label(const std::string& name, int32_t id) : item(name, id)
{
    set_skin_type(46);
    text_mode_ = 0;
    // A text that always differs, so the name is applied.
    label_ = name + "force_set_label";
    if (!(editable_ && editing_))
    {
        set_text(name);
        if (label_as_tooltip_)
            set_tooltip(name);
    }
}

label::label(const label& other) = default;

label::~label()
{
    if (editing_)
        send_text_event();
}

int32_t label::get_type() const
{
    return item_type::label;
}

void label::set_label(const std::string& text)
{
    if (editable_ && editing_)
        return;
    if (text == label_)
        return;
    set_text(text);
    if (label_as_tooltip_)
        set_tooltip(text);
}

void label::set_text(const std::string& text)
{
    label_ = text;
    display_label_ = text;
    std::replace(display_label_.begin(), display_label_.end(), '\n', ' ');
    label_text_lines_.clear();
    font_manager* fonts = font_manager::instance();
    const font_manager::font* f = fonts->get_font(font_);
    auto width_of = [f](const std::string& s) { return f != nullptr ? f->get_text_width(s) : 0; };
    if (keeps_line_breaks(text_mode_))
    {
        size_t start = 0;
        while (true)
        {
            const size_t end = text.find('\n', start);
            text_line line;
            line.label_string_ =
                text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            line.width_ = width_of(line.label_string_);
            label_text_lines_.push_back(std::move(line));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    else
    {
        text_line line;
        line.label_string_ = display_label_;
        line.width_ = width_of(display_label_);
        label_text_lines_.push_back(std::move(line));
    }
    int32_t widest = 0;
    for (const text_line& line : label_text_lines_)
        widest = std::max(widest, line.width_);
    const int32_t line_height = f != nullptr ? f->get_line_height() : 0;
    text_size_ = {widest, line_height * int32_t(label_text_lines_.size()) + 2 * text_margin_y_};
    update_size();
}

vector2i label::get_size() const
{
    if (editable_ && editing_)
        return {std::max(size_.x(), text_size_.x() + 8), std::max(size_.y(), text_size_.y())};
    return size_;
}

void label::update_size()
{
    if (update_locked_)
        return;
    update_locked_ = true;
    if (auto_size_)
    {
        size_ = {text_size_.x() + 8, text_size_.y()};
        for (int axis = 0; axis < 2; ++axis)
            size_[axis] = std::min(std::max(size_[axis], min_size_[axis]), max_size_[axis]);
    }
    if (parent_ != nullptr)
        parent_->update_size();
    update_locked_ = false;
}

void label::apply_event(const event& e)
{
    if (e.id == id_ && e.et == text_edited_event)
        set_label(e.s);
}

void label::set_skin_type(int32_t type)
{
    switch (type)
    {
    case 15:
    case 16:
    case 18:
    case 46:
    case 95:
        show_label_ = true;
        break;
    case 185:
        show_label_ = true;
        set_text_alignment(1, 0);
        break;
    default:
    {
        show_label_ = false;
        int32_t width = 0;
        int32_t height = 0;
        if (kglui_interface::instance()->skin_.get_texture_size(type, 1, width, height))
            item::set_size(width, height);
        break;
    }
    }
    skin_type_ = type;
}

void label::set_text_mode(int32_t mode, const std::string& placeholder)
{
    text_mode_ = mode;
    placeholder_ = placeholder;
}

void label::send_text_event()
{
    event e;
    e.type = get_type();
    e.id = id_;
    e.et = text_edited_event;
    e.s = label_;
    e.sd = previous_label_;
    send_event(std::move(e));
}

} // namespace krel::kglui
