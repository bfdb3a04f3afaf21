// The product menus' commands: the File menu's project commands against a
// real model saving into a scratch folder (the dialogs answered by the test,
// the boxes' buttons pressed), and the show/hide, check-mark, layout and
// routing rules against the toolkit's real items.
#include "app/menu_command_handlers.h"
#include "app/orvane_model.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/log_manager_impl.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/file_browser.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/widget.h"
#include "tests/support/log_capture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace
{
namespace fs = std::filesystem;
using krel::menu_command_handlers;
using krel::kglui::event;
using krel::kglui::kglui_interface;
using krel::kglui::message_box;

constexpr int32_t relayed = 1000000000;

event command(int32_t id, const std::string& text = {}, int32_t value = 0, bool flag = false)
{
    event e(0, id);
    e.s = text;
    e.i = value;
    e.b = flag;
    return e;
}

event update_only(int32_t id, const std::string& text = {}, bool flag = false)
{
    event e = command(id, text, 0, flag);
    e.ne = true;
    return e;
}

class file_menu_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        kglui_interface::destroy_instance();
        char folder[] = "/tmp/velkran_menus_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        work_ = folder;
        config_ = work_ / "config";
        fs::create_directories(config_);
        // Relative project paths count from the working directory.
        previous_directory_ = fs::current_path();
        fs::current_path(work_);
        krel::directory_manager::instance()->set_directory(6, config_.string() + "/");
        model_ = std::make_unique<krel::orvane_model>();

        menu_command_handlers::parts p;
        p.synchronise = [this] { model_->get_network().sent_messages.push_back("sync"); };
        p.clock_ms = [this] { return now_ms_; };
        p.now = [] { return krel::timing::date_time(2026, 12, 7, 1, 9, 5, 3, 0); };
        p.option_27 = [this] { return new_dialog_; };
        p.save_workspace = [this](int32_t slot) { workspace_saves_.push_back(slot); };
        p.save = [this](const std::string& path, krel::save_kind kind) { return model_->save(path, kind); };
        p.default_save_path = [] { return krel::orvane_model::make_project_file_path(""); };
        p.share_and_load = [this](const std::string& path, int32_t mode) { loads_.emplace_back(path, mode); };
        p.project_name = [] { return std::string("C:\\shows\\gala"); };
        p.system_dialog = [this](bool save, const std::string& start)
        {
            dialog_starts_.push_back(start);
            return save ? save_answer_ : open_answer_;
        };
        p.open_file_dialog = [this](const menu_command_handlers::file_dialog_request& r) { requests_.push_back(r); };
        p.show_box = [this](message_box* box) { boxes_.emplace_back(box); };
        handlers_ = std::make_unique<menu_command_handlers>(std::move(p));
    }
    void TearDown() override
    {
        boxes_.clear();
        handlers_.reset();
        model_.reset();
        kglui_interface::destroy_instance();
        fs::current_path(previous_directory_);
        fs::remove_all(work_);
        log_capture::TearDown();
    }

    // Presses a button of the newest box and hands what it sends back to the
    // handlers, as the dispatcher would.
    std::vector<event> press(size_t place)
    {
        kglui_interface* ui = kglui_interface::instance();
        ui->event_queue_.clear();
        event unused;
        message_box& box = *boxes_.back();
        place == 0 ? box.press_button_1(unused) : box.press_button_2(unused);
        std::vector<event> sent;
        for (const event& e : ui->event_queue_)
            if (e.id != box.id_)
                sent.push_back(e);
        ui->event_queue_.clear();
        return sent;
    }

    fs::path work_, config_, previous_directory_;
    std::unique_ptr<krel::orvane_model> model_;
    std::unique_ptr<menu_command_handlers> handlers_;
    int64_t now_ms_ = 10000;
    bool new_dialog_ = false;
    std::string open_answer_, save_answer_;
    std::vector<int32_t> workspace_saves_;
    std::vector<std::pair<std::string, int32_t>> loads_;
    std::vector<std::string> dialog_starts_;
    std::vector<menu_command_handlers::file_dialog_request> requests_;
    std::vector<std::unique_ptr<message_box>> boxes_;
};

