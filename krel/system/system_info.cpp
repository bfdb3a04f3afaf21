#include "krel/system/system_info.h"

#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/log_stream.h"
#include "krel/timing/clock.h"
#include "krel/timing/date_time.h"
#include "krel/win32/error_string.h"

#include <SDL.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace krel::system
{
namespace
{

std::mutex root_mutex;
std::string files_root;

std::string system_file(const std::string& path)
{
    std::lock_guard<std::mutex> lock(root_mutex);
    return files_root + path;
}

// Undoes the octal escapes (\040 for a blank) of mount tables.
std::string unescape_mount_text(const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))
        {
            result += char(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        }
        else
            result += text[i];
    }
    return result;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

} // namespace

std::string get_computer_name()
{
    char buffer[260] = {};
    if (gethostname(buffer, sizeof(buffer) - 1) != 0 || buffer[0] == 0)
        return "localhost";
    return buffer;
}

void set_system_files_root(const std::string& root)
{
    std::lock_guard<std::mutex> lock(root_mutex);
    files_root = root;
}

std::vector<mount_entry> get_mounts()
{
    std::vector<mount_entry> mounts;
    std::ifstream file(system_file("/proc/self/mountinfo"));
    std::string line;
    while (std::getline(file, line))
    {
        // id parent major:minor root mount-point options [optional...] - type source options
        std::istringstream fields(line);
        std::string id, parent, device, root, mount_point, options;
        if (!(fields >> id >> parent >> device >> root >> mount_point >> options))
            continue;
        std::string field;
        while (fields >> field && field != "-")
        {
        }
        mount_entry entry;
        fields >> entry.fs_type >> entry.source;
        const auto colon = device.find(':');
        if (colon == std::string::npos)
            continue;
        entry.major = uint32_t(std::strtoul(device.c_str(), nullptr, 10));
        entry.minor = uint32_t(std::strtoul(device.c_str() + colon + 1, nullptr, 10));
        entry.mount_point = unescape_mount_text(mount_point);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::string get_volume_name(const std::string& path)
{
    const auto colon = path.find(':');
    if (colon != std::string::npos)
        return path.substr(0, colon + 1);
    if (path.empty() || path[0] != '/')
        return {};
    // The longest mount point that holds the path; later mounts hide earlier
    // ones at the same point.
    std::string best;
    for (const auto& mount : get_mounts())
    {
        const std::string& point = mount.mount_point;
        const bool holds = point == "/" || (path.compare(0, point.size(), point) == 0 &&
                                            (path.size() == point.size() || path[point.size()] == '/'));
        if (holds && point.size() >= best.size())
            best = point;
    }
    return best.empty() ? "/" : best;
}

std::string get_current_volume() { return get_volume_name(file_utils::get_current_directory()); }

const std::string& get_executable_path()
{
    static const std::string path = [] {
        char buffer[PATH_MAX] = {};
        const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }();
    return path;
}

const std::string& get_executable_directory()
{
    static const std::string directory = get_parent_path(get_executable_path());
    return directory;
}

namespace
{

// A folder of the XDG user-directories file ("XDG_DESKTOP_DIR" ...), else
// the home folder joined with the fallback name.
std::string get_user_directory(const std::string& key, const std::string& fallback)
{
    const std::string home = get_environment_variable("HOME");
    if (home.empty())
        return {};
    std::string config = get_environment_variable("XDG_CONFIG_HOME");
    if (config.empty())
        config = home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line))
    {
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return home + "/" + fallback;
}

} // namespace

std::string get_desktop_folder() { return get_user_directory("XDG_DESKTOP_DIR", "Desktop"); }

std::string get_downloads_folder() { return get_user_directory("XDG_DOWNLOAD_DIR", "Downloads"); }

std::string get_environment_variable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

float get_dpi_scale()
{
    float dpi = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) == 0 && dpi > 0)
        return dpi / 96.0f;
    return 1.0f;
}

int get_os_version()
{
    utsname name{};
    if (uname(&name) != 0)
        return 0;
    int major = 0;
    int minor = 0;
    std::sscanf(name.release, "%d.%d", &major, &minor);
    return major * 10 + minor;
}

int64_t get_local_file_time()
{
    const timing::date_time now(timing::date_time::now);
    // Days from 1 January 1601 to the date, by the proleptic Gregorian calendar.
    auto days_from_civil = [](int64_t y, int64_t m, int64_t d) {
        y -= m <= 2;
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const int64_t yoe = y - era * 400;
        const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468; // days since 1970-01-01
    };
    const int64_t days = days_from_civil(now.year_, now.month_, now.day_) - days_from_civil(1601, 1, 1);
    const int64_t seconds = days * 86400 + now.hour_ * 3600 + now.minute_ * 60 + now.second_;
    return seconds * 10'000'000 + int64_t(now.milliseconds_) * 10'000;
}

