#include "app/action_dispatcher.h"
#include "app/keyboard_mappable_module.h"
#include "app/orvane_controller.h"
#include "app/orvane_dialog.h"
#include "app/orvane_model.h"
#include "krel/cue_interface.h"
#include "krel/show/show_interface.h"
#include "krel/show/show_update_payloads.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/scheduler/scheduler_interface.h"
#include "krel/scheduler/scheduler_panel.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace
{
using krel::kglui::kglui_interface;
namespace wm = krel::wm;

class controller_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        kglui_interface::destroy_instance();
        krel::io::keyboard::keyboard_mappable_module::instance()->clear();
        controller.set_model(&model);
        controller.set_key_state_reader([this](int32_t key) { return held.count(key) != 0; });
        controller.init();
    }
    void TearDown() override
    {
        kglui_interface::destroy_instance();
        log_capture::TearDown();
    }
    bool model_received(int32_t id) const
    {
        const auto& ids = model.get_received_event_ids();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    void press(int32_t key)
    {
        controller.on_key(wm::keydown, key);
        controller.on_key(wm::keyup, key);
        kglui_interface::instance()->process_events();
    }

    krel::orvane_model model;
    velkran::orvane_controller controller;
    std::set<int32_t> held;
};

TEST_F(controller_test, the_sixty_shortcuts_are_registered_once_even_when_init_runs_twice)
{
    EXPECT_EQ(kglui_interface::instance()->get_application_keys("").size(), 60u);
    controller.init();
    EXPECT_EQ(kglui_interface::instance()->get_application_keys("").size(), 60u);
    const auto table = velkran::orvane_controller::get_shortcut_table();
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const auto& e) { return e.event_id == 10003064; }),
              3);
    EXPECT_TRUE(table.front().modal_ok);
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const auto& e) { return e.modal_ok; }), 1);
}

TEST_F(controller_test, tab_reaches_the_model_through_the_root_and_hides_the_interface)
{
    ASSERT_FALSE(kglui_interface::instance()->is_hidden());
    press(9);
    EXPECT_TRUE(model_received(16));
    EXPECT_TRUE(kglui_interface::instance()->is_hidden());
}

TEST_F(controller_test, lock_and_sleep_combinations_need_ctrl_the_left_alt_and_the_left_shift)
{
    held = {velkran::vk_state::control, velkran::vk_state::left_alt, velkran::vk_state::left_shift};
    controller.on_key(wm::keydown, 122);
    EXPECT_EQ(model.get_input_lock_mode(), 2);
    // Locked: the sleep combination and every other key are dropped.
    controller.on_key(wm::keydown, 123);
    EXPECT_EQ(model.get_input_lock_mode(), 2);
    held.clear();
    press(9);
    EXPECT_FALSE(model_received(16));
    held = {velkran::vk_state::control, velkran::vk_state::left_alt, velkran::vk_state::left_shift};
    controller.on_key(wm::keydown, 122);
    EXPECT_EQ(model.get_input_lock_mode(), 0);
    controller.on_key(wm::keydown, 123);
    EXPECT_EQ(model.get_input_lock_mode(), 1);
    controller.on_key(wm::keydown, 123);
    EXPECT_EQ(model.get_input_lock_mode(), 0);

    // The right Alt key instead of the left: no lock, the key is routed.
    held = {velkran::vk_state::control, velkran::vk_state::left_shift};
    controller.on_key(wm::keydown, 122);
    EXPECT_EQ(model.get_input_lock_mode(), 0);
}

TEST_F(controller_test, keys_nobody_takes_go_to_the_keyboard_mapping_unless_a_box_is_modal)
{
    auto* keyboard = krel::io::keyboard::keyboard_mappable_module::instance();
    kglui_interface::instance()->modal_ = true;
    press('K');
    EXPECT_TRUE(keyboard->get_received().empty());
    kglui_interface::instance()->modal_ = false;
    press('K');
    ASSERT_EQ(keyboard->get_received().size(), 1u);
    EXPECT_EQ(keyboard->get_received()[0].key, 'K');
    EXPECT_EQ(keyboard->get_name(), "Keyboard");
}

