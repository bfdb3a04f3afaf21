#pragma once

#include "krel/picture.h"
#include "krel/timing/date_time.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace krel::math
{
class quad;
}
namespace krel::kglui
{
class kglui_interface;
} // namespace krel::kglui

namespace krel::media
{
class media;
class media_library;
class media_system;
} // namespace krel::media

namespace krel
{

// What the project sets up of the media system: the File Manager's built-in
// lists (their selection predicates and extra columns, in their order), one
// icon per media kind and the import directories. Handing them to the media
// library and its view happens where those are built.

// A built-in list: its id, the library's name for it and the property
// columns it adds to its column set.
struct media_list_setup
{
    int32_t id;
    std::string name;
    std::vector<int32_t> columns;
};

// Lists 0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, in that order (also the
// view's list order).
const std::vector<media_list_setup>& built_in_media_lists();

// What the predicates ask of the rest of the program.
struct media_list_context
{
    // The media system's kind of an item (1 image ... 9 EDL, -1 not valid).
    std::function<int32_t(const media::media& item)> kind_of;
    // The kind of the library's entry of a name (-1: none).
    std::function<int32_t(const std::string& name)> entry_kind;
    // The name the preferred-version mapping gives (the name itself when none).
    std::function<std::string(const std::string& name)> preferred_name;
    // Whether the library holds a converted version of the item.
    std::function<bool(const media::media& item)> has_converted_version;
    // Whether the show or the scene graph uses a media name.
    std::function<bool(const std::string& name)> show_uses;
    std::function<bool(const std::string& name)> scene_uses;
    // The current local time.
    std::function<timing::date_time()> now;
};

using media_predicate = std::function<bool(const media::media& item)>;

// The selection predicate of a built-in list; an empty function for an id
// that has none.
media_predicate make_media_list_predicate(int32_t list_id, const media_list_context& context);

// The icon of each media kind from the skin folder, as 64 x 64 RGB; a file
// that cannot be loaded gives a black picture.
inline constexpr int32_t media_icon_size = 64;
picture_rgb8 load_media_icon(const std::string& path);
// Kinds -1, 1 ... 7 with their pictures, in ascending kind order.
std::map<int32_t, picture_rgb8> load_media_icons(const std::string& skin_folder);
// The file name of a kind's icon (empty for a kind without one).
std::string media_icon_file(int32_t kind);

// Directory ids (of the directory registry) the media system imports into.
struct media_import_directories
{
    int32_t base = 5;                   // the project folder
    std::map<int32_t, int32_t> by_kind; // media kind -> directory id
    int32_t temporary = 11;             // "tmp"
};
media_import_directories make_media_import_directories();

// The predicates' questions answered by the library: kinds as items report
// them, the preferred versions, the converted files; the show uses a name
// while the library counts uses of it. The scene graph's answer is given.
media_list_context make_media_list_context(media::media_library& library,
                                           std::function<bool(const std::string& name)> scene_uses);

// What the media system asks of the scene graph; each may be absent (empty
// lists, default quads).
struct media_system_hosts
{
    std::function<std::vector<std::string>()> scene_object_names;
    std::function<std::vector<int32_t>()> scene_object_ids;
    // Asked only for ids the scene names; others get a default quad.
    std::function<math::quad(int32_t)> scene_object_quad;
    std::function<bool(const std::string& name)> scene_uses;
    std::string skin_folder; // the icons
};

// The import directories of the preferences record; again after each load.
void set_media_import_directories(media::media_system& system);
// Shows the media system's page of the settings window: the window, its tab
// 326, and entry 4 of the "Modules" list, whose event (10003414 with 4) goes
// round the UI root to the action that shows the page. Missing items are
// skipped.
void open_media_settings(kglui::kglui_interface& ui);
// Ties the project's media system to the program: host callbacks, import
// and content directories, the kinds' icons, the built-in lists' predicates
// and columns, "All Playback Media" as the current list, and the view's way
// to the settings page.
void init_media_system(media::media_system& system, const media_system_hosts& hosts);

} // namespace krel
