#pragma once

#include "krel/system/file_structure.h"
#include "krel/timing/date_time.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace krel::file_utils
{

// Joins a folder, a name and an extension (which carries its own dot) with the
// native separator "/". Trailing "\" and "/" of the folder are dropped, since
// paths from project files may use either.
std::string make_path(const std::string& directory, const std::string& name, const std::string& extension = {});
// The text from the last "." to the end, the dot included; empty without a dot.
std::string get_extension(const std::string& path);

// The path as this platform opens it: "\" separators (project files written
// on Windows hold them) become "/".
std::string to_native_path(const std::string& path);

// The process's current directory; empty when it cannot be read.
std::string get_current_directory();

bool file_exists(const std::string& path);
bool directory_exists(const std::string& path);
// True for an existing directory that holds nothing but hidden entries.
bool is_directory_empty(const std::string& path);
bool remove_file(const std::string& path);
// Renames a file or directory; fails when `to` exists.
bool rename_file(const std::string& from, const std::string& to);
bool change_directory(const std::string& path);
// A C file opened with `mode` ("rb", "wb"...); null on failure. The caller closes it.
FILE* open_file(const std::string& path, const char* mode);
// The label of the volume mounted at `path`; empty when there is none.
std::string get_volume_label(const std::string& path);
// A "\\server" path whose server lists shares. This platform lists none.
bool is_server_path(const std::string& path);

struct make_directory_result
{
    int32_t status = 0; // 0 created, 1 already existed, 2 failed
    std::string message;
};
inline constexpr int32_t make_directory_created = 0;
inline constexpr int32_t make_directory_exists = 1;
inline constexpr int32_t make_directory_failed = 2;

make_directory_result make_directory(const std::string& path);
make_directory_result make_directories(const std::string& path, bool recursive);
// The components of a path; a leading separator gives a first piece "/".
std::vector<std::string> split_path(const std::string& path);

// Copies through a temporary file beside `to`, so that a failed copy leaves
// an existing `to` whole.
bool copy_file(const std::string& from, const std::string& to);
bool copy_directory(const std::string& from, const std::string& to);
// Renames without replacing; else copies and deletes the source.
bool move_file(const std::string& from, const std::string& to);
// Moves the entries of `from` into `to`, keeping their folders. A folder that
// exists in both is merged; a file whose name is taken in `to` is not
// replaced: it stays in `from`, is logged, and the result is false.
bool move_directory_contents(const std::string& from, const std::string& to);
// Removes a directory; with `recursive`, its whole tree first. Symbolic links
// are removed, never followed. False when anything, the listing included,
// fails.
bool remove_directory_contents(const std::string& path, bool recursive);

// Kind bits of a listing entry.
inline constexpr uint32_t list_kind_archive = 0x01;
inline constexpr uint32_t list_kind_directory = 0x02;
inline constexpr uint32_t list_kind_hidden = 0x04;
inline constexpr uint32_t list_kind_normal = 0x08;
inline constexpr uint32_t list_kind_system = 0x10;

// Fills `root` with the entries of `directory`: `depth` levels (-1 for all),
// entries whose kind bits meet `kinds`, into each directory's own entry or,
// with `flat`, all into `root` (each directory after its contents). Entries
// come in the file system's order. Symbolic links to directories are listed
// but not entered.
void list_directory(const system::file_structure::ptr& root, const std::string& directory, int32_t depth,
                    uint32_t kinds, bool flat, bool include_hidden);
// The network shares of a "\\server" path; none on this platform.
void list_shares(const system::file_structure::ptr& root, const std::string& path);

// Describes one path; false (and `entry` untouched) when it cannot.
bool get_file_structure(const std::string& path, system::file_structure::ptr& entry);
bool get_directory_structure(const std::string& path, system::file_structure::ptr& entry);

// A file time (100 ns since 1601, UTC) as local calendar time.
timing::date_time file_time_to_date_time(uint64_t file_time);
timing::date_time get_creation_time(const std::string& path);
timing::date_time get_entry_creation_time(const system::file_structure& entry);
timing::date_time get_entry_time(const system::file_structure& entry);
uint64_t get_file_size(const std::string& path);
uint64_t get_write_file_time(const std::string& path);

} // namespace krel::file_utils

namespace krel::system
{

// The path up to its last "/" or "\"; the whole path when it has neither.
std::string get_parent_path(const std::string& path);

} // namespace krel::system
