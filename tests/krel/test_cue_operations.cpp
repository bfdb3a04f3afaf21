#include "krel/cue_interface.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <limits>
#include <utility>

namespace krel
{
namespace
{
class cue_operations_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        test::log_capture::SetUp();
        cues_.kglui_base_id_ = 70000;
        cues_.set_calendar([] { return int64_t(1700000000); });
        cues_.set_box_function([this](const cue_interface::box_request& box) { boxes_.push_back(box); });
    }
    void TearDown() override { test::log_capture::TearDown(); }

    cue& add(const std::string& name, int32_t id, int32_t is_custom = 1)
    {
        cue c;
        c.name = name;
        c.id = id;
        c.is_custom = is_custom;
        cues_.cue_container_.cue_list.push_back(c);
        return cues_.cue_container_.cue_list.back();
    }
    // An event of the editor's "Execute Cue" button for the cue.
    kglui::event execute_button(int32_t id) const
    {
        kglui::event e(1, 74000);
        e.s_id = std::to_string(id);
        return e;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& c : cues_.cue_container_.cue_list)
            out.push_back(c.name);
        return out;
    }

    cue_interface cues_;
    std::vector<cue_interface::box_request> boxes_;
};

TEST_F(cue_operations_test, create_cue_names_ids_and_limit)
{
    EXPECT_EQ(cues_.create_cue("new cue").name, "new cue");
    EXPECT_EQ(cues_.create_cue("new cue").name, "new cue (2)");
    const cue third = cues_.create_cue("new cue");
    EXPECT_EQ(third.name, "new cue (3)");
    EXPECT_EQ(third.id, 2);
    EXPECT_EQ(third.creation_time, 1700000000);
    EXPECT_EQ(cues_.current_cue_id_, 2);
    // "All" is current: it receives the items.
    EXPECT_EQ(cues_.cue_playlists_.get_playlist(500)->items.size(), 3u);

    cue_interface other;
    cue c;
    c.name = "My new cue 1";
    c.id = 0;
    other.cue_container_.cue_list.push_back(c);
    EXPECT_EQ(other.create_cue("new cue").name, "new cue (2)");

    // A deleted id is taken again.
    for (int k = 0; k < 3; ++k)
        cues_.create_cue("x");
    cues_.delete_cue(3);
    EXPECT_EQ(cues_.create_cue("y").id, 3);

    // 10000 custom cues: refused; default cues do not count.
    cue_interface full;
    for (int32_t id = 0; id < 10000; ++id)
    {
        cue one;
        one.id = id;
        full.cue_container_.cue_list.push_back(one);
    }
    cue extra;
    extra.id = 10000;
    extra.is_custom = 0;
    full.cue_container_.cue_list.push_back(extra);
    EXPECT_EQ(full.create_cue("more").id, -1);
    EXPECT_TRUE(logged("Cue Editor: cannot create more than 10000 cues!"));
    full.current_cue_id_ = 5;
    full.duplicate_current_cue();
    EXPECT_TRUE(logged("Cue Editor: cannot copy or duplicate cue, the maximum limit of 10000 is reached"));
    EXPECT_EQ(full.cue_container_.cue_list.size(), 10001u);
}

TEST_F(cue_operations_test, duplicate_names_and_default_cues)
{
    cue& n = add("N", 0);
    cue_event_info record;
    record.name = "e";
    n.event_list.push_back(record);
    n.random_mode = true;
    cues_.current_cue_id_ = 0;
    cues_.duplicate_current_cue();
    ASSERT_EQ(cues_.cue_container_.cue_list.size(), 2u);
    const cue& copy = cues_.cue_container_.cue_list[1];
    EXPECT_EQ(copy.name, "N 1");
    EXPECT_EQ(copy.id, 1);
    EXPECT_TRUE(copy.random_mode);
    EXPECT_EQ(copy.event_list.size(), 1u);
    EXPECT_EQ(cues_.current_cue_id_, 1);
    add("N 2", 2);
    cues_.duplicate_current_cue();
    EXPECT_EQ(cues_.cue_container_.cue_list.back().name, "N 3");

    add("default", 10000, 0);
    cues_.current_cue_id_ = 10000;
    const size_t before = cues_.cue_container_.cue_list.size();
    cues_.duplicate_current_cue();
    EXPECT_EQ(cues_.cue_container_.cue_list.size(), before);
    EXPECT_TRUE(logged("Cue Editor: cannot copy or duplicate a default cue!"));
}

