#include "krel/monitoring/thread_usage.h"

#include "krel/log_stream.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace krel::monitoring
{

namespace
{

// Reads one decimal field of a stat line; false when it is not a number.
template <typename T> bool read_field(std::string_view text, T& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

} // namespace

bool parse_thread_stat(const std::string& line, int64_t clock_ticks_per_second, thread_cpu_time& time)
{
    // "tid (name) state ppid ...": the name may hold blanks and parentheses,
    // so the fields start after the last ")".
    const size_t name_end = line.rfind(')');
    if (name_end == std::string::npos || clock_ticks_per_second <= 0)
        return false;
    std::vector<std::string_view> fields;
    std::string_view rest(line);
    rest.remove_prefix(name_end + 1);
    while (!rest.empty())
    {
        const size_t start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    // Field 3 (the state) is the first after the name: utime is field 14,
    // stime 15, priority 18.
    constexpr size_t utime = 14 - 3, stime = 15 - 3, priority = 18 - 3;
    if (fields.size() <= priority)
        return false;
    uint64_t user = 0, system = 0;
    int64_t prio = 0;
    if (!read_field(fields[utime], user) || !read_field(fields[stime], system) ||
        !read_field(fields[priority], prio))
        return false;
    const uint64_t ticks = user + system;
    // 100 ns units: 10,000,000 per second.
    time.time_100ns =
        int64_t(ticks / uint64_t(clock_ticks_per_second) * 10'000'000ull +
                ticks % uint64_t(clock_ticks_per_second) * 10'000'000ull / uint64_t(clock_ticks_per_second));
    time.base_priority = int32_t(prio);
    return true;
}

thread_snapshot_result read_thread_times(const std::string& task_directory,
                                         std::vector<thread_cpu_time>& times)
{
    times.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(task_directory.c_str()), closedir);
    if (!directory)
        return thread_snapshot_result::no_snapshot;
    std::vector<uint32_t> ids;
    while (const dirent* entry = readdir(directory.get()))
    {
        uint32_t id = 0;
        const std::string_view name(entry->d_name);
        if (read_field(name, id))
            ids.push_back(id);
    }
    if (ids.empty())
        return thread_snapshot_result::no_first_thread;
    std::sort(ids.begin(), ids.end());
    const int64_t ticks_per_second = sysconf(_SC_CLK_TCK);
    for (uint32_t id : ids)
    {
        std::ifstream stat(task_directory + "/" + std::to_string(id) + "/stat");
        std::string line;
        thread_cpu_time time;
        time.thread_id = id;
        // A thread that ended meanwhile has no readable stat: skipped.
        if (!stat || !std::getline(stat, line) || !parse_thread_stat(line, ticks_per_second, time))
            continue;
        times.push_back(time);
    }
    return thread_snapshot_result::ok;
}

void log_thread_usage(const std::string& class_name, const std::string& task_directory,
                      std::vector<std::pair<uint32_t, int64_t>>& previous,
                      const std::map<uint32_t, std::string>& thread_names)
{
    std::vector<thread_cpu_time> times;
    switch (read_thread_times(task_directory, times))
    {
    case thread_snapshot_result::no_snapshot:
        log_stream::error("thread")
            << class_name << "::get_thread_usage() : Cannot take a snapshot of all running threads.";
        return;
    case thread_snapshot_result::no_first_thread:
        log_stream::error("thread")
            << class_name << "::get_thread_usage() : Cannot retrieve information about the first thread.";
        return;
    case thread_snapshot_result::ok:
        break;
    }
    log_stream::info("thread") << class_name << "::get_thread_usage() :\n";
    std::vector<std::pair<uint32_t, int64_t>> seen;
    seen.reserve(times.size());
    for (const thread_cpu_time& time : times)
    {
        const auto found = std::find_if(previous.begin(), previous.end(),
                                        [&](const auto& entry) { return entry.first == time.thread_id; });
        const bool is_new = found == previous.end();
        const int64_t used = is_new ? time.time_100ns : time.time_100ns - found->second;
        seen.emplace_back(time.thread_id, time.time_100ns);
        log_stream line = log_stream::info("thread");
        line << time.base_priority << (is_new ? " NEW thread id : " : " thread id : ") << time.thread_id;
        const auto name = thread_names.find(time.thread_id);
        if (name != thread_names.end())
            line << " (" << name->second << ")";
        line << " - " << used * 100 << " ns - " << used / 10000 << " ms\n";
    }
    previous = std::move(seen);
}

} // namespace krel::monitoring
