#include "krel/gl/ui/kglui/item.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/table.h"
#include "krel/gl/ui/kglui/table_cell.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/scheduler/media_event.h"
#include "krel/scheduler/scheduler_event_validator.h"
#include "krel/scheduler/scheduler_interface.h"
#include "krel/scheduler/scheduler_panel.h"
#include "krel/scheduler/scheduler_playlist.h"
#include "krel/scheduler/scheduler_playlist_manager.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace krel::scheduler
{
namespace
{
constexpr int32_t base = 160000000;

kglui::kglui_interface* root()
{
    return kglui::kglui_interface::instance();
}

// The panel built in the toolkit root; its events reach it through the
// root's queue as the dispatcher hands them on.
class scheduler_panel_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        test::log_capture::SetUp();
        cue_event_validator::set_cue_list_source(
            [] {
                return std::vector<validator_item>{{3, "Intro"}, {4, "Blackout"}, {5, "Bows"}};
            });
        scheduler_ = std::make_unique<scheduler_interface>();
        scheduler_->register_event_types(nullptr);
        panel().set_box_function([this](const std::string& title, const std::string& text)
                                 { boxes_.push_back(title + "|" + text); });
        panel().create_kglui(base);
        root()->set_event_handler([this](kglui::event& e) { panel().on_kglui_event(e); });
    }
    void TearDown() override
    {
        root()->set_event_handler([](kglui::event&) {});
        scheduler_.reset();
        cue_event_validator::set_cue_list_source({});
        test::log_capture::TearDown();
    }

    scheduler_panel& panel() { return scheduler_->get_panel(); }
    scheduler_playlist_manager& manager() { return scheduler_->get_manager(); }

    // A playlist of cue events named by the letters, each 10 s long.
    scheduler_playlist& playlist_of(const std::string& letters)
    {
        scheduler_playlist& playlist = manager().add_playlist();
        for (char letter : letters)
        {
            std::unique_ptr<scheduler_event> event = scheduler_->create_event(cue_event_type);
            event->set_name(std::string(1, letter));
            event->set_duration(timing::time(0, 0, 10, 0));
            playlist.append_event(std::move(event));
        }
        return playlist;
    }
    static std::string order(const scheduler_playlist& playlist)
    {
        std::string letters;
        for (uint64_t k = 0; k < playlist.get_event_count(); ++k)
            letters += playlist.get_event(k)->name;
        return letters;
    }
    static std::vector<int32_t> ids(const scheduler_playlist& playlist, const std::string& letters)
    {
        std::vector<int32_t> found;
        for (char letter : letters)
            for (uint64_t k = 0; k < playlist.get_event_count(); ++k)
                if (playlist.get_event(k)->name == std::string(1, letter))
                    found.push_back(playlist.get_event(k)->id);
        return found;
    }
    // An action of the panel on events of the playlist, posted to the root.
    void post(int32_t offset, const scheduler_playlist* playlist, const std::vector<int32_t>& events,
              void (*fill)(kglui::event&) = nullptr, bool replayed = false)
    {
        kglui::event e(2, base + offset);
        e.s_id = scheduler_panel::selection_text(playlist != nullptr ? playlist->get_id() : -1, events);
        e.ne = replayed;
        if (fill != nullptr)
            fill(e);
        root()->queue_event(e);
        root()->process_events();
    }

    std::unique_ptr<scheduler_interface> scheduler_;
    std::vector<std::string> boxes_;
};

