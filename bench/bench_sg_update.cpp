// The scene graph's frame: update plus the queries the editors make every
// frame (projectors, objects, the primitive of every id), on 2,000
// primitives, against a bare pre-order walk of the same tree collecting the
// same pointers.

#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace
{

using krel::sg::primitive;

// 100 groups of 19: every tenth member a projector, the rest objects.
void fill(krel::sg::scene_graph& sg)
{
    for (int g = 0; g < 100; ++g)
    {
        auto group = std::make_shared<krel::sg::null_primitive>("group");
        for (int i = 0; i < 19; ++i)
        {
            if (i % 10 == 0)
                group->add_child(std::make_shared<krel::sg::projector>(""));
            else
                group->add_child(std::make_shared<krel::sg::object>("model"));
        }
        sg.add_primitive(group, false);
    }
}

void frame(krel::sg::scene_graph& sg, std::vector<int32_t>& ids)
{
    sg.update();
    benchmark::DoNotOptimize(sg.get_projectors(true, true, true).size());
    benchmark::DoNotOptimize(sg.get_objects().size());
    for (int32_t id : ids)
        benchmark::DoNotOptimize(sg.get_primitive(id));
}

void BM_scene_frame_2000_unchanged(benchmark::State& state)
{
    krel::sg::scene_graph sg;
    fill(sg);
    std::vector<int32_t> ids = sg.get_primitive_ids();
    sg.update();
    for (auto _ : state)
        frame(sg, ids);
}
BENCHMARK(BM_scene_frame_2000_unchanged)->Unit(benchmark::kMicrosecond);

void BM_scene_frame_2000_one_change(benchmark::State& state)
{
    krel::sg::scene_graph sg;
    fill(sg);
    std::vector<int32_t> ids = sg.get_primitive_ids();
    primitive* changed = sg.get_primitive(ids[ids.size() / 2]);
    for (auto _ : state)
    {
        changed->invalidate_caches();
        frame(sg, ids);
    }
}
BENCHMARK(BM_scene_frame_2000_one_change)->Unit(benchmark::kMicrosecond);

void walk(primitive& node, std::vector<primitive*>& all, std::vector<primitive*>& projectors,
          std::vector<primitive*>& objects)
{
    for (const primitive::pointer& child : node.children_)
    {
        all.push_back(child.get());
        if (child->is_a(krel::sg::projector_type))
            projectors.push_back(child.get());
        if (child->is_a(krel::sg::primitive_type_object))
            objects.push_back(child.get());
        walk(*child, all, projectors, objects);
    }
}

void BM_bare_preorder_walk_2000(benchmark::State& state)
{
    krel::sg::scene_graph sg;
    fill(sg);
    for (auto _ : state)
    {
        std::vector<primitive*> all, projectors, objects;
        walk(sg.get_root(), all, projectors, objects);
        benchmark::DoNotOptimize(all.data());
        benchmark::DoNotOptimize(projectors.data());
        benchmark::DoNotOptimize(objects.data());
    }
}
BENCHMARK(BM_bare_preorder_walk_2000)->Unit(benchmark::kMicrosecond);

} // namespace
