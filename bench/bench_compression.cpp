// Deflate at level 1: compress_to_stream (one thread, zlib) against pigz -1
// (all cores, and one core) on the same 64 MiB.
#include "krel/system/compression.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

// Log-like text: compressible, not trivially so.
const std::string& sample()
{
    static const std::string text = [] {
        std::string t;
        uint32_t state = 12345;
        while (t.size() < (64u << 20))
        {
            state = state * 1664525 + 1013904223;
            t += "2026/03/09 - 13:05:" + std::to_string(state % 60) + " - show-server-" + std::to_string(state % 7) +
                 " - [global.media] - INFO : frame " + std::to_string(state >> 8) + " decoded in " +
                 std::to_string(state % 997) + " us\n";
        }
        return t;
    }();
    return text;
}

const std::string& sample_file()
{
    static const std::string path = [] {
        std::string p = "/tmp/krel_bench_deflate.txt";
        std::ofstream(p, std::ios::binary) << sample();
        std::atexit([] { std::remove(sample_file().c_str()); });
        return p;
    }();
    return path;
}

void compress_to_stream_level1(benchmark::State& state)
{
    std::istringstream source(sample());
    std::string out;
    for (auto _ : state)
    {
        out.clear();
        krel::system::compress_to_stream(source, out, 1, nullptr, 16'384, false);
    }
    state.counters["ratio"] = double(out.size()) / double(sample().size());
    state.SetBytesProcessed(int64_t(state.iterations() * sample().size()));
}

void pigz(benchmark::State& state, const std::string& options)
{
    const std::string command = "pigz -1 " + options + " -c " + sample_file() + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("pigz failed");
    state.SetBytesProcessed(int64_t(state.iterations() * sample().size()));
}

void pigz_level1(benchmark::State& state) { pigz(state, ""); }
void pigz_level1_one_thread(benchmark::State& state) { pigz(state, "-p 1"); }

} // namespace

BENCHMARK(compress_to_stream_level1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pigz_level1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pigz_level1_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();
