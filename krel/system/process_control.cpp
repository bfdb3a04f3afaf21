#include "krel/system/process_control.h"

#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/string_utils.h"
#include "krel/win32/error_string.h"

#include <bitset>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace krel::system
{

namespace
{

// The test hooks, under one mutex.
std::mutex lister_mutex;
process_lister custom_lister;
affinity_setter custom_setter;
uint32_t processor_count = 0;

void log_at(int32_t level, const std::string& text)
{
    log_manager::instance()->add_message(text, level, "", timing::date_time(timing::date_time::now), "");
}

std::string error_text(int error)
{
    return win32::get_error_string(win32::error_from_errno(error));
}

bool process_exists(int32_t process_id)
{
    struct stat info
    {
    };
    return process_id > 0 && ::stat(("/proc/" + std::to_string(process_id)).c_str(), &info) == 0;
}

// The processors the machine has online, as a mask.
uint64_t system_mask()
{
    uint64_t mask = 0;
    std::ifstream online("/sys/devices/system/cpu/online");
    std::string ranges;
    if (online >> ranges)
    {
        for (const auto& range : string_utils::split(ranges, ','))
        {
            const auto dash = range.find('-');
            const int first = std::atoi(range.c_str());
            const int last = dash == std::string::npos ? first : std::atoi(range.c_str() + dash + 1);
            for (int cpu = first; cpu <= last; ++cpu)
                mask |= uint64_t(1) << (cpu % 64);
        }
    }
    if (mask == 0)
    {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned cpu = 0; cpu < n; ++cpu)
            mask |= uint64_t(1) << (cpu % 64);
    }
    return mask;
}

cpu_set_t to_cpu_set(uint64_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; ++cpu)
        if (mask & (uint64_t(1) << cpu))
            CPU_SET(cpu, &set);
    return set;
}

std::vector<int32_t> list_proc()
{
    std::vector<int32_t> ids;
    DIR* proc = opendir("/proc");
    if (!proc)
        return ids;
    while (dirent* entry = readdir(proc))
    {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        ids.push_back(std::atoi(entry->d_name));
        if (ids.size() == 1024)
            break;
    }
    closedir(proc);
    return ids;
}

} // namespace

bool is_elevated()
{
    return ::geteuid() == 0;
}

bool is_running_as_admin()
{
    static std::once_flag once;
    static bool admin = false;
    std::call_once(once, [] { admin = is_elevated(); });
    return admin;
}

std::string get_process_name(int32_t process_id)
{
    const std::string base = "/proc/" + std::to_string(process_id);
    if (!process_exists(process_id))
        return {}; // no such process: an invalid parameter, not worth a warning
    char path[1024] = {};
    const ssize_t n = ::readlink((base + "/exe").c_str(), path, sizeof(path) - 1);
    if (n <= 0)
    {
        const int error = errno;
        // Access refused (another user's process) and processes without an
        // executable (kernel threads, a process that just ended) stay quiet.
        if (error != EACCES && error != EPERM && error != ENOENT)
            KREL_LOG_THROTTLED(1000, log_level_warning, "",
                               "get_process_name(" + std::to_string(process_id) +
                                   ") - Unable to query process image name : " + error_text(error));
        return {};
    }
    std::string image(path, size_t(n));
    const std::string deleted = " (deleted)";
    if (image.size() > deleted.size() &&
        image.compare(image.size() - deleted.size(), deleted.size(), deleted) == 0)
        image.resize(image.size() - deleted.size());
    return string_utils::get_file_name(image, true);
}

bool set_process_affinity(int32_t process_id, uint64_t mask)
{
    if (!process_exists(process_id))
    {
        KREL_LOG_THROTTLED(1000, log_level_warning, "",
                           "set_process_affinity() - Unable to Open Process Handle :" + error_text(ESRCH));
        return false;
    }
    std::string name = get_process_name(process_id);
    if (name.empty())
        name = "<unknown>";

    uint64_t system = system_mask();
    cpu_set_t current;
    CPU_ZERO(&current);
    if (sched_getaffinity(process_id, sizeof(current), &current) != 0)
    {
        KREL_LOG_THROTTLED(1000, log_level_warning, "",
                           "set_process_affinity() - Unable to Get Process Affinity Mask : " + name +
                               " - Error :" + error_text(errno));
        // Without the process's mask the machine's processors still bound it.
    }

    // Affinity belongs to threads here: every thread of the process is set.
    const cpu_set_t wanted = to_cpu_set(system & mask);
    int error = 0;
    bool any = false;
    if (DIR* tasks = opendir(("/proc/" + std::to_string(process_id) + "/task").c_str()))
    {
        while (dirent* entry = readdir(tasks))
        {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            if (sched_setaffinity(std::atoi(entry->d_name), sizeof(wanted), &wanted) == 0)
                any = true;
            else if (error == 0)
                error = errno;
        }
        closedir(tasks);
    }
    else
        error = errno;
    if (error != 0 || !any)
    {
        KREL_LOG_THROTTLED(1000, log_level_warning, "",
                           "set_process_affinity() - Unable to Set Process Affinity Mask for process : " +
                               name + " - Error :" + error_text(error ? error : EINVAL));
        return false;
    }
    return true;
}

