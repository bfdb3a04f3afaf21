// The cost of one profiled region (a profiler_scope opened and closed inside
// an outer region of the same thread) on 1, 4 and 8 threads, for both
// repository generations and with profiling off, against a bare pair of
// steady_clock::now() calls measured in the same run.
#include "krel/config_singleton_impl.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/monitoring/profiler_repository_v2.h"

#include <benchmark/benchmark.h>
#include <chrono>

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
