#include "krel/gl/gl_debug_group.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

#include <GL/glew.h>
#include <algorithm>
#include <istream>
#include <ostream>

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
    gl::debug_group_scope group("line::on_draw()");
    const vector2i size = get_size();
    const float t = line_width_;
    const color c = auto_colors_ ? interface_color() : color_;
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    if (vertical_)
    {
        left = float(position.x()) + (float(size.x()) - t) * 0.5f;
        right = left + t;
        top = float(position.y());
        bottom = float(position.y() + size.y());
    }
    else
    {
        left = float(position.x());
        right = float(position.x() + size.x());
        top = float(position.y()) + (float(size.y()) - t) * 0.5f;
        bottom = top + t;
    }
    fill_rect(left, top, right, bottom, c, 3, alpha, 1.0f);
    if (!manipulable_ || vertical_ || !show_grip_)
        return;
    const GLboolean smooth = glIsEnabled(GL_POINT_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glPointSize(2.0f * kglui_interface::instance()->zui_zoom);
    const float y0 = bottom + 2.0f;
    const float middle = float(position.x() + size.x() / 2);
    glBegin(GL_POINTS);
    for (float dx : {-4.0f, 0.0f, 4.0f})
        glVertex2f(middle + dx, y0);
    glEnd();
    if (!smooth)
        glDisable(GL_POINT_SMOOTH);
}

void line::drag_step(const vector2i& position)
{
    const vector2i moved = position - drag_origin_;
    drag_origin_ = position;
    event e;
    e.type = get_type();
    e.et = 8;
    e.id = id_;
    e.s_id = string_id_;
    e.ad = vertical_ ? double(moved.x()) : 0.0;
    e.bd = vertical_ ? 0.0 : double(moved.y());
    send_event(std::move(e));
}

bool line::on_mouse(const mouse_event& state)
{
    if (state.button != 0)
        return false;
    switch (state.type)
    {
    case 0:
        if (manipulable_)
        {
            dragging_ = true;
            drag_origin_ = state.position;
        }
        return true;
    case 3:
        if (dragging_)
            drag_step(state.position);
        return true;
    case 1:
        if (dragging_)
        {
            drag_step(state.position);
            dragging_ = false;
        }
        return true;
    case 4:
        if (manipulable_)
        {
            event e;
            e.type = get_type();
            e.et = 5;
            e.id = id_;
            e.s_id = string_id_;
            send_event(std::move(e));
        }
        return true;
    default:
        return false;
    }
}

std::ostream& line::write(std::ostream& os) const
{
    os << "<line>\n";
    os << "<line_item> ";
    item::write(os);
    os << " </line_item> ";
    os << "<vertical> " << (vertical_ ? 1 : 0) << " </vertical> ";
    os << "<line_width> " << line_width_ << " </line_width> ";
    os << "<manipulable> " << (manipulable_ ? 1 : 0) << " </manipulable> ";
    os << "</line>\n";
    return os;
}

void line::read(std::istream& is)
{
    if (!open_block(is, "<line>"))
        return;
    constexpr const char* source = "krel/gl/ui/kglui/line_impl";
    std::string token;
    while (is >> token && token != "</line>")
    {
        if (token == "<line_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</line_item>", source);
        }
        else if (token == "<vertical>")
        {
            is >> vertical_;
            expect_closing_tag(is, "</vertical>", source);
        }
        else if (token == "<line_width>")
        {
            is >> line_width_;
            expect_closing_tag(is, "</line_width>", source);
        }
        else if (token == "<manipulable>")
        {
            is >> manipulable_;
            expect_closing_tag(is, "</manipulable>", source);
        }
    }
    report_assertion(token == "</line>", "token == \"</line>\"", source, __LINE__);
}

} // namespace krel::kglui
