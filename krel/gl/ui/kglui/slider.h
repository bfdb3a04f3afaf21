#pragma once

#include "krel/gl/ui/kglui/item.h"

namespace krel::kglui
{

class pop_up_widget;

// The one-dimensional value control; with skin type 6 the scroll bar of the
// containers. A vertical slider keeps its length in its width and reports
// its size swapped.
class slider : public item
{
  public:
    slider(const std::string& name, int32_t id, double value, double min_value, double max_value);
    // The copy starts with its value editor closed.
    slider(const slider& other);
    ~slider() override;

    int32_t get_type() const override;
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // Its skin picture and its value text.
    void on_draw(const vector2i& position, double alpha) override;
    void set_label(const std::string& name) override;
    vector2i get_size() const override;

    // Stores the skin type and takes the height of its skin texture (at
    // least 14 for the plain slider, type 4).
    void set_skin_type(int32_t type) override;
    // The label, ": " and the value with `precision_` decimals.
    void update_value_text();
    // Clamped to the range unless told not to; sends nothing.
    void set_value(double value, bool no_clamp);
    double get_value() const { return value_; }

    std::string value_text_;
    double press_value_ = 0.0;
    double value_;
    double default_value_;
    double min_value_;
    double max_value_;
    int32_t precision_ = 2;
    int32_t edit_precision_ = -1;
    bool vertical_ = false;
    bool show_value_ = true;
    bool editable_ = true;
    bool edit_enable_ = false;
    int32_t pressed_zone_ = 0;
    int32_t hover_zone_ = 0;
    bool edit_unclamped_ = true;
    pop_up_widget* value_editor_w_ = nullptr;
    bool undoable_ = false;
    bool end_marker_ = false;
};

} // namespace krel::kglui