TEST_F(cue_operations_test, id_changes_swaps_and_refusals)
{
    add("b cue", 4);
    add("c cue", 9);
    playlist* list = cues_.cue_playlists_.create_playlist("show");
    list->items.emplace_back("b cue", 4);
    list->items.emplace_back("c cue", 9);
    cues_.cue_playlists_.get_playlist(500)->items.emplace_back("c cue", 9);
    cues_.current_cue_id_ = 4;
    std::vector<std::pair<int32_t, int32_t>> changes;
    auto token = cues_.cue_id_changed_.connect([&](int32_t a, int32_t b) { changes.emplace_back(a, b); });

    kglui::event typed(4, 70041, 9.7);
    cues_.change_cue_id(typed);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Confirmation Box");
    EXPECT_EQ(boxes_[0].text, "There is already a cue with this ID ( c cue ). Do you want to swap the ids?");
    ASSERT_EQ(boxes_[0].buttons.size(), 2u);
    EXPECT_EQ(boxes_[0].buttons[0].caption, "Cancel");
    EXPECT_EQ(boxes_[0].buttons[0].event.id, kglui::invalid_id);
    EXPECT_EQ(boxes_[0].buttons[1].caption, "Swap IDS");
    const kglui::event confirm = boxes_[0].buttons[1].event;
    EXPECT_EQ(confirm.id, 70041);
    EXPECT_EQ(confirm.type, 0);
    EXPECT_EQ(confirm.i, 1);
    EXPECT_TRUE(changes.empty());

    // A replayed question opens no box.
    kglui::event remote = typed;
    remote.ne = true;
    cues_.change_cue_id(remote);
    EXPECT_EQ(boxes_.size(), 1u);

    cues_.change_cue_id(confirm);
    const int32_t top = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(changes, (std::vector<std::pair<int32_t, int32_t>>{{9, top}, {4, 9}, {top, 4}}));
    EXPECT_EQ(cues_.cue_container_.find_cue(9)->name, "b cue");
    EXPECT_EQ(cues_.cue_container_.find_cue(4)->name, "c cue");
    EXPECT_EQ(cues_.current_cue_id_, 9);
    EXPECT_EQ(list->items[0].id, 9);
    EXPECT_EQ(list->items[1].id, 4);
    EXPECT_EQ(cues_.cue_playlists_.get_playlist(500)->items[0].id, 4);

    struct case_t
    {
        double d;
        const char* warning;
    };
    const case_t refused[] = {
        {10000, "Cue Editor: cannot assign an ID greater than 10000!"},
        {1e300, "Cue Editor: cannot assign an ID greater than 10000!"},
        {-1, "Cue Editor: cannot assign a negative ID to a cue!"},
        {-1e300, "Cue Editor: cannot assign a negative ID to a cue!"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.d);
        log_manager::destroy_instance();
        cues_.change_cue_id(kglui::event(4, 70041, c.d));
        EXPECT_TRUE(logged(c.warning));
        EXPECT_EQ(cues_.current_cue_id_, 9);
        EXPECT_NE(cues_.cue_container_.find_cue(9), nullptr);
    }
    changes.clear();
    cues_.change_cue_id(kglui::event(4, 70041, std::numeric_limits<double>::quiet_NaN()));
    cues_.change_cue_id(kglui::event(4, 70041, 12.0));
    EXPECT_EQ(changes, (std::vector<std::pair<int32_t, int32_t>>{{9, 12}}));
    EXPECT_EQ(cues_.current_cue_id_, 12);

    // A default cue may take ids above the custom range.
    add("default", 10000, 0);
    cues_.current_cue_id_ = 10000;
    cues_.change_cue_id(kglui::event(4, 70041, 10007.0));
    EXPECT_EQ(cues_.current_cue_id_, 10007);
}

