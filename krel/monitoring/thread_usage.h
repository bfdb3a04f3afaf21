#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace krel::monitoring
{

// The CPU time one thread of this process has used.
struct thread_cpu_time
{
    uint32_t thread_id = 0;
    // User and kernel time, in 100 ns units.
    int64_t time_100ns = 0;
    // The scheduling priority the system reports for the thread.
    int32_t base_priority = 0;
};

enum class thread_snapshot_result
{
    ok,
    no_snapshot,     // the thread list could not be read
    no_first_thread, // the list holds no thread
};

// The threads of this process as the system lists them in `task_directory`
// (normally "/proc/self/task": one folder per thread id, each with a "stat"
// file). A thread that ends while it is read is left out.
thread_snapshot_result read_thread_times(const std::string& task_directory,
                                         std::vector<thread_cpu_time>& times);

// One "stat" line of a thread: the CPU time (user + system clock ticks,
// converted to 100 ns units) and the priority field. False when the line
// does not hold them.
bool parse_thread_stat(const std::string& line, int64_t clock_ticks_per_second, thread_cpu_time& time);

// Logs, under the module "thread", the CPU time each thread used since the
// previous call: a thread not in `previous` is reported as " NEW thread id : "
// with its whole CPU time. `previous` becomes the threads seen now, so ended
// threads are forgotten. `class_name` starts the report's texts.
void log_thread_usage(const std::string& class_name, const std::string& task_directory,
                      std::vector<std::pair<uint32_t, int64_t>>& previous,
                      const std::map<uint32_t, std::string>& thread_names);

} // namespace krel::monitoring