TEST_F(scheduler_panel_test, the_panel_is_built_hidden_1160_wide_with_its_columns_and_row_widgets)
{
    kglui::widget* window = panel().panel_;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->get_label(), "Scheduler Events Editor");
    EXPECT_EQ(root()->get_top_container_by_id(base, kglui::item_type::widget), window);
    EXPECT_FALSE(window->visible_);
    EXPECT_EQ(window->get_min_size(), kglui::vector2i(1160, 300));
    EXPECT_EQ(window->get_max_size().x(), 1160);
    panel().create_kglui(base); // once only
    EXPECT_EQ(root()->get_top_container_by_id(base, kglui::item_type::widget), window);

    const char* captions[] = {"#", "Type", "Name", "Play Mode", "Loop Count", "Duration", "Fade In", "Fade Out",
                              "Actions"};
    const int32_t widths[] = {20, 40, 130, 130, 130, 130, 130, 130, 90};
    kglui::table* table = panel().events_table_;
    ASSERT_EQ(table->get_column_count(), 9);
    for (int32_t c = 0; c < 9; ++c)
    {
        EXPECT_EQ(table->get_column_header(c)->get_text(), captions[c]) << c;
        // A header is never narrower than its caption and sort button.
        const int32_t width = table->get_column_header(c)->get_size().x();
        if (widths[c] >= 90)
            EXPECT_EQ(width, widths[c]) << c;
        else
            EXPECT_GE(width, widths[c]) << c;
    }

    // Every row's widgets carry the same ids; column 0 and columns past the
    // last are plain cells.
    struct cell_case
    {
        int32_t column;
        std::vector<int32_t> offsets;
    };
    const cell_case cells[] = {{0, {}},           {1, {10, 11}}, {2, {12}},     {3, {13, 14, 15, 16}},
                               {4, {17}},         {5, {18}},     {6, {19}},     {7, {20}},
                               {8, {21, 22, 23, 24}}, {9, {}}};
    for (int32_t row : {0, 5})
        for (const cell_case& c : cells)
        {
            std::unique_ptr<kglui::table_cell_base> cell(panel().create_cell(row, c.column));
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->get_type() == kglui::item_type::table_cell, c.offsets.empty()) << c.column;
            for (int32_t offset : c.offsets)
                EXPECT_NE(cell->find_item(base + offset, 0), nullptr) << c.column << " +" << offset;
        }

    // Drops: the cue list and the media lists, nothing else.
    for (const auto& [source, accepted] :
         std::vector<std::pair<int32_t, bool>>{{71000, true}, {71100027, true}, {71100026, true}, {71001, false}})
    {
        kglui::drag_data drag;
        drag.source_id = source;
        EXPECT_EQ(window->accepts_drop(drag, {10, 10}), accepted) << source;
    }
}

TEST_F(scheduler_panel_test, drops_add_valid_items_and_name_the_refused_ones)
{
    scheduler_playlist& show = playlist_of("");
    show.set_name("Show");
    panel().select_playlist(show.get_id(), false);
    panel().set_visible(true);
    panel().refresh();
    ASSERT_EQ(panel().panel_->get_string_id(), scheduler_panel::selection_text(show.get_id(), {}));

    struct drop_case
    {
        const char* what;
        int32_t source;
        std::string names;
        std::vector<int32_t> ids;
        bool replayed;
        std::string added;
        std::string box;
    };
    const drop_case cases[] = {
        {"three cues, the second unknown", 71000, "Intro|Nope|Bows", {3, 9, 5}, false, "IntroBows",
         "Scheduler: Drop Events|The following events could not be added to Show\n\nNope\n"},
        {"an id of 0 is no cue", 71000, "Blackout", {0}, false, "",
         "Scheduler: Drop Events|The following events could not be added to Show\n\nBlackout\n"},
        {"media not converted", 71100027, "clip.mp4", {}, false, "",
         "Scheduler: Drop Events|The following events could not be added to Show\nThe Scheduler only accepts "
         "converted images and videos (vci extension).\n\nclip.mp4\n"},
        {"replayed: refusals are silent", 71000, "Nope|Intro", {7, 3}, true, "Intro", ""},
        {"a source no validator lists", 12345, "Intro", {3}, false, "", ""},
    };
    for (const drop_case& c : cases)
    {
        show.clear_events();
        boxes_.clear();
        kglui::drag_data drag;
        drag.source_id = c.source;
        drag.second_name = c.names;
        drag.custom_ids = c.ids;
        if (c.replayed)
        {
            kglui::event e(0, base);
            e.et = 10;
            e.ne = true;
            e.i = c.source;
            e.cs_id = c.names;
            e.lvid = c.ids;
            e.s_id = scheduler_panel::selection_text(show.get_id(), {});
            root()->queue_event(e);
        }
        else
            panel().panel_->on_drop(drag, {10, 10});
        root()->process_events();
        std::string added;
        for (uint64_t k = 0; k < show.get_event_count(); ++k)
            added += show.get_event(k)->name;
        EXPECT_EQ(added, c.added) << c.what;
        EXPECT_EQ(boxes_, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box}) << c.what;
        if (!c.replayed && c.source == 71000)
        {
            std::vector<int32_t> appended;
            for (uint64_t k = 0; k < show.get_event_count(); ++k)
                appended.push_back(show.get_event(k)->id);
            EXPECT_EQ(panel().get_selected_events(), appended) << c.what << ": the new events";
        }
    }
    show.clear_events();
}

