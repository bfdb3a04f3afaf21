#include "krel/gl/gfx.h"

#include "krel/gl/gl_profiler_scope.h"
#include "krel/gl/gl_vertex.h"
#include "krel/gl/state_keeper.h"

#include <GL/glew.h>

#include <cmath>
#include <mutex>

namespace krel::gl
{

namespace
{

constexpr double pi = 3.141592653589793;

gl_vertex_v2f v2(float x, float y)
{
    return {x, y};
}

gl_vertex_v3f v3(double x, double y, double z)
{
    return {float(x), float(y), float(z)};
}

gl_vertex_v3f v3(const math::vector3d& p)
{
    return v3(p.x(), p.y(), p.z());
}

void enable(GLenum cap, bool on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

} // namespace

GFX* GFX::instance()
{
    static std::once_flag once;
    static GFX* made = nullptr;
    std::call_once(once, [] { made = new GFX(); });
    return made;
}

template <typename T>
void GFX::draw_vertex_array(const std::vector<T>& vertices, unsigned mode)
{
    gl_profiler_scope scope("GFX::draw_vertex_array");
    static gl_vertex_array<T> array(false);
    if (vertices.empty())
        return;
    array.update(vertices, GL_STREAM_DRAW);
    array.draw(mode);
}

template void GFX::draw_vertex_array(const std::vector<gl_vertex_v2f>&, unsigned);
template void GFX::draw_vertex_array(const std::vector<gl_vertex_v3f>&, unsigned);
template void GFX::draw_vertex_array(const std::vector<gl_vertex_t2f_v2f>&, unsigned);
template void GFX::draw_vertex_array(const std::vector<gl_vertex_t2f_v3f>&, unsigned);
template void GFX::draw_vertex_array(const std::vector<gl_vertex_c4f_v2f>&, unsigned);
template void GFX::draw_vertex_array(const std::vector<gl_vertex_c4f_v3f>&, unsigned);
template void GFX::draw_vertex_array(const std::vector<gl_vertex_t2f_n3f_v3f>&, unsigned);
template void GFX::draw_vertex_array(const std::vector<gl_vertex_c4f_t2f_v3f>&, unsigned);
template void GFX::draw_vertex_array(const std::vector<gl_vertex_c4f_n3f_v3f>&, unsigned);

void GFX::clear()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GFX::clear_color_buffer()
{
    glClear(GL_COLOR_BUFFER_BIT);
}

void GFX::clear_depth()
{
    glClear(GL_DEPTH_BUFFER_BIT);
}

void GFX::set_clear_color(float red, float green, float blue, float alpha)
{
    glClearColor(red, green, blue, alpha);
}

void GFX::set_color(float red, float green, float blue, float alpha)
{
    glColor4f(red, green, blue, alpha);
}

void GFX::set_color_rgba(const colour& rgba)
{
    glColor4f(float(rgba[0]), float(rgba[1]), float(rgba[2]), float(rgba[3]));
}

void GFX::set_blend(bool on)
{
    enable(GL_BLEND, on);
}

void GFX::set_cull_face(bool on)
{
    enable(GL_CULL_FACE, on);
}

void GFX::set_depth_test(bool on)
{
    enable(GL_DEPTH_TEST, on);
}

void GFX::set_lighting(bool on)
{
    enable(GL_LIGHTING, on);
}

void GFX::set_line_smooth(bool on)
{
    enable(GL_LINE_SMOOTH, on);
}

void GFX::set_line_stipple_enabled(bool on)
{
    enable(GL_LINE_STIPPLE, on);
}

void GFX::set_line_stipple(int32_t factor, uint16_t pattern)
{
    glLineStipple(GLint(uint8_t(factor)), pattern);
}

void GFX::set_line_width(float width)
{
    glLineWidth(width);
}

void GFX::set_multisample(bool on)
{
    enable(GL_MULTISAMPLE, on);
}

void GFX::set_point_size(float size)
{
    glPointSize(size);
}

void GFX::set_point_smooth(bool on)
{
    enable(GL_POINT_SMOOTH, on);
}

void GFX::set_polygon_offset_line(bool on)
{
    enable(GL_POLYGON_OFFSET_LINE, on);
}

void GFX::set_polygon_smooth(bool on)
{
    enable(GL_POLYGON_SMOOTH, on);
}

void GFX::set_texture_2d(bool on)
{
    enable(GL_TEXTURE_2D, on);
}

void GFX::set_texture_rectangle(bool on)
{
    enable(GL_TEXTURE_RECTANGLE, on);
}

void GFX::set_hint(int32_t target, int32_t mode)
{
    const GLenum gl_target = translate_graphic_hint_target_to_gl(target);
    const GLenum gl_mode = translate_graphic_hint_mode_to_gl(mode);
    if (gl_target == GL_INVALID_ENUM || gl_mode == GL_INVALID_ENUM)
        return;
    glHint(gl_target, gl_mode);
}

void GFX::set_polygon_mode(int32_t face, int32_t mode)
{
    const GLenum gl_face = translate_graphic_cull_face_mode_to_gl(face);
    const GLenum gl_mode = translate_graphic_polygon_mode_to_gl(mode);
    if (gl_face == GL_INVALID_ENUM || gl_mode == GL_INVALID_ENUM)
        return;
    glPolygonMode(gl_face, gl_mode);
}

void GFX::set_mag_filter(int32_t value)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(translate_graphic_state_to_gl(value)));
}