TEST_F(file_menu_test, synchronise_sends_at_most_once_a_second_and_never_for_a_relayed_event)
{
    auto& sent = model_->get_network().sent_messages;
    sent.clear();
    for (int64_t step : {0, 400, 599, 1, 10})
    {
        now_ms_ += step;
        event e = command(130001001);
        handlers_->on_menu_command(e);
    }
    EXPECT_EQ(sent.size(), 2u); // at 10000 and at 11000
    event peer = update_only(130001001);
    now_ms_ += 5000;
    handlers_->on_menu_command(peer);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(file_menu_test, confirmation_boxes_carry_their_texts_buttons_and_follow_up_events)
{
    struct expected_box
    {
        int32_t id;
        const char* title;
        const char* text;
        const char* yes;
        int32_t follow_up;
        const char* no;
    };
    const expected_box table[] = {
        {130001002, "Confirm Reset Project",
         "Current data will be reset to its default value.\nDo you want to continue ?", "Yes", 10003069, "No"},
        {130001003, "Confirm Load Project", "Are you sure you want to reload the last default save ?", "Yes",
         130001004, "No"},
        {130001010, "Confirm Quit", "Are you sure you want to quit Velkran ?", "Quit", 242, "Cancel"},
    };
    for (const expected_box& b : table)
    {
        SCOPED_TRACE(b.id);
        event peer = update_only(b.id);
        handlers_->on_menu_command(peer);
        const size_t before = boxes_.size();
        event e = command(b.id);
        handlers_->on_menu_command(e);
        ASSERT_EQ(boxes_.size(), before + 1);
        const message_box& box = *boxes_.back();
        EXPECT_EQ(box.title_, b.title);
        EXPECT_EQ(box.text_, b.text);
        EXPECT_TRUE(box.modal_);
        EXPECT_EQ(box.buttons_[0].caption, b.yes);
        EXPECT_EQ(box.buttons_[0].key, 13);
        EXPECT_EQ(box.buttons_[1].caption, b.no);
        EXPECT_EQ(box.buttons_[1].key, 27);
        EXPECT_TRUE(press(1).empty()); // the refusal sends nothing
    }
    EXPECT_EQ(boxes_.size(), 3u); // none for the relayed events
    // "Yes" of the reload sends the load of the default save, which shares
    // and loads it in mode 0.
    event reload = command(130001003);
    handlers_->on_menu_command(reload);
    std::vector<event> sent = press(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 130001004);
    handlers_->on_menu_command(sent[0]);
    ASSERT_EQ(loads_.size(), 1u);
    EXPECT_EQ(loads_[0], std::make_pair((config_ / "default_save.ovd").string(), 0));
}

TEST_F(file_menu_test, opening_through_the_system_dialog_asks_which_components_to_import)
{
    // Nothing chosen: the command is dropped.
    event cancelled = command(130001005);
    handlers_->on_menu_command(cancelled);
    EXPECT_EQ(cancelled.id, menu_command_handlers::null_event_id);
    ASSERT_EQ(dialog_starts_.size(), 1u);
    EXPECT_EQ(dialog_starts_[0], "config");
    EXPECT_TRUE(boxes_.empty());

    open_answer_ = (config_ / "show.ovd").string();
    event open = command(130001005);
    handlers_->on_menu_command(open);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0]->title_, "Importing config/show.ovd");
    EXPECT_EQ(boxes_[0]->text_, "Select components to import :");
    ASSERT_NE(boxes_[0]->content_, nullptr);
    EXPECT_NE(boxes_[0]->content_->find_item(130001006, 0), nullptr);

    // The operator ticks "Import Show Data Only", then cancels: nothing is
    // loaded and the tick stays.
    event tick = command(130001006, {}, 0, true);
    handlers_->on_menu_command(tick);
    std::vector<event> sent = press(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 130001005);
    EXPECT_EQ(sent[0].i, 0);
    handlers_->on_menu_command(sent[0]);
    EXPECT_TRUE(loads_.empty());
    EXPECT_EQ(handlers_->import_show_data_only_, 1);

    // Confirmed: loaded with mode 1.
    event again = command(130001005);
    handlers_->on_menu_command(again);
    sent = press(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].s, "config/show.ovd");
    EXPECT_EQ(sent[0].i, 1);
    handlers_->on_menu_command(sent[0]);
    ASSERT_EQ(loads_.size(), 1u);
    EXPECT_EQ(loads_[0], std::make_pair(std::string("config/show.ovd"), 1));

    // A relayed confirmation loads nothing; the relayed toggle is followed.
    event peer = update_only(130001005, "config/show.ovd");
    peer.i = 1;
    handlers_->on_menu_command(peer);
    EXPECT_EQ(loads_.size(), 1u);
    event untick = update_only(130001006, {}, false);
    handlers_->on_menu_command(untick);
    EXPECT_EQ(handlers_->import_show_data_only_, 0);
}

