#pragma once

#include "krel/sg/null_primitive.h"

namespace krel::sg::test
{

// A null primitive whose pivot, type code and column exchange a test sets:
// the pose arithmetic of the base class with the values the other kinds give.
class posed_primitive : public null_primitive
{
public:
    using null_primitive::null_primitive;

    math::vector3d get_pivot() const override { return pivot; }
    int32_t get_type() const override { return type; }
    bool uses_swap_zy() const override { return swap; }

    math::vector3d pivot;
    int32_t type = primitive_type_null;
    bool swap = false;
};

} // namespace krel::sg::test
