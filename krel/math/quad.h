#pragma once

#include "krel/math/vector.h"

#include <iosfwd>
#include <vector>

namespace krel::math
{

// A quadrilateral of four 2D points. For an axis-aligned quad the vertices
// are (min x, min y), (min x, max y), (max x, max y), (max x, min y). The
// default quad is the unit square.
class quad
{
public:
    quad();

    // (x of vertex 3 - x of vertex 0, y of vertex 1 - y of vertex 0).
    vector2d size() const;
    // The centre of the axis-aligned bounds of the four corners.
    vector2d center() const;
    // Grows the quad to the bounding rectangle of every point passed so far;
    // the first call makes it the point itself.
    void expand_to_include(const vector2d& point);

    // An index outside 0..3 is reported; the getter then gives (0, 0) and the
    // setter changes nothing.
    vector2d get_vertex(int indice) const;
    void set_vertex(int indice, const vector2d& vertex);
    bool is_initialized() const { return initialized_; }

private:
    bool check_index(int indice) const;

    std::vector<vector2d> vertices_;
    bool initialized_ = false;
};

// The count 4, then the four vertices as x y pairs.
std::ostream& operator<<(std::ostream& os, const quad& q);
// Reads a count, which must be 4, then four x y pairs. Any other count is
// reported, the quad kept and the stream put back before the count.
std::istream& operator>>(std::istream& is, quad& q);

} // namespace krel::math
