#pragma once

#include "krel/gl/ui/kglui/item.h"

namespace krel::kglui
{

// The colour chooser. Its colour events go to the item whose id it was given.
class color_picker : public item
{
  public:
    color_picker(std::string name, int32_t id);
    ~color_picker() override;

    int32_t get_type() const override;

    // Red, green and blue kept within 0 to 1; sends nothing.
    void set_color(const color& value);
    // Type 18, et 12 to the target (none without one): the colour in ad, bd,
    // cd and whether the pick is final in b.
    void send_color_event(bool final_pick);
    static void hsv_to_rgb(color& rgb, double hue, double saturation, double value);
    static void rgb_to_hsv(color& hsv, double red, double green, double blue);

    int32_t c_id_ = invalid_id;
    std::string c_sid_;
    int32_t lb_id_ = invalid_id;
    std::string lb_sid_;
    // The picked colour (the item's own colour_ is its first drawing colour).
    color picked_color_{1, 1, 1, 1};
    color hsv_{0, 0, 1, 1};
    bool is_extended_ = true;
    int32_t drag_zone_ = 0;
};

} // namespace krel::kglui
