#include "krel/monitoring/profiler_impl.h"

#include "krel/gl/query_impl.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/monitoring/gpu_query_registry.h"
#include "krel/timing/clock.h"

namespace krel::monitoring
{

uint32_t profiler_path_hash(std::string_view text)
{
    profiler_path_hasher hasher;
    hasher.add(text);
    return hasher.finish();
}

std::string make_profiler_path(std::string_view directory, std::string_view name)
{
    if (directory.empty())
        return std::string(name);
    size_t end = directory.size();
    while (end > 0 && (directory[end - 1] == '\\' || directory[end - 1] == '/'))
        --end;
    std::string path;
    path.reserve(end + 1 + name.size());
    path.append(directory.substr(0, end));
    path.push_back('\\');
    path.append(name);
    return path;
}

profiler::profiler() = default;

profiler::profiler(std::string name, bool cpu_timing, bool gpu_timing)
    : cpu_timing_(cpu_timing), gpu_timing_(gpu_timing), name_(std::move(name))
{
    if (gpu_timing_)
    {
        gpu_query_registry::instance()->add(this);
        registered_ = true;
    }
}

profiler::profiler(const profiler& other) : profiler()
{
    *this = other;
}

profiler& profiler::operator=(const profiler& other)
{
    if (this == &other)
        return *this;
    // The source first, then the destination.
    std::lock_guard<std::recursive_mutex> source_lock(other.mutex_);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    copy_from(other);
    return *this;
}

void profiler::copy_from(const profiler& other)
{
    cpu_timing_ = other.cpu_timing_;
    gpu_timing_ = other.gpu_timing_;
    name_ = other.name_;
    id_ = other.id_;
    active_ = other.active_;
    running_ = other.running_;
    num_iter = other.num_iter;
    cpu_last = other.cpu_last;
    cpu_min = other.cpu_min;
    cpu_max = other.cpu_max;
    cpu_total = other.cpu_total;
    cpu_usage = other.cpu_usage;
    gpu_num_iter = other.gpu_num_iter;
    gpu_last = other.gpu_last;
    gpu_min = other.gpu_min;
    gpu_max = other.gpu_max;
    gpu_total = other.gpu_total;
    gpu_usage = other.gpu_usage;
    timer_ = other.timer_;
    gpu_query_open_ = other.gpu_query_open_;
    gpu_queries_ = other.gpu_queries_;
}

profiler::~profiler()
{
    if (!registered_)
        return;
    gpu_query_registry::remove_if_present(this);
    // GL names can only be deleted where they were made: on the main context.
    // Elsewhere the queries queue their deletion to their contexts. Copies
    // share the pairs of the record they were made from and leave them alone:
    // a message's copy that goes must not take the stamps of the live region.
    if (gpu_queries_[0].begin && gl::gl_context::is_current_context_main())
        release_gpu_queries();
}

void profiler::release_gpu_queries()
{
    for (auto& pair : gpu_queries_)
    {
        if (pair.begin)
            pair.begin->release_context_data();
        if (pair.end)
            pair.end->release_context_data();
        pair.begin.reset();
        pair.end.reset();
    }
    gpu_query_open_ = false;
}

void profiler::begin()
{
    if (!active_)
        return;
    if (cpu_timing_)
        timer_.start();
    if (gpu_timing_ && gl::gl_context::is_current_context_main())
    {
        if (!gpu_queries_[0].begin)
        {
            for (auto& pair : gpu_queries_)
            {
                pair.begin = std::make_shared<gl::query>();
                pair.end = std::make_shared<gl::query>();
            }
            // Every query holds a result before the first frame reads one.
            for (size_t i = 1; i < gpu_queries_.size(); ++i)
            {
                gpu_queries_[i].begin->query_counter(timestamp_target);
                gpu_queries_[i].end->query_counter(timestamp_target);
            }
        }
        gpu_query_open_ = true;
        gpu_queries_[0].begin->query_counter(timestamp_target);
    }
    running_ = true;
}

void profiler::end()
{
    if (!active_)
        return;
    if (cpu_timing_)
    {
        const double t = timer_.get_elapsed_ms(timing::get_performance_counter());
        ++num_iter;
        cpu_last = t;
        if (t < cpu_min)
            cpu_min = t;
        if (t > cpu_max)
            cpu_max = t;
        cpu_total += t;
        cpu_usage = cpu_total * 0.1;
    }
    if (gpu_timing_)
    {
        if (gpu_query_open_)
        {
            // The end stamp belongs on the context that took the begin stamp.
            if (report_assertion(gl::gl_context::is_current_context_main(),
                                 "gl::gl_context::is_current_context_main()", "krel/monitoring/profiler_impl",
                                 734))
                gpu_queries_[0].end->query_counter(timestamp_target);
        }
        gpu_query_open_ = false;
    }
    running_ = false;
}

void profiler::reset_statistics()
{
    num_iter = 0;
    cpu_last = 0;
    cpu_min = unmeasured_min;
    cpu_max = 0;
    cpu_total = 0;
    cpu_usage = 0;
    gpu_num_iter = 0;
    gpu_last = 0;
    gpu_min = unmeasured_min;
    gpu_max = 0;
    gpu_total = 0;
    gpu_usage = 0;
}

} // namespace krel::monitoring
