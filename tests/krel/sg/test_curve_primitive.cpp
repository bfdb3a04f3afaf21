#include "krel/sg/curve_primitive.h"
#include "krel/sg/null_primitive.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_xml.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_oracle.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace krel::sg
{
namespace
{

using math::vector3d;

// The true arc-length point of a piecewise cubic Bezier path, from a dense
// sampling: one line per control segment "p0 p1 p2 p3" (12 numbers), then
// the fractions.
const char* const arc_length_oracle = R"(
import sys
import numpy as np
lines = sys.stdin.read().split('\n')
count = int(lines[0])
segments = [np.array([float(v) for v in lines[1 + i].split()]).reshape(4, 3) for i in range(count)]
fractions = [float(v) for v in lines[1 + count].split()]
t = np.linspace(0.0, 1.0, 20001)[:, None]
points = np.concatenate([((1 - t) ** 3) * s[0] + 3 * ((1 - t) ** 2) * t * s[1] + 3 * (1 - t) * t * t * s[2]
                         + (t ** 3) * s[3] for s in segments])
lengths = np.concatenate([[0.0], np.cumsum(np.linalg.norm(np.diff(points, axis=0), axis=1))])
for x in fractions:
    target = x * lengths[-1]
    i = min(np.searchsorted(lengths, target), len(points) - 1)
    print(' '.join(repr(float(v)) for v in points[i]))
)";

class curve_test : public krel::test::log_capture
{
  protected:
    // A control point at a position, with handles when asked.
    primitive::pointer add_point(curve_primitive& curve, const vector3d& at, const vector3d* in = nullptr,
                                 const vector3d* out = nullptr)
    {
        auto point = std::make_shared<null_primitive>("");
        point->set_translation_abs(at, false);
        if (in && out)
            for (const vector3d* handle : {in, out})
            {
                auto h = std::make_shared<null_primitive>("");
                h->set_translation_abs(*handle - at, false); // children are placed relative to the point
                point->add_child(h);
            }
        curve.add_child(point);
        return point;
    }

    static std::string text_of(const primitive& p)
    {
        std::ostringstream os;
        p.save(os, true);
        return os.str();
    }

    static void expect_near(const vector3d& a, const vector3d& b, double tolerance, const std::string& what)
    {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a.data_[k], b.data_[k], tolerance) << what << " component " << k;
    }
};

TEST_F(curve_test, points_along_the_path_follow_the_arc_length)
{
    curve_primitive curve("");
    const vector3d p0(0, 0, 0), p1(2, 1, 0), p2(3, 0, 1);
    const vector3d in1(1.5, 1.5, 0), out1(2.5, 0.5, 0), in2(3, 0.5, 0.5), out2(3.5, 0, 1);
    add_point(curve, p0);
    add_point(curve, p1, &in1, &out1);
    add_point(curve, p2, &in2, &out2);
    const std::vector<double> fractions = {0.0, 0.1, 0.25, 0.37, 0.5, 0.64, 0.83, 0.97, 1.0};
    // Segment 0: p0, p0 (no handles), in1, p1; segment 1: p1, out1, in2, p2.
    // Twelve numbers per line.
    std::ostringstream lines;
    lines << "2\n";
    const vector3d rows[2][4] = {{p0, p0, in1, p1}, {p1, out1, in2, p2}};
    for (const auto& row : rows)
    {
        for (const vector3d& v : row)
            lines << v.x() << " " << v.y() << " " << v.z() << " ";
        lines << "\n";
    }
    for (const double x : fractions)
        lines << x << " ";
    lines << "\n";
    const std::vector<double> truth =
        krel::test::parse_numbers(krel::test::run_python(arc_length_oracle, lines.str()));
    ASSERT_EQ(truth.size(), fractions.size() * 3);
    for (size_t i = 0; i < fractions.size(); ++i)
    {
        const curve_primitive::evaluation e = curve.evaluate(fractions[i]);
        // Twenty chords per segment stand in for the arc: within a percent of
        // the path's length (about 4.5 units).
        expect_near(e.point, {truth[i * 3], truth[i * 3 + 1], truth[i * 3 + 2]}, 0.045,
                    "x = " + std::to_string(fractions[i]));
    }
    expect_near(curve.evaluate(0.0).point, p0, 1e-12, "ct 0");
    expect_near(curve.evaluate(1.0).point, p2, 1e-9, "ct 1");
    EXPECT_EQ(curve.evaluate(0.0).segment, 0);
    EXPECT_EQ(curve.evaluate(1.0).segment, 1);
    // Outside [0, 1] is clamped.
    expect_near(curve.evaluate(-2.0).point, p0, 1e-12, "below 0");
    expect_near(curve.evaluate(7.0).point, p2, 1e-9, "above 1");
}

