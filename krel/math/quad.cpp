#include "krel/math/quad.h"

#include "krel/krel_assert.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace krel::math
{

namespace
{

constexpr const char* source_file = "krel/math/quad";

} // namespace

quad::quad() : vertices_{{0.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {1.0, 0.0}} {}

bool quad::check_index(int indice) const
{
    return report_assertion(indice >= 0 && indice < static_cast<int>(vertices_.size()),
                            "indice >= 0 && indice < static_cast< int >( vertices_.size() )", source_file, __LINE__);
}

vector2d quad::get_vertex(int indice) const
{
    return check_index(indice) ? vertices_[indice] : vector2d();
}

void quad::set_vertex(int indice, const vector2d& vertex)
{
    if (check_index(indice))
        vertices_[indice] = vertex;
}

vector2d quad::size() const
{
    const vector2d v3 = get_vertex(3), v0 = get_vertex(0), v1 = get_vertex(1);
    return {v3.x() - v0.x(), v1.y() - v0.y()};
}

vector2d quad::center() const
{
    vector2d low = vertices_[0], high = vertices_[0];
    for (const vector2d& v : vertices_)
        for (int axis = 0; axis < 2; ++axis)
        {
            low[axis] = std::min(low[axis], v[axis]);
            high[axis] = std::max(high[axis], v[axis]);
        }
    return {(low.x() + high.x()) / 2.0, (low.y() + high.y()) / 2.0};
}

void quad::expand_to_include(const vector2d& p)
{
    if (!initialized_)
    {
        initialized_ = true;
        std::fill(vertices_.begin(), vertices_.end(), p);
        return;
    }
    const vector2d s = size();
    const vector2d v0 = get_vertex(0);
    const double min_x = std::min(v0.x(), p.x());
    const double max_x = std::max(v0.x() + s.x(), p.x());
    const double min_y = std::min(v0.y(), p.y());
    const double max_y = std::max(v0.y() + s.y(), p.y());
    vertices_ = {{min_x, min_y}, {min_x, max_y}, {max_x, max_y}, {max_x, min_y}};
}

std::ostream& operator<<(std::ostream& os, const quad& q)
{
    os << 4;
    for (int i = 0; i < 4; ++i)
    {
        const vector2d v = q.get_vertex(i);
        os << ' ' << v.x() << ' ' << v.y();
    }
    return os;
}

std::istream& operator>>(std::istream& is, quad& q)
{
    const std::streampos position = is.fail() ? std::streampos(std::streamoff(-1)) : is.tellg();
    int size = 0;
    is >> size;
    if (!report_assertion(size == 4, "size == 4", source_file, __LINE__))
    {
        if (position != std::streampos(std::streamoff(-1)))
        {
            is.clear();
            is.seekg(position);
        }
        return is;
    }
    for (int i = 0; i < 4; ++i)
    {
        vector2d v;
        is >> v.x() >> v.y();
        q.set_vertex(i, v);
    }
    return is;
}

} // namespace krel::math
