// Cost of one log call seen by the caller: the log manager's add_message
// against spdlog's asynchronous logger (into a null sink, so neither writes to
// disk in the measured path), from 1 and 8 threads; and both writing a file
// from 8 threads, with the lines lost on the way counted.
#include "krel/config_singleton_impl.h"
#include "krel/log_manager_impl.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <thread>
#include <vector>

namespace
{

const krel::timing::date_time when(2024, 3, 9, 6, 14, 3, 9, 0);

void log_manager_add_message(benchmark::State& state)
{
    // The caller's cost only: no log file and no writer thread echoing every
    // message meanwhile.
    krel::log_manager::set_file_output(false);
    auto* log = krel::log_manager::instance();
    const std::string text = "frame 1234 took longer than expected";
    for (auto _ : state)
        log->add_message(text, krel::log_level_info, "show.runtime", when, "");
    if (state.thread_index() == 0)
        log->take_pending_messages();
}
BENCHMARK(log_manager_add_message)->Threads(1)->Threads(8)->UseRealTime();

std::shared_ptr<spdlog::logger> make_spdlog()
{
    static std::once_flag once;
    static std::shared_ptr<spdlog::logger> logger;
    std::call_once(once, [] {
        spdlog::init_thread_pool(65536, 1);
        logger = spdlog::create_async_nb<spdlog::sinks::null_sink_mt>("bench");
    });
    return logger;
}

void spdlog_async_info(benchmark::State& state)
{
    auto logger = make_spdlog();
    const std::string text = "frame 1234 took longer than expected";
    for (auto _ : state)
        logger->info(text);
}
BENCHMARK(spdlog_async_info)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

// The whole road to a file from 8 threads: each thread logs its share, then
// the logger is stopped and its file read back; the lines missing from the
// file are counted ("lost", which for the log manager are the ones its
// "N messages dropped" lines tell of). Time per message, as the callers see
// it, with the writer's last flush included.
namespace
{

constexpr int file_threads = 8;
constexpr int per_thread = 100000;

std::string scratch_folder()
{
    char pattern[] = "/tmp/bench_log_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != nullptr ? std::string(made) : std::string("/tmp");
}

size_t count_lines_with(const std::string& path, const std::string& part)
{
    std::ifstream in(path);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

template <typename Body>
double run_threads(Body body)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < file_threads; ++t)
        threads.emplace_back(body, t);
    for (auto& thread : threads)
        thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void log_manager_to_file_8_threads(benchmark::State& state)
{
    krel::allow_console_output = false;
    const std::string folder = scratch_folder();
    krel::log_manager::set_log_directory(folder);
    krel::log_manager::set_file_output(true);
    double lost = 0;
    for (auto _ : state)
    {
        auto log = std::make_unique<krel::log_manager>("bench.txt");
        const double seconds = run_threads(
            [&log](int t)
            {
                const std::string text = "frame 1234 took longer than expected " + std::to_string(t);
                for (int i = 0; i < per_thread; ++i)
                    log->add_message(text, krel::log_level_info, "show.runtime", when, "");
            });
        const auto t0 = std::chrono::steady_clock::now();
        log->stop_and_wait();
        const double drain =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds + drain);
        const size_t written = count_lines_with(log->get_log_file_path(), "took longer than expected");
        lost = double(file_threads * per_thread) - double(written);
        std::remove(log->get_log_file_path().c_str());
    }
    state.counters["lost"] = lost;
    state.counters["ns_per_message"] =
        benchmark::Counter(double(state.iterations()) * file_threads * per_thread,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    krel::log_manager::set_file_output(false);
    std::filesystem::remove_all(folder);
}
BENCHMARK(log_manager_to_file_8_threads)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void spdlog_async_to_file_8_threads(benchmark::State& state)
{
    const std::string folder = scratch_folder();
    double lost = 0;
    int round = 0;
    for (auto _ : state)
    {
        const std::string path = folder + "/spdlog_" + std::to_string(round++) + ".txt";
        // Its own pool of the same queue size, blocking when full: no line
        // may be lost.
        auto pool = std::make_shared<spdlog::details::thread_pool>(65536, 1);
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
        auto logger = std::make_shared<spdlog::async_logger>("file_bench", sink, pool,
                                                             spdlog::async_overflow_policy::block);
        logger->set_pattern("%Y/%m/%d - %H:%M:%S - host - [%n] - %l : %v");
        const double seconds = run_threads(
            [&logger](int t)
            {
                const std::string text = "frame 1234 took longer than expected " + std::to_string(t);
                for (int i = 0; i < per_thread; ++i)
                    logger->info(text);
            });
        const auto t0 = std::chrono::steady_clock::now();
        logger.reset();
        pool.reset(); // joins the worker once the queue is empty
        sink->flush();
        sink.reset();
        const double drain =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds + drain);
        lost = double(file_threads * per_thread) - double(count_lines_with(path, "took longer than expected"));
        std::remove(path.c_str());
    }
    state.counters["lost"] = lost;
    state.counters["ns_per_message"] =
        benchmark::Counter(double(state.iterations()) * file_threads * per_thread,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::filesystem::remove_all(folder);
}
BENCHMARK(spdlog_async_to_file_8_threads)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
