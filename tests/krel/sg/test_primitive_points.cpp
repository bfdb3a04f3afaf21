#include "krel/sg/null_primitive.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/krel/sg/sg_test_scene.h"
#include "tests/support/python_oracle.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace krel::sg
{
namespace
{

using math::affine_3x4;
using math::vector3d;
using test::registered_model;

using points_test = test::scene_fixture;

double length(const vector3d& v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
}

// Distance of a point to the surface of the cube (-1..1)^3: 0 on it.
double off_cube(const vector3d& p)
{
    const double largest = std::max({std::fabs(p.x()), std::fabs(p.y()), std::fabs(p.z())});
    return std::fabs(largest - 1.0);
}

TEST_F(points_test, reference_points_are_found_and_gathered_through_the_tree)
{
    a->reference_points_ = {{1, 0, 0, 0}, {2, 1, 0, 0}};
    EXPECT_EQ(a->find_point_index({1.009, 0, 0}), 1);
    EXPECT_EQ(a->find_point_index({1.0, 0.01, 0}), -1);
    EXPECT_EQ(a->find_point_index({0, 0, -0.006}), 0);
    EXPECT_EQ(b->find_point_index({0, 0, 0}), -1) << "no points";

    a1->reference_points_ = {{3, 0, 1, 0}};
    a2->reference_points_ = {{4, 0, 0, 1}};
    a21->reference_points_ = {{5, 2, 2, 2}};
    a2->set_opacity(0.0, false); // its own points leave; a21's stay
    const auto ids = [](const std::vector<reference_point>& points)
    {
        std::vector<int32_t> out;
        for (const auto& p : points)
            out.push_back(p.id);
        return out;
    };
    EXPECT_EQ(ids(a->get_reference_points(false, false)), std::vector<int32_t>({1, 2}));
    EXPECT_EQ(ids(a->get_reference_points(true, false)), std::vector<int32_t>({1, 2, 3, 5}));
    EXPECT_EQ(ids(a->get_reference_points(true, true)), std::vector<int32_t>({3, 5}));

    // World positions through each owner's world matrix.
    a->set_translation_abs({10, 0, 0}, false);
    a->set_rotation_abs({0, 0, 90}, false);
    a21->set_scale_abs({2, 2, 2}, false);
    const std::vector<reference_point> world = a->get_world_reference_points(true, false);
    ASSERT_EQ(world.size(), 4u);
    EXPECT_EQ(ids(world), std::vector<int32_t>({1, 2, 3, 5}));
    const primitive* owners[] = {a.get(), a.get(), a1.get(), a21.get()};
    const vector3d locals[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 2}};
    for (size_t i = 0; i < 4; ++i)
    {
        const vector3d expected = math::transform_point(owners[i]->get_world_matrix(false), locals[i]);
        EXPECT_NEAR(world[i].x, expected.x(), 1e-12);
        EXPECT_NEAR(world[i].y, expected.y(), 1e-12);
        EXPECT_NEAR(world[i].z, expected.z(), 1e-12);
        EXPECT_EQ(world[i].reserved_value, 0.0);
        EXPECT_EQ(world[i].reserved_pointer, nullptr);
    }
    EXPECT_NEAR(world[1].y, 1.0, 1e-12) << "(1, 0, 0) turned by 90 degrees about Z, moved by 10";
    EXPECT_NEAR(world[1].x, 10.0, 1e-12);
    EXPECT_EQ(a->get_world_reference_positions(true).size(), 4u);
}

TEST_F(points_test, rigid_points_by_random_clusters)
{
    registered_model cube(test::make_cube("points_test cube"));
    registered_model cloud(test::make_point_grid("points_test cloud", 4, 1.0));
    null_primitive p(cube.name());
    std::vector<vector3d> points, normals;

    // More than vertices + edges (20): the rest are surface samples.
    EXPECT_TRUE(p.compute_rigid_points(points, normals, 50, false, 0));
    ASSERT_EQ(points.size(), 50u);
    ASSERT_EQ(normals.size(), 50u);
    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_LT(off_cube(points[i]), 1e-12) << "on the surface";
        EXPECT_NEAR(length(normals[i]), 1.0, 1e-12);
    }
    // Fewer: random vertices and edge midpoints, exactly that many.
    for (const int count : {1, 7, 19})
    {
        points.clear();
        normals.clear();
        EXPECT_TRUE(p.compute_rigid_points(points, normals, count, false, 0));
        EXPECT_EQ(points.size(), size_t(count));
        for (const vector3d& q : points)
        {
            int on_corner_axes = 0;
            for (int k = 0; k < 3; ++k)
                on_corner_axes += std::fabs(std::fabs(q[k]) - 1.0) < 1e-12;
            // A vertex, an edge midpoint, or (rarely kept) a surface sample.
            EXPECT_GE(on_corner_axes, 1);
        }
    }
    // Points are appended to what the lists hold.
    points.assign(3, vector3d());
    normals.assign(3, vector3d());
    p.compute_rigid_points(points, normals, 5, false, 0);
    EXPECT_EQ(points.size(), 8u);

    // A count below 1 gives nothing; method 3 gives nothing.
    for (const auto& [count, method] :
         {std::pair{0, 0}, std::pair{-4, 0}, std::pair{-1, 1}, std::pair{10, 3}})
    {
        points.clear();
        normals.clear();
        EXPECT_TRUE(p.compute_rigid_points(points, normals, count, false, method));
        EXPECT_TRUE(points.empty()) << count << " " << method;
        EXPECT_TRUE(normals.empty());
    }

    // A model without faces: points but no normals, and false.
    null_primitive q(cloud.name());
    points.clear();
    normals.clear();
    EXPECT_FALSE(q.compute_rigid_points(points, normals, 5, false, 0));
    EXPECT_EQ(points.size(), 5u);
    EXPECT_TRUE(normals.empty());
    // Without a model: false and nothing.
    null_primitive none("points_test missing");
    points.clear();
    EXPECT_FALSE(none.compute_rigid_points(points, normals, 5, false, 0));
    EXPECT_TRUE(points.empty());
}

