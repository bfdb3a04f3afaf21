// Finding an item by id through the toolkit root, over 200 top containers of
// 50 items each, through the cache and the long way, against a bare
// std::unordered_map<int, item*> lookup over the same items.
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/log_manager_impl.h"

#include <benchmark/benchmark.h>
#include <random>
#include <unordered_map>

namespace
{

using namespace krel::kglui;

constexpr int32_t top_count = 200;
constexpr int32_t items_per_top = 50;

class bench_item : public item
{
  public:
    bench_item(int32_t id) : item("", id) {}
    int32_t get_type() const override { return item_type::button; }
};

// Item ids are top * 1000 + k; top containers have ids 1..200.
struct tree
{
    tree()
    {
        krel::log_manager::set_file_output(false);
        kglui_interface::destroy_instance();
        kglui_interface* root = kglui_interface::instance();
        for (int32_t t = 1; t <= top_count; ++t)
        {
            auto* top = new widget("", t, true, false, true, {0, 0});
            top->lock_update_size();
            for (int32_t k = 0; k < items_per_top; ++k)
            {
                auto* it = new bench_item(t * 1000 + k);
                top->add_item(it);
                bare[it->id_] = it;
            }
            top->unlock_update_size(false);
            root->add_top_container(top);
        }
        std::mt19937 rng(7);
        for (int n = 0; n < 4096; ++n)
            ids.push_back(int32_t(1 + rng() % top_count) * 1000 + int32_t(rng() % items_per_top));
    }
    ~tree() { kglui_interface::destroy_instance(); }

    std::unordered_map<int, item*> bare;
    std::vector<int32_t> ids;
};

tree& shared_tree()
{
    static tree t;
    return t;
}

void find_item_by_id_cached(benchmark::State& state)
{
    tree& t = shared_tree();
    kglui_interface* root = kglui_interface::instance();
    for (int32_t id : t.ids)
        root->find_item_by_id(id);
    size_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(root->find_item_by_id(t.ids[n++ & 4095]));
}
BENCHMARK(find_item_by_id_cached);

void find_item_by_id_long_way(benchmark::State& state)
{
    tree& t = shared_tree();
    kglui_interface* root = kglui_interface::instance();
    size_t n = 0;
    for (auto _ : state)
    {
        root->item_cache_.clear();
        benchmark::DoNotOptimize(root->find_item_by_id(t.ids[n++ & 4095]));
    }
}
BENCHMARK(find_item_by_id_long_way);

void unordered_map_lookup(benchmark::State& state)
{
    tree& t = shared_tree();
    size_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(t.bare.find(t.ids[n++ & 4095])->second);
}
BENCHMARK(unordered_map_lookup);

} // namespace
