#include "krel/sg/view_control.h"

#include "krel/gl/gfx.h"
#include "krel/krel_assert.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/primitive.h"

#include <GL/glew.h>
#include <GL/glu.h>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace krel::sg
{

namespace
{

using math::affine_3x4;
using math::matrix_3x3;
using math::matrix_4x4;
using math::vector3d;

constexpr const char* source_file = "krel/sg/view_control";
constexpr double to_radians = std::numbers::pi / 180.0;

view_control::gl_matrix identity_gl()
{
    view_control::gl_matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

// A row-major 4x4 in GL order.
view_control::gl_matrix to_gl(const matrix_4x4& m)
{
    view_control::gl_matrix out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[size_t(c * 4 + r)] = m(r, c);
    return out;
}

matrix_4x4 from_gl(const view_control::gl_matrix& m)
{
    matrix_4x4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out(r, c) = m[size_t(c * 4 + r)];
    return out;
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

matrix_3x3 linear_part(const affine_3x4& m)
{
    matrix_3x3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out(r, c) = m(r, c);
    return out;
}

affine_3x4 negated(const affine_3x4& m)
{
    affine_3x4 out = m;
    for (double& v : out.data_)
        v = -v;
    return out;
}

double length(const vector3d& v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
}

void load_gl(const view_control::gl_matrix& m)
{
    glLoadMatrixd(m.data());
}

void mult_gl(const matrix_4x4& row_major)
{
    const view_control::gl_matrix m = to_gl(row_major);
    glMultMatrixd(m.data());
}

} // namespace

double usable_aspect(double aspect)
{
    return std::isfinite(aspect) && aspect > 0.0 ? aspect : 1.0;
}

fix_data::fix_data()
{
    pe.set_identity();
}

view_control::view_control()
{
    frame_.set_identity();
    frame_(2, 3) = 2.0;
    modelview_matrix_ = identity_gl();
    projection_matrix_ = identity_gl();
    view_projection_matrix_.set_identity();
    inverse_view_projection_matrix_.set_identity();
    world_rotation_.set_identity();
}

void view_control::reset()
{
    frame_.set_identity();
    frame_(2, 3) = 2.0;
    pan_ = 0.0;
    tilt_ = 0.0;
    distance_ = 2.0;
    c_offset_ = {};
    overscan_ = 0.0;
    view_fovy_ = 53.0;
    view_aspect_ratio_ = 16.0 / 9.0;
    ortho_width_ = 20.0;
    ortho_height_ = 20.0;
    pyramid_length_ = 2.0;
    max_plength_ = 0.0;
    portrait_mode_ = false;
    projection_mode_ = 0;
    fmin_ = 0.0;
    fmax_ = 0.0;
    gl_near_ = 0.1;
    gl_far_ = 500.0;
    use_custom_matrix_ = false;
    modelview_matrix_ = identity_gl();
    projection_matrix_ = identity_gl();
    viewport_ = {0, 0, 1, 1};
}

matrix_3x3 view_control::get_pan_tilt_rotation() const
{
    const double cp = std::cos(pan_), sp = std::sin(pan_);
    const double ct = std::cos(tilt_), st = std::sin(tilt_);
    matrix_3x3 ry, rx;
    ry(0, 0) = cp;
    ry(0, 2) = sp;
    ry(1, 1) = 1.0;
    ry(2, 0) = -sp;
    ry(2, 2) = cp;
    rx(0, 0) = 1.0;
    rx(1, 1) = ct;
    rx(1, 2) = -st;
    rx(2, 1) = st;
    rx(2, 2) = ct;
    return ry * rx;
}

affine_3x4 view_control::get_pose() const
{
    return math::multiply_affine_by_linear(frame_, get_pan_tilt_rotation());
}

void view_control::push_view(const affine_3x4& parent, const affine_3x4& pose, double aspect,
                             const matrix_4x4& pre_projection)
{
    gl_matrix modelview{}, projection{};
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview.data());
    glGetDoublev(GL_PROJECTION_MATRIX, projection.data());
    modelview_stack_.push_back(modelview);
    projection_stack_.push_back(projection);

    const auto overscan_scale = [this]
    {
        if (overscan_ > 0.0)
        {
            const double s = 1.0 / (1.0 + overscan_);
            glScaled(s, s, 1.0);
        }
    };

    if (calib_interface_.is_usable())
    {
        use_custom_matrix_ = true;
        const affine_3x4 view = (parent * pose).inverse();
        const matrix_4x4 p = calib_interface_.get_projection_matrix(gl_near_, gl_far_);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        overscan_scale();
        mult_gl(pre_projection);
        mult_gl(p);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        mult_gl(expand(view));
        return;
    }

    use_custom_matrix_ = false;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (projection_mode_ == 1 || view_fovy_ == 0.0)
    {
        glOrtho(-1.0, 1.0, -1.0, 1.0, gl_near_, gl_far_);
        if (ortho_width_ == 0.0)
            ortho_width_ = 0.1;
        if (ortho_height_ == 0.0)
            ortho_height_ = 0.1;
        view_aspect_ratio_ = ortho_width_ / ortho_height_;
        glScaled(1.0 / ortho_width_, 1.0 / ortho_height_, 1.0);
    }
    else
    {
        overscan_scale();
        mult_gl(pre_projection);
        // A ratio that cannot divide (a file value, a projector resolution
        // of 0) would make every matrix below infinite.
        aspect = usable_aspect(aspect);
        double fov = view_fovy_;
        if (portrait_mode_)
        {
            aspect = 1.0 / aspect;
            const double t = std::tan(view_fovy_ * to_radians * 0.5);
            if (t != 0.0)
                fov = 2.0 * std::atan2(0.5 * usable_aspect(view_aspect_ratio_), 0.5 / t) / to_radians;
        }
        math::vector2d shift = c_offset_;
        if (calib_interface_.is_valid())
        {
            const double k = fov * 0.5 / 180.0 * std::numbers::pi;
            shift = {calib_interface_.lens_shift.x() / k, calib_interface_.lens_shift.y() / k};
        }
        glTranslated(-shift.x(), -shift.y(), 0.0);
        gluPerspective(fov, aspect, gl_near_, gl_far_);
    }

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const affine_3x4 m = parent * pose;
    const vector3d eye(m(0, 3), m(1, 3), m(2, 3));
    const vector3d centre(eye.x() - m(0, 2), eye.y() - m(1, 2), eye.z() - m(2, 2));
    gluLookAt(eye.x(), eye.y(), eye.z(), centre.x(), centre.y(), centre.z(), m(0, 1), m(1, 1), m(2, 1));
}

void view_control::begin_view_with_aspect(const affine_3x4& parent, double aspect,
                                          const matrix_4x4& pre_projection)
{
    push_view(parent, get_pose(), aspect, pre_projection);
}

void view_control::begin_view(const affine_3x4& parent)
{
    begin_view_with_pose(parent, get_pose());
}

void view_control::begin_view_with_pose(const affine_3x4& parent, const affine_3x4& pose)
{
    matrix_4x4 identity;
    identity.set_identity();
    push_view(parent, pose, view_aspect_ratio_, identity);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview_matrix_.data());
    glGetDoublev(GL_PROJECTION_MATRIX, projection_matrix_.data());
    gl::GFX::instance()->get_integer(viewport_.data());
    view_projection_matrix_ = from_gl(projection_matrix_) * from_gl(modelview_matrix_);
    inverse_view_projection_matrix_ = view_projection_matrix_.inverse();
    world_rotation_ = linear_part(get_pose()) * linear_part(parent);
    pop_view();
}

void view_control::pop_view()
{
    glMatrixMode(GL_PROJECTION);
    if (projection_stack_.empty())
    {
        report_assertion(false, "false", source_file, __LINE__,
                         "view_control::pop_view() - Projection matrix stack underflow error");
        glLoadIdentity();
    }
    else
    {
        load_gl(projection_stack_.back());
        projection_stack_.pop_back();
    }
    glMatrixMode(GL_MODELVIEW);
    if (modelview_stack_.empty())
    {
        report_assertion(false, "false", source_file, __LINE__,
                         "view_control::pop_view() - Modelview matrix stack underflow error");
        glLoadIdentity();
    }
    else
    {
        load_gl(modelview_stack_.back());
        modelview_stack_.pop_back();
    }
}

void view_control::look_at(const vector3d& point)
{
    const vector3d q = math::transform_point(frame_.inverse(), point);
    const double d = length(q);
    const double old = distance_ != 0.0 ? distance_ : 1.0;
    distance_ = d;
    pyramid_length_ = pyramid_length_ * d / old;
    if (d > 0.0)
    {
        tilt_ = std::asin(std::clamp(q.y() / d, -1.0, 1.0));
        pan_ = std::atan2(-q.x(), -q.z());
    }
}

vector3d view_control::get_target_position() const
{
    return math::transform_point(get_pose(), {0.0, 0.0, -distance_});
}

vector3d view_control::get_view_direction() const
{
    const affine_3x4 pose = get_pose();
    return {-pose(0, 2), -pose(1, 2), -pose(2, 2)};
}

void view_control::move_in_view_plane(double dx, double dy)
{
    const double s = 0.1 * distance_;
    const affine_3x4 pose = get_pose();
    for (int r = 0; r < 3; ++r)
        frame_(r, 3) += s * (-dx * pose(r, 0) + dy * pose(r, 1));
}

void view_control::set_distance(double distance)
{
    distance = std::max(distance, 0.01);
    if (view_fovy_ > 0.0)
    {
        const vector3d before = get_target_position();
        distance_ = distance;
        const vector3d after = get_target_position();
        for (int r = 0; r < 3; ++r)
            frame_(r, 3) += before[r] - after[r];
        return;
    }
    ortho_width_ = distance;
    ortho_height_ = distance / usable_aspect(view_aspect_ratio_);
}

void view_control::zoom(double steps)
{
    const double extent = view_fovy_ > 0.0 ? distance_ : ortho_width_;
    set_distance(extent * std::exp(-0.1 * steps));
}

void view_control::set_target_height(double height)
{
    vector3d target = get_target_position();
    target.y() = height;
    look_at(target);
}

void view_control::set_frame_rotation(const vector3d& degrees)
{
    const matrix_3x3 r = rotation_from_euler(degrees.x(), degrees.y(), degrees.z());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            frame_(i, j) = r(i, j);
}

void view_control::set_c_offset(double x, double y)
{
    c_offset_ = {x, y};
    if ((calib_interface_.is_usable() && calib_interface_.is_3d()) || calib_interface_.is_manual_mode())
        calib_interface_.set_camera_parameters(-x, y);
}

double view_control::get_fovy(bool with_overscan) const
{
    return with_overscan ? view_fovy_ * (1.0 + overscan_) : view_fovy_;
}

void view_control::add_linked_id(int32_t id)
{
    for (const linked_item& item : fix_data_.linked_ids)
        if (item.id == id)
            return;
    fix_data_.linked_ids.push_back({id, false});
}

void view_control::set_reference_object(primitive* object, bool reset_points)
{
    if (!object || object->id_ == prim_ref_id_)
        return;
    prim_ref_id_ = object->id_;
    if (reset_points)
    {
        std::vector<vector3d> extra;
        for (const reference_point& p : object->get_extra_points())
            extra.push_back(p.position());
        calib_interface_.set_points(object->get_model_points(), extra, false);
    }
    if (const model_3d* model = object->get_model())
        calib_interface_.set_bounds(model->bbox_min_, model->bbox_max_);
    else
        calib_interface_.set_bounds({0.0, 0.0, 0.0}, {1.0, 1.0, 1.0});
    calib_interface_.set_transformation_freeze(object->get_full_pose(), reset_points);
}

void view_control::update_pose_from_calibration(const affine_3x4& parent_world)
{
    calibration_tools::calibration_3d_interface& c = calib_interface_;
    if (c.is_usable() && c.is_3d())
    {
        double u = 0.0, v = 0.0, fovy = view_fovy_, aspect = 1.0;
        c.decompose_camera(u, v, fovy, aspect);
        c_offset_ = {-u, v};
        view_fovy_ = fovy;
        frame_ = (c.gl_modelview_matrix * c.pose_transform).inverse() * parent_world;
        pan_ = tilt_ = 0.0;
    }
    else if (c.calibration_mode == calibration_tools::calibration_3d_interface::mode_manual)
    {
        frame_ = negated(c.affine_matrix).inverse() * parent_world;
        const vector3d axis(c.pose_transform(0, 1), c.pose_transform(1, 1), c.pose_transform(2, 1));
        look_at(math::transform_point(frame_, axis));
    }
    else if (c.calibration_mode == calibration_tools::calibration_3d_interface::mode_pose)
    {
        frame_ = c.pose_transform * frame_;
        pan_ = tilt_ = 0.0;
    }
}

bool view_control::operator!=(const view_control& other) const
{
    // Exact comparison: a NaN always differs.
    const auto differ = [](double a, double b) { return !(a == b); };
    for (int k = 0; k < 12; ++k)
        if (differ(frame_.data_[k], other.frame_.data_[k]))
            return true;
    return differ(pan_, other.pan_) || differ(tilt_, other.tilt_) || differ(distance_, other.distance_) ||
           differ(c_offset_.x(), other.c_offset_.x()) || differ(c_offset_.y(), other.c_offset_.y()) ||
           differ(overscan_, other.overscan_) || differ(view_fovy_, other.view_fovy_) ||
           differ(view_aspect_ratio_, other.view_aspect_ratio_) || differ(ortho_width_, other.ortho_width_) ||
           differ(ortho_height_, other.ortho_height_) || differ(pyramid_length_, other.pyramid_length_) ||
           projection_mode_ != other.projection_mode_;
}

} // namespace krel::sg
