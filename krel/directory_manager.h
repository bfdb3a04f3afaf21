#pragma once

#include "krel/singleton.h"

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>

namespace krel
{

// The directories registered at start, by number. Paths end with a separator.
enum directory_id : uint32_t
{
    dir_program = 0,
    dir_bin32 = 1, // 32-bit companion programs
    dir_skins = 2,
    dir_fonts = 3,
    dir_effects = 4,
    dir_project = 5,
    dir_project_config = 6,
    dir_content = 7,
    dir_logs = 8,
    dir_models = 9,
    dir_plugins = 10,
    dir_tmp = 11,
    dir_zarn = 12, // Zarn calibration data
    dir_assets = 13,
    dir_data = 16,
    dir_monitoring = 17,
    dir_documentation = 20,
};

// The process-wide table of directories by number. The application registers
// the program's and the current project's directories at start; the media
// import adds its own under fresh numbers from its task threads while others
// read, so the table is locked and paths are handed out as copies.
class directory_manager : public singleton<directory_manager>
{
  public:
    directory_manager() = default;
    virtual ~directory_manager() = default;

    // The registered path, or an empty text for an id that is not registered.
    std::string get_directory(uint32_t id) const;
    // Registers the path under the id, replacing an earlier one.
    void set_directory(uint32_t id, const std::string& path);
    // Registers the path under a fresh id (next_free_id() at that moment,
    // taken under the lock, so two threads never get the same) and returns it.
    uint32_t add_directory(const std::string& path);
    // The largest registered id plus 1, or 0 when nothing is registered.
    uint32_t next_free_id() const;

  private:
    mutable std::shared_mutex mutex_;
    std::map<uint32_t, std::string> directories_;
};

// The directory of the running program (no trailing separator).
std::string get_program_directory();

// The start-up registrations: the program's own directories (skins, fonts and
// assets may come from KREL_SKINS_DIR, KREL_FONTS_DIR and KREL_ASSETS_DIR)
// and the project's, whose sub-directories are created when missing. The
// directories are given without a trailing separator.
void register_startup_directories(const std::string& program_dir, const std::string& project_dir);

} // namespace krel
