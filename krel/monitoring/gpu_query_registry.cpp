#include "krel/monitoring/gpu_query_registry.h"

#include "krel/gl/gl_debug_group.h"
#include "krel/gl/gl_hooks_impl.h"
#include "krel/gl/query_impl.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/log_manager_impl.h"
#include "krel/monitoring/profiler_impl.h"
#include "krel/timing/clock.h"
#include "krel/timing/date_time.h"

#include <GL/glew.h>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace krel::monitoring
{

gpu_query_registry::gpu_query_registry()
{
    gl::gl_hooks* hooks = gl::gl_hooks::instance();
    listeners_[0] =
        hooks->add_listener(gl::gl_hooks::swap_begin, [this](gl::gl_hooks::gl_event) { frame_start(); });
    listeners_[1] =
        hooks->add_listener(gl::gl_hooks::swap_end, [this](gl::gl_hooks::gl_event) { frame_end(); });
    listeners_[2] = hooks->add_listener(gl::gl_hooks::context_destroy,
                                        [this](gl::gl_hooks::gl_event) { context_destroyed(); });
}

gpu_query_registry::~gpu_query_registry()
{
    gl::gl_hooks* hooks = gl::gl_hooks::instance();
    for (uint64_t id : listeners_)
        hooks->remove_listener(id);
}

void gpu_query_registry::add(profiler* record)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    profilers_.push_back(record);
}

void gpu_query_registry::remove(profiler* record)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    profilers_.erase(std::remove(profilers_.begin(), profilers_.end(), record), profilers_.end());
}

size_t gpu_query_registry::get_profiler_count() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return profilers_.size();
}

bool gpu_query_registry::contains(const profiler* record) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::find(profilers_.begin(), profilers_.end(), record) != profilers_.end();
}

void gpu_query_registry::remove_if_present(profiler* record)
{
    if (has_instance())
        instance()->remove(record);
}

double gpu_query_registry::elapsed_ms(uint64_t later, uint64_t earlier)
{
    const int64_t difference = int64_t(later - earlier);
    return difference > 0 ? double(difference) / 1'000'000.0 : 0.0;
}

void gpu_query_registry::frame_start()
{
    if (!gl::gl_context::is_current_context_main())
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!frame_queries_[0].query)
        for (auto& entry : frame_queries_)
            entry.query = std::make_unique<gl::query>();
    frame_queries_[0].query->query_counter(profiler::timestamp_target);
    GLint64 now = 0;
    glGetInteger64v(GL_TIMESTAMP, &now);
    frame_queries_[0].issued_gpu_time = now;
}

void gpu_query_registry::frame_end()
{
    if (!gl::gl_context::is_current_context_main())
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    frame_query& oldest = frame_queries_[2];
    bool have_result = false;
    if (oldest.query && oldest.query->is_valid())
    {
        gl::push_debug_group("waiting_for_queries");
        const double before = timing::get_precise_time();
        uint64_t result = 0;
        // False when the stamp was never written in this context: then there
        // is no new frame to measure.
        have_result = oldest.query->get_result(query_result, result);
        if (have_result)
            oldest.result = result;
        wait_ms_ = std::max(0.0, timing::get_precise_time() - before);
        if (wait_ms_ > long_wait_ms)
        {
            const int64_t now = timing::get_time_ms();
            if (last_wait_report_ms_ < 0 || now - last_wait_report_ms_ >= long_wait_report_period_ms)
            {
                char text[96];
                std::snprintf(text, sizeof(text), "Long time waiting for queries: %.03f ms\n", wait_ms_);
                log_manager::instance()->add_message(
                    std::string(text) + "\n(Note: This issue may have been triggered several times.)",
                    log_level_info, "", timing::date_time(timing::date_time::now), "");
                last_wait_report_ms_ = now;
            }
        }
        gl::pop_debug_group();
    }
    if (have_result)
    {
        latency_ms_ = elapsed_ms(oldest.result, uint64_t(oldest.issued_gpu_time));
        // A frame's duration needs the stamp of the frame before it.
        if (last_frame_timestamp_ != 0)
            gpu_frame_ms_ = elapsed_ms(oldest.result, last_frame_timestamp_);
        last_frame_timestamp_ = oldest.result;
    }
    // Entry 0 now holds the stamp just read, entry 1 the one written this
    // frame and entry 2 the one written a frame earlier.
    std::swap(frame_queries_[0], frame_queries_[2]);
    std::swap(frame_queries_[1], frame_queries_[2]);

    for (profiler* record : profilers_)
    {
        auto& pairs = record->get_gpu_queries();
        std::lock_guard<std::recursive_mutex> record_lock(record->get_mutex());
        if (!pairs[2].begin || !pairs[2].end)
            continue;
        uint64_t begin = 0;
        uint64_t end = 0;
        pairs[2].begin->get_result(query_result_no_wait, begin);
        pairs[2].end->get_result(query_result_no_wait, end);
        std::swap(pairs[0], pairs[2]);
        std::swap(pairs[1], pairs[2]);
        if (end < begin)
            continue;
        const double d = double(end - begin) / 1'000'000.0;
        ++record->gpu_num_iter;
        record->gpu_last = d;
        if (d < record->gpu_min)
            record->gpu_min = d;
        if (d > record->gpu_max)
            record->gpu_max = d;
        record->gpu_total += d;
        // No frame time yet (the first frames): no share of it either, rather
        // than an infinity no message can carry.
        record->gpu_usage = gpu_frame_ms_ > 0 ? record->gpu_last * 100.0 / gpu_frame_ms_ : 0.0;
    }
}

void gpu_query_registry::release_record_queries()
{
    for (profiler* record : profilers_)
    {
        std::lock_guard<std::recursive_mutex> record_lock(record->get_mutex());
        record->release_gpu_queries();
    }
}

void gpu_query_registry::context_destroyed()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (gl::gl_context::is_current_context_main())
        release_record_queries();
}

void gpu_query_registry::clear()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (gl::gl_context::is_current_context_main())
        release_record_queries();
    profilers_.clear();
}

double gpu_query_registry::get_gpu_frame_ms() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return gpu_frame_ms_;
}

double gpu_query_registry::get_latency_ms() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return latency_ms_;
}

double gpu_query_registry::get_wait_ms() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return wait_ms_;
}

} // namespace krel::monitoring
