#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"
#include "krel/gl/state_keeper.h"
#include "krel/math/euler.h"
#include "krel/sg/primitive_key_list.h"
#include "krel/sg/sg_xml.h"
#include "krel/sg/virtual_camera.h"

#include <GL/glew.h>
#include <cmath>
#include <istream>
#include <numbers>
#include <ostream>

namespace krel::sg
{

namespace
{

using math::affine_3x4;
using math::matrix_4x4;
using math::vector3d;

constexpr const char* source_file = "krel/sg/virtual_camera_impl";
constexpr const char* array_source = "krel/sg/primitive_data";

double dot(const vector3d& a, const vector3d& b)
{
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}

double length(const vector3d& v)
{
    return std::sqrt(dot(v, v));
}

// The point (x, y, z, 1) through a row-major 4x4, divided by its w.
vector3d project(const matrix_4x4& m, double x, double y, double z)
{
    double out[4];
    for (int r = 0; r < 4; ++r)
        out[r] = m(r, 0) * x + m(r, 1) * y + m(r, 2) * z + m(r, 3);
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

matrix_4x4 expand(const affine_3x4& m)
{
    matrix_4x4 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out(r, c) = m(r, c);
    out(3, 3) = 1.0;
    return out;
}

gl::gl_vertex_v3f vertex(const vector3d& v)
{
    return {float(v.x()), float(v.y()), float(v.z())};
}

template <typename T> void read_value(std::istream& is, T& value, const char* closing, const char* source)
{
    is >> value;
    xml::check_close(is, closing, source);
}

void write_value_line(std::ostream& os, const char* tag, double value)
{
    os << '<' << tag << ">\n";
    xml::write_double(os, value);
    os << "\n</" << tag << ">\n";
}

} // namespace

void write_array_data(std::ostream& os, const array_data& data)
{
    os << "<da>\n";
    xml::write_element(os, "aw", int(data.aw));
    xml::write_element(os, "ah", int(data.ah));
    xml::write_element(os, "awo", data.awo);
    xml::write_element(os, "aho", data.aho);
    xml::write_element(os, "atl", data.atl);
    xml::write_element(os, "ad", int(data.ad));
    xml::write_element(os, "alt", data.alt);
    os << "</da>\n";
}

void read_array_data(std::istream& is, array_data& data)
{
    if (!xml::read_open_tag(is, "<da>"))
        return;
    std::string token;
    while (is >> token && token != "</da>")
    {
        if (token == "<aw>")
            read_value(is, data.aw, "</aw>", array_source);
        else if (token == "<ah>")
            read_value(is, data.ah, "</ah>", array_source);
        else if (token == "<awo>")
            read_value(is, data.awo, "</awo>", array_source);
        else if (token == "<aho>")
            read_value(is, data.aho, "</aho>", array_source);
        else if (token == "<atl>")
            read_value(is, data.atl, "</atl>", array_source);
        else if (token == "<ad>")
            read_value(is, data.ad, "</ad>", array_source);
        else if (token == "<alt>")
            read_value(is, data.alt, "</alt>", array_source);
    }
    xml::check_token(token, "</da>", array_source);
}

virtual_camera::virtual_camera(const std::string& model_name) : primitive(model_name)
{
    virtual_camera::reset_transform();
    silhouette_opacity_ = 0.1;
}

void virtual_camera::reset_transform()
{
    primitive::reset_transform();
    view_control& view = get_view_control();
    view.reset();
    translation_abs_ = view.get_eye();
    update_array();
}

void virtual_camera::set_translation_abs(const vector3d& translation, bool update_key)
{
    primitive::set_translation_abs(translation, update_key);
    view_control& view = get_view_control();
    for (int r = 0; r < 3; ++r)
        view.frame_(r, 3) = translation_abs_[r];
    update_array();
}

void virtual_camera::set_scale_abs(const vector3d& scale, bool update_key)
{
    primitive::set_scale_abs(scale, update_key);
    update_array();
}

void virtual_camera::set_rotation_abs(const vector3d& degrees, bool update_key)
{
    primitive::set_rotation_abs(degrees, update_key);
    get_view_control().set_frame_rotation(rotation_abs_);
    update_array();
}

void virtual_camera::set_local_matrix(const affine_3x4& matrix, bool update_key)
{
    view_control& view = get_view_control();
    view.pan_ = 0.0;
    view.tilt_ = 0.0;
    primitive::set_local_matrix(matrix, update_key);
}

affine_3x4 virtual_camera::get_local_matrix(bool view_flag) const
{
    static_cast<void>(view_flag);
    affine_3x4 m = get_view_control().get_pose();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m(r, c) *= scale_abs_[c];
    return m;
}

void virtual_camera::set_pose_from_matrix(const view_control& view)
{
    translation_abs_ = view.get_eye();
    if (primitive_animation_key* key = key_to_update(true))
        key->translate = translation_abs_;
    math::matrix_3x3 rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation(r, c) = view.frame_(r, c);
    const vector3d angles =
        math::euler_from_quaternion(math::quaternion_from_matrix(rotation), math::euler_order_xyz_rotating) *
        (180.0 / std::numbers::pi);
    primitive::set_rotation_abs(angles, true);
}

void virtual_camera::set_field_of_view(double degrees)
{
    view_control& view = get_view_control();
    view.view_fovy_ = degrees;
    calibration_tools::calibration_3d_interface& calibration = view.get_calibration_interface();
    if ((calibration.is_usable() && calibration.is_3d()) || calibration.is_manual_mode())
        calibration.set_field_of_view(degrees);
}

bool virtual_camera::compute_frustum_points(const vector3d& centre, const vector3d& target, double distance,
                                            const affine_3x4& pose, const affine_3x4& parent_matrix,
                                            frustum_points& points)
{
    view_control& view = get_view_control();
    const calibration_tools::calibration_3d_interface& calibration = view.get_calibration_interface();
    if (calibration.is_usable() && !calibration.is_3d())
        return false;
    view.begin_view_with_pose(parent_matrix, pose);
    matrix_4x4 inverse = view.inverse_view_projection_matrix_;
    affine_3x4 parent = parent_matrix;
    // -1 names no reference object (and every primitive not yet numbered).
    if (parent_ && view.prim_ref_id_ >= 0)
    {
        primitive* root = this;
        while (root->parent_)
            root = root->parent_;
        if (primitive* reference = root->get_primitive_by_id(view.prim_ref_id_))
        {
            const affine_3x4 world = reference->get_world_matrix(true);
            parent = world * parent;
            inverse = expand(world) * inverse;
        }
    }
    points.apex = math::transform_point(parent, centre);
    points.target = math::transform_point(parent, target);

    static const double clip[4][2] = {{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}};
    std::array<vector3d, 4> near_points, far_points;
    for (int i = 0; i < 4; ++i)
    {
        near_points[size_t(i)] = project(inverse, clip[i][0], clip[i][1], -1.0);
        far_points[size_t(i)] = project(inverse, clip[i][0], clip[i][1], 0.0);
    }
    if (view.projection_mode_ == 1)
    {
        bool edges = true;
        for (int i = 0; i < 4; ++i)
            edges = edges && length(far_points[size_t(i)] - near_points[size_t(i)]) != 0.0;
        for (int i = 0; i < 4; ++i)
        {
            const vector3d edge = far_points[size_t(i)] - near_points[size_t(i)];
            points.corners[size_t(i)] =
                edges ? near_points[size_t(i)] + math::normalize(edge) * distance : far_points[size_t(i)];
            points.corners[size_t(i + 4)] = near_points[size_t(i)];
        }
        return true;
    }
    if (view.view_fovy_ > 0.0 && view.view_fovy_ < 180.0)
    {
        for (int i = 0; i < 4; ++i)
        {
            points.corners[size_t(i)] = near_points[size_t(i)];
            points.corners[size_t(i + 4)] = near_points[size_t(i)];
        }
        const double c = view.max_plength_ > 0.0 ? std::min(distance, view.max_plength_) : distance;
        const vector3d to_target = points.target - points.apex;
        bool lengths = length(to_target) != 0.0;
        for (int i = 0; i < 4; ++i)
            lengths = lengths && length(points.corners[size_t(i)] - points.apex) != 0.0;
        if (lengths)
        {
            const vector3d axis = math::normalize(to_target);
            for (int i = 0; i < 4; ++i)
            {
                const vector3d d = math::normalize(points.corners[size_t(i)] - points.apex);
                const double along = dot(d, axis);
                // A corner at right angles to the axis, or behind the apex,
                // would go to infinity or to the mirrored side.
                if (along > 0.0)
                    points.corners[size_t(i)] = points.apex + d * (c / along);
            }
        }
    }
    return true;
}

void virtual_camera::draw_frustum(const affine_3x4& pose, const affine_3x4& parent, bool fill, bool outline,
                                  double alpha, double size_factor)
{
    view_control& view = get_view_control();
    const calibration_tools::calibration_3d_interface& calibration = view.get_calibration_interface();
    if (calibration.is_usable() && !calibration.is_3d())
        return;
    gl::GFX* gfx = gl::GFX::instance();
    const float r = float(projection_color_[0]), g = float(projection_color_[1]),
                b = float(projection_color_[2]);
    gfx->set_color(r, g, b, float(alpha * 0.5));

    const int mode = view.projection_mode_;
    if (mode >= 2 && mode <= 5)
    {
        gl::state_keeper polygon_mode(gl::gs_polygon_mode);
        gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_line);
        glPushMatrix();
        gl_mult_pose(get_parent_world_matrix(true) * pose);
        if (mode == 3)
            gfx->draw_sphere(1.0f, 10, 10);
        else if (mode == 2)
            gfx->draw_cylinder(0.5f, 1.0f, 20);
        else
            gfx->draw_cube(1.0, {0.0, 0.0, 0.0});
        glPopMatrix();
        return;
    }

