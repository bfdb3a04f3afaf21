// The actions that act on the program and the machine, driven through the
// model's dispatcher as menus, shortcuts and other servers send them: a
// recording command runner and process launcher stand in for the machine, a
// scratch registry and project folder for the installation.
#include "app/application_actions.h"
#include "app/orvane_model.h"
#include "app/product.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/check_box.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/file_browser.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/system/command_runner.h"
#include "krel/system/registry.h"
#include "krel/system/restart.h"
#include "krel/undo_manager_impl.h"
#include "tests/support/log_capture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
using krel::kglui::event;
using krel::kglui::kglui_interface;
using krel::kglui::message_box;
constexpr int32_t peer = 1000000000;

kglui_interface* root()
{
    return kglui_interface::instance();
}

event make(int32_t id, int32_t i = 0, const std::string& s = {}, bool b = false)
{
    event e(0, id);
    e.et = 0;
    e.i = i;
    e.s = s;
    e.b = b;
    return e;
}

class application_actions_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        kglui_interface::destroy_instance();
        krel::undo_manager::instance()->clear();
        char folder[] = "/tmp/velkran_app_actions_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        fs::create_directories(folder_ / "registry");
        fs::create_directories(folder_ / "project");
        const char* previous = std::getenv("KREL_REGISTRY_DIR");
        had_registry_ = previous != nullptr;
        previous_registry_ = previous ? previous : "";
        setenv("KREL_REGISTRY_DIR", (folder_ / "registry").c_str(), 1);
        krel::directory_manager::instance()->set_directory(5, (folder_ / "project").string() + "/");
        krel::directory_manager::instance()->set_directory(6, folder_.string() + "/");
        previous_runner_ =
            krel::system::command_runner::install(std::make_unique<krel::system::recording_command_runner>());
        krel::system::set_process_launcher(
            [this](const krel::system::process_launch& launch)
            {
                launches.push_back(launch.command);
                return true;
            });
        krel::system::set_terminate_function([this](int32_t code) { exit_codes.push_back(code); });
        model_ = std::make_unique<krel::orvane_model>();
        model_->set_clock([this] { return now; });
        krel::orvane_model::exchange_channel channel;
        channel.send_tcp_message = [this](const std::string& text) { tcp.push_back(text); };
        model_->set_exchange_channel(channel);
    }
    void TearDown() override
    {
        model_.reset();
        krel::set_project_folder_picker({});
        krel::system::set_terminate_function({});
        krel::system::set_process_launcher({});
        krel::system::command_runner::install(std::move(previous_runner_));
        krel::config_singleton::instance()->set_toggle(27, false);
        kglui_interface::destroy_instance();
        krel::undo_manager::instance()->clear();
        if (had_registry_)
            setenv("KREL_REGISTRY_DIR", previous_registry_.c_str(), 1);
        else
            unsetenv("KREL_REGISTRY_DIR");
        fs::remove_all(folder_);
        log_capture::TearDown();
    }

    std::vector<std::vector<std::string>>& runs()
    {
        return static_cast<krel::system::recording_command_runner&>(krel::system::command_runner::instance()).runs;
    }

    void local(event e) { model_->execute_event(e); }
    void from_peer(event e)
    {
        e.id += peer;
        model_->execute_peer_event(e);
    }

    // The events sent to the other servers, as they read them.
    std::vector<event> forwarded() const
    {
        std::vector<event> sent;
        for (const std::string& text : model_->get_sent_to_peers())
        {
            std::istringstream in(text);
            event e;
            in >> e;
            sent.push_back(std::move(e));
        }
        return sent;
    }
    std::vector<int32_t> forwarded_ids() const
    {
        std::vector<int32_t> ids;
        for (const event& e : forwarded())
            ids.push_back(e.id);
        return ids;
    }

    // The deferred actions run once the windows have faded out.
    void finish_fade()
    {
        model_->timer_update_win32();
        now += 1000;
        model_->timer_update_win32();
    }

    void set_projects_root()
    {
        fs::create_directories(folder_ / "projects" / "gala");
        fs::create_directories(folder_ / "projects" / "arena");
        std::ofstream(folder_ / "projects" / "notes.txt") << "not a project";
        krel::system::set_projects_root(velkran::product_name, (folder_ / "projects").string());
    }

    // Whether a message kept since `mark` (a count of messages) holds the text.
    bool logged_since(size_t mark, const std::string& text) const
    {
        const auto all = messages();
        for (size_t k = mark; k < all.size(); ++k)
            if (all[k].message.find(text) != std::string::npos)
                return true;
        return false;
    }

    message_box* last_box() { return root()->modal_boxes_.empty() ? nullptr : root()->modal_boxes_.back(); }

    // Presses the first or second button of the newest box and returns what it sends.
    std::vector<event> press(size_t place)
    {
        message_box* box = last_box();
        EXPECT_NE(box, nullptr);
        if (box == nullptr)
            return {};
        root()->event_queue_.clear();
        event unused;
        place == 0 ? box->press_button_1(unused) : box->press_button_2(unused);
        std::vector<event> sent;
        for (const event& e : root()->event_queue_)
            if (e.id != box->id_)
                sent.push_back(e);
        root()->event_queue_.clear();
        return sent;
    }

    template <class item_type> item_type* find(int32_t id)
    {
        return dynamic_cast<item_type*>(root()->find_item_by_id(id));
    }

    fs::path folder_;
    bool had_registry_ = false;
    std::string previous_registry_;
    std::unique_ptr<krel::system::command_runner> previous_runner_;
    std::unique_ptr<krel::orvane_model> model_;
    int64_t now = 100000;
    std::vector<std::vector<std::string>> launches;
    std::vector<int32_t> exit_codes;
    std::vector<std::string> tcp;
};

