#include "app/server_output_actions.h"

#include "app/orvane_data.h"
#include "app/orvane_model.h"
#include "app/project_data.h"
#include "app/remote_connexion.h"
#include "app/views.h"
#include "krel/clipboard.h"
#include "krel/gl/nvapi_wrapper_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/sg/led/led_processor.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/undo_manager_impl.h"
#include "krel/xml_stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

namespace krel
{
namespace
{
std::function<void(kglui::message_box*)>& box_presenter()
{
    static std::function<void(kglui::message_box*)> presenter;
    return presenter;
}

void show_box(kglui::message_box* box)
{
    if (box_presenter())
        box_presenter()(box);
    else
        kglui::kglui_interface::instance()->show_modal(box, true);
}

constexpr int32_t enter_key = 13;
constexpr int32_t escape_key = 27;

// The UI ids the actions refresh: the output panel, the server list and the
// scene's display panel.
constexpr int32_t output_panel_id = 10003008;
constexpr int32_t server_list_id = 15;
constexpr int32_t display_panel_id = 8;

kglui::event follow_up(int32_t id)
{
    kglui::event e(0, id);
    e.et = 0;
    return e;
}

kglui::message_box::button_entry button(const std::string& caption, int32_t value, kglui::event e, int32_t key)
{
    return {caption, value, std::move(e), key};
}

struct resolution_preset
{
    int32_t id;
    int32_t width;
    int32_t height;
};

// Projector presets; the triple-wide ones need exactly three outputs.
constexpr std::array<resolution_preset, 20> projector_presets = {{
    {40009, 500, 500},
    {40041, 720, 576},
    {40042, 720, 486},
    {40010, 1024, 768},
    {10003072, server_outputs::triple_1024, 768},
    {40011, 1280, 720},
    {40012, 1280, 768},
    {10003066, server_outputs::triple_1280, 768},
    {10003067, server_outputs::triple_1280, 1024},
    {10003023, 1280, 800},
    {40013, 1280, 1024},
    {40014, 1400, 1050},
    {10003048, 1440, 900},
    {10003050, 1680, 1050},
    {40015, 1600, 1200},
    {40016, 1920, 1080},
    {40017, 1920, 1200},
    {40052, 2560, 1440},
    {40048, 3840, 2160},
    {40049, 4096, 2160},
}};
constexpr int32_t projector_custom = 40018;

constexpr std::array<resolution_preset, 23> controller_presets = {{
    {40022, 1024, 768},  {40023, 2048, 768},  {40024, 1280, 720},    {40025, 2560, 720},
    {40026, 1280, 768},  {40027, 2560, 768},  {10003021, 1280, 800}, {40028, 1280, 1024},
    {40029, 2560, 1024}, {40053, 2560, 1440}, {40030, 1400, 1050},   {10003049, 1440, 900},
    {40031, 2800, 1050}, {10003005, 1680, 1050}, {10003006, 3360, 1050}, {40032, 1600, 1200},
    {40033, 3200, 1200}, {40034, 1920, 1080}, {40035, 3840, 1080},   {40036, 1920, 1200},
    {40037, 3840, 1200}, {40050, 3840, 2160}, {40051, 4096, 2160},
}};
constexpr int32_t controller_custom = 40038;

template <size_t N> const resolution_preset* find_preset(const std::array<resolution_preset, N>& table, int32_t id)
{
    for (const auto& p : table)
        if (p.id == id)
            return &p;
    return nullptr;
}

bool is_triple_width(int32_t width)
{
    return width == server_outputs::triple_1280 || width == server_outputs::triple_1024;
}

bool is_this_machine(orvane_model& model, const orvane_data& server)
{
    return server.ip_id == model.local_orvane_data().ip_id;
}

void refresh_menus(orvane_model& model)
{
    if (velkran::views* views = model.get_views())
        views->refresh_controller();
}

void refresh_item(orvane_model& model, int32_t id)
{
    if (velkran::views* views = model.get_views())
        views->refresh_menu(id);
}

// The scene of the project, as the output actions reach it.
namespace server_output_scene
{
sg::scene_graph* scene(orvane_model& model)
{
    return &model.get_project().scene_graph();
}

// The next scene update recomputes the blending and coverage of the outputs.
void mark_changed(orvane_model& model)
{
    if (sg::scene_graph* sg = scene(model))
        sg->set_scene_changed(true);
}

// A projector (or LED processor) for a new output, named after it and made
// the editor's current primitive; its id, -1 when none could be made.
int32_t create_display(orvane_model& model, bool projector, const std::string& output_name)
{
    sg::scene_graph* sg = scene(model);
    sg::primitive* made = sg == nullptr ? nullptr : projector ? sg->add_projector() : sg->add_led_processor();
    if (made == nullptr)
        return -1;
    made->set_label(output_name + (projector ? " - PJ" : " - LED"));
    sg->editor_state().current_primitive_id = made->id_;
    return made->id_;
}

void set_display_identification(orvane_model& model, bool on)
{
    if (sg::scene_graph* sg = scene(model))
        sg->editor_state().display_identification = on;
}

// Primitive ids separated by white space; reading stops at the first word
// that is not one.
std::vector<int32_t> read_ids(const std::string& text)
{
    std::istringstream in(text);
    std::vector<int32_t> ids;
    int32_t id = 0;
    while (in >> id)
        ids.push_back(id);
    return ids;
}

bool is_deletion(const kglui::event& e)
{
    if (e.id == 120000016)
        return true;
    if (e.id != 120000003)
        return false;
    // A click on a primitive's delete entry, or the Delete key without a modifier.
    return e.et == 0 || (e.et == 6 && e.i == 46 && e.ad == 0.0 && e.bd == 0.0 && e.cd == 0.0);
}

// What the scene editor does with the range's events it is given; of them
// only the confirmed deletions are built here.
void scene_editor_callback(orvane_model& model, kglui::event& e)
{
    sg::scene_graph* sg = scene(model);
    if (sg != nullptr && is_deletion(e) && e.b)
    {
        if (e.id == 120000003 && e.et == 0)
            sg->delete_primitive(e.i);
        else
            sg->delete_selected_primitives();
        sg->set_scene_changed(true);
        return;
    }
    // The preset panels and lists of the scene's animation keys.
    if (sg != nullptr)
    {
        model.get_scene_editor();
        if (sg->get_key_interface().handle_event(e))
            return;
    }
    static std::set<int32_t> reported;
    if (reported.insert(e.id).second)
        log_stream::verbose() << "orvane_model : scene action " << e.id << " has no handler yet ; dropped.";
}

void scene_range(orvane_model& model, kglui::event& e)
{
    sg::scene_graph* sg = scene(model);
    if (is_deletion(e) && !e.b)
    {
        if (e.ne || sg == nullptr)
            return;
        const size_t count = e.id == 120000003 && e.et == 0 ? (sg->get_primitive(e.i) != nullptr ? 1 : 0)
                                                            : sg->get_selected_ids().size();
        if (count == 0)
            return;
        kglui::event confirmed(e);
        confirmed.b = true;
        show_box(new kglui::message_box(
            "Message Box",
            count == 1 ? "Deleting this primitive will also erase its Timeline data.\nAre you sure you want to proceed?"
                       : "Deleting theses primitives will also erase their Timeline data.\nAre you sure you want to proceed?",
            kglui::invalid_id, {0, 0}, true, button("OK", 0, confirmed, enter_key),
            button("Cancel", 1, kglui::event(), escape_key), nullptr));
        return;
    }
    if (is_deletion(e))
        undo_manager::instance()->push_action(model.create_save_data_action());
    if (e.id == 120014000 && !e.ne)
    {
        model.send_project_to_peers();
        model.send_io_modules_to_peers();
    }
    else
        scene_editor_callback(model, e);
    remote_connexion* remote = model.get_remote_connexion();
    if (remote != nullptr && remote->client_count() > 0)
        remote->send_scene_transforms();
}
} // namespace server_output_scene

// The key a copied output configuration names, read as a whole line.
bool config_key(const xml_stream& tree, std::string& key)
{
    if (!tree.find_value("selected_orvane_id", key))
        return false;
    key.erase(0, key.find_first_not_of(" \t\r\n"));
    key.erase(key.find_last_not_of(" \t\r\n") + 1);
    return true;
}

// A typed size: a finite number, clamped to the sizes an output window may have.
bool read_size(const std::string& text, int32_t& out)
{
    std::istringstream in(text);
    double value = 0.0;
    if (!(in >> value) || !std::isfinite(value))
        return false;
    out = int32_t(std::clamp(value, double(server_outputs::smallest_resolution),
                             double(server_outputs::largest_resolution)));
    return true;
}

// A typed offset: an integer, -1 when unreadable or negative.
int32_t read_offset(const std::string& text)
{
    std::istringstream in(text);
    int32_t value = -1;
    if (!(in >> value) || value < 0)
        return -1;
    return value;
}

// Canvas sizes are even: the integer part, halved and doubled.
bool even_size(double value, int32_t& out)
{
    if (!std::isfinite(value) || value < double(std::numeric_limits<int32_t>::min()) ||
        value > double(std::numeric_limits<int32_t>::max()))
        return false;
    out = int32_t(value) / 2 * 2;
    return true;
}

// ------------------------------------------------------------ resolutions

void projector_resolution(orvane_model& model, kglui::event& e)
{
    orvane_data* server = model.select_server(e.s_id);
    if (server == nullptr)
        return;
    ui_options options = server->ui;
    if (e.i == projector_custom)
        options.custom_projector_resolution = true;
    else if (const resolution_preset* p = find_preset(projector_presets, e.i))
    {
        if (!is_triple_width(p->width) || server->output_count() == 3)
        {
            options.projector_resolution_x = p->width;
            options.projector_resolution_y = p->height;
            options.custom_projector_resolution = false;
        }
    }
    server_outputs::store_options(model, *server, options);
}

void controller_resolution(orvane_model& model, kglui::event& e)
{
    orvane_data* server = model.select_server(e.s_id);
    if (server == nullptr)
        return;
    ui_options options = server->ui;
    if (e.i == controller_custom)
        options.custom_controller_resolution = true;
    else if (const resolution_preset* p = find_preset(controller_presets, e.i))
    {
        options.controller_resolution_x = p->width;
        options.controller_resolution_y = p->height;
        options.custom_controller_resolution = false;
    }
    server_outputs::store_options(model, *server, options);
}

void typed_projector_size(orvane_model& model, kglui::event& e, bool width)
{
    orvane_data* server = model.select_server(e.s_id);
    int32_t value = 0;
    if (server == nullptr || !read_size(e.s, value))
        return;
    if (orvane_output* output = server->get_output(server->selected_output))
        (width ? output->c_width : output->c_height) = value;
    ui_options options = server->ui;
    int32_t& field = width ? options.projector_resolution_x : options.projector_resolution_y;
    if (field == value)
        return;
    field = value;
    server_outputs::store_options(model, *server, options);
}

void typed_controller_size(orvane_model& model, kglui::event& e, bool width)
{
    orvane_data* server = model.select_server(e.s_id);
    int32_t value = 0;
    if (server == nullptr || !read_size(e.s, value))
        return;
    ui_options options = server->ui;
    int32_t& field = width ? options.controller_resolution_x : options.controller_resolution_y;
    if (field == value)
        return;
    field = value;
    server_outputs::store_options(model, *server, options);
}

void typed_offset(orvane_model& model, kglui::event& e, bool x)
{
    orvane_data* server = model.select_server(e.s_id);
    if (server == nullptr)
        return;
    orvane_output* output = server->get_output(server->selected_output);
    if (output == nullptr)
        return;
    (x ? output->o_x : output->o_y) = read_offset(e.s);
    if (is_this_machine(model, *server))
        model.rebuild_output_windows();
    refresh_menus(model);
}

// ------------------------------------------------------------ window options

void connect_window_options(orvane_model& model, action_dispatcher& dispatcher)
{
    orvane_model* m = &model;
    dispatcher.set_action(10100241, [m](kglui::event& e) {
        orvane_data* server = m->select_server(e.s_id);
        if (server == nullptr)
            return;
        server->auto_window_creation = !e.b;
        refresh_menus(*m);
        if (!is_this_machine(*m, *server))
            return;
        if (!e.b && (server->orvane_type == 0 || server->orvane_type == 3))
            if (velkran::views* views = m->get_views())
                views->use_display_resolution_for_controller();
        m->rebuild_output_windows();
    });
    dispatcher.set_action(10003401, [m](kglui::event& e) {
        orvane_data* server = m->select_server(e.s_id);
        if (server == nullptr)
            return;
        server->ui.draw_canvas_view = e.b;
        refresh_item(*m, output_panel_id);
        if (is_this_machine(*m, *server))
            m->rebuild_output_windows();
    });
    dispatcher.set_action(10100294, [m](kglui::event& e) {
        if (orvane_data* server = m->select_server(e.s_id))
        {
            server->letter_boxed_window = e.b;
            refresh_item(*m, output_panel_id);
        }
    });
    dispatcher.set_action(10003422, [m](kglui::event& e) {
        orvane_data* server = m->select_server(e.s_id);
        if (server == nullptr)
            return;
        server->triple_buffering = e.b;
        refresh_item(*m, output_panel_id);
        if (is_this_machine(*m, *server))
            gl::nvapi_wrapper::instance()->set_triple_buffering(server->triple_buffering);
    });
    dispatcher.set_action(10003116, [m](kglui::event& e) {
        orvane_data* server = m->select_server(e.s_id);
        if (server == nullptr)
            return;
        const bool changed = server->msaa != e.b;
        server->msaa = e.b;
        refresh_item(*m, output_panel_id);
        if (!changed || !is_this_machine(*m, *server))
            return;
        kglui::kglui_interface::instance()->multisample_ = e.b;
        if (velkran::views* views = m->get_views())
            views->set_msaa(e.b);
        m->rebuild_output_windows();
    });
    dispatcher.set_action(10003117, [m](kglui::event& e) {
        orvane_data* server = m->select_server(e.s_id);
        if (server == nullptr)
            return;
        // One context type is supported.
        server->reset_context_type();
        refresh_item(*m, output_panel_id);
        if (e.i != 0 && is_this_machine(*m, *server))
            m->rebuild_output_windows();
    });

    // Options of this machine alone.
    const auto local_option = [m](bool ui_options::*field, int32_t refreshed) {
        return [m, field, refreshed](kglui::event& e) {
            ui_options options = m->local_orvane_data().ui;
            options.*field = e.b;
            m->get_project().set_local_ui_options(options);
            if (refreshed != 0)
                refresh_item(*m, refreshed);
        };
    };
    dispatcher.set_action(10003087, local_option(&ui_options::auto_move_windows, 0));
    dispatcher.set_action(10003410, local_option(&ui_options::force_foreground_application, 0));
    dispatcher.set_action(10003411, local_option(&ui_options::disable_sleep_mode, 0));
    const auto runtime_flag = [m](bool on) {
        return [m, on](kglui::event&) {
            ui_options options = m->local_orvane_data().ui;
            options.runtime_output_flag = on;
            m->get_project().set_local_ui_options(options);
            refresh_item(*m, display_panel_id);
        };
    };
    dispatcher.set_action(1013799, runtime_flag(false));
    dispatcher.set_action(10113800, runtime_flag(true));
}

// ------------------------------------------------------------ servers

void connect_servers(orvane_model& model, action_dispatcher& dispatcher)
{
    orvane_model* m = &model;
    for (int32_t id = 43000; id <= 43499; ++id)
        dispatcher.set_action(id, [m](kglui::event& e) {
            const std::vector<std::string>& keys = m->get_project().get_orvane_ids();
            if (e.c_id < 0 || e.c_id >= int32_t(keys.size()))
                return;
            m->select_server(keys[size_t(e.c_id)]);
            refresh_item(*m, output_panel_id);
        });
    dispatcher.set_action(10003077, [m](kglui::event& e) {
        if (m->select_server(e.s_id) != nullptr)
            m->set_server_role(e.i);
    });
    dispatcher.set_action(10003032, [m](kglui::event& e) {
        if (m->select_server(e.s_id) == nullptr)
            return;
        if (e.s_id == m->get_project().get_local_id())
        {
            // This machine leaves the show: saved and ended after the fade.
            kglui::event quit(0, 242);
            quit.ct = true;
            m->execute_event(quit);
            return;
        }
        m->get_project().remove_orvane_data(e.s_id);
        m->forget_server_host(e.s_id);
        refresh_item(*m, output_panel_id);
        refresh_item(*m, server_list_id);
    });
    dispatcher.set_action(10003031,
                          [m](kglui::event&) { m->send_server_information("<get_local_orvane_id> </get_local_orvane_id>"); });
    dispatcher.set_action(10113754, [m](kglui::event&) {
        if (velkran::views* views = m->get_views())
            views->bring_main_window_to_front();
    });
    const std::array<void (orvane_model::*)(const std::string&), 5> masters = {
        &orvane_model::set_tessik_master, &orvane_model::set_autocalib_master, &orvane_model::set_io_master,
        &orvane_model::set_dmx_master, &orvane_model::set_ds_master};
    for (size_t k = 0; k < masters.size(); ++k)
        dispatcher.set_action(10003301 + int32_t(k), [m, setter = masters[k]](kglui::event& e) {
            (m->*setter)(e.s == "-default-" ? std::string() : e.s);
        });
    dispatcher.set_action(36004, [m](kglui::event& e) { m->get_project().show_linked_displays_only = e.b; });
    dispatcher.set_action(340, [](kglui::event& e) {
        if (e.ne)
            return;
        kglui::event sync = follow_up(341);
        sync.s_id = e.cs_id;
        sync.b = true;
        show_box(new kglui::message_box("Sync From Server", "Are you sure you want to sync from : \"" + e.cs_id + "\" ?",
                                        kglui::invalid_id, {0, 0}, true, button("Yes", 0, sync, enter_key),
                                        button("Cancel", 1, kglui::event(), escape_key), nullptr));
    });
    // Forwarded to every server: the one it names sends its project.
    dispatcher.set_action(341, [m](kglui::event& e) {
        if (e.b && e.s_id == m->local_orvane_data().ip_id)
            m->send_project_to_peers();
    });
    // This server's whole project to every peer; the event itself stays here.
    dispatcher.set_action(42003, [m](kglui::event& e) {
        e.id = kglui::invalid_id;
        m->get_dispatcher().clear_forward();
        m->send_project_to_peers();
    });
}

// ------------------------------------------------------------ outputs

// The output at `from` moves to the drop position `to` (0 before the first
// output, the count after the last) by swaps with its neighbours.
void move_output(orvane_data& server, int32_t from, int32_t to)
{
    const int32_t last = to > from ? to - 1 : to;
    for (int32_t k = from; k < last; ++k)
        server.swap_outputs(k, k + 1);
    for (int32_t k = from; k > last; --k)
        server.swap_outputs(k, k - 1);
}

void output_list(orvane_model& model, kglui::event& e)
{
    orvane_data* server = model.select_server(e.s_id);
    if (server == nullptr)
        return;
    // The index comes from remote clients and peers too.
    const bool valid = e.i >= 0 && e.i < server->output_count();
    switch (e.et)
    {
    case 13:
        if (valid)
            server->selected_output = e.i;
        break;
    case 7:
        if (valid)
            model.set_output_name(*server->get_output(e.i), e.s);
        break;
    case 0:
        if (valid)
        {
            server->remove_output(e.i);
            ui_options options = server->ui;
            if (server->output_count() != 3)
            {
                if (options.projector_resolution_x == server_outputs::triple_1280)
                    options.projector_resolution_x = 1280;
                else if (options.projector_resolution_x == server_outputs::triple_1024)
                    options.projector_resolution_x = 1024;
            }
            server_outputs::store_options(model, *server, options);
        }
        break;
    case 14:
    {
        const double drop = e.ad + e.cd;
        if (valid && std::isfinite(drop))
            move_output(*server, e.i,
                        int32_t(std::clamp(drop, 0.0, double(server->output_count()))));
        break;
    }
    default:
        return;
    }
    server_output_scene::mark_changed(model);
    refresh_menus(model);
}

void connect_outputs(orvane_model& model, action_dispatcher& dispatcher)
{
    orvane_model* m = &model;
    dispatcher.set_action(10003016, [m](kglui::event& e) { output_list(*m, e); });
    dispatcher.set_action(10003017, [](kglui::event& e) {
        if (e.ne)
            return;
        const auto create = [&e](int32_t kind) {
            kglui::event made = follow_up(10003400);
            made.s_id = e.s_id;
            made.i = kind;
            return made;
        };
        show_box(new kglui::message_box(
            "Create Display", "Do you want to create a display in the 3D Scene and link it to this output?",
            kglui::invalid_id, {0, 0}, true, button("Create Projector", 0, create(1), -1),
            button("Create LED Processor", 1, create(2), -1), button("No, Let Me Link", 2, create(0), escape_key),
            nullptr));
    });
    dispatcher.set_action(10003400, [m](kglui::event& e) {
        orvane_data* server = m->select_server(e.s_id);
        if (server == nullptr)
            return;
        orvane_output* output = server->add_output(false);
        const std::string name = output != nullptr ? output->name : std::string();
        server_outputs::store_options(*m, *server, server->ui);
        if (output == nullptr)
            return;
        if (e.i == 1 || e.i == 2)
        {
            const int32_t linked = server_output_scene::create_display(*m, e.i == 1, name);
            // The store rule may have rebuilt the windows: the output is found again.
            if (orvane_output* added = server->get_output(server->output_count() - 1))
                added->linked_output = linked;
        }
        server_output_scene::mark_changed(*m);
        refresh_menus(*m);
    });
    for (int32_t id = 41000; id <= 41100; ++id)
        dispatcher.set_action(id, [m](kglui::event& e) {
            std::istringstream in(e.s_id);
            std::string key;
            int32_t index = -1;
            if (!(in >> key >> index))
                return;
            orvane_data* server = m->get_project().find_orvane_data(key);
            orvane_output* output = server != nullptr ? server->get_output(index) : nullptr;
            if (output == nullptr)
                return;
            output->linked_output = e.i;
            server_output_scene::mark_changed(*m);
            refresh_menus(*m);
        });
    dispatcher.set_action(10003412, [m](kglui::event& e) { server_output_scene::set_display_identification(*m, e.b); });
    dispatcher.set_action(10003054, [m](kglui::event&) { m->set_view_layout(1); });
    dispatcher.set_action(10003055, [m](kglui::event&) { m->set_view_layout(3); });
    dispatcher.set_action(10003084, [m](kglui::event& e) {
        if (orvane_data* server = m->select_server(e.s_id))
        {
            const int32_t width = server->canvas_width;
            const int32_t height = server->canvas_height;
            m->set_canvas_width(width, true);
            m->set_canvas_height(height, true);
        }
    });
    for (const bool width : {true, false})
        dispatcher.set_action(width ? 10003085 : 10003086, [m, width](kglui::event& e) {
            int32_t value = 0;
            if (m->select_server(e.s_id) == nullptr || !even_size(e.d, value))
                return;
            if (width)
                m->set_canvas_width(value, false);
            else
                m->set_canvas_height(value, false);
        });
    dispatcher.set_action(40008, [m](kglui::event& e) { projector_resolution(*m, e); });
    dispatcher.set_action(40021, [m](kglui::event& e) { controller_resolution(*m, e); });
    dispatcher.set_action(40019, [m](kglui::event& e) { typed_projector_size(*m, e, true); });
    dispatcher.set_action(40020, [m](kglui::event& e) { typed_projector_size(*m, e, false); });
    dispatcher.set_action(40039, [m](kglui::event& e) { typed_controller_size(*m, e, true); });
    dispatcher.set_action(40040, [m](kglui::event& e) { typed_controller_size(*m, e, false); });
    dispatcher.set_action(40046, [m](kglui::event& e) { typed_offset(*m, e, true); });
    dispatcher.set_action(40047, [m](kglui::event& e) { typed_offset(*m, e, false); });
}

// ------------------------------------------------------------ copy and paste

void paste_outputs(orvane_model& model, kglui::event& e)
{
    const clipboard_data record = clipboard::instance()->get_data();
    std::string key;
    orvane_data* target = model.get_project().selected_orvane_data();
    if (record.get_type() == server_outputs::clipboard_type && record.get_data() != nullptr &&
        report_assertion(record.get_data()->tag_ == server_outputs::clipboard_type,
                         "xml->tag_ == \"server_outputs_config\"", __FILE__, __LINE__) &&
        config_key(*record.get_data(), key) && target != nullptr && target->orvane_type != 0)
    {
        if (const orvane_data* found = model.get_project().find_orvane_data(key))
        {
            // Copied first: the source may be the target itself.
            const orvane_data source = *found;
            for (const orvane_output& from : source.outputs)
            {
                orvane_output* added = target->add_output(false);
                if (added == nullptr)
                    break;
                added->c_width = from.c_width;
                added->c_height = from.c_height;
                added->o_x = from.o_x;
                added->o_y = from.o_y;
                if (e.i > 0)
                    added->linked_output = from.linked_output;
            }
            target->ui.controller_resolution_x = source.ui.controller_resolution_x;
            target->ui.controller_resolution_y = source.ui.controller_resolution_y;
            target->ui.custom_controller_resolution = source.ui.custom_controller_resolution;
            target->ui.custom_projector_resolution = source.ui.custom_projector_resolution;
            target->ui.draw_canvas_view = source.ui.draw_canvas_view;
            target->auto_window_creation = source.auto_window_creation;
            target->letter_boxed_window = source.letter_boxed_window;
            target->msaa = source.msaa;
            target->reset_context_type();
        }
    }
    refresh_menus(model);
}

void connect_copy_paste(orvane_model& model, action_dispatcher& dispatcher)
{
    orvane_model* m = &model;
    dispatcher.set_action(347, [m](kglui::event&) {
        clipboard_data record(server_outputs::clipboard_type);
        record.set_data(xml_stream::create_from_string(server_outputs::write_config(m->get_project().get_selected_id())));
        clipboard::instance()->set_data(record);
    });
    dispatcher.set_action(348, [m](kglui::event& e) {
        if (e.ne)
            return;
        const orvane_data* selected = m->get_project().selected_orvane_data();
        if (selected != nullptr && (selected->orvane_type == 0 || selected->orvane_type == 3))
        {
            show_box(new kglui::message_box("Mission Aborted",
                                            std::string("You're attempting to paste outputs onto ") +
                                                (selected->orvane_type == 0 ? "a Controller" : "an Tessik") +
                                                " server. Mission aborted.",
                                            kglui::invalid_id, {0, 0}, true,
                                            button("OK", 0, kglui::event(), enter_key), nullptr));
            return;
        }
        kglui::event yes = follow_up(349);
        yes.i = 1;
        kglui::event no = follow_up(349);
        no.i = 0;
        show_box(new kglui::message_box(
            "Paste Outputs Config", "Would you like to assign the same projectors/LED processors to the copied outputs?",
            kglui::invalid_id, {0, 0}, true, button("Yes", 0, yes, enter_key), button("No", 1, no, escape_key),
            nullptr));
    });
    dispatcher.set_action(349, [m](kglui::event& e) { paste_outputs(*m, e); });
}
} // namespace

void set_server_output_box_presenter(std::function<void(kglui::message_box*)> presenter)
{
    box_presenter() = std::move(presenter);
}

namespace server_outputs
{
std::string write_config(const std::string& server_key)
{
    return "<server_outputs_config>\n<selected_orvane_id>\n" + server_key +
           "\n</selected_orvane_id>\n\n</server_outputs_config>\n";
}

bool read_config(const std::string& text, std::string& server_key)
{
    xml_stream_ptr tree = xml_stream::create_from_string(text);
    return tree != nullptr && tree->tag_ == clipboard_type && config_key(*tree, server_key);
}

void store_options(orvane_model& model, orvane_data& server, ui_options options)
{
    if (server.orvane_type == 1 || is_triple_width(options.projector_resolution_x))
        options.projector_x_offset = options.controller_resolution_x;
    server.set_ui_options(options);
    if (is_this_machine(model, server))
        model.rebuild_output_windows();
    refresh_menus(model);
}
} // namespace server_outputs

void orvane_model::set_brightness_contrast(const std::vector<int32_t>& ids, double value, int32_t property)
{
    sg::scene_graph* sg = server_output_scene::scene(*this);
    if (sg == nullptr || (property != 0 && property != 1))
        return;
    for (const int32_t id : ids)
    {
        sg::primitive* p = sg->get_primitive(id);
        if (p == nullptr)
            continue;
        if (auto* pj = p->is_a(sg::primitive_type_projector) ? dynamic_cast<sg::projector*>(p) : nullptr)
            (property == 0 ? pj->brightness_ : pj->contrast_) = value;
        else if (auto* led = p->is_a(sg::primitive_type_led_processor) ? dynamic_cast<sg::led_processor*>(p) : nullptr)
            (property == 0 ? led->brightness : led->contrast) = value;
    }
}

void orvane_model::send_server_information(const std::string& text)
{
    if (exchange_.send_udp_message && !(exchange_.shutting_down && exchange_.shutting_down()))
        exchange_.send_udp_message(text);
}

void connect_server_output_actions(orvane_model& model)
{
    action_dispatcher& dispatcher = model.get_dispatcher();
    connect_window_options(model, dispatcher);
    connect_servers(model, dispatcher);
    connect_outputs(model, dispatcher);
    connect_copy_paste(model, dispatcher);

    orvane_model* m = &model;
    // Brightness and contrast of the listed displays: the sliders give
    // -100..100 and 0..200, the displays take them divided by 100.
    for (const int32_t property : {0, 1})
        dispatcher.set_action(227 + property, [m, property](kglui::event& e) {
            if (!e.s_id.empty() && std::isfinite(e.d))
                m->set_brightness_contrast(server_output_scene::read_ids(e.s_id), e.d / 100.0, property);
            refresh_item(*m, display_panel_id);
        });
    dispatcher.set_action(10003047, [m](kglui::event& e) {
        const std::vector<int32_t> ids = server_output_scene::read_ids(e.s_id);
        m->set_brightness_contrast(ids, 0.0, 0);
        m->set_brightness_contrast(ids, 1.0, 1);
        refresh_item(*m, display_panel_id);
    });
    dispatcher.set_range_owner("scene", [m](kglui::event& e) { server_output_scene::scene_range(*m, e); });
}
} // namespace krel
