#include "krel/cue_interface.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/krel_assert.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace krel
{
namespace
{
constexpr int32_t base = 70000;

// The editor's actions on a bare window (no widgets inside): what they do to
// the cues, playlists and undo stack.
class cue_editor_actions_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        test::log_capture::SetUp();
        undo_manager::instance()->clear();
        cues_.kglui_base_id_ = base;
        cues_.set_clock([this] { return now_; });
        cues_.set_event_sink([this](kglui::event& e) { sent_.push_back(e.id); });
        cues_.set_box_function([this](const cue_interface::box_request& box) { boxes_.push_back(box); });
        window_ = std::make_unique<kglui::container>("Cue Editor", base + 1, false, false, false,
                                                     kglui::vector2i{0, 0});
        cues_.editor_widget_ = window_.get();
    }
    void TearDown() override
    {
        cues_.editor_widget_ = nullptr;
        undo_manager::instance()->clear();
        test::log_capture::TearDown();
    }

    kglui::event ui(int32_t offset, int32_t et = 0) const
    {
        kglui::event e(1, base + offset);
        e.et = et;
        return e;
    }
    void send(kglui::event e) { cues_.on_kglui_event(e); }
    cue& add(int32_t id, const std::string& name)
    {
        cue c;
        c.id = id;
        c.name = name;
        cues_.cue_container_.cue_list.push_back(c);
        return cues_.cue_container_.cue_list.back();
    }
    static cue_event_info delayed(int64_t delay_frames, bool selected)
    {
        cue_event_info record;
        record.execution_delay.set_frame(delay_frames);
        record.selected = selected;
        return record;
    }

    cue_interface cues_;
    std::unique_ptr<kglui::container> window_;
    int64_t now_ = 0;
    std::vector<int32_t> sent_;
    std::vector<cue_interface::box_request> boxes_;
};

TEST_F(cue_editor_actions_test, nothing_happens_without_the_window)
{
    add(0, "a").event_list = {cue_event_info()};
    cues_.editor_widget_ = nullptr;
    kglui::event execute = ui(4000);
    execute.s_id = "0";
    send(execute);
    kglui::event record = ui(2);
    record.b = true;
    send(record);
    EXPECT_TRUE(cues_.active_events_.empty());
    EXPECT_FALSE(cues_.record_);
}

TEST_F(cue_editor_actions_test, recording_takes_user_actions_and_execute_presses_without_executing)
{
    add(2, "other").event_list = {cue_event_info()};
    int changed = 0;
    auto token = cues_.cues_changed_.connect([&] { ++changed; });
    kglui::event toggle = ui(2);
    toggle.b = true;
    send(toggle);
    ASSERT_TRUE(cues_.record_);
    const cue* recording = cues_.get_current_cue();
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(recording->name, "new cue");
    EXPECT_EQ(changed, 0); // the toggle itself is not handled

    kglui::event press(1, 20001000);
    press.et = 0;
    kglui::event slider(4, 20000140, 0.4);
    slider.et = 12;
    kglui::event execute_other = ui(4000);
    execute_other.s_id = "2";
    struct case_t
    {
        const char* what;
        kglui::event e;
        bool recorded;
    };
    kglui::event replayed = press;
    replayed.ct = true;
    kglui::event external = press;
    external.eet = true;
    kglui::event own = ui(57);
    kglui::event shortcut = press;
    shortcut.et = 6;
    kglui::event label_text(21, 20002000);
    label_text.et = 7;
    const case_t cases[] = {
        {"button press", press, true},
        {"slider change", slider, true},
        {"execute another cue", execute_other, true},
        {"replayed by a cue", replayed, false},
        {"external trigger", external, false},
        {"the editor's own view menu", own, false},
        {"a shortcut key event", shortcut, false},
        {"text entered in a label", label_text, true},
    };
    const cue* current = cues_.get_current_cue();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t before = cues_.get_current_cue()->event_list.size();
        kglui::event e = c.e;
        cues_.on_kglui_event(e);
        current = cues_.get_current_cue();
        EXPECT_EQ(current->event_list.size(), before + (c.recorded ? 1 : 0));
    }
    EXPECT_TRUE(cues_.active_events_.empty());
    EXPECT_EQ(current->event_list[1].execution_time.get_milliseconds(), 2000);

    toggle.b = false;
    send(toggle);
    EXPECT_FALSE(cues_.record_);
    send(execute_other);
    EXPECT_EQ(cues_.active_events_.size(), 1u);
    send(ui(37));
    EXPECT_TRUE(cues_.active_events_.empty());
}

