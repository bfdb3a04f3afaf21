#include "krel/gl/ui/kglui/slider_ltc.h"

#include "krel/gl/ui/kglui/widget.h"

#include <algorithm>
#include <cmath>

namespace krel::kglui
{

slider_ltc::slider_ltc(const std::string& name, int32_t id, double value, double min_value, double max_value)
    : item(name, id), value_(value), min_value_(std::max(min_value, 0.0)),
      max_value_(std::max(max_value, std::max(min_value, 0.0)))
{
    update_value_text();
    skin_type_ = 15;
    editable_ = true;
    size_ = {120, 20};
}

slider_ltc::slider_ltc(const slider_ltc& other) : item(other)
{
    time_ = other.time_;
    timecode_text_ = other.timecode_text_;
    edit_text_ = other.edit_text_;
    press_value_ = other.press_value_;
    value_ = other.value_;
    min_value_ = other.min_value_;
    max_value_ = other.max_value_;
    show_value_ = other.show_value_;
    editable_ = other.editable_;
    edit_unclamped_ = other.edit_unclamped_;
    undoable_ = other.undoable_;
}

slider_ltc::~slider_ltc()
{
    delete value_editor_w_;
    value_editor_w_ = nullptr;
}

int32_t slider_ltc::get_type() const
{
    return item_type::slider_ltc;
}

void slider_ltc::set_value(double frames, bool no_clamp)
{
    const double value = no_clamp ? frames : std::clamp(frames, min_value_, max_value_);
    if (value == value_)
        return;
    value_ = value;
    update_value_text();
}

void slider_ltc::set_min_value(double frames)
{
    min_value_ = std::max(frames, 0.0);
}

void slider_ltc::set_max_value(double frames)
{
    max_value_ = std::max(frames, min_value_);
}

void slider_ltc::update_value_text()
{
    time_.set_frame(std::isfinite(value_) ? int64_t(value_) : 0);
    timecode_text_ = time_.to_timecode_string();
}

} // namespace krel::kglui
