#include "krel/gl/ui/kglui/slider.h"

#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/widget.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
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

} // namespace krel::kglui
