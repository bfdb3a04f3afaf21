#pragma once

#include "krel/timing/high_precision_timer.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace krel::gl
{
class query;
}

namespace krel::monitoring
{

// The one-at-a-time hash of a text, each byte taken as a signed 8-bit value:
// the id of a profiling region is this hash of its path, so ids agree between
// servers whatever their platform.
uint32_t profiler_path_hash(std::string_view text);

// The hash in steps: feed the bytes of a text piece by piece, then finish.
// finish() over the pieces equals profiler_path_hash of their concatenation.
class profiler_path_hasher
{
  public:
    profiler_path_hasher() = default;
    explicit profiler_path_hasher(uint32_t state) : state_(state) {}

    void add(std::string_view text)
    {
        uint32_t h = state_;
        for (char c : text)
        {
            h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
            h += h << 10;
            h ^= h >> 6;
        }
        state_ = h;
    }
    void add(char c) { add(std::string_view(&c, 1)); }
    uint32_t finish() const
    {
        uint32_t h = state_;
        h += h << 3;
        h ^= h >> 11;
        h += h << 15;
        return h;
    }
    uint32_t state() const { return state_; }

  private:
    uint32_t state_ = 0;
};

// A profiling path: the directory without its trailing "\" and "/", one "\",
// then the name; the name alone when the directory is empty. Paths keep "\"
// on every platform so that their hashes match between servers.
std::string make_profiler_path(std::string_view directory, std::string_view name);

// The begin and end timestamps of one GPU measurement.
struct gpu_query_pair
{
    std::shared_ptr<gl::query> begin;
    std::shared_ptr<gl::query> end;
};

// One measured region: CPU time per call with a stopwatch, and on the main GL
// context the GPU time between two timestamp queries. The owner (a tree of
// the repository) calls begin() and end() under its own lock; readers on
// other threads copy the statistics under get_mutex().
class profiler
{
  public:
    // The minimum of a block of statistics that was never measured.
    static constexpr double unmeasured_min = std::numeric_limits<double>::max();
    // GL_TIMESTAMP.
    static constexpr unsigned timestamp_target = 0x8E28;

    // Empty name, CPU timing, no GPU timing: the form messages are read into.
    profiler();
    profiler(std::string name, bool cpu_timing, bool gpu_timing);
    // A copy is not registered for GPU sampling; it shares the query pairs.
    profiler(const profiler& other);
    profiler& operator=(const profiler& other);
    ~profiler();

    void begin();
    void end();

    const std::string& get_name() const { return name_; }
    uint32_t get_id() const { return id_; }
    void set_id(uint32_t id) { id_ = id; }
    bool is_active() const { return active_; }
    void set_active(bool active) { active_ = active; }
    bool is_running() const { return running_; }
    bool is_cpu_timing() const { return cpu_timing_; }
    bool is_gpu_timing() const { return gpu_timing_; }
    bool is_gpu_query_open() const { return gpu_query_open_; }
    // The triple-buffered timestamp pairs (pair 0 is written by begin and end).
    std::array<gpu_query_pair, 3>& get_gpu_queries() { return gpu_queries_; }
    // Deletes the GL names of the pairs and drops them (the context that held
    // them goes): the next begin() on the main context makes new ones.
    void release_gpu_queries();

    // Both counts, every last, max, total and usage to 0, both minima to
    // unmeasured_min.
    void reset_statistics();

    std::recursive_mutex& get_mutex() const { return mutex_; }

    // The CPU block.
    int32_t num_iter = 0;
    double cpu_last = 0;
    double cpu_min = unmeasured_min;
    double cpu_max = 0;
    double cpu_total = 0;
    double cpu_usage = 0; // percent of a 1000 ms window
    // The GPU block, filled once per frame by the GPU sampling.
    int32_t gpu_num_iter = 0;
    double gpu_last = 0;
    double gpu_min = unmeasured_min;
    double gpu_max = 0;
    double gpu_total = 0;
    double gpu_usage = 0;

  private:
    void copy_from(const profiler& other);

    mutable std::recursive_mutex mutex_;
    bool cpu_timing_ = true;
    bool gpu_timing_ = false;
    std::string name_;
    uint32_t id_ = 0;
    bool active_ = true;
    bool running_ = false;
    timing::high_precision_timer timer_;
    bool gpu_query_open_ = false;
    std::array<gpu_query_pair, 3> gpu_queries_;
    bool registered_ = false; // in the GPU sampling registry
};

} // namespace krel::monitoring
