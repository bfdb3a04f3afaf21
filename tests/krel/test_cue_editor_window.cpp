#include "krel/cue_interface.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/krel_assert.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace krel
{
namespace
{
constexpr int32_t base = 70000;
constexpr int64_t now_seconds = 1'800'000'000;

kglui::kglui_interface* root()
{
    return kglui::kglui_interface::instance();
}

// The editor window built in the toolkit root, with its own assets folder
// (a default cue file when the case writes one) and a fixed calendar.
class cue_editor_window_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        test::log_capture::SetUp();
        undo_manager::instance()->clear();
        folder_ = std::filesystem::temp_directory_path() / ("cue_editor_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_ / "xml");
        saved_assets_ = directory_manager::instance()->get_directory(dir_assets);
        directory_manager::instance()->set_directory(dir_assets, folder_.string());
        cues_ = std::make_unique<cue_interface>();
        cues_->set_calendar([] { return now_seconds; });
        cues_->set_clock([this] { return now_ms_; });
        cues_->set_event_sink([this](kglui::event& e) { sent_.push_back(e); });
        cues_->set_box_function([this](const cue_interface::box_request& box) { boxes_.push_back(box); });
    }
    void TearDown() override
    {
        cues_.reset(); // takes its window out of the root
        undo_manager::instance()->clear();
        directory_manager::instance()->set_directory(dir_assets, saved_assets_);
        std::filesystem::remove_all(folder_);
        test::log_capture::TearDown();
    }

    void write_default_cues(const std::vector<std::string>& names)
    {
        cue_container file_cues;
        for (const std::string& name : names)
        {
            cue c;
            c.name = name;
            c.id = 3;
            file_cues.cue_list.push_back(c);
        }
        std::ofstream out(folder_ / "xml" / "default_cues.xml");
        out << "<cue_interface>\n<cue_interface_container>\n"
            << file_cues << "\n</cue_interface_container>\n</cue_interface>";
    }
    cue& add(int32_t id, const std::string& name, int64_t created = now_seconds)
    {
        cue c;
        c.id = id;
        c.name = name;
        c.creation_time = created;
        cues_->cue_container_.cue_list.push_back(c);
        return cues_->cue_container_.cue_list.back();
    }
    void send(kglui::event e) { cues_->on_kglui_event(e); }
    kglui::event ui(int32_t offset, int32_t et = 0) const
    {
        kglui::event e(1, base + offset);
        e.et = et;
        return e;
    }
    void show_playlist(int32_t code)
    {
        send(ui(code)); // a predefined playlist's toggle
    }
    std::vector<std::string> row_texts(const kglui::list* rows) const
    {
        std::vector<std::string> texts;
        for (const kglui::list_item* it : rows->get_list_items())
            texts.push_back(it->get_label());
        return texts;
    }
    std::vector<std::string> toggle_captions() const
    {
        std::vector<std::string> captions;
        for (kglui::item* it : cues_->playlists_container_->get_items())
            if (it->get_type() == kglui::item_type::toggle)
                captions.push_back(it->get_label());
        return captions;
    }
    size_t top_containers_named(const std::string& name) const
    {
        size_t count = 0;
        for (kglui::container* top : root()->top_containers_)
            count += top->get_label() == name ? 1 : 0;
        return count;
    }

    std::filesystem::path folder_;
    std::string saved_assets_;
    std::unique_ptr<cue_interface> cues_;
    int64_t now_ms_ = 0;
    std::vector<kglui::event> sent_;
    std::vector<cue_interface::box_request> boxes_;
};

TEST_F(cue_editor_window_test, built_once_hidden_with_the_playlist_toggles_in_order)
{
    cues_->create_kglui(base);
    EXPECT_EQ(toggle_captions(), (std::vector<std::string>{"All Cues", "Unused", "Recently Added", "Used"}));
    ASSERT_NE(cues_->editor_widget_, nullptr);
    EXPECT_FALSE(cues_->editor_widget_->is_visible());
    EXPECT_EQ(cues_->editor_widget_->get_id(), base + 1);
    EXPECT_EQ(cues_->cue_list_->get_id(), base + 1000);
    EXPECT_EQ(cues_->playlist_list_->get_id(), base + 600);
    EXPECT_EQ(cues_->event_name_list_->get_id(), base + 49);
    EXPECT_EQ(cues_->event_name_list_->selection_mode_, 2);

    // Built again (the default cue file now there): one window, the handles
    // in the new one, "Default Cues" second.
    write_default_cues({"blackout", "full", "half"});
    cues_->create_kglui(base);
    EXPECT_EQ(top_containers_named("Cue Editor"), 1u);
    EXPECT_EQ(root()->get_top_container_by_id(base + 1, kglui::item_type::widget), cues_->editor_widget_);
    EXPECT_TRUE(cues_->editor_widget_->contains(cues_->cue_list_));
    EXPECT_EQ(toggle_captions(),
              (std::vector<std::string>{"All Cues", "Default Cues", "Recently Added", "Used", "Unused"}));
    const playlist* defaults = cues_->cue_playlists_.get_playlist(504);
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->items.size(), 3u);
    // A third build reads the file no more: the default cues stay three.
    cues_->create_kglui(base);
    EXPECT_EQ(cues_->cue_container_.cue_list.size(), 3u);
    EXPECT_EQ(cues_->cue_playlists_.predefined_cue_playlists.size(), 5u);
    EXPECT_EQ(toggle_captions().size(), 5u);

    // The editor's keys, on the window's id.
    const auto keys = root()->get_item_keys("").at(base + 1);
    std::vector<std::pair<int32_t, int32_t>> posted;
    for (const kglui::key_entry& key : keys)
        if (key.category == "Cue Editor")
            posted.emplace_back(key.key, key.event_id - base);
    for (const auto& expected : std::vector<std::pair<int32_t, int32_t>>{{86, 59}, {107, 31}, {187, 31}, {70, 60}, {68, 34}})
        EXPECT_NE(std::find(posted.begin(), posted.end(), expected), posted.end()) << expected.first;
}

