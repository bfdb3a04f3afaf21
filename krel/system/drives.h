#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krel::system
{

// The roots the file browser lists as drives: "/" and the file systems
// mounted under /media, /mnt and /run/media, sorted bytewise, each without
// a trailing "/" (but "/" itself).
std::vector<std::string> get_drive_strings();
// The user's desktop and downloads folders; empty when they cannot be found.
std::string get_desktop_path();
std::string get_downloads_path();
// Now as a file time (100 ns units since 1601), in UTC like the file times of
// the listings, so the two can be compared in any time zone.
uint64_t get_file_time_now();
// A "\\server" path whose shares can be listed. No shares are listed on this
// platform, so no path is one.
bool is_network_server(const std::string& path);

} // namespace krel::system
