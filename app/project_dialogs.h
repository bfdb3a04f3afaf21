#pragma once

#include "krel/timing/date_time.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace krel
{

// The pieces of the File menu's project commands that stand on their own:
// the synchronise rate limit, the save-as and dated names, the checks on
// names and paths other servers relay, and the project archive.

// Lets a command through at most once per period of the clock (ms); the
// first call always passes.
class rate_limiter
{
  public:
    explicit rate_limiter(int64_t period_ms, std::function<int64_t()> clock_ms = {});
    bool try_pass();

  private:
    int64_t period_ms_;
    std::function<int64_t()> clock_ms_;
    bool passed_once_ = false;
    int64_t last_ms_ = 0;
};

// ".ovd" appended when the text ".ovd" occurs nowhere in the path.
std::string project_save_path(const std::string& path);

// The project name (its file-name part when it holds ":") followed by
// "_YYYYMMDD_HHMMSS" of the time.
std::string dated_project_name(const std::string& project_name, const timing::date_time& now);

// A name carried by an event from another server must be a plain file name:
// no folder separators, no "..", not empty.
bool is_plain_file_name(const std::string& name);
// A path relayed by another server is taken only when it lies inside the
// project configuration folder (after resolving "." and ".."); relative
// paths count from that folder.
bool is_inside_folder(const std::string& path, const std::string& folder);

// The archive name with ".zip" appended unless its extension is exactly ".zip".
std::string archive_file_name(const std::string& name);
// The archive's member names of the listed files ("a|b" entries split):
// a path under the root loses the root folder; a name that would be
// absolute or hold ".." is left out and logged.
std::vector<std::string> archive_member_names(const std::vector<std::string>& archive_files,
                                              const std::string& root);
// Writes the archive (deflate, sorted, duplicates dropped) of those members,
// read from the root; false when it could not be written.
bool export_archive(const std::string& name, const std::string& root,
                    const std::vector<std::string>& archive_files);

// What switching to another project does around the registry.
struct switch_project_steps
{
    std::function<void()> save_default;           // workspace slot 0 and the default save
    std::function<void()> release_input_devices;
    std::function<void()> relaunch;               // default: restart the program
};
// Writes the project name as the current project and relaunches; without a
// projects directory in the registry it logs an ERROR and the program goes
// on with the current project (false).
bool switch_project(const std::string& project_name, const switch_project_steps& steps);

} // namespace krel