TEST_F(scheduler_panel_test, moves_reorders_adds_and_deletes_follow_the_selection_text)
{
    struct move_case
    {
        const char* what;
        int32_t offset;
        std::string moved;
        std::string after;
    };
    const move_case moves[] = {
        {"up: the first blocks the second", 22, "AB", "ABCDE"},
        {"down: the last blocks the fourth", 23, "DE", "ABCDE"},
        {"up: two apart", 22, "BD", "BADCE"},
        {"down: listed in any order", 23, "CA", "BADCE"},
        {"up: unknown ids are skipped", 22, "C", "ACBDE"},
    };
    for (const move_case& c : moves)
    {
        scheduler_playlist& playlist = playlist_of("ABCDE");
        std::vector<int32_t> listed = ids(playlist, c.moved);
        listed.push_back(9999);
        post(c.offset, &playlist, listed);
        EXPECT_EQ(order(playlist), c.after) << c.what;
    }

    // Rows dragged inside the table: the two examples.
    struct reorder_case
    {
        std::string dragged;
        double row;
        std::string after;
    };
    const reorder_case reorders[] = {{"AB", 3, "CABDE"},
                                     {"DE", 1, "ADEBC"},
                                     {"AB", 6, "ABCDE"},
                                     {"AB", std::numeric_limits<double>::quiet_NaN(), "ABCDE"},
                                     {"AB", -1, "ABCDE"}};
    for (const reorder_case& c : reorders)
    {
        scheduler_playlist& playlist = playlist_of("ABCDE");
        static double row;
        static std::vector<int32_t> dragged;
        row = c.row;
        dragged = ids(playlist, c.dragged);
        post(9, &playlist, {}, [](kglui::event& e) {
            e.et = 14;
            e.ad = row;
            e.lvid = dragged;
        });
        EXPECT_EQ(order(playlist), c.after) << c.dragged << " to " << c.row;
    }

    // Add Cue: at the end without a listed event, else after the last listed.
    scheduler_playlist& playlist = playlist_of("ABC");
    post(6, &playlist, {});
    ASSERT_EQ(playlist.get_event_count(), 4u);
    EXPECT_EQ(panel().get_selected_events(), std::vector<int32_t>{playlist.get_event(3)->id});
    post(6, &playlist, ids(playlist, "CA"));
    ASSERT_EQ(playlist.get_event_count(), 5u);
    EXPECT_EQ(order(playlist), "ABC");
    EXPECT_EQ(playlist.get_event(1)->event_type, cue_event_type);
    EXPECT_EQ(panel().get_selected_events(), std::vector<int32_t>{playlist.get_event(1)->id});
    post(7, &playlist, {});
    EXPECT_EQ(playlist.get_event(5)->event_type, media_event_type);

    // Delete keeps the selection to the events left; deleting in another
    // playlist leaves it alone.
    scheduler_playlist& shown = playlist_of("ABCD");
    scheduler_playlist& other = playlist_of("AB");
    panel().select_playlist(shown.get_id(), false);
    panel().set_selected_events(ids(shown, "BC"), false);
    post(24, &other, ids(other, "A"));
    EXPECT_EQ(order(other), "B");
    EXPECT_EQ(panel().get_selected_events(), ids(shown, "BC"));
    const std::vector<int32_t> kept = ids(shown, "C");
    post(24, &shown, ids(shown, "BD"));
    EXPECT_EQ(order(shown), "AC");
    EXPECT_EQ(panel().get_selected_events(), kept);

    // Duplicate inserts copies after the last listed and selects them.
    post(21, &shown, ids(shown, "CA"));
    EXPECT_EQ(order(shown), "ACAC");
    EXPECT_EQ(panel().get_selected_events().size(), 2u);

    // An action naming no playlist does nothing.
    post(24, nullptr, ids(shown, "A"));
    EXPECT_EQ(order(shown), "ACAC");
}

TEST_F(scheduler_panel_test, playlists_added_replayed_deleted_and_renamed)
{
    post(1, nullptr, {});
    const int32_t first = manager().get_playlist(0)->get_id();
    EXPECT_EQ(panel().get_selected_playlist(), first);
    post(1, nullptr, {}, nullptr, true);
    EXPECT_EQ(manager().get_playlist_count(), 2u);
    EXPECT_EQ(panel().get_selected_playlist(), first) << "a replayed add keeps the selection";
    post(1, nullptr, {});
    const int32_t third = manager().get_playlist(2)->get_id();
    EXPECT_EQ(panel().get_selected_playlist(), third);

    static int32_t target;
    target = manager().get_playlist(0)->get_id();
    post(3, nullptr, {}, [](kglui::event& e) {
        e.et = 7;
        e.c_id = target;
        e.s = "Encore";
    });
    EXPECT_EQ(manager().find_playlist(target)->get_name(), "Encore");

    // Deleting the selected third playlist (row 2) selects the one now at
    // the row before it, by its id; deleting the last leaves none.
    std::vector<int32_t> removed;
    auto token = manager().playlist_removed.connect([&](int32_t id) { removed.push_back(id); });
    target = third;
    post(3, nullptr, {}, [](kglui::event& e) {
        e.et = 0;
        e.c_id = target;
        e.i = 2;
    });
    EXPECT_EQ(removed, std::vector<int32_t>{third});
    EXPECT_EQ(panel().get_selected_playlist(), manager().get_playlist(1)->get_id());
    for (int k = 0; k < 2; ++k)
    {
        target = panel().get_selected_playlist();
        post(3, nullptr, {}, [](kglui::event& e) {
            e.et = 0;
            e.c_id = target;
            e.i = 0;
        });
    }
    EXPECT_EQ(manager().get_playlist_count(), 0u);
    EXPECT_EQ(panel().get_selected_playlist(), -1);
}

