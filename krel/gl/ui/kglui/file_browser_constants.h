#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace krel::kglui
{

// The file browser's labels.
inline constexpr std::string_view file_browser_view_name = "File browser";
inline constexpr std::string_view folder_tree_view_name = "Folder tree"; // also the folder tree's caption
inline constexpr std::string_view bookmarks_caption = "Bookmarks";
// The list of drives, and the place above the root of a local drive.
inline constexpr std::string_view computer_place_name = "Computer";
// The place above the root of a network path.
inline constexpr std::string_view network_place_name = "Network";
inline constexpr std::string_view local_disk_name = "Local Disk";
inline constexpr std::string_view desktop_place_name = "Desktop";
inline constexpr std::string_view downloads_place_name = "Downloads";
inline constexpr std::string_view current_project_folder_place_name = "Current Project Folder";

// A place of the quick-place list or of the bookmarks.
struct place_entry
{
    std::string name;
    std::string path;
    int32_t kind = 0;
};

// The kinds of the quick places.
enum place_kind : int32_t
{
    desktop_place = 0,
    downloads_place = 1,
    current_project_folder_place = 2,
};

// The quick places, made each time: the user's desktop and downloads folders,
// then the current folder, labelled "Current Project Folder | " and its last
// component.
std::vector<place_entry> quick_places();

// A drive in the list of drives: its volume name ("Local Disk" without one),
// " ( ", its root path and " )".
std::string drive_list_name(const std::string& volume_name, const std::string& root_path);

// The bookmarks of every file browser, for the whole run; the toolkit's
// settings read and write them. UI thread only.
std::vector<place_entry>& file_dialog_bookmarks();

// Where file browsers open: the first centred on the root window (halves
// rounded towards zero), every later one where the last one was closed.
struct browser_position
{
    int32_t x = -1;
    int32_t y = -1;
    bool operator==(const browser_position&) const = default;
};
inline constexpr browser_position unset_browser_position{-1, -1};

// A browser being made: the remembered position, or, when none is, the
// centred one, which is remembered. UI thread only.
browser_position place_file_browser(int32_t root_width, int32_t root_height, int32_t browser_width,
                                    int32_t browser_height);
// A browser being destroyed at this position.
void remember_file_browser_position(browser_position position);
browser_position get_file_browser_position();

// The skin's texture names by 4 × skin type + state, each with a flag that
// stays true until a missing texture of that name has been reported. The
// skin fills it as it loads its textures; the first name of a key holds for
// the whole run. UI thread only.
inline constexpr int32_t skin_texture_key(int32_t type, int32_t state)
{
    return 4 * type + state;
}
std::map<int32_t, std::pair<bool, std::string>>& skin_texture_names();
void register_skin_texture_name(int32_t type, int32_t state, const std::string& name);
// True, with the texture's name, the first time a named texture of (type,
// state) is reported missing; false for later times and unnamed entries.
bool take_missing_skin_texture_report(int32_t type, int32_t state, std::string& name);

// The drawing colours of labels and sliders: the alternating row colours of
// lists and tables (red, green, blue, alpha).
inline constexpr std::array<double, 4> label_widget_color{0.1176, 0.1176, 0.1176, 1.0};
inline constexpr std::array<double, 4> slider_widget_color{0.1764, 0.1764, 0.1764, 1.0};

// Workspaces. Slot 0 is the project's layout, slots 1 to 4 the product's
// named layouts; each default lists top containers by id with their
// position, visibility and minimised flag.
inline constexpr std::string_view workspace_open_tag = "<kglui_workspace>";
inline constexpr std::string_view empty_workspace = "<kglui_workspace> </kglui_workspace>";
extern const std::array<std::string_view, 5> default_workspaces;

// The default of a slot; empty for a slot outside 0 to 4.
std::string_view default_workspace(int32_t slot);
// What recalling slot `slot` applies: the stored text when its first token is
// "<kglui_workspace>", else the slot's default.
std::string_view workspace_to_recall(std::string_view stored, int32_t slot);

} // namespace krel::kglui