void GFX::set_min_filter(int32_t value)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(translate_graphic_state_to_gl(value)));
}

void GFX::get_modelview_matrix(double m[16])
{
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
}

void GFX::get_projection_matrix(double m[16])
{
    glGetDoublev(GL_PROJECTION_MATRIX, m);
}

void GFX::get_integer(int32_t v[4])
{
    glGetIntegerv(GL_VIEWPORT, v);
}

float GFX::get_point_size()
{
    GLfloat size = 0.0f;
    glGetFloatv(GL_POINT_SIZE, &size);
    return size;
}

void GFX::get_line_stipple_pattern(uint16_t& pattern)
{
    GLint value = 0;
    glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &value);
    pattern = uint16_t(value);
}

void GFX::push_modelview(bool identity)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    if (identity)
        glLoadIdentity();
}

void GFX::push_projection(bool identity)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    if (identity)
        glLoadIdentity();
}

void GFX::push_ortho(double left, double right, double bottom, double top, double near_plane, double far_plane)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(left, right, bottom, top, near_plane, far_plane);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void GFX::pop_modelview()
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void GFX::pop_projection()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
}

void GFX::draw_point(float x, float y)
{
    draw_vertex_array(std::vector<gl_vertex_v2f>{v2(x, y)}, GL_POINTS);
}

void GFX::draw_line(float x1, float y1, float x2, float y2)
{
    draw_vertex_array(std::vector<gl_vertex_v2f>{v2(x1, y1), v2(x2, y2)}, GL_LINES);
}

void GFX::draw_triangle(float x1, float y1, float x2, float y2, float x3, float y3)
{
    draw_vertex_array(std::vector<gl_vertex_v2f>{v2(x1, y1), v2(x2, y2), v2(x3, y3)}, GL_TRIANGLES);
}

void GFX::draw_rect(float x, float y, float width, float height)
{
    draw_vertex_array(std::vector<gl_vertex_v2f>{v2(x, y + height), v2(x, y), v2(x + width, y),
                                                 v2(x + width, y + height)},
                      GL_LINE_LOOP);
}

void GFX::draw_filled_rect(float x, float y, float width, float height)
{
    draw_vertex_array(std::vector<gl_vertex_v2f>{v2(x, y), v2(x, y + height), v2(x + width, y),
                                                 v2(x + width, y + height)},
                      GL_TRIANGLE_STRIP);
}

void GFX::draw_filled_rect_corners(float x1, float y1, float x2, float y2)
{
    draw_vertex_array(std::vector<gl_vertex_v2f>{v2(x1, y1), v2(x1, y2), v2(x2, y1), v2(x2, y2)},
                      GL_TRIANGLE_STRIP);
}