TEST_F(controller_test, window_mouse_messages_become_the_roots_buttons_and_kinds)
{
    std::vector<std::pair<int32_t, int32_t>> seen;
    kglui_interface::instance()->mouse_listeners_[1] = [&](const krel::kglui::mouse_data& data)
    {
        if (data.button != -1 || data.state != 2)
            seen.emplace_back(data.button, data.state);
    };
    const int64_t at = (20 << 16) | 10;
    const struct
    {
        uint32_t message;
        uint64_t wparam;
        std::pair<int32_t, int32_t> expected;
    } cases[] = {
        {wm::lbuttondown, 0, {0, 0}},
        {wm::lbuttonup, 0, {0, 1}},
        {wm::lbuttondblclk, 0, {0, 4}},
        {wm::rbuttondown, 0, {2, 0}},
        {wm::rbuttonup, 0, {2, 1}},
        {wm::mbuttondown, 0, {1, 0}},
        {wm::mbuttonup, 0, {1, 1}},
        {wm::mousewheel, 120u << 16, {1, 5}},
        {wm::mousewheel, uint64_t(uint16_t(-120)) << 16, {1, 6}},
        {wm::mousemove, wm::mk_lbutton, {-1, -1}},
    };
    for (const auto& c : cases)
    {
        seen.clear();
        controller.on_mouse(c.message, c.wparam, at, 100, 100, 0, 0);
        ASSERT_EQ(seen.size(), 1u) << c.message;
        EXPECT_EQ(seen[0], c.expected) << c.message;
    }
    // A right double click is dropped.
    seen.clear();
    controller.on_mouse(wm::rbuttondblclk, 0, at, 100, 100, 0, 0);
    EXPECT_TRUE(seen.empty());
    kglui_interface::instance()->mouse_listeners_.clear();
}

TEST_F(controller_test, interface_events_292_to_337_change_the_root_and_go_on_to_the_model)
{
    kglui_interface* ui = kglui_interface::instance();
    krel::kglui::event snap(0, 292, 25.7);
    controller.handle_event(snap);
    EXPECT_EQ(ui->get_snap_dist(), 25);
    krel::kglui::event opacity(0, 303, 1.7);
    controller.handle_event(opacity);
    EXPECT_FLOAT_EQ(ui->widget_opacity, 1.0f);
    const double alpha = ui->text_color[3];
    krel::kglui::event text(0, 310);
    text.ad = 0.25;
    text.bd = 0.5;
    text.cd = 0.75;
    controller.handle_event(text);
    EXPECT_EQ(ui->text_color, (krel::kglui::color{0.25, 0.5, 0.75, alpha}));
    krel::kglui::event zoom(0, 337, 0.5);
    controller.handle_event(zoom);
    EXPECT_FLOAT_EQ(ui->system_zoom, 1.0f);
    for (int32_t id : {292, 303, 310, 337})
        EXPECT_TRUE(model_received(id)) << id;
}

TEST_F(controller_test, mouse_outside_the_interface_is_readdressed_to_the_3d_view_by_layout_mode)
{
    const struct
    {
        int32_t mode;
        int32_t x;
        int32_t width;
        int32_t item;
        bool ctrl;
    } cases[] = {
        {1, 1500, 1920, -999999998, false},
        {3, 1500, 1920, 120000032, true},
        {5, 540, 960, 120000032, true},
        {7, 1500, 1920, -999999998, false},
    };
    for (const auto& c : cases)
    {
        model.local_orvane_data().ui.layout_mode = c.mode;
        controller.handle_mouse_data(
            krel::kglui::mouse_data(1500, 300, 1920, 1080, 0, 0, -999999998, "", false, false, false));
        const krel::kglui::mouse_data& r = model.get_received_mouse_data().back();
        EXPECT_EQ(r.x, c.x) << c.mode;
        EXPECT_EQ(r.width, c.width) << c.mode;
        EXPECT_EQ(r.item_id, c.item) << c.mode;
        EXPECT_EQ(r.ctrl_down, c.ctrl) << c.mode;
    }
}

TEST_F(controller_test, the_cue_editor_is_built_hidden_and_toggled_by_its_event)
{
    krel::cue_interface* cues = krel::cue_interface::instance();
    auto* window = kglui_interface::instance()->get_top_container_by_id(70001, krel::kglui::item_type::widget);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(cues->editor_widget_, window);
    EXPECT_EQ(window->get_label(), "Cue Editor");
    EXPECT_FALSE(cues->is_visible());
    // The show's update kind 18 knows it as the cue interface's window.
    int32_t owner = 0;
    krel::show::type::window_owner_payload question{70001, &owner};
    krel::show::type::show_update_event asked{krel::show::type::update_window_owner, 0, &question};
    model.get_project().show_interface().on_update_event(asked);
    EXPECT_EQ(owner, 5);
    const auto table = velkran::orvane_controller::get_shortcut_table();
    EXPECT_NE(std::find_if(table.begin(), table.end(),
                           [](const auto& e) { return e.event_id == 130002005 && e.name == "Show Cue Editor"; }),
              table.end());

    // Shown, then hidden again while it is in front; a peer's copy changes nothing.
    kglui_interface::instance()->handle_event(krel::kglui::event(0, 130002005));
    EXPECT_TRUE(model_received(130002005));
    EXPECT_TRUE(cues->is_visible());
    kglui_interface::instance()->set_foreground_container(window);
    krel::kglui::event remote(0, 130002005 + krel::action_dispatcher::peer_event_offset);
    model.execute_peer_event(remote);
    EXPECT_TRUE(cues->is_visible());
    kglui_interface::instance()->handle_event(krel::kglui::event(0, 130002005));
    EXPECT_FALSE(cues->is_visible());

    // A new project starts without the old one's cues and playlists.
    cues->create_cue("old");
    cues->cue_playlists_.create_playlist("old list");
    model.new_project();
    EXPECT_TRUE(cues->cue_container_.cue_list.empty());
    EXPECT_TRUE(cues->cue_playlists_.cue_playlists.empty());
    EXPECT_EQ(cues->cue_playlists_.current_playlist, 500);
}

