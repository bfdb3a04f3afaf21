#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krel::system
{

// The machine's host name; "localhost" when it cannot be read.
std::string get_computer_name();

// The volume of a path: a Windows-form path ("C:\media") gives its drive
// ("C:"); an absolute path gives the mount point that holds it; a relative
// path gives nothing.
std::string get_volume_name(const std::string& path);
std::string get_current_volume();
// The running executable and its folder, read once per run.
const std::string& get_executable_path();
const std::string& get_executable_directory();
// The user's desktop and downloads folders (XDG user directories); empty
// when there is no home folder.
std::string get_desktop_folder();
std::string get_downloads_folder();
// Empty when the variable is not set.
std::string get_environment_variable(const std::string& name);
// Horizontal dots per inch of the first display over 96; 1 without a display.
float get_dpi_scale();
// The system's version as major x 10 + minor (kernel 6.1 gives 61).
int get_os_version();
// Local date and time now as a file-time count (100 ns since 1601), without
// a time-zone conversion.
int64_t get_local_file_time();
// The prefix of network share paths: two backslashes.
std::string get_network_path_prefix();
// `path` seen from the current directory: the rest after the current
// directory and its separator when `path` lies inside it, else `path`.
std::string make_relative_to_current_directory(const std::string& path);

// Percent of processor time not idle since the previous call (0 on the
// first call); -1 when the system times cannot be read.
double get_cpu_usage();
// Percent of physical memory in use.
double get_memory_load();
// Resident bytes of this process.
uint64_t get_working_set_size();
// Mount points of the machine's disks, "/" first, each ending with "/".
std::vector<std::string> get_logical_drives();
// Bytes free for the calling user and total bytes of the volume that holds
// `path`; 0 on failure.
double get_disk_free_space(const std::string& path);
double get_disk_total_space(const std::string& path);
// Share of the volume in use, 1 - free / total; -1 when the total is 0.
double get_disk_usage(const std::string& path);
// The figures of the disk that holds the project folder (folder 5 of the
// directory registry): its share in use and its transfer rate.
double get_project_disk_usage();
double get_project_disk_transfer_rate_mbps();

// One mounted file system.
struct mount_entry
{
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string mount_point;
    std::string fs_type;
    std::string source;
};
std::vector<mount_entry> get_mounts();

// The folder under which /proc and /sys are read ("" is the real root), so
// that tests can give the measurements figures of their own.
void set_system_files_root(const std::string& root);

} // namespace krel::system

// Read plus write throughput, in megabytes (10^6 bytes) per second, of the
// disk mounted at `volume` since the previous call for it; 0 on the first
// call and on failure (logged at most once per second).
double get_disk_transfer_rate_mbps(const std::string& volume);
