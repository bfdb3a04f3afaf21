#include "krel/sg/measurement_primitive.h"
#include "krel/sg/object.h"
#include "krel/sg/point_box_hierarchy.h"
#include "krel/sg/sg_ui.h"
#include "tests/krel/sg/sg_test_meshes.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace krel::sg
{
namespace
{

using math::vector3d;
using point_box_test = krel::test::log_capture;

// The slab test written from its definition, on every leaf box: a leaf is met
// when the ray, clipped by the slabs of the axes along which it moves, still
// has a part at or after its origin.
const char* slab_oracle = R"PY(
import sys, numpy as np
data = sys.stdin.read().split()
pos = 0
def take(n):
    global pos
    v = np.array([float(x) for x in data[pos:pos + n]])
    pos += n
    return v
leaves = int(take(1)[0])
boxes = take(leaves * 6).reshape(leaves, 6)
rays = int(take(1)[0])
eps = np.finfo(float).eps
for _ in range(rays):
    o = take(3); d = take(3)
    moving = np.abs(d) > eps
    hits = []
    for i, b in enumerate(boxes):
        lo = np.full(3, -np.inf); hi = np.full(3, np.inf)
        with np.errstate(divide='ignore', invalid='ignore'):
            t1 = (b[0:3] - o) / np.where(moving, d, 1.0)
            t2 = (b[3:6] - o) / np.where(moving, d, 1.0)
        lo[moving] = np.minimum(t1, t2)[moving]
        hi[moving] = np.maximum(t1, t2)[moving]
        if not moving.any():
            continue
        near, far = lo.max(), hi.min()
        if near <= far and far >= 0:
            hits.append(i)
    print(len(hits), *hits)
)PY";

// Brute force: per ray, among all world points, the one nearest the ray
// (t >= 0).
const char* nearest_oracle = R"PY(
import sys, numpy as np
v = np.array([float(x) for x in sys.stdin.read().split()])
n = int(v[0])
rays, pts = v[1:1 + 6 * n].reshape(n, 6), v[1 + 6 * n:].reshape(-1, 4)
for o, d in ((r[0:3], r[3:6]) for r in rays):
    t = np.maximum(0.0, ((pts[:, 1:4] - o) @ d) / (d @ d))
    dist = np.linalg.norm(pts[:, 1:4] - (o + t[:, None] * d), axis=1)
    i = int(np.argmin(dist))
    print(int(pts[i, 0]), *("%.17g" % x for x in pts[i, 1:4]))
)PY";

std::vector<vector3d> random_points(std::mt19937& rng, size_t count, const vector3d& lo, const vector3d& hi)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<vector3d> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back({lo.x() + (hi.x() - lo.x()) * unit(rng), lo.y() + (hi.y() - lo.y()) * unit(rng),
                       lo.z() + (hi.z() - lo.z()) * unit(rng)});
    return out;
}

TEST_F(point_box_test, boxes_split_at_500_points_and_stop_on_points_no_halving_separates)
{
    std::mt19937 rng(3);
    const point_box_leaf unit{{0, 0, 0}, {1, 1, 1}, true, {}};
    point_box_hierarchy small;
    small.build(unit, 0, random_points(rng, 499, {0, 0, 0}, {1, 1, 1}));
    ASSERT_EQ(small.leaves().size(), 1u);
    EXPECT_EQ(small.leaves()[0].points.size(), 499u);

    // 500 points, 250 on each side of x = 0.5: one split along x.
    std::vector<vector3d> halves = random_points(rng, 250, {0, 0, 0}, {0.4, 1, 1});
    for (const vector3d& p : random_points(rng, 250, {0.6, 0, 0}, {1, 1, 1}))
        halves.push_back(p);
    point_box_hierarchy split;
    split.build(unit, 0, halves);
    ASSERT_EQ(split.leaves().size(), 2u);
    EXPECT_EQ(split.leaves()[0].max, vector3d(0.5, 1, 1));
    EXPECT_EQ(split.leaves()[1].min, vector3d(0.5, 0, 0));
    EXPECT_EQ(split.leaves()[0].points.size() + split.leaves()[1].points.size(), 500u);

    // Points that no halving separates end the splitting: coincident, and
    // a cluster narrower than any box the depth bound allows.
    point_box_hierarchy coincident;
    coincident.build(unit, 0, std::vector<vector3d>(600, vector3d(0.3, 0.3, 0.3)));
    ASSERT_EQ(coincident.leaves().size(), 1u);
    EXPECT_EQ(coincident.leaves()[0].points.size(), 600u);
    std::vector<vector3d> cluster;
    for (int i = 0; i < 600; ++i)
        cluster.push_back({0.3 + i * 1e-300, 0.3, 0.3});
    point_box_hierarchy narrow;
    narrow.build(unit, 0, cluster);
    size_t total = 0;
    for (const point_box_leaf& leaf : narrow.leaves())
        total += leaf.points.size();
    EXPECT_EQ(total, 600u);
    EXPECT_TRUE(narrow.query({0.3, 0.3, -1}, {0, 0, 1}).size() == 600u);

    point_box_hierarchy none;
    none.build(unit, 0, {});
    EXPECT_TRUE(none.empty());
}

