#pragma once

#include "krel/gl/ui/kglui/item.h"
#include "krel/timing/time.h"

namespace krel::kglui
{

class pop_up_widget;

// A level bar whose value is a frame count, shown as its timecode.
class slider_ltc : public item
{
  public:
    // A negative minimum becomes 0, a maximum below the minimum the minimum.
    slider_ltc(const std::string& name, int32_t id, double value, double min_value, double max_value);
    slider_ltc(const slider_ltc& other);
    ~slider_ltc() override;

    int32_t get_type() const override;

    // Clamped to the range unless told not to; sends nothing.
    void set_value(double frames, bool no_clamp);
    double get_value() const { return value_; }
    void set_min_value(double frames);
    void set_max_value(double frames);
    // The timecode of the value at the frame rate of `time_`.
    void update_value_text();

    timing::time time_;
    std::string timecode_text_;
    std::string edit_text_;
    double press_value_ = 0.0;
    double value_;
    double min_value_;
    double max_value_;
    bool show_value_ = true;
    bool editable_ = true;
    bool edit_enable_ = false;
    bool edit_unclamped_ = true;
    pop_up_widget* value_editor_w_ = nullptr;
    bool undoable_ = false;
};

} // namespace krel::kglui