TEST_F(cue_editor_actions_test, apply_offset_spreads_the_selected_delays)
{
    cue& c = add(0, "c");
    c.event_list = {delayed(10, true), delayed(3, false), delayed(0, true), delayed(5, true)};
    cues_.current_cue_id_ = 0;
    kglui::event offset(5, base + 62, 2.0);
    send(offset);
    EXPECT_EQ(cues_.offset_frames_, 2);
    kglui::event apply = ui(61);
    send(apply);
    const auto& events = cues_.get_current_cue()->event_list;
    EXPECT_EQ(events[0].execution_delay.get_frame(), 12);
    EXPECT_EQ(events[1].execution_delay.get_frame(), 3);
    EXPECT_EQ(events[2].execution_delay.get_frame(), 14);
    EXPECT_EQ(events[3].execution_delay.get_frame(), 16);

    // The local event carries the offset; a replayed one brings its own.
    kglui::event local = ui(61);
    cues_.apply_offset(local);
    EXPECT_EQ(local.ad, 2.0);
    kglui::event remote = ui(61);
    remote.ne = true;
    remote.ad = std::numeric_limits<double>::quiet_NaN();
    cues_.apply_offset(remote);
    EXPECT_EQ(cues_.offset_frames_, 2);
    remote.ad = 1.0;
    cues_.apply_offset(remote);
    EXPECT_EQ(cues_.offset_frames_, 1);
}

TEST_F(cue_editor_actions_test, deleting_events_asks_on_the_delete_key_only)
{
    cue& c = add(0, "c");
    c.event_list = {delayed(0, false), delayed(1, false), delayed(2, true)};
    c.event_list[2].name = "last";
    c.selected_event = 2;
    cues_.current_cue_id_ = 0;
    kglui::event key = ui(49, 6);
    key.i = 46;
    send(key);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Are you sure you want to delete the cue action 'last' from this project ?");
    EXPECT_EQ(boxes_[0].buttons[1].caption, "Delete");
    EXPECT_EQ(boxes_[0].buttons[1].event.et, 16);
    EXPECT_EQ(cues_.get_current_cue()->event_list.size(), 3u);
    send(boxes_[0].buttons[0].event); // "Cancel"
    EXPECT_EQ(cues_.get_current_cue()->event_list.size(), 3u);
    send(boxes_[0].buttons[1].event);
    EXPECT_EQ(cues_.get_current_cue()->event_list.size(), 2u);
    EXPECT_EQ(cues_.get_current_cue()->selected_event, 1);
    EXPECT_TRUE(cues_.get_current_cue()->event_list[1].selected);

    send(ui(51)); // the menu entry deletes the selection at once
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(cues_.get_current_cue()->event_list.size(), 1u);
    cues_.get_current_cue()->event_list[0].selected = true;
    send(ui(51));
    EXPECT_TRUE(cues_.get_current_cue()->event_list.empty());
    EXPECT_EQ(cues_.get_current_cue()->selected_event, -1);
}

// The Delete key's event carries the key code 46 in `i`; one that also names
// the cue in `c_id` (a peer's or a module's copy) must not go on to rename the
// cue's 47th event as a rename event would.
TEST_F(cue_editor_actions_test, the_delete_key_on_events_renames_nothing)
{
    cue& c = add(3, "long");
    c.event_list.resize(47);
    for (size_t k = 0; k < c.event_list.size(); ++k)
        c.event_list[k].name = "event " + std::to_string(k);
    c.selected_event = 0;
    cues_.current_cue_id_ = 3;
    kglui::event key = ui(49, 6);
    key.i = 46;
    key.c_id = 3;
    key.s = "";
    send(key);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(cues_.get_current_cue()->event_list[46].name, "event 46");
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), 0u);

    kglui::event rename = ui(49, 7);
    rename.i = 46;
    rename.c_id = 3;
    rename.s = "renamed";
    send(rename);
    EXPECT_EQ(cues_.get_current_cue()->event_list[46].name, "renamed");
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), 1u);
}

TEST_F(cue_editor_actions_test, the_delete_key_asks_for_cues_and_playlists)
{
    add(0, "mine");
    cue& fixed = add(10000, "default");
    fixed.is_custom = 0;
    cues_.cue_playlists_.create_playlist("list");
    cues_.cue_playlists_.current_playlist = 0;
    cues_.current_cue_id_ = 0;
    kglui::event cue_key = ui(1000, 6);
    cue_key.i = 46;
    send(cue_key);
    kglui::event list_key = ui(600, 6);
    list_key.i = 46;
    send(list_key);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text, "Are you sure you want to delete the cue 'mine' from this project ? \n It will "
                              "delete it from all the cuelist.");
    EXPECT_EQ(boxes_[1].text, "Are you sure you want to delete the cuelist 'list' from this project ?");
    send(boxes_[0].buttons[1].event);
    EXPECT_EQ(cues_.cue_container_.find_cue(0), nullptr);
    send(boxes_[1].buttons[1].event);
    EXPECT_TRUE(cues_.cue_playlists_.cue_playlists.empty());

    cues_.current_cue_id_ = 10000;
    send(cue_key);
    EXPECT_EQ(boxes_.size(), 2u);
    EXPECT_TRUE(logged("Cue Editor: cannot delete a default cue!"));
    kglui::event remote = list_key;
    remote.ne = true;
    send(remote);
    EXPECT_EQ(boxes_.size(), 2u);
}

