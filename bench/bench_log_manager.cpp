// Cost of one log call seen by the caller: the log manager's add_message
// against spdlog's asynchronous logger (into a null sink, so neither writes to
// disk in the measured path), from 1 and 8 threads.
#include "krel/log_manager_impl.h"

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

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