TEST_F(cue_editor_window_test, event_type_names)
{
    const std::pair<int32_t, const char*> cases[] = {
        {0, "Button Pressed Event"}, {6, "Shortcut Key Event"}, {14, "Selection Moved Event"},
        {15, "Invalid Event Type"},  {16, "Delete Selection Event"}, {33, "Auto Value Event"},
        {34, "Invalid Event Type"},  {41, "Invalid Event Type"}, {42, "Fold Event"},
        {43, "Invalid Event Type"},  {-1, "Invalid Event Type"},
    };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(get_event_type_name(type), name) << type;
}

TEST_F(cue_editor_window_test, views_set_the_width_and_the_edit_pane)
{
    cues_->create_kglui(base);
    EXPECT_EQ(cues_->view_mode_, 1);
    EXPECT_EQ(cues_->editor_widget_->get_size().x(), 240);
    EXPECT_FALSE(cues_->edit_column_->is_visible());
    send(ui(57)); // "View Full"
    EXPECT_EQ(cues_->editor_widget_->get_size().x(), 1050);
    EXPECT_TRUE(cues_->edit_column_->is_visible());
    auto* full = cues_->editor_widget_->get_menu()->find_item_by_id(base + 57, kglui::item_type::menu_toggle);
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(static_cast<kglui::menu_toggle*>(full)->value_);
    send(ui(59)); // "Toggle View" back to the list
    EXPECT_EQ(cues_->editor_widget_->get_size().x(), 240);
    EXPECT_FALSE(cues_->edit_column_->is_visible());

    // A resize in the full view keeps the width for the next full view, and
    // the two list areas share the new height.
    send(ui(57));
    cues_->editor_widget_->set_size(1050, 900);
    kglui::event resized = ui(1, 9);
    send(resized);
    EXPECT_EQ(cues_->last_full_widget_width_, 1050);
    auto* playlist_area = cues_->editor_widget_->find_item(base + 63, kglui::item_type::widget);
    auto* cue_area = cues_->editor_widget_->find_item(base + 53, kglui::item_type::widget);
    EXPECT_EQ(playlist_area->get_size().y(), cue_area->get_size().y());
}

TEST_F(cue_editor_window_test, undo_of_a_new_cue_brings_the_editor_to_the_front)
{
    cues_->create_kglui(base);
    cues_->set_visible(true);
    auto* other = new kglui::widget("Other", 123456, true, true, false, {0, 0});
    root()->add_top_container(other);
    root()->set_foreground_container(other);
    send(ui(31));
    ASSERT_EQ(cues_->cue_container_.cue_list.size(), 1u);
    EXPECT_EQ(row_texts(cues_->cue_list_), (std::vector<std::string>{"new cue"}));
    undo_manager::instance()->undo();
    EXPECT_TRUE(cues_->cue_container_.cue_list.empty());
    EXPECT_TRUE(row_texts(cues_->cue_list_).empty());
    EXPECT_EQ(root()->get_top_container(), cues_->editor_widget_);
    undo_manager::instance()->redo();
    EXPECT_EQ(row_texts(cues_->cue_list_), (std::vector<std::string>{"new cue"}));
    root()->remove_top_container(other, true);
}

