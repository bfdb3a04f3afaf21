#include "krel/show/color_curves.h"
#include "tests/krel/show/show_test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::show
{
namespace
{

using test::show_test;

// The segments and the lookup as published, evaluated in Python with the
// single-precision third and entry positions; prints one line per entry.
const char* lookup_reference = R"PY(
import struct
# Single precision: a double result rounded to the nearest float (exact for
# one division of two floats).
def f32(x): return struct.unpack('f', struct.pack('f', x))[0]
k = f32(1.0 / 3.0)
def segments(p):
    n = len(p); s = []
    for i in range(n):
        x, y = p[i]
        if n == 1: s.append(((x, y), (0.0, 0.0), (0.0, 0.0))); continue
        if i == 0:
            dxn = p[1][0] - x; sn = (p[1][1] - y) / dxn
            s.append(((x, y), (x, y), (x + k * dxn, y + sn * k * dxn)))
        elif i == n - 1:
            dxp = x - p[i-1][0]; sp = (y - p[i-1][1]) / dxp
            s.append(((x, y), (x - k * dxp, y - sp * k * dxp), (x, y)))
        else:
            dxp = x - p[i-1][0]; dxn = p[i+1][0] - x
            sp = (y - p[i-1][1]) / dxp; sn = (p[i+1][1] - y) / dxn
            m = sn * dxp / (dxp + dxn) + sp * dxn / (dxp + dxn)
            s.append(((x, y), (x - k * dxp, y - m * k * dxp), (x + k * dxn, y + m * k * dxn)))
    if n >= 3:
        (x0, y0), c = s[0][0], s[1][1]
        s[0] = (s[0][0], s[0][1], (x0 + k * (c[0] - x0), y0 + k * (c[1] - y0)))
        (xn, yn), d = s[-1][0], s[-2][2]
        s[-1] = (s[-1][0], (xn - k * (xn - d[0]), yn - k * (yn - d[1])), s[-1][2])
    return s
def lookup(points):
    s = segments(points); out = []
    for j in range(256):
        w = f32(j / 255.0)
        v = w
        for a in range(len(s) - 1):
            x0, x1 = s[a][0][0], s[a+1][0][0]
            if x0 <= w <= x1:
                t = (w - x0) / (x1 - x0); u = 1.0 - t
                v = u*u*u*s[a][0][1] + 3*u*u*t*s[a][2][1] + 3*u*t*t*s[a+1][1][1] + t*t*t*s[a+1][0][1]
                break
        out.append(f32(v))
    return out
curves = [
    [(0.0, 0.0), (0.5, 0.8), (1.0, 1.0)],
    [(0.0, 0.0), (0.5, 0.5), (1.0, 1.0)],
    [(0.0, 0.0), (1.0, 1.0)],
    [(0.25, 0.1), (0.6, 0.9), (0.8, 0.3), (1.0, 0.7)],
]
for c in curves:
    print(' '.join(repr(v) for v in lookup(c)))
)PY";

float entry(const color_curves& curves, int32_t j, int32_t channel)
{
    return curves.lookup.element(j * 4 + channel);
}

class color_curves_test : public show_test
{
};

TEST_F(color_curves_test, empty_curves_become_the_identity)
{
    color_curves curves;
    for (auto& c : curves.curves)
        c.clear();
    curves.identity = false;
    curves.normalize();
    EXPECT_TRUE(curves.identity);
    ASSERT_EQ(curves.lookup.get_width(), 256);
    ASSERT_EQ(curves.lookup.get_height(), 1);
    for (int32_t j = 0; j < 256; ++j)
        for (int32_t i = 0; i < 4; ++i)
            ASSERT_EQ(entry(curves, j, i), static_cast<float>(j) / 255.0f) << j;
}

TEST_F(color_curves_test, the_lookup_matches_the_reference_evaluation)
{
    const std::string table = run_python(lookup_reference);
    ASSERT_FALSE(table.empty());
    color_curves curves;
    curves.curves[0] = {{0.0, 0.0}, {0.5, 0.8}, {1.0, 1.0}};
    curves.curves[1] = {{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}};
    curves.curves[2] = {{0.0, 0.0}, {1.0, 1.0}};
    curves.curves[3] = {{0.25, 0.1}, {0.6, 0.9}, {0.8, 0.3}, {1.0, 0.7}};
    curves.normalize();
    // A three-point straight line is no identity.
    EXPECT_FALSE(curves.identity);

    std::istringstream lines(table);
    for (int32_t channel = 0; channel < 4; ++channel)
    {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream values(line);
        for (int32_t j = 0; j < 256; ++j)
        {
            double expected = 0;
            ASSERT_TRUE(values >> expected);
            EXPECT_NEAR(entry(curves, j, channel), expected, 1e-6) << "channel " << channel << " entry " << j;
        }
    }
    EXPECT_EQ(entry(curves, 0, 0), 0.0f);
    EXPECT_NEAR(entry(curves, 64, 0), 0.4185, 5e-5);
    EXPECT_NEAR(entry(curves, 128, 0), 0.8020, 5e-5);
    EXPECT_NEAR(entry(curves, 192, 0), 0.9593, 5e-5);
    EXPECT_EQ(entry(curves, 255, 0), 1.0f);
    EXPECT_NEAR(entry(curves, 64, 1), 0.2302, 5e-5);
    for (int32_t j = 0; j < 256; ++j)
        EXPECT_EQ(entry(curves, j, 2), static_cast<float>(j) / 255.0f);
    // Below the first point of a curve the entries keep the identity value.
    for (int32_t j = 0; j < 63; ++j)
        EXPECT_EQ(entry(curves, j, 3), static_cast<float>(j) / 255.0f) << j;
}

TEST_F(color_curves_test, points_sharing_an_x_never_reach_the_lookup_as_nan)
{
    // From a file or an edit: equal x, points out of order, a coordinate
    // that is not finite.
    color_curves curves;
    curves.curves[0] = {{0.0, 0.0}, {0.5, 0.2}, {0.5, 0.9}, {1.0, 1.0}};
    curves.curves[1] = {{0.5, 0.5}, {0.5, 0.7}};
    curves.curves[2] = {{1.0, 1.0}, {0.0, 0.0}, {0.5, 0.6}};
    curves.curves[3] = {{0.0, NAN}, {0.4, 0.4}, {INFINITY, 0.8}, {1.0, 1.0}};
    curves.normalize();
    for (int32_t j = 0; j < 256; ++j)
        for (int32_t i = 0; i < 4; ++i)
            ASSERT_TRUE(std::isfinite(entry(curves, j, i))) << "entry " << j << " channel " << i;
    for (const auto& c : curves.curves)
        EXPECT_TRUE(
            std::is_sorted(c.begin(), c.end(), [](const auto& a, const auto& b) { return a.x < b.x; }));
    // The sorted three points give the curve the same points in order give.
    color_curves ordered;
    ordered.curves[2] = {{0.0, 0.0}, {0.5, 0.6}, {1.0, 1.0}};
    ordered.normalize();
    for (int32_t j = 0; j < 256; ++j)
        EXPECT_EQ(entry(curves, j, 2), entry(ordered, j, 2));
    // Across the step at x 0.5 the curve runs on from the later point.
    EXPECT_LT(entry(curves, 120, 0), 0.25f);
    EXPECT_GT(entry(curves, 130, 0), 0.85f);
}

TEST_F(color_curves_test, curve_elements_read_their_counts_and_points)
{
    color_curves curves;
    // Counts 0, 3, 1 and 2: the first and third become the identity line.
    std::istringstream text(
        "<cccs> <ctrl_pts> 0 3 0 0 0.5 0.7 1 1 1 0.5 0.5 2 0 1 1 0 </ctrl_pts> </cccs> rest");
    EXPECT_TRUE(read_curves_element(text, curves, "<cccs>", "</cccs>", "test"));
    EXPECT_EQ(curves.curves[0], color_curves::identity_curve());
    EXPECT_EQ(curves.curves[1].size(), 3u);
    EXPECT_EQ(curves.curves[2], color_curves::identity_curve());
    EXPECT_EQ(curves.curves[3], (color_curves::curve{{0, 1}, {1, 0}}));
    EXPECT_EQ(rest_of(text), " rest");
    EXPECT_FALSE(logged("KREL_ASSERT"));

    // A count far beyond the pairs reserves nothing: the points read are kept
    // and the broken element is reported.
    std::istringstream huge("<cccs> <ctrl_pts> 2147483647 0 0 0.5 0.5 </ctrl_pts> </cccs>");
    color_curves broken;
    EXPECT_TRUE(read_curves_element(huge, broken, "<cccs>", "</cccs>", "test"));
    EXPECT_EQ(broken.curves[0], (color_curves::curve{{0, 0}, {0.5, 0.5}}));
    EXPECT_TRUE(logged("token == \"</ctrl_pts>\""));

    // Another element: nothing read, stream where it was.
    std::istringstream other("<ccc> <ctrl_pts> 0 </ctrl_pts> </ccc>");
    color_curves untouched;
    untouched.curves[0] = {{0, 0.2}, {1, 0.8}};
    EXPECT_FALSE(read_curves_element(other, untouched, "<cccs>", "</cccs>", "test"));
    EXPECT_EQ(rest_of(other), "<ccc> <ctrl_pts> 0 </ctrl_pts> </ccc>");
    EXPECT_EQ(untouched.curves[0], (color_curves::curve{{0, 0.2}, {1, 0.8}}));
}

} // namespace
} // namespace krel::show
