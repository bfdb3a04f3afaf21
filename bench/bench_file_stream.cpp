// Reading a 1 GiB file: the threaded reader of ifile_stream (one reader per
// 16 MiB) against one thread calling pread in a loop, both with and without
// the page cache.
#include "krel/system/win32/file_stream_win32_impl.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

constexpr uint64_t file_size = 1ull << 30;
constexpr uint64_t request = 16ull << 20;

const std::string& bench_file()
{
    static const std::string path = [] {
        const char* dir = std::getenv("KREL_BENCH_DIR");
        std::string p = std::string(dir ? dir : "/tmp") + "/krel_bench_1gib.bin";
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string block(request, '\0');
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + (i >> 12));
        for (uint64_t written = 0; written < file_size; written += request)
            if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
                std::abort();
        ::close(fd);
        std::atexit([] { unlink(bench_file().c_str()); });
        return p;
    }();
    return path;
}

uint8_t* buffer()
{
    static uint8_t* data = [] {
        void* p = nullptr;
        if (posix_memalign(&p, 4096, file_size) != 0)
            std::abort();
        std::memset(p, 1, file_size);
        return static_cast<uint8_t*>(p);
    }();
    return data;
}

// Whole-file request through the threaded reader (65 readers for 1 GiB).
void threaded_read(benchmark::State& state, uint32_t attributes)
{
    const std::string& path = bench_file();
    krel::system::ifile_stream in;
    in.open(path, krel::system::open_mode_threaded | krel::system::open_mode_read,
            krel::system::file_flag_overlapped | attributes);
    for (auto _ : state)
    {
        in.seekg(uint64_t(0));
        in.read_async(buffer(), file_size);
        in.wait_async();
        if (in.gcount() != file_size)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * file_size));
}

void pread_loop(benchmark::State& state, int flags)
{
    const std::string& path = bench_file();
    const int fd = ::open(path.c_str(), O_RDONLY | flags);
    for (auto _ : state)
    {
        uint64_t total = 0;
        while (total < file_size)
        {
            const ssize_t n = pread(fd, buffer() + total, request, off_t(total));
            if (n <= 0)
                break;
            total += uint64_t(n);
        }
        if (total != file_size)
            state.SkipWithError("short read");
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations() * file_size));
}

void threaded_read_cached(benchmark::State& state) { threaded_read(state, 0); }
void threaded_read_direct(benchmark::State& state) { threaded_read(state, krel::system::file_flag_no_buffering); }
void pread_loop_cached(benchmark::State& state) { pread_loop(state, 0); }
void pread_loop_direct(benchmark::State& state) { pread_loop(state, O_DIRECT); }

} // namespace

BENCHMARK(threaded_read_cached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pread_loop_cached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(threaded_read_direct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pread_loop_direct)->Unit(benchmark::kMillisecond)->UseRealTime();