TEST_F(file_menu_test, the_toolkit_dialog_opens_and_saves_with_the_project_filter)
{
    new_dialog_ = true;
    event open = command(130001005);
    handlers_->on_menu_command(open);
    event save = command(130001008);
    handlers_->on_menu_command(save);
    event peer = update_only(130001008);
    handlers_->on_menu_command(peer);
    ASSERT_EQ(requests_.size(), 2u);
    const std::tuple<int32_t, int32_t, const char*, const char*> expected[] = {
        {130001011, 0, "Open project", "Open"}, {130001012, 3, "Save project", "Save"}};
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& r = requests_[i];
        EXPECT_EQ(r.result_id, std::get<0>(expected[i]));
        EXPECT_EQ(r.mode, std::get<1>(expected[i]));
        EXPECT_EQ(r.title, std::get<2>(expected[i]));
        EXPECT_EQ(r.button, std::get<3>(expected[i]));
        EXPECT_FALSE(r.import_folders);
        EXPECT_EQ(r.start_directory, config_.string() + "/");
        ASSERT_EQ(r.filters.size(), 1u);
        EXPECT_EQ(r.filters[0].first, "Velkran Data (*.ovd;*.ovz)");
        EXPECT_EQ(r.filters[0].second, (std::vector<std::string>{"*.ovd", "*.ovz"}));
    }

    // The open dialog's answer: the flag says the dialog's button was used.
    event unflagged = command(130001011, (config_ / "a.ovd").string(), 0, false);
    handlers_->on_menu_command(unflagged);
    EXPECT_TRUE(boxes_.empty());
    event empty = command(130001011, {}, 0, true);
    handlers_->on_menu_command(empty);
    EXPECT_EQ(empty.id, menu_command_handlers::null_event_id);
    event chosen = command(130001011, (config_ / "a.ovd").string(), 0, true);
    handlers_->on_menu_command(chosen);
    ASSERT_EQ(boxes_.size(), 1u);
    std::vector<event> sent = press(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].b);
    handlers_->on_menu_command(sent[0]);
    EXPECT_EQ(loads_, (std::vector<std::pair<std::string, int32_t>>{{"config/a.ovd", 0}}));

    // The save dialog's answer: ".ovd" added only where it occurs nowhere.
    for (const auto& [given, saved] : std::vector<std::pair<std::string, std::string>>{
             {"show", "show.ovd"}, {"show.ovd.bak", "show.ovd.bak.ovd"}})
    {
        event result = command(130001012, (config_ / given).string());
        handlers_->on_menu_command(result);
        EXPECT_EQ(result.s, krel::project_save_path("config/" + given)) << given;
        EXPECT_TRUE(fs::exists(config_ / saved)) << saved;
    }
    EXPECT_TRUE(fs::exists(config_ / "show.ovd.bak.uuc"));
    event nothing = command(130001012);
    handlers_->on_menu_command(nothing);
    EXPECT_EQ(nothing.id, menu_command_handlers::null_event_id);
}

