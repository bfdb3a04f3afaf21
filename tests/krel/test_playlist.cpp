#include "krel/krel_assert.h"
#include "krel/playlist.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace krel
{
namespace
{
class playlist_test : public test::log_capture
{
};

std::vector<std::string> names_of(const std::vector<playlist>& lists)
{
    std::vector<std::string> names;
    for (const auto& p : lists)
        names.push_back(p.name);
    return names;
}

TEST_F(playlist_test, fresh_interface_and_creation_names_and_ids)
{
    playlist_interface lists;
    EXPECT_EQ(lists.current_playlist, 500);
    EXPECT_EQ(lists.next_playlist_id, 1);
    EXPECT_EQ(names_of(lists.predefined_cue_playlists),
              (std::vector<std::string>{"All", "Recently Added", "Used", "Unused"}));
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(lists.predefined_cue_playlists[size_t(k)].id, 500 + k);
        EXPECT_FALSE(lists.predefined_cue_playlists[size_t(k)].is_user_playlist);
        EXPECT_EQ(lists.get_playlist(500 + k), &lists.predefined_cue_playlists[size_t(k)]);
    }
    EXPECT_EQ(lists.get_current_playlist()->name, "All");

    playlist* first = lists.create_playlist("");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "Playlist 1");
    EXPECT_EQ(first->id, 1);
    EXPECT_TRUE(first->is_user_playlist);
    playlist* second = lists.create_playlist("");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name, "Playlist 2");
    EXPECT_EQ(lists.get_playlist(1), second);
    EXPECT_EQ(lists.create_playlist("Show")->name, "Show");
    EXPECT_EQ(lists.next_playlist_id, 4);
    EXPECT_EQ(lists.get_playlist(3), nullptr);
    EXPECT_EQ(lists.get_playlist(499), nullptr);
    EXPECT_EQ(lists.get_playlist(504), nullptr);
    EXPECT_EQ(lists.get_playlist(-1), nullptr);

    EXPECT_EQ(lists.add_predefined_playlist("Too low", 503), nullptr);
    playlist* added = lists.add_predefined_playlist("Default Cues", 504);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(lists.get_playlist(504)->name, "Default Cues");
}

TEST_F(playlist_test, the_500_limit_refuses_but_the_counter_still_grows)
{
    playlist_interface lists;
    for (int k = 0; k < 500; ++k)
        ASSERT_NE(lists.create_playlist("p"), nullptr);
    EXPECT_EQ(lists.next_playlist_id, 501);
    EXPECT_EQ(lists.create_playlist(""), nullptr);
    EXPECT_EQ(lists.create_playlist("named"), nullptr);
    EXPECT_EQ(lists.duplicate_playlist(lists.cue_playlists[0]), nullptr);
    EXPECT_EQ(lists.next_playlist_id, 504);
    EXPECT_EQ(lists.cue_playlists.size(), 500u);
}

