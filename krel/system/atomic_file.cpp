#include "krel/system/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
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
    // The permissions of a file made the usual way, not the temporary's 0600.
    fchmod(fd_, 0666 & ~creation_mask);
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
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;)
    {
        if (fd_ < 0)
            return false;
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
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

bool atomic_file::commit()
{
    if (temporary_.empty())
        return false;
    if (close_handles() && std::rename(temporary_.c_str(), target_.c_str()) == 0)
    {
        temporary_.clear();
        return true;
    }
    discard();
    return false;
}

void atomic_file::discard()
{
    close_handles();
    if (!temporary_.empty())
    {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

} // namespace krel::system
