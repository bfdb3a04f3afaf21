#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/render_math.h"
#include "krel/timing/clock.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace krel::sg
{

using math::vector3d;
using render_math::dot;
using render_math::length;

namespace
{

constexpr double to_radians = std::numbers::pi / 180.0;

// Half the width of the light at which a projector gives 500 lux, over the
// tangent of half its field of view: the distance of that plane. Not finite
// (no beam) for a power or aspect that is not above 0.
double beam_length(double power, double aspect, double fovy_degrees)
{
    if (!(power > 0.0) || !(aspect > 0.0))
        return std::nan("");
    return 0.5 * std::sqrt(power * 1000.0 / (aspect * 500.0)) / std::tan(fovy_degrees * to_radians / 2.0);
}

double pulse()
{
    const double t = double(timing::get_time_ms()) / 1000.0;
    return 0.5 + 0.5 * std::cos(t);
}

gl::gl_vertex_c4f_n3f_v3f beam_vertex(const std::array<double, 4>& colour, double alpha,
                                      const vector3d& normal, const vector3d& position)
{
    return {float(colour[0]),    float(colour[1]),   float(colour[2]),  float(alpha),
            float(normal.x()),   float(normal.y()),  float(normal.z()), float(position.x()),
            float(position.y()), float(position.z())};
}

} // namespace

bool projector::is_linked_to(const projector* p, const primitive* object, bool all_entries)
{
    if (!p || !object)
        return false;
    const projector_animation_key* key = p->get_current_projector_key();
    if (!key)
        return false;
    const std::vector<int32_t> ids = key->get_linked_ids(all_entries);
    return std::find(ids.begin(), ids.end(), object->id_) != ids.end();
}

bool projector::uses_as_reference(const primitive* object)
{
    if (!object)
        return false;
    const projector_animation_key* key = get_current_projector_key();
    if (!key)
        return false;
    for (const view_control& view : key->views)
        if (view.prim_ref_id_ == object->id_)
            return true;
    return false;
}

void projector::render_beam()
{
    if (type_ != projector_type)
        return;
    const std::array<double, 4>& colour = projection_color_;
    const double apex_alpha = get_opacity() * pulse();

    view_control& view = get_view_control();
    const auto& calibration = view.get_calibration_interface();
    if (calibration.is_usable() && !calibration.is_3d())
        return;
    const math::affine_3x4 parent = get_parent_world_matrix(false);
    view.begin_view(parent);
    if (view.projection_mode_ != 0)
        return;
    if (!(view.view_fovy_ > 0.0 && view.view_fovy_ < 180.0))
        return;

    frustum_points points;
    if (!compute_frustum_points(view.get_eye(), view.get_target_position(), view.pyramid_length_,
                                view.get_pose(), parent, points))
        return;
    const vector3d axis = math::normalize(points.target - points.apex);
    std::array<vector3d, 4> d;
    bool degenerate = length(points.target - points.apex) == 0.0;
    for (size_t i = 0; i < 4; ++i)
    {
        const vector3d edge = points.corners[i] - points.apex;
        degenerate = degenerate || length(edge) == 0.0;
        d[i] = math::normalize(edge);
    }
    if (!degenerate)
    {
        const double b = beam_length(projector_power_, view.view_aspect_ratio_, view.view_fovy_);
        if (!std::isfinite(b))
            return;
        for (size_t i = 0; i < 4; ++i)
            points.corners[i] = points.corners[i] + d[i] * (b / dot(d[i], axis));
    }

    std::vector<gl::gl_vertex_c4f_n3f_v3f> vertices;
    for (size_t i = 0; i < 4; ++i)
    {
        vertices.push_back(beam_vertex(colour, apex_alpha, axis, points.apex));
        vertices.push_back(beam_vertex(colour, 0.0, axis, points.corners[i]));
        vertices.push_back(beam_vertex(colour, 0.0, axis, points.corners[(i + 1) % 4]));
    }
    gl::GFX::instance()->draw_vertex_array(vertices, GL_TRIANGLES);
}

void projector::render_moving_light_beam()
{
    if (type_ != moving_light_type)
        return;
    const std::array<double, 4>& colour = projection_color_;
    const double alpha = get_opacity() * get_fade_level() * pulse();

    view_control& view = get_view_control();
    const math::affine_3x4 parent = get_parent_world_matrix(false);
    view.begin_view(parent);
    const math::affine_3x4 pose = parent * view.get_pose();
    const vector3d apex = render_math::translation(pose);
    const vector3d ahead = math::transform_point(pose, {0.0, 0.0, -view.distance_});
    vector3d axis = ahead - apex;
    if (length(axis) > 0.0)
        axis = math::normalize(axis);
    if (view.projection_mode_ != 0 || !(view.view_fovy_ > 0.0 && view.view_fovy_ < 180.0))
        return;
    const double b = beam_length(projector_power_, view.view_aspect_ratio_, view.view_fovy_);
    if (!std::isfinite(b))
        return;

    constexpr int segments = 20;
    std::array<vector3d, segments> rim;
    for (int i = 0; i < segments; ++i)
    {
        const double angle = double(i) / segments * 2.0 * std::numbers::pi;
        const auto q = render_math::project(view.inverse_view_projection_matrix_,
                                            {std::cos(angle), std::sin(angle), -1.0});
        vector3d p{q[0] / q[3], q[1] / q[3], q[2] / q[3]};
        if (length(p - apex) > 0.0)
        {
            const vector3d d = math::normalize(p - apex);
            p = p + d * (b / dot(d, axis));
        }
        rim[size_t(i)] = p;
    }
    std::vector<gl::gl_vertex_c4f_n3f_v3f> vertices;
    for (int i = 0; i < segments; ++i)
    {
        vertices.push_back(beam_vertex(colour, alpha, axis, apex));
        vertices.push_back(beam_vertex(colour, 0.0, axis, rim[size_t(i)]));
        vertices.push_back(beam_vertex(colour, 0.0, axis, rim[size_t((i + 1) % segments)]));
    }
    gl::GFX::instance()->draw_vertex_array(vertices, GL_TRIANGLES);
}

} // namespace krel::sg
