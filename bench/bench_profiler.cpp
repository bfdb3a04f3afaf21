// The cost of one profiled region (a profiler_scope opened and closed inside
// an outer region of the same thread) on 1, 4 and 8 threads, for both
// repository generations and with profiling off, against a bare pair of
// steady_clock::now() calls measured in the same run; and a frame message of
// 200 regions built, written and read through the exchange, against
// nlohmann-json alone building, dumping and parsing the same object.
#include "krel/config_singleton_impl.h"
#include "krel/monitoring/profiler_network_manager.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/monitoring/profiler_repository_v2.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <nlohmann/json.hpp>

namespace
{

using krel::monitoring::profiler_repository;
using krel::monitoring::profiler_scope;

void use_generation(int generation, bool enabled)
{
    auto* holder = profiler_repository::instance();
    // No sockets: the benchmark measures the scope, not the exchange.
    holder->get_v2().get_network().set_mesh_used(false);
    if (generation == 2)
        holder->use_v2();
    else
        holder->use_v1();
    holder->set_enabled(enabled);
}

void setup_v1(const benchmark::State&)
{
    use_generation(1, true);
}
void setup_v2(const benchmark::State&)
{
    use_generation(2, true);
}
void setup_disabled(const benchmark::State&)
{
    use_generation(1, false);
}
void teardown(const benchmark::State&)
{
    profiler_repository::instance()->set_enabled(false);
}

void steady_clock_pair(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(begin);
        auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(end);
    }
}

void profiler_scope_cost(benchmark::State& state)
{
    profiler_scope outer("bench thread");
    for (auto _ : state)
    {
        profiler_scope scope("region");
        benchmark::ClobberMemory();
    }
}

// One tree of 200 measured regions below a frame region.
struct frame_fixture
{
    frame_fixture() : trees(std::make_shared<krel::monitoring::profiler_tree_map>()), manager(trees)
    {
        manager.set_mesh_used(false);
        manager.set_timers_used(false);
        manager.configure_network("bench-server", {});
        std::unique_lock<std::recursive_mutex> lock;
        auto tree = trees->acquire(
            lock, [] { return std::make_shared<krel::monitoring::profiler_tree>("bench-server", false); });
        tree->start_profiler("frame", false);
        for (int i = 0; i < 200; ++i)
        {
            tree->start_profiler("region " + std::to_string(i), false);
            tree->stop_current();
        }
        tree->stop_current();
    }
    std::shared_ptr<krel::monitoring::profiler_tree_map> trees;
    krel::monitoring::profiler_network_manager manager;
};

void frame_message_exchange(benchmark::State& state)
{
    frame_fixture fixture;
    for (auto _ : state)
    {
        const auto texts = fixture.manager.build_frame_texts("bench-server", 123456);
        krel::monitoring::server_message message;
        for (const auto& text : texts)
            krel::monitoring::profiler_network_manager::parse_server_message(text, message);
        benchmark::DoNotOptimize(message.frame_profilers.data());
        if (message.frame_profilers.size() != 201)
            state.SkipWithError("not every region came back");
    }
}

void frame_message_nlohmann(benchmark::State& state)
{
    // The same values the exchange would send.
    frame_fixture fixture;
    std::vector<krel::monitoring::profiler> records;
    fixture.manager.visit_trees(
        [&](const krel::monitoring::profiler_tree& tree)
        {
            for (const auto& [id, node] : tree.get_nodes())
                if (node != tree.get_root())
                    records.push_back(node->get_profiler());
        });
    for (auto _ : state)
    {
        nlohmann::json message = nlohmann::json::object();
        nlohmann::json& entries = message["frame_profilers"] = nlohmann::json::array();
        for (const auto& r : records)
            entries.push_back({{"cpu_last", r.cpu_last},
                               {"cpu_min", r.cpu_min},
                               {"cpu_max", r.cpu_max},
                               {"cpu_total", r.cpu_total},
                               {"cpu_usage", r.cpu_usage},
                               {"gpu_last", r.gpu_last},
                               {"gpu_min", r.gpu_min},
                               {"gpu_max", r.gpu_max},
                               {"gpu_total", r.gpu_total},
                               {"gpu_usage", r.gpu_usage},
                               {"id", r.get_id()},
                               {"num_iter", r.num_iter}});
        message["host"] = "bench-server";
        message["msg_type"] = 2;
        message["timestamp"] = 123456;
        const std::string text = message.dump();
        const nlohmann::json parsed = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(parsed.size());
    }
}

BENCHMARK(frame_message_exchange);
BENCHMARK(frame_message_nlohmann);

BENCHMARK(steady_clock_pair)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(profiler_scope_cost)
    ->Name("profiler_scope_v1")
    ->Setup(setup_v1)
    ->Teardown(teardown)
    ->Threads(1)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(profiler_scope_cost)
    ->Name("profiler_scope_v2")
    ->Setup(setup_v2)
    ->Teardown(teardown)
    ->Threads(1)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(profiler_scope_cost)
    ->Name("profiler_scope_disabled")
    ->Setup(setup_disabled)
    ->Teardown(teardown)
    ->Threads(1)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();

} // namespace
