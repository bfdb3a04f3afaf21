#pragma once

#include <cstdio>
#include <string>

namespace krel::system
{

// A file written beside its target and renamed over it only once complete,
// so a failed or interrupted save leaves the previous file whole. The bytes
// are flushed to the disk before the rename. Without commit() the temporary
// file is removed when the object goes.
class atomic_file
{
public:
    // Creates the temporary file next to `target` with the permissions a new
    // file would get; is_open() tells whether that worked.
    explicit atomic_file(std::string target);
    ~atomic_file();
    atomic_file(const atomic_file&) = delete;
    atomic_file& operator=(const atomic_file&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // A stdio stream on the file, made on first use (owned by this object).
    FILE* file();
    // Writes all of `size` bytes; false on any failure.
    bool write(const void* data, size_t size);

    // Flushes, syncs, closes and renames over the target; false (the target
    // untouched, the temporary removed) when any step fails.
    bool commit();
    // Drops the temporary file.
    void discard();

    const std::string& get_target() const { return target_; }

private:
    bool close_handles();

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    FILE* file_ = nullptr;
};

} // namespace krel::system