TEST_F(cue_editor_actions_test, moves_clamp_their_positions_and_ignore_nan)
{
    struct case_t
    {
        const char* what;
        double ad;
        double cd;
        std::vector<std::string> order;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const case_t cases[] = {
        {"to the front", 0, 0, {"b", "a", "c", "d"}},
        {"before d", 2.5, 0.7, {"a", "c", "b", "d"}},
        {"huge goes to the end", 1e300, 1e300, {"a", "c", "d", "b"}},
        {"negative goes to the front", -1e300, 0, {"b", "a", "c", "d"}},
        {"NaN does nothing", nan, 0, {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cues_.cue_container_.cue_list.clear();
        for (const char* name : {"a", "b", "c", "d"})
            add(static_cast<int32_t>(cues_.cue_container_.cue_list.size()), name);
        cues_.current_cue_id_ = 1;
        cues_.cue_playlists_.current_playlist = 500;
        kglui::event move = ui(1000, 14);
        move.ad = c.ad;
        move.cd = c.cd;
        send(move);
        std::vector<std::string> order;
        for (const auto& one : cues_.cue_container_.cue_list)
            order.push_back(one.name);
        EXPECT_EQ(order, c.order);

        cue& events = cues_.cue_container_.cue_list[0];
        events.event_list = {delayed(0, false), delayed(1, true), delayed(2, false)};
        cues_.current_cue_id_ = events.id;
        kglui::event move_events = ui(49, 14);
        move_events.ad = c.ad;
        move_events.cd = c.cd;
        send(move_events);
        if (std::isnan(c.ad))
        {
            EXPECT_EQ(cues_.get_current_cue()->event_list[1].execution_delay.get_frame(), 1);
        }

        cues_.cue_playlists_.clear_user_playlists();
        for (const char* name : {"p", "q", "r"})
            cues_.cue_playlists_.create_playlist(name);
        kglui::event move_list = ui(600, 14);
        move_list.i = 2;
        move_list.ad = c.ad;
        move_list.cd = c.cd;
        send(move_list);
        EXPECT_EQ(cues_.cue_playlists_.cue_playlists.size(), 3u);
        if (c.ad == 0)
        {
            EXPECT_EQ(cues_.cue_playlists_.cue_playlists[0].name, "r");
        }
        if (std::isnan(c.ad))
        {
            EXPECT_EQ(cues_.cue_playlists_.cue_playlists[2].name, "r");
        }
    }
}

TEST_F(cue_editor_actions_test, add_new_cue_undoes_and_redoes)
{
    auto* root = kglui::kglui_interface::instance();
    kglui::container other("other", 5, true, false, false, kglui::vector2i{0, 0});
    root->add_top_container(window_.get());
    root->add_top_container(&other);
    root->set_foreground_container(&other);
    add(0, "existing");
    send(ui(31));
    ASSERT_EQ(cues_.cue_container_.cue_list.size(), 2u);
    EXPECT_EQ(cues_.cue_container_.cue_list[1].name, "new cue");
    undo_manager::instance()->undo();
    ASSERT_EQ(cues_.cue_container_.cue_list.size(), 1u);
    EXPECT_EQ(cues_.cue_container_.cue_list[0].name, "existing");
    // The undo brings the editor to the front.
    EXPECT_EQ(root->get_top_container(), window_.get());
    root->remove_top_container(&other, false);
    root->remove_top_container(window_.get(), false);
    undo_manager::instance()->redo();
    ASSERT_EQ(cues_.cue_container_.cue_list.size(), 2u);
    EXPECT_EQ(cues_.cue_container_.cue_list[1].name, "new cue");
}

TEST_F(cue_editor_actions_test, view_toggle_and_event_cells)
{
    kglui::event toggle = ui(59);
    send(toggle);
    EXPECT_EQ(cues_.view_mode_, 0);
    cues_.on_kglui_event(toggle);
    EXPECT_EQ(cues_.view_mode_, 1);
    EXPECT_EQ(toggle.i, 1);
    kglui::event remote = ui(59);
    remote.ne = true;
    remote.i = 0;
    send(remote);
    EXPECT_EQ(cues_.view_mode_, 0);

    cue& c = add(0, "c");
    c.event_list = {cue_event_info(), cue_event_info()};
    c.event_list[1].event = kglui::event(4, 20000140, 0.1);
    cues_.current_cue_id_ = 0;
    kglui::event timing(5, base + 7000 + 7 * 1 + 1, 50.0);
    send(timing);
    kglui::event value(4, base + 7000 + 7 * 1 + 3, 0.9);
    send(value);
    kglui::event ease(4, base + 7000 + 7 * 1 + 6, 0.25);
    send(ease);
    kglui::event past(5, base + 7000 + 7 * 2 + 1, 9.0);
    send(past);
    const cue_event_info& row = cues_.get_current_cue()->event_list[1];
    EXPECT_EQ(row.execution_time.get_frame(), 50);
    EXPECT_EQ(row.event.id, 20000140);
    EXPECT_DOUBLE_EQ(row.event.d, 0.9);
    EXPECT_EQ(row.ease_out, 0.25);
}

} // namespace
} // namespace krel

namespace krel
{
namespace
{
TEST_F(cue_editor_actions_test, progress_texts)
{
    struct case_t
    {
        const char* what;
        int64_t delay_ms;
        int64_t exec_ms;
        int64_t now;
        const char* status;
        const char* text;
    };
    const case_t cases[] = {
        {"pending", 3000, 2000, 1250, "Pending", "1.8s remaining"},
        {"in progress", 0, 2000, 800, "In progress", "40.0% completed"},
        {"finished", 0, 2000, 2001, "Completed", " - "},
        {"at the exact end", 0, 2000, 2000, "In progress", "100.0% completed"},
        {"no duration at the end of its delay", 500, 0, 500, "Completed", " - "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cue_event_info record;
        record.execution_delay = timing::time(double(c.delay_ms) * 1000.0);
        record.execution_time = timing::time(double(c.exec_ms) * 1000.0);
        record.start_time = 0;
        record.current_time = c.now;
        const auto texts = cue_interface::progress_texts(record);
        EXPECT_EQ(texts.first, c.status);
        EXPECT_EQ(texts.second, c.text);
    }
}

TEST_F(cue_editor_actions_test, system_playlists_and_the_current_cue)
{
    cues_.set_calendar([] { return int64_t(1000000); });
    cues_.set_used_cues_provider([] { return std::set<int32_t>{1}; });
    add(0, "old").creation_time = 1000000 - 49 * 3600;
    add(1, "recent").creation_time = 1000000 - 47 * 3600;
    cues_.update_system_playlists();
    const auto names = [&](int32_t code)
    {
        std::vector<std::string> out;
        for (const auto& item : cues_.cue_playlists_.get_playlist(code)->items)
            out.push_back(item.name);
        return out;
    };
    EXPECT_EQ(names(500), (std::vector<std::string>{"old", "recent"}));
    EXPECT_EQ(names(501), (std::vector<std::string>{"recent"}));
    EXPECT_EQ(names(502), (std::vector<std::string>{"recent"}));
    EXPECT_EQ(names(503), (std::vector<std::string>{"old"}));

    // A predefined playlist chosen: the current cue must be in it.
    cues_.current_cue_id_ = 0;
    kglui::event used = ui(502);
    send(used);
    EXPECT_EQ(cues_.cue_playlists_.current_playlist, 502);
    EXPECT_EQ(cues_.current_cue_id_, 1);
    cues_.current_cue_id_ = 1;
    send(ui(503));
    EXPECT_EQ(cues_.current_cue_id_, 0);
    cues_.cue_playlists_.create_playlist("empty");
    kglui::event select = ui(600, 13);
    select.i = 0;
    send(select);
    EXPECT_EQ(cues_.current_cue_id_, -1);
}
} // namespace
} // namespace krel

namespace krel
{
namespace
{
TEST_F(cue_editor_actions_test, window_visibility_and_focus_through_the_root)
{
    auto* root = kglui::kglui_interface::instance();
    const uint64_t reports = assertion_report_count();
    EXPECT_FALSE(cues_.is_visible());
    EXPECT_FALSE(cues_.is_focused());
    cues_.set_visible(true);
    EXPECT_EQ(assertion_report_count(), reports + 3);
    EXPECT_TRUE(logged("w_0 != 0"));

    root->add_top_container(window_.get());
    cues_.set_visible(true);
    EXPECT_TRUE(cues_.is_visible());
    EXPECT_EQ(cues_.is_focused(), root->get_top_container() == window_.get());
    cues_.set_visible(false);
    EXPECT_FALSE(cues_.is_visible());
    root->remove_top_container(window_.get(), false);
    EXPECT_EQ(assertion_report_count(), reports + 3);
}
} // namespace
} // namespace krel
