#include "krel/math/bbox.h"
#include "krel/math/euler.h"
#include "krel/math/matrix.h"
#include "krel/math/quad.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_oracle.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

namespace krel::math
{
namespace
{

using euler_test = test::log_capture;

constexpr double pi = std::numbers::pi;

matrix_3x3 matrix_from(const std::vector<double>& numbers, size_t& at)
{
    matrix_3x3 m;
    for (double& v : m.data_)
        v = numbers.at(at++);
    return m;
}

void expect_same_rotation(const matrix_3x3& a, const matrix_3x3& b, const std::string& what)
{
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(a.data_[k], b.data_[k], 1e-12) << what << " element " << k;
}

// The matrix of an order's angles as our own rotations compose them: X, Y, Z
// rotating for 21; Z, Y, X rotating (X, Y, Z static) for 1.
matrix_3x3 compose(const vector3d& a, int order)
{
    const matrix_3x3 rx = rotation_matrix(order == 21 ? a.x() : a.z(), {1, 0, 0});
    const matrix_3x3 ry = rotation_matrix(a.y(), {0, 1, 0});
    const matrix_3x3 rz = rotation_matrix(order == 21 ? a.z() : a.x(), {0, 0, 1});
    return order == 21 ? rx * ry * rz : rz * ry * rx;
}

// numpy builds, for each angle triple, the rotation of both orders from its
// own elementary matrices and the quaternion of the same composition by
// Hamilton products of axis quaternions.
const char* euler_oracle = R"(
import sys, numpy as np
def rx(a): c, s = np.cos(a), np.sin(a); return np.array([[1,0,0],[0,c,-s],[0,s,c]])
def ry(a): c, s = np.cos(a), np.sin(a); return np.array([[c,0,s],[0,1,0],[-s,0,c]])
def rz(a): c, s = np.cos(a), np.sin(a); return np.array([[c,-s,0],[s,c,0],[0,0,1]])
def qaxis(axis, a): q = np.zeros(4); q[axis] = np.sin(a/2); q[3] = np.cos(a/2); return q
def qmul(p, q):
    pv, pw, qv, qw = p[:3], p[3], q[:3], q[3]
    return np.concatenate([pw*qv + qw*pv + np.cross(pv, qv), [pw*qw - pv.dot(qv)]])
vals = [float(v) for v in sys.stdin.read().split()]
out = []
for i in range(0, len(vals), 3):
    a, b, c = vals[i:i+3]
    out += list((rx(a) @ ry(b) @ rz(c)).ravel()) + list(qmul(qmul(qaxis(0, a), qaxis(1, b)), qaxis(2, c)))
    out += list((rz(a) @ ry(b) @ rx(c)).ravel()) + list(qmul(qmul(qaxis(2, a), qaxis(1, b)), qaxis(0, c)))
print(' '.join(repr(v) for v in out))
)";

TEST_F(euler_test, orders_21_and_1_match_numpy_compositions)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> full(-pi * 0.99, pi * 0.99), half(-pi / 2 * 0.99, pi / 2 * 0.99);
    std::vector<vector3d> cases = {{0, 0, 0}, {0.3, -0.2, 1.1}, {pi / 2, 0, 0}, {0, 0, -pi / 2}};
    for (int i = 0; i < 20; ++i)
        cases.push_back({full(rng), half(rng), full(rng)});
    // Gimbal lock: the middle angle at +-90 degrees.
    const size_t first_singular = cases.size();
    cases.push_back({0.4, pi / 2, -0.7});
    cases.push_back({-1.2, -pi / 2, 0.5});
    test::number_writer input;
    for (const vector3d& a : cases)
        input << a.x() << a.y() << a.z();
    const std::vector<double> truth = test::parse_numbers(test::run_python(euler_oracle, input.str()));
    ASSERT_EQ(truth.size(), cases.size() * 26);

