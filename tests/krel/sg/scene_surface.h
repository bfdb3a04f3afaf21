#pragma once

// A surface drawn over a whole test target with the fixed vertex stage: each
// of the texture coordinates 0 to 4 (what the scene programs' vertex stage
// hands on: texture coordinate, projector position, camera vector, normal,
// world position) is an affine function of the window position, so the
// value every pixel centre receives is known exactly.

#include "tests/support/matrix_reference.h"

#include <GL/glew.h>
#include <array>
#include <functional>

namespace krel::sg::test
{

using gl::test::vec3;
using gl::test::vec4;

// origin + dx · x / width + dy · y / height at window position (x, y).
struct affine_attribute
{
    vec4 origin{0, 0, 0, 0};
    vec4 dx{0, 0, 0, 0};
    vec4 dy{0, 0, 0, 0};

    vec4 at(double u, double v) const
    {
        vec4 r{};
        for (size_t i = 0; i < 4; ++i)
            r[i] = origin[i] + dx[i] * u + dy[i] * v;
        return r;
    }
};

// Which texture coordinate carries what in the scene programs.
enum scene_unit
{
    unit_tex_coord = 0,
    unit_projector_position = 1,
    unit_camera_vec = 2,
    unit_normal = 3,
    unit_position = 4,
};

struct scene_surface
{
    int width = 1;
    int height = 1;
    std::array<affine_attribute, 5> units;

    // The value of a unit at a pixel's centre.
    vec4 at(int unit, int px, int py) const
    {
        return units[size_t(unit)].at((px + 0.5) / width, (py + 0.5) / height);
    }
    vec3 position(int px, int py) const { return gl::test::xyz(at(unit_position, px, py)); }
    vec3 normal(int px, int py) const { return gl::test::xyz(at(unit_normal, px, py)); }

    // A plane patch: world positions from `corner` along `along_x` and
    // `along_y` over the target, one normal everywhere, texture coordinates
    // from (s0, t0) to (s1, t1).
    static scene_surface plane(int width, int height, const vec3& corner, const vec3& along_x,
                               const vec3& along_y, const vec3& normal,
                               std::array<double, 4> tex = {0, 0, 1, 1})
    {
        scene_surface s;
        s.width = width;
        s.height = height;
        s.units[unit_position] = {{corner[0], corner[1], corner[2], 1},
                                  {along_x[0], along_x[1], along_x[2], 0},
                                  {along_y[0], along_y[1], along_y[2], 0}};
        s.units[unit_normal] = {{normal[0], normal[1], normal[2], 0}, {}, {}};
        s.units[unit_tex_coord] = {
            {tex[0], tex[1], 0, 1}, {tex[2] - tex[0], 0, 0, 0}, {0, tex[3] - tex[1], 0, 0}};
        return s;
    }
    // One point: every pixel gets the same values.
    static scene_surface at_point(const vec3& position, const vec3& normal,
                                  std::array<double, 2> tex = {0.5, 0.5})
    {
        scene_surface s;
        s.units[unit_position] = {{position[0], position[1], position[2], 1}, {}, {}};
        s.units[unit_normal] = {{normal[0], normal[1], normal[2], 0}, {}, {}};
        s.units[unit_tex_coord] = {{tex[0], tex[1], 0, 1}, {}, {}};
        return s;
    }

    std::function<void()> geometry() const
    {
        return [s = *this]
        {
            const double us[4] = {0, 1, 1, 0};
            const double vs[4] = {0, 0, 1, 1};
            glBegin(GL_QUADS);
            for (int corner = 0; corner < 4; ++corner)
            {
                for (int unit = 0; unit < 5; ++unit)
                {
                    const vec4 v = s.units[size_t(unit)].at(us[corner], vs[corner]);
                    glMultiTexCoord4d(GLenum(GL_TEXTURE0 + unit), v[0], v[1], v[2], v[3]);
                }
                glVertex2d(us[corner] * s.width, vs[corner] * s.height);
            }
            glEnd();
        };
    }
};

} // namespace krel::sg::test