TEST_F(point_box_test, the_slab_test_meets_boxes_ahead_and_skips_axes_the_ray_does_not_move_along)
{
    const point_box_leaf box{{0, 0, 0}, {1, 1, 1}, true, {}};
    const struct
    {
        const char* name;
        vector3d origin, direction;
        bool hit;
    } cases[] = {
        {"from inside", {0.5, 0.5, 0.5}, {1, 0.2, 0.1}, true},
        {"ahead", {-2, 0.5, 0.5}, {1, 0, 0}, true},
        {"behind", {2, 0.5, 0.5}, {1, 0, 0}, false},
        // Beside the box in y, but the ray does not move in y: not tested.
        {"beside an untested axis", {-2, 3, 0.5}, {1, 0, 0}, true},
        {"beside a tested axis", {-2, 3, 0.5}, {1, 0.1, 0}, false},
        {"diagonal miss", {-1, -1, 0.5}, {1, -1, 0}, false},
        // Along z: x and y are not tested, whatever the box's x and y.
        {"along z far beside", {50, -40, -3}, {0, 0, 1}, true},
        {"along z behind", {50, -40, 3}, {0, 0, 1}, false},
        // On the box's plane x = 0 with no x movement: no 0 / 0.
        {"origin on a plane", {0, 0.5, -1}, {0, 0, 1}, true},
        {"corner on planes", {0, 0, 0}, {0, 1, 0}, true},
        {"no direction", {0.5, 0.5, 0.5}, {0, 0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(box.hit_by_ray(c.origin, c.direction), c.hit) << c.name;
    point_box_leaf invalid = box;
    invalid.valid = false;
    EXPECT_FALSE(invalid.hit_by_ray({0.5, 0.5, 0.5}, {1, 0, 0}));

    point_box_hierarchy h;
    h.build(box, 0, {{0.5, 0.5, 0.5}});
    EXPECT_TRUE(h.query({0.5, 0.5, 0.5}, {0, 0, 0}).empty());
    EXPECT_EQ(h.query({-1, 0.5, 0.5}, {1, 0, 0}).size(), 1u);
}

TEST_F(point_box_test, ray_queries_return_the_points_of_the_boxes_a_numpy_slab_test_meets)
{
    std::mt19937 rng(11);
    point_box_hierarchy h;
    h.build({{-2, -1, -1}, {2, 1, 3}, true, {}}, 0, random_points(rng, 8000, {-2, -1, -1}, {2, 1, 3}));
    ASSERT_GT(h.leaves().size(), 8u);

    std::ostringstream in;
    in.precision(17);
    in << h.leaves().size() << "\n";
    for (const point_box_leaf& leaf : h.leaves())
        in << leaf.min.x() << " " << leaf.min.y() << " " << leaf.min.z() << " " << leaf.max.x() << " "
           << leaf.max.y() << " " << leaf.max.z() << "\n";
    std::vector<std::pair<vector3d, vector3d>> rays = {{{0, 0, -5}, {0, 0, 1}}, {{-5, 0.2, 1}, {1, 0, 0}}};
    std::normal_distribution<double> n(0.0, 1.0);
    for (int i = 0; i < 30; ++i)
        rays.push_back({{4 * n(rng), 4 * n(rng), 4 * n(rng)}, {n(rng), n(rng), n(rng)}});
    in << rays.size() << "\n";
    for (const auto& [o, d] : rays)
        in << o.x() << " " << o.y() << " " << o.z() << " " << d.x() << " " << d.y() << " " << d.z() << "\n";
    std::istringstream out(krel::test::run_python(slab_oracle, in.str()));
    for (size_t r = 0; r < rays.size(); ++r)
    {
        size_t count = 0;
        out >> count;
        std::vector<vector3d> expected;
        for (size_t k = 0; k < count; ++k)
        {
            size_t leaf = 0;
            out >> leaf;
            ASSERT_LT(leaf, h.leaves().size());
            expected.insert(expected.end(), h.leaves()[leaf].points.begin(), h.leaves()[leaf].points.end());
        }
        EXPECT_EQ(h.query(rays[r].first, rays[r].second), expected) << "ray " << r;
    }
}

TEST_F(point_box_test, the_picked_vertex_is_the_one_a_brute_force_search_finds)
{
    std::mt19937 rng(5);
    auto cloud = std::make_shared<model_3d>();
    cloud->set_name("point_box_test cloud");
    for (const vector3d& p : random_points(rng, 3000, {-1, -1, -1}, {1, 1, 1}))
        cloud->add_vertex(p);
    cloud->update_bounds();
    model_manager::instance()->add_model(cloud);
    auto plane = test::make_point_grid("point_box_test grid", 30, 0.1);
    model_manager::instance()->add_model(plane);

    auto a = std::make_shared<object>("point_box_test cloud");
    a->id_ = 1;
    a->set_translation_abs({0.5, 0, -1}, false);
    a->set_rotation_abs({10, 30, 0}, false);
    a->set_scale_abs({1, 2, 1}, false);
    auto b = std::make_shared<object>("point_box_test grid");
    b->id_ = 2;
    b->set_translation_abs({-1, -1, 0.5}, false);
    // A hidden object and a measurement never take the pick.
    auto hidden = std::make_shared<object>("point_box_test grid");
    hidden->id_ = 3;
    hidden->set_opacity(0.0, false);
    auto measure = std::make_shared<measurement_primitive>("m");
    measure->start.position = {0, 0, 4};
    const std::vector<primitive*> list = {a.get(), nullptr, b.get(), hidden.get(), measure.get()};

    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<std::pair<vector3d, vector3d>> rays;
    // Rays through vertices of both objects: the vertex lies in a box the
    // ray meets, so the nearest vertex is among the candidates.
    const std::vector<vector3d> targets[] = {a->get_world_geometry_points(), b->get_world_geometry_points()};
    for (int r = 0; r < 12; ++r)
    {
        const std::vector<vector3d>& pool = targets[r % 2];
        const vector3d target = pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
        const vector3d origin{n(rng) * 0.3, n(rng) * 0.3, 6.0};
        rays.push_back({origin, (target - origin) * 0.5});
    }
    std::ostringstream in;
    in.precision(17);
    in << rays.size() << "\n";
    for (const auto& [o, d] : rays)
        in << o.x() << " " << o.y() << " " << o.z() << " " << d.x() << " " << d.y() << " " << d.z() << "\n";
    for (const primitive* p : {static_cast<primitive*>(a.get()), static_cast<primitive*>(b.get())})
        for (const vector3d& w : p->get_world_geometry_points())
            in << p->id_ << " " << w.x() << " " << w.y() << " " << w.z() << "\n";
    std::istringstream out(krel::test::run_python(nearest_oracle, in.str()));
    for (size_t r = 0; r < rays.size(); ++r)
    {
        const auto& [origin, direction] = rays[r];
        int32_t id = -1;
        vector3d want;
        out >> id >> want.data_[0] >> want.data_[1] >> want.data_[2];

        primitive* picked = nullptr;
        vector3d at;
        const int index = pick_vertex_on_ray(nullptr, origin, direction, picked, at, list);
        ASSERT_NE(picked, nullptr) << "ray " << r;
        EXPECT_EQ(picked->id_, id) << "ray " << r;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(at.data_[k], want.data_[k], 1e-9) << "ray " << r;
        const std::vector<vector3d> candidates = picked->get_points_near_ray(
            math::transform_point(picked->get_world_matrix(false).inverse(), origin),
            math::transform_point(picked->get_world_matrix(false).inverse(), origin + direction) -
                math::transform_point(picked->get_world_matrix(false).inverse(), origin));
        ASSERT_LT(size_t(index), candidates.size());
        const vector3d back = math::transform_point(picked->get_world_matrix(false), candidates[size_t(index)]);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back.data_[k], at.data_[k], 1e-9);
    }

    // Nothing to pick: null, the origin and index 0.
    primitive* picked = a.get();
    vector3d at(1, 1, 1);
    EXPECT_EQ(pick_vertex_on_ray(nullptr, {0, 0, 6}, {0, 0, -1}, picked, at, {hidden.get(), measure.get()}), 0);
    EXPECT_EQ(picked, nullptr);
    EXPECT_EQ(at, vector3d());
    model_manager::instance()->remove_model("point_box_test cloud");
    model_manager::instance()->remove_model("point_box_test grid");
}

} // namespace
} // namespace krel::sg
