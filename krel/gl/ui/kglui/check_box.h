#pragma once

#include "krel/gl/ui/kglui/item.h"

namespace krel::kglui
{

// The small on/off box with its text beside it.
class check_box : public item
{
  public:
    check_box(const std::string& name, int32_t id, bool value);
    ~check_box() override;

    int32_t get_type() const override;
    // Its skin picture and its text.
    void on_draw(const vector2i& position, double alpha) override;
    void apply_event(const event& e) override;
    // A completed left click (release inside after a press) flips the value
    // and sends it.
    bool on_mouse(const mouse_event& state) override;
    // Automatic width: the square box, the text and 4 pixels.
    void update_size() override;
    void update_display_text() override;
    virtual void send_value_event();

    bool value_;
    bool pressed_ = false;
};

} // namespace krel::kglui
