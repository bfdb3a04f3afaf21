// The spline curve model: evaluation and the parameter search against a
// python3 Bézier transcription, the search's bound on segments it cannot
// settle, sample counts, the nearest point or handle, equality with NaN, the
// curve text, and the sampled drawing read back (step segments, inactive
// points in cyan, handles only towards active neighbours).
#include "krel/gl/gl_tools.h"
#include "krel/gl/splines/curve_interface.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "tests/krel/gl/ui/kglui/python_formulas.h"
#include "tests/support/bezier_reference.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace krel::gl::splines::test
{
namespace
{

using math::vector2d;

curve_interface curve_through(const std::vector<vector2d>& points)
{
    curve_interface c;
    c.control_points_ = to_control_points(make_control_points(points));
    return c;
}

control_point point(double x, double y, vector2d in, vector2d out)
{
    control_point p;
    p.position = {x, y};
    p.ease_in = in;
    p.ease_out = out;
    return p;
}

TEST(curve_interface, converts_the_tools_point_records_field_by_field)
{
    curve_control_point raw;
    raw.x = 0.1, raw.y = 0.2, raw.in_x = 0.3, raw.in_y = 0.4, raw.out_x = 0.5, raw.out_y = 0.6;
    raw.extra[0] = 10, raw.extra[1] = 11, raw.extra[2] = 12, raw.extra[3] = 13;
    raw.angle = 1.5, raw.flags_a = 1, raw.flags_b = 2, raw.link = 9;
    raw.enabled[0] = 0, raw.enabled[1] = 1, raw.enabled[2] = 0;
    const control_point p = to_control_point(raw);
    EXPECT_EQ(p.position, (vector2d{0.1, 0.2}));
    EXPECT_EQ(p.ease_in, (vector2d{0.3, 0.4}));
    EXPECT_EQ(p.ease_out, (vector2d{0.5, 0.6}));
    EXPECT_EQ(p.draw_ease_in, (vector2d{10, 11}));
    EXPECT_EQ(p.draw_ease_out, (vector2d{12, 13}));
    EXPECT_EQ(p.ease_angle, 1.5);
    EXPECT_TRUE(p.selected);
    EXPECT_EQ(p.interpolation_type, 2);
    EXPECT_EQ(p.id, 9);
    EXPECT_FALSE(p.show_ease_in);
    EXPECT_TRUE(p.show_ease_out);
    EXPECT_FALSE(p.active);
    // A default record gives a default point.
    EXPECT_EQ(to_control_point(curve_control_point{}), control_point{});
}

TEST(curve_interface, evaluate_and_find_parameter_match_the_python_bezier)
{
    const std::vector<curve_interface> curves = {
        curve_through({{0, 0}, {1, 1}}),
        curve_through({{0, 0}, {0.3, 0.8}, {0.6, 0.2}, {1, 1}}),
        curve_through({{0.1, 0.5}, {0.2, 0.1}, {0.9, 0.9}}),
        [] {
            curve_interface c; // flat handles, an S
            c.control_points_ = {point(0, 0, {0, 0}, {0.5, 0}), point(1, 1, {0.5, 1}, {1, 1})};
            return c;
        }(),
    };
    std::vector<std::vector<double>> cases;
    std::vector<std::pair<size_t, double>> where;
    for (size_t k = 0; k < curves.size(); ++k)
    {
        const auto& pts = curves[k].control_points_;
        for (double x = pts.front().position.x(); x < pts.back().position.x(); x += 0.0371)
        {
            size_t i = 0;
            while (!(pts[i].position.x() <= x && x < pts[i + 1].position.x()))
                ++i;
            const control_point& a = pts[i];
            const control_point& b = pts[i + 1];
            cases.push_back({a.position.x(), a.position.y(), a.ease_out.x(), a.ease_out.y(), b.ease_in.x(),
                             b.ease_in.y(), b.position.x(), b.position.y(), x});
            where.push_back({k, x});
        }
    }
    const auto expected = kglui::test::python_rows(krel::test::bezier_reference_python, cases);
    ASSERT_EQ(expected.size(), cases.size()) << "python3 answered";
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const curve_interface& c = curves[where[i].first];
        const vector2d v = c.evaluate(where[i].second);
        EXPECT_NEAR(v.x(), expected[i][1], 1e-12) << "curve " << where[i].first << " x " << where[i].second;
        EXPECT_NEAR(v.y(), expected[i][2], 1e-12) << "curve " << where[i].first << " x " << where[i].second;
        EXPECT_NEAR(std::abs(v.x() - where[i].second), 0.0, 0.001);
    }
}

TEST(curve_interface, evaluation_outside_the_points_gives_minus_one)
{
    const curve_interface c = curve_through({{0.2, 0.1}, {0.5, 0.7}, {0.8, 0.3}});
    const vector2d none{-1, -1};
    EXPECT_EQ(c.evaluate(0.8), none) << "the last point's x";
    EXPECT_EQ(c.evaluate(0.1), none);
    EXPECT_EQ(c.evaluate(0.95), none);
    EXPECT_EQ(c.evaluate(0.2), (vector2d{0.2, 0.1})) << "t = 0 at once";
    EXPECT_EQ(curve_through({{0.5, 0.5}}).evaluate(0.5), none);
    EXPECT_EQ(curve_interface{}.evaluate(0.5), none);
    EXPECT_EQ(curve_interface::find_parameter(c.control_points_[0], c.control_points_[1], 0, 1, 0.6, 0.001), -1);
}

TEST(curve_interface, a_search_that_cannot_settle_gives_up)
{
    // Handles far beyond the neighbours: x moves by more than the tolerance
    // per representable step of t, so the halving never meets it (it used to
    // loop for ever, and so did a double-click adding a point there).
    curve_interface c;
    c.control_points_ = {point(0, 0, {0, 0}, {1e14, 0}), point(1, 1, {-1e14, 1}, {1, 1})};
    EXPECT_EQ(curve_interface::find_parameter(c.control_points_[0], c.control_points_[1], 0, 1, 0.37, 0.001), -1);
    EXPECT_EQ(c.evaluate(0.37), (vector2d{-1, -1}));
    // A tolerance of 0 is never met either.
    const curve_interface plain = curve_through({{0, 0}, {1, 1}});
    EXPECT_EQ(curve_interface::find_parameter(plain.control_points_[0], plain.control_points_[1], 0, 1,
                                              0.123456789, 0.0),
              -1);
}

TEST(curve_interface, sample_counts_and_step_segments)
{
    curve_interface c;
    c.control_points_ = {point(0, 0, {0, 0}, {0, 0}), point(3.7, 0, {3.7, 0}, {3.7, 0}),
                         point(8.9, 0, {8.9, 0}, {8.9, 0}), point(8.9, 1e308, {}, {})};
    EXPECT_EQ(c.sample_count(0, 1.0), 4) << "3.7";
    EXPECT_EQ(c.sample_count(1, 1.0), 5) << "5.2";
    EXPECT_EQ(c.sample_count(1, 2.0), 10);
    EXPECT_EQ(c.sample_count(2, 1e10), curve_interface::max_samples) << "an infinite distance";
    EXPECT_EQ(c.sample_count(1, std::numeric_limits<double>::quiet_NaN()), curve_interface::min_samples);
    EXPECT_EQ(c.sample_count(3, 1.0), 0) << "no segment after the last point";

    curve_interface step;
    step.control_points_ = {point(0, 0.2, {0, 0.2}, {0.3, 0.2}), point(1, 0.9, {0.7, 0.9}, {1, 0.9})};
    step.control_points_[0].interpolation_type = 2;
    const auto v = step.segment_vertices(0, 10.0);
    ASSERT_EQ(v.size(), 13u) << "12 samples (length 1.22 times 10) and the last point";
    for (size_t j = 0; j + 1 < v.size(); ++j)
        EXPECT_EQ(v[j].y(), 0.2) << j;
    EXPECT_EQ(v.back(), (vector2d{1, 0.9})) << "the jump to the next point";
    EXPECT_GT(v[5].x(), v[4].x());
}

TEST(curve_interface, find_nearest_prefers_earlier_candidates_and_refuses_far_positions)
{
    curve_interface c;
    c.control_points_ = {point(0.1, 0.1, {0.1, 0.1}, {0.2, 0.2}), point(0.5, 0.5, {0.4, 0.45}, {0.6, 0.55})};
    struct row
    {
        vector2d p;
        int32_t index, part;
    };
    for (const row& r : {row{{0.1, 0.1}, 0, 0}, row{{0.2, 0.205}, 0, 2}, row{{0.405, 0.45}, 1, 1},
                         row{{0.6, 0.559}, 1, 2}, row{{0.5, 0.5}, 1, 0}})
    {
        int32_t index = 99, part = 99;
        c.find_nearest(r.p, index, part);
        EXPECT_EQ(index, r.index) << r.p.x() << "," << r.p.y();
        EXPECT_EQ(part, r.part) << r.p.x() << "," << r.p.y();
    }
    int32_t index = 99, part = 42;
    c.find_nearest({0.3, 0.3}, index, part);
    EXPECT_EQ(index, -1);
    c.find_nearest({0.1, 0.1111}, index, part);
    EXPECT_EQ(index, -1) << "just beyond 0.01";
    curve_interface{}.find_nearest({0, 0}, index, part);
    EXPECT_EQ(index, -1);
}

TEST(curve_interface, equality_and_nan)
{
    control_point a;
    control_point b;
    EXPECT_FALSE(a != b);
    b.active = false;
    EXPECT_TRUE(a != b);
    b = a;
    b.draw_ease_out.y() = 1;
    EXPECT_TRUE(a != b);
    b = a;
    b.interpolation_type = 1;
    EXPECT_TRUE(a != b);
    a.ease_angle = b.ease_angle = std::numeric_limits<double>::quiet_NaN();
    b.interpolation_type = 0;
    EXPECT_TRUE(a != b) << "NaN never equals itself";
}

TEST(curve_interface, write_gives_the_curve_text)
{
    curve_interface c;
    control_point p;
    p.position = {0.5, 0.25};
    c.control_points_.push_back(p);
    control_point q;
    q.position = {1, 2};
    q.ease_in = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    q.selected = true;
    q.interpolation_type = 2;
    q.id = 7;
    c.control_points_.push_back(q);
    std::ostringstream out;
    c.write(out);
    auto block = [](const std::string& position, const std::string& ease_in, const std::string& selected,
                    const std::string& type, const std::string& id)
    {
        return "<control_point_iter> <control_point>\n<position>\n" + position + "\n</position>\n\n<ease_in>\n" +
               ease_in + "\n</ease_in>\n\n<ease_out>\n0 0\n</ease_out>\n\n<draw_ease_in>\n0 0\n</draw_ease_in>\n\n"
               "<draw_ease_out>\n0 0\n</draw_ease_out>\n\n<ease_angle>\n3.14159\n</ease_angle>\n\n<selected>\n" +
               selected + "\n</selected>\n\n<interpolation_type>\n" + type + "\n</interpolation_type>\n\n<id>\n" +
               id + "\n</id>\n\n</control_point>\n </control_point_iter>\n";
    };
    EXPECT_EQ(out.str(), "<curve_interface>\n<control_points_size> 2</control_points_size>\n" +
                             block("0.5 0.25", "0 0", "0", "0", "-1") + block("1 2", "0 0", "1", "2", "7") +
                             "</curve_interface>\n");

    std::ostringstream element;
    write_vec2_element(element, "scale", {-std::numeric_limits<double>::infinity(), 1.0 / 3});
    EXPECT_EQ(element.str(), "<scale>\n0 0.333333\n</scale>\n");

    c.erase(c.control_points_.begin());
    EXPECT_EQ(c.control_points_.size(), 1u);
    EXPECT_EQ(c.control_points_[0].id, 7);
}

// ---- Drawing ----

class curve_draw_test : public gl::test::gpu_fixture
{
  protected:
    void TearDown() override
    {
        kglui::kglui_interface::destroy_instance();
        gpu_fixture::TearDown();
    }

    // Smoothed lines leave their coverage in alpha: colours are compared opaque.
    gl::test::rgba at(int x, int y)
    {
        gl::test::rgba c = gl::test::read_pixel(x, y);
        c[3] = 255;
        return c;
    }

    // Whether any pixel of the column x between y0 and y1 has the colour.
    bool column_has(int x, int y0, int y1, const gl::test::rgba& colour, int tolerance = 40)
    {
        for (int y = y0; y <= y1; ++y)
            if (gl::test::near(at(x, y), colour, tolerance))
                return true;
        return false;
    }
};

TEST_F(curve_draw_test, one_point_draws_nothing_and_a_step_holds_then_jumps)
{
    curve_interface single;
    single.control_points_ = {point(10, 10, {10, 10}, {10, 10})};
    single.draw(1, 1, 1, 3, true, true, 1.0f, 1.0);
    EXPECT_TRUE(gl::test::near(gl::test::read_pixel(10, 10), {0, 0, 0, 0}, 0));

    curve_interface step;
    step.control_points_ = {point(4, 10, {4, 10}, {20, 10}), point(40, 40, {30, 40}, {40, 40})};
    step.control_points_[0].interpolation_type = 2;
    step.draw(1, 1, 1, 3, false, false, 1.0f, 1.0);
    EXPECT_TRUE(column_has(20, 9, 11, {255, 255, 255, 255})) << "held at the step's y";
    EXPECT_FALSE(column_has(20, 14, 40, {255, 255, 255, 255}, 100));
    EXPECT_TRUE(column_has(39, 15, 35, {255, 255, 255, 255})) << "the jump";
}

TEST_F(curve_draw_test, inactive_points_turn_their_segments_cyan_and_hide_handles_towards_them)
{
    curve_interface c;
    c.control_points_ = {point(2, 20, {2, 20}, {8, 20}), point(30, 20, {22, 20}, {38, 20}),
                         point(60, 20, {52, 20}, {60, 20})};
    control_point& middle = c.control_points_[1];
    middle.selected = true;
    middle.draw_ease_in = {30, 8};
    middle.draw_ease_out = {30, 34};
    c.control_points_[2].active = false;
    c.draw(1, 0, 0, 2, true, true, 1.0f, 1.0);
    EXPECT_TRUE(column_has(15, 18, 22, {255, 0, 0, 255})) << "between active points: the curve colour";
    EXPECT_TRUE(column_has(45, 18, 22, {0, 255, 255, 255})) << "towards an inactive point: cyan";
    // The incoming handle (towards the active first point) is drawn in
    // brown with its point in orange; the outgoing one is hidden.
    EXPECT_TRUE(gl::test::near(at(30, 8), {255, 178, 0, 255}, 40));
    EXPECT_TRUE(column_has(30, 11, 15, {128, 77, 0, 255}, 40));
    EXPECT_FALSE(column_has(30, 26, 36, {255, 178, 0, 255}, 60));
    EXPECT_FALSE(column_has(30, 26, 36, {128, 77, 0, 255}, 60));
    EXPECT_TRUE(gl::test::near(at(30, 20), {255, 0, 0, 255}, 40)) << "the selected point in red";
    EXPECT_TRUE(gl::test::near(at(60, 20), {26, 51, 204, 255}, 40)) << "others in blue";
}

} // namespace
} // namespace krel::gl::splines::test
