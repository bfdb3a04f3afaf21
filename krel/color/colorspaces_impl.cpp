#include "krel/color/colorspaces_impl.h"

#include "krel/krel_assert.h"

#include <array>
#include <cmath>
#include <istream>
#include <map>
#include <ostream>

namespace krel::color_correction
{

namespace
{

using point = color_primaries::point;

constexpr int32_t first_value = int32_t(primaries::begin);
constexpr int32_t end_value = int32_t(primaries::end);

const char* const names[] = {"Rec-709", "Rec-601_625", "Rec-601_525", "ACES-AP0", "ACES-AP1",
                             "CIE-XYZ", "P3-DCI",      "P3-D65",      "Rec-2020", "AdobeRGB"};

color_primaries make(float rx, float ry, float gx, float gy, float bx, float by, float wx, float wy)
{
    return color_primaries(point(rx, ry), point(gx, gy), point(bx, by), point(wx, wy));
}

const std::map<int32_t, color_primaries>& table()
{
    static const std::map<int32_t, color_primaries> entries = []
    {
        std::map<int32_t, color_primaries> t;
        t.emplace(-1, make(0, 0, 0, 0, 0, 0, 0, 0));
        t.emplace(0, make(0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f));
        t.emplace(1, make(0.64f, 0.33f, 0.29f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f));
        t.emplace(2, make(0.630f, 0.340f, 0.310f, 0.595f, 0.155f, 0.070f, 0.3127f, 0.3290f));
        t.emplace(3, make(0.7347f, 0.2653f, 0.0f, 1.0f, 0.0001f, -0.0770f, 0.32168f, 0.33767f));
        t.emplace(4, make(0.713f, 0.293f, 0.165f, 0.830f, 0.128f, 0.044f, 0.32168f, 0.33767f));
        t.emplace(5, make(1, 0, 0, 1, 0, 0, 1.0f / 3.0f, 1.0f / 3.0f));
        t.emplace(6, make(0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.314f, 0.351f));
        t.emplace(7, make(0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.3127f, 0.3290f));
        t.emplace(8, make(0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.3290f));
        t.emplace(9, make(0.64f, 0.33f, 0.21f, 0.71f, 0.15f, 0.06f, 0.3127f, 0.3290f));
        t.emplace(10, t.at(8));
        t.emplace(11, t.at(0));
        return t;
    }();
    return entries;
}

void write_coordinate(std::ostream& os, float value)
{
    if (std::isfinite(value))
        os << value;
    else
        os << 0;
}

} // namespace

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
    if (&other == this)
        return true;
    for (size_t i = 0; i < 4; ++i)
    {
        const double dx = double(at(i)[0]) - double(other.at(i)[0]);
        const double dy = double(at(i)[1]) - double(other.at(i)[1]);
        if (!(dx * dx + dy * dy < 5e-5))
            return false;
    }
    return true;
}

std::string primaries_to_string(primaries value)
{
    const int32_t v = int32_t(value);
    return v >= 0 && v < int32_t(std::size(names)) ? names[v] : "Unknown";
}

primaries string_to_primaries(const std::string& text)
{
    for (int32_t v = first_value; v < end_value; ++v)
        if (primaries_to_string(primaries(v)) == text)
            return primaries(v);
    return primaries::unknown;
}

const color_primaries& get_color_primaries(primaries value)
{
    const auto& entries = table();
    const int32_t v = int32_t(value);
    if (!report_assertion(v >= first_value && v < end_value,
                          "( P >= primaries::begin && P < primaries::end )", "krel/color/colorspaces_impl",
                          __LINE__, "Unknown primaries"))
        return entries.at(-1);
    return entries.at(v);
}

primaries find_primaries(const color_primaries& record)
{
    const auto& entries = table();
    for (int32_t v = first_value; v < end_value; ++v)
        if (entries.at(v) == record)
            return primaries(v);
    return primaries::unknown;
}

void write_primaries_xml(const color_primaries& record, std::ostream& os)
{
    const std::array<std::pair<const char*, point>, 4> points = {
        {{"r", record.red()}, {"g", record.green()}, {"b", record.blue()}, {"w", record.white()}}};
    os << "<chromaticities>\n";
    for (const auto& [tag, p] : points)
    {
        os << '<' << tag << ">\n";
        write_coordinate(os, p[0]);
        os << ' ';
        write_coordinate(os, p[1]);
        os << "\n</" << tag << ">\n";
    }
    os << "</chromaticities>\n";
}

void read_primaries_xml(color_primaries& record, std::istream& is)
{
    const std::istream::pos_type start = is.tellg();
    std::string token;
    if (!(is >> token) || token != "<chromaticities>")
    {
        is.clear();
        is.seekg(start);
        return;
    }
    std::array<point, 4> points{};
    const char* const tags[] = {"r", "g", "b", "w"};
    while (is >> token)
    {
        if (token == "</chromaticities>")
        {
            record = color_primaries(points[0], points[1], points[2], points[3]);
            return;
        }
        for (size_t i = 0; i < 4; ++i)
        {
            if (token != std::string("<") + tags[i] + ">")
                continue;
            float x = 0;
            float y = 0;
            is >> x >> y;
            points[i] = point(x, y);
            std::string closing;
            is >> closing;
            report_assertion(closing == std::string("</") + tags[i] + ">",
                             "get_close_tag( tag) == closing_tag", "krel/xml_utils", __LINE__);
            break;
        }
    }
    // The stream ended (or broke) before the closing tag: nothing is taken.
}

} // namespace krel::color_correction
