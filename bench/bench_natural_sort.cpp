// Sorting 100k file names in the natural order against glibc's strverscmp.
#include "krel/string_utils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace
{

std::vector<std::string> make_names()
{
    std::vector<std::string> names;
    std::mt19937 rng(42);
    const char* stems[] = {"clip", "Take_", "render v", "IMG", "scene", "Layer "};
    for (int i = 0; i < 100'000; ++i)
        names.push_back(std::string(stems[rng() % 6]) + std::to_string(rng() % 5000) + "_" +
                        std::to_string(rng() % 120) + ".mov");
    return names;
}

void natural_sort_100k(benchmark::State& state)
{
    const auto names = make_names();
    for (auto _ : state)
    {
        auto copy = names;
        std::sort(copy.begin(), copy.end(), krel::string_utils::natural_less);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(natural_sort_100k)->Unit(benchmark::kMillisecond);

void strverscmp_sort_100k(benchmark::State& state)
{
    const auto names = make_names();
    for (auto _ : state)
    {
        auto copy = names;
        std::sort(copy.begin(), copy.end(),
                  [](const std::string& a, const std::string& b) { return strverscmp(a.c_str(), b.c_str()) < 0; });
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(strverscmp_sort_100k)->Unit(benchmark::kMillisecond);

} // namespace
