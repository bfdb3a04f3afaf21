#include "krel/sg/object_manipulator.h"

#include "krel/calibration_tools/calibration_math.h"
#include "krel/config_singleton_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/sg/primitive.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/tessik_primitive.h"
#include "krel/sg/virtual_camera.h"
#include "krel/sg/window_projection.h"
#include "krel/system/desktop_control.h"

#include <GL/glew.h>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace krel::sg
{

namespace
{

using math::affine_3x4;
using math::matrix_3x3;
using math::matrix_4x4;
using math::vector2d;
using math::vector3d;

constexpr int32_t toggle_discard_parent_points = 25;
constexpr double pi = 3.14159265358979323846;

affine_3x4 identity()
{
    affine_3x4 m;
    m.set_identity();
    return m;
}

affine_3x4 translation(const vector3d& t)
{
    affine_3x4 m = identity();
    m(0, 3) = t.x(), m(1, 3) = t.y(), m(2, 3) = t.z();
    return m;
}

affine_3x4 with_rotation(const affine_3x4& m, const matrix_3x3& r)
{
    affine_3x4 out = m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out(i, j) = r(i, j);
    return out;
}

matrix_3x3 rotation_of(const affine_3x4& m)
{
    matrix_3x3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = m(i, j);
    return r;
}

matrix_4x4 from_gl(const double m[16])
{
    matrix_4x4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out(r, c) = m[c * 4 + r];
    return out;
}

vector3d translation_of(const affine_3x4& m)
{
    return {m(0, 3), m(1, 3), m(2, 3)};
}

double norm(const vector3d& v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
}

// The ring of an axis, every 10 degrees from 0 to 360 inclusive.
std::vector<vector3d> ring_points(int32_t axis, double radius, double offset)
{
    std::vector<vector3d> points;
    for (int degrees = 0; degrees <= 360; degrees += 10)
    {
        const double t = degrees * pi / 180.0;
        const double s = radius * std::sin(t), c = radius * std::cos(t);
        if (axis == 1)
            points.push_back({offset, s, c});
        else if (axis == 2)
            points.push_back({s, offset, c});
        else
            points.push_back({s, c, offset});
    }
    return points;
}

void set_axis_colour(int32_t axis, int32_t active, float alpha)
{
    gl::GFX* gfx = gl::GFX::instance();
    if (axis == active)
        gfx->set_color(1.0f, 1.0f, 0.0f, alpha);
    else
        gfx->set_color(axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, axis == 3 ? 1.0f : 0.0f, alpha);
}

vector3d axis_vector(int32_t axis, double length)
{
    return {axis == 1 ? length : 0.0, axis == 2 ? length : 0.0, axis == 3 ? length : 0.0};
}

void draw_axis_lines(double length, int32_t active)
{
    gl::GFX* gfx = gl::GFX::instance();
    gfx->set_line_width(3.0f);
    for (int32_t axis = 1; axis <= 3; ++axis)
    {
        set_axis_colour(axis, active, 1.0f);
        gfx->draw_line_3d({}, axis_vector(axis, length));
    }
}

void draw_centre_cube(double length)
{
    gl::GFX* gfx = gl::GFX::instance();
    gfx->set_blend(true);
    gfx->set_color(1.0f, 1.0f, 0.0f, 0.5f);
    gfx->draw_cube(0.1 * length, {});
    gfx->set_blend(false);
}

void draw_translate_handles(double length, int32_t active)
{
    draw_axis_lines(length, active);
    draw_centre_cube(length);
    const double h = 0.05 * length, base = 0.9 * length;
    for (int32_t axis = 1; axis <= 3; ++axis)
    {
        // The tip along the axis, the square base across it.
        const int a = axis - 1, u = axis % 3, v = (axis + 1) % 3;
        const auto point = [&](double along, double du, double dv)
        {
            float p[3] = {0, 0, 0};
            p[a] = float(along), p[u] = float(du), p[v] = float(dv);
            return gl::gl_vertex_v3f{p[0], p[1], p[2]};
        };
        const gl::gl_vertex_v3f tip = point(length, 0, 0);
        const gl::gl_vertex_v3f corners[4] = {point(base, -h, -h), point(base, h, -h), point(base, h, h),
                                              point(base, -h, h)};
        std::vector<gl::gl_vertex_v3f> triangles;
        for (int k = 0; k < 4; ++k)
        {
            triangles.push_back(tip);
            triangles.push_back(corners[k]);
            triangles.push_back(corners[(k + 1) % 4]);
        }
        set_axis_colour(axis, active, 1.0f);
        gl::GFX::instance()->draw_vertex_array(triangles, GL_TRIANGLES);
    }
}

void draw_scale_handles(double length, int32_t active)
{
    draw_axis_lines(length, active);
    draw_centre_cube(length);
    for (int32_t axis = 1; axis <= 3; ++axis)
    {
        set_axis_colour(axis, active, 1.0f);
        gl::GFX::instance()->draw_cube(0.1 * length, axis_vector(axis, length));
    }
}

void draw_rotate_handles(double length, int32_t active)
{
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper cull(gl::gs_cull_face);
    gfx->set_blend(true);
    gfx->set_cull_face(true);
    glCullFace(GL_BACK);
    gfx->set_line_width(2.0f);
    const double half_width = 0.08 * length;
    for (int32_t axis = 1; axis <= 3; ++axis)
    {
        const std::vector<vector3d> low = ring_points(axis, length, -half_width);
        const std::vector<vector3d> high = ring_points(axis, length, half_width);
        std::vector<gl::gl_vertex_v3f> strip, edge_low, edge_high;
        for (size_t k = 0; k < low.size(); ++k)
        {
            strip.push_back({float(low[k].x()), float(low[k].y()), float(low[k].z())});
            strip.push_back({float(high[k].x()), float(high[k].y()), float(high[k].z())});
            edge_low.push_back(strip[strip.size() - 2]);
            edge_high.push_back(strip.back());
        }
        set_axis_colour(axis, active, 0.6f);
        gfx->draw_vertex_array(strip, GL_TRIANGLE_STRIP);
        set_axis_colour(axis, active, 1.0f);
        gfx->draw_vertex_array(edge_low, GL_LINE_LOOP);
        gfx->draw_vertex_array(edge_high, GL_LINE_LOOP);
    }
}

bool is_camera_kind(const primitive* p)
{
    const int32_t type = p->get_type();
    return type == projector_type || type == camera_type || type == moving_light_type;
}

} // namespace

bool unproject_from_window(double window_x, double window_y, double depth, const double modelview[16],
                           const double projection[16], const int32_t viewport[4], vector3d& point)
{
    if (viewport[2] == 0 || viewport[3] == 0)
        return false;
    const matrix_4x4 inverse = math::multiply(from_gl(projection), from_gl(modelview)).inverse();
    const double ndc[4] = {(window_x - viewport[0]) / viewport[2] * 2.0 - 1.0,
                           (window_y - viewport[1]) / viewport[3] * 2.0 - 1.0, 2.0 * depth - 1.0, 1.0};
    double out[4];
    for (int r = 0; r < 4; ++r)
        out[r] =
            inverse(r, 0) * ndc[0] + inverse(r, 1) * ndc[1] + inverse(r, 2) * ndc[2] + inverse(r, 3) * ndc[3];
    if (out[3] == 0.0)
        return false;
    point = {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    return true;
}

affine_3x4 object_manipulator::get_handle_pose(primitive* p, int32_t tool, bool world_axes) const
{
    if (!p)
        return identity();
    affine_3x4 m = p->get_world_matrix(false);
    vector3d pivot = p->get_pivot();
    if (p->is_a(primitive_type_virtual_camera))
    {
        auto* camera = static_cast<virtual_camera*>(p);
        const view_control& view = camera->get_view_control();
        const auto& calibration = view.get_calibration_interface();
        if (calibration.get_priors_edit_transformation())
        {
            m = identity();
            if (tool != tool_scale)
            {
                m = with_rotation(m, calibration.get_priors_orientation());
                const vector3d t = calibration.get_priors_position();
                m(0, 3) = t.x(), m(1, 3) = t.y(), m(2, 3) = t.z();
            }
        }
        else if (tool == tool_translate && camera->editor_toggle_)
            pivot = math::transform_point(p->get_local_matrix(false).inverse(), view.get_target_position());
    }
    else if (tool == tool_sample_points)
    {
        if (p->vertex_info_list_.empty())
            p->rebuild_sample_points();
        const int32_t selected = p->sel_vertex_index_;
        if (selected >= 0 && size_t(selected) < p->vertex_info_list_.size())
            pivot = p->vertex_info_list_[size_t(selected)].pos;
    }
    affine_3x4 g = m * translation(pivot);
    if (world_axes && tool != tool_scale)
        g = with_rotation(g, matrix_3x3{{1, 0, 0, 0, 1, 0, 0, 0, 1}});
    else
        g = with_rotation(g, calibration_tools::orthonormalize_rotation(rotation_of(g)));
    return g;
}

vector3d object_manipulator::pixel_offset_to_world(double dx, double dy) const
{
    double wx = 0.0, wy = 0.0, depth = 0.0;
    if (!project_to_window({}, handle_modelview_, handle_projection_, viewport_, wx, wy, depth))
        return {};
    vector3d point;
    if (!unproject_from_window(wx + dx, wy + dy, depth, handle_modelview_, handle_projection_, viewport_,
                               point))
        return {};
    return point;
}

math::vector2d object_manipulator::handle_to_view(const vector3d& p) const
{
    // Off every handle when the point has no window position.
    double wx = -1e9, wy = -1e9, depth = 0.0;
    project_to_window(p, handle_modelview_, handle_projection_, viewport_, wx, wy, depth);
    return {wx - viewport_[0], viewport_[3] - (wy - viewport_[1])};
}

double object_manipulator::ring_distance(int32_t x, int32_t y, int32_t axis) const
{
    double best = -1.0;
    for (const vector3d& p : ring_points(axis, handle_length_, 0.0))
    {
        const math::vector2d w = handle_to_view(p);
        const double d = std::hypot(w.x() - x, w.y() - y);
        if (best < 0.0 || d < best)
            best = d;
    }
    return best;
}

void object_manipulator::pick_handle(int32_t x, int32_t y, int32_t tool)
{
    if (tool == tool_rotate)
    {
        const double dx = ring_distance(x, y, 1), dy = ring_distance(x, y, 2), dz = ring_distance(x, y, 3);
        if (dx <= dy && dx <= dz && dx < pick_radius)
            active_axis_ = 1;
        else if (dx >= dy && dy <= dz && dy < pick_radius)
            active_axis_ = 2;
        else if (dx >= dz && dy >= dz && dz < pick_radius)
            active_axis_ = 3;
        else
            active_axis_ = -1;
        return;
    }
    const double l = handle_length_;
    const vector3d candidates[4] = {{0, 0, 0}, {l, 0, 0}, {0, l, 0}, {0, 0, l}};
    int32_t best = -1;
    double best_distance = std::numeric_limits<double>::infinity();
    for (int32_t i = 0; i < 4; ++i)
    {
        const math::vector2d w = handle_to_view(candidates[i]);
        const double d = std::hypot(w.x() - x, w.y() - y);
        if (d < best_distance)
            best = i, best_distance = d;
    }
    active_axis_ = best_distance > pick_radius ? -1 : best;
}

void object_manipulator::pick_sample_point(primitive* p, int32_t x, int32_t y)
{
    if (!p)
        return;
    double best = 10000.0;
    for (size_t i = 0; i < p->vertex_info_list_.size(); ++i)
    {
        double wx = 0.0, wy = 0.0, depth = 0.0;
        if (!project_to_window(p->vertex_info_list_[i].pos, object_modelview_, object_projection_, viewport_,
                               wx, wy, depth))
            continue;
        const double d = std::hypot(wx - viewport_[0] - x, viewport_[3] - (wy - viewport_[1]) - y);
        if (d < best)
        {
            best = d;
            p->sel_vertex_index_ = int32_t(i);
        }
    }
}

affine_3x4 object_manipulator::apply_mouse(primitive* p, int32_t x, int32_t y, int32_t event, int32_t button,
                                           int32_t tool, bool world_axes)
{
    if (!p || (tool == tool_sample_points && p->get_v_tracking()))
        return identity();
    if (event == mouse_press && button == 0)
    {
        pick_handle(x, y, tool);
        if (tool == tool_sample_points && active_axis_ < 0)
        {
            pick_sample_point(p, x, y);
            p->set_sample_handles({p->sel_vertex_index_}, shift_);
        }
        return identity();
    }
    if (event != mouse_drag || button != 0 || active_axis_ < 0)
        return identity();

    vector3d d = pixel_offset_to_world(x - last_mouse_x_, last_mouse_y_ - y);
    if (shift_)
        d = d * (ctrl_ ? 0.001 : 0.01);
    if (active_axis_ >= 1 && active_axis_ <= 3)
        d = axis_vector(active_axis_, d.data_[active_axis_ - 1]);
    if (d == vector3d())
        return identity();

    const affine_3x4 g = get_handle_pose(p, tool, world_axes);
    affine_3x4 change = identity();
    if (tool == tool_scale)
    {
        change(0, 0) = std::exp(d.x());
        change(1, 1) = std::exp(d.y());
        change(2, 2) = std::exp(d.z());
    }
    else if (tool == tool_rotate)
    {
        const double angle = norm(d);
        change = with_rotation(change, math::rotation_matrix(angle, d * (1.0 / angle)));
    }
    else if (tool == tool_translate && is_camera_kind(p) && static_cast<virtual_camera*>(p)->editor_toggle_ &&
             !static_cast<virtual_camera*>(p)
                  ->get_view_control()
                  .get_calibration_interface()
                  .get_priors_edit_transformation())
    {
        // The camera orbits its target; the z motion dollies.
        const double l = static_cast<virtual_camera*>(p)->get_view_control().distance_;
        change = translation({0.0, 0.0, d.z() + l}) *
                 with_rotation(identity(), math::rotation_matrix(-d.x(), {0.0, 1.0, 0.0})) *
                 with_rotation(identity(), math::rotation_matrix(d.y(), {1.0, 0.0, 0.0})) *
                 translation({0.0, 0.0, -l});
    }
    else
        change = translation(d);

    if (tool == tool_sample_points)
    {
        // The point follows the mouse along the world axes (d is not turned
        // by the handle frame).
        const vector3d world = translation_of(g) + translation_of(change);
        const vector3d local = math::transform_point(p->get_inverse_world_matrix(false), world);
        p->move_sample_point(p->sel_vertex_index_, local);
    }
    return g * change * g.inverse();
}

bool object_manipulator::handle_calibration_display_mouse(object_manipulator& m, primitive* display,
                                                          const kglui::mouse_data& data, int forward, bool pass)
{
    if (!display)
        return false;
    if (data.state == mouse_release)
        m.ctrl_ = m.alt_ = m.shift_ = false;
    else
    {
        m.ctrl_ = data.ctrl_down;
        m.alt_ = data.alt_down;
        m.shift_ = data.shift_down;
    }
    if (!display->is_a(primitive_type_projector) && !display->is_a(primitive_type_camera) &&
        !display->is_a(primitive_type_moving_light))
        return false;
    if (data.x < 0 || data.y < 0)
        return false;
    // An empty view gives position 0 rather than a division by zero.
    const vector2d uv{data.width != 0 ? double(data.x) / double(data.width) : 0.0,
                      data.height != 0 ? double(data.y) / double(data.height) : 0.0};
    if (m.last_display_uv_.x() == -1.0 && m.last_display_uv_.y() == -1.0)
        m.last_display_uv_ = uv;
    bool result = false;
    if (forward == 1 && data.button == 0)
    {
        const bool press_with_ctrl = data.state == mouse_press && m.ctrl_;
        const bool type_4_with_ctrl_held = data.state == 4 && system::get_modifier_keys().ctrl_down;
        if ((press_with_ctrl || type_4_with_ctrl_held) && m.edit_calibration_points_)
            result = m.edit_calibration_points_(m, *display, uv, type_4_with_ctrl_held, m.shift_, pass,
                                                m.handle_modelview_, m.handle_projection_, m.viewport_,
                                                static_cast<virtual_camera*>(display)->get_view_control());
    }
    m.last_display_uv_ = uv;
    return result;
}

affine_3x4 object_manipulator::handle_mouse_event(primitive* p, int32_t x, int32_t y, int32_t event,
                                                  int32_t button, int32_t tool, bool world_axes, bool ctrl,
                                                  bool alt, bool shift)
{
    ctrl_ = ctrl, alt_ = alt, shift_ = shift;
    const affine_3x4 change = apply_mouse(p, x, y, event, button, tool, world_axes);
    last_mouse_x_ = x, last_mouse_y_ = y;
    if (event == mouse_release)
    {
        active_axis_ = -1;
        ctrl_ = alt_ = shift_ = false;
    }
    return change;
}

void object_manipulator::draw(primitive* p, int32_t tool, int32_t tool_option, int32_t view_mode, bool force)
{
    if (!p || tool == tool_none)
        return;
    gl::GFX* gfx = gl::GFX::instance();
    gl::state_keeper point_size(gl::gs_point_size);
    gl::state_keeper line_width(gl::gs_line_width);

    const auto capture_object = [&]
    {
        gfx->push_modelview(false);
        p->gl_mult_matrix(true);
        gfx->get_modelview_matrix(object_modelview_);
        gfx->get_projection_matrix(object_projection_);
        gfx->get_integer(viewport_);
    };
    const auto* tracked =
        p->is_a(primitive_type_tracking) ? static_cast<const tessik_primitive*>(p) : nullptr;
    if (view_mode == 3 && (force || p->get_opacity() > 0.0) && !(tracked && tracked->hide_rigid_points_))
    {
        capture_object();
        gfx->set_point_size(4.0f);
        gfx->set_color(0.5f, 0.5f, 0.0f, 1.0f);
        p->render_model_points();
        gfx->set_point_size(5.0f);
        const bool apart = config_singleton::instance()->get_toggle(toggle_discard_parent_points);
        gfx->set_color(1.0f, 0.0f, apart ? 1.0f : 0.0f, 1.0f);
        p->render_model_vertices();
        gfx->set_point_size(5.0f);
        gfx->set_color(0.0f, 1.0f, 0.0f, 1.0f);
        gfx->pop_modelview();
        double modelview[16], projection[16];
        int32_t viewport[4];
        gfx->get_modelview_matrix(modelview);
        gfx->get_projection_matrix(projection);
        gfx->get_integer(viewport);
        p->render_world_reference_points(modelview, projection, viewport);
    }
    else if (tool == tool_sample_points)
    {
        capture_object();
        gl::state_keeper depth_test(gl::gs_depth_test);
        gfx->set_depth_test(false);
        gfx->set_color(0.5f, 0.5f, 0.0f, 1.0f);
        p->draw_sample_points();
        gfx->pop_modelview();
    }

    gfx->push_modelview(false);
    gl::state_keeper depth_test(gl::gs_depth_test);
    gl::state_keeper blend(gl::gs_blend);
    gfx->set_depth_test(false);
    gfx->set_blend(false);
    gl_mult_pose(get_handle_pose(p, tool, tool_option != 0));
    gfx->get_modelview_matrix(handle_modelview_);
    gfx->get_projection_matrix(handle_projection_);
    gfx->get_integer(viewport_);
    handle_length_ = norm(pixel_offset_to_world(handle_pixels, 0.0));
    if (tool == tool_translate || tool == tool_sample_points)
        draw_translate_handles(handle_length_, active_axis_);
    else if (tool == tool_rotate)
        draw_rotate_handles(handle_length_, active_axis_);
    else if (tool == tool_scale)
        draw_scale_handles(handle_length_, active_axis_);
    gfx->pop_modelview();
}

void object_manipulator::draw_3d_calibration_points(primitive* reference, bool highlight_only, bool to_world)
{
    if (!reference || !reference->is_a(primitive_type_virtual_camera))
        return;
    gl::GFX* gfx = gl::GFX::instance();
    gfx->get_modelview_matrix(handle_modelview_);
    gfx->get_projection_matrix(handle_projection_);
    gfx->get_integer(viewport_);
    auto* camera = static_cast<virtual_camera*>(reference);
    const view_control& view = camera->get_view_control();
    const int32_t id = view.get_prim_ref_id();
    if (id < 0 || !scene_)
        return;
    primitive* object = scene_->get_root().get_primitive_by_id(id);
    if (!object)
        return;
    gfx->clear_depth();
    const auto& calibration = view.get_calibration_interface();
    const std::vector<vector3d> points = calibration.get_points_3d(true);
    const std::vector<bool>& active = calibration.get_is_active();
    const int32_t current = calibration.get_current_point();
    const auto position = [&](size_t i)
    {
        const vector3d p = to_world ? object->transform_point(points[i], false) : points[i];
        return std::array<float, 3>{float(p.x()), float(p.y()), float(p.z())};
    };
    const auto is_active = [&](size_t i) { return i < active.size() && active[i]; };
    std::vector<gl::gl_vertex_c4f_v3f> first, second;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto [x, y, z] = position(i);
        const bool is_current = int32_t(i) == current;
        if (!highlight_only)
        {
            if (is_current)
                first.push_back({1.0f, 1.0f, 1.0f, 0.7f, x, y, z});
            else if (is_active(i))
                first.push_back({0.0f, 0.0f, 1.0f, 0.7f, x, y, z});
            else
                first.push_back({0.0f, 1.0f, 0.0f, 0.7f, x, y, z});
        }
        if (is_active(i))
            second.push_back(is_current ? gl::gl_vertex_c4f_v3f{1.0f, 1.0f, 1.0f, 0.7f, x, y, z}
                                        : gl::gl_vertex_c4f_v3f{0.0f, 0.0f, 1.0f, 0.7f, x, y, z});
    }
    gfx->draw_vertex_array(first, GL_POINTS);
    {
        gl::state_keeper point_size(gl::gs_point_size);
        gl::state_keeper depth_test(gl::gs_depth_test);
        gfx->set_point_size(2.0f * gfx->get_point_size());
        gfx->set_depth_test(false);
        gfx->draw_vertex_array(second, GL_POINTS);
    }
    if (ctrl_ && shift_)
    {
        gl::state_keeper blend(gl::gs_blend);
        gl::state_keeper blend_src(gl::gs_blend_src);
        gl::state_keeper blend_dst(gl::gs_blend_dst);
        gl::state_keeper colour(gl::gs_current_color);
        gfx->clear_depth();
        gfx->set_blend(true);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        gfx->set_color(1.0f, 0.0f, 0.0f, 1.0f);
        gfx->push_modelview(false);
        if (to_world)
            object->gl_apply_transform();
        object->render_model_points();
        gfx->pop_modelview();
    }
}

} // namespace krel::sg
