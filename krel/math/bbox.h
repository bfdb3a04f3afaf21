#pragma once

#include "krel/math/vector.h"

namespace krel::math
{

// An axis-aligned 2D box. The empty box has its minimum at +DBL_MAX and its
// maximum at -DBL_MAX, so that the first point included sets both corners.
struct bbox
{
    vector2d min_;
    vector2d max_;
    bool valid_ = false;

    bbox();
    bbox(const vector2d& min_corner, const vector2d& max_corner, bool valid = true);

    static bbox empty() { return bbox(); }

    // (max.y - min.y) x (max.x - min.x), also for an invalid box.
    double area() const;
    // Grows the box to hold the point and marks it valid.
    void include(const vector2d& point);

    // Both valid and, on each axis, neither box starts past the other's end
    // (touching boxes overlap).
    static bool overlaps(const bbox& a, const bbox& b);
    // The common part: the empty box when the two do not overlap.
    static bbox intersection(const bbox& a, const bbox& b);
};

} // namespace krel::math