void GFX::draw_disc(float radius, int32_t segments, const vector2f& centre)
{
    std::vector<gl_vertex_v2f> vertices;
    vertices.reserve(size_t(segments < 0 ? 0 : segments) + 1);
    for (int32_t i = 0; i <= segments; ++i)
    {
        const double a = double(i) / double(segments) * 2.0 * pi;
        vertices.push_back(v2(float(centre.x() + radius * std::cos(a)), float(centre.y() + radius * std::sin(a))));
    }
    draw_vertex_array(vertices, GL_TRIANGLE_FAN);
}

void GFX::draw_pie(const math::vector2i& centre, int32_t radius, int32_t segments, float start_degrees,
                   float end_degrees)
{
    if (start_degrees > end_degrees)
        std::swap(start_degrees, end_degrees);
    const float step = (end_degrees - start_degrees) / float(segments);
    // A zero, negative or undefined step would never reach the end angle.
    if (!(step > 0.0f) || !std::isfinite(step))
        return;
    std::vector<gl_vertex_v2f> vertices;
    vertices.push_back(v2(float(centre.x()), float(centre.y())));
    // Float steps may stall on huge angles: never more than one vertex per
    // segment past the first.
    int32_t emitted = 0;
    for (float a = start_degrees; a <= end_degrees && emitted <= segments; a += step, ++emitted)
    {
        const double radians = double(a) * pi / 180.0;
        vertices.push_back(v2(float(centre.x() + radius * std::cos(radians)),
                              float(centre.y() - radius * std::sin(radians))));
    }
    draw_vertex_array(vertices, GL_TRIANGLE_FAN);
}

void GFX::draw_ring(float radius, float thickness, int32_t segments, const vector2f& centre)
{
    draw_ellipse_ring(radius, radius, thickness, segments, centre);
}

void GFX::draw_ellipse_ring(float radius_x, float radius_y, float thickness, int32_t segments,
                           const vector2f& centre)
{
    std::vector<gl_vertex_v2f> vertices;
    for (int32_t i = 0; i <= segments; i += 2)
    {
        const double outer = double(i) / double(segments) * 2.0 * pi;
        vertices.push_back(
            v2(float(centre.x() + radius_x * std::cos(outer)), float(centre.y() + radius_y * std::sin(outer))));
        const double inner = double(i + 1) / double(segments) * 2.0 * pi;
        vertices.push_back(v2(float(centre.x() + (radius_x - thickness) * std::cos(inner)),
                              float(centre.y() + (radius_y - thickness) * std::sin(inner))));
    }
    draw_vertex_array(vertices, GL_TRIANGLE_STRIP);
}

void GFX::draw_line_3d(const math::vector3d& from, const math::vector3d& to)
{
    draw_vertex_array(std::vector<gl_vertex_v3f>{v3(from), v3(to)}, GL_LINES);
}

void GFX::draw_dashed_line_3d(const math::vector3d& from, const math::vector3d& to)
{
    const math::vector3d d = to - from;
    const double length = std::sqrt(d.x() * d.x() + d.y() * d.y() + d.z() * d.z());
    const int64_t n = int64_t(length / 0.01);
    const math::vector3d step = (n + 1 == 0) ? math::vector3d{} : d * (1.0 / double(n + 1));
    std::vector<gl_vertex_v3f> vertices;
    for (int64_t k = 1; k - 1 < n - 1; ++k)
        vertices.push_back(v3(from + step * double(k)));
    draw_vertex_array(vertices, GL_LINES);
}

void GFX::draw_box_wire(const std::array<double, 6>& box, const math::matrix_4x4& matrix)
{
    const double* m = matrix.data();
    auto corner = [&](bool max_x, bool max_y, bool max_z) {
        const double x = max_x ? box[3] : box[0];
        const double y = max_y ? box[4] : box[1];
        const double z = max_z ? box[5] : box[2];
        return math::vector3d{m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
                              m[8] * x + m[9] * y + m[10] * z + m[11]};
    };
    // The face loop: (min x, max y), (max x, max y), (max x, min y), (min x, min y).
    const bool loop_x[4] = {false, true, true, false};
    const bool loop_y[4] = {true, true, false, false};
    for (bool max_z : {false, true})
        for (int i = 0; i < 4; ++i)
        {
            const int j = (i + 1) % 4;
            draw_line_3d(corner(loop_x[i], loop_y[i], max_z), corner(loop_x[j], loop_y[j], max_z));
        }
    for (int i = 0; i < 4; ++i)
        draw_line_3d(corner(loop_x[i], loop_y[i], false), corner(loop_x[i], loop_y[i], true));
}