affinity_split split_processors(uint32_t hardware_threads, int32_t reserved_cores)
{
    affinity_split split;
    for (uint32_t cpu = 0; cpu < hardware_threads; ++cpu)
        split.available |= uint64_t(1) << (cpu % 64);
    split.available &= ~uint64_t(1); // processor 0 is given to nobody
    const int32_t count = int32_t(std::bitset<64>(split.available).count());
    int32_t to_others = std::max(0, count - reserved_cores);
    for (uint32_t cpu = 0; cpu < hardware_threads && cpu < 64; ++cpu)
    {
        const uint64_t bit = uint64_t(1) << cpu;
        if (!(split.available & bit))
            continue;
        if (to_others > 0)
        {
            split.others |= bit;
            --to_others;
        }
        else
            split.own |= bit;
    }
    return split;
}

int32_t get_reserved_core_count(uint32_t hardware_threads)
{
    const int32_t seventy_percent = int32_t(hardware_threads * 7 / 10);
    return seventy_percent - seventy_percent % 2;
}

std::string format_affinity_mask(uint64_t mask)
{
    return std::bitset<64>(mask).to_string() + " - counts : " + std::to_string(std::bitset<64>(mask).count());
}

void set_processor_count(uint32_t count)
{
    std::lock_guard<std::mutex> lock(lister_mutex);
    processor_count = count;
}

void set_affinity_setter(affinity_setter setter)
{
    std::lock_guard<std::mutex> lock(lister_mutex);
    custom_setter = std::move(setter);
}

void set_process_lister(process_lister lister)
{
    std::lock_guard<std::mutex> lock(lister_mutex);
    custom_lister = std::move(lister);
}

std::vector<int32_t> list_processes()
{
    process_lister lister;
    {
        std::lock_guard<std::mutex> lock(lister_mutex);
        lister = custom_lister;
    }
    return lister ? lister() : list_proc();
}

void set_all_process_affinity(const std::string& keywords, int32_t reserved_cores)
{
    if (is_running_as_admin())
        log_at(log_level_info,
               reserved_cores < 1
                   ? "Administrative privileges granted, Restoring processes affinity to all Cores."
                   : "Administrative privileges granted, Separating processes affinity.");
    else
        log_at(log_level_error, "Not running with administrative privileges, setting processes affinity will "
                                "fail on system processes.");

    const std::vector<int32_t> ids = list_processes();
    if (ids.empty())
        return;

    uint32_t n = 0;
    affinity_setter setter;
    {
        std::lock_guard<std::mutex> lock(lister_mutex);
        n = processor_count;
        setter = custom_setter;
    }
    if (n == 0)
        n = std::thread::hardware_concurrency();
    if (!setter)
        setter = set_process_affinity;

    uint64_t others = ~uint64_t(0);
    uint64_t own = ~uint64_t(0);
    if (reserved_cores >= 1)
    {
        log_at(log_level_info, "Num Cores reported : " + std::to_string(n));
        const affinity_split split = split_processors(n, reserved_cores);
        log_at(log_level_info, "Available Cores : " + format_affinity_mask(split.available));
        others = split.others;
        own = split.own;
        log_at(log_level_info, "Process Affinity : " + format_affinity_mask(others));
        log_at(log_level_info, keywords + " Affinity : " + format_affinity_mask(own));
    }

    for (int32_t id : ids)
    {
        if (id == 0)
            continue;
        const std::string name = get_process_name(id);
        setter(id, string_utils::match_keywords(name, keywords, false, ' ') && !name.empty() ? own : others);
    }
    log_at(log_level_info, "Affinity set to " + std::to_string(ids.size()) + " processes.");
}

} // namespace krel::system
