#include "krel/sg/sg_ui.h"

#include "krel/log_stream.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/sg_renderer.h"
#include "krel/sg/virtual_camera.h"

#include <algorithm>
#include <limits>

namespace krel::sg
{

namespace
{

double dot(const math::vector3d& a, const math::vector3d& b)
{
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}

} // namespace

int pick_vertex_on_ray(object_manipulator*, const math::vector3d& origin, const math::vector3d& direction,
                       primitive*& picked, math::vector3d& point, const std::vector<primitive*>& primitives)
{
    picked = nullptr;
    point = {};
    int index = 0;
    double best = std::numeric_limits<double>::infinity();
    const double dd = dot(direction, direction);
    if (!(dd > 0.0))
        return 0;
    for (primitive* p : primitives)
    {
        if (!p || !(p->get_opacity() > 0.0) || p->is_a(primitive_type_measurement))
            continue;
        const math::affine_3x4 world = p->get_world_matrix(false);
        const math::affine_3x4 inverse = world.inverse();
        const math::vector3d local_origin = math::transform_point(inverse, origin);
        const math::vector3d local_direction = math::transform_point(inverse, origin + direction) - local_origin;
        const std::vector<math::vector3d> candidates = p->get_points_near_ray(local_origin, local_direction);
        for (size_t i = 0; i < candidates.size(); ++i)
        {
            // Distance to the ray, measured in the world.
            const math::vector3d w = math::transform_point(world, candidates[i]);
            const double t = std::max(0.0, dot(w - origin, direction) / dd);
            const math::vector3d off = w - (origin + direction * t);
            const double d2 = dot(off, off);
            if (d2 < best)
            {
                best = d2;
                picked = p;
                point = w;
                index = int(i);
            }
        }
    }
    return index;
}

void sg_ui::make_projector_array(int32_t id, int32_t columns, int32_t rows)
{
    primitive* p = sg_.get_primitive(id);
    if (!p || !p->is_a(primitive_type_virtual_camera))
        return;
    auto* centre = static_cast<virtual_camera*>(p);
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    const int64_t cells = int64_t(columns) * int64_t(rows);
    if (cells > projector::max_array_cells)
    {
        log_stream::error("sg_ui") << "sg_ui::make_projector_array : an array of " << columns << " x " << rows
                                   << " cells is larger than " << projector::max_array_cells
                                   << "; no projectors made.";
        return;
    }
    centre->array_.aw = columns;
    centre->array_.ah = rows;

    view_control& view = centre->get_view_control();
    const math::vector3d eye = view.get_eye();
    const double length = view.pyramid_length_;
    if (centre->array_.ad == 1)
        view.look_at(eye - math::vector3d{0.0, length, 0.0});
    else
        view.look_at(eye - math::vector3d{0.0, 0.0, length});
    centre->set_pose_from_matrix(view);
    centre->update_array();
    if (centre->array_.ad != 0 && centre->array_.ad != 1)
        centre->array_.atl = centre->array_.awo;
    centre->invalidate_caches();

    for (int64_t i = 1; i < cells; ++i)
    {
        primitive* copy = sg_.duplicate_primitive(id, -1);
        primitive::pointer owned;
        if (copy && sg_.get_root().find_primitive_by_id(copy->id_, owned))
            centre->add_child(owned);
    }
    sg_.get_key_interface().remove_stale_primitive_keys();
    sg_.get_renderer().invalidate_depth_maps();
    centre->update_array();
}

void sg_ui::refresh_projector_array(int32_t id)
{
    primitive* p = sg_.get_primitive(id);
    if (!p || !p->is_a(primitive_type_virtual_camera))
        return;
    auto* centre = static_cast<virtual_camera*>(p);
    if (!centre->update_array())
        make_projector_array(id, centre->array_.aw, centre->array_.ah);
}

} // namespace krel::sg