    size_t at = 0;
    for (size_t i = 0; i < cases.size(); ++i)
        for (const int order : {euler_order_xyz_rotating, euler_order_zyx_rotating})
        {
            const std::string what = "case " + std::to_string(i) + " order " + std::to_string(order);
            const matrix_3x3 r = matrix_from(truth, at);
            const quaternion q(truth[at], truth[at + 1], truth[at + 2], truth[at + 3]);
            at += 4;
            expect_same_rotation(compose(cases[i], order), r, what + " composition");

            // Angles to quaternion: the same rotation (a quaternion and its
            // negation are the same rotation).
            const quaternion mine = euler_to_quaternion(cases[i], order);
            const double sign =
                mine.w() * q.w() + mine.x() * q.x() + mine.y() * q.y() + mine.z() * q.z() < 0 ? -1 : 1;
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(mine[k] * sign, q[k], 1e-12) << what << " quaternion " << k;

            // Matrix and quaternion back to angles: the original angles away
            // from the singular case, the same rotation everywhere.
            const vector3d from_matrix = euler_from_matrix(r, order);
            const vector3d from_quaternion = euler_from_quaternion(q, order);
            expect_same_rotation(compose(from_matrix, order), r, what + " from matrix");
            expect_same_rotation(compose(from_quaternion, order), r, what + " from quaternion");
            if (i < first_singular)
                for (int k = 0; k < 3; ++k)
                {
                    EXPECT_NEAR(from_matrix[k], cases[i][k], 1e-9) << what;
                    EXPECT_NEAR(from_quaternion[k], cases[i][k], 1e-9) << what;
                }
            else
                EXPECT_EQ(from_matrix.x(), 0.0)
                    << what << ": the angle applied first is 0 at the singularity";

            // quaternion_from_matrix of the rotation is its quaternion.
            const quaternion back = quaternion_from_matrix(r);
            const double back_sign =
                back.w() * q.w() + back.x() * q.x() + back.y() * q.y() + back.z() * q.z() < 0 ? -1 : 1;
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(back[k] * back_sign, q[k], 1e-9) << what << " from matrix " << k;
        }
}

TEST_F(euler_test, quaternion_from_matrix_branches_and_degenerate_input)
{
    // Trace not positive: each diagonal branch in turn (half turns about X, Y, Z).
    const struct
    {
        vector3d axis;
        quaternion expected;
    } half_turns[] = {{{1, 0, 0}, {1, 0, 0, 0}}, {{0, 1, 0}, {0, 1, 0, 0}}, {{0, 0, 1}, {0, 0, 1, 0}}};
    for (const auto& c : half_turns)
    {
        const quaternion q = quaternion_from_matrix(rotation_matrix(pi, c.axis));
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(std::fabs(q[k]), c.expected[k], 1e-12);
    }
    // No branch applies to a matrix that is not a number; a zero quaternion
    // gives zero angles (its matrix is the zero matrix).
    matrix_3x3 broken;
    for (double& v : broken.data_)
        v = std::nan("");
    EXPECT_EQ(quaternion_from_matrix(broken), quaternion(0, 0, 0, 1));
    EXPECT_EQ(euler_from_quaternion({0, 0, 0, 0}, euler_order_xyz_rotating), vector3d(0, 0, 0));
}

TEST_F(euler_test, three_by_four_times_four_by_four_uses_the_whole_fourth_row)
{
    affine_3x4 a;
    matrix_4x4 b;
    for (int k = 0; k < 12; ++k)
        a.data_[k] = k + 1;
    for (int k = 0; k < 16; ++k)
        b.data_[k] = (k % 5) - 2.0;
    const affine_3x4 p = multiply_3x4_by_4x4(a, b);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
        {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a(i, k) * b(k, j);
            EXPECT_EQ(p(i, j), sum);
        }
    // Unlike the affine product, a fourth row other than 0 0 0 1 counts.
    matrix_4x4 id;
    id.set_identity();
    id(3, 0) = 1.0;
    EXPECT_EQ(multiply_3x4_by_4x4(a, id)(0, 0), a(0, 0) + a(0, 3));
}

TEST_F(euler_test, quad_centres_and_boxes)
{
    quad q;
    EXPECT_EQ(q.center(), vector2d(0.5, 0.5));
    q.set_vertex(0, {2, 1});
    q.set_vertex(1, {-1, 3});
    q.set_vertex(2, {4, 5});
    q.set_vertex(3, {0, -2});
    EXPECT_EQ(q.center(), vector2d(1.5, 1.5)); // bounds (-1, -2) to (4, 5)

    const bbox empty;
    EXPECT_FALSE(empty.valid_);
    EXPECT_EQ(empty.min_, vector2d(DBL_MAX, DBL_MAX));
    EXPECT_EQ(empty.max_, vector2d(-DBL_MAX, -DBL_MAX));
    const bbox a({0, 0}, {2, 3}), b({2, 1}, {5, 5}), c({2.5, 0}, {3, 1});
    EXPECT_EQ(a.area(), 6.0);
    EXPECT_TRUE(bbox::overlaps(a, b)) << "touching boxes overlap";
    EXPECT_FALSE(bbox::overlaps(a, c));
    EXPECT_FALSE(bbox::overlaps(a, empty));
    const bbox common = bbox::intersection(a, b);
    EXPECT_TRUE(common.valid_);
    EXPECT_EQ(common.min_, vector2d(2, 1));
    EXPECT_EQ(common.max_, vector2d(2, 3));
    EXPECT_FALSE(bbox::intersection(a, c).valid_);
    bbox grown;
    grown.include({1, -1});
    grown.include({-2, 4});
    EXPECT_TRUE(grown.valid_);
    EXPECT_EQ(grown.min_, vector2d(-2, -1));
    EXPECT_EQ(grown.max_, vector2d(1, 4));
}

} // namespace
} // namespace krel::math
