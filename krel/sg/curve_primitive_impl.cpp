#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/sg/curve_primitive.h"
#include "krel/sg/sg_xml.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

namespace krel::sg
{

namespace
{

using math::matrix_3x3;
using math::vector3d;

constexpr const char* source_file = "krel/sg/curve_primitive_impl";
constexpr int samples_per_segment = 20;
constexpr double pi = 3.14159265358979323846;

double norm(const vector3d& v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
}

vector3d normalised(const vector3d& v)
{
    const double l = norm(v);
    return l > 0.0 ? v * (1.0 / l) : v;
}

vector3d cross(const vector3d& a, const vector3d& b)
{
    return {a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()};
}

matrix_3x3 identity3()
{
    matrix_3x3 m;
    m.set_identity();
    return m;
}

matrix_3x3 rotation_z(double degrees)
{
    const double a = degrees * pi / 180.0, c = std::cos(a), s = std::sin(a);
    return matrix_3x3{{c, -s, 0, s, c, 0, 0, 0, 1}};
}

matrix_3x3 rotation_y(double degrees)
{
    const double a = degrees * pi / 180.0, c = std::cos(a), s = std::sin(a);
    return matrix_3x3{{c, 0, s, 0, 1, 0, -s, 0, c}};
}

matrix_3x3 da_rotation(int32_t da)
{
    switch (da)
    {
    case 1:
        return rotation_z(-90);
    case 2:
        return rotation_y(90);
    case 3:
        return rotation_z(180);
    case 4:
        return rotation_z(90);
    case 5:
        return rotation_y(-90);
    default:
        return identity3();
    }
}

struct segment_controls
{
    vector3d p0, p1, p2, p3;
};

} // namespace

vector3d bezier(const vector3d& p0, const vector3d& p1, const vector3d& p2, const vector3d& p3, double t)
{
    const double u = 1.0 - t;
    return p0 * (u * u * u) + p1 * (3.0 * u * u * t) + p2 * (3.0 * u * t * t) + p3 * (t * t * t);
}

curve_primitive::curve_primitive(const std::string& model_name) : primitive(model_name) {}

std::vector<curve_point> curve_primitive::get_curve_points() const
{
    std::vector<curve_point> points;
    for (const pointer& child : children_)
    {
        curve_point c;
        c.position = child->transform_point({}, true);
        c.in_control = c.out_control = c.position;
        c.selected = child->sel_;
        if (child->children_.size() >= 2)
        {
            c.in_control = child->children_[0]->transform_point({}, true);
            c.out_control = child->children_[1]->transform_point({}, true);
            c.selected = c.selected || child->children_[0]->sel_ || child->children_[1]->sel_;
        }
        c.in_handle = c.in_control;
        c.out_handle = c.out_control;
        c.reserved = pi;
        points.push_back(c);
    }
    return points;
}

curve_primitive::evaluation curve_primitive::evaluate(double x) const
{
    evaluation result;
    result.frame = identity3();
    const std::vector<curve_point> points = get_curve_points();
    if (points.empty())
        return result;
    result.point = points[0].position;
    if (points.size() == 1)
        return result;
    x = std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0);

    std::vector<segment_controls> segments;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        segments.push_back(
            {points[i].position, points[i].out_control, points[i + 1].in_control, points[i + 1].position});
    // Running lengths at the samples of each segment, then the end.
    std::vector<std::vector<double>> tables;
    vector3d previous = points[0].position;
    double total = 0.0;
    for (const segment_controls& s : segments)
    {
        std::vector<double> table;
        for (int k = 0; k < samples_per_segment; ++k)
        {
            const vector3d sample = bezier(s.p0, s.p1, s.p2, s.p3, double(k) / samples_per_segment);
            total += norm(sample - previous);
            previous = sample;
            table.push_back(total);
        }
        tables.push_back(table);
    }
    total += norm(points.back().position - previous);
    tables.push_back({total});
    // A path that does not go anywhere has no direction (its samples may
    // still differ by rounding).
    if (!(total > 1e-12))
        return result;

