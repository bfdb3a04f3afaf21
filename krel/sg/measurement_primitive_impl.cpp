#include "krel/config_singleton_impl.h"
#include "krel/font/font_manager_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/measurement_primitive.h"
#include "krel/sg/sg_xml.h"
#include "krel/sg/window_projection.h"
#include "krel/string_utils.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "krel/sg/measurement_primitive_impl";
constexpr int32_t toggle_measurement_mode = 40;

// The label projection of one frame: the matrices and viewport captured
// before the switch to window pixels.
struct label_context
{
    double modelview[16];
    double projection[16];
    int32_t viewport[4];
    bool selected;
    double opacity;
};

void draw_text(const label_context& c, const math::vector3d& point, const std::string& text)
{
    // Starts off screen: a point on the eye plane keeps it there.
    double wx = 0.0, wy = 0.0, depth = -1.0;
    project_to_window(point, c.modelview, c.projection, c.viewport, wx, wy, depth);
    if (depth < 0.0 || depth > 1.0)
        return;
    font_manager* fonts = font_manager::instance();
    font_description font;
    font.name = fonts->default_font_name_;
    font.size = fonts->default_font_size_;
    const double w = fonts->get_text_width(text, font);
    const double height = c.viewport[3] + c.viewport[1];
    gl::GFX* gfx = gl::GFX::instance();
    gfx->set_color(0.2f, 0.2f, 0.2f, 1.0f);
    gfx->draw_filled_rect(float(wx - w / 2 - 5), float(height - wy - 15 + c.viewport[1]), float(w + 10),
                          15.0f);
    const float alpha = float(c.opacity);
    if (c.selected)
        gfx->set_color(0.8f, 1.0f, 0.8f, alpha);
    else
        gfx->set_color(1.0f, 1.0f, 1.0f, alpha);
    fonts->draw_text(text, float(wx - w / 2), float(height - wy + c.viewport[1]), font, 6);
}

double norm(const math::vector3d& v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
}

void write_value(std::ostream& os, const char* tag, int64_t value)
{
    os << "<" << tag << ">\n" << value << "\n\n</" << tag << ">\n";
}

void write_point(std::ostream& os, const char* name, const measurement_point& p)
{
    const std::string tag = std::string(name) + "_position";
    os << "<" << tag << ">\n";
    xml::write_double(os, p.position.x());
    os << " ";
    xml::write_double(os, p.position.y());
    os << " ";
    xml::write_double(os, p.position.z());
    os << "\n\n</" << tag << ">\n";
    os << "<" << tag << "_info>\n";
    write_value(os, (tag + "_linked_id").c_str(), p.linked_id);
    // Written unsigned, as files from other versions hold it.
    write_value(os, (tag + "_vertex_index").c_str(), int64_t(uint32_t(p.vertex_index)));
    os << "</" << tag << "_info>\n";
}

void read_position(std::istream& is, measurement_point& p, const std::string& close)
{
    double x = 0.0, y = 0.0, z = 0.0;
    if (is >> x >> y >> z)
        p.position = {x, y, z};
    xml::check_close(is, close, source_file);
}

// Only the two sub-tags are read; a missing one stores its "none" value.
void read_info(std::istream& is, measurement_point& p, const std::string& prefix)
{
    const std::string close = "</" + prefix + "_info>";
    int32_t linked = -1;
    int32_t vertex = -1;
    std::string token;
    while (is >> token && token != close)
    {
        if (token == "<" + prefix + "_linked_id>")
        {
            is >> linked;
            xml::check_close(is, "</" + prefix + "_linked_id>", source_file);
        }
        else if (token == "<" + prefix + "_vertex_index>")
        {
            int64_t value = -1;
            is >> value;
            vertex = int32_t(uint32_t(value));
            xml::check_close(is, "</" + prefix + "_vertex_index>", source_file);
        }
    }
    xml::check_token(token, close, source_file);
    p.linked_id = linked;
    p.vertex_index = vertex;
}

} // namespace

measurement_primitive::measurement_primitive(const std::string& model_name) : primitive(model_name) {}

std::vector<math::vector3d> measurement_primitive::get_geometry_points(bool posed) const
{
    std::vector<math::vector3d> points = {start.position, final_point.position};
    if (line_broken)
        points.push_back(angle.position);
    if (posed)
    {
        const math::affine_3x4 post = get_post_pose();
        for (math::vector3d& p : points)
            p = math::transform_point(post, p);
    }
    return points;
}

std::vector<math::vector3d> measurement_primitive::get_world_geometry_points() const
{
    std::vector<math::vector3d> points = get_geometry_points(false);
    for (math::vector3d& p : points)
        p = transform_point(p, false);
    return points;
}

double measurement_primitive::get_angle(bool degrees) const
{
    math::vector3d u = start.position - angle.position;
    math::vector3d v = final_point.position - angle.position;
    const double lu = norm(u), lv = norm(v);
    if (lu > 0.0)
        u = u * (1.0 / lu);
    if (lv > 0.0)
        v = v * (1.0 / lv);
    const double c = std::clamp(u.x() * v.x() + u.y() * v.y() + u.z() * v.z(), -1.0, 1.0);
    const double radians = std::acos(c);
    return degrees ? radians * 57.29577951308232 : radians;
}

std::string measurement_primitive::distance_text(const math::vector3d& a, const math::vector3d& b)
{
    const double d = norm(a - b);
    switch (unit_system_)
    {
    case units_metres:
        return string_utils::to_string<double>(d) + " m";
    case units_feet:
        return string_utils::to_string<double>(d * feet_per_metre) + " ft";
    default:
        return string_utils::to_string<double>(d);
    }
}

