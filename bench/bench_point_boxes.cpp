// Picking's ray query: the point box hierarchy of 1,000,000 points (built
// once, outside the timing) against a brute-force scan of the same points for
// those within the same distance of the ray.

#include "krel/sg/point_box_hierarchy.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace
{

using krel::math::vector3d;

const std::vector<vector3d>& cloud()
{
    static const std::vector<vector3d> points = []
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        std::vector<vector3d> out(1000000);
        for (vector3d& p : out)
            p = {unit(rng), unit(rng), unit(rng)};
        return out;
    }();
    return points;
}

// Rays from in front of the cloud, slightly tilted, cycled.
std::vector<std::pair<vector3d, vector3d>> rays()
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> unit(-0.8, 0.8);
    std::vector<std::pair<vector3d, vector3d>> out;
    for (int i = 0; i < 64; ++i)
        out.push_back({{unit(rng), unit(rng), 5.0}, {0.05 * unit(rng), 0.05 * unit(rng), -1.0}});
    return out;
}

void BM_point_boxes_ray_query_1m(benchmark::State& state)
{
    krel::sg::point_box_hierarchy h;
    h.build({{-1, -1, -1}, {1, 1, 1}, true, {}}, 0, cloud());
    const auto r = rays();
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& [o, d] = r[i++ % r.size()];
        benchmark::DoNotOptimize(h.query(o, d).size());
    }
}
BENCHMARK(BM_point_boxes_ray_query_1m)->Unit(benchmark::kMicrosecond);

// The peer: every point's distance to the ray, keeping those within the
// width of a leaf box.
void BM_brute_force_ray_scan_1m(benchmark::State& state)
{
    const std::vector<vector3d>& points = cloud();
    const auto r = rays();
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& [o, d] = r[i++ % r.size()];
        const double dd = d.x() * d.x() + d.y() * d.y() + d.z() * d.z();
        std::vector<vector3d> near;
        for (const vector3d& p : points)
        {
            const vector3d w = p - o;
            const double t = (w.x() * d.x() + w.y() * d.y() + w.z() * d.z()) / dd;
            const vector3d off = w - d * t;
            if (off.x() * off.x() + off.y() * off.y() + off.z() * off.z() < 0.0025)
                near.push_back(p);
        }
        benchmark::DoNotOptimize(near.size());
    }
}
BENCHMARK(BM_brute_force_ray_scan_1m)->Unit(benchmark::kMicrosecond);

} // namespace
