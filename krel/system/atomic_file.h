#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace krel::system
{

// A file written beside its target and put in its place only once complete,
// so a failed or interrupted save leaves the previous file whole. The bytes
// are synced to the disk before the rename and the folder after it. Without
// commit() or finish() the temporary file is removed when the object goes.
class atomic_file
{
public:
    // Creates a temporary file of a fresh name next to `target` with the
    // permissions a new file would get; is_open() tells whether that worked.
    explicit atomic_file(std::string target);
    // Writes under the given temporary name (a leftover of that name is
    // replaced), for saves whose temporaries others must recognise.
    atomic_file(std::string target, std::string temporary);
    ~atomic_file();
    atomic_file(const atomic_file&) = delete;
    atomic_file& operator=(const atomic_file&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // A stdio stream on the file, made on first use (owned by this object).
    FILE* file();
    // Writes all of `size` bytes; false on any failure.
    bool write(const void* data, size_t size);

    // Flushes, syncs and closes the file and leaves it under its temporary
    // name for replace_file(): a save of several files puts each in place
    // only once all of them are written. False (the temporary removed) when
    // any step fails.
    bool finish();
    // finish(), then replace_file(): false (the target untouched, the
    // temporary removed) when any step fails.
    bool commit();
    // Drops the temporary file (not one that finish() handed over).
    void discard();

    const std::string& get_target() const { return target_; }
    const std::string& get_temporary() const { return temporary_; }

private:
    bool close_handles();

    std::string target_;
    std::string temporary_;
    // Whether this object still removes the temporary when it goes.
    bool owns_temporary_ = false;
    int fd_ = -1;
    FILE* file_ = nullptr;
};

enum class replace_result
{
    replaced,
    // There was no temporary file to put in place.
    no_temporary,
    // The rename failed: the target is as it was.
    failed
};

// Puts a complete temporary file in place of `target` by one rename in the
// same folder, then syncs the folder: at every moment, a crash included, the
// target names either the whole previous file or the whole new one. With
// `backup` given and a previous target there, the previous bytes first get a
// second name in the temporary's folder (keep_aside, four random letters and
// digits), which is removed once the new file stands; *backup names it (empty
// when none was made).
replace_result replace_file(const std::string& temporary, const std::string& target, std::string* backup = nullptr);

// Keeps the present bytes of `path` under another name in its folder, never
// replacing a file there: with `may_link` a second name for the same bytes
// (a hard link, nothing copied) where the file system has them, else a copy
// synced to the disk. `next_name` gives the file names to try (default: four
// random letters and digits; an empty name ends the tries); up to 100 are
// tried. The new path, or empty.
std::string keep_aside(const std::string& path, bool may_link,
                       const std::function<std::string()>& next_name = {});

// Syncs the folder that holds `path`, so that names made, renamed or removed
// in it last through a power loss.
bool sync_folder_of(const std::string& path);

} // namespace krel::system
