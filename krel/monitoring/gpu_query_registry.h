#pragma once

#include "krel/singleton.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace krel::gl
{
class query;
}

namespace krel::monitoring
{

class profiler;

// The process-wide list of the profiler records that time their regions on
// the GPU, in registration order, and the GPU timing of the presented frames.
// The records add themselves when they are made with GPU timing and leave
// when they go. At the start of every buffer swap of the main context the
// registry stamps the frame; at its end it reads the stamp of two frames
// earlier (waiting for it if need be) and, without waiting, the region stamps
// of every listed record, which then takes one GPU sample.
//
// Everything GPU-related happens only on the thread whose current context is
// the main one (the one that presented last).
class gpu_query_registry : public singleton<gpu_query_registry>
{
  public:
    // glGetQueryObjectui64v parameters.
    static constexpr unsigned query_result = 0x8866;
    static constexpr unsigned query_result_no_wait = 0x9194;
    // A blocking read longer than this (ms) is reported, at most every
    // long_wait_report_period_ms.
    static constexpr double long_wait_ms = 0.1;
    static constexpr int64_t long_wait_report_period_ms = 3000;

    gpu_query_registry();
    ~gpu_query_registry();

    void add(profiler* record);
    void remove(profiler* record);
    size_t get_profiler_count() const;
    bool contains(const profiler* record) const;

    // Leaves the registry if it exists, without making it (a record may go
    // after the registry at exit).
    static void remove_if_present(profiler* record);

    // The three GL hooks: the start and the end of a buffer swap, and a
    // context about to be destroyed.
    void frame_start();
    void frame_end();
    void context_destroyed();
    // At shutdown: releases the records' queries (on the main context) and
    // forgets every record.
    void clear();

    // GPU time between the last two frame stamps read back (0 until two were
    // read), how far the GPU ran behind the CPU for the frame read back, and
    // how long the last frame end waited for its stamp; all in ms, never
    // negative.
    double get_gpu_frame_ms() const;
    double get_latency_ms() const;
    double get_wait_ms() const;

    // The duration in ms from `earlier` to `later` (GPU nanoseconds), taken as
    // a signed difference: 0 when the later stamp is not later (software
    // drivers sometimes give an earlier one).
    static double elapsed_ms(uint64_t later, uint64_t earlier);

  private:
    struct frame_query
    {
        std::unique_ptr<gl::query> query;
        uint64_t result = 0;
        int64_t issued_gpu_time = 0;
    };

    // Releases (and drops) the query pairs of every listed record.
    void release_record_queries();

    mutable std::recursive_mutex mutex_;
    std::vector<profiler*> profilers_;
    double wait_ms_ = 0;
    std::array<uint64_t, 3> listeners_{};
    std::array<frame_query, 3> frame_queries_;
    uint64_t last_frame_timestamp_ = 0;
    double gpu_frame_ms_ = 0;
    double latency_ms_ = 0;
    // When the long-wait warning was last logged (ms clock), -1 for never.
    int64_t last_wait_report_ms_ = -1;
};

} // namespace krel::monitoring