TEST_F(cue_operations_test, delete_rename_and_lookups)
{
    add("alpha 12", 0);
    add("beta", 12);
    add("Gamma 3", 5);
    add("default", 10000, 0);
    playlist* list = cues_.cue_playlists_.create_playlist("show");
    list->items.emplace_back("beta", 12);
    list->items.emplace_back("alpha 12", 0);
    list->items.emplace_back("gone", 77);

    EXPECT_EQ(cues_.get_cue_id_at(-1), -1);
    EXPECT_EQ(cues_.get_cue_id_at(4), -1);
    EXPECT_EQ(cues_.get_cue_id_at(1), 12);
    EXPECT_EQ(cues_.get_cue_id_at(3), 10000);
    EXPECT_EQ(cues_.get_playlist_cues(-1).size(), 4u);
    const auto in_list = cues_.get_playlist_cues(0);
    ASSERT_EQ(in_list.size(), 2u);
    EXPECT_EQ(in_list[0].id, 12);
    EXPECT_EQ(cues_.find_cue_id_by_name("Gamma 3"), 5);
    EXPECT_EQ(cues_.find_cue_id_by_name("gamma 3"), -1);
    EXPECT_EQ(cues_.get_cue_by_name("nope").id, -1);
    EXPECT_EQ(cues_.search_cue_ids("12"), (std::vector<int32_t>{0}));
    EXPECT_EQ(cues_.search_cue_ids("GAMMA 3"), (std::vector<int32_t>{5}));
    EXPECT_EQ(cues_.search_cue_ids("").size(), 4u);
    EXPECT_EQ(cues_.get_cue_list_id(), 71000);

    cues_.rename_cue(12, "beta 2");
    EXPECT_EQ(list->items[0].name, "beta 2");
    EXPECT_EQ(cues_.cue_container_.find_cue(12)->name, "beta 2");

    cues_.current_cue_id_ = 0;
    cues_.cue_playlists_.current_playlist = 0;
    cues_.delete_cue(0);
    EXPECT_EQ(cues_.cue_container_.find_cue(0), nullptr);
    ASSERT_EQ(list->items.size(), 2u);
    EXPECT_EQ(list->items[1].name, "gone");
    // The current cue went: the playlist's first cue becomes current.
    EXPECT_EQ(cues_.current_cue_id_, 12);

    cues_.delete_all_cues();
    EXPECT_TRUE(cues_.cue_container_.cue_list.empty());
    EXPECT_TRUE(cues_.cue_playlists_.cue_playlists.empty());
    EXPECT_EQ(cues_.cue_playlists_.current_playlist, 500);
}

TEST_F(cue_operations_test, rename_from_the_list_refuses_a_taken_name_and_records_undo)
{
    add("one", 0);
    add("two", 1);
    undo_manager::instance()->clear();
    kglui::event rename(0, 71000);
    rename.et = 7;
    rename.sd = "one";
    rename.s = "two";
    cues_.rename_cue_from_list(rename);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Error renaming cue");
    EXPECT_EQ(boxes_[0].text, "Cannot rename cue : A cue with the same name you specified already exists. "
                              "Specify a different name.");
    EXPECT_EQ(cues_.cue_container_.find_cue(0)->name, "one");
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), 0u);

    rename.s = "one";
    cues_.rename_cue_from_list(rename);
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), 1u);
    rename.s = "three";
    cues_.rename_cue_from_list(rename);
    EXPECT_EQ(cues_.cue_container_.find_cue(0)->name, "three");
    undo_manager::instance()->undo();
    EXPECT_EQ(cues_.cue_container_.find_cue(0)->name, "one");
    undo_manager::instance()->redo();
    EXPECT_EQ(cues_.cue_container_.find_cue(0)->name, "three");
    undo_manager::instance()->clear();
}

