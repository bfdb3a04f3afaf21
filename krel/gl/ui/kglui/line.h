#pragma once

#include "krel/gl/ui/kglui/item.h"

namespace krel::kglui
{

// A separator: a horizontal or vertical bar centred in its rectangle; a
// manipulable line is a splitter.
class line : public item
{
  public:
    line(const std::string& name, int32_t id);
    line(int32_t width, int32_t height, float line_width, bool vertical, int32_t id);
    line(const line& other);
    ~line() override;

    int32_t get_type() const override;
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    // The bar in its colour, centred in the rectangle; grip dots on a
    // manipulable horizontal line.
    void on_draw(const vector2i& position, double alpha) override;
    // A manipulable line is dragged: each step sends the distance moved (et 8).
    bool on_mouse(const mouse_event& state) override;
    void set_vertical(bool vertical);
    void set_manipulable(bool on);

    bool vertical_ = false;
    float line_width_ = 1.0f;
    bool manipulable_ = false;
    bool show_grip_ = true;
    bool dragging_ = false;
    vector2i drag_origin_{0, 0};

  private:
    void drag_step(const vector2i& position);
};

} // namespace krel::kglui