// ---------------------------------------------------------------- interface

TEST_F(application_actions_test, interface_actions_act_where_they_should)
{
    struct row
    {
        event e;
        bool from_peer;
        bool hidden_after;
        int32_t role;
    };
    // Tab hides only its own server's interface; "Hide Net" and "Show Net"
    // reach every server but the controller.
    const row rows[] = {
        {make(16), true, false, 0}, {make(16), false, true, 0},  {make(338), false, true, 0},
        {make(338), true, false, 2}, {make(330), true, true, 2}, {make(330), false, true, 0},
    };
    for (const row& r : rows)
    {
        model_->local_orvane_data().orvane_type = r.role;
        r.from_peer ? from_peer(r.e) : local(r.e);
        EXPECT_EQ(root()->is_hidden(), r.hidden_after) << r.e.id << (r.from_peer ? " from a peer" : "");
    }
    root()->set_hidden(false);

    // Next and previous top container: the back-most comes to the front.
    auto* first = new krel::kglui::widget("first", 9001, true, false, false, {0, 0});
    auto* second = new krel::kglui::widget("second", 9002, true, false, false, {0, 0});
    root()->add_top_container(first);
    root()->add_top_container(second);
    local(make(17));
    EXPECT_EQ(root()->get_top_container(), first);
    from_peer(make(17));
    EXPECT_EQ(root()->get_top_container(), first);
    local(make(18));
    EXPECT_EQ(root()->get_top_container(), second);

    // The edit request focuses the text field and opens it for typing.
    auto* field = new krel::kglui::label("text", 120310003);
    field->editable_ = true;
    first->add_item(field);
    from_peer(make(120310004));
    EXPECT_FALSE(field->editing_);
    local(make(120310004));
    EXPECT_TRUE(field->editing_);
    EXPECT_EQ(root()->get_focus(), field);
}

