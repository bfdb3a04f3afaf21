#pragma once

#include "krel/math/vector.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace krel::sg
{

// A named 3D point in a primitive's local frame: calibration and tracking
// markers. Ids below 1 mark plain reference points, ids from 1 calibration
// points.
struct reference_point
{
    int32_t id = -1;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    // Reserved; 0 and null in every list built here.
    double reserved_value = 0.0;
    void* reserved_pointer = nullptr;

    math::vector3d position() const { return {x, y, z}; }
};

// One entry of a sample point's weight list: the reference point's index, its
// distance to the sample point and the reference point's id.
struct vertex_weight
{
    int32_t psi = -1;
    double w = 0.0;
    int32_t ti = -1;
};

// A sample point: its position and its distances to the reference points,
// sorted by ascending distance.
struct vertex_info
{
    math::vector3d pos;
    std::vector<vertex_weight> wl;
};

// Readers of one <wi> and one <vi> element. A first token that is not the
// element's opening tag is put back and the record stays as it is.
std::istream& operator>>(std::istream& is, vertex_weight& weight);
std::istream& operator>>(std::istream& is, vertex_info& info);
std::ostream& operator<<(std::ostream& os, const vertex_weight& weight);
std::ostream& operator<<(std::ostream& os, const vertex_info& info);

} // namespace krel::sg