TEST_F(file_menu_test, with_the_new_file_dialog_the_program_shows_the_toolkits_own_browser)
{
    krel::config_singleton* config = krel::config_singleton::instance();
    const bool was = config->get_toggle(27);
    config->set_toggle(27, true);
    kglui_interface* ui = kglui_interface::instance();
    // The model's own wiring, as File > Open and File > Save As reach it.
    const std::tuple<int32_t, int32_t, int32_t, const char*> commands[] = {
        {130001005, 130001011, krel::kglui::file_dialog::open_file, "Open project"},
        {130001008, 130001012, krel::kglui::file_dialog::save_file, "Save project"}};
    for (const auto& [id, result, mode, title] : commands)
    {
        ui->event_queue_.clear();
        event menu = command(id);
        model_->execute_event(menu);
        ASSERT_FALSE(ui->modal_boxes_.empty()) << title;
        auto* browser = dynamic_cast<krel::kglui::file_dialog*>(ui->modal_boxes_.back());
        ASSERT_NE(browser, nullptr) << title;
        EXPECT_EQ(browser->title_, title);
        EXPECT_EQ(browser->mode_, mode);
        ASSERT_NE(browser->current_folder_, nullptr);
        EXPECT_EQ((fs::path(browser->current_folder_->get_full_path()) / "").lexically_normal(), (config_ / "").lexically_normal());
        // Cancel answers the result id with the flag clear: nothing is
        // loaded or saved.
        event unused;
        browser->press_button_2(unused);
        bool answered = false;
        for (const event& e : ui->event_queue_)
            if (e.id == result)
            {
                answered = true;
                EXPECT_FALSE(e.b);
            }
        EXPECT_TRUE(answered) << title;
    }
    config->set_toggle(27, was);
    EXPECT_FALSE(fs::exists(config_ / ".ovd"));
}

TEST_F(file_menu_test, save_as_through_the_system_dialog_appends_the_extension_and_keeps_the_path)
{
    event cancelled = command(130001008);
    handlers_->on_menu_command(cancelled);
    EXPECT_EQ(cancelled.id, menu_command_handlers::null_event_id);
    save_answer_ = (config_ / "gala").string();
    event e = command(130001008);
    handlers_->on_menu_command(e);
    EXPECT_EQ(e.s, "config/gala.ovd");
    EXPECT_TRUE(fs::exists(config_ / "gala.ovd"));
    EXPECT_TRUE(fs::exists(config_ / "gala.io"));
    EXPECT_EQ(workspace_saves_, (std::vector<int32_t>{0, 0}));
}

TEST_F(file_menu_test, a_dated_copy_is_named_after_the_project_and_the_clock)
{
    event e = command(130001013);
    handlers_->on_menu_command(e);
    EXPECT_EQ(e.s, "gala_20261207_090503");
    for (const char* extension : {".ovd", ".uuc", ".io"})
        EXPECT_TRUE(fs::exists(config_ / (e.s + extension))) << extension;

    // Relayed: 130001014 does nothing; 130001013 saves under the peer's
    // plain name, and refuses anything that names a folder.
    event interactive = update_only(130001014, "peer_copy");
    handlers_->on_menu_command(interactive);
    EXPECT_FALSE(fs::exists(config_ / "peer_copy.ovd"));
    event plain = update_only(130001013, "peer_copy");
    handlers_->on_menu_command(plain);
    EXPECT_TRUE(fs::exists(config_ / "peer_copy.ovd"));
    for (const char* hostile : {"../../escaped", "sub/escaped", "/tmp/escaped", "..\\escaped", ""})
    {
        event bad = update_only(130001013, hostile);
        handlers_->on_menu_command(bad);
        EXPECT_TRUE(logged("not a plain file name")) << hostile;
    }
    EXPECT_FALSE(fs::exists(work_ / "escaped.ovd"));
    EXPECT_FALSE(fs::exists(config_ / "sub"));
}

TEST_F(file_menu_test, a_relayed_save_path_is_taken_only_inside_the_configuration_folder)
{
    const std::pair<std::string, bool> table[] = {
        {"config/inside", true},
        {(config_ / "absolute").string(), true},
        {"config/sub/../nested", true},
        {"outside", false},
        {"config/../../outside", false},
        {(work_ / "outside").string(), false},
        {"/tmp/outside", false},
    };
    for (int32_t id : {130001008, 130001012})
        for (const auto& [path, taken] : table)
        {
            SCOPED_TRACE(path);
            fs::remove_all(config_);
            fs::create_directories(config_);
            const size_t errors = messages_at(krel::log_level_error).size();
            event peer = update_only(id, path);
            handlers_->on_menu_command(peer);
            EXPECT_EQ(messages_at(krel::log_level_error).size(), errors + (taken ? 0 : 1));
            size_t saved = 0;
            for (const auto& entry : fs::recursive_directory_iterator(work_))
                saved += entry.path().extension() == ".ovd";
            EXPECT_EQ(saved, taken ? 1u : 0u);
        }
    EXPECT_FALSE(fs::exists("/tmp/outside.ovd"));
}

