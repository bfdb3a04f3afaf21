#include "krel/gl/ui/kglui/line.h"

#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"

#include <algorithm>

namespace krel::kglui
{

namespace
{

constexpr int32_t resize_west_east_cursor = 32644;
constexpr int32_t resize_north_south_cursor = 32645;

} // namespace

line::line(const std::string& name, int32_t id) : item(name, id)
{
    set_size(120, 8);
}

line::line(int32_t width, int32_t height, float line_width, bool vertical, int32_t id)
    : item("", id), vertical_(vertical), line_width_(line_width)
{
    set_size(width, height);
}

line::line(const line& other) = default;

line::~line() = default;

int32_t line::get_type() const
{
    return item_type::line;
}

void line::set_vertical(bool vertical)
{
    vertical_ = vertical;
    if (manipulable_)
        cursor_ = vertical_ ? resize_west_east_cursor : resize_north_south_cursor;
}

void line::set_manipulable(bool on)
{
    manipulable_ = on;
    cursor_ = !on ? arrow_cursor : vertical_ ? resize_west_east_cursor : resize_north_south_cursor;
}

void line::on_draw(const vector2i& position, double alpha)
{
    const vector2i size = get_size();
    const float thickness = std::max(1.0f, line_width_);
    color c = color_;
    c[3] *= alpha;
    kglui_interface::instance()->set_draw_color(4, 1.0f, 1.0f, false);
    if (vertical_)
    {
        const float x = float(position.x()) + (float(size.x()) - thickness) * 0.5f;
        draw_color_quad(x, float(position.y()), x + thickness, float(position.y() + size.y()), c, c, c, c);
    }
    else
    {
        const float y = float(position.y()) + (float(size.y()) - thickness) * 0.5f;
        draw_color_quad(float(position.x()), y, float(position.x() + size.x()), y + thickness, c, c, c, c);
    }
}

} // namespace krel::kglui