void GFX::draw_hexahedron(const math::vector3d& p0, const math::vector3d& p1, const math::vector3d& p2,
                          const math::vector3d& p3, const math::vector3d& p4, const math::vector3d& p5,
                          const math::vector3d& p6, const math::vector3d& p7)
{
    const math::vector3d* p[8] = {&p0, &p1, &p2, &p3, &p4, &p5, &p6, &p7};
    static constexpr int faces[6][4] = {{0, 3, 1, 2}, {5, 1, 6, 2}, {4, 5, 7, 6},
                                        {0, 3, 4, 7}, {0, 4, 1, 5}, {3, 7, 2, 6}};
    for (const auto& face : faces)
        draw_vertex_array(std::vector<gl_vertex_v3f>{v3(*p[face[0]]), v3(*p[face[1]]), v3(*p[face[2]]),
                                                     v3(*p[face[3]])},
                          GL_TRIANGLE_STRIP);
}

void GFX::draw_cube(double size, const math::vector3d& centre)
{
    const double half = size / 2.0;
    // The signs of each vertex's offsets from the centre, per face strip.
    static constexpr int faces[6][4][3] = {
        {{-1, -1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, 1}},     {{1, -1, -1}, {1, 1, -1}, {-1, -1, -1}, {-1, 1, -1}},
        {{-1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}, {-1, 1, 1}}, {{1, -1, 1}, {1, 1, 1}, {1, -1, -1}, {1, 1, -1}},
        {{-1, -1, 1}, {-1, -1, -1}, {1, -1, 1}, {1, -1, -1}}, {{1, 1, 1}, {1, 1, -1}, {-1, 1, 1}, {-1, 1, -1}},
    };
    for (const auto& face : faces)
    {
        std::vector<gl_vertex_v3f> vertices;
        for (const auto& sign : face)
            vertices.push_back(
                v3(centre.x() + sign[0] * half, centre.y() + sign[1] * half, centre.z() + sign[2] * half));
        draw_vertex_array(vertices, GL_TRIANGLE_STRIP);
    }
}

void GFX::draw_cylinder(float radius, float height, int32_t segments)
{
    constexpr float pi_f = 3.1415927f;
    std::vector<gl_vertex_v3f> vertices;
    for (int32_t i = 0; i <= segments; ++i)
    {
        const float a = float(i) / float(segments) * 2.0f * pi_f;
        const float x = radius * std::cos(a);
        const float z = radius * std::sin(a);
        vertices.push_back({x, height / 2.0f, z});
        vertices.push_back({x, -height / 2.0f, z});
    }
    draw_vertex_array(vertices, GL_TRIANGLE_STRIP);
}

void GFX::draw_sphere(float radius, int32_t slices, int32_t stacks)
{
    for (int32_t i = 0; i < stacks; ++i)
    {
        const double b0 = double(i) / stacks * pi - pi / 2.0;
        const double b1 = double(i + 1) / stacks * pi - pi / 2.0;
        std::vector<gl_vertex_v3f> vertices;
        for (int32_t j = 0; j <= slices; ++j)
        {
            const double c = double(j) / slices * 2.0 * pi;
            vertices.push_back(v3(radius * std::cos(b0) * std::cos(c), radius * std::sin(b0),
                                  radius * std::cos(b0) * std::sin(c)));
            vertices.push_back(v3(radius * std::cos(b1) * std::cos(c), radius * std::sin(b1),
                                  radius * std::cos(b1) * std::sin(c)));
        }
        draw_vertex_array(vertices, GL_TRIANGLE_STRIP);
    }
}

} // namespace krel::gl