TEST_F(application_actions_test, settings_lists_show_one_page_and_name_the_window)
{
    auto* pages = new krel::kglui::widget("pages", 10003415, true, false, false, {0, 0});
    for (int32_t id : {278, 10003416, 344, 10003417, 71100299, 1501, 10003421, 2002, 2102})
        pages->add_item(new krel::kglui::widget("page", id, true, false, false, {0, 0}));
    root()->add_top_container(pages);
    auto* modules = new krel::kglui::list("Modules", 10003414, true, false, true, {0, 0});
    pages->add_item(modules);
    modules->set_selected_index(0);

    event e = make(10003413);
    e.c_id = 2;
    e.en = "Network";
    local(e);
    for (int32_t id : {278, 10003416, 344, 10003417, 71100299, 1501, 10003421, 2002, 2102})
        EXPECT_EQ(pages->find_item(id, 0)->is_visible(), id == 344) << id;
    EXPECT_EQ(pages->get_label(), "Network Settings");
    EXPECT_TRUE(modules->get_selected_indices().empty());

    // A row beyond the pages hides them all and shows nothing.
    e.c_id = 9;
    local(e);
    EXPECT_FALSE(pages->find_item(344, 0)->is_visible());
}

TEST_F(application_actions_test, module_switches_console_and_viewer_and_the_no_action_ids)
{
    // The undo stack's entries switch recording per module; unknown names change nothing.
    event off = make(602, 0, {}, false);
    off.s_id = "Global";
    local(off);
    EXPECT_FALSE(model_->is_undo_enabled());
    off.s_id = "No Such Module";
    off.b = true;
    local(off);
    EXPECT_FALSE(model_->is_undo_enabled());
    off.s_id = "Global";
    local(off);
    EXPECT_TRUE(model_->is_undo_enabled());

    from_peer(make(10003065));
    EXPECT_FALSE(model_->is_console_shown());
    local(make(10003065));
    EXPECT_TRUE(model_->is_console_shown());

    local(make(120530104));
    EXPECT_TRUE(model_->is_whats_new_shown());
    local(make(120530105, 0));
    EXPECT_FALSE(model_->is_whats_new_shown());

    // "Do not show again" stores the opposite of the check box.
    local(make(120530002, 0, {}, true));
    int32_t stored = -1;
    EXPECT_TRUE(krel::system::get_registry_dword(krel::system::get_product_registry_key(velkran::product_name),
                                                 "WhatsNewShow", stored, krel::system::hkcu));
    EXPECT_EQ(stored, 0);

    // Echoed and forwarded, with no action and nothing reported.
    local(make(315));
    local(make(10100247));
    EXPECT_EQ(forwarded_ids(),
              (std::vector<int32_t>{peer + 602, peer + 602, peer + 602, peer + 10003065, peer + 120530104,
                                    peer + 120530105, peer + 120530002, peer + 315, peer + 10100247}));
    EXPECT_FALSE(logged("has no handler yet"));
}

// ---------------------------------------------------------------- quit, restart, undo

TEST_F(application_actions_test, restart_asks_first_then_waits_for_the_fade_and_restarts_everywhere)
{
    local(make(273));
    ASSERT_NE(last_box(), nullptr);
    EXPECT_EQ(last_box()->text_, "Are you sure you want to restart ?");
    std::vector<event> yes = press(0);
    ASSERT_EQ(yes.size(), 1u);
    EXPECT_EQ(yes[0].id, 327);
    EXPECT_EQ(yes[0].i, 1);

    local(yes[0]);
    // The first pass only defers; it is what the peers get (the question
    // itself does nothing there).
    EXPECT_EQ(forwarded_ids(), (std::vector<int32_t>{peer + 273, peer + 327}));
    EXPECT_TRUE(launches.empty());
    finish_fade();
    EXPECT_TRUE(fs::exists(folder_ / "default_save.ovd"));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(exit_codes, std::vector<int32_t>{0});
}

