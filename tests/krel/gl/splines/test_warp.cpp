// The spline warp grid: a table of edits checked against an independent
// Python evaluation of the warp's formulas, the documented edge cases, the
// text form and its damaged inputs, and a drawn mesh read back under Xvfb.
#include "krel/gl/gfx.h"
#include "krel/gl/splines/warp_impl.h"
#include "krel/gl/texture_impl.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/log_capture.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace krel::gl::splines
{
namespace
{

// The warp as the documentation states it, written apart from the C++ code:
// control points and sample fields are 32-bit floats, the arithmetic between
// them double. Reads one operation per line, prints the whole state for every
// "state" line (the grid is a function of the rest, so it is sampled there).
const char* const python_warp = R"PY(
import math, struct, sys

def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]

BASIS = [[0.0, 1.0, 0.0, 0.0], [-0.5, 0.0, 0.5, 0.0], [1.0, -2.5, 2.0, -0.5], [-0.5, 1.5, -1.5, 0.5]]

def segment(t, p):
    c = [sum(BASIS[r][k] * p[k] for k in range(4)) for r in range(4)]
    return c[0] + t * (c[1] + t * (c[2] + t * c[3]))

def nudge(value):
    return 1.0 - 0.0001 if value == 1.0 else value

def lattice(index, count):
    return (index - 1) / (count - 1)

class Point:
    def __init__(self):
        self.x = self.y = self.u = self.v = self.d = 0.0
        self.sel = False

class Warp:
    def __init__(self):
        self.xcp = self.ycp = 3
        self.xdiv = self.ydiv = 10
        self.tw = self.th = 128
        self.lx = self.ly = 0.0
        self.sel_p = self.sel_lx = self.sel_ly = -1
        self.points = [Point() for _ in range(25)]
        self.size_grid()
        self.reset_lattice()

    def size_grid(self):
        self.gw = (self.xcp - 1) * self.xdiv + 1
        self.gh = (self.ycp - 1) * self.ydiv + 1

    def reset_lattice(self):
        cols = self.xcp + 2
        for i, p in enumerate(self.points):
            p.x = p.u = f32(lattice(i % cols, self.xcp))
            p.y = p.v = f32(lattice(i // cols, self.ycp))

    def sample(self, u, v):
        cols = self.xcp + 2
        P = lambda r, k: self.points[r * cols + k]
        e = int(v * (self.gh - 1) / self.ydiv)
        f = f32(v * (self.ycp - 1) - e)
        c = int(u * (self.gw - 1) / self.xdiv)
        o = f32(u * (self.xcp - 1) - c)
        assert 0 <= c and c + 3 < self.xcp + 2 and 0 <= e and e + 3 < self.ycp + 2
        a = [f32((1 - o) * P(e + l, c + 1).x + o * P(e + l, c + 2).x) for l in range(4)]
        b = [f32((1 - f) * P(e + 1, c + l).y + f * P(e + 2, c + l).y) for l in range(4)]
        return f32(segment(f, a)), f32(segment(o, b))

    def update_grid(self):
        self.grid = []
        for i in range(self.gh):
            v = nudge(i / (self.gh - 1))
            for j in range(self.gw):
                u = nudge(j / (self.gw - 1))
                x, y = self.sample(u, v)
                self.grid.append((x, y, f32(u), f32(v)))

    def distances(self):
        if not (0 <= self.sel_p < len(self.points)):
            return
        cols = self.xcp + 2
        su, sv = lattice(self.sel_p % cols, self.xcp), lattice(self.sel_p // cols, self.ycp)
        for i, p in enumerate(self.points):
            p.d = f32(math.hypot(lattice(i % cols, self.xcp) - su, lattice(i // cols, self.ycp) - sv))

    def nearest(self, x, y, clear):
        best, best_d = -1, 0.0
        for i, p in enumerate(self.points):
            if clear:
                p.sel = False
            d = (p.x - x) ** 2 + (p.y - y) ** 2
            if best < 0 or d < best_d:
                best, best_d = i, d
        return best

    def pick(self, x, y, add):
        self.lx, self.ly = f32(x), f32(y)
        best = self.nearest(x, y, not add)
        self.points[best].sel = (not self.points[best].sel) if add else True
        self.sel_p = best
        self.distances()

    def pick_line(self, x, y, mode):
        self.sel_lx = self.sel_ly = -1
        if mode == 0:
            return
        self.lx, self.ly = f32(x), f32(y)
        best = self.nearest(x, y, True)
        cols = self.xcp + 2
        if mode == 1:
            self.sel_ly = best % cols
        elif mode == 2:
            self.sel_lx = best // cols
        self.points[best].sel = True
        self.sel_p = best
        self.distances()

    def resize(self, cx, cy, xdiv, ydiv, reset):
        if cx < 2 or cy < 2:
            return
        if not reset:
            new = [Point() for _ in range((cx + 2) * (cy + 2))]
            for i, p in enumerate(new):
                p.x = p.u = f32(lattice(i % (cx + 2), cx))
                p.y = p.v = f32(lattice(i // (cx + 2), cy))
            for r in range(1, cy + 1):
                for k in range(1, cx + 1):
                    u, v = nudge(lattice(k, cx)), nudge(lattice(r, cy))
                    p = new[r * (cx + 2) + k]
                    p.x, p.y = self.sample(u, v)
                    p.u, p.v = f32(u), f32(v)
            self.points = new
        self.xcp, self.ycp = cx, cy
        self.xdiv = xdiv if xdiv >= 1 else max(1, self.tw // cx)
        self.ydiv = ydiv if ydiv >= 1 else max(1, self.th // cy)
        if reset:
            self.points = [Point() for _ in range((cx + 2) * (cy + 2))]
            self.reset_lattice()
        self.size_grid()

    def move_points(self, dx, dy, radius):
        for p in self.points:
            if radius > 0:
                w = math.exp(-(p.d * p.d) / (2 * radius * radius))
                p.x, p.y = f32(p.x + f32(dx * w)), f32(p.y + f32(dy * w))
            elif p.sel:
                p.x, p.y = f32(p.x + dx), f32(p.y + dy)

    def move_lines(self, x, y):
        x = self.lx if x < 0 else x
        y = self.ly if y < 0 else y
        dx, dy = f32(x - self.lx), f32(y - self.ly)
        self.lx, self.ly = f32(x), f32(y)
        cols, rows = self.xcp + 2, self.ycp + 2
        for r in range(rows):
            for k in range(cols):
                if self.points[r * cols + k].sel:
                    for j in range(cols):
                        q = self.points[r * cols + j]
                        q.y = f32(q.y + dy)
                    for i in range(rows):
                        q = self.points[i * cols + k]
                        q.x = f32(q.x + dx)

    def dump(self):
        self.update_grid()
        print('state', len(self.points), self.gw, self.gh, self.xdiv, self.ydiv, self.sel_p, self.sel_lx,
              self.sel_ly, repr(self.lx), repr(self.ly))
        for p in self.points:
            print(repr(p.x), repr(p.y), repr(p.u), repr(p.v), repr(p.d), int(p.sel))
        for g in self.grid:
            print(*map(repr, g))

w = Warp()
for line in sys.stdin:
    op, *args = line.split()
    n = [float(a) for a in args]
    if op == 'state':
        w.dump()
    elif op == 'resize':
        w.resize(int(n[0]), int(n[1]), int(n[2]), int(n[3]), n[4] != 0)
    elif op == 'reset':
        w.reset_lattice()
    elif op == 'set_x_resolution':
        if int(n[0]) > 1 and int(n[0]) != w.xcp:
            w.resize(int(n[0]), w.ycp, -1, -1, False)
    elif op == 'set_y_resolution':
        if int(n[0]) > 1 and int(n[0]) != w.ycp:
            w.resize(w.xcp, int(n[0]), -1, -1, False)
    elif op == 'set_x_axis_divisor':
        if int(n[0]) >= 2:
            w.xdiv = int(n[0]); w.size_grid()
    elif op == 'set_y_axis_divisor':
        if int(n[0]) >= 2:
            w.ydiv = int(n[0]); w.size_grid()
    elif op == 'pick':
        w.pick(f32(n[0]), f32(n[1]), n[2] != 0)
    elif op == 'nearest':
        w.pick_line(f32(n[0]), f32(n[1]), int(n[2]))
    elif op == 'move_points':
        w.move_points(f32(n[0]), f32(n[1]), f32(n[2]))
    elif op == 'move_to':
        x, y = f32(n[0]), f32(n[1])
        dx, dy = f32(x - w.lx), f32(y - w.ly)
        w.lx, w.ly = x, y
        w.move_points(dx, dy, f32(n[2]))
    elif op == 'move_lines':
        w.move_lines(f32(n[0]), f32(n[1]))
    elif op == 'select_point':
        p = int(n[0])
        for i, q in enumerate(w.points):
            q.sel = i == p
        if 0 <= p < len(w.points):
            w.lx, w.ly, w.sel_p = w.points[p].x, w.points[p].y, p
)PY";

// Applies one line of the operation table to the warp.
void apply_operation(warp& w, const std::string& line)
{
    std::istringstream is(line);
    std::string op;
    is >> op;
    std::vector<double> n;
    for (double value; is >> value;)
        n.push_back(value);
    auto i = [&](size_t k) { return int32_t(n[k]); };
    auto f = [&](size_t k) { return float(n[k]); };
    if (op == "resize")
        w.resize(i(0), i(1), i(2), i(3), n[4] != 0);
    else if (op == "reset")
        w.reset();
    else if (op == "set_x_resolution")
        w.set_x_resolution(i(0));
    else if (op == "set_y_resolution")
        w.set_y_resolution(i(0));
    else if (op == "set_x_axis_divisor")
        w.set_x_axis_divisor(i(0));
    else if (op == "set_y_axis_divisor")
        w.set_y_axis_divisor(i(0));
    else if (op == "pick")
        w.pick_control_point(f(0), f(1), n[2] != 0);
    else if (op == "nearest")
        w.select_nearest_control_point(f(0), f(1), i(2));
    else if (op == "move_points")
        w.move_points(f(0), f(1), f(2));
    else if (op == "move_to")
        w.move_to(f(0), f(1), f(2));
    else if (op == "move_lines")
        w.move_lines(f(0), f(1));
    else if (op == "select_point")
        w.select_point(i(0));
}

class warp_test : public krel::test::log_capture
{
  protected:
    // Every warp field of the state the Python program printed for one
    // "state" line, compared with the warp.
    static void expect_state(const warp& w, std::istream& reference, const std::string& step)
    {
        SCOPED_TRACE(step);
        std::string word;
        size_t points = 0;
        int32_t gw = 0, gh = 0, xdiv = 0, ydiv = 0, sel = 0, lx = 0, ly = 0;
        double last_x = 0, last_y = 0;
        reference >> word >> points >> gw >> gh >> xdiv >> ydiv >> sel >> lx >> ly >> last_x >> last_y;
        ASSERT_EQ(word, "state");
        ASSERT_EQ(w.get_control_points().size(), points);
        ASSERT_EQ(w.get_grid_width(), gw);
        ASSERT_EQ(w.get_grid_height(), gh);
        EXPECT_EQ(w.get_x_axis_divisor(), xdiv);
        EXPECT_EQ(w.get_y_axis_divisor(), ydiv);
        EXPECT_EQ(w.get_selected_point(), sel);
        EXPECT_EQ(w.get_selected_row(), lx);
        EXPECT_EQ(w.get_selected_column(), ly);
        EXPECT_FLOAT_EQ(w.get_last_x(), float(last_x));
        EXPECT_FLOAT_EQ(w.get_last_y(), float(last_y));
        int mismatches = 0;
        for (const auto& p : w.get_control_points())
        {
            double x, y, u, v, d;
            int selected;
            reference >> x >> y >> u >> v >> d >> selected;
            const bool same = std::abs(p.x - x) < 2e-6 && std::abs(p.y - y) < 2e-6 &&
                              std::abs(p.u - u) < 1e-7 && std::abs(p.v - v) < 1e-7 &&
                              std::abs(p.distance - d) < 1e-6 && p.selected == (selected != 0);
            if (!same && ++mismatches < 4)
                ADD_FAILURE() << "control point (" << p.x << ", " << p.y << ", " << p.u << ", " << p.v << ", "
                              << p.distance << ", " << p.selected << ") expected (" << x << ", " << y << ", "
                              << u << ", " << v << ", " << d << ", " << selected << ")";
        }
        for (const auto& g : w.get_grid())
        {
            double x, y, u, v;
            reference >> x >> y >> u >> v;
            const bool same =
                std::abs(g.x - x) < 4e-6 && std::abs(g.y - y) < 4e-6 && g.u == float(u) && g.v == float(v);
            if (!same && ++mismatches < 4)
                ADD_FAILURE() << "grid vertex (" << g.x << ", " << g.y << ", " << g.u << ", " << g.v
                              << ") expected (" << x << ", " << y << ", " << u << ", " << v << ")";
        }
        EXPECT_EQ(mismatches, 0);
        ASSERT_TRUE(reference.good());
    }

    bool errors_free() const { return messages_at(log_level_error).empty(); }
    int assertion_count(const std::string& expression) const
    {
        int count = 0;
        for (const auto& m : messages_at(log_level_error))
            if (m.message.find("Assertion: " + expression) != std::string::npos)
                ++count;
        return count;
    }
};

TEST_F(warp_test, edits_match_a_python_evaluation_of_the_formulas)
{
    // Each block of edits ends with a comparison of the whole state.
    const std::vector<std::string> table = {
        "state",
        "resize 6 6 -1 -1 1\nstate",
        "set_x_axis_divisor 4\nset_y_axis_divisor 3\npick 0.41 0.58 0\nmove_points 0.1 -0.05 0.2\nstate",
        "nearest 0.8 0.2 1\nmove_points 0.03 0.02 0\nstate",
        "move_to 0.5 0.7 0.3\nstate",
        "set_x_resolution 4\nstate",
        "set_y_axis_divisor 7\nset_x_axis_divisor 1\nstate",
        "set_x_axis_divisor 5\nnearest 0.3 0.5 2\nmove_lines -1 0.55\nstate",
        "pick 0.9 0.9 1\npick 0.1 0.1 1\nmove_points -0.02 0.04 0\nstate",
        "select_point 12\nmove_lines 0.2 -1\nstate",
        "set_y_resolution 3\nset_y_axis_divisor 6\nstate",
        "resize 5 4 8 9 0\nstate",
        "nearest 0.5 0.5 1\nmove_to 0.6 0.45 0.25\nresize 3 2 -1 -1 0\nstate",
        "resize 130 2 -1 4 0\nstate",
        "resize 4 4 -1 -1 0\nreset\nstate",
    };
    krel::test::temp_folder folder;
    std::string operations;
    for (const auto& block : table)
        operations += block + "\n";
    krel::test::write_file(folder / "warp.py", python_warp);
    krel::test::write_file(folder / "operations.txt", operations);
    const std::string interpreter = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    ASSERT_EQ(krel::test::run(interpreter + " " + (folder / "warp.py") + " < " + (folder / "operations.txt") +
                              " > " + (folder / "state.txt") + " 2>&1"),
              0)
        << krel::test::read_file(folder / "state.txt");
    std::istringstream reference(krel::test::read_file(folder / "state.txt"));

    warp w;
    for (const auto& block : table)
    {
        std::istringstream lines(block);
        for (std::string line; std::getline(lines, line);)
        {
            if (line == "state")
                expect_state(w, reference, block);
            else
                apply_operation(w, line);
        }
    }
    // Only the divisor of 1 was refused; nothing else asserted.
    EXPECT_EQ(assertion_count("value > 1"), 1);
    EXPECT_EQ(messages_at(log_level_error).size(), 1u);
}

TEST_F(warp_test, a_fresh_six_by_six_warp_samples_its_own_texture_coordinates)
{
    warp w;
    EXPECT_EQ(w.get_x_resolution(), 3);
    EXPECT_EQ(w.get_grid_width(), 21);
    w.resize(6, 6, -1, -1, true);
    ASSERT_EQ(w.get_grid_width(), 106);
    ASSERT_EQ(w.get_grid_height(), 106);
    EXPECT_EQ(w.get_x_axis_divisor(), 21);
    for (const auto& g : w.get_grid())
    {
        ASSERT_NEAR(g.x, g.u, 1e-6);
        ASSERT_NEAR(g.y, g.v, 1e-6);
    }
    const auto& grid = w.get_grid();
    EXPECT_FLOAT_EQ(grid[105].u, 0.9999f);
    EXPECT_NEAR(grid[105].x, 0.9999f, 1e-6);
    EXPECT_FLOAT_EQ(grid[105 * 106].v, 0.9999f);
    EXPECT_FLOAT_EQ(grid[106 + 5].u, 5.0f / 105.0f);
    // The ring lies one interval outside the unit square.
    EXPECT_FLOAT_EQ(w.get_control_points()[0].x, -0.2f);
    EXPECT_FLOAT_EQ(w.get_control_points().back().y, 1.2f);
}

TEST_F(warp_test, a_new_resolution_keeps_the_shape_and_resets_the_divisors)
{
    warp w;
    w.resize(6, 6, -1, -1, true);
    w.pick_control_point(0.4f, 0.6f, false);
    w.move_points(0.08f, -0.04f, 0.25f);
    warp before = w;

    w.set_changed(false);
    w.set_x_resolution(4);
    EXPECT_TRUE(w.is_changed());
    EXPECT_EQ(w.get_x_resolution(), 4);
    EXPECT_EQ(w.get_x_axis_divisor(), 32);
    EXPECT_EQ(w.get_y_axis_divisor(), 21);
    EXPECT_EQ(w.get_grid_width(), 97);
    // Interior points lie on the old surface: the old grid sampled at the
    // new points' rest positions (on the old grid's columns where they meet).
    const auto& points = w.get_control_points();
    for (int r = 1; r <= 6; ++r)
        for (int k = 1; k <= 4; ++k)
        {
            const auto& p = points[size_t(r * 6 + k)];
            const int column = int(std::lround((k - 1) / 3.0 * 105));
            const int row = int(std::lround((r - 1) / 5.0 * 105));
            const auto& g = before.get_grid()[size_t(row * 106 + column)];
            EXPECT_NEAR(p.x, g.x, 1e-5) << r << "," << k;
            EXPECT_NEAR(p.y, g.y, 1e-5) << r << "," << k;
        }
    // The ring is the plain new lattice.
    EXPECT_FLOAT_EQ(points[0].x, -1.0f / 3.0f);
    EXPECT_FLOAT_EQ(points[5].x, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(points[5].y, -0.2f);
    EXPECT_FALSE(points[0].selected);

    // Refused and unchanged resolutions.
    const auto grid = w.get_grid();
    w.set_changed(false);
    w.set_x_resolution(1);
    w.set_y_resolution(6);
    EXPECT_EQ(assertion_count("size > 1"), 1);
    EXPECT_EQ(w.get_x_resolution(), 4);
    EXPECT_FALSE(w.is_changed());
    EXPECT_EQ(w.get_grid().size(), grid.size());
    w.set_y_axis_divisor(1);
    EXPECT_EQ(assertion_count("value > 1"), 1);
    EXPECT_EQ(w.get_y_axis_divisor(), 21);
}

TEST_F(warp_test, moves_follow_the_selection_or_the_gaussian_falloff)
{
    warp w;
    w.resize(6, 6, -1, -1, true);
    const auto rest = w.get_control_points();

    // Radius 0 and nothing selected: nothing moves, the grid is recomputed.
    w.set_changed(false);
    w.move_points(0.1f, 0.0f, 0.0f);
    EXPECT_TRUE(w.is_changed());
    for (size_t i = 0; i < rest.size(); ++i)
        EXPECT_EQ(w.get_control_points()[i].x, rest[i].x);

    // Radius 0: only the selected points.
    w.pick_control_point(0.41f, 0.62f, false); // nearest rest point (0.4, 0.6): row 4, column 3
    const size_t picked = size_t(w.get_selected_point());
    EXPECT_EQ(picked, 4u * 8u + 3u);
    w.move_points(0.1f, 0.0f, 0.0f);
    for (size_t i = 0; i < rest.size(); ++i)
        EXPECT_FLOAT_EQ(w.get_control_points()[i].x, rest[i].x + (i == picked ? 0.1f : 0.0f)) << i;

    // Radius 0.2: everything by its weight, the picked point by the full move.
    const auto before = w.get_control_points();
    w.move_points(0.1f, 0.0f, 0.2f);
    for (size_t i = 0; i < rest.size(); ++i)
    {
        const double d = before[i].distance;
        const double weight = std::exp(-d * d / (2 * 0.2 * 0.2));
        EXPECT_NEAR(w.get_control_points()[i].x - before[i].x, 0.1 * weight, 1e-6) << i;
        EXPECT_FLOAT_EQ(w.get_control_points()[i].y, before[i].y);
    }
    EXPECT_NEAR(w.get_control_points()[picked].x - before[picked].x, 0.1, 1e-7);
    // The distance to the neighbour on the right is one lattice step.
    EXPECT_FLOAT_EQ(before[picked + 1].distance, 0.2f);

    // move_to moves by the way from the last position.
    const auto at_pick = w.get_control_points()[picked];
    w.move_to(0.41f, 0.67f, 0.0f);
    EXPECT_NEAR(w.get_control_points()[picked].y, at_pick.y + 0.05f, 1e-6);
    EXPECT_FLOAT_EQ(w.get_last_y(), 0.67f);
}

TEST_F(warp_test, line_moves_shift_rows_and_columns_of_the_selected_points)
{
    warp w;
    w.resize(4, 4, -1, -1, true);
    w.select_nearest_control_point(0.34f, 0.3f, 2); // row of the point (1/3, 1/3)
    EXPECT_EQ(w.get_selected_row(), 2);
    EXPECT_EQ(w.get_selected_column(), -1);
    const auto before = w.get_control_points();
    w.move_lines(-1.0f, 0.5f);
    EXPECT_FLOAT_EQ(w.get_last_x(), 0.34f);
    EXPECT_FLOAT_EQ(w.get_last_y(), 0.5f);
    for (int r = 0; r < 6; ++r)
        for (int k = 0; k < 6; ++k)
        {
            const size_t i = size_t(r * 6 + k);
            EXPECT_NEAR(w.get_control_points()[i].y, before[i].y + (r == 2 ? 0.2f : 0.0f), 1e-6)
                << r << "," << k;
            EXPECT_FLOAT_EQ(w.get_control_points()[i].x, before[i].x);
        }

    // Column mode, then a line set directly.
    w.select_nearest_control_point(0.7f, 0.1f, 1);
    EXPECT_EQ(w.get_selected_column(), 3);
    EXPECT_EQ(w.get_selected_row(), -1);
    w.select_nearest_control_point(0.7f, 0.1f, 0);
    EXPECT_EQ(w.get_selected_column(), -1);
    w.set_selected_line(2, 1);
    EXPECT_EQ(w.get_selected_row(), 2);
    w.set_selected_line(1, 2);
    EXPECT_EQ(w.get_selected_row(), -1);
    EXPECT_EQ(w.get_selected_column(), 1);
}

TEST_F(warp_test, picking_selects_toggles_and_measures_lattice_distances)
{
    warp w; // 3 x 3: rest positions -0.5, 0, 0.5, 1, 1.5
    w.pick_control_point(0.45f, 0.55f, true);
    const int32_t centre = 2 * 5 + 2;
    EXPECT_EQ(w.get_selected_point(), centre);
    EXPECT_TRUE(w.get_control_points()[centre].selected);
    w.pick_control_point(0.55f, 0.45f, true);
    EXPECT_FALSE(w.get_control_points()[centre].selected);
    EXPECT_FLOAT_EQ(w.get_control_points()[0].distance, float(std::sqrt(2.0)));

    // Moved points are picked where they are now; distances stay on the lattice.
    w.select_point(centre);
    EXPECT_FLOAT_EQ(w.get_last_x(), 0.5f);
    w.move_points(0.4f, 0.0f, 0.0f);
    w.pick_control_point(0.92f, 0.5f, false);
    EXPECT_EQ(w.get_selected_point(), centre);
    EXPECT_FLOAT_EQ(w.get_control_points()[centre + 1].distance, 0.5f);
    for (const auto& p : w.get_control_points())
        EXPECT_EQ(p.selected, &p == &w.get_control_points()[centre]);

    // Equal distances: the first point found wins.
    w.reset();
    w.pick_control_point(0.25f, 0.0f, false);
    EXPECT_EQ(w.get_selected_point(), 6);

    // Without a picked point the distances stay.
    warp fresh;
    fresh.set_changed(false);
    fresh.update_distances();
    EXPECT_FALSE(fresh.is_changed());
    fresh.select_point(99);
    EXPECT_EQ(fresh.get_selected_point(), -1);
}

TEST_F(warp_test, the_text_form_round_trips_and_ignores_what_does_not_fit)
{
    warp w;
    w.pick_control_point(0.5f, 0.5f, false);
    w.move_points(0.125f, -0.25f, 0.0f);
    w.pick_control_point(0.0f, 1.0f, true);
    const std::string text = w.to_xml();
    EXPECT_EQ(
        text.rfind(" <data>  <row>  <elem>  <x>\n-0.5\n</x>  <y>\n-0.5\n</y>  <sel>\n0\n</sel>  </elem> ", 0),
        0u);
    size_t rows = 0, elements = 0;
    for (size_t at = 0; (at = text.find("<row>", at)) != std::string::npos; ++at)
        ++rows;
    for (size_t at = 0; (at = text.find("<elem>", at)) != std::string::npos; ++at)
        ++elements;
    EXPECT_EQ(rows, 5u);
    EXPECT_EQ(elements, 25u);
    EXPECT_NE(text.find("<x>\n0.625\n</x>  <y>\n0.25\n</y>  <sel>\n1\n</sel>"), std::string::npos);
    EXPECT_TRUE(text.ends_with(" </elem>  </row>  </data> "));

    warp copy;
    copy.set_changed(false);
    copy.from_xml(text);
    EXPECT_TRUE(copy.is_changed());
    for (size_t i = 0; i < 25; ++i)
    {
        EXPECT_EQ(copy.get_control_points()[i].x, w.get_control_points()[i].x);
        EXPECT_EQ(copy.get_control_points()[i].y, w.get_control_points()[i].y);
        EXPECT_EQ(copy.get_control_points()[i].selected, w.get_control_points()[i].selected);
    }
    for (size_t i = 0; i < w.get_grid().size(); ++i)
        ASSERT_EQ(copy.get_grid()[i].x, w.get_grid()[i].x);
    EXPECT_TRUE(errors_free());

    // Not a <data> text: nothing changes.
    warp other;
    other.set_changed(false);
    other.from_xml("<warp> " + text);
    other.from_xml("");
    EXPECT_FALSE(other.is_changed());
    EXPECT_EQ(other.get_control_points()[12].x, 0.5f);

    // A 4 x 4 text into a 3 x 3 lattice: the surplus rows and elements are
    // ignored and reported; what fits is read.
    warp larger;
    larger.resize(4, 4, -1, -1, true);
    larger.select_point(7);
    other.from_xml(larger.to_xml());
    EXPECT_TRUE(logged("11 element(s) lie outside the 3 x 3 lattice"));
    EXPECT_NEAR(other.get_control_points()[0].x, -1.0f / 3.0f, 1e-6);
    EXPECT_FLOAT_EQ(other.get_control_points()[24].x, 1.0f);
    EXPECT_TRUE(other.get_control_points()[6].selected);
    EXPECT_TRUE(errors_free());

    // A cut text reads what it holds, reports the missing closing tags and ends.
    warp cut;
    cut.from_xml(text.substr(0, text.find("<y>", text.find("0.625"))));
    EXPECT_FLOAT_EQ(cut.get_control_points()[12].x, 0.625f);
    EXPECT_FLOAT_EQ(cut.get_control_points()[12].y, 0.5f);
    EXPECT_EQ(assertion_count("token == \"</data>\""), 1);
    // A value that is not a number ends the reading the same way.
    warp broken;
    broken.from_xml(" <data> <row> <elem> <x> abc </x> </elem> </row> </data> ");
    EXPECT_EQ(assertion_count("token == \"</x>\""), 1);
    EXPECT_FLOAT_EQ(broken.get_control_points()[0].x, -0.5f);
}

TEST_F(warp_test, counts_above_the_target_size_keep_a_divisor_of_one)
{
    warp w;
    w.resize(200, 2, -1, -1, true);
    EXPECT_EQ(w.get_x_axis_divisor(), 1);
    EXPECT_EQ(w.get_y_axis_divisor(), 64);
    EXPECT_EQ(w.get_grid_width(), 200);
    w.resize(3, 3, 0, -5, true);
    EXPECT_EQ(w.get_x_axis_divisor(), 42);
    EXPECT_EQ(w.get_y_axis_divisor(), 42);
    for (const auto& g : w.get_grid())
        ASSERT_TRUE(std::isfinite(g.x) && std::isfinite(g.y));
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

using drawn_warp_test = gl::test::gpu_fixture;

TEST_F(drawn_warp_test, a_mesh_drawn_through_the_grid_shows_each_vertex_its_texture_coordinate)
{
    warp w;
    w.resize(4, 4, -1, -1, true);
    w.set_x_axis_divisor(6);
    w.set_y_axis_divisor(5);
    w.pick_control_point(0.34f, 0.66f, false);
    w.move_points(0.06f, -0.05f, 0.3f);
    w.select_nearest_control_point(0.66f, 0.3f, 2);
    w.move_lines(0.7f, 0.33f);
    ASSERT_EQ(w.get_grid_width(), 19);

    // A gradient whose red is u and green is v under linear filtering: texel
    // i holds the coordinate of its own centre.
    constexpr int size = 256;
    std::vector<float> gradient_pixels(size_t(size) * size * 4);
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i)
        {
            float* texel = &gradient_pixels[(size_t(j) * size + size_t(i)) * 4];
            texel[0] = (float(i) + 0.5f) / size;
            texel[1] = (float(j) + 0.5f) / size;
            texel[2] = 0.0f;
            texel[3] = 1.0f;
        }
    texture_2d gradient(false);
    gradient.put_data(size, size, gradient_pixels.data(), GL_RGBA, GL_RGBA32F, GL_FLOAT, false);

    constexpr int side = 128;
    gl::test::raw_target target(side, side);
    target.bind();
    glViewport(0, 0, side, side);
    gl::test::clear_to(0.0f, 0.0f, 1.0f);
    GFX::instance()->push_ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glEnable(GL_TEXTURE_2D);
    gradient.bind();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const int columns = w.get_grid_width();
    const auto& grid = w.get_grid();
    std::vector<gl_vertex_t2f_v2f> triangles;
    auto vertex = [&](int i, int j)
    {
        const auto& g = grid[size_t(i * columns + j)];
        triangles.push_back({g.u, g.v, g.x, g.y});
    };
    for (int i = 0; i + 1 < w.get_grid_height(); ++i)
        for (int j = 0; j + 1 < columns; ++j)
        {
            vertex(i, j), vertex(i, j + 1), vertex(i + 1, j + 1);
            vertex(i, j), vertex(i + 1, j + 1), vertex(i + 1, j);
        }
    GFX::instance()->draw_vertex_array(triangles, GL_TRIANGLES);
    gradient.unbind();
    glDisable(GL_TEXTURE_2D);
    GFX::instance()->pop_projection();
    GFX::instance()->pop_modelview();

    const std::vector<uint8_t> pixels = gl::test::read_region(0, 0, side, side);
    int probed = 0;
    for (size_t index = 0; index < grid.size(); ++index)
    {
        const int i = int(index) / columns, j = int(index) % columns;
        if (i == 0 || j == 0 || i == w.get_grid_height() - 1 || j == columns - 1)
            continue; // the pixel of a vertex on the mesh's edge may lie outside it
        const auto& g = grid[index];
        const int px = int(std::floor(g.x * side));
        const int py = int(std::floor(g.y * side));
        if (px < 1 || py < 1 || px >= side - 1 || py >= side - 1)
            continue; // off the target, or on its edge
        const uint8_t* pixel = &pixels[(size_t(py) * side + size_t(px)) * 4];
        ASSERT_NEAR(pixel[0], g.u * 255.0f, 4.0f) << "vertex at " << g.x << ", " << g.y;
        ASSERT_NEAR(pixel[1], g.v * 255.0f, 4.0f) << "vertex at " << g.x << ", " << g.y;
        ASSERT_EQ(pixel[2], 0);
        ++probed;
    }
    EXPECT_GT(probed, 200);
    // The moves show: the picked point is drawn away from its rest position.
    const auto& picked = w.get_control_points()[size_t(w.get_selected_point())];
    EXPECT_GT(std::abs(picked.x - picked.u) + std::abs(picked.y - picked.v), 0.04f);
}

} // namespace
} // namespace krel::gl::splines
