#include "krel/math/bbox.h"

#include <algorithm>
#include <cfloat>

namespace krel::math
{

bbox::bbox() : min_(DBL_MAX, DBL_MAX), max_(-DBL_MAX, -DBL_MAX) {}

bbox::bbox(const vector2d& min_corner, const vector2d& max_corner, bool valid)
    : min_(min_corner), max_(max_corner), valid_(valid)
{
}

double bbox::area() const
{
    return (max_.y() - min_.y()) * (max_.x() - min_.x());
}

void bbox::include(const vector2d& point)
{
    for (int axis = 0; axis < 2; ++axis)
    {
        min_[axis] = std::min(min_[axis], point[axis]);
        max_[axis] = std::max(max_[axis], point[axis]);
    }
    valid_ = true;
}

bool bbox::overlaps(const bbox& a, const bbox& b)
{
    if (!a.valid_ || !b.valid_)
        return false;
    for (int axis = 0; axis < 2; ++axis)
        if (a.min_[axis] > b.max_[axis] || b.min_[axis] > a.max_[axis])
            return false;
    return true;
}

bbox bbox::intersection(const bbox& a, const bbox& b)
{
    if (!overlaps(a, b))
        return bbox();
    return bbox({std::max(a.min_.x(), b.min_.x()), std::max(a.min_.y(), b.min_.y())},
                {std::min(a.max_.x(), b.max_.x()), std::min(a.max_.y(), b.max_.y())}, true);
}

} // namespace krel::math
