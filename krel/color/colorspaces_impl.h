#pragma once

#include "krel/math/vector.h"

#include <cstdint>
#include <iosfwd>
#include <string>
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
// primaries, then the white point. Held by value. Two records are equal when
// each of their points lies within a squared distance of 5e-5 of the other's,
// so a record written with six significant digits and read back still
// matches its standard entry.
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

    // Near points (see above), an empty record counting as four (0, 0).
    bool operator==(const color_primaries& other) const;
    bool operator!=(const color_primaries& other) const { return !(*this == other); }

  private:
    point at(size_t index) const { return index < points_.size() ? points_[index] : point(); }

    std::vector<point> points_;
};

// "Rec-709" ... "AdobeRGB" for 0 to 9, "Unknown" for every other value.
std::string primaries_to_string(primaries value);
// The first value of 0 to 11 whose name is exactly the text; unknown when
// none ("Unknown" gives 10).
primaries string_to_primaries(const std::string& text);
// The standard chromaticities of a value (10 repeats 8, 11 repeats 0). A
// value outside 0 to 11 is reported and gives four (0, 0) points. The table
// is built once, on the first call from any thread.
const color_primaries& get_color_primaries(primaries value);
// The first of 0 to 11 whose chromaticities equal the record, else unknown;
// never 10 or 11.
primaries find_primaries(const color_primaries& record);

// The "chromaticities" element: the r, g, b and w points, one line each.
void write_primaries_xml(const color_primaries& record, std::ostream& os);
// Reads the element when it is next; otherwise puts the stream back and
// keeps the record. A point missing from the element is (0, 0); a stream
// that ends before the closing tag leaves the record unchanged.
void read_primaries_xml(color_primaries& record, std::istream& is);

} // namespace krel::color_correction
