#include "krel/int_rect.h"
#include "krel/math/matrix.h"
#include "tests/support/python_oracle.h"

#include <random>

namespace krel::math
{
namespace
{

TEST(float_inverse_test, agrees_with_numpy_on_well_conditioned_matrices)
{
    std::mt19937 random(115);
    std::uniform_real_distribution<float> element(-1.0f, 1.0f);
    std::vector<matrix_3x3f> matrices;
    test::number_writer input;
    for (int i = 0; i < 50; ++i)
    {
        matrix_3x3f m;
        for (float& v : m.data_)
            v = element(random);
        // Diagonally dominant: far from singular, so single precision holds.
        for (int d = 0; d < 3; ++d)
            m(d, d) += (m(d, d) < 0 ? -3.0f : 3.0f);
        matrices.push_back(m);
        for (float v : m.data_)
            input << double(v);
        input.line();
    }
    const std::vector<double> expected = test::parse_numbers(
        test::run_python("import sys, numpy as np\n"
                         "for line in sys.stdin:\n"
                         "    if not line.strip(): continue\n"
                         "    m = np.array([float(v) for v in line.split()]).reshape(3, 3)\n"
                         "    print(' '.join(repr(float(v)) for v in np.linalg.inv(m).flatten()))\n",
                         input.str()));
    ASSERT_EQ(expected.size(), matrices.size() * 9);
    for (size_t i = 0; i < matrices.size(); ++i)
    {
        const matrix_3x3f inv = inverse(matrices[i]);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(inv.data_[k], expected[i * 9 + k], 1e-5) << "matrix " << i << " element " << k;
    }
}

TEST(float_inverse_test, identity_and_singular_matrices)
{
    matrix_3x3f identity;
    identity.set_identity();
    EXPECT_EQ(inverse(identity), identity);

    const matrix_3x3f zero;
    for (int row = 0; row < 3; ++row)
    {
        matrix_3x3f m;
        for (int k = 0; k < 9; ++k)
            m.data_[k] = float(k + 1) * (k % 2 ? -1.0f : 1.0f) + float(k * k);
        for (int c = 0; c < 3; ++c)
            m(row, c) = 0.0f;
        EXPECT_EQ(inverse(m), zero) << "zero row " << row;
    }
    matrix_3x3f twice_a_row = identity;
    twice_a_row(2, 0) = 2.0f;
    twice_a_row(2, 1) = 4.0f;
    twice_a_row(2, 2) = 0.0f;
    twice_a_row(1, 0) = 1.0f;
    twice_a_row(1, 1) = 2.0f;
    twice_a_row(1, 2) = 0.0f;
    EXPECT_EQ(inverse(twice_a_row), zero);
}

TEST(int_rect_test, takes_its_values_in_order)
{
    constexpr int_rect r(10, 20, 300, 40);
    static_assert(r.x == 10 && r.y == 20 && r.width == 300 && r.height == 40);
    static_assert(sizeof(int_rect) == 16);
    EXPECT_EQ(int_rect().width, 0);
}

} // namespace
} // namespace krel::math
