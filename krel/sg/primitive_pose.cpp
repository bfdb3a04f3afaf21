#include "krel/calibration_tools/calibration_math.h"
#include "krel/math/euler.h"
#include "krel/sg/primitive.h"

#include <GL/glew.h>
#include <cmath>
#include <numbers>

namespace krel::sg
{

namespace
{

using math::affine_3x4;
using math::vector3d;

constexpr double to_radians = std::numbers::pi / 180.0;

affine_3x4 translation(const vector3d& v)
{
    affine_3x4 m;
    m.set_identity();
    m(0, 3) = v.x();
    m(1, 3) = v.y();
    m(2, 3) = v.z();
    return m;
}

affine_3x4 linear(const math::matrix_3x3& r)
{
    affine_3x4 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m(i, j) = r(i, j);
    return m;
}

// The rotation by alpha degrees about the axis, normalised when it has a
// length (a zero axis is used as it is).
math::matrix_3x3 axis_rotation(const vector3d& axis, double alpha_degrees)
{
    const double length2 = axis.x() * axis.x() + axis.y() * axis.y() + axis.z() * axis.z();
    const vector3d a = length2 > 0.0 ? axis * (1.0 / std::sqrt(length2)) : axis;
    return math::rotation_matrix(alpha_degrees * to_radians, a);
}

bool is_finite(const affine_3x4& m)
{
    for (const double v : m.data_)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

void gl_mult_pose(const affine_3x4& m)
{
    const double column_major[16] = {m(0, 0), m(1, 0), m(2, 0), 0.0, m(0, 1), m(1, 1), m(2, 1), 0.0,
                                     m(0, 2), m(1, 2), m(2, 2), 0.0, m(0, 3), m(1, 3), m(2, 3), 1.0};
    glMultMatrixd(column_major);
}

void primitive::apply_swap_zy(affine_3x4& m) const
{
    if (get_type() != primitive_type_object || !uses_swap_zy())
        return;
    for (int r = 0; r < 3; ++r)
        std::swap(m(r, 1), m(r, 2));
}

affine_3x4 primitive::get_editable_matrix() const
{
    // T(t) T(p) R S(s) T(-p) S(sf) with R = R_axis Rx Ry Rz, multiplied out:
    // the linear part is R S(s) S(sf), the translation t + p - R S(s) p. An
    // axis rotation by 0 degrees is the identity whatever the axis.
    const vector3d p = get_pivot();
    math::matrix_3x3 r = rotation_from_euler(rotation_abs_.x(), rotation_abs_.y(), rotation_abs_.z());
    if (axis_rotation_angle_ != 0.0)
        r = axis_rotation(axis_rotation_, axis_rotation_angle_) * r;
    affine_3x4 m;
    for (int row = 0; row < 3; ++row)
    {
        double moved_pivot = 0.0;
        for (int c = 0; c < 3; ++c)
        {
            const double rs = r(row, c) * scale_abs_[c];
            moved_pivot += rs * p[c];
            m(row, c) = rs * scale_freeze_[c];
        }
        m(row, 3) = translation_abs_[row] + p[row] - moved_pivot;
    }
    return m;
}

affine_3x4 primitive::get_local_matrix(bool view) const
{
    // Stored poses are mostly the identity: their products are skipped then.
    static const affine_3x4 identity = []
    {
        affine_3x4 m;
        m.set_identity();
        return m;
    }();
    affine_3x4 m = get_editable_matrix();
    for (const affine_3x4* stored : {&transformation_freeze_, &pose_matrix_, &init_pose_})
        if (*stored != identity)
            m = *stored * m;
    apply_swap_zy(m);
    return m;
}

affine_3x4 primitive::get_world_transform(bool view) const
{
    affine_3x4 m = get_editable_matrix();
    apply_swap_zy(m);
    if (parent_ && !ipt_)
        return parent_->get_world_matrix(view) * m;
    return m;
}

affine_3x4 primitive::get_world_matrix(bool view) const
{
    const affine_3x4 local = get_local_matrix(view);
    if (parent_ && !ipt_)
        return parent_->get_world_matrix(view) * local;
    return local;
}

affine_3x4 primitive::get_inverse_world_matrix(bool view) const
{
    return get_world_matrix(view).inverse();
}

affine_3x4 primitive::get_parent_world_matrix(bool view) const
{
    if (!parent_ || ipt_)
    {
        affine_3x4 m;
        m.set_identity();
        return m;
    }
    return parent_->get_world_matrix(true);
}

void primitive::get_world_rotation_translation(bool view, math::matrix_3x3& rotation,
                                               vector3d& translation_out) const
{
    const affine_3x4 world = get_world_matrix(view);
    math::matrix_3x3 part;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            part(r, c) = world(r, c);
    rotation = calibration_tools::orthonormalize_rotation(part);
    translation_out = {world(0, 3), world(1, 3), world(2, 3)};
}

vector3d primitive::transform_point(const vector3d& point, bool world) const
{
    return math::transform_point(get_world_matrix(world), point);
}

affine_3x4 primitive::get_post_pose() const
{
    affine_3x4 m;
    m.set_identity();
    return m;
}

affine_3x4 primitive::get_full_pose() const
{
    return init_pose_ * pose_matrix_ * get_post_pose();
}

vector3d primitive::get_freeze_translation() const
{
    return {transformation_freeze_(0, 3), transformation_freeze_(1, 3), transformation_freeze_(2, 3)};
}

void primitive::set_world_matrix(const affine_3x4& matrix, bool update_key)
{
    set_local_matrix(get_parent_world_matrix(true).inverse() * matrix, update_key);
}

void primitive::set_local_matrix(const affine_3x4& matrix, bool update_key)
{
    if (!is_finite(matrix))
        return;
    const vector3d p = get_pivot();
    const affine_3x4 x =
        transformation_freeze_.inverse() * pose_matrix_.inverse() * init_pose_.inverse() * matrix;
    math::matrix_3x3 freeze_scale;
    freeze_scale(0, 0) = scale_freeze_.x();
    freeze_scale(1, 1) = scale_freeze_.y();
    freeze_scale(2, 2) = scale_freeze_.z();
    const affine_3x4 y = x * linear(freeze_scale.inverse()) * translation(p);

    vector3d scale;
    math::matrix_3x3 normalised;
    for (int c = 0; c < 3; ++c)
    {
        const double length = std::sqrt(y(0, c) * y(0, c) + y(1, c) * y(1, c) + y(2, c) * y(2, c));
        scale[c] = length;
        for (int r = 0; r < 3; ++r)
            normalised(r, c) = length != 0.0 ? y(r, c) / length : y(r, c);
    }
    math::matrix_3x3 axis_transposed;
    const math::matrix_3x3 axis = axis_rotation(axis_rotation_, axis_rotation_angle_);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            axis_transposed(r, c) = axis(c, r);
    const math::matrix_3x3 rotation = axis_transposed * normalised;
    const vector3d angles =
        math::euler_from_quaternion(math::quaternion_from_matrix(rotation), math::euler_order_xyz_rotating) *
        (180.0 / std::numbers::pi);
    const vector3d translation_value(y(0, 3) - p.x(), y(1, 3) - p.y(), y(2, 3) - p.z());

    set_scale_abs(scale, update_key);
    set_translation_abs(translation_value, update_key);
    set_rotation_abs(angles, update_key);
}

void primitive::gl_apply_transform() const
{
    const vector3d p = get_pivot();
    const vector3d t = translation_offset_ + translation_abs_;
    glTranslatef(float(t.x()), float(t.y()), float(t.z()));
    glTranslatef(float(p.x()), float(p.y()), float(p.z()));
    glRotatef(float(axis_rotation_angle_ + rotation_angle_offset_), float(axis_rotation_.x()),
              float(axis_rotation_.y()), float(axis_rotation_.z()));
    glRotatef(float(rotation_offset_.x() + rotation_abs_.x()), 1.0f, 0.0f, 0.0f);
    glRotatef(float(rotation_offset_.y() + rotation_abs_.y()), 0.0f, 1.0f, 0.0f);
    glRotatef(float(rotation_offset_.z() + rotation_abs_.z()), 0.0f, 0.0f, 1.0f);
    glScalef(float(scale_abs_.x()), float(scale_abs_.y()), float(scale_abs_.z()));
    glTranslatef(float(-p.x()), float(-p.y()), float(-p.z()));
}

void primitive::gl_mult_init_pose() const
{
    gl_mult_pose(init_pose_ * pose_matrix_);
}

void primitive::gl_mult_matrix(bool world) const
{
    gl_mult_pose(world ? get_world_matrix(true) : get_local_matrix(true));
}

} // namespace krel::sg