std::string measurement_primitive::angle_text(double degrees)
{
    std::string number;
    if (std::isnan(degrees))
        number = "nan";
    else if (std::isinf(degrees))
        number = degrees < 0 ? "-inf" : "inf";
    else
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.2f", degrees);
        number = buffer;
    }
    return number + "\xB0";
}

void measurement_primitive::draw_text_value()
{
    monitoring::profiler_scope scope("measurement_primitive::draw_text_value()");
    gl::GFX* gfx = gl::GFX::instance();
    label_context c{};
    gfx->get_modelview_matrix(c.modelview);
    gfx->get_projection_matrix(c.projection);
    gfx->get_integer(c.viewport);
    c.selected = sel_;
    c.opacity = get_opacity();
    gfx->push_ortho(c.viewport[0], c.viewport[0] + c.viewport[2], c.viewport[1] + c.viewport[3],
                    c.viewport[1], -1.0, 1.0);
    const math::vector3d& s = start.position;
    const math::vector3d& f = final_point.position;
    const math::vector3d& a = angle.position;
    if (line_broken)
    {
        draw_text(c, a, angle_text(get_angle(true)));
        draw_text(c, (s + a) * 0.5, distance_text(s, a));
        draw_text(c, (f + a) * 0.5, distance_text(f, a));
    }
    else
        draw_text(c, (s + f) * 0.5, distance_text(f, s));
    gfx->pop_projection();
    gfx->pop_modelview();
}

void measurement_primitive::render(const render_options& options)
{
    if (!config_singleton::instance()->get_toggle(toggle_measurement_mode) || !render_)
        return;
    monitoring::profiler_scope scope("measurement_primitive::render()");
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper colour(gl::gs_current_color);
    gl::state_keeper multisample(gl::gs_multisample);
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper depth_test(gl::gs_depth_test);
    gl::state_keeper line_smooth(gl::gs_line_smooth);
    gl::state_keeper point_smooth(gl::gs_point_smooth);
    gl::state_keeper point_size(gl::gs_point_size);
    gl::state_keeper line_width(gl::gs_line_width);
    gl::state_keeper blend_src(gl::gs_blend_src);
    gl::state_keeper blend_dst(gl::gs_blend_dst);
    gfx->set_blend(true);
    gfx->set_depth_test(false);
    gfx->set_line_smooth(true);
    gfx->set_point_smooth(true);
    gfx->set_point_size(5.0f);
    gfx->set_line_width(2.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gfx->push_modelview(false);

    const float a = sel_ ? 0.5f : 0.7f;
    const double opacity = get_opacity();
    gfx->set_color(a, 0.7f, a, float(opacity * options.alpha_factor));
    const bool culling = get_model_culling();
    gfx->set_cull_face(culling);
    glCullFace(get_front_face_culling() ? GL_FRONT : GL_BACK);
    if (options.apply_world_matrix)
        gl_mult_matrix(true);
    const bool translucent = options.blend_translucent && opacity < 1.0;
    if (translucent)
    {
        gfx->set_blend(true);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    std::vector<gl::gl_vertex_v3f> points = {
        {float(start.position.x()), float(start.position.y()), float(start.position.z())},
        {float(final_point.position.x()), float(final_point.position.y()), float(final_point.position.z())}};
    if (line_broken)
        points.push_back({float(angle.position.x()), float(angle.position.y()), float(angle.position.z())});
    gfx->draw_vertex_array(points, GL_POINTS);
    if (line_broken)
    {
        gfx->draw_dashed_line_3d(start.position, angle.position);
        gfx->draw_dashed_line_3d(angle.position, final_point.position);
    }
    else
        gfx->draw_dashed_line_3d(start.position, final_point.position);
    draw_text_value();
    if (translucent)
    {
        gfx->set_color(1.0f, 1.0f, 1.0f, float(options.alpha_factor));
        gfx->set_blend(false);
    }
    if (culling)
        gfx->set_cull_face(false);
    gfx->pop_modelview();
}

void measurement_primitive::load(std::istream& is)
{
    if (!xml::read_open_tag(is, "<measurement_primitive>"))
        return;
    std::string token;
    while (is >> token && token != "</measurement_primitive>")
    {
        if (token == "<base>")
        {
            primitive::load(is);
            xml::check_close(is, "</base>", source_file);
        }
        else if (token == "<unit_system>")
        {
            int32_t units = 0;
            if (is >> units)
                unit_system_ = units;
            xml::check_close(is, "</unit_system>", source_file);
        }
        else if (token == "<start_position>")
            read_position(is, start, "</start_position>");
        else if (token == "<start_position_info>")
            read_info(is, start, "start_position");
        else if (token == "<final_position>")
            read_position(is, final_point, "</final_position>");
        else if (token == "<final_position_info>")
            read_info(is, final_point, "final_position");
        else if (token == "<angle_position>")
            read_position(is, angle, "</angle_position>");
        else if (token == "<angle_position_info>")
            read_info(is, angle, "angle_position");
        else if (token == "<line_broken>")
        {
            is >> line_broken;
            xml::check_close(is, "</line_broken>", source_file);
        }
        else if (token == "<render>")
        {
            is >> render_;
            xml::check_close(is, "</render>", source_file);
        }
    }
    xml::check_token(token, "</measurement_primitive>", source_file);
}

std::ostream& measurement_primitive::save(std::ostream& os, bool with_children) const
{
    os << "<measurement_primitive>\n<base>\n";
    primitive::save(os, with_children);
    os << "</base>\n";
    write_value(os, "unit_system", unit_system_);
    write_point(os, "start", start);
    write_point(os, "final", final_point);
    write_point(os, "angle", angle);
    write_value(os, "line_broken", line_broken ? 1 : 0);
    write_value(os, "render", render_ ? 1 : 0);
    os << "</measurement_primitive>\n";
    return os;
}

} // namespace krel::sg
