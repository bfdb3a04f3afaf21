#include "krel/gl/ui/kglui/label.h"

#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

#include <algorithm>
#include <istream>
#include <ostream>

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

void label::on_draw(const vector2i& position, double alpha)
{
    const vector2i size = get_size();
    const bool framed =
        skin_type_ == 15 || skin_type_ == 16 || skin_type_ == 18 || skin_type_ == 95 || skin_type_ == 185;
    kglui_interface* root = kglui_interface::instance();
    if (framed)
    {
        color plate = editing_ ? color{0.05, 0.05, 0.05, alpha} : color{0.15, 0.15, 0.15, alpha};
        root->set_draw_color(4, 1.0f, 1.0f, false);
        draw_color_quad(float(position.x()), float(position.y()), float(position.x() + size.x()),
                        float(position.y() + size.y()), plate, plate, plate, plate);
    }
    else if (skin_type_ != 46)
    {
        draw_skin_picture(skin_type_, hovered_ ? 2 : 1, position, size, float(alpha), 1.0f);
    }
    if (!show_label_)
        return;
    font_manager* fonts = font_manager::instance();
    const int32_t line_height = fonts->get_line_height(font_);
    const int32_t lines = int32_t(label_text_lines_.size());
    int32_t top = position.y() + (size.y() - line_height * lines) / 2;
    for (text_line& line : label_text_lines_)
    {
        const int32_t x = text_h_alignment_ == 1   ? position.x() + (size.x() - line.width_) / 2
                          : text_h_alignment_ == 2 ? position.x() + size.x() - line.width_ - text_margin_x_
                                                   : position.x() + text_margin_x_;
        const int32_t baseline = top + line_height - line_height / 5;
        root->draw_text(line.cache_, float(x), float(baseline), line.label_string_, float(alpha), font_);
        top += line_height;
    }
}

std::ostream& label::write(std::ostream& os) const
{
    os << "<label>\n";
    os << "<label_item> ";
    item::write(os);
    os << " </label_item> ";
    os << "<editable> " << (editable_ ? 1 : 0) << " </editable> ";
    for (const text_line& line : label_text_lines_)
    {
        os << "<label_info_item>\n";
        os << "\n<label_name>\n" << line.label_string_ << "\n</label_name>\n";
        os << "\n<label_width>\n" << uint32_t(line.width_) << " </label_width> ";
        os << "</label_info_item>\n";
    }
    os << "<text_mode> " << text_mode_ << " </text_mode> ";
    os << "</label>\n";
    return os;
}

void label::read(std::istream& is)
{
    if (!open_block(is, "<label>"))
        return;
    constexpr const char* source = "krel/gl/ui/kglui/label_impl";
    label_text_lines_.clear();
    std::string token;
    int32_t width = 0;
    while (is >> token && token != "</label>")
    {
        if (token == "<label_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</label_item>", source);
        }
        else if (token == "<label_info_item>")
        {
            text_line line;
            const std::streampos before = is.tellg();
            std::string next;
            if (is >> next && next == "<label_name>")
            {
                std::string text;
                while (std::getline(is, text))
                {
                    if (!text.empty() && text.back() == '\r')
                        text.pop_back();
                    if (!text.empty())
                        break;
                }
                if (text != "</label_name>")
                {
                    line.label_string_ = text;
                    expect_closing_tag(is, "</label_name>", source);
                }
            }
            else if (!is)
            {
                is.clear();
                is.seekg(before);
            }
            const std::streampos width_start = is.tellg();
            if (is >> next && next == "<label_width>")
            {
                is >> width;
                expect_closing_tag(is, "</label_width>", source);
            }
            else
            {
                is.clear();
                is.seekg(width_start);
            }
            line.width_ = width;
            label_text_lines_.push_back(std::move(line));
            expect_closing_tag(is, "</label_info_item>", source);
        }
        else if (token == "<text_mode>")
        {
            is >> text_mode_;
            expect_closing_tag(is, "</text_mode>", source);
        }
        else if (token == "<editable>")
        {
            is >> editable_;
            expect_closing_tag(is, "</editable>", source);
        }
    }
    report_assertion(token == "</label>", "token == \"</label>\"", source, __LINE__);
}

} // namespace krel::kglui
