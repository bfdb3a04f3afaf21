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
    // The bar (skin types 4 and 15) or the scroll bar (6), then the value text.
    void on_draw(const vector2i& position, double alpha) override;
    void set_label(const std::string& name) override;
    vector2i get_size() const override;
    std::string get_tooltip() const override;
    // F2 opens the value editor.
    bool on_key(int32_t key, const int32_t& action) override;
    // Relative drags with the pointer hidden, Ctrl+Alt+click to the default,
    // the wheel (with ase), double-click to the value editor.
    bool on_mouse(const mouse_event& state) override;
    void on_mouse_enter(const vector2i& position) override;
    void on_mouse_leave() override;
    void apply_event(const event& e) override;

    // Stores the skin type and takes the height of its skin texture (at
    // least 14 for the plain slider, type 4).
    void set_skin_type(int32_t type) override;
    // The label, ": " and the value with `precision_` decimals.
    void update_value_text();
    // Clamped to the range unless told not to; sends nothing.
    void set_value(double value, bool no_clamp);
    double get_value() const { return value_; }

    void open_value_editor();
    void close_value_editor();
    void on_value_edited(event& e);
    void send_value_event(bool final_event, bool first);
    void send_value_event_with_undo(bool final_event, bool first, const event& undo, const event& redo);
    // Scroll bars: 1 start button, 2 knob, 3 end button, 4 track before the
    // knob, 5 track after it; 0 for other sliders.
    int32_t get_scroll_zone(const vector2i& position) const;
    // The knob's length as a fraction of the track.
    double get_knob_fraction() const;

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
    bool pressed_ = false;

  private:
    // Along the slider's axis (x for horizontal, y for vertical).
    int32_t axis(const vector2i& p) const { return vertical_ ? p.y() : p.x(); }
    int32_t cross(const vector2i& p) const { return vertical_ ? p.x() : p.y(); }
    // The part of the parent's content that lies outside its view, along
    // this bar's axis (1 without parent).
    double hidden_fraction() const;
    void clamp_value();
};

} // namespace krel::kglui
