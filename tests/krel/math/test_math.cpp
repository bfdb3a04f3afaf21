#include "krel/math/matrix.h"
#include "krel/math/quad.h"
#include "krel/math/vector.h"
#include "krel/xml_utils.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

namespace krel::math
{
namespace
{

using math_test = test::log_capture;

template <int R, int C>
void expect_near(const matrix<R, C, double>& a, const matrix<R, C, double>& b, double tolerance = 1e-9)
{
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            EXPECT_NEAR(a(r, c), b(r, c), tolerance) << "(" << r << ", " << c << ")";
}

template <int R, int C>
matrix<R, C, double> random_matrix(std::mt19937& rng)
{
    std::uniform_real_distribution<double> d(-5.0, 5.0);
    matrix<R, C, double> m;
    for (double& v : m.data_)
        v = d(rng);
    return m;
}

matrix_4x4 as_4x4(const affine_3x4& a)
{
    matrix_4x4 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = a(r, c);
    m(3, 3) = 1.0;
    return m;
}

TEST_F(math_test, storage_is_row_major)
{
    matrix<3, 4, double> m;
    m(1, 2) = 7.0;
    EXPECT_EQ(m.data_[1 * 4 + 2], 7.0);
    affine_3x4 id;
    set_identity(id);
    EXPECT_EQ(id(0, 0), 1.0);
    EXPECT_EQ(id(2, 2), 1.0);
    EXPECT_EQ(id(0, 3), 0.0);
    EXPECT_EQ(vector3d(vector2d(1, 2), 3), vector3d(1, 2, 3));
}

TEST_F(math_test, inverses_undo_their_matrix)
{
    std::mt19937 rng(7);
    matrix_3x3 id3;
    id3.set_identity();
    matrix_4x4 id4;
    id4.set_identity();
    affine_3x4 id34;
    id34.set_identity();
    for (int i = 0; i < 20; ++i)
    {
        const auto m3 = random_matrix<3, 3>(rng);
        expect_near(m3 * inverse(m3), id3);
        const auto m4 = random_matrix<4, 4>(rng);
        expect_near(multiply(m4, inverse(m4)), id4);
        expect_near(inverse(m4) * m4, id4);
        const auto a = random_matrix<3, 4>(rng);
        expect_near(a * inverse(a), id34);
        // The affine product agrees with the product of the full 4x4 forms.
        const auto b = random_matrix<3, 4>(rng);
        const matrix_4x4 full = as_4x4(a) * as_4x4(b);
        const affine_3x4 product = a * b;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(product(r, c), full(r, c), 1e-9);
    }
    affine_3x4 shift;
    shift.set_identity();
    shift(0, 3) = 1;
    shift(1, 3) = 2;
    shift(2, 3) = 3;
    const affine_3x4 back = shift.inverse();
    EXPECT_EQ(back(0, 3), -1.0);
    EXPECT_EQ(back(1, 3), -2.0);
    EXPECT_EQ(back(2, 3), -3.0);
}

TEST_F(math_test, singular_matrices_invert_to_zero)
{
    matrix_3x3 equal_rows;
    for (int c = 0; c < 3; ++c)
        equal_rows(0, c) = equal_rows(1, c) = c + 1.0;
    equal_rows(2, 0) = 5;
    EXPECT_EQ(inverse(equal_rows), matrix_3x3());

    affine_3x4 flat;
    flat(0, 0) = 1;
    flat(1, 1) = 1; // z collapses
    flat(0, 3) = 4;
    EXPECT_EQ(inverse(flat), affine_3x4()); // translation column too

    EXPECT_EQ(inverse(matrix_4x4()), matrix_4x4());
    matrix_3x3 nan_matrix;
    nan_matrix.set_identity();
    nan_matrix(0, 0) = std::nan("");
    EXPECT_TRUE(std::isnan(inverse(nan_matrix)(1, 1))); // not a number is not zero
}

TEST_F(math_test, rotations_points_and_normalising)
{
    const matrix_3x3 quarter = rotation_matrix(std::numbers::pi / 2, {0.0, 0.0, 1.0});
    affine_3x4 pose;
    pose.set_identity();
    const affine_3x4 turned = multiply_affine_by_linear(pose, quarter);
    const vector3d p = transform_point(turned, {1.0, 0.0, 0.0});
    EXPECT_NEAR(p.x(), 0.0, 1e-12);
    EXPECT_NEAR(p.y(), 1.0, 1e-12);
    EXPECT_NEAR(p.z(), 0.0, 1e-12);

    pose(0, 3) = 10;
    pose(2, 3) = -1;
    const affine_3x4 kept = multiply_affine_by_linear(pose, quarter);
    EXPECT_EQ(kept(0, 3), 10.0);
    EXPECT_EQ(kept(2, 3), -1.0);
    const vector3d moved = transform_point(pose, {1.0, 2.0, 3.0});
    EXPECT_EQ(moved, vector3d(11.0, 2.0, 2.0));
    affine_3x4 id;
    id.set_identity();
    EXPECT_EQ(transform_point(id, {1.5, -2.0, 7.0}), vector3d(1.5, -2.0, 7.0));

    const matrix_3x3 zero_axis = rotation_matrix(0.5, {0.0, 0.0, 0.0});
    EXPECT_NEAR(zero_axis(1, 1), std::cos(0.5), 1e-15);
    EXPECT_EQ(zero_axis(0, 1), 0.0);

    EXPECT_EQ(normalize({0.0, 0.0, 0.0}), vector3d(0.0, 0.0, 0.0));
    const vector3d n = normalize({3.0, 0.0, 4.0});
    EXPECT_NEAR(n.x(), 0.6, 1e-15);
    EXPECT_EQ(n.y(), 0.0);
    EXPECT_NEAR(n.z(), 0.8, 1e-15);
}

TEST_F(math_test, quads_grow_to_include_points)
{
    quad q;
    EXPECT_EQ(q.size(), vector2d(1.0, 1.0));
    q.expand_to_include({2.0, 3.0});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(q.get_vertex(i), vector2d(2.0, 3.0));
    q.expand_to_include({0.0, 5.0});
    EXPECT_EQ(q.get_vertex(0), vector2d(0.0, 3.0));
    EXPECT_EQ(q.get_vertex(1), vector2d(0.0, 5.0));
    EXPECT_EQ(q.get_vertex(2), vector2d(2.0, 5.0));
    EXPECT_EQ(q.get_vertex(3), vector2d(2.0, 3.0));
    EXPECT_EQ(q.size(), vector2d(2.0, 2.0));
    EXPECT_FALSE(logged("KREL_ASSERT"));

    EXPECT_EQ(q.get_vertex(4), vector2d());
    EXPECT_TRUE(logged("indice >= 0 && indice < static_cast< int >( vertices_.size() )"));
}

TEST_F(math_test, parsing_from_text)
{
    quad q;
    q.expand_to_include({-1.0, 2.5});
    q.expand_to_include({4.0, 8.0});
    std::stringstream ss;
    ss << q;
    quad back;
    ss >> back;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back.get_vertex(i), q.get_vertex(i));

    std::istringstream three("3 0 0 1 1 2 2");
    quad kept;
    three >> kept;
    EXPECT_EQ(kept.size(), vector2d(1.0, 1.0));
    EXPECT_EQ(three.tellg(), 0);
    EXPECT_TRUE(logged("Assertion: size == 4"));

    std::istringstream numbers("1 2\n3\t4 5 6 7 8 9   1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0.5 -0.25 9 8");
    matrix_3x3 m3;
    read_matrix3(numbers, m3);
    EXPECT_EQ(m3(0, 1), 2.0);
    EXPECT_EQ(m3(2, 2), 9.0);
    matrix_4x4 m4;
    read_matrix4(numbers, m4);
    matrix_4x4 id;
    id.set_identity();
    EXPECT_EQ(m4, id);
    vector2d v2;
    read_vector2(numbers, v2);
    EXPECT_EQ(v2, vector2d(0.5, -0.25));
    vector3d v3;
    EXPECT_FALSE(read_vector3(numbers, v3)); // only two numbers left
}

} // namespace
} // namespace krel::math
