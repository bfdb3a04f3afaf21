#include "app/application_actions.h"

#include "app/action_dispatcher.h"
#include "app/model_frame.h"
#include "app/orvane_model.h"
#include "app/product.h"
#include "app/project_dialogs.h"
#include "app/views.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/check_box.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/file_browser.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/registry_names.h"
#include "krel/socket/network_communication.h"
#include "krel/system/command_runner.h"
#include "krel/system/confirmation_box.h"
#include "krel/system/registry.h"
#include "krel/system/restart.h"
#include "krel/undo_manager_impl.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace krel
{
namespace
{
namespace fs = std::filesystem;

constexpr int32_t enter_key = 13;
constexpr int32_t escape_key = 27;
constexpr int32_t vertical_layout = 0;
constexpr int32_t row_layout = 1;
constexpr int32_t plain_click = 0;

constexpr int32_t change_project_dialog = 332;
constexpr int32_t new_project_dialog = 351;
constexpr int32_t collect_files_dialog = 39502;
constexpr int32_t create_archive_dialog = 39503;

folder_picker& project_folder_picker()
{
    static folder_picker picker;
    return picker;
}

kglui::kglui_interface* root()
{
    return kglui::kglui_interface::instance();
}

// One step of a system action: a failure is reported and the action goes on
// with its next step.
template <class step_function> void guarded(step_function&& step)
{
    try
    {
        step();
    }
    catch (...)
    {
        std::cout << "Exception happened" << std::endl;
    }
}

// Starts an operating-system tool without waiting for it; a tool this system
// does not have is only logged.
void start_system_tool(int32_t id, const std::string& name)
{
    const std::vector<std::string> argv = system_tool_command(id);
    if (argv.empty())
    {
        log_stream::info() << "System tools - \"" << name << "\" has no counterpart on this system ; nothing run.";
        return;
    }
    guarded([&] { system::command_runner::instance().start(argv); });
}

// The write filter's "commit": run and waited for, as the reboot that
// usually follows depends on it.
void run_commit()
{
    const std::vector<std::string> argv = system_tool_command(39221);
    if (argv.empty())
    {
        log_stream::info() << "System tools - \"commit\" has no counterpart on this system ; nothing run.";
        return;
    }
    guarded([&] { system::command_runner::instance().run(argv); });
}

kglui::widget* make_row()
{
    auto* row = new kglui::widget("", kglui::invalid_id, true, false, true, {0, 0});
    row->layout_mode_ = row_layout;
    row->set_margin(0);
    row->spacing_ = 5;
    return row;
}

kglui::label* make_caption(const std::string& text)
{
    auto* caption = new kglui::label(text, kglui::invalid_id);
    caption->editable_ = false;
    return caption;
}

kglui::label* make_text_field(int32_t id, const std::string& text)
{
    auto* field = new kglui::label(text, id);
    field->editable_ = true;
    field->set_width(200);
    return field;
}

void focus_for_edit(kglui::container& dialog, int32_t field_id)
{
    if (auto* field = dynamic_cast<kglui::label*>(dialog.find_item(field_id, 0)))
    {
        root()->set_focus(field);
        field->set_edit_mode(true);
    }
}

void add_dialog_key(int32_t dialog_id, int32_t key, int32_t event_id, const std::string& name)
{
    kglui::key_entry entry;
    entry.key = key;
    entry.event_id = event_id;
    entry.name = name;
    entry.category = "Change Project";
    entry.modal_ok = true;
    root()->add_global_key(dialog_id, entry);
}

void hide_item(int32_t id)
{
    if (auto* dialog = dynamic_cast<kglui::container*>(root()->find_item_by_id(id)))
        dialog->hide();
}

// A project name from another server becomes a folder under the projects
// directory: only one plain folder name is taken.
bool accept_peer_project(const kglui::event& e)
{
    if (orvane_model::is_plain_project_name(e.s))
        return true;
    log_stream::error() << "Orvane_model - refused the project \"" << e.s << "\" sent by another server (event "
                        << e.id << ") : not one plain project folder name.";
    return false;
}

// An event that did not start on this machine names a project only by its
// folder name (inside the projects folder).
bool accept_outside_project(orvane_model& model, const kglui::event& e)
{
    if (!model.is_executing_outside_event())
        return true;
    if (orvane_model::is_plain_project_name(e.s))
        return true;
    log_stream::error() << "Orvane_model - refused the project \"" << e.s << "\" of event " << e.id
                        << " from outside this machine : not one plain project folder name.";
    return false;
}

void send_copy_to_peers(orvane_model& model, const kglui::event& e, int32_t id)
{
    kglui::event copy(e);
    copy.id = action_dispatcher::peer_event_offset + id;
    std::ostringstream xml;
    xml << copy;
    model.send_event_to_peers(xml.str());
}

// The settings window's pages, by the row of its "System" and "Modules" lists.
constexpr int32_t settings_pages[] = {278, 10003416, 344, 10003417, 71100299, 1501, 10003421, 2002, 2102};

void show_settings_page(const kglui::event& e)
{
    kglui::kglui_interface* ui = root();
    auto* pages = dynamic_cast<kglui::container*>(ui->find_item_by_id(10003415));
    if (pages == nullptr)
        return;
    for (int32_t page_id : settings_pages)
        if (kglui::item* page = pages->find_item(page_id, 0))
            page->set_visible(false);
    const int32_t other = e.id == 10003413 ? 10003414 : 10003413;
    if (auto* list = dynamic_cast<kglui::list*>(ui->find_item_by_id(other)))
        list->clear_selection();
    if (e.c_id < 0 || e.c_id >= int32_t(std::size(settings_pages)))
        return;
    if (kglui::item* page = pages->find_item(settings_pages[e.c_id], 0))
        page->set_visible(true);
    pages->set_label(e.en + " Settings");
}

void register_interface_actions(orvane_model& model)
{
    action_dispatcher& d = model.get_dispatcher();
    orvane_model* m = &model;
    // Tab hides only this server's interface.
    d.set_action(16,
                 [](kglui::event& e)
                 {
                     if (!e.ne)
                         root()->set_hidden(root()->get_global_show());
                 });
    for (int32_t id : {17, 18})
        d.set_action(id,
                     [](kglui::event& e)
                     {
                         if (!e.ne)
                             root()->cycle_top_containers(e.id == 17);
                     });
    d.set_action(19,
                 [](kglui::event& e)
                 {
                     if (e.ne)
                         return;
                     if (root()->is_fullscreen())
                         root()->suspend_fullscreen();
                     else
                         root()->restore_fullscreen();
                 });
    d.set_action(20,
                 [](kglui::event& e)
                 {
                     if (!e.ne)
                         root()->gather_windows();
                 });
    // "Hide Net" and "Show Net": every server but the controller.
    for (int32_t id : {330, 338})
        d.set_action(id,
                     [m](kglui::event& e)
                     {
                         if (!root()->is_fullscreen())
                             root()->restore_fullscreen();
                         if (m->local_orvane_data().orvane_type != 0)
                             root()->set_hidden(e.id == 330);
                     });
    d.set_action(357, [](kglui::event&)
                 { root()->reload_skin(directory_manager::instance()->get_directory(2)); });
    d.set_action(328,
                 [m](kglui::event& e)
                 {
                     velkran::views* views = m->get_views();
                     if (views == nullptr)
                         return;
                     const bool on = e.ne ? e.b : !views->get_vsync();
                     views->set_vsync(on);
                     e.b = on;
                 });
    d.set_action(10003413, show_settings_page);
    d.set_action(10003414, show_settings_page);
    auto refresh = [m](int32_t id)
    {
        if (m->get_views() != nullptr)
            m->get_views()->refresh_menu(id);
    };
    d.set_action(10003078,
                 [refresh](kglui::event& e)
                 {
                     if (!e.ne && e.c_id == 10003300 && e.et == 13)
                         refresh(10003300);
                 });
    d.set_action(10003300, [refresh](kglui::event&) { refresh(10003300); });
    d.set_action(120310003, [refresh](kglui::event&) { refresh(120310001); });
    d.set_action(120310004,
                 [](kglui::event& e)
                 {
                     if (e.ne)
                         return;
                     if (auto* field = dynamic_cast<kglui::label*>(root()->find_item_by_id(120310003)))
                     {
                         root()->set_focus(field);
                         field->set_edit_mode(true);
                     }
                 });
    // The documentation window and the "What's New" viewer.
    d.set_action(120530002,
                 [](kglui::event& e)
                 {
                     const std::string key = system::get_product_registry_key(velkran::product_name);
                     system::create_registry_key(key, system::hkcu);
                     system::set_registry_value(key, "WhatsNewShow", e.b ? 0 : 1, system::hkcu);
                 });
    for (int32_t id = 120530001; id <= 120530100; ++id)
        if (id != 120530002)
            d.set_action(id, [](kglui::event&) {});
    for (int32_t id = 120530102; id <= 120530201; ++id)
        d.set_action(id,
                     [m](kglui::event& e)
                     {
                         if (e.id == 120530104)
                             m->set_whats_new_shown(!m->is_whats_new_shown());
                         else if (e.id == 120530105)
                             m->set_whats_new_shown(e.i != 0);
                     });
    // Items that only echo and forward.
    for (int32_t id : {315, 10100247})
        d.set_action(id, [](kglui::event&) {});
}

void register_quit_actions(orvane_model& model)
{
    action_dispatcher& d = model.get_dispatcher();
    orvane_model* m = &model;
    d.set_action(242,
                 [m](kglui::event& e)
                 {
                     if (e.ne || !m->defer_event(e))
                         return;
                     m->get_frame().clear_deferred();
                     m->save_and_quit();
                 });
    d.set_action(10003423,
                 [](kglui::event& e)
                 {
                     if (!e.ne)
                         system::exit_process(0, false);
                 });
    d.set_action(273,
                 [](kglui::event& e)
                 {
                     if (!e.ne)
                         system::show_confirmation_box(327, "", "Are you sure you want to restart ?", 1, 0, "Yes",
                                                       "Cancel", false);
                 });
    // 1 restarts every server that receives it (the first pass goes to the
    // peers); 2, from show control, this server only.
    d.set_action(327,
                 [m, &d](kglui::event& e)
                 {
                     if (!(e.i == 1 || (e.i == 2 && !e.ne)))
                         return;
                     if (!m->defer_event(e))
                     {
                         if (e.i == 2)
                             d.clear_forward();
                         return;
                     }
                     m->get_frame().clear_deferred();
                     e.id = kglui::invalid_id;
                     m->save_and_restart();
                 });
    // Rebooted or powered off after the windows faded out, the project saved
    // first. A reboot stays on this server; a power off goes to every server.
    for (int32_t id : {274, 329})
        d.set_action(id,
                     [m](kglui::event& e)
                     {
                         if (!m->defer_event(e))
                         {
                             if (e.id == 274)
                                 e.id = kglui::invalid_id;
                             return;
                         }
                         const int32_t action = e.id;
                         m->get_frame().clear_deferred();
                         e.id = kglui::invalid_id;
                         for (const char* name : {"", "default_save_backup_pre_restart"})
                             guarded(
                                 [&]
                                 {
                                     if (!m->save(orvane_model::make_project_file_path(name)))
                                         throw std::runtime_error("save failed");
                                 });
                         guarded(
                             [&]
                             {
                                 if (action == 274)
                                     system::command_runner::instance().reboot();
                                 else
                                     system::command_runner::instance().power_off();
                             });
                     });
    d.set_action(313,
                 [m](kglui::event& e)
                 {
                     if (e.ne)
                         return;
                     m->send_undo_action_to_peers(undo_manager::instance()->get_last_undo_action(), 9);
                     undo_manager::instance()->undo();
                 });
    d.set_action(314,
                 [m](kglui::event& e)
                 {
                     if (e.ne)
                         return;
                     m->send_undo_action_to_peers(undo_manager::instance()->get_last_redo_action(), 13);
                     undo_manager::instance()->redo();
                 });
    d.set_action(602,
                 [](kglui::event& e)
                 {
                     if (undoable_object* object = undo_manager::instance()->find_object(e.s_id))
                         object->set_undo_enabled(e.b);
                 });
}

void register_system_tools(orvane_model& model)
{
    action_dispatcher& d = model.get_dispatcher();
    orvane_model* m = &model;
    const std::pair<int32_t, const char*> tools[] = {{279, "control.exe netconnections"},
                                                     {280, "NVIDIA Control Panel"},
                                                     {281, "control desk.cpl"},
                                                     {282, "sndvol"},
                                                     {10003113, "control.exe sysdm.cpl"},
                                                     {10003114, "compmgmt.msc"}};
    for (const auto& [id, name] : tools)
        d.set_action(id,
                     [id = id, name = std::string(name)](kglui::event& e)
                     {
                         start_system_tool(id, name);
                         e.id = kglui::invalid_id;
                     });
    d.set_action(307,
                 [m](kglui::event& e)
                 {
                     guarded([] { socket::network_communication::start_network_assistant(); });
                     if (e.ne && m->get_views() != nullptr)
                         m->get_views()->bring_main_window_to_front();
                 });
    d.set_action(10003065,
                 [m](kglui::event& e)
                 {
                     if (!e.ne)
                         m->toggle_console();
                 });
    d.set_action(39220,
                 [](kglui::event& e)
                 {
                     if (!e.ne)
                         system::show_confirmation_box(
                             39224, "", "Are you sure you want to commit and reboot all connected Orvane Servers?",
                             1, 0, "Yes", "Cancel", false);
                 });
    // The second phase: every peer commits (39221), then this server.
    d.set_action(39224,
                 [m, &d](kglui::event& e)
                 {
                     d.clear_forward();
                     if (e.i == 0)
                     {
                         e.id = kglui::invalid_id;
                         return;
                     }
                     send_copy_to_peers(*m, e, 39221);
                     e.id = action_dispatcher::peer_event_offset + 39221;
                     run_commit();
                 });
    d.set_action(39221, [](kglui::event&) { run_commit(); });
    d.set_action(316,
                 [](kglui::event& e)
                 {
                     if (e.et != plain_click)
                         return;
                     log_manager* log = log_manager::instance();
                     log->set_log_window_visible(!log->is_log_window_visible(), false);
                 });
}

void register_project_actions(orvane_model& model)
{
    action_dispatcher& d = model.get_dispatcher();
    orvane_model* m = &model;
    d.set_action(275,
                 [m](kglui::event& e)
                 {
                     if (!e.ne)
                         m->show_change_project_dialog();
                 });
    d.set_action(350,
                 [m](kglui::event& e)
                 {
                     if (!e.ne)
                         m->show_new_project_dialog();
                 });
    d.set_action(333,
                 [m](kglui::event& e)
                 {
                     if (e.ne)
                         return;
                     if (e.i == -2)
                     {
                         const std::string start = file_utils::get_current_directory();
                         folder_picker& picker = project_folder_picker();
                         if (config_singleton::instance()->get_toggle(27) || !picker)
                         {
                             kglui::event chosen(0, 342);
                             kglui::show_file_dialog(chosen, {}, start, kglui::file_dialog::choose_folder,
                                                     "Select Project Path", "Select", false);
                             return;
                         }
                         const std::string folder = picker("Select Project Path", start);
                         if (!folder.empty())
                             m->set_project_path(folder);
                         m->build_project_selection(false);
                         return;
                     }
                     if (e.i == -1)
                     {
                         m->set_project_path("");
                         m->build_project_selection(true);
                         return;
                     }
                     if (!accept_outside_project(*m, e))
                         return;
                     m->set_project_path(e.s);
                     m->build_project_selection(false);
                 });
    for (int32_t id : {334, 352})
        d.set_action(id,
                     [m](kglui::event& e)
                     {
                         if (e.ne && (!m->get_apply_on_connected_systems() || !accept_peer_project(e)))
                             return;
                         if (!accept_outside_project(*m, e))
                             return;
                         m->set_project_path(e.s);
                     });
    for (int32_t id : {343, 353})
        d.set_action(id, [m](kglui::event& e) { m->set_apply_on_connected_systems(e.b); });
    d.set_action(342,
                 [m](kglui::event& e)
                 {
                     if (e.s.empty())
                         return;
                     if (e.ne && (!m->get_apply_on_connected_systems() || !accept_peer_project(e)))
                         return;
                     if (!accept_outside_project(*m, e))
                         return;
                     m->set_project_path(e.s);
                     m->build_project_selection(false);
                 });
    // "Apply & Restart". Another server restarts only when it was asked to
    // follow (its own flag set, as the check box's event sets it there) and
    // the name is a plain project folder.
    for (int32_t id : {335, 354})
        d.set_action(id,
                     [m, &d](kglui::event& e)
                     {
                         const bool apply = m->get_apply_on_connected_systems();
                         if (e.ne)
                         {
                             if (!apply || !accept_peer_project(e))
                                 return;
                             m->set_project_path(e.s);
                         }
                         else
                             e.s = m->get_project_path();
                         hide_item(e.id == 335 ? change_project_dialog : new_project_dialog);
                         if (!e.ne)
                         {
                             // Sent now: the restart below ends this process
                             // before the dispatcher would forward it.
                             if (apply)
                                 send_copy_to_peers(*m, e, e.id);
                             d.clear_forward();
                         }
                         switch_project_steps steps;
                         steps.save_default = [m]
                         {
                             root()->save_workspace(0);
                             m->save(orvane_model::make_project_file_path(""));
                         };
                         switch_project(m->get_project_path(), steps);
                     });
    for (int32_t id : {336, 355})
        d.set_action(id,
                     [m](kglui::event& e)
                     {
                         if (e.ne)
                             return;
                         m->set_project_path(system::get_current_project_name(velkran::product_name));
                         hide_item(e.id == 336 ? change_project_dialog : new_project_dialog);
                     });
    d.set_action(10003069, [m](kglui::event&) { m->new_project(); });
    d.set_action(358, [m](kglui::event&)
                 { m->get_project().set_default_settings_id(m->get_project().get_selected_id()); });
    d.set_action(359, [m](kglui::event&) { m->get_project().set_default_settings_id("-1"); });

    // Support files: collected one by one, then written into an archive.
    d.set_action(276,
                 [m](kglui::event& e)
                 {
                     if (e.ne)
                         return;
                     m->get_support_files().clear();
                     m->show_collect_support_files_dialog();
                 });
    for (int32_t id : {39506, 39508})
        d.set_action(id,
                     [m](kglui::event& e)
                     {
                         if (!e.ne)
                             m->get_support_files().clear();
                     });
    d.set_action(39504,
                 [m](kglui::event& e)
                 {
                     if (e.ne || e.s.empty())
                         return;
                     m->get_support_files().push_back(e.s);
                     m->show_collect_support_files_dialog();
                 });
    d.set_action(39505,
                 [m](kglui::event& e)
                 {
                     if (e.ne)
                         return;
                     hide_item(collect_files_dialog);
                     m->show_create_support_archive_dialog();
                 });
    d.set_action(39507,
                 [m](kglui::event& e)
                 {
                     if (e.ne)
                         return;
                     if (e.s.empty())
                     {
                         kglui::event ok(0, kglui::invalid_id);
                         root()->show_modal(new kglui::message_box("Support Archive", "You must provide a file name.",
                                                                   kglui::invalid_id, {0, 0}, true,
                                                                   {"Ok", 1, ok, enter_key}, nullptr),
                                            true);
                         m->show_collect_support_files_dialog();
                         return;
                     }
                     const std::string root_folder = directory_manager::instance()->get_directory(dir_project);
                     // Asked from outside this machine, the archive goes
                     // only inside the projects folder.
                     const std::string projects = system::get_projects_root(velkran::product_name);
                     if (m->is_executing_outside_event() &&
                         (e.s[0] != '/' || !is_inside_folder(archive_file_name(e.s), projects)))
                     {
                         log_stream::error() << "Support archive : " << archive_file_name(e.s)
                                             << " asked from outside this machine is not inside the projects "
                                                "folder ; refused.";
                         return;
                     }
                     if (export_archive(e.s, root_folder, m->get_support_files()))
                         log_stream::info() << "Support archive written : " << archive_file_name(e.s);
                     else
                         log_stream::error() << "Could not write the support archive " << archive_file_name(e.s);
                 });
}

} // namespace

std::vector<std::string> system_tool_command(int32_t id)
{
    switch (id)
    {
    case 281:
        return {"gnome-control-center", "display"};
    case 282:
        return {"pavucontrol"};
    case 10003114:
        return {"gnome-system-monitor"};
    default:
        // The network connections and system properties pages, the NVIDIA
        // control panel and the write filter's "commit" do not exist here.
        return {};
    }
}

void set_project_folder_picker(folder_picker picker)
{
    project_folder_picker() = std::move(picker);
}

void connect_application_actions(orvane_model& model)
{
    register_interface_actions(model);
    register_quit_actions(model);
    register_system_tools(model);
    register_project_actions(model);
}

// ------------------------------------------------------------ model operations

std::string orvane_model::get_projects_directory()
{
    std::string projects;
    system::enumerate_registry_values(system::get_product_registry_key(velkran::product_name),
                                      std::string(registry_projects_dir_value), projects, system::hkcu_else_hklm);
    return projects;
}

void orvane_model::save_and_quit()
{
    root()->save_workspace(0);
    guarded([&] { save(make_project_file_path("")); });
    post_quit();
}

void orvane_model::toggle_console()
{
    // The program runs without a console window of its own here: the flag
    // flips so the menu shows the choice, and nothing else happens.
    console_shown_ = !console_shown_;
    log_stream::info() << "Orvane_model - console window " << (console_shown_ ? "shown" : "hidden")
                       << " (no console window on this desktop).";
}

void orvane_model::build_project_selection(bool focus_name)
{
    auto* dialog = dynamic_cast<kglui::container*>(root()->find_item_by_id(change_project_dialog));
    if (dialog == nullptr)
        return;
    dialog->remove_all_items(false);
    dialog->layout_mode_ = vertical_layout;
    const std::string projects = get_projects_directory();
    if (projects.empty())
    {
        dialog->add_item(make_caption("Projects are not available."));
        dialog->update_size();
        return;
    }
    std::vector<std::string> folders;
    std::error_code error;
    for (fs::directory_iterator it(projects, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error))
            folders.push_back(it->path().filename().string());
    std::sort(folders.begin(), folders.end());

    auto* select_row = make_row();
    select_row->add_item(make_caption("Select Project : "));
    auto* choice = new kglui::combo("Select Project", 333);
    for (size_t k = 0; k < folders.size(); ++k)
        choice->add_entry({folders[k], int32_t(k)});
    choice->add_entry({"New.", -1});
    choice->add_entry({"Browse...", -2});
    choice->select_by_name(project_path_);
    select_row->add_item(choice);
    dialog->add_item(select_row);

    auto* name_row = make_row();
    name_row->add_item(make_caption("Project Name : "));
    name_row->add_item(make_text_field(334, project_path_));
    dialog->add_item(name_row);
    dialog->add_item(new kglui::check_box("Apply On Connected Systems", 343, apply_on_connected_systems_));
    auto* buttons = make_row();
    buttons->add_item(new kglui::button("Apply & Restart", 335));
    buttons->add_item(new kglui::button("Cancel", 336));
    dialog->add_item(buttons);
    dialog->update_size();
    if (focus_name)
        focus_for_edit(*dialog, 334);
}

void orvane_model::build_project_name_panel(kglui::container& panel)
{
    panel.remove_all_items(false);
    panel.layout_mode_ = vertical_layout;
    panel.set_margin(10);
    panel.spacing_ = 5;
    auto* name_row = make_row();
    name_row->add_item(make_caption("Project Name : "));
    name_row->add_item(make_text_field(352, ""));
    panel.add_item(name_row);
    panel.add_item(new kglui::check_box("Apply On Connected Systems", 353, apply_on_connected_systems_));
    auto* buttons = make_row();
    buttons->add_item(new kglui::button("Apply & Restart", 354));
    buttons->add_item(new kglui::button("Cancel", 355));
    panel.add_item(buttons);
    panel.update_size();
}

void orvane_model::show_change_project_dialog()
{
    kglui::kglui_interface* ui = root();
    auto* dialog = dynamic_cast<kglui::widget*>(ui->find_item_by_id(change_project_dialog));
    if (dialog == nullptr)
    {
        dialog = new kglui::widget("Change Project", change_project_dialog, true, true, false, {0, 0});
        dialog->set_margin(10);
        ui->add_top_container(dialog);
        add_dialog_key(change_project_dialog, enter_key, 335, "Apply & Restart");
        add_dialog_key(change_project_dialog, escape_key, 336, "Cancel");
    }
    build_project_selection(false);
    dialog->show();
    ui->set_foreground_container(dialog);
}

void orvane_model::show_new_project_dialog()
{
    kglui::kglui_interface* ui = root();
    auto* dialog = dynamic_cast<kglui::widget*>(ui->find_item_by_id(new_project_dialog));
    if (dialog == nullptr)
    {
        dialog = new kglui::widget("New Project", new_project_dialog, true, true, false, {0, 0});
        build_project_name_panel(*dialog);
        ui->add_top_container(dialog);
        add_dialog_key(new_project_dialog, enter_key, 354, "Apply & Restart");
        add_dialog_key(new_project_dialog, escape_key, 355, "Cancel");
    }
    dialog->show();
    ui->set_foreground_container(dialog);
    focus_for_edit(*dialog, 352);
}

void orvane_model::show_collect_support_files_dialog()
{
    const std::string start = directory_manager::instance()->get_directory(dir_project);
    kglui::event add(0, 39504);
    kglui::event cancel(0, 39506);
    cancel.b = false;
    auto* dialog = new kglui::file_dialog("Collect files for support", collect_files_dialog, true,
                                          {"Add to archive", 1, add, enter_key}, {"Cancel", 0, cancel, escape_key},
                                          {}, {}, kglui::file_dialog::open_files, start);
    auto* done_row = make_row();
    auto* done = new kglui::button("Done", 39505);
    done->set_tooltip("Done adding files to archive");
    done_row->add_item(done);
    dialog->add_item(done_row);
    root()->show_modal(dialog, true);
}

void orvane_model::show_create_support_archive_dialog()
{
    const std::string start = directory_manager::instance()->get_directory(dir_project);
    kglui::event create(0, 39507);
    kglui::event cancel(0, 39508);
    cancel.b = false;
    auto* dialog = new kglui::file_dialog("Create archive for support", create_archive_dialog, true,
                                          {"Create archive", 1, create, enter_key}, {"Cancel", 0, cancel, escape_key},
                                          {}, {{"Zip Package (*.zip)", {"*.zip"}}}, kglui::file_dialog::save_file,
                                          start);
    root()->show_modal(dialog, true);
}

} // namespace krel
