#include "krel/system/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace krel::system
{

namespace
{

// The file-creation mask, read once while the process starts: reading it
// means setting it, and a mask of 0 even for a moment would let files that
// other threads create meanwhile (log files, the registry) be world-writable.
mode_t read_creation_mask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

const mode_t creation_mask = read_creation_mask();

std::string folder_of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Four of the 62 letters and digits, from one generator for the process.
std::string random_name()
{
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    static const char characters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::lock_guard lock(mutex);
    std::uniform_int_distribution<int> pick(0, 61);
    std::string name;
    for (int n = 0; n < 4; ++n)
        name += characters[pick(generator)];
    return name;
}

bool write_all(int fd, const char* bytes, size_t size)
{
    for (size_t done = 0; done < size;)
    {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

enum class copy_result
{
    copied,
    name_taken,
    failed
};

// A new file `to` (never an existing one) with the bytes of `from`, synced.
copy_result copy_new_file(const std::string& from, const std::string& to)
{
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return copy_result::failed;
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666 & ~creation_mask);
    if (target < 0)
    {
        const bool taken = errno == EEXIST;
        ::close(source);
        return taken ? copy_result::name_taken : copy_result::failed;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;)
    {
        const ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        if (!write_all(target, buffer, size_t(n)))
        {
            ok = false;
            break;
        }
    }
    ok = ok && ::fsync(target) == 0;
    ok = ::close(target) == 0 && ok;
    ::close(source);
    if (!ok)
    {
        ::unlink(to.c_str());
        return copy_result::failed;
    }
    return copy_result::copied;
}

bool is_regular_file(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

atomic_file::atomic_file(std::string target) : target_(std::move(target))
{
    temporary_ = target_ + ".krel-XXXXXX";
    fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0)
    {
        temporary_.clear();
        return;
    }
    owns_temporary_ = true;
    // The permissions of a file made the usual way, not the temporary's 0600.
    fchmod(fd_, 0666 & ~creation_mask);
}

atomic_file::atomic_file(std::string target, std::string temporary)
    : target_(std::move(target)), temporary_(std::move(temporary))
{
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666 & ~creation_mask);
    owns_temporary_ = fd_ >= 0;
}

atomic_file::~atomic_file()
{
    discard();
}

FILE* atomic_file::file()
{
    if (file_ == nullptr && fd_ >= 0)
        file_ = fdopen(fd_, "wb");
    return file_;
}

bool atomic_file::write(const void* data, size_t size)
{
    if (file_ != nullptr)
        return std::fwrite(data, 1, size, file_) == size;
    return fd_ >= 0 && write_all(fd_, static_cast<const char*>(data), size);
}

bool atomic_file::close_handles()
{
    bool ok = true;
    if (file_ != nullptr)
    {
        ok = std::fflush(file_) == 0 && ::fsync(fd_) == 0;
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        fd_ = -1;
    }
    else if (fd_ >= 0)
    {
        ok = ::fsync(fd_) == 0;
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
    }
    return ok;
}

bool atomic_file::finish()
{
    if (!owns_temporary_)
        return false;
    if (!close_handles())
    {
        discard();
        return false;
    }
    owns_temporary_ = false;
    return true;
}

bool atomic_file::commit()
{
    if (!finish())
        return false;
    if (replace_file(temporary_, target_) == replace_result::replaced)
        return true;
    ::unlink(temporary_.c_str());
    return false;
}

void atomic_file::discard()
{
    close_handles();
    if (owns_temporary_)
    {
        ::unlink(temporary_.c_str());
        owns_temporary_ = false;
    }
}

replace_result replace_file(const std::string& temporary, const std::string& target, std::string* backup)
{
    if (backup != nullptr)
        backup->clear();
    if (!is_regular_file(temporary))
        return replace_result::no_temporary;
    if (backup != nullptr && is_regular_file(target))
        *backup = keep_aside(target, true);
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        if (backup != nullptr && !backup->empty())
            ::unlink(backup->c_str());
        return replace_result::failed;
    }
    sync_folder_of(target);
    if (backup != nullptr && !backup->empty())
        ::unlink(backup->c_str());
    return replace_result::replaced;
}

std::string keep_aside(const std::string& path, bool may_link, const std::function<std::string()>& next_name)
{
    if (!is_regular_file(path))
        return {};
    const std::string folder = folder_of(path);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string next = next_name ? next_name() : random_name();
        if (next.empty())
            return {};
        const std::string name = folder + "/" + next;
        if (may_link)
        {
            if (::link(path.c_str(), name.c_str()) == 0)
            {
                sync_folder_of(name);
                return name;
            }
            if (errno == EEXIST)
                continue;
            // No links on this file system: a copy below.
        }
        switch (copy_new_file(path, name))
        {
        case copy_result::copied:
            sync_folder_of(name);
            return name;
        case copy_result::name_taken:
            continue;
        case copy_result::failed:
            return {};
        }
    }
    return {};
}

bool sync_folder_of(const std::string& path)
{
    const int folder = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool ok = ::fsync(folder) == 0;
    ::close(folder);
    return ok;
}

} // namespace krel::system