    const vector3d eye(pose(0, 3), pose(1, 3), pose(2, 3));
    const vector3d target = math::transform_point(pose, {0.0, 0.0, -view.distance_});
    frustum_points points;
    if (!compute_frustum_points(eye, target, size_factor * view.pyramid_length_, pose, parent, points))
        return;

    gl::state_keeper polygon_mode(gl::gs_polygon_mode);
    gl::state_keeper blend(gl::gs_blend);
    gl::state_keeper blend_src(gl::gs_blend_src);
    gl::state_keeper blend_dst(gl::gs_blend_dst);
    gl::state_keeper point_size(gl::gs_point_size);
    gfx->set_polygon_mode(gl::cull_front_and_back, gl::polygon_fill);
    gfx->set_blend(true);

    const auto& c = points.corners;
    const vector3d& apex = points.apex;
    if (fill)
    {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        std::vector<gl::gl_vertex_v3f> faces;
        if (mode == 0)
        {
            for (int i = 0; i < 4; ++i)
            {
                faces.push_back(vertex(apex));
                faces.push_back(vertex(c[size_t(i)]));
                faces.push_back(vertex(c[size_t((i + 1) % 4)]));
            }
        }
        else
        {
            // The box of the orthographic volume: its six faces as triangles.
            static const int quads[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                            {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
            for (const auto& q : quads)
                for (const int k : {q[0], q[1], q[2], q[0], q[2], q[3]})
                    faces.push_back(vertex(c[size_t(k)]));
        }
        gfx->draw_vertex_array(faces, GL_TRIANGLES);
    }
    if (outline)
        gfx->draw_vertex_array(
            std::vector<gl::gl_vertex_v3f>{vertex(c[0]), vertex(c[1]), vertex(c[2]), vertex(c[3])},
            GL_LINE_STRIP);

    // The up marker over the top edge (far corners 3 -> 2).
    const vector3d up_edge = c[2] - c[3];
    const vector3d height = c[3] - c[0];
    const vector3d up = math::normalize(height) * (length(height) * 0.05);
    const vector3d base0 = c[3] + up_edge * (1.0 / 3.0) + up;
    const vector3d base1 = c[3] + up_edge * (2.0 / 3.0) + up;
    const vector3d tip = c[3] + up_edge * 0.5 + math::normalize(height) * (length(height) * 0.25) + up;
    gfx->draw_vertex_array(std::vector<gl::gl_vertex_v3f>{vertex(base0), vertex(base1), vertex(tip)},
                           GL_TRIANGLES);

    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gfx->set_color(r, g, b, float(alpha));
    std::vector<gl::gl_vertex_v3f> lines;
    const auto line = [&lines](const vector3d& from, const vector3d& to)
    {
        lines.push_back(vertex(from));
        lines.push_back(vertex(to));
    };
    for (int i = 0; i < 4; ++i)
    {
        line(c[size_t(i)], c[size_t((i + 1) % 4)]);
        if (mode == 1)
        {
            line(c[size_t(i + 4)], c[size_t((i + 1) % 4 + 4)]);
            line(c[size_t(i)], c[size_t(i + 4)]);
        }
        else
            line(apex, c[size_t(i)]);
    }
    gfx->draw_vertex_array(lines, GL_LINES);
    gfx->draw_vertex_array(std::vector<gl::gl_vertex_v3f>{vertex(base0), vertex(tip), vertex(base1)},
                           GL_LINE_STRIP);

    gfx->set_point_size(5.0f);
    gfx->set_color(1.0f, 1.0f, 0.0f, 1.0f);
    gfx->draw_vertex_array(std::vector<gl::gl_vertex_v3f>{vertex(apex), vertex(points.target)}, GL_POINTS);
    gfx->set_color(0.5f, 0.5f, 0.5f, 1.0f);
    gfx->draw_vertex_array(std::vector<gl::gl_vertex_v3f>{vertex(apex), vertex(points.target)}, GL_LINES);
    if (!extension_points_.empty())
    {
        gfx->set_point_size(15.0f);
        gfx->set_color(0.0f, 0.0f, 1.0f, 1.0f);
        std::vector<gl::gl_vertex_v3f> dots;
        for (const vector3d& p : extension_points_)
            dots.push_back(vertex(p));
        gfx->draw_vertex_array(dots, GL_POINTS);
    }
    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
}

void virtual_camera::draw_view_frustums()
{
    const calibration_tools::calibration_3d_interface& calibration =
        get_view_control().get_calibration_interface();
    const bool editing = calibration.get_priors_edit_transformation();
    const double alpha = get_opacity() * silhouette_opacity_;
    draw_frustum(get_local_matrix(true), get_parent_world_matrix(true), true, false,
                 editing ? alpha * 0.5 : alpha, 1.0);
    if (calibration.get_priors_transformation_visible())
    {
        affine_3x4 prior;
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                prior(r, c) = calibration.priors_orientation(r, c);
            prior(r, 3) = calibration.priors_position[r];
        }
        affine_3x4 identity;
        identity.set_identity();
        draw_frustum(prior, identity, false, true, editing ? alpha * 2.0 : alpha, 0.4);
    }
}

void virtual_camera::render(const render_options& options)
{
    static_cast<void>(options);
    if (get_opacity() == 0.0)
        return;
    glDepthMask(GL_FALSE);
    draw_view_frustums();
    glDepthMask(GL_TRUE);
}

void virtual_camera::write_camera_settings(std::ostream& os) const
{
    os << "<linked_camera_data_id>\n" << linked_camera_data_id_ << "</linked_camera_data_id>\n";
    os << "<enable_shading>\n" << (enable_shading_ ? 1 : 0) << "\n</enable_shading>\n";
    os << "<projection_color>\n";
    xml::write_double(os, projection_color_[0]);
    os << ' ';
    xml::write_double(os, projection_color_[1]);
    os << ' ';
    xml::write_double(os, projection_color_[2]);
    os << "\n</projection_color>\n";
    write_value_line(os, "texture_projection_mix", texture_projection_mix_);
    write_value_line(os, "texture_colorize", texture_colorize_);
    os << "<enable_shadow_map>\n" << (enable_shadow_map_ ? 1 : 0) << "\n</enable_shadow_map>\n";
    os << "<shadow_map_resolution>\n"
       << shadow_map_resolution_[0] << ' ' << shadow_map_resolution_[1] << "\n</shadow_map_resolution>\n";
    write_value_line(os, "shadow_map_z_offset", shadow_map_z_offset_);
    write_value_line(os, "beam_opacity", beam_opacity_);
    write_value_line(os, "beam_noise_scale", beam_noise_scale_);
    write_value_line(os, "portal_density", portal_density_);
    write_value_line(os, "portal_intensity", portal_intensity_);
    write_value_line(os, "projector_power", projector_power_);
    os << "<projector_resolution>\n"
       << projector_resolution_[0] << ' ' << projector_resolution_[1] << "\n</projector_resolution>\n";
    os << "<blend_channel>\n" << blend_channel_ << "\n</blend_channel>\n";
    os << "<light_channel>\n" << light_channel_ << "\n</light_channel>\n";
}

bool virtual_camera::read_camera_setting(std::istream& is, const std::string& token, const char* source)
{
    if (token == "<linked_camera_data_id>")
        read_value(is, linked_camera_data_id_, "</linked_camera_data_id>", source);
    else if (token == "<enable_shading>")
        read_value(is, enable_shading_, "</enable_shading>", source);
    else if (token == "<projection_color>")
    {
        is >> projection_color_[0] >> projection_color_[1] >> projection_color_[2];
        xml::check_close(is, "</projection_color>", source);
    }
    else if (token == "<texture_projection_mix>")
        read_value(is, texture_projection_mix_, "</texture_projection_mix>", source);
    else if (token == "<texture_colorize>")
        read_value(is, texture_colorize_, "</texture_colorize>", source);
    else if (token == "<enable_shadow_map>")
        read_value(is, enable_shadow_map_, "</enable_shadow_map>", source);
    else if (token == "<shadow_map_resolution>")
    {
        is >> shadow_map_resolution_[0] >> shadow_map_resolution_[1];
        xml::check_close(is, "</shadow_map_resolution>", source);
    }
    else if (token == "<shadow_map_z_offset>")
        read_value(is, shadow_map_z_offset_, "</shadow_map_z_offset>", source);
    else if (token == "<beam_opacity>")
        read_value(is, beam_opacity_, "</beam_opacity>", source);
    else if (token == "<beam_noise_scale>")
        read_value(is, beam_noise_scale_, "</beam_noise_scale>", source);
    else if (token == "<portal_density>")
        read_value(is, portal_density_, "</portal_density>", source);
    else if (token == "<portal_intensity>")
        read_value(is, portal_intensity_, "</portal_intensity>", source);
    else if (token == "<projector_power>")
        read_value(is, projector_power_, "</projector_power>", source);
    else if (token == "<projector_resolution>")
    {
        is >> projector_resolution_[0] >> projector_resolution_[1];
        xml::check_close(is, "</projector_resolution>", source);
    }
    else if (token == "<blend_channel>")
        read_value(is, blend_channel_, "</blend_channel>", source);
    else if (token == "<light_channel>")
        read_value(is, light_channel_, "</light_channel>", source);
    else
        return false;
    return true;
}

void virtual_camera::load(std::istream& is)
{
    if (!xml::read_open_tag(is, "<virtual_camera>"))
        return;
    std::string token;
    while (is >> token && token != "</virtual_camera>")
    {
        if (token == "<vc_object>")
        {
            primitive::load(is);
            xml::check_close(is, "</vc_object>", source_file);
        }
        else if (token == "<vc_view_control>")
        {
            read_view_control(is, view_control_);
            xml::check_close(is, "</vc_view_control>", source_file);
        }
        else
            read_camera_setting(is, token, source_file);
    }
    xml::check_token(token, "</virtual_camera>", source_file);
}

std::ostream& virtual_camera::save(std::ostream& os, bool with_children) const
{
    os << "<virtual_camera>\n<vc_object>\n";
    primitive::save(os, with_children);
    os << "</vc_object>\n<vc_view_control>\n";
    write_view_control(os, view_control_);
    os << "</vc_view_control>\n";
    write_camera_settings(os);
    os << "\n</virtual_camera>\n";
    return os;
}

} // namespace krel::sg