TEST_F(application_actions_test, show_control_restart_stays_here_and_a_peer_ignores_it)
{
    from_peer(make(327, 2));
    finish_fade();
    EXPECT_TRUE(launches.empty());

    local(make(327, 2));
    EXPECT_TRUE(forwarded_ids().empty());
    finish_fade();
    EXPECT_EQ(launches.size(), 1u);

    // Quit without saving: only a local request ends the process, at once.
    fs::remove(folder_ / "default_save.ovd");
    exit_codes.clear();
    from_peer(make(10003423));
    EXPECT_TRUE(exit_codes.empty());
    local(make(10003423));
    EXPECT_EQ(exit_codes, std::vector<int32_t>{0});
    EXPECT_FALSE(fs::exists(folder_ / "default_save.ovd"));
}

TEST_F(application_actions_test, a_failing_step_is_reported_and_the_reboot_still_runs)
{
    // The project folder is gone: both saves fail, the reboot goes on.
    krel::directory_manager::instance()->set_directory(6, (folder_ / "missing" / "deeper").string() + "/");
    testing::internal::CaptureStdout();
    local(make(274));
    EXPECT_TRUE(forwarded_ids().empty());
    finish_fade();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Exception happened"), std::string::npos);
    EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{{"systemctl", "reboot"}}));
}

TEST_F(application_actions_test, undo_and_redo_send_the_step_to_the_peers_first)
{
    // The kinds of the messages sent, the step before the event itself.
    auto kinds = [this]
    {
        std::vector<std::string> k;
        for (const std::string& text : tcp)
            k.push_back(text.substr(0, text.find_first_of(" \n")));
        return k;
    };
    krel::undo_manager::instance()->push_action(model_->create_save_data_action());
    local(make(313));
    EXPECT_EQ(kinds(), (std::vector<std::string>{"9", "2"}));
    EXPECT_EQ(krel::undo_manager::instance()->get_last_undo_action(), nullptr);
    EXPECT_NE(krel::undo_manager::instance()->get_last_redo_action(), nullptr);
    local(make(314));
    EXPECT_EQ(kinds(), (std::vector<std::string>{"9", "2", "13", "2"}));
    EXPECT_NE(krel::undo_manager::instance()->get_last_undo_action(), nullptr);
    // A peer's undo arrives as its own message: these ids from a peer do nothing.
    from_peer(make(313));
    EXPECT_EQ(tcp.size(), 4u);
    EXPECT_NE(krel::undo_manager::instance()->get_last_undo_action(), nullptr);
}

// ---------------------------------------------------------------- operating-system tools

TEST_F(application_actions_test, system_tools_run_as_argument_lists_and_stay_on_this_server)
{
    const struct
    {
        int32_t id;
        std::vector<std::vector<std::string>> runs;
    } rows[] = {
        {279, {}},
        {280, {}},
        {281, {{"gnome-control-center", "display"}}},
        {282, {{"pavucontrol"}}},
        {10003113, {}},
        {10003114, {{"gnome-system-monitor"}}},
    };
    for (const auto& r : rows)
    {
        runs().clear();
        const size_t mark = messages().size();
        local(make(r.id));
        EXPECT_EQ(runs(), r.runs) << r.id;
        EXPECT_EQ(logged_since(mark, "has no counterpart on this system"), r.runs.empty()) << r.id;
    }
    EXPECT_TRUE(forwarded_ids().empty());
}

TEST_F(application_actions_test, the_network_assistant_starts_as_a_program_from_its_install_folder)
{
    const std::string key = krel::system::get_product_registry_key("Qyx Network Assistant");
    ASSERT_TRUE(krel::system::create_registry_key(key, krel::system::hklm));
    ASSERT_TRUE(krel::system::set_registry_value(key, "InstallDir", "/opt/qyx; reboot", krel::system::hklm));
    local(make(307));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], (std::vector<std::string>{"/opt/qyx; reboot/Qyx Network Assistant"}));
    EXPECT_TRUE(runs().empty());
}

