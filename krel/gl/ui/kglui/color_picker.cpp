#include "krel/gl/ui/kglui/color_picker.h"

#include "krel/gl/gfx.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{

const char* const source_file = "krel/gl/ui/kglui/color_picker_impl";

constexpr double pi = 3.141592654;

gl::gl_vertex_c4f_v2f vertex(const color& c, double alpha, double x, double y)
{
    return {float(c[0]), float(c[1]), float(c[2]), float(alpha), float(x), float(y)};
}

color hsv_color(double h, double s, double v)
{
    color c{0, 0, 0, 1};
    color_picker::hsv_to_rgb(c, h, s, v);
    return c;
}

// The lines of a string id written in line form, up to the closing line.
std::string read_text_lines(std::istream& is, const std::string& closing)
{
    if (is.peek() == '\r')
        is.get();
    if (is.peek() == '\n')
        is.get();
    std::string text;
    std::string line;
    bool first = true;
    bool closed = false;
    while (std::getline(is, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == closing)
        {
            closed = true;
            break;
        }
        if (!first)
            text += '\n';
        text += line;
        first = false;
    }
    report_assertion(closed, ("token == \"" + closing + "\"").c_str(), source_file, __LINE__);
    return text;
}

} // namespace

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

color_picker::layout color_picker::get_layout() const
{
    layout l;
    l.width = size_.x();
    l.d = (l.width - 20) / 2;
    l.bar_length = l.width * 0.5 - 20;
    l.square = double(l.width - 70) / 6.0;
    return l;
}

