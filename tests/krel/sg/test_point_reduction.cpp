#include "krel/sg/point_reduction.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <set>

namespace krel::sg
{
namespace
{

using math::vector3d;

using reduction_test = krel::test::log_capture;

point_list random_points(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    point_list points(count);
    for (vector3d& p : points)
        p = {d(rng), d(rng), d(rng)};
    return points;
}

std::set<std::tuple<double, double, double>> as_set(const point_list& points)
{
    std::set<std::tuple<double, double, double>> out;
    for (const vector3d& p : points)
        out.insert({p.x(), p.y(), p.z()});
    return out;
}

TEST_F(reduction_test, nearest_neighbours_match_a_brute_force_search)
{
    const point_list points = random_points(500, 1);
    const point_kd_index index(points);
    for (const vector3d& query : random_points(40, 2))
        for (const size_t k : {size_t(1), size_t(7), size_t(20)})
        {
            std::vector<size_t> order(points.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            const auto distance = [&](size_t i)
            {
                const vector3d d = points[i] - query;
                return d.x() * d.x() + d.y() * d.y() + d.z() * d.z();
            };
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return distance(a) < distance(b); });
            order.resize(k);
            EXPECT_EQ(index.nearest(query, k), order);
        }
    EXPECT_TRUE(index.nearest({0, 0, 0}, 0).empty());
    EXPECT_EQ(point_kd_index({}).nearest({0, 0, 0}, 3).size(), 0u);
}

TEST_F(reduction_test, normals_are_estimated_from_the_neighbours)
{
    // Points of the plane z = 0.5 x: every normal is along (-0.5, 0, 1).
    point_list plane = random_points(200, 3);
    for (vector3d& p : plane)
        p.z() = 0.5 * p.x();
    const point_list normals = estimate_point_normals(plane, 20);
    const double n = std::sqrt(1.25);
    for (const vector3d& normal : normals)
    {
        const double along = std::fabs(-0.5 * normal.x() + normal.z()) / n;
        EXPECT_NEAR(along, 1.0, 1e-9);
    }
    point_list out_points, out_normals, wrong_count = {{0, 0, 1}};
    EXPECT_TRUE(prepare_point_normals(5, 0.1, plane, wrong_count, out_points, out_normals));
    EXPECT_EQ(wrong_count.size(), plane.size()) << "normals of another count are estimated";
    point_list none;
    EXPECT_FALSE(prepare_point_normals(0, 0.1, plane, none, out_points, out_normals));
    EXPECT_FALSE(prepare_point_normals(5, 0.0, plane, none, out_points, out_normals));
    EXPECT_FALSE(prepare_point_normals(5, 0.1, {}, none, out_points, out_normals));
}

TEST_F(reduction_test, normal_space_sampling_takes_from_every_direction_in_turn)
{
    // Four directions (x, -x, y, z), ten points each.
    point_list points, normals;
    const vector3d directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 10; ++i)
        {
            points.push_back({double(d), double(i), 0.0});
            normals.push_back(directions[d]);
        }
    point_list out, out_normals;
    // Three asked, four groups: one complete pass.
    sample_normal_space(std::numbers::pi / 12, 3, points, normals, out, out_normals);
    ASSERT_EQ(out.size(), 4u);
    std::set<double> groups;
    for (const vector3d& p : out)
        groups.insert(p.x());
    EXPECT_EQ(groups.size(), 4u) << "one point of each direction";
    // More asked than there are: every point once.
    sample_normal_space(std::numbers::pi / 12, 100, points, normals, out, out_normals);
    EXPECT_EQ(as_set(out), as_set(points));
    EXPECT_EQ(out.size(), points.size());
    // All normals equal: every point from the one group.
    const point_list same(points.size(), vector3d(0, 0, 1));
    sample_normal_space(std::numbers::pi / 12, 7, points, same, out, out_normals);
    EXPECT_EQ(out.size(), 7u);
    EXPECT_EQ(as_set(out).size(), 7u);
}

TEST_F(reduction_test, the_point_sampler_takes_distinct_points_up_to_the_count)
{
    const point_list points = random_points(300, 4);
    point_list normals;
    for (const vector3d& p : points)
        normals.push_back(math::normalize(p));
    point_sampler sampler({2, std::numbers::pi / 4, std::numbers::pi / 6});
    point_list out, out_normals;
    sampler.sample(25, points, normals, out, out_normals);
    EXPECT_EQ(out.size(), 25u);
    EXPECT_EQ(as_set(out).size(), 25u);
    sampler.sample(1000, points, normals, out, out_normals);
    EXPECT_EQ(as_set(out), as_set(points)) << "every point once";
    EXPECT_EQ(out.size(), points.size());
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto at = std::find(points.begin(), points.end(), out[i]) - points.begin();
        EXPECT_EQ(out_normals[i], normals[size_t(at)]) << "each point keeps its normal";
    }
    // A rotation angle of 0 gives nothing.
    point_sampler still({2, 0.0, std::numbers::pi / 6});
    still.sample(10, points, normals, out, out_normals);
    EXPECT_TRUE(out.empty());
    // A point at the centroid keeps its normal and an axis of (0, 0, 0).
    const point_list pair = {{-1, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    const point_list pair_normals = {{-1, 0, 0}, {1, 0, 0}, {0, 0, -1}};
    sampler.sample(3, pair, pair_normals, out, out_normals);
    EXPECT_EQ(out.size(), 3u);
}

} // namespace
} // namespace krel::sg
