#pragma once

#include "krel/gl/ui/kglui/item.h"
#include "krel/timing/time.h"

#include <vector>

namespace krel::kglui
{

// The time ruler above a timeline: major ticks with their time codes, minor
// ticks, the current time as a red marker and a fading reference label.
// Dragging or double-clicking moves the current time.
class time_bar_widget : public item
{
  public:
    // The divisions one draw shows.
    struct divisions
    {
        // Frames per major step and pixels between major ticks.
        double step_frames = 0.0;
        double spacing = 0.0;
        // Number of the first tick drawn, and each drawn tick's frame number
        // and offset from the bar's left edge.
        int64_t first = 0;
        std::vector<int64_t> frames;
        std::vector<double> offsets;
    };

    explicit time_bar_widget(int32_t id);
    ~time_bar_widget() override;

    int32_t get_type() const override;
    void on_draw(const vector2i& position, double alpha) override;
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    bool on_mouse(const mouse_event& state) override;
    void apply_event(const event& e) override;

    void send_time_event(bool final_event);
    // The readable step for a bar of width `width` at position `x_in_parent`
    // inside a parent showing `visible_width` pixels; empty when the bar has
    // no width or no duration.
    divisions compute_divisions(int32_t width, int32_t x_in_parent, int32_t visible_width) const;
    // Pixels from the bar's left edge of a frame number (0 without duration).
    double frame_offset(double frames, int32_t width) const;

    timing::time current_time_;
    timing::time reference_time_;
    timing::time max_time_frame_;
    int32_t division_interval_ = 160;
    int32_t min_division_interval_ = 80;
    bool show_reference_time_ = false;
    float reference_time_alpha_ = 0.0f;
    color current_time_color_{1, 0, 0, 1};
    bool show_current_time_ = true;
    std::vector<font_manager::text_data> label_caches_;
    bool pressed_ = false;
};

} // namespace krel::kglui