void color_picker::set_color(const color& value)
{
    picked_color_ = value;
    for (size_t k = 0; k < 3; ++k)
        picked_color_[k] = std::clamp(picked_color_[k], 0.0, 1.0);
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

color color_picker::get_preset_color(int32_t index)
{
    static const color presets[12] = {{1, 0, 0, 1},       {1, 1, 0, 1},       {0, 1, 0, 1},
                                      {0, 1, 1, 1},       {0, 0, 1, 1},       {1, 0, 1, 1},
                                      {0, 0, 0, 1},       {0.2, 0.2, 0.2, 1}, {0.4, 0.4, 0.4, 1},
                                      {0.6, 0.6, 0.6, 1}, {0.8, 0.8, 0.8, 1}, {1, 1, 1, 1}};
    if (index < 0 || index > 11)
        return {0, 0, 0, 1};
    return presets[index];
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
            // The channel holding the maximum is found on 8-bit values, red first.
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
    // Callers outside the picker may hand any number of turns: outside the
    // range the sectors cover, the hue is wrapped into one turn.
    if (!std::isfinite(hue))
        hue = 0.0;
    else if (hue < -1.0 / 360.0 || hue > 1.0)
        hue -= std::floor(hue);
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

// ----------------------------------------------------------------- drawing

void color_picker::draw_frame(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("color_picker::draw()");
    kglui_interface* root = kglui_interface::instance();
    gl::GFX* gfx = gl::GFX::instance();
    const layout l = get_layout();
    const double x0 = position.x();
    const double y0 = position.y();
    const double r = picked_color_[0], g = picked_color_[1], b = picked_color_[2];
    const double h = hsv_[0], s = hsv_[1], v = hsv_[2];
    const color white{1, 1, 1, 1};

    root->set_drawing_mode(4);

    // Swatch, filled then outlined.
    const double sw = l.width - 20;
    gfx->draw_vertex_array(std::vector<gl::gl_vertex_c4f_v2f>{vertex(picked_color_, alpha, x0 + 10, y0 + 10),
                                                               vertex(picked_color_, alpha, x0 + 10, y0 + 30),
                                                               vertex(picked_color_, alpha, x0 + 10 + sw, y0 + 10),
                                                               vertex(picked_color_, alpha, x0 + 10 + sw, y0 + 30)},
                           GL_TRIANGLE_STRIP);
    glLineWidth(1.0f);
    gfx->draw_vertex_array(std::vector<gl::gl_vertex_c4f_v2f>{vertex(white, alpha, x0 + 10, y0 + 10),
                                                               vertex(white, alpha, x0 + 10 + sw, y0 + 10),
                                                               vertex(white, alpha, x0 + 10 + sw, y0 + 30),
                                                               vertex(white, alpha, x0 + 10, y0 + 30)},
                           GL_LINE_LOOP);

    // Wheel: red straight below the centre, hue growing towards the left.
    const double d = l.d;
    const double cx = x0 + d + 10;
    const double cy = y0 + d + 40;
    if (d > 0)
    {
        std::vector<gl::gl_vertex_c4f_v2f> fan;
        fan.reserve(92);
        fan.push_back(vertex(hsv_color(0, 0, v), alpha, cx, cy));
        for (int a = 0; a < 360; a += 4)
        {
            const double rad = a * pi / 180.0;
            fan.push_back(vertex(hsv_color(a / 360.0, 1, v), alpha, cx - d * std::sin(rad), cy + d * std::cos(rad)));
        }
        fan.push_back(vertex(hsv_color(0, 1, v), alpha, cx, cy + d));
        gfx->draw_vertex_array(fan, GL_TRIANGLE_FAN);

        const double mx = cx - s * d * std::sin(2 * pi * h);
        const double my = cy + s * d * std::cos(2 * pi * h);
        const color black{0, 0, 0, 1};
        const double ma = 0.8 * alpha;
        glLineWidth(2.0f);
        gfx->draw_vertex_array(std::vector<gl::gl_vertex_c4f_v2f>{vertex(black, ma, mx - 2, my - 2),
                                                                   vertex(black, ma, mx + 2, my - 2),
                                                                   vertex(black, ma, mx + 2, my + 2),
                                                                   vertex(black, ma, mx - 2, my + 2)},
                               GL_LINE_LOOP);
    }
    root->set_draw_color(0, float(alpha), 1.0f, false);

    auto caret = [&](double tip_x, double tip_y)
    {
        glLineWidth(2.0f);
        gfx->draw_vertex_array(std::vector<gl::gl_vertex_c4f_v2f>{vertex(white, alpha, tip_x - 3, tip_y),
                                                                   vertex(white, alpha, tip_x, tip_y - 3),
                                                                   vertex(white, alpha, tip_x + 3, tip_y)},
                               GL_LINE_STRIP);
    };

    if (!is_extended_)
    {
        const double tx = x0 + l.width * 0.5;
        const double ty = y0 + 2 * d + 70;
        glLineWidth(2.0f);
        gfx->draw_vertex_array(std::vector<gl::gl_vertex_c4f_v2f>{vertex(white, alpha, tx - 6, ty - 6),
                                                                   vertex(white, alpha, tx, ty),
                                                                   vertex(white, alpha, tx + 6, ty - 6)},
                               GL_LINE_STRIP);
        glLineWidth(1.0f);
        root->set_drawing_mode(1);
        last_drawn_frame_ = root->frame_counter_;
        return;
    }

    const double L = l.bar_length;
    struct bar
    {
        double x, top;
        color left, right;
        double u;
        const char* prefix;
    };
    const double left_x = x0 + 10;
    const double right_x = x0 + 30 + L;
    const double row[3] = {y0 + 2 * d + 70, y0 + 2 * d + 100, y0 + 2 * d + 130};
    const bar bars[6] = {
        {left_x, row[0], {0, g, b, 1}, {1, g, b, 1}, r, "R : "},
        {left_x, row[1], {r, 0, b, 1}, {r, 1, b, 1}, g, "G : "},
        {left_x, row[2], {r, g, 0, 1}, {r, g, 1, 1}, b, "B : "},
        {right_x, row[0], {}, {}, h, "H : "},
        {right_x, row[1], hsv_color(h, 0, v), hsv_color(h, 1, v), s, "S : "},
        {right_x, row[2], hsv_color(h, s, 0), hsv_color(h, s, 1), v, "V : "},
    };
    for (size_t i = 0; i < 6; ++i)
    {
        const bar& br = bars[i];
        if (L > 0)
        {
            std::vector<gl::gl_vertex_c4f_v2f> strip;
            if (i == 3)
            {
                static const color corners[7] = {{1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 1, 1},
                                                 {0, 0, 1, 1}, {1, 0, 1, 1}, {1, 0, 0, 1}};
                for (int k = 0; k <= 6; ++k)
                {
                    const double x = br.x + L * k / 6.0;
                    strip.push_back(vertex(corners[k], alpha, x, br.top));
                    strip.push_back(vertex(corners[k], alpha, x, br.top + 10));
                }
            }
            else
            {
                strip = {vertex(br.left, alpha, br.x, br.top), vertex(br.left, alpha, br.x, br.top + 10),
                         vertex(br.right, alpha, br.x + L, br.top), vertex(br.right, alpha, br.x + L, br.top + 10)};
            }
            gfx->draw_vertex_array(strip, GL_TRIANGLE_STRIP);
            caret(br.x + L * br.u, br.top + 13);
        }
        char number[32];
        std::snprintf(number, sizeof number, "%.3f", br.u);
        root->draw_text(bar_texts_[i], float(br.x), float(br.top - 1), std::string(br.prefix) + number,
                        float(alpha), font_);
        root->set_drawing_mode(4);
    }

    const double z = l.square;
    if (z > 0)
        for (int k = 0; k < 12; ++k)
        {
            const int column = k % 6;
            const double top = k < 6 ? y0 + 2 * d + 130 + 3 * z : y0 + 2 * d + 140 + 4 * z;
            const double left = x0 + 10 + column * (z + 10);
            const color c = get_preset_color(k);
            gfx->draw_vertex_array(std::vector<gl::gl_vertex_c4f_v2f>{vertex(c, alpha, left, top),
                                                                       vertex(c, alpha, left, top + z),
                                                                       vertex(c, alpha, left + z, top),
                                                                       vertex(c, alpha, left + z, top + z)},
                                   GL_TRIANGLE_STRIP);
        }
    glLineWidth(1.0f);
    root->set_drawing_mode(1);
    last_drawn_frame_ = root->frame_counter_;
}

// ------------------------------------------------------------------- mouse

int32_t color_picker::zone_at(const vector2i& p) const
{
    const int32_t w = size_.x();
    const int32_t d = (w - 20) / 2;
    const int32_t x = p.x();
    const int32_t y = p.y();
    if (std::abs(x - d - 10) <= d && std::abs(y - d - 40) <= d)
        return zone_wheel;
    const int32_t half = w / 2;
    if (half - 8 <= x && x <= half + 8 && 2 * d + 62 <= y && y <= 2 * d + 70)
        return zone_switch;
    if (!is_extended_)
        return zone_none;
    const int32_t rows[3] = {2 * d + 70, 2 * d + 100, 2 * d + 130};
    for (int32_t k = 0; k < 3; ++k)
        if (rows[k] <= y && y <= rows[k] + 13)
        {
            if (9 < x && x <= half - 10)
                return zone_red + k;
            if (half + 10 <= x && x <= 2 * half - 10)
                return zone_hue + k;
        }
    const int32_t a = (w - 70) / 6;
    for (int32_t r = 0; r < 2; ++r)
    {
        const int32_t top = r == 0 ? 2 * d + 3 * a + 130 : 2 * d + 4 * a + 140;
        if (y < top || y > top + a)
            continue;
        for (int32_t i = 0; i < 6; ++i)
        {
            const int32_t left = 10 + i * (a + 10);
            if (left <= x && x <= left + a)
                return zone_first_preset + 6 * r + i;
        }
    }
    return zone_none;
}

int32_t color_picker::preset_zone_at_release(const vector2i& p) const
{
    const layout l = get_layout();
    const double z = l.square;
    const double x = p.x();
    const double y = p.y();
    for (int32_t r = 0; r < 2; ++r)
    {
        const double top = r == 0 ? 2.0 * l.d + 3 * z + 130 : 2.0 * l.d + 4 * z + 140;
        if (y < top || y > top + z)
            continue;
        for (int32_t i = 0; i < 6; ++i)
        {
            const double left = i * (z + 10) + 10;
            if (left <= x && x <= left + z)
                return zone_first_preset + 6 * r + i;
        }
    }
    return zone_none;
}

void color_picker::apply_zone(int32_t zone, const vector2i& p)
{
    const layout l = get_layout();
    const double x = p.x();
    const double y = p.y();
    if (zone == zone_wheel)
    {
        // A picker too narrow for a wheel has nothing to pick on.
        if (l.d <= 0)
            return;
        const double d = l.d;
        const double dx = x - d - 10;
        const double dy = y - d - 40;
        const double distance = std::sqrt(dx * dx + dy * dy);
        const double saturation = distance <= d ? distance / d : 1.0;
        double theta = 0.0;
        if (std::abs(dx) > 0)
        {
            theta = std::atan(dy / dx) + 1.570796327;
            if (dx > 0)
                theta += 3.141592654;
        }
        else
            theta = dy < 0 ? 3.141592654 : 0.0;
        const double hue = theta / 6.283185307;
        hsv_to_rgb(picked_color_, hue, saturation, hsv_[2]);
        hsv_[0] = hue;
        hsv_[1] = saturation;
        return;
    }
    if (zone < zone_red || zone > zone_value)
        return;
    // Narrower than 41 pixels the bars have no length: nothing to set.
    const double bar = l.bar_length;
    if (bar <= 0)
        return;
    if (zone <= zone_blue)
    {
        const double u = std::clamp((x - 10) / bar, 0.0, 1.0);
        picked_color_[size_t(zone - zone_red)] = u;
        rgb_to_hsv(hsv_, picked_color_[0], picked_color_[1], picked_color_[2]);
        return;
    }
    const double u = std::clamp((x - 30 - bar) / bar, 0.0, 1.0);
    hsv_[size_t(zone - zone_hue)] = u;
    hsv_to_rgb(picked_color_, hsv_[0], hsv_[1], hsv_[2]);
}

void color_picker::switch_layout()
{
    is_extended_ = !is_extended_;
    set_size(140, is_extended_ ? 360 : 200);
    if (parent_ != nullptr)
        parent_->update_size();
}

void color_picker::recolor_linked_button()
{
    if (lb_id_ == invalid_id)
        return;
    item* button = kglui_interface::instance()->find_item_by_id_and_name(lb_id_, lb_sid_, item_type::button);
    if (button != nullptr)
        button->set_colors(picked_color_, picked_color_);
}

bool color_picker::on_mouse(const mouse_event& state)
{
    const vector2i p = state.position_in_item;
    if (state.type == 0)
    {
        drag_zone_ = zone_at(p);
        apply_zone(drag_zone_, p);
    }
    else if (state.type == 1)
    {
        if (drag_zone_ == zone_switch && zone_at(p) == zone_switch)
            switch_layout();
        else if (drag_zone_ >= zone_first_preset && drag_zone_ <= zone_last_preset &&
                 preset_zone_at_release(p) == drag_zone_)
        {
            const color preset = get_preset_color(drag_zone_ - zone_first_preset);
            for (size_t k = 0; k < 3; ++k)
                picked_color_[k] = preset[k];
            rgb_to_hsv(hsv_, picked_color_[0], picked_color_[1], picked_color_[2]);
        }
        drag_zone_ = zone_none;
    }
    else
        apply_zone(drag_zone_, p);
    send_color_event(state.type == 1);
    recolor_linked_button();
    return true;
}

// --------------------------------------------------------------------- XML

std::ostream& color_picker::write(std::ostream& os) const
{
    os << "<color_picker>\n";
    os << "<color_picker_item> ";
    item::write(os);
    os << " </color_picker_item> ";
    os << "<c_id> " << c_id_ << " </c_id> ";
    os << "<c_sid>\n" << c_sid_ << "\n</c_sid>\n";
    os << "<lb_id> " << lb_id_ << " </lb_id> ";
    os << "<lb_sid>\n" << lb_sid_ << "\n</lb_sid>\n";
    os << "<is_extended> " << (is_extended_ ? 1 : 0) << " </is_extended> ";
    os << "</color_picker>\n";
    return os;
}

void color_picker::read(std::istream& is)
{
    if (!open_block(is, "<color_picker>"))
        return;
    std::string token;
    while (is >> token && token != "</color_picker>")
    {
        if (token == "<color_picker_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</color_picker_item>", source_file);
        }
        else if (token == "<c_id>")
        {
            is >> c_id_;
            expect_closing_tag(is, "</c_id>", source_file);
        }
        else if (token == "<lb_id>")
        {
            is >> lb_id_;
            expect_closing_tag(is, "</lb_id>", source_file);
        }
        else if (token == "<c_sid>")
            c_sid_ = read_text_lines(is, "</c_sid>");
        else if (token == "<lb_sid>")
            lb_sid_ = read_text_lines(is, "</lb_sid>");
        // Anything else, the layout flag included, is passed over: a picker
        // read back keeps its current layout.
    }
    report_assertion(token == "</color_picker>", "token == \"</color_picker>\"", source_file, __LINE__);
}

} // namespace krel::kglui
