#pragma once

#include "krel/media/conversion_params.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace krel::media
{

// Names of the media system preferences element and its keys. The element's
// writer and reader belong to the media library; "mp4_pre_convert",
// "no_auto_load_3d_models" and "monitored_directory" are only read.
namespace media_system_preference_keys
{
inline constexpr std::string_view media_system_preferences = "media_system_preferences";
inline constexpr std::string_view import_base_directory = "import_base_directory";
inline constexpr std::string_view prefered_import_directory = "prefered_import_directory";
inline constexpr std::string_view tmp_directory = "tmp_directory";
inline constexpr std::string_view preferred_pattern = "preferred_pattern";
inline constexpr std::string_view image_sequence_enabled = "image_sequence_enabled";
inline constexpr std::string_view preferred_media = "preferred_media";
inline constexpr std::string_view prefer_latest_media = "prefer_latest_media";
inline constexpr std::string_view auto_load_3d_models = "auto_load_3d_models";
inline constexpr std::string_view auto_convert = "auto_convert";
inline constexpr std::string_view auto_delete = "auto_delete";
inline constexpr std::string_view mp4_pre_convert = "mp4_pre_convert";
inline constexpr std::string_view force_legacy_conversion = "force_legacy_conversion";
inline constexpr std::string_view watch_folder_parameters = "watch_folder_parameters";
inline constexpr std::string_view conversion_parameters = "conversion_parameters";
inline constexpr std::string_view split_obj_id = "split_obj_id";
// Older keys: "auto_load_3d_models" inverted, and a value read and dropped.
inline constexpr std::string_view no_auto_load_3d_models = "no_auto_load_3d_models";
inline constexpr std::string_view monitored_directory = "monitored_directory";

// The watch-folder settings' children.
inline constexpr std::string_view conflict_preference = "conflict_preference";
inline constexpr std::string_view watch_frequency = "watch_frequency";
inline constexpr std::string_view watch_pause = "watch_pause";
inline constexpr std::string_view watch_directory = "watch_directory";
inline constexpr std::string_view selected_playlist = "selected_playlist";

// The address list's literal tag.
inline constexpr std::string_view ip_addr_ex_tag = "<ip_addr_ex>";
} // namespace media_system_preference_keys

// A directory identifier of the directory registry that names none.
inline constexpr uint32_t no_directory_id = 4294967295u;

// What an import does when the media exists already.
enum watch_conflict_preference : int32_t
{
    conflict_ask = 0,
    conflict_overwrite = 1,
    conflict_keep_existing = 2,
};

struct watch_folder_parameters
{
    int32_t conflict_preference = conflict_ask;
    int32_t watch_frequency = 5; // minutes between checks
    bool watch_pause = true;     // the view's "Enable Watch Folder" shows the opposite
    std::string watch_directory;
    int32_t selected_playlist = -1; // the playlist receiving imports; -1 none

    // The five field elements (the inner part of the nested element).
    void write(std::ostream& os) const;
    // Reads "<watch_folder_parameters>" and its fields with the tag reader;
    // nothing when the next element has another name.
    void read(std::istream& is);
};

// The media system's preferences for importing, converting and watching
// media.
struct media_system_preferences
{
    std::vector<int32_t> monitored_directories{7, 9, 10, 17, 16}; // not saved
    uint32_t import_base_directory = no_directory_id;
    std::map<int32_t, uint32_t> prefered_import_directory; // key -> directory identifier
    uint32_t tmp_directory = no_directory_id;
    std::vector<std::string> ip_addr_ex;               // IP addresses
    std::vector<std::string> extra_excluded_addresses; // not saved
    std::string preferred_pattern = "_v";              // the text before a version number
    bool image_sequence_enabled = true;
    bool preferred_media = false;     // versioning
    bool prefer_latest_media = false; // promote the latest version
    bool auto_load_3d_models = true;  // refresh the model library after an import
    bool auto_convert = true;
    bool auto_delete = false; // delete the original once converted
    bool mp4_pre_convert = false;
    bool force_legacy_conversion = false;
    krel::media::watch_folder_parameters watch_folder;
    conversion_params conversion_parameters;
    int32_t split_obj_id = -1; // copied into a conversion's "split_id"

    // The <media_system_preferences> element; reading changes the fields
    // present (the directory map and the address list are emptied first).
    void write(std::ostream& os) const;
    void read(std::istream& is);

    // Stores the version marker unless it is empty or holds a character that
    // is special in file names or the shell (logged, false).
    bool set_preferred_pattern(const std::string& text);
    // The conversion defaults, their performance share taken from the
    // configuration first.
    conversion_params& get_conversion_params();
    void set_import_base_directory(uint32_t id) { import_base_directory = id; }
    void set_preferred_import_directory(int32_t kind, uint32_t id) { prefered_import_directory[kind] = id; }
    // -1 when the kind has none.
    int32_t get_preferred_import_directory(int32_t kind) const;
    void set_tmp_directory(uint32_t id) { tmp_directory = id; }
    std::vector<std::string> get_excluded_addresses() const;
};

} // namespace krel::media
