#pragma once

#include "krel/math/vector.h"

#include <cstddef>
#include <vector>

namespace krel::sg
{

// An axis-aligned box of the point box hierarchy with the points that fell
// into it.
struct point_box_leaf
{
    math::vector3d min;
    math::vector3d max;
    bool valid = true;
    std::vector<math::vector3d> points;

    // The slab test: an axis along which the direction is (nearly) zero is
    // not tested, so such a ray meets more boxes, never fewer. True when the
    // ray leaves the box at or after its origin.
    bool hit_by_ray(const math::vector3d& origin, const math::vector3d& direction) const;
};

// The boxes a primitive's geometry points are sorted into for picking: boxes
// are halved (x, y, z in turn) until each holds fewer than `leaf_points`
// points; only the leaves are kept, in depth-first order.
class point_box_hierarchy
{
  public:
    static constexpr size_t leaf_points = 500;
    // Points that a halving cannot separate (coincident or nearly so) would
    // be halved for ever: no box is split deeper than this.
    static constexpr int max_depth = 64;

    // Appends the leaves of the box and its points.
    void build(const point_box_leaf& box, int axis, std::vector<math::vector3d> points);
    // The points of every leaf the ray meets, leaf by leaf; empty for a
    // direction of length 0.
    std::vector<math::vector3d> query(const math::vector3d& origin, const math::vector3d& direction) const;

    const std::vector<point_box_leaf>& leaves() const { return leaves_; }
    bool empty() const { return leaves_.empty(); }

  private:
    void build_at(const point_box_leaf& box, int axis, std::vector<math::vector3d>&& points, int depth);

    std::vector<point_box_leaf> leaves_;
};

} // namespace krel::sg