    vector3d ahead = result.point;
    bool found = false;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const double start = tables[i][0] / total, end = tables[i + 1][0] / total;
        if (x < start || x > end)
            continue;
        for (int k = 0; k < samples_per_segment; ++k)
        {
            const double a = tables[i][size_t(k)] / total;
            const double b =
                (k + 1 < samples_per_segment ? tables[i][size_t(k + 1)] : tables[i + 1][0]) / total;
            if (a <= x && x <= b && a != b)
            {
                const double t = (k + (x - a) / (b - a)) / samples_per_segment;
                const segment_controls& s = segments[i];
                result.point = bezier(s.p0, s.p1, s.p2, s.p3, t);
                ahead = bezier(s.p0, s.p1, s.p2, s.p3, t + 0.01);
                result.segment = int32_t(i);
                found = true;
                break;
            }
        }
    }
    if (!found)
        return result;

    const vector3d d = normalised(ahead - result.point);
    if (norm(d) == 0.0)
        return result;
    const vector3d s = std::fabs(std::fabs(d.y()) - 1.0) < 2.220446049250313e-16
                           ? vector3d(0.0, 0.0, 1.0)
                           : normalised(vector3d(-d.z(), 0.0, d.x()));
    const vector3d u = normalised(cross(s, d));
    matrix_3x3 frame;
    for (int r = 0; r < 3; ++r)
    {
        frame(r, 0) = d.data_[r];
        frame(r, 1) = u.data_[r];
        frame(r, 2) = s.data_[r];
    }
    result.frame = frame * da_rotation(da);
    return result;
}

void draw_curve(const std::vector<curve_point>& points, const std::array<float, 3>& c, float width_factor,
                bool show_points, bool show_handles, float alpha, double samples_per_unit)
{
    const size_t n = points.size();
    if (n < 2)
        return;
    gl::GFX* gfx = gl::GFX::instance();
    gfx->clear_depth();
    gl::state_keeper line_width(gl::gs_line_width);
    gl::state_keeper point_size(gl::gs_point_size);
    gl::state_keeper colour(gl::gs_current_color);
    gl::state_keeper multisample(gl::gs_multisample);
    gl::state_keeper line_smooth(gl::gs_line_smooth);
    gl::state_keeper point_smooth(gl::gs_point_smooth);
    gfx->set_multisample(false);
    gfx->set_line_smooth(true);
    gfx->set_point_smooth(true);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    // The toolkit's scale factor is 1 until the toolkit sets one.
    const float g = 1.0f;
    gfx->set_line_width(g * width_factor);
    const auto vertex = [](const vector3d& p) {
        return gl::gl_vertex_v3f{float(p.x()), float(p.y()), float(p.z())};
    };

    std::vector<gl::gl_vertex_v3f> strip;
    for (size_t i = 0; i + 1 < n; ++i)
    {
        const curve_point& a = points[i];
        const curve_point& b = points[i + 1];
        const int m = int(norm(b.position - a.position) * samples_per_unit);
        const int samples = m < 5 ? 4 : m;
        if (a.enabled && b.enabled)
            gfx->set_color(c[0], c[1], c[2], alpha);
        else
            gfx->set_color(0.0f, 1.0f, 1.0f, alpha);
        const auto sample = [&](double t)
        {
            const vector3d p = bezier(a.position, a.out_control, b.in_control, b.position, t);
            return a.interpolation == 2 ? vector3d(p.x(), a.position.y(), p.z()) : p;
        };
        for (int j = 0; j < samples; ++j)
            strip.push_back(vertex(sample(double(j) / samples)));
        if (i + 2 == n)
            strip.push_back(vertex(b.position));
        gfx->draw_vertex_array(strip, GL_LINE_STRIP);
        strip = {strip.back()};
    }

    const auto in_shown = [&](size_t i)
    { return i > 0 && points[i - 1].enabled && points[i].in_handle_enabled; };
    const auto out_shown = [&](size_t i)
    { return i + 1 < n && points[i + 1].enabled && points[i].out_handle_enabled; };
    if (show_handles)
    {
        gfx->clear_depth();
        gfx->set_color(0.5f, 0.3f, 0.0f, alpha);
        gfx->set_line_width(g);
        std::vector<gl::gl_vertex_v3f> lines;
        for (size_t i = 0; i < n; ++i)
        {
            if (!points[i].selected || !points[i].enabled)
                continue;
            if (in_shown(i))
                lines.insert(lines.end(), {vertex(points[i].position), vertex(points[i].in_handle)});
            if (out_shown(i))
                lines.insert(lines.end(), {vertex(points[i].out_handle), vertex(points[i].position)});
        }
        gfx->draw_vertex_array(lines, GL_LINES);
    }
    if (show_points)
    {
        gfx->set_point_size(g * 7.0f);
        std::vector<gl::gl_vertex_c4f_v3f> dots;
        for (size_t i = 0; i < n; ++i)
        {
            const vector3d& p = points[i].position;
            const float x = float(p.x()), y = float(p.y()), z = float(p.z());
            if (points[i].selected)
                dots.push_back({1.0f, 0.0f, 0.0f, alpha, x, y, z});
            else
                dots.push_back({0.1f, 0.2f, 0.8f, alpha, x, y, z});
            if (!points[i].selected)
                continue;
            for (const bool in : {true, false})
                if (in ? in_shown(i) : out_shown(i))
                {
                    const vector3d& h = in ? points[i].in_handle : points[i].out_handle;
                    dots.push_back({1.0f, 0.7f, 0.0f, alpha, float(h.x()), float(h.y()), float(h.z())});
                }
        }
        gfx->draw_vertex_array(dots, GL_POINTS);
    }
}