TEST_F(cue_editor_window_test, cue_list_search_selection_and_execute_buttons)
{
    cues_->create_kglui(base);
    for (const auto& [id, name] : std::vector<std::pair<int32_t, const char*>>{
             {12, "Intro"}, {3, "Scene 12 fade"}, {112, "blackout"}, {120, "End"}, {7, "Other"}})
        add(id, name);
    cues_->current_cue_id_ = 120;
    cues_->update_kglui();
    EXPECT_EQ(cues_->cues_container_->get_label(), "All");
    EXPECT_EQ(row_texts(cues_->cue_list_).size(), 5u);
    ASSERT_EQ(cues_->execute_column_->get_child_count(), 5);
    auto* first = cues_->execute_column_->get_child(0);
    EXPECT_EQ(first->get_id(), base + 4000);
    EXPECT_EQ(first->get_string_id(), "12");
    EXPECT_EQ(first->get_label(), "Execute Cue");

    struct case_t
    {
        const char* search;
        std::vector<std::string> rows;
    };
    const case_t cases[] = {
        {"12", {"Intro", "Scene 12 fade", "blackout", "End"}},
        {"FADE scene", {"Scene 12 fade"}},
        {"e 12", {"Scene 12 fade", "End"}},
        {"nothing", {}},
        {"", {"Intro", "Scene 12 fade", "blackout", "End", "Other"}},
    };
    for (const case_t& c : cases)
    {
        SCOPED_TRACE(c.search);
        kglui::event search = ui(42, 7);
        search.type = kglui::item_type::label;
        search.s = c.search;
        send(search);
        EXPECT_EQ(row_texts(cues_->cue_list_), c.rows);
        EXPECT_EQ(cues_->execute_column_->get_child_count(), static_cast<int32_t>(c.rows.size()));
        // The current cue's row stays the selected one when earlier rows are hidden.
        const auto at = std::find(c.rows.begin(), c.rows.end(), "End");
        if (at != c.rows.end())
        {
            ASSERT_EQ(cues_->cue_list_->selected_indices_.size(), 1u);
            EXPECT_EQ(cues_->cue_list_->selected_indices_[0], at - c.rows.begin());
        }
        // A search disables new cues and reordering by drag.
        kglui::item* new_cue = cues_->cues_container_->find_item(base + 31, kglui::item_type::button);
        EXPECT_EQ(new_cue->is_enabled(), std::string(c.search).empty());
        EXPECT_EQ(cues_->cue_list_->allow_internal_drops_, std::string(c.search).empty());
    }
}

TEST_F(cue_editor_window_test, default_cues_are_not_editable_and_disable_new_cues)
{
    write_default_cues({"blackout"});
    cues_->create_kglui(base);
    add(0, "mine");
    cues_->current_cue_id_ = 10000;
    cues_->view_mode_ = 0;
    show_playlist(504);
    ASSERT_EQ(row_texts(cues_->cue_list_), (std::vector<std::string>{"blackout"}));
    EXPECT_FALSE(cues_->cue_list_->get_list_item(0)->editable_);
    kglui::item* new_cue = cues_->cues_container_->find_item(base + 31, kglui::item_type::button);
    EXPECT_FALSE(new_cue->is_enabled());
    kglui::item* id_slider = cues_->edit_container_->find_item(base + 41, kglui::item_type::slider);
    EXPECT_FALSE(id_slider->is_enabled());
    auto* duplicate = cues_->cue_menu_->find_item(base + 34, kglui::item_type::menu_button);
    ASSERT_NE(duplicate, nullptr);
    EXPECT_FALSE(duplicate->is_enabled());

    show_playlist(500);
    cues_->current_cue_id_ = 0;
    cues_->update_kglui();
    EXPECT_TRUE(new_cue->is_enabled());
    EXPECT_TRUE(id_slider->is_enabled());
    EXPECT_TRUE(cues_->cue_list_->get_list_item(1)->editable_);
    EXPECT_FALSE(cues_->cue_list_->get_list_item(0)->editable_);
}

