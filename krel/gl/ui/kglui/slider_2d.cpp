#include "krel/gl/ui/kglui/slider_2d.h"

#include "krel/gl/ui/kglui/widget.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace krel::kglui
{

namespace
{

double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

slider_2d::slider_2d(const std::string& name, int32_t id, const vector2d& value, const vector2d& min_value,
                     const vector2d& max_value)
    : item(name, id), value_(value), default_value_(value), min_value_(min_value), max_value_(max_value)
{
    update_value_text();
    skin_type_ = 15;
    item::set_size(120, 40);
}

slider_2d::slider_2d(const slider_2d& other) : item(other)
{
    name_text_ = other.name_text_;
    value_text_ = other.value_text_;
    press_value_ = other.press_value_;
    value_ = other.value_;
    default_value_ = other.default_value_;
    min_value_ = other.min_value_;
    max_value_ = other.max_value_;
    mouse_precision_ = other.mouse_precision_;
    slider_size_ = other.slider_size_;
    precision_ = other.precision_;
    edit_precision_ = other.edit_precision_;
    show_value_ = other.show_value_;
    invert_y_ = other.invert_y_;
    invert_x_ = other.invert_x_;
    editable_ = other.editable_;
    edit_unclamped_ = other.edit_unclamped_;
    undoable_ = other.undoable_;
}

slider_2d::~slider_2d()
{
    delete value_editor_w_;
    value_editor_w_ = nullptr;
}

int32_t slider_2d::get_type() const
{
    return item_type::slider_2d;
}

void slider_2d::set_value(const vector2d& value, bool no_clamp)
{
    value_ = value;
    if (!no_clamp)
    {
        for (int axis = 0; axis < 2; ++axis)
        {
            if (value_[axis] >= max_value_[axis])
                value_[axis] = max_value_[axis];
            else if (value_[axis] <= min_value_[axis])
                value_[axis] = min_value_[axis];
        }
    }
    update_value_text();
}

void slider_2d::update_value_text()
{
    name_text_ = display_label_.empty() ? std::string() : display_label_ + " : ";
    std::ostringstream text;
    text << std::fixed << std::setprecision(precision_) << finite_or_zero(value_.x()) << ' '
         << finite_or_zero(value_.y());
    value_text_ = text.str();
}

} // namespace krel::kglui