TEST_F(points_test, a_surface_of_no_area_takes_no_surface_samples)
{
    auto flat = std::make_shared<model_3d>();
    flat->set_name("points_test flat");
    for (int i = 0; i < 4; ++i)
        flat->add_vertex({double(i), 0.0, 0.0}); // every face on one line
    flat->add_face(0, 1, 2);
    flat->add_face(0, 2, 3);
    registered_model model(flat);
    null_primitive p(model.name());
    std::vector<vector3d> points, normals;
    const int vertices_and_edges = model->vertex_count() + model->edge_count();
    EXPECT_TRUE(p.compute_rigid_points(points, normals, 100, false, 0));
    EXPECT_EQ(points.size(), size_t(vertices_and_edges));
    for (const vector3d& q : points)
        EXPECT_TRUE(std::isfinite(q.x()) && q.y() == 0.0 && q.z() == 0.0);
}

TEST_F(points_test, rigid_points_in_world_coordinates_and_by_normal_directions)
{
    registered_model cube(test::make_cube("points_test world cube"));
    null_primitive p(cube.name());
    p.set_translation_abs({3, -1, 2}, false);
    p.set_rotation_abs({30, -20, 65}, false);
    p.set_scale_abs({2, 0.5, 1.5}, false);
    std::vector<vector3d> points, normals;
    ASSERT_TRUE(p.compute_rigid_points(points, normals, 300, true, 0));
    ASSERT_EQ(points.size(), 300u);
    const affine_3x4 world = p.get_world_matrix(true);
    const affine_3x4 inverse = world.inverse();
    int checked = 0;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const vector3d local = math::transform_point(inverse, points[i]);
        EXPECT_LT(off_cube(local), 1e-9);
        // On a face (not an edge), the normal taken back by the transpose of
        // the linear part is that face's unit normal.
        int axis = -1, on = 0;
        for (int k = 0; k < 3; ++k)
            if (std::fabs(std::fabs(local[k]) - 1.0) < 1e-9)
                axis = k, ++on;
        if (on != 1)
            continue;
        vector3d back;
        for (int r = 0; r < 3; ++r)
            back[r] =
                world(0, r) * normals[i].x() + world(1, r) * normals[i].y() + world(2, r) * normals[i].z();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back[k], k == axis ? (local[k] > 0 ? 1.0 : -1.0) : 0.0, 1e-9);
        ++checked;
    }
    EXPECT_GT(checked, 200);

    // Method 1 with more points asked than candidates (faces + edges +
    // vertices) returns every candidate; method 2 exactly as many as asked,
    // none twice, all on the surface.
    for (const int method : {1, 2})
    {
        points.clear();
        normals.clear();
        EXPECT_TRUE(p.compute_rigid_points(points, normals, method == 1 ? 100 : 12, false, method));
        EXPECT_EQ(points.size(), method == 1 ? 26u : 12u) << "method " << method;
        EXPECT_EQ(normals.size(), points.size());
        std::set<std::tuple<double, double, double>> distinct;
        for (size_t i = 0; i < points.size(); ++i)
        {
            EXPECT_LT(off_cube(points[i]), 1e-12);
            EXPECT_NEAR(length(normals[i]), 1.0, 1e-12);
            distinct.insert({points[i].x(), points[i].y(), points[i].z()});
        }
        EXPECT_EQ(distinct.size(), points.size()) << "method " << method;
    }
}

// numpy moves every sample point by delta * the sum, over its handle
// distances w <= radius, of exp(-w^2 / (2 sigma^2)).
const char* falloff_oracle = R"(
import sys, numpy as np
v = [float(x) for x in sys.stdin.read().split()]
sigma, radius, dx, dy, dz, n = v[:6]
n = int(n)
rows = v[6:]
out = []
at = 0
for i in range(n):
    px, py, pz, k = rows[at:at + 4]
    at += 4
    w = np.array(rows[at:at + int(k)])
    at += int(k)
    f = np.exp(-w ** 2 / (2 * sigma ** 2))[w <= radius].sum()
    out += [px + dx * f, py + dy * f, pz + dz * f]
