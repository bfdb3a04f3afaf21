#pragma once

#include "krel/gl/gl_vertex_formats.h"
#include "krel/math/matrix.h"
#include "krel/math/vector.h"

#include <array>
#include <cstdint>
#include <vector>

namespace krel::gl
{

// The immediate drawing helper: clears, colours, enable flags, matrix stacks
// and simple 2D and 3D shapes, each shape built on the spot and drawn through
// a per-layout static vertex array. One instance for the process; used only
// on the thread whose context is current. Angles are radians unless named
// degrees; coordinates are in the caller's current model-view and projection.
class GFX
{
public:
    using vector2f = math::vector<2, float>;
    using colour = std::array<double, 4>;

    static GFX* instance();

    void clear();
    void clear_color_buffer();
    void clear_depth();
    void set_clear_color(float red, float green, float blue, float alpha);
    void set_color(float red, float green, float blue, float alpha);
    void set_color_rgba(const colour& rgba);
    void set_blend(bool on);
    void set_cull_face(bool on);
    void set_depth_test(bool on);
    void set_lighting(bool on);
    void set_line_smooth(bool on);
    void set_line_stipple_enabled(bool on);
    void set_line_stipple(int32_t factor, uint16_t pattern);
    void set_line_width(float width);
    void set_multisample(bool on);
    void set_point_size(float size);
    void set_point_smooth(bool on);
    void set_polygon_offset_line(bool on);
    void set_polygon_smooth(bool on);
    void set_texture_2d(bool on);
    void set_texture_rectangle(bool on);
    // Values of graphic_hint_target / graphic_hint_mode; nothing when either
    // has no GL meaning.
    void set_hint(int32_t target, int32_t mode);
    // Values of graphic_cull_face_mode / graphic_polygon_mode; nothing when
    // either has no GL meaning.
    void set_polygon_mode(int32_t face, int32_t mode);
    // Filter of the bound 2D texture: graphic_state 27 (nearest) or 28 (linear).
    void set_mag_filter(int32_t value);
    void set_min_filter(int32_t value);

    void get_modelview_matrix(double m[16]);
    void get_projection_matrix(double m[16]);
    // The viewport.
    void get_integer(int32_t v[4]);
    float get_point_size();
    void get_line_stipple_pattern(uint16_t& pattern);

    void push_modelview(bool identity);
    void push_projection(bool identity);
    // Projection: push, identity, glOrtho; model-view: push, identity.
    void push_ortho(double left, double right, double bottom, double top, double near_plane, double far_plane);
    void pop_modelview();
    void pop_projection();

    void draw_point(float x, float y);
    void draw_line(float x1, float y1, float x2, float y2);
    void draw_triangle(float x1, float y1, float x2, float y2, float x3, float y3);
    void draw_rect(float x, float y, float width, float height);
    void draw_filled_rect(float x, float y, float width, float height);
    void draw_filled_rect_corners(float x1, float y1, float x2, float y2);
    // segments + 1 rim vertices as a fan: a filled polygon on the circle.
    void draw_disc(float radius, int32_t segments, const vector2f& centre);
    // The sector between two angles in degrees (y pointing down): the centre,
    // then rim vertices from start to end. Equal angles draw nothing.
    void draw_pie(const math::vector2i& centre, int32_t radius, int32_t segments, float start_degrees,
                  float end_degrees);
    void draw_ring(float radius, float thickness, int32_t segments, const vector2f& centre);
    void draw_ellipse_ring(float radius_x, float radius_y, float thickness, int32_t segments,
                           const vector2f& centre);
    void draw_line_3d(const math::vector3d& from, const math::vector3d& to);
    // Dashes and gaps about 0.01 units long.
    void draw_dashed_line_3d(const math::vector3d& from, const math::vector3d& to);
    // The 12 edges of a box (min x, y, z, max x, y, z) transformed by a matrix
    // of rows of four (no perspective division).
    void draw_box_wire(const std::array<double, 6>& box, const math::matrix_4x4& matrix);
    void draw_hexahedron(const math::vector3d& p0, const math::vector3d& p1, const math::vector3d& p2,
                         const math::vector3d& p3, const math::vector3d& p4, const math::vector3d& p5,
                         const math::vector3d& p6, const math::vector3d& p7);
    void draw_cube(double size, const math::vector3d& centre);
    // Open at both ends, around the y axis, centred at the origin.
    void draw_cylinder(float radius, float height, int32_t segments);
    void draw_sphere(float radius, int32_t slices, int32_t stacks);

    // Uploads the vertices into the layout's static client array and draws
    // them at once; an empty vector draws nothing.
    template <typename T>
    void draw_vertex_array(const std::vector<T>& vertices, unsigned mode);

private:
    GFX() = default;

    std::vector<math::matrix_4x4> matrices_;
};

extern template void GFX::draw_vertex_array(const std::vector<gl_vertex_v2f>&, unsigned);
extern template void GFX::draw_vertex_array(const std::vector<gl_vertex_v3f>&, unsigned);
extern template void GFX::draw_vertex_array(const std::vector<gl_vertex_t2f_v2f>&, unsigned);
extern template void GFX::draw_vertex_array(const std::vector<gl_vertex_t2f_v3f>&, unsigned);
extern template void GFX::draw_vertex_array(const std::vector<gl_vertex_c4f_v2f>&, unsigned);
extern template void GFX::draw_vertex_array(const std::vector<gl_vertex_c4f_v3f>&, unsigned);
extern template void GFX::draw_vertex_array(const std::vector<gl_vertex_t2f_n3f_v3f>&, unsigned);
extern template void GFX::draw_vertex_array(const std::vector<gl_vertex_c4f_t2f_v3f>&, unsigned);
extern template void GFX::draw_vertex_array(const std::vector<gl_vertex_c4f_n3f_v3f>&, unsigned);

} // namespace krel::gl
