#include "krel/gl/ui/kglui/color_picker.h"

#include <algorithm>
#include <cmath>

namespace krel::kglui
{

color_picker::color_picker(std::string name, int32_t id) : item(name, id)
{
    rgb_to_hsv(hsv_, picked_color_[0], picked_color_[1], picked_color_[2]);
    hsv_[3] = 1.0;
    set_size(140, 320);
}

color_picker::~color_picker() = default;

int32_t color_picker::get_type() const
{
    return item_type::color_picker;
}

void color_picker::set_color(const color& value)
{
    picked_color_ = value;
    for (int k = 0; k < 3; ++k)
        picked_color_[size_t(k)] = std::clamp(picked_color_[size_t(k)], 0.0, 1.0);
    rgb_to_hsv(hsv_, picked_color_[0], picked_color_[1], picked_color_[2]);
}

void color_picker::send_color_event(bool final_pick)
{
    if (c_id_ == invalid_id)
        return;
    event e;
    e.type = item_type::color_picker;
    e.et = 12;
    e.id = c_id_;
    e.s_id = c_sid_;
    e.b = final_pick;
    e.ad = picked_color_[0];
    e.bd = picked_color_[1];
    e.cd = picked_color_[2];
    send_event(std::move(e));
}

void color_picker::rgb_to_hsv(color& hsv, double red, double green, double blue)
{
    const double v = std::max({red, green, blue});
    const double m = std::min({red, green, blue});
    double s = 0.0;
    double h = -1.0 / 360.0;
    if (v > 0.001)
    {
        s = (v - m) / v;
        if (s >= 0.001)
        {
            const int vi = int(v * 255 + 0.5);
            double degrees = 0.0;
            if (int(red * 255 + 0.5) == vi)
                degrees = (green - blue) / (v - m);
            else if (int(green * 255 + 0.5) == vi)
                degrees = (blue - red) / (v - m) + 2;
            else
                degrees = (red - green) / (v - m) + 4;
            degrees *= 60;
            if (degrees < 0)
                degrees += 360;
            if (degrees > 360)
                degrees -= 360;
            h = degrees / 360;
        }
    }
    hsv[0] = h;
    hsv[1] = s;
    hsv[2] = v;
}

void color_picker::hsv_to_rgb(color& rgb, double hue, double saturation, double value)
{
    if (saturation < 0.001)
    {
        rgb[0] = rgb[1] = rgb[2] = value;
        return;
    }
    double degrees = hue * 360;
    if (int(degrees + 0.5) == 360)
        degrees = 0;
    const int k = int(degrees) % 360;
    const double q = k / 60.0;
    const int sector = int(q);
    const double f = q - sector;
    const double p = (1 - saturation) * value;
    const double qq = (1 - f * saturation) * value;
    const double t = (1 - (1 - f) * saturation) * value;
    switch (sector)
    {
    case 0:
        rgb[0] = value, rgb[1] = t, rgb[2] = p;
        break;
    case 1:
        rgb[0] = qq, rgb[1] = value, rgb[2] = p;
        break;
    case 2:
        rgb[0] = p, rgb[1] = value, rgb[2] = t;
        break;
    case 3:
        rgb[0] = p, rgb[1] = qq, rgb[2] = value;
        break;
    case 4:
        rgb[0] = t, rgb[1] = p, rgb[2] = value;
        break;
    default:
        rgb[0] = value, rgb[1] = p, rgb[2] = qq;
        break;
    }
}

} // namespace krel::kglui
