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
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // Frame, inner bar, the fill up to the value and the timecode.
    void on_draw(const vector2i& position, double alpha) override;
    // F2 opens the timecode editor.
    bool on_key(int32_t key, const int32_t& action) override;
    // Relative drags with the pointer hidden (Shift finer), double-click to
    // the editor.
    bool on_mouse(const mouse_event& state) override;
    void apply_event(const event& e) override;

    // Clamped to the range unless told not to; sends nothing.
    void set_value(double frames, bool no_clamp);
    // The time value's frame number, then as set_value.
    void set_timecode(const timing::time& value, bool no_clamp);
    double get_value() const { return value_; }
    void set_min_value(double frames);
    void set_max_value(double frames);
    // The timecode of the value at the frame rate of `time_`.
    void update_value_text();
    // Width of the fill for a bar of `width` pixels (0 to width - 2).
    int32_t get_fill_width(int32_t width) const;

    void open_value_editor();
    void close_value_editor();
    void on_value_edited(event& e);
    void send_value_event(bool final_event, bool first);
    void send_value_event_with_undo(bool final_event, bool first, const event& undo, const event& redo);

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
    bool pressed_ = false;
};

} // namespace krel::kglui
