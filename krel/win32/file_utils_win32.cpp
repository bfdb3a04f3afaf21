#include "krel/win32/file_utils_win32.h"

#include "krel/krel_assert.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace krel::file_utils
{

uint64_t unix_to_file_time(int64_t seconds, int64_t nanoseconds)
{
    const int64_t ticks = seconds * 10'000'000 + nanoseconds / 100;
    if (ticks < -int64_t(file_time_unix_epoch))
        return 0;
    return uint64_t(int64_t(file_time_unix_epoch) + ticks);
}

namespace
{

uint32_t attributes_of(const struct stat& st, bool readable_only)
{
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= file_attribute_directory;
    else if (S_ISREG(st.st_mode))
        attributes |= file_attribute_archive;
    else
        attributes |= file_attribute_system;
    if (readable_only)
        attributes |= file_attribute_readonly;
    return attributes;
}

std::string last_component(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

} // namespace

bool get_file_info(const std::string& native_path, file_info& info, const std::string& name)
{
    struct stat link_st
    {
    };
    if (native_path.empty())
    {
        errno = ENOENT;
        return false;
    }
    if (lstat(native_path.c_str(), &link_st) != 0)
        return false;
    struct stat st = link_st;
    info = {};
    if (S_ISLNK(link_st.st_mode))
    {
        info.is_symlink = true;
        // A dangling link is described as the link itself.
        if (stat(native_path.c_str(), &st) != 0)
            st = link_st;
    }
    info.attributes = attributes_of(st, (st.st_mode & S_IWUSR) == 0 && !S_ISDIR(st.st_mode));
    if (info.is_symlink)
        info.attributes |= file_attribute_reparse_point;
    const std::string entry_name = name.empty() ? last_component(native_path) : name;
    if (!entry_name.empty() && entry_name[0] == '.' && entry_name != "." && entry_name != "..")
        info.attributes |= file_attribute_hidden;
    info.size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    info.last_write_time = unix_to_file_time(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    info.last_access_time = unix_to_file_time(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    // The birth time when the file system keeps one, else the status change.
    struct statx sx
    {
    };
    if (statx(AT_FDCWD, native_path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0)
        info.creation_time = unix_to_file_time(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    else
        info.creation_time = unix_to_file_time(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    return true;
}

directory_enumerator::directory_enumerator(const std::string& native_path) : path_(native_path)
{
    dir_ = opendir(native_path.empty() ? "." : native_path.c_str());
}

directory_enumerator::~directory_enumerator()
{
    if (dir_ != nullptr)
        closedir(static_cast<DIR*>(dir_));
}

bool directory_enumerator::next(std::string& name, file_info& info)
{
    if (dir_ == nullptr)
        return false;
    for (;;)
    {
        errno = 0;
        const dirent* entry = readdir(static_cast<DIR*>(dir_));
        if (entry == nullptr)
            return false;
        name = entry->d_name;
        const std::string full = path_.empty() ? name : (path_.back() == '/' ? path_ + name : path_ + "/" + name);
        if (get_file_info(full, info, name))
            return true;
    }
}

handle_closer::handle_closer()
{
    thread_ = std::thread([this] { run(); });
}

handle_closer::~handle_closer()
{
    stop_ = true;
    semaphore_.post();
    if (thread_.joinable())
        thread_.join();
    // Handles still waiting are closed here: on this platform a process may
    // outlive its closer (tests make a new one), and a descriptor never
    // closed would stay open until the process ends.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const int handle : handles_)
        ::close(handle);
    handles_.clear();
}

void handle_closer::queue(int handle)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    handles_.push_back(handle);
    semaphore_.post();
}

size_t handle_closer::pending() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return handles_.size();
}

void handle_closer::run()
{
    for (;;)
    {
        semaphore_.wait();
        if (stop_)
            return;
        // Every waiting handle is closed on each wake-up: the semaphore stops
        // counting at its maximum, and a handle queued then must not wait
        // for the end of the run.
        for (;;)
        {
            int handle = -1;
            {
                std::lock_guard<std::recursive_mutex> lock(mutex_);
                if (handles_.empty())
                    break;
                handle = handles_.front();
                handles_.pop_front();
            }
            ::close(handle);
        }
    }
}

void close_handle_async(int handle)
{
    if (!report_assertion(handle >= 0, "h", __FILE__, __LINE__))
        return;
    handle_closer::instance()->queue(handle);
}

} // namespace krel::file_utils