TEST_F(cue_operations_test, recording_coalesces_by_mouse_state_and_refuses_loops)
{
    add("one", 1);
    cue& two = add("two", 2);
    cues_.current_cue_id_ = 1;

    struct case_t
    {
        int32_t first_ms;
        int32_t second_ms;
        size_t kept;
    };
    const case_t cases[] = {{0, 1, 1}, {3, 1, 1}, {0, 3, 1}, {3, 3, 1},
                            {1, 1, 2}, {0, 0, 2}, {2, 1, 2}, {-1, 3, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.first_ms) + " then " + std::to_string(c.second_ms));
        cues_.cue_container_.find_cue(1)->event_list.clear();
        kglui::event first(4, 20000140, 0.2);
        first.ms = c.first_ms;
        first.en = "opacity";
        kglui::event second = first;
        second.ms = c.second_ms;
        second.d = 0.8;
        second.eet = true;
        cues_.record_event(first);
        cues_.record_event(second);
        const auto& events = cues_.cue_container_.find_cue(1)->event_list;
        ASSERT_EQ(events.size(), c.kept);
        EXPECT_DOUBLE_EQ(events.back().event.d, 0.8);
        EXPECT_FALSE(events.back().event.eet);
        EXPECT_EQ(events.back().name, "opacity");
        EXPECT_EQ(events.back().execution_time.get_milliseconds(), 2000);
    }
    cues_.record_event(kglui::event(1, 20001000));
    EXPECT_TRUE(cues_.cue_container_.find_cue(1)->event_list.back().execution_time.is_zero());

    // Cue two executes cue one: recording "execute two" into one would loop.
    cue_event_info runs_one;
    runs_one.event = execute_button(1);
    two.event_list.push_back(runs_one);
    const size_t before = cues_.cue_container_.find_cue(1)->event_list.size();
    cues_.record_event(execute_button(2));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Warning");
    EXPECT_EQ(boxes_[0].text,
              "This event will generate an infinite loop between cues, thus it will not be recorded.");
    kglui::event remote = execute_button(2);
    remote.ne = true;
    cues_.record_event(remote);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(cues_.cue_container_.find_cue(1)->event_list.size(), before);
    // The id-only form names the cue by the offset.
    EXPECT_TRUE(cues_.cue_reaches(2, 1));
    EXPECT_EQ(cues_.get_executed_cue_id(kglui::event(1, 74002)), 2);
    EXPECT_EQ(cues_.get_executed_cue_id(execute_button(2)), 2);
    kglui::event named(1, 74001);
    named.s_id = "3";
    EXPECT_EQ(cues_.get_executed_cue_id(named), -1);
    kglui::event no_digits = execute_button(0);
    no_digits.s_id = "  x";
    EXPECT_EQ(cues_.get_executed_cue_id(no_digits), 0);
    EXPECT_EQ(cues_.get_executed_cue_id(kglui::event(1, 77000)), -1);
}

TEST_F(cue_operations_test, cue_reaches_ends_on_a_cycle)
{
    // 1 -> 2 -> 3 -> 1, and 4 alone: asking whether 1 reaches 4 must end.
    for (int32_t id = 1; id <= 4; ++id)
        add("c" + std::to_string(id), id);
    for (int32_t id = 1; id <= 3; ++id)
    {
        cue_event_info next;
        next.event = execute_button(id % 3 + 1);
        cues_.cue_container_.find_cue(id)->event_list.push_back(next);
    }
    EXPECT_TRUE(cues_.cue_reaches(1, 3));
    EXPECT_TRUE(cues_.cue_reaches(2, 2));
    EXPECT_FALSE(cues_.cue_reaches(1, 4));
    EXPECT_FALSE(cues_.cue_reaches(1, 99));
}

TEST_F(cue_operations_test, undo_snapshots_restore_cues_and_playlists)
{
    undo_manager* undo = undo_manager::instance();
    undo->clear();
    cues_.push_undo_action();
    cues_.create_cue("new cue");
    undo->undo();
    EXPECT_TRUE(cues_.cue_container_.cue_list.empty());
    undo->redo();
    ASSERT_EQ(cues_.cue_container_.cue_list.size(), 1u);
    EXPECT_EQ(cues_.cue_container_.cue_list[0].name, "new cue");

    cues_.push_undo_action(cue_interface::playlist_undo_name);
    cues_.cue_playlists_.create_playlist("list");
    cues_.create_cue("kept");
    undo->undo();
    EXPECT_TRUE(cues_.cue_playlists_.cue_playlists.empty());
    EXPECT_EQ(cues_.cue_container_.cue_list.size(), 2u);

    const size_t count = undo->get_undo_count();
    undo->is_enable_ = false;
    cues_.push_undo_action();
    undo->is_enable_ = true;
    cues_.set_undo_enabled(false);
    cues_.push_undo_action();
    cues_.set_undo_enabled(true);
    EXPECT_EQ(undo->get_undo_count(), count);
    undo->clear();
}

} // namespace
} // namespace krel
