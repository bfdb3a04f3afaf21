#include "krel/color/colorspaces_impl.h"

namespace krel::color_correction
{

color_primaries::color_primaries()
    : color_primaries(point(0.64f, 0.33f), point(0.30f, 0.60f), point(0.15f, 0.06f), point(0.3127f, 0.3290f))
{
}

color_primaries::color_primaries(const point& red, const point& green, const point& blue, const point& white)
    : points_{red, green, blue, white}
{
}

bool color_primaries::operator==(const color_primaries& other) const
{
    for (size_t i = 0; i < 4; ++i)
        if (at(i)[0] != other.at(i)[0] || at(i)[1] != other.at(i)[1])
            return false;
    return true;
}

} // namespace krel::color_correction
