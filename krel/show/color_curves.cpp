#include "krel/show/color_curves.h"

#include "krel/xml_token_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <ostream>

namespace krel::show
{

namespace
{

// One third as a single-precision float, widened: the handle length of every
// segment.
constexpr double k = static_cast<double>(1.0f / 3.0f);

// A slope over a span of zero width counts as flat, so points that share an x
// never divide by zero.
double slope(double dy, double dx)
{
    return dx != 0.0 ? dy / dx : 0.0;
}

} // namespace

color_curves::color_curves()
{
    for (curve& c : curves)
        c = identity_curve();
    normalize();
}

void color_curves::normalize()
{
    identity = true;
    const curve line = identity_curve();
    for (curve& c : curves)
    {
        // Points come from files and editors: a coordinate that is not finite
        // is taken as 0 (as it is written), and the points are kept in
        // increasing x so that every segment runs forward.
        for (point& p : c)
        {
            if (!std::isfinite(p.x))
                p.x = 0.0;
            if (!std::isfinite(p.y))
                p.y = 0.0;
        }
        std::stable_sort(c.begin(), c.end(), [](const point& a, const point& b) { return a.x < b.x; });
        if (c.size() < 2)
            c = line;
        else if (c != line)
            identity = false;
    }
    // Nearly every clip keeps the straight line; its table is made once.
    if (identity)
    {
        static const picture_rgba32f line_lookup = build_lookup({line, line, line, line});
        lookup = line_lookup;
    }
    else
        lookup = build_lookup(curves);
}

std::vector<color_curves::segment> color_curves::build_segments(const curve& points)
{
    const size_t n = points.size();
    std::vector<segment> segments(n);
    if (n == 0)
        return segments;
    if (n == 1)
    {
        segments[0].p = points[0];
        return segments; // both controls (0, 0)
    }
    for (size_t i = 0; i < n; ++i)
    {
        const point& p = points[i];
        segment& s = segments[i];
        s.p = p;
        if (i == 0)
        {
            const double dxn = points[1].x - p.x;
            const double sn = slope(points[1].y - p.y, dxn);
            s.in = p;
            s.out = {p.x + k * dxn, p.y + sn * k * dxn};
        }
        else if (i == n - 1)
        {
            const double dxp = p.x - points[i - 1].x;
            const double sp = slope(p.y - points[i - 1].y, dxp);
            s.in = {p.x - k * dxp, p.y - sp * k * dxp};
            s.out = p;
        }
        else
        {
            const double dxp = p.x - points[i - 1].x;
            const double dxn = points[i + 1].x - p.x;
            const double sp = slope(p.y - points[i - 1].y, dxp);
            const double sn = slope(points[i + 1].y - p.y, dxn);
            const double span = dxp + dxn;
            const double m = span != 0.0 ? sn * dxp / span + sp * dxn / span : 0.0;
            s.in = {p.x - k * dxp, p.y - m * k * dxp};
            s.out = {p.x + k * dxn, p.y + m * k * dxn};
        }
    }
    if (n >= 3)
    {
        // The end tangents aim at the neighbouring controls.
        const point p0 = points[0];
        const point c = segments[1].in;
        segments[0].out = {p0.x + k * (c.x - p0.x), p0.y + k * (c.y - p0.y)};
        const point pn = points[n - 1];
        const point d = segments[n - 2].out;
        segments[n - 1].in = {pn.x - k * (pn.x - d.x), pn.y - k * (pn.y - d.y)};
    }
    return segments;
}

picture_rgba32f color_curves::build_lookup(const std::array<curve, 4>& curves)
{
    picture_rgba32f picture(256, 1);
    std::array<std::vector<segment>, 4> segments;
    for (size_t i = 0; i < 4; ++i)
        segments[i] = build_segments(curves[i]);
    for (int32_t j = 0; j < 256; ++j)
    {
        const float w = static_cast<float>(j) / 255.0f;
        for (int32_t i = 0; i < 4; ++i)
            picture.element(j * 4 + i) = w;
        for (int32_t i = 0; i < 4; ++i)
        {
            const std::vector<segment>& chain = segments[size_t(i)];
            for (size_t s = 0; s + 1 < chain.size(); ++s)
            {
                const double x0 = chain[s].p.x;
                const double x1 = chain[s + 1].p.x;
                // Segments of zero width are passed over: the next one covers w.
                if (!(x0 <= w && w <= x1) || !(x1 > x0))
                    continue;
                const double t = (w - x0) / (x1 - x0);
                double value = -1.0;
                if (t >= 0.0)
                {
                    const double a = 1.0 - t;
                    value = a * a * a * chain[s].p.y + 3.0 * a * a * t * chain[s].out.y +
                            3.0 * a * t * t * chain[s + 1].in.y + t * t * t * chain[s + 1].p.y;
                }
                // Nothing but finite values reaches the GPU.
                const float stored = static_cast<float>(value);
                picture.element(j * 4 + i) = std::isfinite(stored) ? stored : w;
                break;
            }
        }
    }
    return picture;
}

} // namespace krel::show

namespace krel::show
{

void write_curves_element(std::ostream& os, const color_curves& curves)
{
    os << "<ccc>\n<ctrl_pts>\n";
    for (const color_curves::curve& c : curves.curves)
    {
        os << c.size();
        for (const color_curves::point& p : c)
            os << ' ' << (std::isfinite(p.x) ? p.x : 0.0) << ' ' << (std::isfinite(p.y) ? p.y : 0.0);
        os << ' ';
    }
    os << "\n</ctrl_pts>\n\n</ccc>\n";
}

bool read_curves_element(std::istream& is, color_curves& curves, std::string_view open,
                         std::string_view close, const char* source)
{
    xml_token_reader reader(is, source);
    if (!reader.open(open))
        return false;
    for (color_curves::curve& c : curves.curves)
        c.clear();
    while (reader.inside(close))
    {
        reader.next();
        if (reader.token() != "<ctrl_pts>")
            continue;
        reader.next();
        for (color_curves::curve& c : curves.curves)
        {
            if (!reader.ok() || reader.token() == "</ctrl_pts>")
                break;
            // A count is a decimal integer with an optional sign; a token that
            // does not start with one counts 0.
            const long long count = std::strtoll(reader.token().c_str(), nullptr, 10);
            for (long long i = 0; i < count; ++i)
            {
                color_curves::point p;
                if (!reader.read(p.x) || !reader.read(p.y))
                    break;
                c.push_back(p);
            }
            reader.next();
        }
        reader.check("</ctrl_pts>");
    }
    reader.check(close);
    for (color_curves::curve& c : curves.curves)
        if (c.size() < 2)
            c = color_curves::identity_curve();
    curves.normalize();
    return true;
}

} // namespace krel::show
