#pragma once

#include "krel/gl/ui/kglui/item.h"

#include <map>

namespace krel::kglui
{

// A visible window [low, high] inside a full range [min, max]: the middle
// pans it, the end handles zoom it, the wheel zooms around the pointer and a
// double-click jumps to the nearest marker. Markers are spans or points keyed
// by an id.
class pan_zoom_slider : public item
{
  public:
    struct marker
    {
        explicit marker(int32_t marker_id = 0) : id(marker_id) {}
        int32_t id;
        double low = 0.0;
        double high = 0.0;
        bool visible = true;
        color rgba{0, 0, 0, 1};
    };

    pan_zoom_slider(int32_t id, double low, double high, double min_value, double max_value);
    ~pan_zoom_slider() override;

    int32_t get_type() const override;
    void on_draw(const vector2i& position, double alpha) override;
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    bool on_mouse(const mouse_event& state) override;
    void on_mouse_enter(const vector2i& position) override;
    void on_mouse_leave() override;
    // Range events (12) set the window, marker jumps (33) pan to marker 0.
    void apply_event(const event& e) override;

    // Each end limited to the full range; a window that would not keep low
    // below high is reported and the values stay.
    void set_range(double low, double high);
    void set_low_value(double low);
    void set_high_value(double high);
    double get_low_value() const { return low_value_; }
    double get_high_value() const { return high_value_; }
    void add_marker(const marker& m);
    void set_marker_range(int32_t id, double low, double high);
    void set_marker_color(int32_t id, const color& rgba);
    const marker* get_marker(int32_t id) const;
    void clear_markers();
    // Shifts the window, keeping its span and the full range, so that the
    // marker's low position lies at `fraction` of it.
    void pan_to_marker(int32_t id, double fraction);
    void send_range_event(bool final_event);

    // Pixels from the left edge of the value: -1 for an empty range.
    double to_pixel(double value) const;
    // -1 none, 0 track outside the window, 1 window, 2 low handle, 3 high handle.
    int32_t zone_at(int32_t x) const;

    double low_value_;
    double high_value_;
    double min_value_;
    double max_value_;
    std::map<int32_t, marker> markers_;
    bool panel_flag_ = true;
    bool zoom_locked_ = false;
    bool drag_low_ = false;
    bool drag_high_ = false;
    bool drag_middle_ = false;
    int32_t hover_zone_ = -1;
    int32_t knob_size_ = 6;
    bool pressed_ = false;

  private:
    // The shift limited so that the window stays inside the full range.
    double limited_shift(double shift) const;
};

} // namespace krel::kglui
