#include "krel/sg/model_3d.h"
#include "krel/sg/primitive.h"
#include "krel/sg/render_math.h"

#include <GL/glew.h>
#include <cmath>

namespace krel::sg
{

using math::matrix_4x4;
using math::vector2d;
using math::vector3d;

namespace
{

// Columns (a, 1), (b, 1), (c, 1) and (n, 0), n the unit normal of the
// triangle.
matrix_4x4 triangle_frame(const vector3d& a, const vector3d& b, const vector3d& c)
{
    const vector3d n = math::normalize(render_math::cross(b - a, c - a));
    matrix_4x4 m;
    const vector3d columns[4] = {a, b, c, n};
    for (int col = 0; col < 4; ++col)
    {
        m(0, col) = columns[col].x();
        m(1, col) = columns[col].y();
        m(2, col) = columns[col].z();
        m(3, col) = col < 3 ? 1.0 : 0.0;
    }
    return m;
}

bool positive_finite(double v)
{
    return std::isfinite(v) && v > 0.0;
}

math::quad make_quad(const vector2d& origin, double width, double height)
{
    math::quad q;
    q.set_vertex(0, origin);
    q.set_vertex(1, {origin.x(), origin.y() + height});
    q.set_vertex(2, {origin.x() + width, origin.y() + height});
    q.set_vertex(3, {origin.x() + width, origin.y()});
    return q;
}

} // namespace

math::quad primitive::get_texture_quad() const
{
    math::quad q = csbbm_;
    if (!ucsx_ && !ucsy_)
        return q;
    const model_3d* model = get_model();
    if (!model || model->texcoords_.empty())
        return q;

    // The model space to texture space map of the reference triangle. Its
    // corners must exist in the model, else the window stays as stored.
    int32_t corners[3];
    if (!model->get_reference_triangle(corners))
        return q;
    vector3d positions[3], coordinates[3];
    for (int k = 0; k < 3; ++k)
    {
        const int h = corners[k];
        const int v = model->halfedge_vertex(h);
        if (!model->is_valid_vertex(v) || h >= static_cast<int>(model->texcoord_wedges_.size()))
            return q;
        const int t = model->texcoord_wedges_[size_t(h)];
        if (t < 0 || t >= static_cast<int>(model->texcoords_.size()))
            return q;
        positions[k] = model->positions_[size_t(v)];
        coordinates[k] = model->texcoords_[size_t(t)];
    }
    const matrix_4x4 p = triangle_frame(positions[0], positions[1], positions[2]);
    const matrix_4x4 t = triangle_frame(coordinates[0], coordinates[1], coordinates[2]);
    const matrix_4x4 a = t * p.inverse();

    matrix_4x4 offset = render_math::identity4();
    offset(0, 3) = csbbo_.x();
    offset(1, 3) = csbbo_.y();
    const matrix_4x4 c = offset * render_math::expand(csbbti_) * a;
    const matrix_4x4 f = c.inverse() * render_math::expand(get_world_matrix(true)) * a;

    const double j = std::hypot(f(0, 0), f(1, 0));
    const double g = std::hypot(f(0, 1), f(1, 1));
    // A degenerate triangle inverts to zero, and 1 / 0 would turn the object
    // black: the stored window stays.
    if ((ucsx_ && !positive_finite(j)) || (ucsy_ && !positive_finite(g)))
        return q;
    const vector2d centre = model->texcoord_bounds_.center();
    const auto moved = render_math::project(f, {centre.x(), centre.y(), 0.0});
    const vector2d o{centre.x() - moved[0], centre.y() - moved[1]};

    const vector2d size = q.size();
    const vector2d corner = q.get_vertex(0);
    const double width = ucsx_ ? 1.0 / j : size.x();
    const double x = ucsx_ ? o.x() : corner.x();
    const double height = ucsy_ ? 1.0 / g : size.y();
    const double y = ucsy_ ? o.y() : corner.y();
    return make_quad({x, y}, width, height);
}

bool primitive::has_texture_quad_transform() const
{
    const vector2d corner = csbbm_.get_vertex(0);
    const vector2d size = csbbm_.size();
    constexpr double tolerance = 1e-5;
    return std::abs(corner.x()) > tolerance || std::abs(corner.y()) > tolerance ||
           std::abs(size.x() - 1.0) > tolerance || std::abs(size.y() - 1.0) > tolerance;
}

void primitive::load_texture_matrix(double width, double height) const
{
    const math::quad q = get_texture_quad();
    const vector2d corner = q.get_vertex(0);
    const vector2d size = q.size();
    // A window of no size would divide by zero: that side stays unscaled.
    const double sx = size.x() != 0.0 && std::isfinite(size.x()) ? 1.0 / size.x() : 1.0;
    const double sy = size.y() != 0.0 && std::isfinite(size.y()) ? 1.0 / size.y() : 1.0;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScaled(width, height, 1.0);
    glTranslated(0.5 - corner.x(), 0.5 - corner.y(), 0.0);
    glScaled(sx, sy, 1.0);
    glTranslated(-0.5, -0.5, 0.0);
    glMatrixMode(GL_MODELVIEW);
}

void primitive::bind_texture()
{
    gl::texture* t = get_texture();
    if (!t || !t->is_valid())
        return;
    t->enable();
    t->bind();
    load_texture_matrix(t->get_width(), t->get_height());
}

} // namespace krel::sg