TEST_F(cue_editor_window_test, edit_pane_rows_by_recorded_widget_kind)
{
    cues_->create_kglui(base);
    cues_->view_mode_ = 0;
    add(5, "target");
    cue& c = add(0, "show");
    const auto record = [](int32_t type, int32_t et, const char* name)
    {
        cue_event_info r;
        r.name = name;
        r.event.type = type;
        r.event.et = et;
        r.event.id = 20000000;
        r.event.d = 0.75;
        r.event.b = true;
        r.event.s = "text";
        return r;
    };
    c.event_list = {record(kglui::item_type::slider, 12, "dimmer"), record(kglui::item_type::toggle, 12, "switch"),
                    record(kglui::item_type::button, 0, "press"), record(kglui::item_type::label, 7, "title")};
    cue_event_info exec = record(kglui::item_type::button, 0, "exec");
    exec.event.id = base + 4000;
    exec.event.s_id = "5";
    c.event_list.push_back(exec);
    c.event_list[1].selected = true;
    c.event_list[3].selected = true;
    c.selected_event = 3;
    cues_->current_cue_id_ = 0;
    cues_->update_kglui();

    EXPECT_EQ(cues_->edit_container_->get_label(), "Edit cue - show - 0");
    EXPECT_EQ(row_texts(cues_->event_name_list_),
              (std::vector<std::string>{"dimmer", "switch", "press", "title", "Exec target"}));
    EXPECT_EQ(cues_->event_name_list_->get_list_item(2)->tooltip_, "Button Pressed Event");
    // Every row has a delay; only the slider row has timing and ease widgets.
    EXPECT_EQ(cues_->delay_column_->get_child_count(), 5);
    EXPECT_EQ(cues_->delay_column_->get_child(4)->get_id(), base + 7000 + 4 * 7 + 2);
    const auto id_in = [](kglui::widget* column, int32_t row) { return column->get_child(row)->get_id(); };
    EXPECT_EQ(id_in(cues_->timing_column_, 0), base + 7001);
    EXPECT_EQ(id_in(cues_->ease_in_column_, 0), base + 7005);
    EXPECT_EQ(id_in(cues_->ease_out_column_, 0), base + 7006);
    EXPECT_EQ(id_in(cues_->value_column_, 0), base + 7003);
    auto* value = static_cast<kglui::slider*>(cues_->value_column_->get_child(0));
    EXPECT_DOUBLE_EQ(value->max_value_, 0.75); // the recorded widget is gone
    EXPECT_EQ(id_in(cues_->value_column_, 1), base + 7010);  // the toggle
    EXPECT_EQ(id_in(cues_->timing_column_, 1), kglui::invalid_id);
    EXPECT_EQ(id_in(cues_->value_column_, 2), kglui::invalid_id); // a button: name and delay only
    EXPECT_EQ(id_in(cues_->value_column_, 3), base + 7024);       // the label
    EXPECT_EQ(cues_->event_name_list_->selected_indices_, (std::vector<int32_t>{3, 1}));

    cues_->current_cue_id_ = -1;
    cues_->update_kglui_edit_cue();
    EXPECT_EQ(cues_->edit_container_->get_label(), "Edit cue - No cue selected");
    EXPECT_EQ(cues_->delay_column_->get_child_count(), 0);
    EXPECT_FALSE(cues_->edit_container_->is_enabled());
}

// Rows from 285 on would give widgets the ids of "Find In Timeline", the JSON
// answers and other windows: they show as plain rows, and the cue keeps them.
TEST_F(cue_editor_window_test, long_cues_give_no_widget_ids_past_the_row_range)
{
    cues_->create_kglui(base);
    cues_->view_mode_ = 0;
    cue& c = add(0, "long");
    cue_event_info r;
    r.event.type = kglui::item_type::slider;
    r.event.et = 12;
    r.event.d = 1.0;
    c.event_list.assign(300, r);
    cues_->current_cue_id_ = 0;
    cues_->update_kglui();
    EXPECT_EQ(cues_->event_name_list_->get_list_items().size(), 300u);
    int32_t highest = 0;
    for (kglui::widget* column : {cues_->delay_column_, cues_->timing_column_, cues_->value_column_,
                                  cues_->ease_in_column_, cues_->ease_out_column_})
    {
        EXPECT_EQ(column->get_child_count(), 300);
        for (kglui::item* it : column->get_items())
            highest = std::max(highest, it->get_id());
    }
    EXPECT_EQ(highest, base + 7000 + 284 * 7 + 6);
    EXPECT_EQ(cues_->delay_column_->get_child(285)->get_id(), kglui::invalid_id);
    EXPECT_EQ(root()->find_item_by_id(base + 9000, kglui::item_type::slider_ltc), nullptr);
    EXPECT_EQ(cues_->get_current_cue()->event_list.size(), 300u);
}