TEST_F(controller_test, the_scheduler_panel_is_built_hidden_and_takes_its_ids_from_the_dispatcher)
{
    const int32_t base = 160000000;
    auto* window = kglui_interface::instance()->get_top_container_by_id(base, krel::kglui::item_type::widget);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->get_label(), "Scheduler Events Editor");
    EXPECT_FALSE(window->visible_);
    krel::scheduler::scheduler_panel& panel = model.get_project().scheduler().get_panel();
    EXPECT_EQ(static_cast<krel::kglui::container*>(panel.panel_), window);

    // "Add Playlist" from the root reaches the panel through its id range.
    kglui_interface::instance()->handle_event(krel::kglui::event(2, base + 1));
    EXPECT_EQ(model.get_project().scheduler().get_manager().get_playlist_count(), 1u);
    EXPECT_EQ(panel.get_selected_playlist(), 0);

    // "Show Scheduler Events Editor" shows the panel in front, hides it while
    // it is in front, and brings it forward when another window covers it.
    const auto table = velkran::orvane_controller::get_shortcut_table();
    EXPECT_NE(std::find_if(table.begin(), table.end(), [](const auto& e)
                           { return e.event_id == 130002017 && e.name == "Show Scheduler Events Editor"; }),
              table.end());
    kglui_interface::instance()->handle_event(krel::kglui::event(0, 130002017));
    EXPECT_TRUE(model_received(130002017));
    EXPECT_TRUE(panel.is_visible());
    EXPECT_TRUE(panel.is_focused());
    krel::kglui::event remote(0, 130002017 + krel::action_dispatcher::peer_event_offset);
    model.execute_peer_event(remote);
    EXPECT_TRUE(panel.is_visible()) << "a peer's copy changes nothing";
    krel::cue_interface::instance()->set_visible(true); // the cue editor comes in front
    EXPECT_FALSE(panel.is_focused());
    kglui_interface::instance()->handle_event(krel::kglui::event(0, 130002017));
    EXPECT_TRUE(panel.is_visible());
    EXPECT_TRUE(panel.is_focused());
    krel::cue_interface::instance()->set_visible(false);
    kglui_interface::instance()->handle_event(krel::kglui::event(0, 130002017));
    EXPECT_FALSE(panel.is_visible());

    // A new project's panel takes the old one's place.
    model.new_project();
    auto* fresh = kglui_interface::instance()->get_top_container_by_id(base, krel::kglui::item_type::widget);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(static_cast<krel::kglui::container*>(model.get_project().scheduler().get_panel().panel_), fresh);
    size_t panels = 0;
    for (auto* top : kglui_interface::instance()->top_containers_)
        panels += top->get_label() == "Scheduler Events Editor" ? 1 : 0;
    EXPECT_EQ(panels, 1u);
    kglui_interface::instance()->handle_event(krel::kglui::event(2, base + 1));
    EXPECT_EQ(model.get_project().scheduler().get_manager().get_playlist_count(), 1u);
}

TEST_F(controller_test, the_ui_state_is_the_roots_document_deflated_behind_its_length)
{
    std::ostringstream plain;
    kglui_interface::instance()->write_ui_state(plain, {});
    const std::string state = controller.get_ui_state({});
    const std::string prefix = "<kglui_save> ";
    ASSERT_EQ(state.rfind(prefix, 0), 0u);
    const size_t blank = state.find(' ', prefix.size());
    ASSERT_NE(blank, std::string::npos);
    const size_t length = std::stoul(state.substr(prefix.size(), blank - prefix.size()));
    const std::string bytes = state.substr(blank + 1);
    EXPECT_EQ(bytes.size(), length);

    // zlib itself, through python3, inflates the bytes back.
    const std::string folder =
        std::filesystem::temp_directory_path() / ("ui_state_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/state.z", std::ios::binary) << bytes;
    const std::string command =
        "python3 -c \"import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open('" + folder +
        "/state.z','rb').read()))\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string inflated;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        inflated.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(inflated, plain.str());
    EXPECT_FALSE(plain.str().empty());
}

TEST(model_export_path_test, only_the_last_part_of_a_model_name_is_used_and_dot_names_are_refused)
{
    const struct
    {
        std::string name;
        std::string expected;
    } cases[] = {
        {"stage", "/p/models/stage"},
        {"../../etc/passwd", "/p/models/passwd"},
        {"a\\..\\b", "/p/models/b"},
        {"sub/dir/", ""},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"x/..", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(velkran::orvane_controller::make_model_export_path("/p/models/", c.name), c.expected)
            << c.name;
}
} // namespace