TEST_F(scheduler_panel_test, edits_check_their_values_and_the_refresh_shows_the_totals)
{
    scheduler_playlist& playlist = playlist_of("AB");
    playlist.set_name("Show");
    post(7, &playlist, {});
    auto* media = dynamic_cast<media_event*>(playlist.get_event(2));
    ASSERT_NE(media, nullptr);
    media->set_duration(timing::time(0, 0, 4, 0));

    struct edit_case
    {
        int32_t offset;
        double d;
        int32_t loops;
        int64_t duration_frames;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const edit_case edits[] = {
        {17, 3.7, 3, 120},  {17, nan, 3, 120}, {17, 0, 1, 120},   {17, 1e300, media_event::max_loop_count, 120},
        {18, -50, media_event::max_loop_count, 0}, {18, 90, media_event::max_loop_count, 90},
        {18, nan, media_event::max_loop_count, 90},
    };
    for (const edit_case& c : edits)
    {
        static double value;
        value = c.d;
        post(c.offset, &playlist, {media->id}, [](kglui::event& e) { e.d = value; });
        EXPECT_EQ(media->get_loop_count(), c.loops) << c.offset << " " << c.d;
        EXPECT_EQ(media->duration.get_frame(), c.duration_frames) << c.offset << " " << c.d;
    }
    for (const auto& [offset, mode] : {std::pair{14, 1}, std::pair{16, 2}, std::pair{15, 0}})
    {
        post(offset, &playlist, {media->id});
        EXPECT_EQ(media->get_play_mode(), mode) << offset;
    }
    static double fade;
    for (double value : {30.0, nan, -5.0})
    {
        fade = value;
        post(19, &playlist, {media->id}, [](kglui::event& e) { e.d = fade; });
    }
    EXPECT_EQ(media->fade_in.get_frame(), 0) << "negative becomes 0, NaN is ignored";
    fade = 45;
    post(20, &playlist, ids(playlist, "A"), [](kglui::event& e) { e.d = fade; });
    EXPECT_EQ(playlist.get_event(0)->fade_out.get_frame(), 45);

    // The Name combo takes only what the validator lists.
    post(12, &playlist, ids(playlist, "A"), [](kglui::event& e) {
        e.i = 4;
        e.s = "Blackout";
    });
    EXPECT_EQ(playlist.get_event(0)->name, "Blackout");
    EXPECT_EQ(playlist.get_event(0)->external_id, 4);
    post(12, &playlist, ids(playlist, "B"), [](kglui::event& e) {
        e.i = 4;
        e.s = "Intro";
    });
    EXPECT_EQ(playlist.get_event(1)->name, "B");

    // The refresh: title, rows, selection texts, only while shown.
    panel().select_playlist(playlist.get_id(), false);
    panel().set_selected_events({playlist.get_event(1)->id}, false);
    panel().refresh();
    EXPECT_TRUE(panel().is_dirty(scheduler_panel::events_bit)) << "hidden: nothing is refreshed";
    panel().set_visible(true);
    panel().refresh();
    EXPECT_FALSE(panel().is_dirty(scheduler_panel::events_bit));
    const int64_t total = 10 * 30 + 10 * 30 + 90;
    timing::time sum;
    sum.set_frame(total);
    EXPECT_EQ(panel().events_frame_->get_label(),
              "Show - 3 events - Total Duration: " + sum.to_timecode_string());
    EXPECT_EQ(sum.to_timecode_string(), "00:00:23:00");
    kglui::table* table = panel().events_table_;
    ASSERT_EQ(table->get_row_count(), 3);
    EXPECT_EQ(table->get_cell(2, 0)->get_text(), "3");
    const std::string full = scheduler_panel::selection_text(playlist.get_id(), {playlist.get_event(1)->id});
    EXPECT_EQ(table->get_string_id(), full);
    kglui::item* first_delete = table->get_cell_widget(0, 8)->find_item(base + 24, 0);
    kglui::item* second_delete = table->get_cell_widget(1, 8)->find_item(base + 24, 0);
    ASSERT_NE(first_delete, nullptr);
    ASSERT_NE(second_delete, nullptr);
    EXPECT_EQ(first_delete->get_string_id(),
              scheduler_panel::selection_text(playlist.get_id(), {playlist.get_event(0)->id}));
    EXPECT_EQ(second_delete->get_string_id(), full);
    panel().set_visible(false);
}

} // namespace
} // namespace krel::scheduler