TEST_F(cue_editor_window_test, progress_view_rows)
{
    cues_->create_kglui(base);
    cues_->set_visible(true);
    send(ui(57)); // the progress view is in the full view
    cue_event_info pending;
    pending.name = "pending";
    pending.start_time = 0;
    pending.current_time = 1250;
    pending.execution_delay = timing::time(0, 0, 3, 0);
    cue_event_info done = pending;
    done.name = "done";
    done.current_time = 100000;
    cues_->active_events_ = {pending, done};
    cues_->update_kglui_progress();
    ASSERT_EQ(cues_->progress_status_column_->get_child_count(), 2);
    EXPECT_EQ(cues_->progress_name_column_->get_child(0)->get_label(), "pending");
    EXPECT_EQ(cues_->progress_status_column_->get_child(0)->get_label(), "Pending");
    EXPECT_EQ(cues_->progress_text_column_->get_child(0)->get_label(), "1.8s remaining");
    EXPECT_EQ(cues_->progress_status_column_->get_child(1)->get_label(), "Completed");
    EXPECT_EQ(cues_->progress_text_column_->get_child(1)->get_label(), " - ");

    // Hidden, the view is left as it was.
    cues_->set_visible(false);
    cues_->active_events_.clear();
    cues_->update_kglui_progress();
    EXPECT_EQ(cues_->progress_status_column_->get_child_count(), 2);
}

TEST_F(cue_editor_window_test, show_cue_switches_to_all_and_selects_the_cue)
{
    cues_->create_kglui(base);
    add(0, "a");
    add(1, "b");
    cues_->cue_playlists_.create_playlist("mine");
    cues_->cue_playlists_.current_playlist = 0;
    kglui::event search = ui(42, 7);
    search.s = "a";
    send(search);

    cues_->show_cue(1, false);
    EXPECT_EQ(cues_->cue_playlists_.current_playlist, 500);
    EXPECT_TRUE(cues_->search_text_.empty());
    EXPECT_TRUE(cues_->cues_container_->find_item(base + 31, kglui::item_type::button)->is_enabled());
    EXPECT_EQ(cues_->current_cue_id_, 1);
    EXPECT_EQ(row_texts(cues_->cue_list_), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cues_->cue_list_->selected_indices_, (std::vector<int32_t>{1}));
    EXPECT_FALSE(cues_->editor_widget_->is_visible());

    cues_->show_cue(0, true);
    EXPECT_TRUE(cues_->editor_widget_->is_visible());
    EXPECT_EQ(cues_->cue_list_->selected_indices_, (std::vector<int32_t>{0}));

    // Without a window: reported, nothing shown.
    cue_interface bare;
    const uint64_t reports = assertion_report_count();
    bare.kglui_base_id_ = 90000;
    bare.show_cue(0, true);
    EXPECT_EQ(assertion_report_count(), reports + 1);
    EXPECT_TRUE(logged("w_0 != 0"));
}

TEST_F(cue_editor_window_test, drops_onto_a_user_playlist_add_each_cue_once)
{
    cues_->create_kglui(base);
    for (const auto& [id, name] : std::vector<std::pair<int32_t, const char*>>{{0, "a"}, {1, "b"}, {2, "c"}})
        add(id, name);
    cues_->cue_playlists_.create_playlist("set");
    cues_->cue_playlists_.current_playlist = 500;
    cues_->update_kglui();
    cues_->cue_list_->selected_indices_ = {2, 0}; // as a drag of two rows leaves them

    kglui::event drop = ui(600, 10);
    drop.i = base + 1000;
    drop.cd = 0; // onto user playlist 0
    send(drop);
    send(drop);
    const playlist* target = cues_->cue_playlists_.get_playlist(0);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->items.size(), 2u);
    EXPECT_EQ(target->items[0].name, "c");
    EXPECT_EQ(target->items[0].id, 2);
    EXPECT_EQ(target->items[1].name, "a");
    EXPECT_EQ(cues_->cue_playlists_.current_playlist, 500);
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), 2u);

    // Not from the cue list, no such playlist, or no position: nothing.
    for (double cd : {7.0, std::numeric_limits<double>::quiet_NaN(), 1e300})
    {
        kglui::event other = drop;
        other.cd = cd;
        send(other);
    }
    kglui::event foreign = drop;
    foreign.i = base + 49;
    send(foreign);
    EXPECT_EQ(target->items.size(), 2u);

    undo_manager::instance()->undo();
    undo_manager::instance()->undo();
    EXPECT_TRUE(cues_->cue_playlists_.get_playlist(0)->items.empty());
}