TEST_F(file_menu_test, through_the_dispatcher_a_peer_cannot_place_project_files_outside_the_folder)
{
    // The model's own wiring: the relayed dated-copy name goes through the
    // same check.
    event peer(0, 130001013 + relayed);
    peer.s = "../escaped";
    model_->execute_peer_event(peer);
    EXPECT_FALSE(fs::exists(work_ / "escaped.ovd"));
    EXPECT_TRUE(logged("not a plain file name"));
    event plain(0, 130001013 + relayed);
    plain.s = "from_peer";
    model_->execute_peer_event(plain);
    EXPECT_TRUE(fs::exists(config_ / "from_peer.ovd"));
}

// ------------------------------------------------------------ show and hide

class menu_commands_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        kglui_interface::destroy_instance();
        ui_ = kglui_interface::instance();
        menu_command_handlers::parts p;
        p.layout_mode = [this] { return layout_mode_; };
        p.set_layout_mode = [this](int32_t mode) { layout_mode_ = mode; };
        handlers_ = std::make_unique<menu_command_handlers>(std::move(p));
    }
    void TearDown() override
    {
        handlers_.reset();
        kglui_interface::destroy_instance();
        log_capture::TearDown();
    }
    krel::kglui::container* add_top(int32_t id, bool visible)
    {
        auto* c = new krel::kglui::widget("panel", id, visible, true, false, {0, 0});
        ui_->add_top_container(c);
        return c;
    }
    // A menu with toggles for the entries, in the menu bar.
    void add_menu(int32_t id, const std::vector<int32_t>& entries)
    {
        if (bar_ == nullptr)
        {
            bar_ = new krel::kglui::menu("", 130000000);
            ui_->set_menu(bar_);
        }
        auto* m = new krel::kglui::contextual_menu("m", id, nullptr);
        for (int32_t entry : entries)
            m->add(krel::kglui::menu_toggle("entry", entry, false));
        bar_->add_sub_menu(m);
    }
    bool mark(int32_t id)
    {
        auto* entry = dynamic_cast<krel::kglui::menu_toggle*>(ui_->find_item_by_id(id));
        EXPECT_NE(entry, nullptr) << id;
        return entry != nullptr && entry->value_;
    }

    kglui_interface* ui_ = nullptr;
    krel::kglui::menu* bar_ = nullptr;
    std::unique_ptr<menu_command_handlers> handlers_;
    int32_t layout_mode_ = 1;
};

TEST_F(menu_commands_test, the_toggle_rule_hides_only_the_shown_front_element_and_marks_follow)
{
    add_menu(130001500, {130001501, 130001504, 130001505});
    krel::kglui::container* settings = add_top(10003078, false);
    krel::kglui::container* network = add_top(15, true);

    // Hidden: shown.
    event show = command(130001501);
    handlers_->on_menu_command(show);
    EXPECT_TRUE(settings->is_visible());
    EXPECT_TRUE(show.b);
    EXPECT_TRUE(mark(130001501));
    EXPECT_TRUE(mark(130001504));

    // Shown but behind another window: stays shown (and comes to nothing else).
    ui_->set_foreground_container(network);
    event behind = command(130001501);
    handlers_->on_menu_command(behind);
    EXPECT_TRUE(settings->is_visible());

    // Shown and in front: hidden.
    ui_->set_foreground_container(settings);
    event front = command(130001501);
    handlers_->on_menu_command(front);
    EXPECT_FALSE(settings->is_visible());
    EXPECT_FALSE(front.b);
    EXPECT_FALSE(mark(130001501));

    // Update-only: nothing applied, the marks take the current states.
    network->set_visible(false);
    event peer = update_only(130001504, {}, true);
    handlers_->on_menu_command(peer);
    EXPECT_FALSE(network->is_visible());
    EXPECT_FALSE(mark(130001504));
    // A missing target or menu is skipped.
    event missing = command(130001505);
    handlers_->on_menu_command(missing);
    EXPECT_FALSE(mark(130001505));
}

