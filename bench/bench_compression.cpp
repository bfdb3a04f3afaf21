// Deflate at level 1: compress_to_stream (one thread, zlib) against pigz -1
// (all cores, and one core) on the same 64 MiB. Archives of many small
// members: write_zip against Info-ZIP's zip on the same 20,000 files.
#include "krel/system/compression.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Log-like text: compressible, not trivially so.
const std::string& sample()
{
    static const std::string text = []
    {
        std::string t;
        uint32_t state = 12345;
        while (t.size() < (64u << 20))
        {
            state = state * 1664525 + 1013904223;
            t += "2026/03/09 - 13:05:" + std::to_string(state % 60) + " - show-server-" +
                 std::to_string(state % 7) + " - [global.media] - INFO : frame " +
                 std::to_string(state >> 8) + " decoded in " + std::to_string(state % 997) + " us\n";
        }
        return t;
    }();
    return text;
}

const std::string& sample_file()
{
    static const std::string path = []
    {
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

void pigz_level1(benchmark::State& state)
{
    pigz(state, "");
}
void pigz_level1_one_thread(benchmark::State& state)
{
    pigz(state, "-p 1");
}

// 20,000 files of a few hundred bytes in one folder (a project's small side
// files), made once and removed at exit.
const std::vector<std::string>& small_files()
{
    static const std::vector<std::string> files = []
    {
        const char* base = std::getenv("KREL_BENCH_DIR");
        const std::string folder = std::string(base ? base : "/tmp") + "/krel_bench_small_members";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::vector<std::string> made;
        for (int i = 0; i < 20'000; ++i)
        {
            made.push_back(folder + "/clip_" + std::to_string(i) + ".xml");
            std::ofstream(made.back(), std::ios::binary)
                << "<clip>\n<id>\n"
                << i << "\n</id>\n"
                << sample().substr(size_t(i) * 97 % 4096, 300) << "</clip>\n";
        }
        static std::string made_folder;
        made_folder = folder;
        std::atexit([] { std::filesystem::remove_all(made_folder); });
        return made;
    }();
    return files;
}

void write_zip_20000_small_members(benchmark::State& state)
{
    const auto& files = small_files();
    const std::string archive = std::filesystem::path(files.front()).parent_path().string() + ".zip";
    for (auto _ : state)
        if (!krel::system::write_zip(krel::system::zip_deflate_method, archive, files))
            state.SkipWithError("write_zip failed");
    std::filesystem::remove(archive);
}

void info_zip_20000_small_members(benchmark::State& state)
{
    const auto folder = std::filesystem::path(small_files().front()).parent_path();
    const std::string archive = folder.string() + "-info.zip";
    const std::string command = "cd " + folder.string() + " && zip -q -X -D " + archive + " -r . ";
    for (auto _ : state)
    {
        std::filesystem::remove(archive);
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("zip failed");
    }
    std::filesystem::remove(archive);
}

} // namespace

BENCHMARK(compress_to_stream_level1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pigz_level1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pigz_level1_one_thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(write_zip_20000_small_members)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(info_zip_20000_small_members)->Unit(benchmark::kMillisecond)->UseRealTime();