// The whole way of a drag: a press on a cue row and a move start the cue
// list's drag; the playlist list takes the drop on its row and the root
// hands the list's drop event to the editor.
TEST_F(cue_editor_window_test, cues_dragged_from_the_cue_list_onto_a_playlist_row_join_it)
{
    cues_->create_kglui(base);
    for (const auto& [id, name] : std::vector<std::pair<int32_t, const char*>>{{0, "a"}, {1, "b"}, {2, "c"}})
        add(id, name);
    cues_->cue_playlists_.create_playlist("set");
    cues_->cue_playlists_.create_playlist("encore");
    cues_->cue_playlists_.current_playlist = 500;
    cues_->update_kglui();
    root()->set_event_handler([this](kglui::event& e) { cues_->on_kglui_event(e); });

    kglui::list* source = cues_->cue_list_;
    kglui::list_item* b = source->get_list_item(1);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->get_label(), "b");
    root()->set_focus(b);
    kglui::mouse_event m;
    m.type = 0;
    m.button = 0;
    m.press_position = {10, 10};
    m.position = m.press_position;
    b->on_mouse(m);
    source->on_mouse(m);
    m.type = 3;
    m.position = m.press_position + kglui::vector2i(0, 12);
    source->on_mouse(m);
    ASSERT_TRUE(root()->dragging_);
    const kglui::drag_data drag = root()->drag_data_;
    EXPECT_EQ(drag.source_id, base + 1000);
    EXPECT_EQ(drag.indices, std::vector<int32_t>{1});

    // Onto the second playlist's row; twice adds the cue once.
    kglui::list* target = cues_->playlist_list_;
    const kglui::item* row = target->items_.at(1);
    const kglui::vector2i at = row->position_ + kglui::vector2i(20, row->get_size().y() / 2);
    for (int k = 0; k < 2; ++k)
    {
        ASSERT_TRUE(target->accepts_drop(drag, at));
        target->on_drop(drag, at);
        root()->process_events();
    }
    root()->dragging_ = false;
    root()->set_event_handler([](kglui::event&) {});
    kglui::list::reset_press_state();

    const playlist* encore = cues_->cue_playlists_.get_playlist(1);
    ASSERT_NE(encore, nullptr);
    ASSERT_EQ(encore->items.size(), 1u);
    EXPECT_EQ(encore->items[0].name, "b");
    EXPECT_EQ(encore->items[0].id, 1);
    EXPECT_TRUE(cues_->cue_playlists_.get_playlist(0)->items.empty());
    EXPECT_EQ(cues_->cue_playlists_.current_playlist, 500) << "the shown list stays";
}

TEST_F(cue_editor_window_test, renames_in_place_and_new_rows_are_scrolled_to)
{
    cues_->create_kglui(base);
    for (int32_t k = 0; k < 30; ++k)
        add(k, "cue " + std::to_string(k));
    cues_->update_kglui();
    send(ui(31)); // a new cue at the end, its name edited at once
    ASSERT_EQ(cues_->cue_list_->get_list_items().size(), 31u);
    EXPECT_EQ(cues_->cue_list_->selected_indices_, (std::vector<int32_t>{30}));
    EXPECT_NE(cues_->cue_list_->get_list_item(30)->label_editor_w_, nullptr);
    auto* cue_area =
        static_cast<kglui::container*>(cues_->editor_widget_->find_item(base + 53, kglui::item_type::widget));
    ASSERT_NE(cue_area, nullptr);
    EXPECT_DOUBLE_EQ(cue_area->get_vertical_scroll(), 1.0);

    // From another server: nothing to edit here.
    kglui::event remote = ui(43);
    remote.ne = true;
    send(remote);
    ASSERT_EQ(cues_->playlist_list_->get_list_items().size(), 1u);
    EXPECT_EQ(cues_->playlist_list_->selected_indices_, (std::vector<int32_t>{0}));
    EXPECT_EQ(cues_->playlist_list_->get_list_item(0)->label_editor_w_, nullptr);
    EXPECT_EQ(cues_->cue_playlists_.current_playlist, 0);
    send(ui(48)); // "Rename playlist"
    EXPECT_NE(cues_->playlist_list_->get_list_item(0)->label_editor_w_, nullptr);
}

} // namespace
} // namespace krel
