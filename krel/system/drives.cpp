#include "krel/system/drives.h"

#include "krel/file_utils.h"
#include "krel/system/system_info.h"

#include <algorithm>
#include <chrono>

namespace krel::system
{

namespace
{

constexpr uint64_t file_time_unix_epoch = 116444736000000000ull;

bool is_removable_mount(const std::string& mount_point)
{
    for (const char* prefix : {"/media/", "/mnt/", "/run/media/"})
    {
        const std::string p = prefix;
        if (mount_point.size() > p.size() && mount_point.compare(0, p.size(), p) == 0)
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> get_drive_strings()
{
    std::vector<std::string> drives{"/"};
    for (const mount_entry& mount : get_mounts())
    {
        std::string point = mount.mount_point;
        while (point.size() > 1 && point.back() == '/')
            point.pop_back();
        if (is_removable_mount(point) && std::find(drives.begin(), drives.end(), point) == drives.end())
            drives.push_back(point);
    }
    std::sort(drives.begin(), drives.end());
    return drives;
}

std::string get_desktop_path()
{
    return get_desktop_folder();
}

std::string get_downloads_path()
{
    return get_downloads_folder();
}

uint64_t get_file_time_now()
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
    return file_time_unix_epoch + uint64_t(ticks);
}

bool is_network_server(const std::string& path)
{
    return path.size() > 2 && path[0] == '\\' && path[1] == '\\' && file_utils::is_server_path(path);
}

} // namespace krel::system
