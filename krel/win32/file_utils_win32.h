#pragma once

#include "krel/singleton.h"
#include "krel/threading/semaphore.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// The file-system layer under the file utilities and the file streams: the
// only place that asks the operating system about files. Attributes keep the
// Windows bit values that the rest of the program tests.
namespace krel::file_utils
{

inline constexpr uint32_t file_attribute_readonly = 0x01;
inline constexpr uint32_t file_attribute_hidden = 0x02;
inline constexpr uint32_t file_attribute_system = 0x04;
inline constexpr uint32_t file_attribute_directory = 0x10;
inline constexpr uint32_t file_attribute_archive = 0x20;
inline constexpr uint32_t file_attribute_normal = 0x80;
inline constexpr uint32_t file_attribute_reparse_point = 0x400;

// File times count 100-nanosecond intervals since 1 January 1601 (UTC).
inline constexpr uint64_t file_time_unix_epoch = 116444736000000000ull;
uint64_t unix_to_file_time(int64_t seconds, int64_t nanoseconds);

// What the system knows of one path. Names that begin with "." are hidden;
// sockets, pipes and devices count as system entries; a symbolic link takes
// the kind of its target and carries the reparse-point bit.
struct file_info
{
    uint32_t attributes = 0;
    uint64_t creation_time = 0;
    uint64_t last_write_time = 0;
    uint64_t last_access_time = 0;
    uint64_t size = 0;
    bool is_symlink = false;
    bool is_directory() const { return (attributes & file_attribute_directory) != 0; }
};

// False (errno set) when the path cannot be described. `name` decides the
// hidden bit; empty means the path's last component.
bool get_file_info(const std::string& native_path, file_info& info, const std::string& name = {});

// Walks the entries of one directory, "." and ".." included, in the order the
// file system gives them.
class directory_enumerator
{
public:
    explicit directory_enumerator(const std::string& native_path);
    ~directory_enumerator();
    directory_enumerator(const directory_enumerator&) = delete;
    directory_enumerator& operator=(const directory_enumerator&) = delete;

    bool is_open() const { return dir_ != nullptr; }
    // The next entry; false at the end. An entry that vanished while listing
    // is skipped.
    bool next(std::string& name, file_info& info);

private:
    std::string path_;
    void* dir_ = nullptr;
};

// Closes file handles on a thread of its own, so that the thread that closes
// a stream never waits for the system to release the file.
class handle_closer : public singleton<handle_closer>
{
public:
    handle_closer();
    ~handle_closer();

    void queue(int handle);
    // Handles queued and not yet closed.
    size_t pending() const;

private:
    void run();

    mutable std::recursive_mutex mutex_;
    std::thread thread_;
    threading::semaphore semaphore_{0, 1024};
    std::deque<int> handles_;
    std::atomic<bool> stop_{false};
};

// Hands a file handle to the closer thread; the caller does not wait.
void close_handle_async(int handle);

} // namespace krel::file_utils
