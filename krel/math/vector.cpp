#include "krel/math/vector.h"

#include <cmath>
#include <istream>
#include <ostream>

namespace krel::math
{

vector3d normalize(const vector3d& v)
{
    const double length = std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
    if (length == 0.0)
        return vector3d();
    return vector3d(v.x() / length, v.y() / length, v.z() / length);
}

std::istream& read_vector2(std::istream& is, vector2d& v)
{
    return is >> v.x() >> v.y();
}

std::istream& read_vector3(std::istream& is, vector3d& v)
{
    return is >> v.x() >> v.y() >> v.z();
}

std::ostream& write_vector2(std::ostream& os, const vector2d& v)
{
    const double x = std::isfinite(v.x()) ? v.x() : 0.0;
    const double y = std::isfinite(v.y()) ? v.y() : 0.0;
    return os << x << ' ' << y;
}

} // namespace krel::math
