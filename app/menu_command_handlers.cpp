#include "app/menu_command_handlers.h"

#include "app/orvane_model.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/file_browser.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "app/orvane_utils.h"
#include "app/product.h"
#include "krel/config_singleton_impl.h"
#include "krel/cue_interface.h"
#include "krel/file_utils.h"
#include "krel/log_stream.h"
#include "krel/quorvel/module_server.h"
#include "krel/scheduler/scheduler_interface.h"
#include "krel/scheduler/scheduler_panel.h"
#include "krel/system/registry.h"
#include "krel/system/restart.h"
#include "krel/system/system_info.h"
#include "krel/win32/file_dialog.h"

#include <filesystem>
#include <memory>
#include <sstream>

namespace krel
{
namespace
{
namespace fs = std::filesystem;

kglui::kglui_interface* root()
{
    return kglui::kglui_interface::instance();
}

// A button's event; an empty id sends nothing.
kglui::event button_event(int32_t id)
{
    kglui::event e(0, id);
    e.et = 0;
    return e;
}

kglui::message_box::button_entry button(const std::string& caption, int32_t value, int32_t event_id, int32_t key)
{
    return {caption, value, event_id == 0 ? kglui::event() : button_event(event_id), key};
}

constexpr int32_t enter_key = 13;
constexpr int32_t escape_key = 27;

} // namespace

menu_command_handlers::menu_command_handlers(parts p)
    : parts_(std::move(p)), synchronise_limit_(1000, parts_.clock_ms)
{
}

void menu_command_handlers::set_target(int32_t command_id, target t)
{
    targets_[command_id] = std::move(t);
}

menu_command_handlers::target menu_command_handlers::item_target(int32_t item_id) const
{
    target t;
    t.shown = [item_id]
    {
        kglui::item* it = root()->find_item_by_id(item_id);
        return it != nullptr && it->is_visible();
    };
    t.front = [item_id]
    {
        kglui::item* it = root()->find_item_by_id(item_id);
        return it != nullptr && it == root()->get_top_container();
    };
    t.apply = [item_id](bool on)
    {
        if (kglui::item* it = root()->find_item_by_id(item_id))
            it->set_visible(on);
    };
    return t;
}

menu_command_handlers::target menu_command_handlers::target_of(int32_t command_id, int32_t item_id) const
{
    const auto found = targets_.find(command_id);
    if (found != targets_.end())
        return found->second;
    if (item_id != 0)
        return item_target(item_id);
    return {};
}

void menu_command_handlers::toggle(kglui::event& e, const target& t)
{
    if (e.ne || !t.apply)
        return;
    const bool on = !(shown(t) && t.front && t.front());
    e.b = on;
    t.apply(on);
}

void menu_command_handlers::refresh_checks(int32_t menu_id, const std::vector<std::pair<int32_t, bool>>& marks)
{
    auto* menu = dynamic_cast<kglui::container*>(root()->find_item_by_id(menu_id));
    if (menu == nullptr)
        return;
    for (const auto& [entry_id, on] : marks)
        if (auto* entry = dynamic_cast<kglui::menu_toggle*>(menu->find_item(entry_id, 0)))
            entry->value_ = on;
}

void menu_command_handlers::show_box(kglui::message_box* box)
{
    if (parts_.show_box)
        parts_.show_box(box);
    else
        root()->show_modal(box, true);
}

std::string menu_command_handlers::configuration_directory() const
{
    return parts_.configuration_directory ? parts_.configuration_directory()
                                          : directory_manager::instance()->get_directory(6);
}

std::string menu_command_handlers::relative_to_working_directory(const std::string& path) const
{
    if (!parts_.working_directory)
        return system::make_relative_to_current_directory(path);
    std::string base = parts_.working_directory();
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    return !base.empty() && path.compare(0, base.size(), base) == 0 ? path.substr(base.size()) : path;
}

void menu_command_handlers::save_workspace_slot_0()
{
    if (parts_.save_workspace)
        parts_.save_workspace(0);
}

bool menu_command_handlers::save_to_event_path(const kglui::event& e, bool relayed)
{
    std::string path = e.s;
    if (relayed)
    {
        // Another server relays the path its operator chose: it may only name
        // a file of the project configuration folder here.
        fs::path candidate(path);
        if (candidate.is_relative())
        {
            const std::string base = parts_.working_directory ? parts_.working_directory()
                                                              : fs::current_path().string();
            candidate = fs::path(base) / candidate;
        }
        const std::string folder = configuration_directory();
        if (!is_inside_folder(candidate.string(), folder))
        {
            log_stream::error() << "Refused to save the project to \"" << path
                                << "\" relayed by another server: only files of the project configuration folder "
                                << folder << " may be written.";
            return false;
        }
        path = candidate.lexically_normal().string();
    }
    return parts_.save && parts_.save(path, relayed ? save_kind::automatic : save_kind::on_purpose);
}

std::vector<std::pair<std::string, std::vector<std::string>>> menu_command_handlers::project_file_filters()
{
    return {{"Velkran Data (*.ovd;*.ovz)", {"*.ovd", "*.ovz"}}};
}

void menu_command_handlers::open_file_dialog(int32_t result_id, const std::string& start_directory, int32_t mode,
                                             const std::string& title, const std::string& button_caption,
                                             bool import_folders)
{
    if (!parts_.open_file_dialog)
    {
        log_stream::error() << "No file dialog to open for \"" << title << "\".";
        return;
    }
    file_dialog_request request;
    request.result_id = result_id;
    request.filters = project_file_filters();
    request.start_directory = start_directory;
    request.mode = mode;
    request.title = title;
    request.button = button_caption;
    request.import_folders = import_folders;
    parts_.open_file_dialog(request);
}

void menu_command_handlers::show_import_box(int32_t id, const std::string& path)
{
    const bool with_flag = id == 130001011;
    auto answer = [&](int32_t value)
    {
        kglui::event e = button_event(id);
        e.s = path;
        e.i = value;
        if (with_flag)
            e.b = value == 1;
        return e;
    };
    auto* content = new kglui::widget("import_components", 0, true, false, false, {0, 0});
    content->add_item(new kglui::toggle("Import Show Data Only", 130001006, import_show_data_only_ == 1));
    show_box(new kglui::message_box("Importing " + path, "Select components to import :", 0, {0, 0}, true,
                                    {"OK", 1, answer(1), enter_key}, {"Cancel", 0, answer(0), escape_key},
                                    content));
}

void menu_command_handlers::on_menu_command(kglui::event& e)
{
    const int32_t id = e.id;
    if (id < 130001000 || id >= 130006000)
        return;
    if (id < 130001500)
        on_file_menu(e);
    else if (id < 130002000)
        on_system_menu(e);
    else if (id < 130002500)
        on_show_menu(e);
    else if (id < 130003000)
        on_tools_menu(e);
    else if (id < 130003500)
        return;
    else if (id < 130004000)
        on_monitoring_menu(e);
    else if (id < 130004500)
        on_view_menu(e);
    else if (id < 130005000)
        on_layout_menu(e);
    else if (id < 130005500)
    {
        if (!e.ne)
            on_workspace_command(e);
    }
    else
        on_help_menu(e);
}

void menu_command_handlers::on_file_menu(kglui::event& e)
{
    const bool update_only = e.ne;
    const bool new_dialog = parts_.option_27 && parts_.option_27();
    auto leaves_fullscreen = [&] { return parts_.leave_fullscreen && parts_.leave_fullscreen(e); };
    switch (e.id)
    {
    case 130001001:
        if (!update_only && synchronise_limit_.try_pass() && parts_.synchronise)
            parts_.synchronise();
        return;
    case 130001002:
        if (!update_only)
            show_box(new kglui::message_box("Confirm Reset Project",
                                            "Current data will be reset to its default value.\nDo you want to "
                                            "continue ?",
                                            0, {0, 0}, true, button("Yes", 1, 10003069, enter_key),
                                            button("No", 0, 0, escape_key), nullptr));
        return;
    case 130001003:
        if (!update_only)
            show_box(new kglui::message_box("Confirm Load Project",
                                            "Are you sure you want to reload the last default save ?", 0, {0, 0},
                                            true, button("Yes", 1, 130001004, enter_key),
                                            button("No", 0, 0, escape_key), nullptr));
        return;
    case 130001004:
        if (!update_only && parts_.share_and_load && parts_.default_save_path)
            parts_.share_and_load(parts_.default_save_path(), 0);
        return;
    case 130001005:
        if (new_dialog)
        {
            if (!update_only)
                open_file_dialog(130001011, configuration_directory(), 0, "Open project", "Open", false);
            return;
        }
        if (!e.s.empty())
        {
            if (e.i == 1 && !update_only && parts_.share_and_load)
                parts_.share_and_load(e.s, import_show_data_only_);
            return;
        }
        if (update_only || leaves_fullscreen())
            return;
        {
            const std::string chosen =
                parts_.system_dialog ? parts_.system_dialog(false, relative_to_working_directory("config")) : "";
            if (chosen.empty())
            {
                e.id = null_event_id;
                return;
            }
            show_import_box(130001005, relative_to_working_directory(chosen));
        }
        return;
    case 130001006:
        import_show_data_only_ = e.b ? 1 : 0;
        return;
    case 130001007:
        save_workspace_slot_0();
        if (parts_.save && parts_.default_save_path)
            parts_.save(parts_.default_save_path(), update_only ? save_kind::automatic : save_kind::on_purpose);
        return;
    case 130001008:
        if (new_dialog)
        {
            if (!update_only)
                open_file_dialog(130001012, configuration_directory(), 3, "Save project", "Save", false);
            return;
        }
        save_workspace_slot_0();
        if (!e.s.empty())
        {
            save_to_event_path(e, update_only);
            return;
        }
        if (update_only || leaves_fullscreen())
            return;
        {
            const std::string chosen =
                parts_.system_dialog ? parts_.system_dialog(true, relative_to_working_directory("config")) : "";
            if (chosen.empty())
            {
                e.id = null_event_id;
                return;
            }
            e.s = project_save_path(relative_to_working_directory(chosen));
            if (parts_.save)
                parts_.save(e.s, save_kind::on_purpose);
        }
        return;
    case 130001010:
        if (!update_only)
            show_box(new kglui::message_box("Confirm Quit", "Are you sure you want to quit Velkran ?", 0, {0, 0},
                                            true, button("Quit", 1, 242, enter_key),
                                            button("Cancel", 0, 0, escape_key), nullptr));
        return;
    case 130001011:
        if (!e.b || update_only)
            return;
        if (e.i == 1)
        {
            if (parts_.share_and_load)
                parts_.share_and_load(e.s, import_show_data_only_);
            return;
        }
        if (e.s.empty())
            e.id = null_event_id;
        else
            show_import_box(130001011, relative_to_working_directory(e.s));
        return;
    case 130001012:
        save_workspace_slot_0();
        if (update_only)
        {
            if (!e.s.empty())
                save_to_event_path(e, true);
            return;
        }
        if (e.s.empty())
        {
            e.id = null_event_id;
            return;
        }
        e.s = project_save_path(relative_to_working_directory(e.s));
        if (parts_.save)
            parts_.save(e.s, save_kind::on_purpose);
        return;
    case 130001013:
    case 130001014:
    {
        if (update_only && e.id == 130001014)
            return;
        if (!update_only)
        {
            const timing::date_time now =
                parts_.now ? parts_.now() : timing::date_time(timing::date_time::now);
            e.s = dated_project_name(parts_.project_name ? parts_.project_name() : std::string(), now);
        }
        else if (!is_plain_file_name(e.s))
        {
            // A relayed name travels into a path here: a folder part would
            // let another server write anywhere.
            log_stream::error() << "Refused the dated copy name \"" << e.s
                                << "\" relayed by another server: it is not a plain file name.";
            return;
        }
        save_workspace_slot_0();
        // The frame's autosave sends 130001014; only its sets are pruned.
        if (parts_.save)
            parts_.save(file_utils::make_path(configuration_directory(), e.s),
                        e.id == 130001014 ? save_kind::autosave
                                          : (update_only ? save_kind::automatic : save_kind::on_purpose));
        return;
    }
    default:
        return;
    }
}

void menu_command_handlers::on_system_menu(kglui::event& e)
{
    static const std::pair<int32_t, int32_t> entries[] = {
        {130001501, 10003078}, {130001502, 120000001}, {130001503, 0}, {130001504, 15},
        {130001505, 10500001}, {130001506, 0},         {130001507, 41200}, {130001509, 0},
        {130001510, 0},
    };
    for (const auto& [command, item_id] : entries)
        if (command == e.id)
            toggle(e, target_of(command, item_id));
    std::vector<std::pair<int32_t, bool>> marks;
    for (int32_t command : {130001501, 130001502, 130001506, 130001510, 130001509, 130001503, 130001505, 130001504})
        for (const auto& [entry, item_id] : entries)
            if (entry == command)
                marks.emplace_back(command, shown(target_of(command, item_id)));
    refresh_checks(130001500, marks);
}

void menu_command_handlers::on_show_menu(kglui::event& e)
{
    // The show's panels join as targets; 130002015 is the profiler as in the
    // Monitoring menu.
    if (e.id == 130002015)
    {
        kglui::event profiler = e;
        profiler.id = 130003502;
        on_monitoring_menu(profiler);
        e.b = profiler.b;
    }
    else
        for (int32_t command : {130002001, 130002002, 130002003, 130002004, 130002005, 130002006, 130002013,
                                130002014, 130002017})
            if (command == e.id)
                toggle(e, target_of(command, 0));
    std::vector<std::pair<int32_t, bool>> marks;
    for (int32_t command : {130002001, 130002014, 130002002, 130002003, 130002004, 130002013, 130002005, 130002006,
                            130002017})
        marks.emplace_back(command, shown(target_of(command, 0)));
    refresh_checks(130002000, marks);
}

void menu_command_handlers::on_tools_menu(kglui::event& e)
{
    auto toggle_or_follow = [&](const target& t)
    {
        // These follow the other server's state as well.
        if (!t.apply)
            return;
        if (e.ne)
            t.apply(e.b);
        else
            toggle(e, t);
    };
    switch (e.id)
    {
    case 130002501:
        toggle_or_follow(target_of(130002501, 8));
        break;
    case 130002502:
    case 130002504:
        toggle_or_follow(target_of(e.id, 0));
        break;
    case 130002505:
    {
        const bool on = e.ne ? e.b : !(parts_.color_picker_shown && parts_.color_picker_shown());
        e.b = on;
        if (parts_.color_picker)
            parts_.color_picker(on);
        break;
    }
    default:
        break;
    }
    refresh_checks(130002500, {{130002501, shown(target_of(130002501, 8))},
                               {130002502, shown(target_of(130002502, 0))},
                               {130002504, shown(target_of(130002504, 0))},
                               {130002505, parts_.color_picker_shown && parts_.color_picker_shown()}});
}

void menu_command_handlers::on_monitoring_menu(kglui::event& e)
{
    switch (e.id)
    {
    case 130003501:
        toggle(e, target_of(130003501, 0));
        break;
    case 130003502:
        toggle(e, target_of(130003502, parts_.option_46 && parts_.option_46() ? 130003506 : 130003627));
        break;
    case 130003503:
        toggle(e, target_of(130003503, 10141002));
        break;
    default:
        break;
    }
    refresh_checks(130003500, {{130003501, shown(target_of(130003501, 0))},
                               {130003502, shown(item_target(130003627))},
                               {130003503, shown(target_of(130003503, 10141002))}});
}

void menu_command_handlers::on_view_menu(kglui::event& e)
{
    if (e.ne)
        return;
    kglui::kglui_interface* ui = root();
    switch (e.id)
    {
    case 130004001:
        ui->set_zui_pan({0, 0});
        ui->zui_zoom = 1.0f;
        return;
    case 130004002:
        ui->hide_all_top_containers();
        return;
    case 130004003:
        ui->take_screenshots(true);
        return;
    case 130004005:
        if (kglui::container* front = ui->get_top_container())
            front->set_visible(false);
        return;
    default:
        return;
    }
}

void menu_command_handlers::on_layout_menu(kglui::event& e)
{
    if (!e.ne && parts_.set_layout_mode)
    {
        const int32_t current = parts_.layout_mode ? parts_.layout_mode() : 1;
        int32_t mode = current;
        switch (e.id)
        {
        case 130004501:
            mode = 1;
            break;
        case 130004502:
            mode = 3;
            break;
        case 130004503:
            mode = 5;
            break;
        case 130004505:
            mode = 7;
            break;
        case 130004504:
            mode = current == 1 ? 3 : current == 3 ? 5 : current == 5 ? 7 : current == 7 ? 1 : current;
            break;
        default:
            break;
        }
        parts_.set_layout_mode(mode);
    }
    const int32_t mode = parts_.layout_mode ? parts_.layout_mode() : 1;
    refresh_checks(130004500,
                   {{130004501, mode == 1}, {130004502, mode == 3}, {130004503, mode == 5}, {130004505, mode == 7}});
}

void menu_command_handlers::on_workspace_command(kglui::event& e)
{
    kglui::kglui_interface* ui = root();
    if (e.id >= 130005001 && e.id <= 130005004)
        ui->apply_workspace(e.id - 130005000);
    else if (e.id >= 130005006 && e.id <= 130005009)
        ui->save_workspace(e.id - 130005005);
    else if (e.id == 130005010)
        ui->reset_workspaces();
}

void menu_command_handlers::on_help_menu(kglui::event& e)
{
    if (e.ne)
        return;
    auto flip = [](int32_t item_id)
    {
        if (kglui::item* it = root()->find_item_by_id(item_id))
            it->set_visible(!it->is_visible());
    };
    switch (e.id)
    {
    case 130005501:
        flip(120310001);
        return;
    case 130005502:
        if (auto* about = dynamic_cast<kglui::container*>(root()->find_item_by_id(120310002)))
        {
            root()->center_on_screen(about);
            about->set_visible(true);
        }
        return;
    case 130005504:
        flip(120310007);
        return;
    case 130005505:
        // Handed to the desktop's opener as one argument, never to a shell.
        if (parts_.open_web_page)
            parts_.open_web_page(documentation_address_);
        return;
    case 130005506:
    {
        const target t = target_of(130005506, 0);
        if (t.apply)
            t.apply(!shown(t));
        return;
    }
    case 130005507:
    {
        if (parts_.documentation_full_page)
            parts_.documentation_full_page();
        const target t = target_of(130005507, 0);
        if (t.apply)
            t.apply(!shown(t));
        return;
    }
    default:
        return;
    }
}

void connect_menu_commands(orvane_model& model)
{
    menu_command_handlers::parts p;
    p.synchronise = [&model]
    {
        model.send_project_to_peers();
        model.send_io_modules_to_peers();
    };
    p.option_27 = [] { return config_singleton::instance()->get_toggle(27); };
    p.option_46 = [] { return config_singleton::instance()->get_toggle(46); };
    p.save_workspace = [](int32_t slot) { root()->save_workspace(slot); };
    p.save = [&model](const std::string& path, save_kind kind) { return model.save(path, kind); };
    p.default_save_path = [] { return orvane_model::make_project_file_path(""); };
    p.share_and_load = [&model](const std::string& path, int32_t mode)
    {
        model.share_project(path, mode, true);
        model.load_project(path, mode);
    };
    p.project_name = [] { return system::get_current_project_name(velkran::product_name); };
    p.leave_fullscreen = [](kglui::event& e) { return root()->defer_event_if_fullscreen(e); };
    p.system_dialog = [](bool save, const std::string& start)
    {
        std::string chosen;
        const bool taken = save ? win32::get_save_file_name("Save project", {{"Velkran Data (*.ovd)", "*.ovd"}},
                                                            start, chosen)
                                : win32::get_open_file_name(
                                      "Open project", {{"Velkran Data (*.ovd;*.ovz)", "*.ovd *.ovz"}}, start, chosen);
        return taken ? chosen : std::string();
    };
    // The toolkit's own browser ("Use new file dialog"): its action button
    // sends the result id with the chosen path and the flag set, "Cancel"
    // the same id with the flag clear.
    p.open_file_dialog = [](const menu_command_handlers::file_dialog_request& request)
    {
        std::vector<kglui::file_filter> filters;
        for (const auto& [description, patterns] : request.filters)
            filters.push_back({description, patterns});
        kglui::show_file_dialog(button_event(request.result_id), filters, request.start_directory, request.mode,
                                request.title, request.button, request.import_folders);
    };
    p.layout_mode = [&model] { return model.local_orvane_data().ui.layout_mode; };
    p.set_layout_mode = [&model](int32_t mode) { model.local_orvane_data().ui.layout_mode = mode; };
    p.color_picker = [](bool on)
    {
        if (on)
            root()->show_color_picker("Color Picker", kglui::color{1.0, 1.0, 1.0, 1.0}, 356, "",
                                      kglui::invalid_id, "");
        else
            root()->hide_color_picker();
    };
    p.color_picker_shown = [] { return root()->is_color_picker_in_front(); };
    p.open_web_page = [](const std::string& address) { system::open_url(address); };

    auto handlers = std::make_shared<menu_command_handlers>(std::move(p));
    menu_command_handlers::target modules;
    modules.shown = [&model]
    { return model.get_module_server() != nullptr && model.get_module_server()->get_registered_modules_view().is_visible(); };
    modules.front = [&model]
    {
        return model.get_module_server() != nullptr &&
               model.get_module_server()->get_registered_modules_view().is_in_front();
    };
    modules.apply = [&model](bool on)
    {
        if (model.get_module_server() != nullptr)
            model.get_module_server()->get_registered_modules_view().set_visible(on);
    };
    handlers->set_target(130001510, modules);
    // "Show Cue Editor": the cue interface's window, once the controller has
    // built it.
    menu_command_handlers::target cue_editor;
    cue_editor.shown = []
    {
        cue_interface* cues = cue_interface::instance();
        return cues->window_built() && cues->is_visible();
    };
    cue_editor.front = []
    {
        cue_interface* cues = cue_interface::instance();
        return cues->window_built() && cues->is_focused();
    };
    cue_editor.apply = [](bool on)
    {
        cue_interface* cues = cue_interface::instance();
        if (cues->window_built())
            cues->set_visible(on);
    };
    handlers->set_target(130002005, cue_editor);
    // "Show Scheduler Events Editor": the panel of the current project's
    // scheduler (a new project brings its own).
    menu_command_handlers::target scheduler;
    scheduler.shown = [&model] { return model.get_project().scheduler().get_panel().is_visible(); };
    scheduler.front = [&model] { return model.get_project().scheduler().get_panel().is_focused(); };
    scheduler.apply = [&model](bool on) { model.get_project().scheduler().get_panel().set_visible(on); };
    handlers->set_target(130002017, scheduler);
    model.get_dispatcher().set_range_owner("project_menus",
                                           [handlers](kglui::event& e) { handlers->on_menu_command(e); });
}

} // namespace krel