TEST_F(menu_commands_test, a_show_panel_given_as_a_target_follows_the_same_rule)
{
    add_menu(130002000, {130002001});
    bool shown = true, front = false;
    int applied = 0;
    handlers_->set_target(130002001, {[&] { return shown; }, [&] { return front; },
                                      [&](bool on)
                                      {
                                          shown = on;
                                          ++applied;
                                      }});
    event behind = command(130002001);
    handlers_->on_menu_command(behind);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(mark(130002001));
    front = true;
    event in_front = command(130002001);
    handlers_->on_menu_command(in_front);
    EXPECT_FALSE(shown);
    EXPECT_EQ(applied, 2);
    shown = true; // shown elsewhere: the update-only event only marks it
    event peer = update_only(130002001, {}, false);
    handlers_->on_menu_command(peer);
    EXPECT_EQ(applied, 2);
    EXPECT_TRUE(mark(130002001));
}

TEST_F(menu_commands_test, output_control_follows_the_other_servers_state)
{
    add_menu(130002500, {130002501});
    krel::kglui::container* output = add_top(8, false);
    event peer = update_only(130002501, {}, true);
    handlers_->on_menu_command(peer);
    EXPECT_TRUE(output->is_visible());
    EXPECT_TRUE(mark(130002501));
    event peer_off = update_only(130002501, {}, false);
    handlers_->on_menu_command(peer_off);
    EXPECT_FALSE(output->is_visible());
}

TEST_F(menu_commands_test, layout_modes_and_their_check_marks)
{
    add_menu(130004500, {130004501, 130004502, 130004503, 130004505});
    const std::tuple<int32_t, int32_t, int32_t> table[] = {
        // command, mode before, mode after
        {130004501, 7, 1}, {130004502, 1, 3}, {130004503, 1, 5}, {130004505, 1, 7},
        {130004504, 1, 3}, {130004504, 3, 5}, {130004504, 5, 7}, {130004504, 7, 1},
        {130004504, 2, 2},
    };
    for (const auto& [id, before, after] : table)
    {
        layout_mode_ = before;
        event e = command(id);
        handlers_->on_menu_command(e);
        EXPECT_EQ(layout_mode_, after) << id << " from " << before;
        EXPECT_EQ(mark(130004501), after == 1);
        EXPECT_EQ(mark(130004503), after == 5);
        EXPECT_EQ(mark(130004505), after == 7);
    }
    layout_mode_ = 5;
    event peer = update_only(130004504);
    handlers_->on_menu_command(peer);
    EXPECT_EQ(layout_mode_, 5);
    EXPECT_TRUE(mark(130004503));
}

TEST_F(menu_commands_test, routing_ignores_ids_outside_the_menus_and_the_empty_block)
{
    // Each id would show its container if it were routed to a handler.
    for (int32_t id : {130000999, 130003000, 130003001, 130003499, 130006000, 130006001})
    {
        krel::kglui::container* c = add_top(id, false);
        event e = command(id);
        handlers_->on_menu_command(e);
        EXPECT_FALSE(c->is_visible()) << id;
    }
    // The monitoring block does route: the texture explorer is shown.
    krel::kglui::container* textures = add_top(10141002, false);
    event e = command(130003503);
    handlers_->on_menu_command(e);
    EXPECT_TRUE(textures->is_visible());
}

TEST_F(menu_commands_test, view_help_and_workspace_commands_act_only_for_local_events)
{
    krel::kglui::container* first = add_top(1001, true);
    krel::kglui::container* second = add_top(1002, true);
    event peer_hide = update_only(130004005);
    handlers_->on_menu_command(peer_hide);
    EXPECT_TRUE(second->is_visible());
    event hide_front = command(130004005);
    handlers_->on_menu_command(hide_front);
    EXPECT_FALSE(second->is_visible());
    EXPECT_TRUE(first->is_visible());
    event hide_all = command(130004002);
    handlers_->on_menu_command(hide_all);
    EXPECT_FALSE(first->is_visible());

    krel::kglui::container* shortcuts = add_top(120310001, false);
    event peer_help = update_only(130005501);
    handlers_->on_menu_command(peer_help);
    EXPECT_FALSE(shortcuts->is_visible());
    for (bool expected : {true, false})
    {
        event help = command(130005501);
        handlers_->on_menu_command(help);
        EXPECT_EQ(shortcuts->is_visible(), expected);
    }

    ui_->workspaces_[2] = "kept";
    event peer_save = update_only(130005007);
    handlers_->on_menu_command(peer_save);
    EXPECT_EQ(ui_->workspaces_[2], "kept");
    event save = command(130005007);
    handlers_->on_menu_command(save);
    EXPECT_NE(ui_->workspaces_[2], "kept");
}

} // namespace
