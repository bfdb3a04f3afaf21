#include "krel/sg/point_box_hierarchy.h"

#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/primitive.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

namespace krel::sg
{

using math::vector3d;

namespace
{

constexpr double epsilon = std::numeric_limits<double>::epsilon();

bool inside(const point_box_leaf& box, const vector3d& p)
{
    for (int k = 0; k < 3; ++k)
        if (p.data_[k] < box.min.data_[k] || p.data_[k] > box.max.data_[k])
            return false;
    return true;
}

bool all_coincident(const std::vector<vector3d>& points)
{
    return std::all_of(points.begin(), points.end(), [&](const vector3d& p) { return p == points.front(); });
}

} // namespace

bool point_box_leaf::hit_by_ray(const vector3d& origin, const vector3d& direction) const
{
    if (!valid)
        return false;
    // The direction component is tested against epsilon before any division,
    // so an origin on a box plane never gives 0 / 0.
    auto interval = [&](int k, double& t1, double& t2)
    {
        t1 = (min.data_[k] - origin.data_[k]) / direction.data_[k];
        t2 = (max.data_[k] - origin.data_[k]) / direction.data_[k];
        if (t1 > t2)
            std::swap(t1, t2);
    };
    double t_near = -DBL_MAX, t_far = DBL_MAX;
    if (std::fabs(direction.x()) > epsilon)
        interval(0, t_near, t_far);
    for (int k = 1; k < 3; ++k)
        if (std::fabs(direction.data_[k]) > epsilon)
        {
            double t1 = 0.0, t2 = 0.0;
            interval(k, t1, t2);
            if (t_near > t2 || t_far < t1)
                return false;
            t_near = std::max(t_near, t1);
            t_far = std::min(t_far, t2);
        }
    return t_far >= 0.0 && t_far < DBL_MAX;
}

void point_box_hierarchy::build(const point_box_leaf& box, int axis, std::vector<vector3d> points)
{
    build_at(box, axis, std::move(points), 0);
}

void point_box_hierarchy::build_at(const point_box_leaf& box, int axis, std::vector<vector3d>&& points,
                                   int depth)
{
    if (points.empty())
        return;
    if (points.size() < leaf_points || depth >= max_depth || all_coincident(points))
    {
        point_box_leaf leaf{box.min, box.max, box.valid, std::move(points)};
        leaves_.push_back(std::move(leaf));
        return;
    }
    const double centre = 0.5 * (box.min.data_[axis] + box.max.data_[axis]);
    point_box_leaf first{box.min, box.max, box.valid, {}}, second{box.min, box.max, box.valid, {}};
    first.max.data_[axis] = centre;
    second.min.data_[axis] = centre;
    std::vector<vector3d> first_points, second_points;
    for (const vector3d& p : points)
        (inside(first, p) ? first_points : second_points).push_back(p);
    points.clear();
    const int next = (axis + 1) % 3;
    build_at(first, next, std::move(first_points), depth + 1);
    build_at(second, next, std::move(second_points), depth + 1);
}

std::vector<vector3d> point_box_hierarchy::query(const vector3d& origin, const vector3d& direction) const
{
    std::vector<vector3d> out;
    if (!(direction.x() != 0.0 || direction.y() != 0.0 || direction.z() != 0.0))
        return out;
    for (const point_box_leaf& leaf : leaves_)
        if (leaf.hit_by_ray(origin, direction))
            out.insert(out.end(), leaf.points.begin(), leaf.points.end());
    return out;
}

std::vector<vector3d> primitive::get_points_near_ray(const vector3d& origin, const vector3d& direction)
{
    if (!point_boxes_)
    {
        monitoring::profiler_scope scope("Bbox hierarchy construction");
        point_box_leaf root{{0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, true, {}};
        if (model_3d* model = get_model())
        {
            if (!model->bbox_valid_)
                model->update_bounds();
            for (int k = 0; k < 3; ++k)
            {
                root.min.data_[k] = std::min(model->bbox_min_.data_[k], model->bbox_max_.data_[k]);
                root.max.data_[k] = std::max(model->bbox_min_.data_[k], model->bbox_max_.data_[k]);
            }
        }
        point_boxes_ = std::make_shared<point_box_hierarchy>();
        point_boxes_->build(root, 0, get_geometry_points(false));
    }
    return point_boxes_->query(origin, direction);
}

} // namespace krel::sg