TEST_F(application_actions_test, commit_runs_on_every_peer_then_here_only_when_confirmed)
{
    local(make(39220));
    ASSERT_NE(last_box(), nullptr);
    EXPECT_EQ(last_box()->text_, "Are you sure you want to commit and reboot all connected Orvane Servers?");
    std::vector<event> cancel = press(1);
    ASSERT_EQ(cancel.size(), 1u);
    EXPECT_EQ(cancel[0].id, 39224);
    EXPECT_EQ(cancel[0].i, 0);
    local(cancel[0]);
    EXPECT_EQ(forwarded_ids(), std::vector<int32_t>{peer + 39220});
    EXPECT_FALSE(logged("\"commit\""));

    local(make(39220));
    std::vector<event> yes = press(0);
    ASSERT_EQ(yes.size(), 1u);
    local(yes[0]);
    EXPECT_EQ(forwarded_ids(), (std::vector<int32_t>{peer + 39220, peer + 39220, peer + 39221}));
    EXPECT_TRUE(logged("\"commit\" has no counterpart"));

    // A peer runs the commit it is sent and sends nothing on.
    const size_t mark = messages().size();
    from_peer(make(39221));
    EXPECT_TRUE(logged_since(mark, "\"commit\" has no counterpart"));
    EXPECT_EQ(forwarded_ids().size(), 3u);
    EXPECT_TRUE(runs().empty());
}

// ---------------------------------------------------------------- projects

TEST_F(application_actions_test, change_project_lists_the_folders_and_restarts_into_the_choice_everywhere)
{
    set_projects_root();
    local(make(275));
    auto* dialog = find<krel::kglui::widget>(332);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->is_visible());
    auto* choice = dynamic_cast<krel::kglui::combo*>(dialog->find_item(333, 0));
    ASSERT_NE(choice, nullptr);
    std::vector<std::pair<std::string, int32_t>> entries;
    for (int32_t k = 0; k < choice->size(); ++k)
        entries.emplace_back(choice->get_entry(k)->name, choice->get_entry(k)->id);
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, int32_t>>{
                           {"arena", 0}, {"gala", 1}, {"New.", -1}, {"Browse...", -2}}));
    EXPECT_NE(dialog->find_item(343, 0), nullptr);
    EXPECT_NE(dialog->find_item(335, 0), nullptr);

    // "New." empties the choice and opens the name for typing.
    local(make(333, 1, "gala"));
    EXPECT_EQ(model_->get_project_path(), "gala");
    local(make(333, -1, "New."));
    EXPECT_EQ(model_->get_project_path(), "");
    auto* name = dynamic_cast<krel::kglui::label*>(find<krel::kglui::widget>(332)->find_item(334, 0));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->editing_);

    local(make(334, 0, "premiere"));
    local(make(343, 0, {}, true));
    EXPECT_TRUE(model_->get_apply_on_connected_systems());
    local(make(335));
    EXPECT_FALSE(find<krel::kglui::widget>(332)->is_visible());
    // Sent once, at once, with the name the dialog holds.
    std::vector<event> sent;
    for (event& e : forwarded())
        if (e.id == peer + 343 || e.id == peer + 335)
            sent.push_back(std::move(e));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, peer + 343);
    EXPECT_EQ(sent[1].id, peer + 335);
    EXPECT_EQ(sent[1].s, "premiere");
    EXPECT_EQ(krel::system::get_current_project_name(velkran::product_name), "premiere");
    EXPECT_TRUE(fs::exists(folder_ / "default_save.ovd"));
    EXPECT_EQ(launches.size(), 1u);
    EXPECT_EQ(exit_codes, std::vector<int32_t>{0});
}

