#include "krel/gl/splines/curve_interface.h"

#include "krel/gl/gfx.h"
#include "krel/gl/gl_tools.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/krel_assert.h"

#include <GL/glew.h>
#include <cmath>
#include <ostream>

namespace krel::gl::splines
{

namespace
{

constexpr int32_t dimension = 2;

bool differ(const math::vector2d& a, const math::vector2d& b)
{
    return a.x() != b.x() || a.y() != b.y();
}

double finite_or_zero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

bool control_point::operator!=(const control_point& other) const
{
    return differ(position, other.position) || differ(ease_in, other.ease_in) || differ(ease_out, other.ease_out) ||
           differ(draw_ease_in, other.draw_ease_in) || differ(draw_ease_out, other.draw_ease_out) ||
           ease_angle != other.ease_angle || selected != other.selected || id != other.id ||
           show_ease_in != other.show_ease_in || show_ease_out != other.show_ease_out || active != other.active ||
           interpolation_type != other.interpolation_type;
}

control_point to_control_point(const curve_control_point& point)
{
    control_point p;
    p.position = {point.x, point.y};
    p.ease_in = {point.in_x, point.in_y};
    p.ease_out = {point.out_x, point.out_y};
    p.draw_ease_in = {point.extra[0], point.extra[1]};
    p.draw_ease_out = {point.extra[2], point.extra[3]};
    p.ease_angle = point.angle;
    p.selected = point.flags_a != 0;
    p.interpolation_type = point.flags_b;
    p.id = point.link;
    p.show_ease_in = point.enabled[0] != 0;
    p.show_ease_out = point.enabled[1] != 0;
    p.active = point.enabled[2] != 0;
    return p;
}

std::vector<control_point> to_control_points(const std::vector<curve_control_point>& points)
{
    std::vector<control_point> result;
    result.reserve(points.size());
    for (const curve_control_point& p : points)
        result.push_back(to_control_point(p));
    return result;
}

std::ostream& write_vec2_element(std::ostream& os, const std::string& name, const math::vector2d& value)
{
    os << "<" << name << ">\n"
       << finite_or_zero(value.x()) << " " << finite_or_zero(value.y()) << "\n</" << name << ">\n";
    return os;
}

math::vector2d curve_interface::bezier(const control_point& a, const control_point& b, double t)
{
    const double u = 1.0 - t;
    const double w0 = u * u * u;
    const double w1 = 3 * u * u * t;
    const double w2 = 3 * u * t * t;
    const double w3 = t * t * t;
    return {w0 * a.position.x() + w1 * a.ease_out.x() + w2 * b.ease_in.x() + w3 * b.position.x(),
            w0 * a.position.y() + w1 * a.ease_out.y() + w2 * b.ease_in.y() + w3 * b.position.y()};
}

int32_t curve_interface::sample_count(size_t segment, double sample_scale) const
{
    if (segment + 1 >= control_points_.size())
        return 0;
    const math::vector2d d = control_points_[segment + 1].position - control_points_[segment].position;
    const double scaled = std::sqrt(d.x() * d.x() + d.y() * d.y()) * sample_scale;
    // Points far apart, or not numbers at all, must not ask for a vast or
    // undefined number of vertices.
    if (!(scaled < double(max_samples)))
        return std::isnan(scaled) ? min_samples : max_samples;
    const int32_t n = int32_t(scaled);
    return n < 5 ? min_samples : n;
}

std::vector<math::vector2d> curve_interface::segment_vertices(size_t segment, double sample_scale) const
{
    std::vector<math::vector2d> vertices;
    const int32_t n = sample_count(segment, sample_scale);
    if (n == 0)
        return vertices;
    const control_point& a = control_points_[segment];
    const control_point& b = control_points_[segment + 1];
    vertices.reserve(size_t(n) + 1);
    for (int32_t j = 0; j < n; ++j)
    {
        math::vector2d v = bezier(a, b, double(j) / n);
        if (a.interpolation_type == 2)
            v.y() = a.position.y();
        vertices.push_back(v);
    }
    if (segment + 2 == control_points_.size())
        vertices.push_back(b.position);
    return vertices;
}

void curve_interface::draw(double red, double green, double blue, double line_width_factor, bool draw_points,
                           bool draw_handles, float alpha, double sample_scale, double zoom) const
{
    if (control_points_.size() < 2)
        return;
    report_assertion(dimension == 2 || dimension == 3, "dimension_t == 2 || dimension_t == 3",
                     "krel/gl/splines/curve_interface", __LINE__);
    state_keeper keep_width(gs_line_width);
    state_keeper keep_size(gs_point_size);
    state_keeper keep_colour(gs_current_color);
    state_keeper keep_multisample(gs_multisample);
    state_keeper keep_line_smooth(gs_line_smooth);
    state_keeper keep_point_smooth(gs_point_smooth);
    glDisable(GL_MULTISAMPLE);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glLineWidth(float(zoom * line_width_factor));
    GFX* gfx = GFX::instance();

    std::vector<gl_vertex_v3f> strip;
    gl_vertex_v3f joint{};
    for (size_t i = 0; i + 1 < control_points_.size(); ++i)
    {
        const bool both_active = control_points_[i].active && control_points_[i + 1].active;
        if (both_active)
            glColor4f(float(red), float(green), float(blue), alpha);
        else
            glColor4f(0.0f, 1.0f, 1.0f, alpha);
        strip.clear();
        if (i > 0)
            strip.push_back(joint);
        for (const math::vector2d& v : segment_vertices(i, sample_scale))
            strip.push_back({float(v.x()), float(v.y()), 0.0f});
        joint = strip.back();
        gfx->draw_vertex_array(strip, GL_LINE_STRIP);
    }

    const size_t count = control_points_.size();
    auto shows_in = [&](size_t i)
    { return i > 0 && control_points_[i - 1].active && control_points_[i].show_ease_in; };
    auto shows_out = [&](size_t i)
    { return i + 1 < count && control_points_[i + 1].active && control_points_[i].show_ease_out; };
    if (draw_handles)
    {
        glColor4f(0.5f, 0.3f, 0.0f, alpha);
        glLineWidth(float(zoom));
        std::vector<gl_vertex_v3f> lines;
        for (size_t i = 0; i < count; ++i)
        {
            const control_point& p = control_points_[i];
            if (!p.selected || !p.active)
                continue;
            if (shows_in(i))
            {
                lines.push_back({float(p.position.x()), float(p.position.y()), 0.0f});
                lines.push_back({float(p.draw_ease_in.x()), float(p.draw_ease_in.y()), 0.0f});
            }
            if (shows_out(i))
            {
                lines.push_back({float(p.draw_ease_out.x()), float(p.draw_ease_out.y()), 0.0f});
                lines.push_back({float(p.position.x()), float(p.position.y()), 0.0f});
            }
        }
        gfx->draw_vertex_array(lines, GL_LINES);
    }
    if (draw_points)
    {
        glPointSize(float(zoom * 7));
        std::vector<gl_vertex_c4f_v3f> points;
        auto put = [&](const math::vector2d& at, float r, float g, float b)
        { points.push_back({r, g, b, alpha, float(at.x()), float(at.y()), 0.0f}); };
        for (size_t i = 0; i < count; ++i)
        {
            const control_point& p = control_points_[i];
            if (p.selected)
                put(p.position, 1.0f, 0.0f, 0.0f);
            else
                put(p.position, 0.1f, 0.2f, 0.8f);
            if (!p.selected)
                continue;
            if (shows_in(i))
                put(p.draw_ease_in, 1.0f, 0.7f, 0.0f);
            if (shows_out(i))
                put(p.draw_ease_out, 1.0f, 0.7f, 0.0f);
        }
        gfx->draw_vertex_array(points, GL_POINTS);
    }
}

math::vector2d curve_interface::evaluate(double x) const
{
    for (size_t i = 0; i + 1 < control_points_.size(); ++i)
    {
        const control_point& a = control_points_[i];
        const control_point& b = control_points_[i + 1];
        if (a.position.x() <= x && x < b.position.x())
        {
            const double t = find_parameter(a, b, 0.0, 1.0, x, 0.001);
            if (t >= 0)
                return bezier(a, b, t);
            return {-1.0, -1.0};
        }
    }
    return {-1.0, -1.0};
}

double curve_interface::find_parameter(const control_point& a, const control_point& b, double t, double previous,
                                       double x, double tolerance)
{
    if (x < a.position.x() || x > b.position.x())
        return -1.0;
    // Halving ends after a bounded number of steps: on a segment whose x is
    // not monotone the tolerance may never be met.
    for (int32_t k = 0; k <= max_halvings; ++k)
    {
        const double d = bezier(a, b, t).x() - x;
        if (std::abs(d) < tolerance)
            return t;
        const double step = std::abs(t - previous) / 2;
        previous = t;
        t = d < 0 ? t + step : t - step;
    }
    return -1.0;
}

void curve_interface::find_nearest(const math::vector2d& p, int32_t& index, int32_t& part) const
{
    double best = 1000.0;
    int32_t found = -1;
    for (size_t i = 0; i < control_points_.size(); ++i)
    {
        const control_point& c = control_points_[i];
        const math::vector2d* candidates[3] = {&c.position, &c.ease_in, &c.ease_out};
        for (int32_t k = 0; k < 3; ++k)
        {
            const math::vector2d d = *candidates[k] - p;
            const double distance = std::sqrt(d.x() * d.x() + d.y() * d.y());
            if (distance < best)
            {
                best = distance;
                found = int32_t(i);
                part = k;
            }
        }
    }
    index = best > 0.01 ? -1 : found;
}

std::vector<control_point>::iterator curve_interface::erase(std::vector<control_point>::iterator where)
{
    return control_points_.erase(where);
}

void curve_interface::write(std::ostream& os) const
{
    os << "<curve_interface>\n";
    os << "<control_points_size> " << control_points_.size() << "</control_points_size>\n";
    for (const control_point& p : control_points_)
    {
        os << "<control_point_iter> " << "<control_point>\n";
        write_vec2_element(os, "position", p.position) << "\n";
        write_vec2_element(os, "ease_in", p.ease_in) << "\n";
        write_vec2_element(os, "ease_out", p.ease_out) << "\n";
        write_vec2_element(os, "draw_ease_in", p.draw_ease_in) << "\n";
        write_vec2_element(os, "draw_ease_out", p.draw_ease_out) << "\n";
        os << "<ease_angle>\n" << p.ease_angle << "\n</ease_angle>\n\n";
        os << "<selected>\n" << (p.selected ? 1 : 0) << "\n</selected>\n\n";
        os << "<interpolation_type>\n" << p.interpolation_type << "\n</interpolation_type>\n\n";
        os << "<id>\n" << p.id << "\n</id>\n\n";
        os << "</control_point>\n" << " </control_point_iter>\n";
    }
    os << "</curve_interface>\n";
}

} // namespace krel::gl::splines