print(' '.join(repr(float(x)) for x in out))
)";

TEST_F(points_test, dragged_sample_points_pull_their_neighbours_with_a_gaussian)
{
    registered_model grid(test::make_point_grid("points_test grid", 6, 0.1));
    for (const bool tracking : {false, true})
    {
        null_primitive p(grid.name());
        p.set_v_sigma(0.12);
        p.set_v_radius(0.3);
        p.sel_vertex_index_ = 14;
        if (tracking)
        {
            // Handles are the reference points: every sample point is pulled
            // by its distances to all of them.
            p.reference_points_ = {{1, 0.2, 0.2, 0}, {2, 0.35, 0.1, 0.05}};
            p.set_v_tracking(true);
        }
        else
            p.rebuild_sample_points();
        ASSERT_EQ(p.vertex_info_list_.size(), 36u);
        for (const vertex_info& sample : p.vertex_info_list_)
        {
            ASSERT_EQ(sample.wl.size(), tracking ? 2u : 1u);
            if (tracking)
            {
                EXPECT_LE(sample.wl[0].w, sample.wl[1].w) << "sorted by distance";
            }
        }
        const vector3d target = p.vertex_info_list_[14].pos + vector3d(0.05, -0.02, 0.3);
        krel::test::number_writer in;
        const vector3d delta = target - p.vertex_info_list_[14].pos;
        in << p.get_v_sigma() << p.get_v_radius() << delta.x() << delta.y() << delta.z() << 36;
        for (const vertex_info& sample : p.vertex_info_list_)
        {
            in << sample.pos.x() << sample.pos.y() << sample.pos.z() << sample.wl.size();
            for (const vertex_weight& w : sample.wl)
                in << w.w;
        }
        const std::vector<double> expected =
            krel::test::parse_numbers(krel::test::run_python(falloff_oracle, in.str()));
        ASSERT_EQ(expected.size(), 36u * 3);
        p.has_vertex_info_ = false;
        p.sample_points_changed_ = false;
        p.move_sample_point(14, target);
        for (size_t i = 0; i < 36; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(p.vertex_info_list_[i].pos[k], expected[i * 3 + size_t(k)], 1e-12)
                    << "tracking " << tracking << " sample " << i;
        EXPECT_TRUE(p.has_vertex_info_);
        EXPECT_TRUE(p.sample_points_changed_);
        if (!tracking)
        {
            EXPECT_NEAR(p.vertex_info_list_[14].pos.z(), 0.3, 1e-15)
                << "the dragged point lands on the target";
        }
    }
}

TEST_F(points_test, sample_point_edge_cases)
{
    registered_model grid(test::make_point_grid("points_test edges", 3, 1.0));
    null_primitive p(grid.name());
    p.sel_vertex_index_ = 4;

    // No width: the Gaussian is the spike at 0, so only the dragged point
    // moves (no 0 / 0).
    for (const double sigma : {0.0, -1.0})
    {
        p.vertex_info_list_.clear();
        p.set_v_sigma(sigma);
        p.move_sample_point(4, {5, 5, 5});
        ASSERT_EQ(p.vertex_info_list_.size(), 9u) << "rebuilt when empty";
        for (size_t i = 0; i < 9; ++i)
        {
            const vector3d& q = p.vertex_info_list_[i].pos;
            EXPECT_TRUE(std::isfinite(q.x()) && std::isfinite(q.y()) && std::isfinite(q.z()));
            if (i == 4)
                EXPECT_EQ(q, vector3d(5, 5, 5));
            else
                EXPECT_EQ(q.z(), 0.0) << i;
        }
    }
    // Radius 0: only the points with a handle distance of exactly 0 move.
    p.vertex_info_list_.clear();
    p.set_v_sigma(0.5);
    p.set_v_radius(0.0);
    p.move_sample_point(4, {1, 1, 2});
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(p.vertex_info_list_[i].pos.z(), i == 4 ? 2.0 : 0.0) << i;

    // An index outside the list does nothing.
    const std::vector<vertex_info> before = p.vertex_info_list_;
    p.move_sample_point(9, {3, 3, 3});
    p.move_sample_point(-1, {3, 3, 3});
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(p.vertex_info_list_[i].pos, before[i].pos);

    // Geometry and samples that disagree: reported, nothing moves.
    grid->add_vertex({9, 9, 9});
    p.move_sample_point(4, {0, 0, 0});
    EXPECT_TRUE(logged("vertices.size() == vertex_info_list_.size()"));
    EXPECT_EQ(p.vertex_info_list_[4].pos, before[4].pos);

    // Asking for the tracking state it already has rebuilds nothing.
    p.vertex_info_list_.resize(2);
    p.set_v_tracking(false);
    EXPECT_EQ(p.vertex_info_list_.size(), 2u);
    p.set_v_tracking(true);
    EXPECT_EQ(p.vertex_info_list_.size(), 10u);
    EXPECT_TRUE(p.has_vertex_info_);
}

} // namespace
} // namespace krel::sg
