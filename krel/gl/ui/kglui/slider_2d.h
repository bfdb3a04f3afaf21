#pragma once

#include "krel/gl/ui/kglui/item.h"

namespace krel::kglui
{

class pop_up_widget;

// The XY pad: a two-coordinate value, each coordinate with its own range.
class slider_2d : public item
{
  public:
    slider_2d(const std::string& name, int32_t id, const vector2d& value, const vector2d& min_value,
              const vector2d& max_value);
    slider_2d(const slider_2d& other);
    ~slider_2d() override;

    int32_t get_type() const override;
    // The name, the value, the ranges, then the item's own tooltip.
    std::string get_tooltip() const override;
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // Frame, inner rectangle, the cross-hair with a gap around the point and
    // the two text lines.
    void on_draw(const vector2i& position, double alpha) override;
    // F2 opens the editor.
    bool on_key(int32_t key, const int32_t& action) override;
    // Relative drags with the pointer hidden, Ctrl to move both coordinates
    // by one step, Shift finer, Ctrl+Alt+click to the default, double-click
    // to the editor.
    bool on_mouse(const mouse_event& state) override;
    void apply_event(const event& e) override;

    // Each coordinate kept within its range unless told not to; sends nothing.
    void set_value(const vector2d& value, bool no_clamp);
    vector2d get_min_value() const { return min_value_; }
    vector2d get_max_value() const { return max_value_; }
    // The name line and the value line "x y" with `precision_` decimals.
    void update_value_text();
    void set_invert_x(bool on) { invert_x_ = on; }
    void set_invert_y(bool on) { invert_y_ = on; }
    void set_edit_precision(int32_t precision) { edit_precision_ = precision; }
    // The point of the value inside the pad at `position` (root coordinates):
    // px = x + 1 + (w - 3) u, py = y + 1 + (h - 3) v; an empty range puts it
    // at the minimum.
    vector2d get_point(const vector2i& position) const;

    void open_value_editor();
    void close_value_editor();
    void on_value_edited(event& e);
    void send_value_event(bool final_event, bool first);
    void send_value_event_with_undo(bool final_event, bool first, const event& undo, const event& redo);

    std::string name_text_;
    std::string value_text_;
    vector2d press_value_{0, 0};
    vector2d value_;
    vector2d default_value_;
    vector2d min_value_;
    vector2d max_value_;
    double mouse_precision_ = 1.0;
    int32_t slider_size_ = 120;
    int32_t precision_ = 2;
    int32_t edit_precision_ = -1;
    bool show_value_ = true;
    bool invert_y_ = false;
    bool invert_x_ = false;
    bool editable_ = true;
    bool edit_enable_ = false;
    bool edit_unclamped_ = true;
    pop_up_widget* value_editor_w_ = nullptr;
    bool undoable_ = false;
    font_manager::text_data value_text_cache_;
    bool pressed_ = false;
};

} // namespace krel::kglui