void curve_primitive::render(const render_options& options)
{
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper depth_test(gl::gs_depth_test);
    gl::state_keeper point_size(gl::gs_point_size);
    gl::state_keeper blend(gl::gs_blend);
    gfx->set_depth_test(false);
    gfx->set_point_size(4.0f);
    gfx->set_blend(true);
    gfx->push_modelview(false);
    if (options.apply_world_matrix)
        gl_mult_matrix(true);
    gfx->set_color(0.0f, 1.0f, 0.0f, 1.0f);
    gfx->draw_vertex_array(std::vector<gl::gl_vertex_v3f>{{0.0f, 0.0f, 0.0f}}, GL_POINTS);
    gfx->pop_modelview();

    draw_curve(get_curve_points(), {1.0f, 1.0f, 0.0f}, 3.0f, true, true, 1.0f, 20.0);

    gl::state_keeper marked_size(gl::gs_point_size);
    gfx->set_point_size(10.0f);
    const evaluation e = evaluate(ct);
    gfx->set_color(0.0f, 0.0f, 1.0f, 1.0f);
    const float px = float(e.point.x()), py = float(e.point.y()), pz = float(e.point.z());
    gfx->draw_vertex_array(std::vector<gl::gl_vertex_v3f>{{px, py, pz}}, GL_POINTS);
    for (int column = 0; column < 3; ++column)
    {
        gfx->set_color(column == 0 ? 1.0f : 0.0f, column == 1 ? 1.0f : 0.0f, column == 2 ? 1.0f : 0.0f, 1.0f);
        const vector3d end(e.point.x() + e.frame(0, column), e.point.y() + e.frame(1, column),
                           e.point.z() + e.frame(2, column));
        gfx->draw_line_3d(e.point, end);
    }
}

void curve_primitive::load(std::istream& is)
{
    if (!xml::read_open_tag(is, "<curve_primitive>"))
        return;
    std::string token;
    while (is >> token && token != "</curve_primitive>")
    {
        if (token == "<base>")
        {
            primitive::load(is);
            xml::check_close(is, "</base>", source_file);
        }
        else if (token == "<ct>")
        {
            double value = 0.0;
            if (is >> value)
                ct = value;
            xml::check_close(is, "</ct>", source_file);
        }
        else if (token == "<da>")
        {
            int32_t value = 0;
            if (is >> value)
                da = value;
            xml::check_close(is, "</da>", source_file);
        }
    }
    xml::check_token(token, "</curve_primitive>", source_file);
}

std::ostream& curve_primitive::save(std::ostream& os, bool with_children) const
{
    os << "<curve_primitive>\n<base>\n";
    primitive::save(os, with_children);
    os << "</base>\n<ct>\n";
    xml::write_double(os, ct);
    os << "\n\n</ct>\n<da>\n" << da << "\n\n</da>\n\n</curve_primitive>\n";
    return os;
}

} // namespace krel::sg
