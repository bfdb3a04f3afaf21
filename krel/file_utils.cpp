#include "krel/file_utils.h"

#include "krel/log_stream.h"
#include "krel/string_utils.h"
#include "krel/system/atomic_file.h"
#include "krel/system/system_info.h"
#include "krel/win32/error_string.h"
#include "krel/win32/file_utils_win32.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace krel::file_utils
{

std::string make_path(const std::string& directory, const std::string& name, const std::string& extension)
{
    if (directory.empty())
        return name + extension;
    std::string path = directory;
    while (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path + "/" + name + extension;
}

std::string get_extension(const std::string& path)
{
    const auto dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string to_native_path(const std::string& path)
{
    std::string native = path;
    for (char& c : native)
        if (c == '\\')
            c = '/';
    return native;
}

std::string get_current_directory()
{
    char buffer[PATH_MAX] = {};
    if (getcwd(buffer, sizeof(buffer)) == nullptr)
        return {};
    return buffer;
}

bool file_exists(const std::string& path)
{
    struct stat st
    {
    };
    return !path.empty() && stat(to_native_path(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directory_exists(const std::string& path)
{
    struct stat st
    {
    };
    return !path.empty() && stat(to_native_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_directory_empty(const std::string& path)
{
    if (!directory_exists(path))
        return false;
    auto root = std::make_shared<system::file_structure>("dir", path, true, 0, 0, "", 0, 0);
    list_directory(root, path, 1, list_kind_archive | list_kind_directory | list_kind_normal, false, false);
    return root->child_count() == 0;
}

bool remove_file(const std::string& path)
{
    const std::string native = to_native_path(path);
    struct stat st
    {
    };
    // Deleting a file never removes a directory.
    if (lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    {
        errno = EISDIR;
        return false;
    }
    return unlink(native.c_str()) == 0;
}

namespace
{

// A rename that never replaces an existing target.
bool rename_no_replace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: check, then rename.
    struct stat st
    {
    };
    if (lstat(to.c_str(), &st) == 0)
    {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool is_real_directory(const std::string& native)
{
    struct stat st
    {
    };
    return lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string type_name_of(const std::string& name)
{
    std::string extension = get_extension(name);
    if (extension.size() <= 1 || extension.find('/') != std::string::npos)
        return "File";
    return string_utils::to_upper(extension.substr(1)) + " File";
}

} // namespace

bool rename_file(const std::string& from, const std::string& to)
{
    return rename_no_replace(to_native_path(from), to_native_path(to));
}

bool change_directory(const std::string& path)
{
    return chdir(to_native_path(path).c_str()) == 0;
}

FILE* open_file(const std::string& path, const char* mode)
{
    if (mode == nullptr)
        return nullptr;
    std::string flags = mode;
    flags += "e"; // close on exec
    return std::fopen(to_native_path(path).c_str(), flags.c_str());
}

std::string get_volume_label(const std::string& path)
{
    if (!directory_exists(path))
        return {};
    char resolved[PATH_MAX] = {};
    if (realpath(to_native_path(path).c_str(), resolved) == nullptr)
        return {};
    for (const auto& mount : system::get_mounts())
    {
        if (mount.mount_point != resolved || mount.major == 0)
            continue;
        // Labels are the names of the links in /dev/disk/by-label that lead
        // to the mounted device.
        directory_enumerator labels("/dev/disk/by-label");
        std::string name;
        file_info info;
        while (labels.next(name, info))
        {
            struct stat st
            {
            };
            if (name == "." || name == ".." || stat(("/dev/disk/by-label/" + name).c_str(), &st) != 0)
                continue;
            if (S_ISBLK(st.st_mode) && major(st.st_rdev) == mount.major && minor(st.st_rdev) == mount.minor)
                return string_utils::replace_all(name, "\\x20", " ");
        }
    }
    return {};
}

bool is_server_path(const std::string& path)
{
    if (path.size() < 2 || path[0] != '\\' || path[1] != '\\')
        return false;
    auto root = std::make_shared<system::file_structure>("dir", path, true, 0, 0, "", 0, 0);
    list_shares(root, path);
    return root->child_count() > 0;
}

make_directory_result make_directory(const std::string& path)
{
    make_directory_result result;
    if (path.empty())
    {
        result.status = make_directory_failed;
        result.message = "make_directory : empty path";
        return result;
    }
    const std::string started = "make directory for path " + path + " failed ";
    if (mkdir(to_native_path(path).c_str(), 0777) == 0)
        return result;
    const int error = errno;
    if (error == EEXIST)
    {
        result.status = make_directory_exists;
        result.message = started + "path already exists";
    }
    else if (error == ENOENT)
    {
        result.status = make_directory_failed;
        result.message = started + "path not found";
    }
    else
    {
        result.status = make_directory_failed;
        result.message =
            started + "with error (" + win32::get_error_string(win32::error_from_errno(error)) + ")";
    }
    return result;
}

std::vector<std::string> split_path(const std::string& path)
{
    std::vector<std::string> pieces = string_utils::split(to_native_path(path), '/');
    if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        pieces.insert(pieces.begin(), "/");
    return pieces;
}

make_directory_result make_directories(const std::string& path, bool recursive)
{
    if (!recursive || path.empty())
        return make_directory(path);
    make_directory_result result;
    std::string prefix;
    for (const auto& piece : split_path(path))
    {
        prefix += piece;
        if (prefix.back() != '/')
            prefix += '/';
        if (directory_exists(prefix))
            continue;
        result = make_directory(prefix);
        if (result.status == make_directory_failed)
            break;
    }
    return result;
}

namespace
{

// Names read from the disk are joined natively and never converted again: a
// file called "..\x" is one entry of its folder, not a way out of it.
std::string join_native(const std::string& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

bool copy_file_native(const std::string& source_path, const std::string& target_path)
{
    const int source = ::open(source_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    struct stat st
    {
    };
    if (fstat(source, &st) != 0 || S_ISDIR(st.st_mode))
    {
        ::close(source);
        return false;
    }
    system::atomic_file target(target_path);
    if (!target.is_open())
    {
        ::close(source);
        return false;
    }
    bool ok = true;
    std::vector<char> block(1 << 20);
    for (;;)
    {
        const ssize_t n = ::read(source, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = n == 0;
            break;
        }
        if (!target.write(block.data(), size_t(n)))
        {
            ok = false;
            break;
        }
    }
    fchmod(target.fd(), st.st_mode & 07777);
    ::close(source);
    if (ok && target.commit())
        return true;
    const int error = errno;
    target.discard();
    errno = error;
    return false;
}

bool copy_directory_native(const std::string& from, const std::string& to)
{
    bool result = mkdir(to.c_str(), 0777) == 0;
    directory_enumerator entries(from);
    if (!entries.is_open())
        return result;
    std::string name;
    file_info info;
    while (entries.next(name, info))
    {
        if (name == "." || name == "..")
            continue;
        const std::string source = join_native(from, name);
        const std::string target = join_native(to, name);
        if (info.is_directory() && !info.is_symlink)
            result = copy_directory_native(source, target) && result;
        else
            result = copy_file_native(source, target) && result;
    }
    return result;
}

} // namespace

bool copy_file(const std::string& from, const std::string& to)
{
    std::string parent;
    if (string_utils::get_parent_path(to, parent))
        make_directory(parent);
    return copy_file_native(to_native_path(from), to_native_path(to));
}

bool copy_directory(const std::string& from, const std::string& to)
{
    return copy_directory_native(to_native_path(from), to_native_path(to));
}

bool move_file(const std::string& from, const std::string& to)
{
    if (rename_no_replace(to_native_path(from), to_native_path(to)))
        return true;
    if (!copy_file(from, to))
        return false;
    remove_file(from);
    return true;
}

namespace
{

bool is_hidden_or_system(const file_info& info)
{
    return (info.attributes & (file_attribute_hidden | file_attribute_system)) != 0;
}

bool move_directory_native(const std::string& from, const std::string& to)
{
    directory_enumerator entries(from);
    if (!entries.is_open())
    {
        log_stream::warning() << "move_directory_contents : cannot list " << from << " "
                              << win32::get_error_string(win32::error_from_errno(errno));
        return false;
    }
    // Every entry moves, hidden and system ones included: a caller deletes
    // the source once this succeeds.
    std::string name;
    file_info info;
    std::vector<std::pair<std::string, file_info>> listed;
    while (entries.next(name, info))
        if (name != "." && name != "..")
            listed.emplace_back(name, info);

    bool result = true;
    for (const auto& [entry_name, entry_info] : listed)
    {
        const std::string source = join_native(from, entry_name);
        const std::string target = join_native(to, entry_name);
        if (rename_no_replace(source, target))
            continue;
        struct stat target_st
        {
        };
        const bool target_taken = lstat(target.c_str(), &target_st) == 0;
        const bool target_is_directory = target_taken && S_ISDIR(target_st.st_mode);
        const bool source_is_directory = entry_info.is_directory() && !entry_info.is_symlink;
        if (source_is_directory && (target_is_directory || !target_taken))
        {
            // Merge into the folder of the same name (or copy across devices).
            if (!target_taken && mkdir(target.c_str(), 0777) != 0)
            {
                log_stream::warning() << "move_directory_contents : cannot create " << target << " "
                                      << win32::get_error_string(win32::error_from_errno(errno));
                result = false;
                continue;
            }
            if (!move_directory_native(source, target))
            {
                result = false;
                continue;
            }
            if (rmdir(source.c_str()) != 0)
            {
                log_stream::warning() << "move_directory_contents : cannot remove " << source << " "
                                      << win32::get_error_string(win32::error_from_errno(errno));
                result = false;
            }
            continue;
        }
        if (target_taken)
        {
            log_stream::warning() << "move_directory_contents : " << target << " exists, " << source
                                  << " is not moved";
            result = false;
            continue;
        }
        // Another device: copy, then delete the source.
        if (copy_file_native(source, target) && unlink(source.c_str()) == 0)
            continue;
        log_stream::warning() << "move_directory_contents : cannot move " << source << " "
                              << win32::get_error_string(win32::error_from_errno(errno));
        result = false;
    }
    return result;
}

bool remove_directory_native(const std::string& native, bool recursive)
{
    if (!recursive)
        return rmdir(native.c_str()) == 0;
    directory_enumerator entries(native);
    if (!entries.is_open())
        return false;
    bool result = true;
    std::string name;
    file_info info;
    while (entries.next(name, info))
    {
        if (name == "." || name == "..")
            continue;
        const std::string entry_path = join_native(native, name);
        if (is_real_directory(entry_path))
            result = remove_directory_native(entry_path, true) && result;
        else
            result = unlink(entry_path.c_str()) == 0 && result;
    }
    return rmdir(native.c_str()) == 0 && result;
}

// False when the directory cannot be listed.
bool list_native(const system::file_structure::ptr& root, const std::string& directory, int32_t depth,
                 uint32_t kinds, bool flat, bool include_hidden)
{
    if (depth == 0)
        return true;
    directory_enumerator entries(directory);
    if (!entries.is_open())
        return false;
    std::string name;
    file_info info;
    while (entries.next(name, info))
    {
        uint32_t kind = 0;
        if (info.attributes & file_attribute_archive)
            kind |= list_kind_archive;
        if (info.attributes & file_attribute_directory)
            kind |= list_kind_directory;
        if (info.attributes & file_attribute_hidden)
            kind |= list_kind_hidden;
        if (info.attributes & file_attribute_normal)
            kind |= list_kind_normal;
        if (info.attributes & file_attribute_system)
            kind |= list_kind_system;
        if ((kind & kinds) == 0 || (kind & list_kind_system) != 0)
            continue;
        if ((kind & list_kind_hidden) != 0 && !include_hidden)
            continue;
        if (info.is_directory())
        {
            if (name == "." || name == "..")
                continue;
            const std::string full_path = join_native(directory, name);
            auto entry = std::make_shared<system::file_structure>(name, full_path, true, info.creation_time,
                                                                  info.last_write_time, "File folder", 0,
                                                                  info.last_access_time);
            if (!info.is_symlink)
                list_native(flat ? root : entry, full_path, depth - 1, kinds, flat, false);
            root->add_child(entry);
        }
        else
        {
            root->add_child(std::make_shared<system::file_structure>(
                name, directory, false, info.creation_time, info.last_write_time, type_name_of(name),
                info.size, info.last_access_time));
        }
    }
    return true;
}

} // namespace

bool move_directory_contents(const std::string& from, const std::string& to)
{
    return move_directory_native(to_native_path(from), to_native_path(to));
}

bool remove_directory_contents(const std::string& path, bool recursive)
{
    return remove_directory_native(to_native_path(path), recursive);
}

void list_directory(const system::file_structure::ptr& root, const std::string& directory, int32_t depth,
                    uint32_t kinds, bool flat, bool include_hidden)
{
    if (!root || depth == 0)
        return;
    if (list_native(root, to_native_path(directory), depth, kinds, flat, include_hidden))
        return;
    list_shares(root, directory);
    if (root->count_descendants() == 0)
        std::cout << "No files found" << std::endl;
}

void list_shares(const system::file_structure::ptr& root, const std::string& path)
{
    // Network shares are not listed on this platform.
}

bool get_directory_structure(const std::string& path, system::file_structure::ptr& entry)
{
    std::string trimmed = to_native_path(path);
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    file_info info;
    if (!get_file_info(trimmed, info) || !info.is_directory() || is_hidden_or_system(info))
        return false;
    const auto slash = trimmed.rfind('/');
    const std::string name =
        slash == std::string::npos || trimmed == "/" ? trimmed : trimmed.substr(slash + 1);
    entry = std::make_shared<system::file_structure>(
        name, path, true, info.creation_time, info.last_write_time, "File folder", 0, info.last_access_time);
    return true;
}

bool get_file_structure(const std::string& path, system::file_structure::ptr& entry)
{
    if (directory_exists(path))
        return get_directory_structure(path, entry);
    file_info info;
    if (path.empty() || !get_file_info(to_native_path(path), info))
        return false;
    std::string parent;
    string_utils::get_parent_path(path, parent);
    entry = std::make_shared<system::file_structure>(string_utils::get_file_name(path, true), parent, false,
                                                     info.creation_time, info.last_write_time, "file",
                                                     info.size, info.last_access_time);
    return true;
}

timing::date_time file_time_to_date_time(uint64_t file_time)
{
    const int64_t ticks = int64_t(file_time) - int64_t(file_time_unix_epoch);
    int64_t seconds = ticks / 10'000'000;
    int64_t remainder = ticks % 10'000'000;
    if (remainder < 0)
    {
        remainder += 10'000'000;
        --seconds;
    }
    const time_t t = time_t(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return {};
    return timing::date_time(int16_t(local.tm_year + 1900), int16_t(local.tm_mon + 1), int16_t(local.tm_mday),
                             int16_t(local.tm_wday), int16_t(local.tm_hour), int16_t(local.tm_min),
                             int16_t(local.tm_sec), int16_t(remainder / 10'000));
}

timing::date_time get_creation_time(const std::string& path)
{
    system::file_structure::ptr entry;
    if (!get_file_structure(path, entry))
        return {};
    return file_time_to_date_time(entry->get_creation_time());
}

timing::date_time get_entry_creation_time(const system::file_structure& entry)
{
    return file_time_to_date_time(entry.get_creation_time());
}

timing::date_time get_entry_time(const system::file_structure& entry)
{
    return file_time_to_date_time(entry.get_last_write_time());
}

uint64_t get_file_size(const std::string& path)
{
    // Asked of the opened file: one that cannot be read has no usable size.
    const int fd = ::open(to_native_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat info = {};
    const bool known = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return known ? uint64_t(info.st_size) : 0;
}

uint64_t get_write_file_time(const std::string& path)
{
    system::file_structure::ptr entry;
    return get_file_structure(path, entry) ? entry->get_last_write_time() : 0;
}

} // namespace krel::file_utils

namespace krel::system
{

std::string get_parent_path(const std::string& path)
{
    const auto separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(0, separator);
}

} // namespace krel::system