TEST_F(application_actions_test, a_peer_may_switch_only_to_a_plain_project_folder_and_only_when_following)
{
    set_projects_root();
    const struct
    {
        int32_t id;
        std::string name;
        bool follow;
        bool switched;
    } rows[] = {
        {335, "gala", false, false},    {335, "../../etc", true, false}, {354, "/srv/other", true, false},
        {342, "a/b", true, false},      {342, "..", true, false},        {334, "x\\y", true, false},
        {354, "arena", true, true},
    };
    for (const auto& r : rows)
    {
        launches.clear();
        const size_t mark = messages().size();
        model_->set_project_path("kept");
        model_->set_apply_on_connected_systems(r.follow);
        from_peer(make(r.id, 0, r.name));
        EXPECT_EQ(!launches.empty(), r.switched) << r.id << " " << r.name;
        if (!r.switched)
        {
            EXPECT_EQ(model_->get_project_path(), "kept") << r.id << " " << r.name;
            EXPECT_EQ(logged_since(mark, "not one plain project folder name"), r.follow) << r.id << " " << r.name;
        }
    }
    EXPECT_EQ(krel::system::get_current_project_name(velkran::product_name), "arena");
    // A peer never sends the change on.
    EXPECT_TRUE(forwarded_ids().empty());
}

TEST_F(application_actions_test, browse_new_dialog_and_cancel)
{
    // Browse asks the system's folder picker unless the new file dialog is chosen.
    set_projects_root();
    local(make(275));
    std::vector<std::string> titles;
    krel::set_project_folder_picker(
        [&](const std::string& title, const std::string&)
        {
            titles.push_back(title);
            return std::string("/shows/tour");
        });
    local(make(333, -2, "Browse..."));
    EXPECT_EQ(titles, std::vector<std::string>{"Select Project Path"});
    EXPECT_EQ(model_->get_project_path(), "/shows/tour");
    krel::config_singleton::instance()->set_toggle(27, true);
    local(make(333, -2, "Browse..."));
    EXPECT_EQ(titles.size(), 1u);
    auto* browser = dynamic_cast<krel::kglui::file_dialog*>(last_box());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->title_, "Select Project Path");
    // Its answer arrives as 342; an empty one changes nothing.
    local(make(342, 0, ""));
    EXPECT_EQ(model_->get_project_path(), "/shows/tour");
    local(make(342, 0, "/shows/gala"));
    EXPECT_EQ(model_->get_project_path(), "/shows/gala");

    // Cancel goes back to the current project.
    krel::system::set_current_project_name(velkran::product_name, "arena");
    local(make(336));
    EXPECT_EQ(model_->get_project_path(), "arena");
    EXPECT_FALSE(find<krel::kglui::widget>(332)->is_visible());

    // The new project dialog opens with its name field being edited.
    local(make(350));
    auto* dialog = find<krel::kglui::widget>(351);
    ASSERT_NE(dialog, nullptr);
    auto* name = dynamic_cast<krel::kglui::label*>(dialog->find_item(352, 0));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->editing_);
    EXPECT_NE(dialog->find_item(353, 0), nullptr);
    local(make(355));
    EXPECT_FALSE(dialog->is_visible());
}

TEST_F(application_actions_test, without_a_projects_directory_nothing_restarts)
{
    local(make(275));
    auto* dialog = find<krel::kglui::widget>(332);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->find_item(333, 0), nullptr);
    local(make(335));
    EXPECT_TRUE(logged("Failed to retrieve projects directory from registry."));
    EXPECT_TRUE(launches.empty());
}

TEST_F(application_actions_test, reset_project_from_its_confirmation_box_empties_the_model)
{
    model_->get_project().get_or_create_orvane_data("stage-left");
    model_->get_project().set_default_settings_id("stage-left");
    model_->set_project_path("gala");
    krel::undo_manager::instance()->push_action(model_->create_save_data_action());
    ASSERT_TRUE(krel::undo_manager::instance()->get_last_undo_action() != nullptr);

    // The File menu's "Reset Project" box sends its Yes to the project actions.
    local(make(130001002));
    std::vector<event> yes = press(0);
    ASSERT_EQ(yes.size(), 1u);
    EXPECT_EQ(yes[0].id, 10003069);
    local(yes[0]);
    EXPECT_EQ(model_->get_project().get_map().count("stage-left"), 0u);
    EXPECT_EQ(model_->get_project().get_default_settings_id(), "-1");
    EXPECT_EQ(model_->get_project_path(), "");
    EXPECT_EQ(krel::undo_manager::instance()->get_last_undo_action(), nullptr);

    // Default settings follow the selected server, and are cleared by 359.
    model_->get_project().set_selected_id("stage-right");
    local(make(358));
    EXPECT_EQ(model_->get_project().get_default_settings_id(), "stage-right");
    local(make(359));
    EXPECT_EQ(model_->get_project().get_default_settings_id(), "-1");
}