std::string get_network_path_prefix() { return "\\\\"; }

std::string make_relative_to_current_directory(const std::string& path)
{
    const std::string current = file_utils::get_current_directory();
    if (current.empty() || current.size() >= path.size())
        return path;
    // Only a path inside the current directory is cut: the directory must be
    // its start and end at a separator, so /home/u never matches /home/u2.
    if (path.compare(0, current.size(), current) != 0)
        return path;
    if (is_separator(current.back()))
        return path.substr(current.size());
    if (!is_separator(path[current.size()]))
        return path;
    return path.substr(current.size() + 1);
}

namespace
{

struct cpu_times
{
    uint64_t idle = 0;
    uint64_t kernel = 0;
    uint64_t user = 0;
};

bool read_cpu_times(cpu_times& times)
{
    std::ifstream file(system_file("/proc/stat"));
    std::string label;
    uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (!(file >> label >> user >> nice >> system >> idle) || label != "cpu")
        return false;
    file >> iowait >> irq >> softirq >> steal; // absent on old kernels
    times.idle = idle + iowait;
    times.kernel = system + irq + softirq + times.idle; // the kernel time includes the idle time
    times.user = user + nice + steal;
    return true;
}

std::mutex cpu_mutex;
bool cpu_initialised = false;
cpu_times previous_cpu;

} // namespace

double get_cpu_usage()
{
    cpu_times now;
    if (!read_cpu_times(now))
        return -1;
    std::lock_guard<std::mutex> lock(cpu_mutex);
    if (!cpu_initialised)
    {
        previous_cpu = now;
        cpu_initialised = true;
    }
    const uint32_t idle = uint32_t(now.idle) - uint32_t(previous_cpu.idle);
    const uint32_t kernel = uint32_t(now.kernel) - uint32_t(previous_cpu.kernel);
    const uint32_t user = uint32_t(now.user) - uint32_t(previous_cpu.user);
    previous_cpu = now;
    const uint64_t total = uint64_t(kernel) + user;
    if (total == 0)
        return 0;
    return double(total - idle) / double(total) * 100.0;
}

double get_memory_load()
{
    std::ifstream file(system_file("/proc/meminfo"));
    std::string key;
    uint64_t value = 0;
    std::string unit;
    uint64_t total = 0;
    uint64_t available = 0;
    bool has_available = false;
    uint64_t free_memory = 0, buffers = 0, cached = 0;
    std::string line;
    while (std::getline(file, line))
    {
        std::istringstream fields(line);
        if (!(fields >> key >> value))
            continue;
        if (key == "MemTotal:")
            total = value;
        else if (key == "MemAvailable:")
        {
            available = value;
            has_available = true;
        }
        else if (key == "MemFree:")
            free_memory = value;
        else if (key == "Buffers:")
            buffers = value;
        else if (key == "Cached:")
            cached = value;
    }
    if (total == 0)
        return 0;
    if (!has_available)
        available = free_memory + buffers + cached;
    if (available > total)
        available = total;
    return double(total - available) / double(total) * 100.0;
}

