#pragma once

#include "krel/math/vector.h"

#include <cstdint>
#include <vector>

namespace krel::color_correction
{

// The standard colour spaces a video can name; unknown for custom
// chromaticities or none.
enum class primaries : int32_t
{
    unknown = -1,
    begin = 0,
    rec_709 = 0,
    rec_601_625 = 1,
    rec_601_525 = 2,
    aces_ap0 = 3,
    aces_ap1 = 4,
    cie_xyz = 5,
    p3_dci = 6,
    p3_d65 = 7,
    rec_2020 = 8,
    adobe_rgb = 9,
    end = 12,
};

// The CIE 1931 chromaticities (x, y) of a colour space: red, green and blue
// primaries, then the white point. Held by value.
class color_primaries
{
  public:
    using point = math::vector<2, float>;

    // Rec-709, where every video record starts.
    color_primaries();
    color_primaries(const point& red, const point& green, const point& blue, const point& white);

    // The four points (four times (0, 0) for an empty record).
    point red() const { return at(0); }
    point green() const { return at(1); }
    point blue() const { return at(2); }
    point white() const { return at(3); }

    // Equal points, an empty record counting as four (0, 0).
    bool operator==(const color_primaries& other) const;
    bool operator!=(const color_primaries& other) const { return !(*this == other); }

  private:
    point at(size_t index) const { return index < points_.size() ? points_[index] : point(); }

    std::vector<point> points_;
};

} // namespace krel::color_correction