TEST_F(playlist_test, duplicate_copies_items_under_a_new_id)
{
    playlist_interface lists;
    lists.next_playlist_id = 3;
    playlist* show = lists.create_playlist("Show A");
    show->items.emplace_back("cue a", 1);
    show->items.emplace_back("cue b", 2);
    playlist* copy = lists.duplicate_playlist(lists.cue_playlists[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name, "Copy of Show A");
    EXPECT_EQ(copy->id, 4);
    ASSERT_EQ(copy->items.size(), 2u);
    EXPECT_EQ(copy->items[1].name, "cue b");
    EXPECT_EQ(copy->items[1].id, 2);
}

TEST_F(playlist_test, selection_after_each_kind_of_delete)
{
    struct case_t
    {
        const char* what;
        int32_t selection;
        bool by_id;
        int32_t id; // by id: which playlist goes
        int32_t expected;
    };
    // Three user playlists with ids 1, 2, 3 at positions 0, 1, 2.
    const case_t cases[] = {
        {"by id, before the selected one", 2, true, 1, 1},
        {"by id, after the selected one", 0, true, 3, 0},
        {"by id, the selected last one", 2, true, 3, 1},
        {"by id, a predefined selection stays", 502, true, 2, 502},
        {"by id, unknown id", 1, true, 99, 1},
        {"current, in the middle", 1, false, 0, 1},
        {"current, the last one", 2, false, 0, 1},
        {"current, predefined selected: nothing", 501, false, 0, 501},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        playlist_interface lists;
        lists.create_playlist("a");
        lists.create_playlist("b");
        lists.create_playlist("c");
        lists.current_playlist = c.selection;
        const std::string selected = lists.get_current_playlist()->name;
        if (c.by_id)
            lists.delete_playlist(c.id);
        else
            lists.delete_current_playlist();
        EXPECT_EQ(lists.current_playlist, c.expected);
        if (c.by_id && c.id == 1)
        {
            EXPECT_EQ(lists.get_current_playlist()->name, selected);
        }
    }
    playlist_interface only;
    only.create_playlist("only");
    only.current_playlist = 0;
    only.delete_playlist(1);
    EXPECT_EQ(only.current_playlist, 500);
    only.create_playlist("again");
    only.current_playlist = 0;
    only.delete_current_playlist();
    EXPECT_EQ(only.current_playlist, 500);

    playlist_interface selecting;
    selecting.create_playlist("a");
    selecting.create_playlist("b");
    selecting.select_playlist(2);
    EXPECT_EQ(selecting.current_playlist, 1);
    selecting.select_playlist(77);
    EXPECT_EQ(selecting.current_playlist, 1);
    selecting.clear_user_playlists();
    EXPECT_EQ(selecting.current_playlist, 500);
    EXPECT_EQ(selecting.next_playlist_id, 3);
}

TEST_F(playlist_test, find_playlist_searches_user_playlists_first)
{
    playlist_interface lists;
    EXPECT_EQ(lists.find_playlist("All"), &lists.predefined_cue_playlists[0]);
    lists.create_playlist("All");
    EXPECT_EQ(lists.find_playlist("All"), &lists.cue_playlists[0]);
    EXPECT_EQ(lists.find_playlist("all"), nullptr);
}

TEST_F(playlist_test, text_form_matches_the_hand_written_form_and_reads_back)
{
    playlist_interface lists;
    lists.create_playlist("A < B & C\nD");
    lists.cue_playlists[0].items.emplace_back("x", 4);
    lists.cue_playlists[0].items.back().picture.reset(2, 2);
    lists.cue_playlists[0].items.emplace_back("y&z", 7);
    lists.cue_playlists[0].items.back().valid = false;
    lists.current_playlist = 0;
    std::ostringstream os;
    os << lists;
    const std::string expected = "<media_playlist_interface>\n"
                                 "<current_playlist>\n0\n</current_playlist>\n"
                                 "<next_playlist_id>\n2\n</next_playlist_id>\n"
                                 "<media_playlist_interface_item>\n"
                                 "<media_playlist>\n"
                                 "<id>\n1\n</id>\n"
                                 "<name>\nA &lt; B &amp; C&#xA;D\n</name>\n"
                                 "<media_playlist_item_param>\n"
                                 "<media_playlist_item_name>\nx\n</media_playlist_item_name>\n"
                                 "<media_playlist_item_id>\n4\n</media_playlist_item_id>\n"
                                 "<media_playlist_item_valid>\n1\n</media_playlist_item_valid>\n"
                                 "</media_playlist_item_param>\n"
                                 "<media_playlist_item_param>\n"
                                 "<media_playlist_item_name>\ny&amp;z\n</media_playlist_item_name>\n"
                                 "<media_playlist_item_id>\n7\n</media_playlist_item_id>\n"
                                 "<media_playlist_item_valid>\n0\n</media_playlist_item_valid>\n"
                                 "</media_playlist_item_param>\n"
                                 "</media_playlist>\n"
                                 "\n</media_playlist_interface_item>\n"
                                 "</media_playlist_interface>\n";
    EXPECT_EQ(os.str(), expected);

    const uint64_t reports = assertion_report_count();
    playlist_interface back;
    back.create_playlist("dropped");
    std::istringstream is(os.str());
    is >> back;
    EXPECT_EQ(assertion_report_count(), reports);
    ASSERT_EQ(back.cue_playlists.size(), 1u);
    const playlist& read = back.cue_playlists[0];
    EXPECT_EQ(read.name, "A < B & C\nD");
    EXPECT_TRUE(read.is_user_playlist);
    ASSERT_EQ(read.items.size(), 2u);
    EXPECT_EQ(read.items[1].name, "y&z");
    EXPECT_FALSE(read.items[1].valid);
    EXPECT_EQ(read.items[0].picture.get_width(), 0);
    EXPECT_EQ(back.predefined_cue_playlists.size(), 4u);
    std::ostringstream again;
    again << back;
    EXPECT_EQ(again.str(), expected);
}

TEST_F(playlist_test, reading_numbers_missing_ids_and_range_checks_the_counter)
{
    const std::string text =
        "<media_playlist_interface>\n<next_playlist_id>\n7\n</next_playlist_id>\n"
        "<media_playlist_interface_item>\n<media_playlist>\n<name>\nfirst\n</name>\n"
        "</media_playlist>\n\n</media_playlist_interface_item>\n"
        "<media_playlist_interface_item>\n<media_playlist>\n<name>\nsecond\n</name>\n"
        "</media_playlist>\n\n</media_playlist_interface_item>\n</media_playlist_interface>\n";
    playlist_interface lists;
    std::istringstream is(text);
    is >> lists;
    ASSERT_EQ(lists.cue_playlists.size(), 2u);
    EXPECT_EQ(lists.cue_playlists[0].id, 7);
    EXPECT_EQ(lists.cue_playlists[1].id, 8);
    EXPECT_EQ(lists.next_playlist_id, 9);

    // A counter at the top of the range would overflow on the next playlist.
    playlist_interface top;
    std::istringstream overflow(
        "<media_playlist_interface>\n<next_playlist_id>\n2147483647\n</next_playlist_id>\n"
        "</media_playlist_interface>\n");
    overflow >> top;
    EXPECT_EQ(top.next_playlist_id, 1);
    EXPECT_TRUE(logged("out of range"));
    top.next_playlist_id = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(top.create_playlist("x"), nullptr);
    EXPECT_EQ(top.next_playlist_id, std::numeric_limits<int32_t>::max());
}

TEST_F(playlist_test, another_element_leaves_the_stream_and_the_playlists_alone)
{
    playlist_interface lists;
    lists.create_playlist("kept");
    lists.current_playlist = 0;
    std::istringstream is("\n</cue_interface_cuelist>\n");
    is >> lists;
    std::string next;
    is >> next;
    EXPECT_EQ(next, "</cue_interface_cuelist>");
    EXPECT_EQ(lists.cue_playlists.size(), 1u);
    EXPECT_EQ(lists.current_playlist, 0);
    EXPECT_EQ(lists.next_playlist_id, 2);
}

TEST_F(playlist_test, json_forms_and_the_cue_ids_type_error)
{
    playlist show(3, "Show", true);
    show.items.emplace_back("a", 1);
    show.items.emplace_back("b", 2);
    nlohmann::json json;
    show.to_json(json);
    EXPECT_EQ(json.dump(), R"({"cueIds":[{"id":1,"name":"a"},{"id":2,"name":"b"}],"id":3,"name":"Show"})");

    const uint64_t reports = assertion_report_count();
    playlist back(-1, "playlist", true);
    back.items.emplace_back("old", 9);
    back.from_json(json);
    EXPECT_EQ(assertion_report_count(), reports + 1);
    EXPECT_TRUE(logged("Exception caught while getting value for key 'cueIds' "));
    EXPECT_TRUE(logged("type must be string, but is object"));
    EXPECT_EQ(back.name, "Show");
    EXPECT_EQ(back.id, 3);
    EXPECT_TRUE(back.items.empty());

    back.from_json(nlohmann::json::parse(R"({"cueIds":["x","y"]})"));
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[1].name, "y");
    EXPECT_EQ(back.items[1].id, -1);
    EXPECT_TRUE(back.items[1].valid);

    playlist_interface lists;
    lists.create_playlist("u");
    nlohmann::json all;
    lists.to_json(all);
    EXPECT_EQ(all["cuePlaylists"].size(), 1u);
    EXPECT_EQ(all["predefinedCuePlaylists"].size(), 4u);
    playlist_interface read;
    read.from_json(all);
    ASSERT_EQ(read.cue_playlists.size(), 1u);
    EXPECT_EQ(read.cue_playlists[0].name, "u");
    EXPECT_TRUE(read.cue_playlists[0].is_user_playlist);
}

} // namespace
} // namespace krel