TEST_F(application_actions_test, support_files_are_collected_then_archived)
{
    std::ofstream(folder_ / "project" / "show.log") << "log lines";
    std::ofstream(folder_ / "project" / "crash.txt") << "trace";
    local(make(276));
    auto* collect = dynamic_cast<krel::kglui::file_dialog*>(last_box());
    ASSERT_NE(collect, nullptr);
    EXPECT_EQ(collect->title_, "Collect files for support");
    EXPECT_EQ(collect->buttons_[0].event.id, 39504);
    EXPECT_EQ(collect->buttons_[1].event.id, 39506);

    local(make(39504, 0, (folder_ / "project" / "show.log").string()));
    local(make(39504, 0, ""));
    local(make(39504, 0, (folder_ / "project" / "crash.txt").string()));
    EXPECT_EQ(model_->get_support_files().size(), 2u);
    from_peer(make(39506));
    EXPECT_EQ(model_->get_support_files().size(), 2u);

    local(make(39505));
    auto* create = dynamic_cast<krel::kglui::file_dialog*>(last_box());
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->title_, "Create archive for support");
    EXPECT_EQ(create->buttons_[0].event.id, 39507);

    // No name: told so, and back to collecting.
    const size_t boxes = root()->modal_boxes_.size();
    local(make(39507, 0, ""));
    ASSERT_EQ(root()->modal_boxes_.size(), boxes + 2);
    EXPECT_EQ(root()->modal_boxes_[boxes]->text_, "You must provide a file name.");

    local(make(39507, 0, (folder_ / "support").string()));
    EXPECT_TRUE(fs::exists(folder_ / "support.zip"));
    EXPECT_TRUE(logged("Support archive written"));

    local(make(39508));
    EXPECT_TRUE(model_->get_support_files().empty());
}

// Events that did not start on this machine (remote clients, companion
// modules, show control, other servers' datagrams) name only paths inside
// the projects folder; the same events made here are free.
TEST_F(application_actions_test, outside_events_name_only_paths_inside_the_projects_folder)
{
    set_projects_root();
    std::ofstream(folder_ / "project" / "show.log") << "log lines";
    local(make(39504, 0, (folder_ / "project" / "show.log").string()));
    const auto outside = [this](event e) { model_->execute_outside_event(e); };
    const struct
    {
        int32_t id;
        std::string path;
        bool taken;
    } rows[] = {
        {342, "../../etc", false}, {342, "/srv/other", false}, {333, "a/b", false},
        {334, "x/../../y", false}, {342, "gala", true},        {333, "arena", true},
    };
    for (const auto& r : rows)
    {
        model_->set_project_path("kept");
        outside(make(r.id, 0, r.path));
        EXPECT_EQ(model_->get_project_path(), r.taken ? r.path : "kept") << r.id << " " << r.path;
    }
    // The support archive: outside the projects folder only from here.
    outside(make(39507, 0, (folder_ / "stolen").string()));
    EXPECT_FALSE(fs::exists(folder_ / "stolen.zip"));
    EXPECT_TRUE(logged("asked from outside this machine is not inside the projects folder"));
    outside(make(39507, 0, "relative"));
    EXPECT_FALSE(fs::exists("relative.zip"));
    outside(make(39507, 0, (folder_ / "projects" / "support").string()));
    EXPECT_TRUE(fs::exists(folder_ / "projects" / "support.zip"));
    local(make(39507, 0, (folder_ / "mine").string()));
    EXPECT_TRUE(fs::exists(folder_ / "mine.zip"));
}

} // namespace
