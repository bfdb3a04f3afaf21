#include "krel/gl/gfx.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/gl/gl_debug_group.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/ui/kglui/item.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/measurement_primitive.h"
#include "krel/sg/object_manipulator.h"
#include "krel/sg/render_math.h"
#include "krel/sg/sg_renderer.h"
#include "krel/sg/sg_ui.h"
#include "krel/sg/view_control.h"
#include "krel/sg/window_projection.h"

#include <GL/glew.h>
#include <cmath>
#include <limits>

namespace krel::sg
{

using math::vector3d;

namespace
{

constexpr double epsilon = std::numeric_limits<double>::epsilon();
// How near a point a ray's hit must be to take it.
constexpr double point_reach = 0.4;
// The toolkit item of the 3D view.
constexpr int32_t view_item_id = 120000032;
constexpr int32_t view_item_type = 17;

double dot(const vector3d& a, const vector3d& b)
{
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}

double norm(const vector3d& v)
{
    return std::sqrt(dot(v, v));
}

// The shared owner of a listed primitive, found through its parent: the
// edited measurement is held weakly, so that deleting it is seen.
std::shared_ptr<measurement_primitive> shared_measurement(primitive* p)
{
    if (!p || !p->is_a(primitive_type_measurement) || !p->parent_)
        return nullptr;
    return std::static_pointer_cast<measurement_primitive>(p->parent_->find_child(p));
}

gl::gl_vertex_v3f v3(const vector3d& p)
{
    return {float(p.x()), float(p.y()), float(p.z())};
}

sg_renderer::measure_mouse toolkit_mouse()
{
    sg_renderer::measure_mouse m;
    if (!kglui::kglui_interface::has_instance())
        return m;
    kglui::kglui_interface* ui = kglui::kglui_interface::instance();
    const kglui::mouse_event state = ui->get_mouse_state();
    m.x = double(state.position.x() - ui->get_origin().x());
    m.y = double(state.position.y() - ui->get_origin().y());
    if (kglui::item* view = ui->find_item_by_id(view_item_id, view_item_type))
    {
        const math::vector2i at = view->get_absolute_position();
        m.x -= at.x();
        m.y -= at.y();
    }
    m.shift = state.shift;
    return m;
}

} // namespace

bool closest_point_on_segment(const vector3d& p, const vector3d& d, const vector3d& a, const vector3d& b,
                              vector3d& out)
{
    const vector3d u = b - a, w = a - p;
    if (norm(w) < epsilon || norm(d) < epsilon || norm(u) < epsilon)
        return false;
    const double k = dot(d, u), dd = dot(d, d), uu = dot(u, u);
    const double den = uu * dd - k * k;
    if (den < epsilon || dd < epsilon)
        return false;
    const double s = (k * dot(d, w) - dd * dot(u, w)) / den;
    const vector3d q = a + u * s;
    const double t = (k * s + dot(d, w)) / dd;
    const vector3d r = p + d * t;
    const double length = norm(u);
    if (!(norm(q - r) < 1.0 && norm(q - a) < length && norm(q - b) < length))
        return false;
    out = q;
    return true;
}

bool measurement_primitive::hit_by_ray(const vector3d& origin, const vector3d& direction, vector3d& hit) const
{
    if (!line_broken)
        return closest_point_on_segment(origin, direction, start.position, final_point.position, hit);
    if (closest_point_on_segment(origin, direction, start.position, angle.position, hit))
        return norm(hit - start.position) < point_reach || norm(hit - angle.position) < point_reach;
    if (closest_point_on_segment(origin, direction, angle.position, final_point.position, hit))
        return norm(hit - final_point.position) < point_reach;
    return false;
}

void object_manipulator::place_measurement_point(const measurement_point& point, primitive* p)
{
    if (!p || !p->is_a(primitive_type_measurement))
        return;
    auto* m = static_cast<measurement_primitive*>(p);
    if (measure_click_)
    {
        measure_click_ = false;
        m->start = point;
    }
    else
        m->final_point = point;

    if (!gl::gl_context::has_current_render_context())
        return;
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper colour(gl::gs_current_color);
    gl::state_keeper line_width(gl::gs_line_width);
    gl::state_keeper point_size(gl::gs_point_size);
    gfx->set_color(0.3f, 0.3f, 0.5f, 1.0f);
    gfx->set_line_width(2.5f);
    gfx->set_point_size(5.0f);
    gfx->draw_vertex_array(std::vector<gl::gl_vertex_v3f>{v3(m->start.position), v3(m->final_point.position)},
                           GL_POINTS);
    gfx->draw_dashed_line_3d(m->start.position, m->final_point.position);
}

void object_manipulator::move_measurement_point(const vector3d& origin, const vector3d& direction,
                                                const measurement_point& point,
                                                const std::vector<primitive*>& primitives)
{
    const bool click = measure_click_;
    if (click)
        for (primitive* p : primitives)
        {
            vector3d hit;
            if (p && p->is_a(primitive_type_measurement) &&
                static_cast<measurement_primitive*>(p)->hit_by_ray(origin, direction, hit))
            {
                edited_measurement_ = shared_measurement(p);
                break;
            }
        }
    if (const std::shared_ptr<measurement_primitive> m = edited_measurement_.lock())
    {
        measurement_point* moving = &m->final_point;
        if (click)
        {
            m->angle_dragged = false;
            vector3d hit;
            m->hit_by_ray(origin, direction, hit);
            if (norm(hit - m->start.position) < point_reach)
                m->start = m->final_point;
            else if (norm(hit - m->final_point.position) < point_reach)
            {
            }
            else if (m->line_broken)
            {
                m->angle = point;
                m->angle_dragged = true;
                measure_click_ = false;
                return;
            }
            else
            {
                m->line_broken = true;
                m->angle_dragged = true;
                moving = &m->angle;
            }
        }
        else if (m->angle_dragged)
            moving = &m->angle;
        *moving = point;
    }
    measure_click_ = false;
}

void sg_renderer::render_measure_mode(const std::vector<primitive*>& primitives,
                                      object_manipulator* manipulator, object_manipulator*,
                                      primitive* current_primitive, primitive*,
                                      const math::affine_3x4& parent_matrix, const math::affine_3x4&,
                                      view_control& view, const scene_render_settings& settings)
{
    gl::debug_group_scope group("sg_renderer::render_measure_mode");
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper depth_test(gl::gs_depth_test);
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper line_smooth(gl::gs_line_smooth);
    gl::state_keeper polygon_smooth(gl::gs_polygon_smooth);
    gl::state_keeper point_smooth(gl::gs_point_smooth);
    gl::state_keeper point_size(gl::gs_point_size);
    gl::state_keeper line_width(gl::gs_line_width);
    // The pass leaves colour and polygon mode as it found them too.
    gl::state_keeper colour_state(gl::gs_current_color);
    gl::state_keeper polygon_mode(gl::gs_polygon_mode);
    gfx->set_point_smooth(true);
    gfx->set_hint(gl::hint_line_smooth, gl::hint_nicest);
    gfx->set_line_smooth(true);

    const double alpha = settings.alpha;
    if (settings.fill_background)
    {
        gl::state_keeper background_depth(gl::gs_depth_test);
        gfx->set_depth_test(false);
        gfx->set_color(float(settings.background_color[0]), float(settings.background_color[1]),
                       float(settings.background_color[2]), float(alpha));
        gfx->push_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        gfx->draw_filled_rect(0.0f, 0.0f, 1.0f, 1.0f);
        gfx->pop_projection();
        gfx->pop_modelview();
    }

    view.push_view(parent_matrix, view.get_pose(), settings.aspect, render_math::identity4());
    if (settings.show_grid)
        render_grid(alpha);
    if (settings.show_axes)
        render_axes(alpha);
    const bool texture_2d = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;
    gfx->set_depth_test(true);

    const measure_mouse mouse = measure_mouse_ ? measure_mouse_() : toolkit_mouse();
    double modelview[16], projection[16];
    int32_t viewport[4];
    gfx->get_modelview_matrix(modelview);
    gfx->get_projection_matrix(projection);
    gfx->get_integer(viewport);
    const double wx = viewport[0] + mouse.x;
    const double wy = viewport[3] - mouse.y + viewport[1];
    vector3d near_point, far_point;
    unproject_from_window(wx, wy, 0.0, modelview, projection, viewport, near_point);
    unproject_from_window(wx, wy, 1.0, modelview, projection, viewport, far_point);
    const vector3d direction = far_point - near_point;

    primitive* picked = nullptr;
    vector3d picked_position;
    const int picked_index =
        pick_vertex_on_ray(manipulator, near_point, direction, picked, picked_position, primitives);

    measurement_point point;
    {
        monitoring::profiler_scope scope("rendering");
        for (primitive* p : primitives)
        {
            if (!p || !(p->get_opacity() > 0.0))
                continue;
            gfx->set_line_width(p->sel_ ? 3.5f : 2.5f);
            const double g = p->sel_ ? 0.3 : 0.1;
            render_options options;
            options.draw_argument = -1;
            options.draw_custom = false;
            options.use_display_list = true;
            options.apply_world_matrix = true;
            options.blend_translucent = true;
            options.silhouette_blend = true;
            options.draw_pose_ghost = false;
            options.alpha_factor = alpha * 0.5;
            options.opacity_override = -1.0;
            const bool wires = p == picked;
            gfx->set_polygon_mode(gl::cull_front_and_back, wires ? gl::polygon_line : gl::polygon_fill);
            const double c = wires ? 0.5 : g;
            options.color[0] = options.color[1] = options.color[2] = c;
            gfx->set_color(float(c), float(c), float(c), float(alpha * 0.5));
            p->render(options);
        }

        if (mouse.shift)
        {
            gfx->clear_depth();
            gfx->set_point_size(5.0f);
            gfx->set_color(1.0f, 1.0f, 1.0f, 0.5f);
            gfx->draw_vertex_array(std::vector<gl::gl_vertex_v3f>{v3(picked_position)}, GL_POINTS);
            point.position = picked_position;
            point.linked_id = picked ? picked->id_ : -1;
            point.vertex_index = picked_index;
        }
        else
        {
            // The mouse ray at the picked vertex's depth; a vertex on the eye
            // plane (clip w 0) has none, and the previous depth stays.
            double px = 0.0, py = 0.0;
            project_to_window(picked_position, modelview, projection, viewport, px, py, measure_depth_);
            unproject_from_window(wx, wy, measure_depth_, modelview, projection, viewport, point.position);
            point.linked_id = -1;
        }

        if (manipulator)
        {
            if (settings.measure_place)
                manipulator->place_measurement_point(
                    point, current_primitive && current_primitive->is_a(primitive_type_measurement)
                               ? current_primitive
                               : nullptr);
            else if (settings.measure_move)
                manipulator->move_measurement_point(near_point, direction, point, primitives);
            else if (settings.measure_delete)
                for (primitive* p : primitives)
                {
                    vector3d hit;
                    if (!p || !p->is_a(primitive_type_measurement))
                        continue;
                    auto* m = static_cast<measurement_primitive*>(p);
                    if (m->hit_by_ray(near_point, direction, hit))
                    {
                        m->line_broken = false;
                        m->angle = measurement_point{-1, {}, 0};
                        break;
                    }
                }
        }
    }

    gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
    gfx->set_depth_test(false);
    view.pop_view();
    gfx->set_texture_2d(texture_2d);
}

} // namespace krel::sg
