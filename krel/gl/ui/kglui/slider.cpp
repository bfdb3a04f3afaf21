#include "krel/gl/ui/kglui/slider.h"

#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <istream>
#include <ostream>
#include <sstream>

namespace krel::kglui
{

slider::slider(const std::string& name, int32_t id, double value, double min_value, double max_value)
    : item(name, id), value_(value), default_value_(value), min_value_(min_value), max_value_(max_value)
{
    set_text_alignment(1, 0);
    update_value_text();
    set_skin_type(4);
}

slider::slider(const slider& other) : item(other)
{
    value_text_ = other.value_text_;
    press_value_ = other.press_value_;
    value_ = other.value_;
    default_value_ = other.default_value_;
    min_value_ = other.min_value_;
    max_value_ = other.max_value_;
    precision_ = other.precision_;
    edit_precision_ = other.edit_precision_;
    vertical_ = other.vertical_;
    show_value_ = other.show_value_;
    editable_ = other.editable_;
    edit_unclamped_ = other.edit_unclamped_;
    undoable_ = other.undoable_;
    end_marker_ = other.end_marker_;
}

slider::~slider()
{
    delete value_editor_w_;
    value_editor_w_ = nullptr;
}

int32_t slider::get_type() const
{
    return item_type::slider;
}

void slider::set_label(const std::string& name)
{
    if (name == label_)
        return;
    item::set_label(name);
    update_value_text();
}

vector2i slider::get_size() const
{
    return vertical_ ? vector2i(size_.y(), size_.x()) : size_;
}

void slider::set_skin_type(int32_t type)
{
    skin_type_ = type;
    int32_t texture_width = 0;
    int32_t texture_height = 0;
    kglui_interface::instance()->skin_.get_texture_size(type, 1, texture_width, texture_height);
    if (type == 4)
    {
        texture_width = size_.x();
        texture_height = std::max(texture_height, 14);
    }
    const int32_t height = texture_width > 0 && texture_height > 0 ? texture_height : size_.y();
    item::set_size(size_.x(), height);
}

void slider::update_value_text()
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(precision_);
    // A negative zero never shows.
    if (precision_ == 0 && value_ > -0.5 && value_ < 0.0)
        text << 0.0;
    else
        text << value_;
    value_text_ = display_label_.empty() ? text.str() : display_label_ + ": " + text.str();
}

void slider::set_value(double value, bool no_clamp)
{
    if (value == value_)
        return;
    value_ = value;
    if (!no_clamp)
    {
        if (value_ >= max_value_)
            value_ = max_value_;
        else if (value_ <= min_value_)
            value_ = min_value_;
    }
    update_value_text();
}

void slider::on_draw(const vector2i& position, double alpha)
{
    draw_skin_picture(skin_type_, hovered_ ? 2 : 1, position, get_size(), float(alpha), 1.0f);
    if (show_value_)
        draw_item_label(*this, position, float(alpha), 4, false);
}

std::ostream& slider::write(std::ostream& os) const
{
    os << "<slider>\n";
    os << "<slider_item> ";
    item::write(os);
    os << " </slider_item> ";
    os << "<value> " << value_ << " </value> ";
    os << "<min_value> " << min_value_ << " </min_value> ";
    os << "<max_value> " << max_value_ << " </max_value> ";
    os << "<slider_precision> " << precision_ << " </slider_precision> ";
    os << "<slider_edit_precision> " << edit_precision_ << " </slider_edit_precision> ";
    os << "<vertical> " << (vertical_ ? 1 : 0) << " </vertical> ";
    os << "<show_value> " << (show_value_ ? 1 : 0) << " </show_value> ";
    os << "<editable> " << (editable_ ? 1 : 0) << " </editable> ";
    os << "</slider>\n";
    return os;
}

void slider::read(std::istream& is)
{
    if (!open_block(is, "<slider>"))
        return;
    constexpr const char* source = "krel/gl/ui/kglui/slider_impl";
    std::string token;
    while (is >> token && token != "</slider>")
    {
        if (token == "<slider_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</slider_item>", source);
            continue;
        }
        const std::string closing = "</" + token.substr(1);
        if (token == "<value>")
            is >> value_;
        else if (token == "<min_value>")
            is >> min_value_;
        else if (token == "<max_value>")
            is >> max_value_;
        else if (token == "<slider_precision>")
            is >> precision_;
        else if (token == "<slider_edit_precision>")
            is >> edit_precision_;
        else if (token == "<vertical>")
            is >> vertical_;
        else if (token == "<show_value>")
            is >> show_value_;
        else if (token == "<editable>")
            is >> editable_;
        else
            continue;
        expect_closing_tag(is, closing, source);
    }
    report_assertion(token == "</slider>", "token == \"</slider>\"", source, __LINE__);
    update_value_text();
}

} // namespace krel::kglui