TEST_F(curve_test, straight_path_midpoint_and_frames)
{
    curve_primitive curve("");
    add_point(curve, {0, 0, 0});
    add_point(curve, {0, 2, 0});
    const curve_primitive::evaluation e = curve.evaluate(0.5);
    expect_near(e.point, {0, 1, 0}, 1e-9, "midpoint");
    // Along Y: the side column is Z; up is side x direction.
    const auto column = [](const math::matrix_3x3& m, int c) { return vector3d(m(0, c), m(1, c), m(2, c)); };
    expect_near(column(e.frame, 0), {0, 1, 0}, 1e-12, "direction");
    expect_near(column(e.frame, 1), {-1, 0, 0}, 1e-12, "up");
    expect_near(column(e.frame, 2), {0, 0, 1}, 1e-12, "side");

    // The extra turns, applied on the right of the frame.
    struct turn_case
    {
        int32_t da;
        vector3d c0, c1, c2; // in terms of the plain columns d, u, s
    };
    const vector3d d(0, 1, 0), u(-1, 0, 0), s(0, 0, 1);
    const turn_case turns[] = {
        {0, d, u, s},        {1, u * -1.0, d, s}, {2, s * -1.0, u, d}, {3, d * -1.0, u * -1.0, s},
        {4, u, d * -1.0, s}, {5, s, u, d * -1.0}, {9, d, u, s},
    };
    for (const turn_case& t : turns)
    {
        curve.da = t.da;
        const math::matrix_3x3 f = curve.evaluate(0.5).frame;
        const std::string what = "da " + std::to_string(t.da);
        expect_near(column(f, 0), t.c0, 1e-12, what);
        expect_near(column(f, 1), t.c1, 1e-12, what);
        expect_near(column(f, 2), t.c2, 1e-12, what);
    }
}

TEST_F(curve_test, degenerate_paths_give_a_point_and_the_identity_frame)
{
    math::matrix_3x3 identity;
    identity.set_identity();
    curve_primitive empty("");
    EXPECT_EQ(empty.evaluate(0.5).point, vector3d());
    curve_primitive single("");
    add_point(single, {1, 2, 3});
    EXPECT_EQ(single.evaluate(0.5).point, vector3d(1, 2, 3));
    // Every point in one place: no division by the length 0.
    curve_primitive still("");
    add_point(still, {1, 1, 1});
    add_point(still, {1, 1, 1});
    add_point(still, {1, 1, 1});
    for (const double x : {0.0, 0.5, 1.0})
    {
        const curve_primitive::evaluation e = still.evaluate(x);
        EXPECT_EQ(e.point, vector3d(1, 1, 1)) << x;
        EXPECT_EQ(e.frame, identity) << x;
    }
}

TEST_F(curve_test, curve_element_round_trips)
{
    auto curve = std::make_shared<curve_primitive>("");
    curve->ct = 0.375;
    curve->da = 4;
    add_point(*curve, {1, 0, 0})->id_ = 5;
    const std::string saved = text_of(*curve);
    EXPECT_NE(saved.find("<ct>\n0.375\n\n</ct>\n<da>\n4\n\n</da>\n\n</curve_primitive>"), std::string::npos);
    std::istringstream in(saved);
    curve_primitive loaded("");
    loaded.load(in);
    EXPECT_EQ(loaded.ct, 0.375);
    EXPECT_EQ(loaded.da, 4);
    ASSERT_EQ(loaded.children_.size(), 1u);
    EXPECT_EQ(text_of(loaded), saved);
    EXPECT_TRUE(messages_at(log_level_error).empty());

    std::istringstream wrong("<curve_primitive> <ct> 0.5 </da> </curve_primitive>");
    curve_primitive partial("");
    partial.load(wrong);
    EXPECT_EQ(partial.ct, 0.5);
    EXPECT_TRUE(logged("token == \"</ct>\""));
    std::istringstream other("<object> </object>");
    partial.load(other);
    EXPECT_EQ(xml::read_token(other), "<object>");
}

} // namespace
} // namespace krel::sg
