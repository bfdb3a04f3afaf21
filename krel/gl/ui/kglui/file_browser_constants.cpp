#include "krel/gl/ui/kglui/file_browser_constants.h"

#include "krel/file_utils.h"
#include "krel/system/system_info.h"

#include <cctype>

namespace krel::kglui
{

// Layouts 1 to 4 list the same 25 top containers by id, each with its
// position, whether it is shown, and not minimised.
const std::array<std::string_view, 5> default_workspaces = {
    empty_workspace,
    "<kglui_workspace> "
    "<widget_pos> 10100221 50 50 </widget_pos> <widget_visibility> 10100221 0 </widget_visibility>  "
    "<widget_mini> 10100221 0  </widget_mini> "
    "<widget_pos> 10113001 50 50 </widget_pos> <widget_visibility> 10113001 0 </widget_visibility>  "
    "<widget_mini> 10113001 0  </widget_mini> "
    "<widget_pos> 20000037 863 17 </widget_pos> <widget_visibility> 20000037 0 </widget_visibility>  "
    "<widget_mini> 20000037 0  </widget_mini> "
    "<widget_pos> 20030121 1033 87 </widget_pos> <widget_visibility> 20030121 0 </widget_visibility>  "
    "<widget_mini> 20030121 0  </widget_mini> "
    "<widget_pos> 20000040 400 400 </widget_pos> <widget_visibility> 20000040 0 </widget_visibility>  "
    "<widget_mini> 20000040 0  </widget_mini> "
    "<widget_pos> 20001800 122 87 </widget_pos> <widget_visibility> 20001800 0 </widget_visibility>  "
    "<widget_mini> 20001800 0  </widget_mini> "
    "<widget_pos> 70753101 0 50 </widget_pos> <widget_visibility> 70753101 0 </widget_visibility>  "
    "<widget_mini> 70753101 0  </widget_mini> "
    "<widget_pos> 10147000 937 417 </widget_pos> <widget_visibility> 10147000 0 </widget_visibility>  "
    "<widget_mini> 10147000 0  </widget_mini> "
    "<widget_pos> 120215500 600 400 </widget_pos> <widget_visibility> 120215500 0 </widget_visibility>  "
    "<widget_mini> 120215500 0  </widget_mini> "
    "<widget_pos> 10114000 400 400 </widget_pos> <widget_visibility> 10114000 0 </widget_visibility>  "
    "<widget_mini> 10114000 0  </widget_mini> "
    "<widget_pos> 120210000 400 400 </widget_pos> <widget_visibility> 120210000 0 </widget_visibility>  "
    "<widget_mini> 120210000 0  </widget_mini> "
    "<widget_pos> 120200000 400 400 </widget_pos> <widget_visibility> 120200000 0 </widget_visibility>  "
    "<widget_mini> 120200000 0  </widget_mini> "
    "<widget_pos> 10100275 451 91 </widget_pos> <widget_visibility> 10100275 0 </widget_visibility>  "
    "<widget_mini> 10100275 0  </widget_mini> "
    "<widget_pos> 13 0 0 </widget_pos> <widget_visibility> 13 0 </widget_visibility>  <widget_mini> 13 0  "
    "</widget_mini> "
    "<widget_pos> 10003078 308 173 </widget_pos> <widget_visibility> 10003078 0 </widget_visibility>  "
    "<widget_mini> 10003078 0  </widget_mini> "
    "<widget_pos> 15 1319 23 </widget_pos> <widget_visibility> 15 1 </widget_visibility>  <widget_mini> 15 0 "
    " </widget_mini> "
    "<widget_pos> 10003002 526 54 </widget_pos> <widget_visibility> 10003002 0 </widget_visibility>  "
    "<widget_mini> 10003002 0  </widget_mini> "
    "<widget_pos> 10141002 100 100 </widget_pos> <widget_visibility> 10141002 0 </widget_visibility>  "
    "<widget_mini> 10141002 0  </widget_mini> "
    "<widget_pos> 10003400 0 0 </widget_pos> <widget_visibility> 10003400 0 </widget_visibility>  "
    "<widget_mini> 10003400 0  </widget_mini> "
    "<widget_pos> 120215001 0 0 </widget_pos> <widget_visibility> 120215001 0 </widget_visibility>  "
    "<widget_mini> 120215001 0  </widget_mini> "
    "<widget_pos> 120237000 927 131 </widget_pos> <widget_visibility> 120237000 0 </widget_visibility>  "
    "<widget_mini> 120237000 0  </widget_mini> "
    "<widget_pos> 70001 190 90 </widget_pos> <widget_visibility> 70001 0 </widget_visibility>  <widget_mini> "
    "70001 0  </widget_mini> "
    "<widget_pos> 8 16 88 </widget_pos> <widget_visibility> 8 0 </widget_visibility>  <widget_mini> 8 0  "
    "</widget_mini> "
    "<widget_pos> 20000050 58 108 </widget_pos> <widget_visibility> 20000050 1 </widget_visibility>  "
    "<widget_mini> 20000050 0  </widget_mini> "
    "<widget_pos> 20003000 1322 108 </widget_pos> <widget_visibility> 20003000 1 </widget_visibility>  "
    "<widget_mini> 20003000 0  </widget_mini> "
    "</kglui_workspace>",
    "<kglui_workspace> "
    "<widget_pos> 10100221 50 50 </widget_pos> <widget_visibility> 10100221 0 </widget_visibility>  "
    "<widget_mini> 10100221 0  </widget_mini> "
    "<widget_pos> 10113001 50 50 </widget_pos> <widget_visibility> 10113001 0 </widget_visibility>  "
    "<widget_mini> 10113001 0  </widget_mini> "
    "<widget_pos> 20000037 863 17 </widget_pos> <widget_visibility> 20000037 0 </widget_visibility>  "
    "<widget_mini> 20000037 0  </widget_mini> "
    "<widget_pos> 20030121 1033 87 </widget_pos> <widget_visibility> 20030121 0 </widget_visibility>  "
    "<widget_mini> 20030121 0  </widget_mini> "
    "<widget_pos> 20000040 400 400 </widget_pos> <widget_visibility> 20000040 0 </widget_visibility>  "
    "<widget_mini> 20000040 0  </widget_mini> "
    "<widget_pos> 20001800 122 87 </widget_pos> <widget_visibility> 20001800 0 </widget_visibility>  "
    "<widget_mini> 20001800 0  </widget_mini> "
    "<widget_pos> 70753101 0 50 </widget_pos> <widget_visibility> 70753101 0 </widget_visibility>  "
    "<widget_mini> 70753101 0  </widget_mini> "
    "<widget_pos> 120215500 600 400 </widget_pos> <widget_visibility> 120215500 0 </widget_visibility>  "
    "<widget_mini> 120215500 0  </widget_mini> "
    "<widget_pos> 10114000 400 400 </widget_pos> <widget_visibility> 10114000 0 </widget_visibility>  "
    "<widget_mini> 10114000 0  </widget_mini> "
    "<widget_pos> 120210000 400 400 </widget_pos> <widget_visibility> 120210000 0 </widget_visibility>  "
    "<widget_mini> 120210000 0  </widget_mini> "
    "<widget_pos> 120200000 400 400 </widget_pos> <widget_visibility> 120200000 0 </widget_visibility>  "
    "<widget_mini> 120200000 0  </widget_mini> "
    "<widget_pos> 13 0 0 </widget_pos> <widget_visibility> 13 0 </widget_visibility>  <widget_mini> 13 0  "
    "</widget_mini> "
    "<widget_pos> 15 1319 23 </widget_pos> <widget_visibility> 15 1 </widget_visibility>  <widget_mini> 15 0 "
    " </widget_mini> "
    "<widget_pos> 10003002 526 54 </widget_pos> <widget_visibility> 10003002 0 </widget_visibility>  "
    "<widget_mini> 10003002 0  </widget_mini> "
    "<widget_pos> 10141002 100 100 </widget_pos> <widget_visibility> 10141002 0 </widget_visibility>  "
    "<widget_mini> 10141002 0  </widget_mini> "
    "<widget_pos> 10003400 0 0 </widget_pos> <widget_visibility> 10003400 0 </widget_visibility>  "
    "<widget_mini> 10003400 0  </widget_mini> "
    "<widget_pos> 120215001 0 0 </widget_pos> <widget_visibility> 120215001 0 </widget_visibility>  "
    "<widget_mini> 120215001 0  </widget_mini> "
    "<widget_pos> 120237000 927 131 </widget_pos> <widget_visibility> 120237000 0 </widget_visibility>  "
    "<widget_mini> 120237000 0  </widget_mini> "
    "<widget_pos> 20003000 535 184 </widget_pos> <widget_visibility> 20003000 0 </widget_visibility>  "
    "<widget_mini> 20003000 0  </widget_mini> "
    "<widget_pos> 20000050 58 108 </widget_pos> <widget_visibility> 20000050 0 </widget_visibility>  "
    "<widget_mini> 20000050 0  </widget_mini> "
    "<widget_pos> 10003078 308 173 </widget_pos> <widget_visibility> 10003078 0 </widget_visibility>  "
    "<widget_mini> 10003078 0  </widget_mini> "
    "<widget_pos> 10147000 937 417 </widget_pos> <widget_visibility> 10147000 0 </widget_visibility>  "
    "<widget_mini> 10147000 0  </widget_mini> "
    "<widget_pos> 10100275 18 85 </widget_pos> <widget_visibility> 10100275 1 </widget_visibility>  "
    "<widget_mini> 10100275 0  </widget_mini> "
    "<widget_pos> 70001 267 767 </widget_pos> <widget_visibility> 70001 1 </widget_visibility>  "
    "<widget_mini> 70001 0  </widget_mini> "
    "<widget_pos> 8 18 767 </widget_pos> <widget_visibility> 8 1 </widget_visibility>  <widget_mini> 8 0  "
    "</widget_mini> "
    "</kglui_workspace>",
    "<kglui_workspace> "
    "<widget_pos> 10100221 50 50 </widget_pos> <widget_visibility> 10100221 0 </widget_visibility>  "
    "<widget_mini> 10100221 0  </widget_mini> "
    "<widget_pos> 10113001 50 50 </widget_pos> <widget_visibility> 10113001 0 </widget_visibility>  "
    "<widget_mini> 10113001 0  </widget_mini> "
    "<widget_pos> 20000037 863 17 </widget_pos> <widget_visibility> 20000037 0 </widget_visibility>  "
    "<widget_mini> 20000037 0  </widget_mini> "
    "<widget_pos> 20000040 400 400 </widget_pos> <widget_visibility> 20000040 0 </widget_visibility>  "
    "<widget_mini> 20000040 0  </widget_mini> "
    "<widget_pos> 20001800 122 87 </widget_pos> <widget_visibility> 20001800 0 </widget_visibility>  "
    "<widget_mini> 20001800 0  </widget_mini> "
    "<widget_pos> 70753101 0 50 </widget_pos> <widget_visibility> 70753101 0 </widget_visibility>  "
    "<widget_mini> 70753101 0  </widget_mini> "
    "<widget_pos> 120215500 600 400 </widget_pos> <widget_visibility> 120215500 0 </widget_visibility>  "
    "<widget_mini> 120215500 0  </widget_mini> "
    "<widget_pos> 10114000 400 400 </widget_pos> <widget_visibility> 10114000 0 </widget_visibility>  "
    "<widget_mini> 10114000 0  </widget_mini> "
    "<widget_pos> 120210000 400 400 </widget_pos> <widget_visibility> 120210000 0 </widget_visibility>  "
    "<widget_mini> 120210000 0  </widget_mini> "
    "<widget_pos> 120200000 400 400 </widget_pos> <widget_visibility> 120200000 0 </widget_visibility>  "
    "<widget_mini> 120200000 0  </widget_mini> "
    "<widget_pos> 13 0 0 </widget_pos> <widget_visibility> 13 0 </widget_visibility>  <widget_mini> 13 0  "
    "</widget_mini> "
    "<widget_pos> 15 1319 23 </widget_pos> <widget_visibility> 15 1 </widget_visibility>  <widget_mini> 15 0 "
    " </widget_mini> "
    "<widget_pos> 10003002 526 54 </widget_pos> <widget_visibility> 10003002 0 </widget_visibility>  "
    "<widget_mini> 10003002 0  </widget_mini> "
    "<widget_pos> 10141002 100 100 </widget_pos> <widget_visibility> 10141002 0 </widget_visibility>  "
    "<widget_mini> 10141002 0  </widget_mini> "
    "<widget_pos> 10003400 0 0 </widget_pos> <widget_visibility> 10003400 0 </widget_visibility>  "
    "<widget_mini> 10003400 0  </widget_mini> "
    "<widget_pos> 120215001 0 0 </widget_pos> <widget_visibility> 120215001 0 </widget_visibility>  "
    "<widget_mini> 120215001 0  </widget_mini> "
    "<widget_pos> 120237000 927 131 </widget_pos> <widget_visibility> 120237000 0 </widget_visibility>  "
    "<widget_mini> 120237000 0  </widget_mini> "
    "<widget_pos> 20000050 58 108 </widget_pos> <widget_visibility> 20000050 0 </widget_visibility>  "
    "<widget_mini> 20000050 0  </widget_mini> "
    "<widget_pos> 20003000 535 184 </widget_pos> <widget_visibility> 20003000 0 </widget_visibility>  "
    "<widget_mini> 20003000 0  </widget_mini> "
    "<widget_pos> 70001 4 66 </widget_pos> <widget_visibility> 70001 1 </widget_visibility>  <widget_mini> "
    "70001 0  </widget_mini> "
    "<widget_pos> 20030121 1033 87 </widget_pos> <widget_visibility> 20030121 0 </widget_visibility>  "
    "<widget_mini> 20030121 0  </widget_mini> "
    "<widget_pos> 10100275 451 91 </widget_pos> <widget_visibility> 10100275 0 </widget_visibility>  "
    "<widget_mini> 10100275 0  </widget_mini> "
    "<widget_pos> 10003078 234 611 </widget_pos> <widget_visibility> 10003078 1 </widget_visibility>  "
    "<widget_mini> 10003078 0  </widget_mini> "
    "<widget_pos> 10147000 794 611 </widget_pos> <widget_visibility> 10147000 1 </widget_visibility>  "
    "<widget_mini> 10147000 0  </widget_mini> "
    "<widget_pos> 8 18 765 </widget_pos> <widget_visibility> 8 1 </widget_visibility>  <widget_mini> 8 0  "
    "</widget_mini> "
    "</kglui_workspace>",
    "<kglui_workspace> "
    "<widget_pos> 10100221 50 50 </widget_pos> <widget_visibility> 10100221 0 </widget_visibility>  "
    "<widget_mini> 10100221 0  </widget_mini> "
    "<widget_pos> 10113001 50 50 </widget_pos> <widget_visibility> 10113001 0 </widget_visibility>  "
    "<widget_mini> 10113001 0  </widget_mini> "
    "<widget_pos> 20000037 863 17 </widget_pos> <widget_visibility> 20000037 0 </widget_visibility>  "
    "<widget_mini> 20000037 0  </widget_mini> "
    "<widget_pos> 20000040 400 400 </widget_pos> <widget_visibility> 20000040 0 </widget_visibility>  "
    "<widget_mini> 20000040 0  </widget_mini> "
    "<widget_pos> 20001800 122 87 </widget_pos> <widget_visibility> 20001800 0 </widget_visibility>  "
    "<widget_mini> 20001800 0  </widget_mini> "
    "<widget_pos> 120215500 600 400 </widget_pos> <widget_visibility> 120215500 0 </widget_visibility>  "
    "<widget_mini> 120215500 0  </widget_mini> "
    "<widget_pos> 10114000 400 400 </widget_pos> <widget_visibility> 10114000 0 </widget_visibility>  "
    "<widget_mini> 10114000 0  </widget_mini> "
    "<widget_pos> 120210000 400 400 </widget_pos> <widget_visibility> 120210000 0 </widget_visibility>  "
    "<widget_mini> 120210000 0  </widget_mini> "
    "<widget_pos> 120200000 400 400 </widget_pos> <widget_visibility> 120200000 0 </widget_visibility>  "
    "<widget_mini> 120200000 0  </widget_mini> "
    "<widget_pos> 13 0 0 </widget_pos> <widget_visibility> 13 0 </widget_visibility>  <widget_mini> 13 0  "
    "</widget_mini> "
    "<widget_pos> 15 1319 23 </widget_pos> <widget_visibility> 15 1 </widget_visibility>  <widget_mini> 15 0 "
    " </widget_mini> "
    "<widget_pos> 10003002 526 54 </widget_pos> <widget_visibility> 10003002 0 </widget_visibility>  "
    "<widget_mini> 10003002 0  </widget_mini> "
    "<widget_pos> 10141002 100 100 </widget_pos> <widget_visibility> 10141002 0 </widget_visibility>  "
    "<widget_mini> 10141002 0  </widget_mini> "
    "<widget_pos> 10003400 0 0 </widget_pos> <widget_visibility> 10003400 0 </widget_visibility>  "
    "<widget_mini> 10003400 0  </widget_mini> "
    "<widget_pos> 120215001 0 0 </widget_pos> <widget_visibility> 120215001 0 </widget_visibility>  "
    "<widget_mini> 120215001 0  </widget_mini> "
    "<widget_pos> 120237000 927 131 </widget_pos> <widget_visibility> 120237000 0 </widget_visibility>  "
    "<widget_mini> 120237000 0  </widget_mini> "
    "<widget_pos> 20003000 535 184 </widget_pos> <widget_visibility> 20003000 0 </widget_visibility>  "
    "<widget_mini> 20003000 0  </widget_mini> "
    "<widget_pos> 10003078 308 173 </widget_pos> <widget_visibility> 10003078 0 </widget_visibility>  "
    "<widget_mini> 10003078 0  </widget_mini> "
    "<widget_pos> 10147000 937 417 </widget_pos> <widget_visibility> 10147000 0 </widget_visibility>  "
    "<widget_mini> 10147000 0  </widget_mini> "
    "<widget_pos> 20030121 1033 87 </widget_pos> <widget_visibility> 20030121 0 </widget_visibility>  "
    "<widget_mini> 20030121 0  </widget_mini> "
    "<widget_pos> 8 18 767 </widget_pos> <widget_visibility> 8 1 </widget_visibility>  <widget_mini> 8 0  "
    "</widget_mini> "
    "<widget_pos> 10100275 18 85 </widget_pos> <widget_visibility> 10100275 0 </widget_visibility>  "
    "<widget_mini> 10100275 0  </widget_mini> "
    "<widget_pos> 20000050 142 124 </widget_pos> <widget_visibility> 20000050 1 </widget_visibility>  "
    "<widget_mini> 20000050 0  </widget_mini> "
    "<widget_pos> 70753101 224 184 </widget_pos> <widget_visibility> 70753101 0 </widget_visibility>  "
    "<widget_mini> 70753101 0  </widget_mini> "
    "<widget_pos> 70001 1745 409 </widget_pos> <widget_visibility> 70001 1 </widget_visibility>  "
    "<widget_mini> 70001 0  </widget_mini> "
    "</kglui_workspace>"};

std::string_view default_workspace(int32_t slot)
{
    // Unsigned: a negative slot is out of range too.
    return static_cast<uint32_t>(slot) < default_workspaces.size() ? default_workspaces[size_t(slot)]
                                                                   : std::string_view();
}

std::string_view workspace_to_recall(std::string_view stored, int32_t slot)
{
    size_t begin = 0;
    while (begin < stored.size() && std::isspace(static_cast<unsigned char>(stored[begin])))
        ++begin;
    size_t end = begin;
    while (end < stored.size() && !std::isspace(static_cast<unsigned char>(stored[end])))
        ++end;
    if (stored.substr(begin, end - begin) == workspace_open_tag)
        return stored;
    return default_workspace(slot);
}

std::string drive_list_name(const std::string& volume_name, const std::string& root_path)
{
    return (volume_name.empty() ? std::string(local_disk_name) : volume_name) + " ( " + root_path + " )";
}

std::vector<place_entry> quick_places()
{
    std::vector<place_entry> places;
    places.push_back({std::string(desktop_place_name), system::get_desktop_folder(), desktop_place});
    places.push_back({std::string(downloads_place_name), system::get_downloads_folder(), downloads_place});
    const std::string current = file_utils::get_current_directory();
    const std::vector<std::string> components = file_utils::split_path(current);
    places.push_back({std::string(current_project_folder_place_name) + " | " +
                          (components.empty() ? std::string() : components.back()),
                      current, current_project_folder_place});
    return places;
}

std::vector<place_entry>& file_dialog_bookmarks()
{
    static std::vector<place_entry> bookmarks;
    return bookmarks;
}

namespace
{

browser_position remembered_browser_position = unset_browser_position;

} // namespace

browser_position place_file_browser(int32_t root_width, int32_t root_height, int32_t browser_width,
                                    int32_t browser_height)
{
    if (remembered_browser_position == unset_browser_position)
        remembered_browser_position = {root_width / 2 - browser_width / 2,
                                       root_height / 2 - browser_height / 2};
    return remembered_browser_position;
}

void remember_file_browser_position(browser_position position)
{
    remembered_browser_position = position;
}

browser_position get_file_browser_position()
{
    return remembered_browser_position;
}

std::map<int32_t, std::pair<bool, std::string>>& skin_texture_names()
{
    static std::map<int32_t, std::pair<bool, std::string>> names;
    return names;
}

void register_skin_texture_name(int32_t type, int32_t state, const std::string& name)
{
    // The first registration holds: a reload must not make a reported
    // missing texture report again.
    skin_texture_names().try_emplace(skin_texture_key(type, state), true, name);
}

bool take_missing_skin_texture_report(int32_t type, int32_t state, std::string& name)
{
    auto& names = skin_texture_names();
    const auto found = names.find(skin_texture_key(type, state));
    if (found == names.end() || !found->second.first)
        return false;
    found->second.first = false;
    name = found->second.second;
    return true;
}

} // namespace krel::kglui
