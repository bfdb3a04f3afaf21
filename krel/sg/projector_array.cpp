#include "krel/log_stream.h"
#include "krel/sg/projector.h"

#include <cmath>
#include <numbers>

namespace krel::sg
{

namespace
{

using math::affine_3x4;
using math::matrix_3x3;
using math::vector3d;

vector3d rotate(const matrix_3x3& r, const vector3d& v)
{
    return {r(0, 0) * v.x() + r(0, 1) * v.y() + r(0, 2) * v.z(),
            r(1, 0) * v.x() + r(1, 1) * v.y() + r(1, 2) * v.z(),
            r(2, 0) * v.x() + r(2, 1) * v.y() + r(2, 2) * v.z()};
}

matrix_3x3 rotation_part(const affine_3x4& m)
{
    matrix_3x3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = m(i, j);
    return r;
}

vector3d normalised(const vector3d& v)
{
    const double l = std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
    return l > 0.0 ? v * (1.0 / l) : v;
}

} // namespace

std::vector<primitive*> primitive::get_child_pointers() const
{
    std::vector<primitive*> out;
    for (const pointer& child : children_)
        out.push_back(child.get());
    return out;
}

bool projector::update_array()
{
    // Counts from a file or a panel may be 0 or negative: one cell then.
    const int64_t columns = std::max<int32_t>(array_.aw, 1), rows = std::max<int32_t>(array_.ah, 1);
    if (columns == 1 && rows == 1)
        return true;
    const std::vector<primitive*> kids = get_child_pointers();
    if (columns * rows > max_array_cells)
    {
        log_stream::error("projector") << "projector::update_array : an array of " << columns << " x " << rows
                                       << " cells is larger than " << max_array_cells << "; not laid out.";
        return false;
    }
    if (columns * rows != int64_t(kids.size()) + 1)
        return false;

    const affine_3x4 wi = get_world_matrix(false).inverse();
    const affine_3x4 parent = get_parent_world_matrix(false);
    const view_control& view = get_view_control();
    const affine_3x4 v = view.get_pose();
    const double dist = view.distance_;
    const matrix_3x3 parent_rotation = rotation_part(parent);
    const vector3d forward = normalised(rotate(parent_rotation, rotate(rotation_part(v), {0.0, 0.0, -1.0})));
    const vector3d eye = math::transform_point(parent, {v(0, 3), v(1, 3), v(2, 3)});
    const vector3d look = math::transform_point(parent * v, {0.0, 0.0, -dist});
    const int32_t mode = array_.ad;
    const bool angular = mode == 2 || mode == 3;
    const vector3d target = angular ? eye + forward * array_.atl : look;
    // The angular step of the arc is 50 / awo cells a turn; an awo of 0
    // leaves every child at the centre's angle.
    double divisor = 0.0;
    if (mode == 2)
        divisor = double(columns);
    else if (mode == 3 && array_.awo != 0.0)
        divisor = 50.0 / array_.awo;

    size_t j = 0;
    for (int64_t c = 0; c < columns && j < kids.size(); ++c)
        for (int64_t r = 0; r < rows && j < kids.size(); ++r)
        {
            const int64_t cc = c - int64_t(double(columns) * 0.5), rr = r - int64_t(double(rows) * 0.5);
            if (cc == 0 && rr == 0)
                continue;
            primitive* child = kids[j++];
            const vector3d base = get_translation_abs();
            const vector3d angles = get_rotation_abs();
            matrix_3x3 rotation = rotation_from_euler(angles.x(), angles.y(), angles.z());
            vector3d offset;
            if (angular)
            {
                const double theta = divisor != 0.0 ? double(cc) / divisor * 2.0 * std::numbers::pi : 0.0;
                offset = {std::sin(theta), double(rr) * array_.aho, std::cos(theta) - 1.0};
                if (mode == 2)
                    rotation = rotation * matrix_3x3{{array_.ring_radius_x, 0, 0, 0, 1, 0, 0, 0, array_.awo}};
            }
            else
                offset = {array_.awo * double(cc), double(rr) * array_.aho, 0.0};
            const vector3d d = rotate(rotation, offset);
            child->set_translation_abs(math::transform_point(wi, base + d), true);
            const vector3d aim = array_.alt ? target : target + d;
            if (child->is_a(primitive_type_virtual_camera))
            {
                auto* camera = static_cast<virtual_camera*>(child);
                camera->get_view_control().look_at(math::transform_point(wi, aim));
                camera->set_pose_from_matrix(camera->get_view_control());
                camera->update_array();
            }
        }
    return true;
}

} // namespace krel::sg
