#pragma once

#include "krel/gl/ui/kglui/item.h"

#include <array>

namespace krel::kglui
{

// The colour chooser: a swatch of the picked colour, a hue/saturation wheel
// at the current brightness and, extended, six value bars (red, green, blue,
// hue, saturation, value) and twelve preset squares. Every mouse event it
// takes reports the picked colour to the item it works for and may recolour
// a linked button.
class color_picker : public item
{
  public:
    // Where a press landed (drag_zone_).
    enum zone : int32_t
    {
        zone_none = 0,
        zone_wheel = 1,
        zone_switch = 2,
        zone_red = 3,
        zone_green = 4,
        zone_blue = 5,
        zone_hue = 6,
        zone_saturation = 7,
        zone_value = 8,
        zone_first_preset = 9,
        zone_last_preset = 20,
    };

    // The layout for a width: d the wheel radius, bar_length the bars'
    // length and square the presets' side.
    struct layout
    {
        int32_t width = 140;
        int32_t d = 60;
        double bar_length = 50.0;
        double square = 70.0 / 6.0;
    };

    color_picker(std::string name, int32_t id);
    ~color_picker() override;

    int32_t get_type() const override;
    // The whole drawing of the picker (it keeps no vertex buffers).
    void draw_frame(const vector2i& position, double alpha) override;
    void read(std::istream& is) override;
    std::ostream& write(std::ostream& os) const override;
    bool on_mouse(const mouse_event& state) override;

    // Red, green and blue kept within 0 to 1 (alpha as given); sends nothing.
    void set_color(const color& value);
    // Type 18, et 12 to the target (none without one): the colour in ad, bd,
    // cd and whether the pick is final in b.
    void send_color_event(bool final_pick);
    // Hue in turns. Hues outside [-1/360, 1] are wrapped into [0, 1) first.
    static void hsv_to_rgb(color& rgb, double hue, double saturation, double value);
    // Writes hue, saturation and value into the first three components; a
    // colour without hue gets -1/360.
    static void rgb_to_hsv(color& hsv, double red, double green, double blue);
    static color get_preset_color(int32_t index);

    layout get_layout() const;
    // The zone of a press at p (relative to the picker) in the current layout.
    int32_t zone_at(const vector2i& p) const;
    // The preset zone (9 to 20) under a release at p, measured with the
    // fractional square size; 0 when none.
    int32_t preset_zone_at_release(const vector2i& p) const;

    int32_t c_id_ = invalid_id;
    std::string c_sid_;
    int32_t lb_id_ = invalid_id;
    std::string lb_sid_;
    // The picked colour (the item's own color_ is its first drawing colour,
    // which the picker leaves alone).
    color picked_color_{1, 1, 1, 1};
    color hsv_{0, 0, 1, 1};
    bool is_extended_ = true;
    int32_t drag_zone_ = zone_none;
    // The six bar numbers as last drawn (red, green, blue, hue, saturation, value).
    std::array<font_manager::text_data, 6> bar_texts_;

  private:
    void apply_zone(int32_t zone, const vector2i& p);
    void switch_layout();
    void recolor_linked_button();
};

} // namespace krel::kglui