uint64_t get_working_set_size()
{
    std::ifstream file("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    if (!(file >> size >> resident))
        return 0;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

std::vector<std::string> get_logical_drives()
{
    std::vector<std::string> drives{"/"};
    for (const auto& mount : get_mounts())
    {
        if (mount.major == 0 || mount.mount_point == "/" || !file_utils::directory_exists(mount.mount_point))
            continue;
        const std::string drive = mount.mount_point + "/";
        bool known = false;
        for (const auto& d : drives)
            known = known || d == drive;
        if (!known)
            drives.push_back(drive);
    }
    return drives;
}

double get_disk_free_space(const std::string& path)
{
    struct statvfs st
    {
    };
    if (statvfs(file_utils::to_native_path(path).c_str(), &st) != 0)
        return 0;
    return double(st.f_bavail) * double(st.f_frsize);
}

double get_disk_total_space(const std::string& path)
{
    struct statvfs st
    {
    };
    if (statvfs(file_utils::to_native_path(path).c_str(), &st) != 0)
        return 0;
    return double(st.f_blocks) * double(st.f_frsize);
}

double get_disk_usage(const std::string& path)
{
    const double total = get_disk_total_space(path);
    if (total == 0)
        return -1;
    return 1.0 - get_disk_free_space(path) / total;
}

double get_project_disk_usage() { return get_disk_usage(directory_manager::instance()->get_directory(dir_project)); }

double get_project_disk_transfer_rate_mbps()
{
    return ::get_disk_transfer_rate_mbps(get_volume_name(directory_manager::instance()->get_directory(dir_project)));
}

} // namespace krel::system

namespace
{

// The counters of one disk, as the performance query gives them.
struct disk_performance
{
    int64_t bytes_read = 0;
    int64_t bytes_written = 0;
    int64_t read_time = 0;
    int64_t write_time = 0;
    int64_t idle_time = 0;
    uint32_t read_count = 0;
    uint32_t write_count = 0;
    uint32_t queue_depth = 0;
    uint32_t split_count = 0;
    int64_t query_time = 0; // 100 ns units
    uint32_t device_number = 0;
    std::string storage_manager_name;
};

enum class sample_result
{
    ok,
    open_failed,
    query_failed
};

// The block-device statistics of the disk mounted at `volume`.
sample_result take_sample(const std::string& volume, disk_performance& sample)
{
    using namespace krel::system;
    std::string point = volume;
    while (point.size() > 1 && (point.back() == '/' || point.back() == '\\'))
        point.pop_back();
    const mount_entry* found = nullptr;
    const auto mounts = get_mounts();
    for (const auto& mount : mounts)
        if (mount.mount_point == point && mount.major != 0)
            found = &mount;
    if (found == nullptr)
    {
        errno = ENOENT;
        return sample_result::open_failed;
    }
    std::ifstream file(system_file("/sys/dev/block/" + std::to_string(found->major) + ":" +
                                   std::to_string(found->minor) + "/stat"));
    if (!file)
        return sample_result::open_failed;
    // reads, merged reads, sectors read, read ms, writes, merged writes,
    // sectors written, write ms, in flight, busy ms, queue ms
    uint64_t reads = 0, read_merges = 0, sectors_read = 0, read_ms = 0;
    uint64_t writes = 0, write_merges = 0, sectors_written = 0, write_ms = 0, in_flight = 0, busy_ms = 0;
    if (!(file >> reads >> read_merges >> sectors_read >> read_ms >> writes >> write_merges >> sectors_written >>
          write_ms >> in_flight >> busy_ms))
    {
        errno = EINVAL;
        return sample_result::query_failed;
    }
    sample.bytes_read = int64_t(sectors_read * 512);
    sample.bytes_written = int64_t(sectors_written * 512);
    sample.read_time = int64_t(read_ms * 10'000);
    sample.write_time = int64_t(write_ms * 10'000);
    sample.read_count = uint32_t(reads);
    sample.write_count = uint32_t(writes);
    sample.queue_depth = uint32_t(in_flight);
    sample.split_count = uint32_t(read_merges + write_merges);
    sample.query_time = krel::timing::get_time_ms() * 10'000;
    sample.device_number = found->minor;
    sample.storage_manager_name = found->source;
    return sample_result::ok;
}

std::mutex disk_mutex;

} // namespace

double get_disk_transfer_rate_mbps(const std::string& volume)
{
    using krel::log_level_error;
    static std::map<std::string, disk_performance> sample_map;
    auto* samples = &sample_map;
    std::lock_guard<std::mutex> lock(disk_mutex);
    const std::string device = "\\\\.\\" + volume;
    auto found = samples->find(volume);
    if (found == samples->end())
    {
        disk_performance first;
        const sample_result result = take_sample(volume, first);
        if (result != sample_result::ok)
        {
            const std::string text = krel::win32::get_last_error_string();
            if (result == sample_result::open_failed)
                KREL_LOG_THROTTLED(1000, log_level_error, "",
                                   "get_disk_transfer_rate_mbps (init) '" + device + "' CreateFile failed. Error : " + text);
            else
                KREL_LOG_THROTTLED(1000, log_level_error, "",
                                   "get_disk_transfer_rate_mbps (init) '" + device +
                                       "' DeviceIoControl failed. Error : " + text);
            return 0;
        }
        found = samples->emplace(volume, first).first;
    }
    disk_performance now;
    const sample_result result = take_sample(volume, now);
    if (result != sample_result::ok)
    {
        const std::string text = krel::win32::get_last_error_string();
        if (result == sample_result::open_failed)
            KREL_LOG_THROTTLED(1000, log_level_error, "",
                               "get_disk_transfer_rate_mbps '" + device + "' CreateFile failed. Error : " + text);
        else
            KREL_LOG_THROTTLED(1000, log_level_error, "",
                               "get_disk_transfer_rate_mbps '" + device + "' DeviceIoControl failed. Error : " + text);
        return 0;
    }
    const int64_t elapsed = (now.query_time - found->second.query_time) / 10'000;
    if (elapsed <= 0)
        return 0;
    const int64_t read_rate = (now.bytes_read - found->second.bytes_read) * 1000 / elapsed;
    const int64_t write_rate = (now.bytes_written - found->second.bytes_written) * 1000 / elapsed;
    found->second = now;
    return double(write_rate) / 1'000'000.0 + double(read_rate) / 1'000'000.0;
}
