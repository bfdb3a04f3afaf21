// The file browser's places and remembered position, the skin texture
// table's report flags, and the default workspaces with their recall
// fallback.
#include "krel/file_utils.h"
#include "krel/gl/ui/kglui/file_browser_constants.h"
#include "krel/system/system_info.h"
#include "tests/krel/system/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::kglui
{
namespace
{

struct workspace_cell
{
    int place; // 1-based place of the entry in its layout
    int x;
    int y;
    bool shown;
};

struct workspace_row
{
    int64_t id;
    std::array<workspace_cell, 4> layouts;
};

// The four default layouts, an item a row.
const workspace_row default_layouts[] = {
    {10100221, {{{1, 50, 50, false}, {1, 50, 50, false}, {1, 50, 50, false}, {1, 50, 50, false}}}},
    {10113001, {{{2, 50, 50, false}, {2, 50, 50, false}, {2, 50, 50, false}, {2, 50, 50, false}}}},
    {20000037, {{{3, 863, 17, false}, {3, 863, 17, false}, {3, 863, 17, false}, {3, 863, 17, false}}}},
    {20030121, {{{4, 1033, 87, false}, {4, 1033, 87, false}, {21, 1033, 87, false}, {20, 1033, 87, false}}}},
    {20000040, {{{5, 400, 400, false}, {5, 400, 400, false}, {4, 400, 400, false}, {4, 400, 400, false}}}},
    {20001800, {{{6, 122, 87, false}, {6, 122, 87, false}, {5, 122, 87, false}, {5, 122, 87, false}}}},
    {70753101, {{{7, 0, 50, false}, {7, 0, 50, false}, {6, 0, 50, false}, {24, 224, 184, false}}}},
    {10147000, {{{8, 937, 417, false}, {22, 937, 417, false}, {24, 794, 611, true}, {19, 937, 417, false}}}},
    {120215500, {{{9, 600, 400, false}, {8, 600, 400, false}, {7, 600, 400, false}, {6, 600, 400, false}}}},
    {10114000, {{{10, 400, 400, false}, {9, 400, 400, false}, {8, 400, 400, false}, {7, 400, 400, false}}}},
    {120210000, {{{11, 400, 400, false}, {10, 400, 400, false}, {9, 400, 400, false}, {8, 400, 400, false}}}},
    {120200000,
     {{{12, 400, 400, false}, {11, 400, 400, false}, {10, 400, 400, false}, {9, 400, 400, false}}}},
    {10100275, {{{13, 451, 91, false}, {23, 18, 85, true}, {22, 451, 91, false}, {22, 18, 85, false}}}},
    {13, {{{14, 0, 0, false}, {12, 0, 0, false}, {11, 0, 0, false}, {10, 0, 0, false}}}},
    {10003078, {{{15, 308, 173, false}, {21, 308, 173, false}, {23, 234, 611, true}, {18, 308, 173, false}}}},
    {15, {{{16, 1319, 23, true}, {13, 1319, 23, true}, {12, 1319, 23, true}, {11, 1319, 23, true}}}},
    {10003002, {{{17, 526, 54, false}, {14, 526, 54, false}, {13, 526, 54, false}, {12, 526, 54, false}}}},
    {10141002,
     {{{18, 100, 100, false}, {15, 100, 100, false}, {14, 100, 100, false}, {13, 100, 100, false}}}},
    {10003400, {{{19, 0, 0, false}, {16, 0, 0, false}, {15, 0, 0, false}, {14, 0, 0, false}}}},
    {120215001, {{{20, 0, 0, false}, {17, 0, 0, false}, {16, 0, 0, false}, {15, 0, 0, false}}}},
    {120237000,
     {{{21, 927, 131, false}, {18, 927, 131, false}, {17, 927, 131, false}, {16, 927, 131, false}}}},
    {70001, {{{22, 190, 90, false}, {24, 267, 767, true}, {20, 4, 66, true}, {25, 1745, 409, true}}}},
    {8, {{{23, 16, 88, false}, {25, 18, 767, true}, {25, 18, 765, true}, {21, 18, 767, true}}}},
    {20000050, {{{24, 58, 108, true}, {20, 58, 108, false}, {18, 58, 108, false}, {23, 142, 124, true}}}},
    {20003000,
     {{{25, 1322, 108, true}, {19, 535, 184, false}, {19, 535, 184, false}, {17, 535, 184, false}}}},
};

TEST(default_workspaces, the_texts_have_their_lengths_and_read_back_as_the_layouts)
{
    EXPECT_EQ(default_workspaces[0], "<kglui_workspace> </kglui_workspace>");
    const size_t lengths[] = {3409, 3409, 3407, 3414};
    for (int layout = 0; layout < 4; ++layout)
    {
        SCOPED_TRACE(layout + 1);
        const std::string_view text = default_workspaces[size_t(layout + 1)];
        EXPECT_EQ(text.size(), lengths[layout]);
        std::istringstream tokens{std::string(text)};
        std::string token;
        ASSERT_TRUE(tokens >> token);
        EXPECT_EQ(token, "<kglui_workspace>");
        for (int place = 1; place <= 25; ++place)
        {
            const auto* row = std::find_if(std::begin(default_layouts), std::end(default_layouts),
                                           [&](const workspace_row& r)
                                           { return r.layouts[size_t(layout)].place == place; });
            ASSERT_NE(row, std::end(default_layouts));
            const workspace_cell& cell = row->layouts[size_t(layout)];
            std::string tags[6];
            int64_t ids[3];
            int x = 0, y = 0, visible = 0, minimised = 0;
            tokens >> tags[0] >> ids[0] >> x >> y >> tags[1] >> tags[2] >> ids[1] >> visible >> tags[3] >>
                tags[4] >> ids[2] >> minimised >> tags[5];
            ASSERT_TRUE(tokens) << "entry " << place;
            EXPECT_EQ(tags[0], "<widget_pos>");
            EXPECT_EQ(tags[1], "</widget_pos>");
            EXPECT_EQ(tags[2], "<widget_visibility>");
            EXPECT_EQ(tags[3], "</widget_visibility>");
            EXPECT_EQ(tags[4], "<widget_mini>");
            EXPECT_EQ(tags[5], "</widget_mini>");
            for (int64_t id : ids)
                EXPECT_EQ(id, row->id) << "entry " << place;
            EXPECT_EQ(x, cell.x) << row->id;
            EXPECT_EQ(y, cell.y) << row->id;
            EXPECT_EQ(visible, cell.shown ? 1 : 0) << row->id;
            EXPECT_EQ(minimised, 0);
        }
        ASSERT_TRUE(tokens >> token);
        EXPECT_EQ(token, "</kglui_workspace>");
        EXPECT_FALSE(tokens >> token) << "nothing after the layout";
    }
}

TEST(default_workspaces, a_damaged_slot_recalls_its_default)
{
    const std::string stored = "<kglui_workspace> <widget_pos> 15 10 20 </widget_pos> </kglui_workspace> ";
    struct row
    {
        std::string stored;
        int32_t slot;
        std::string recalled;
    };
    const row rows[] = {
        {stored, 2, stored},
        {"  \n" + stored, 3, "  \n" + stored},
        {"", 0, std::string(default_workspaces[0])},
        {"", 1, std::string(default_workspaces[1])},
        {"<kglui_workspace>x </kglui_workspace>", 4, std::string(default_workspaces[4])},
        {"<kglui_work", 2, std::string(default_workspaces[2])},
        {"garbage <kglui_workspace>", 3, std::string(default_workspaces[3])},
        {"garbage", 5, ""},
        {"garbage", -1, ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(workspace_to_recall(r.stored, r.slot), r.recalled)
            << '"' << r.stored << "\" in slot " << r.slot;
    EXPECT_EQ(default_workspace(4), default_workspaces[4]);
    EXPECT_EQ(default_workspace(5), "");
    EXPECT_EQ(default_workspace(-1), "");
}

TEST(file_browser, the_first_opens_centred_and_the_next_where_the_last_one_closed)
{
    ASSERT_EQ(get_file_browser_position(), unset_browser_position);
    // Halves rounded towards zero: 1921 / 2 - 601 / 2 = 960 - 300.
    EXPECT_EQ(place_file_browser(1921, 1081, 601, 401), (browser_position{660, 340}));
    EXPECT_EQ(get_file_browser_position(), (browser_position{660, 340}));
    remember_file_browser_position({25, 70});
    EXPECT_EQ(place_file_browser(1920, 1080, 600, 400), (browser_position{25, 70}));
    EXPECT_EQ(place_file_browser(800, 600, 600, 400), (browser_position{25, 70}))
        << "whatever the root's size";
    // Larger than the root: left of and above it.
    remember_file_browser_position(unset_browser_position);
    EXPECT_EQ(place_file_browser(400, 300, 601, 401), (browser_position{-100, -50}));
    remember_file_browser_position(unset_browser_position);
}

TEST(file_browser, quick_places_and_drive_names)
{
    const test::temp_folder base;
    const std::string project = base / "tour.2024";
    std::filesystem::create_directories(project);
    const std::string before = file_utils::get_current_directory();
    ASSERT_TRUE(file_utils::change_directory(project));
    const std::vector<place_entry> places = quick_places();
    ASSERT_TRUE(file_utils::change_directory(before));
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].name, "Desktop");
    EXPECT_EQ(places[0].path, system::get_desktop_folder());
    EXPECT_EQ(places[0].kind, 0);
    EXPECT_EQ(places[1].name, "Downloads");
    EXPECT_EQ(places[1].path, system::get_downloads_folder());
    EXPECT_EQ(places[1].kind, 1);
    EXPECT_EQ(places[2].name, "Current Project Folder | tour.2024") << "the last component, dot and all";
    EXPECT_EQ(std::filesystem::canonical(places[2].path), std::filesystem::canonical(project));
    EXPECT_EQ(places[2].kind, 2);

    EXPECT_EQ(drive_list_name("", "/"), "Local Disk ( / )");
    EXPECT_EQ(drive_list_name("Media", "/mnt/media/"), "Media ( /mnt/media/ )");
}

TEST(skin_texture_names, a_named_missing_texture_is_reported_once_per_entry)
{
    skin_texture_names().clear(); // skins loaded by other cases register their names too
    register_skin_texture_name(30, 1, "button_free.png");
    register_skin_texture_name(30, 2, "button_hover.png");
    EXPECT_EQ(skin_texture_names().at(121), (std::pair<bool, std::string>{true, "button_free.png"}));
    std::string name;
    EXPECT_TRUE(take_missing_skin_texture_report(30, 1, name));
    EXPECT_EQ(name, "button_free.png");
    name.clear();
    EXPECT_FALSE(take_missing_skin_texture_report(30, 1, name));
    EXPECT_EQ(name, "");
    EXPECT_TRUE(take_missing_skin_texture_report(30, 2, name));
    EXPECT_EQ(name, "button_hover.png");
    EXPECT_FALSE(take_missing_skin_texture_report(31, 1, name)) << "an entry nobody named";
    skin_texture_names().clear();
}

} // namespace
} // namespace krel::kglui
