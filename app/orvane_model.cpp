#include "app/orvane_model.h"

#include "app/action_dispatcher.h"
#include "app/application_actions.h"
#include "app/application.h"
#include "app/fatal_exception_policy.h"
#include "app/show_media_library.h"
#include "app/menu_command_handlers.h"
#include "app/server_output_actions.h"
#include "app/model_frame.h"
#include "app/media_library_setup.h"
#include "app/network_setting_actions.h"
#include "app/show_setting_actions.h"
#include "app/orvane_utils.h"
#include "app/product.h"
#include "app/project_file_set.h"
#include "krel/media/media_system.h"
#include "app/remote_connexion.h"
#include "app/show_control_parser.h"
#include "app/views.h"
#include "krel/config_singleton_impl.h"
#include "krel/cue_interface.h"
#include "krel/custom_ui/custom_ui_manager.h"
#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/gl/nvapi_wrapper_impl.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/gl/ui/kglui/tab_widget.h"
#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/mapping/mapping_manager.h"
#include "krel/media/media_event_handler.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/quorvel/cue_api_connector.h"
#include "krel/quorvel/custom_ui_api_connector.h"
#include "krel/quorvel/kglui_api_connector.h"
#include "krel/quorvel/module_server.h"
#include "krel/scheduler/cue_event.h"
#include "krel/scheduler/scheduler_interface.h"
#include "krel/scheduler/scheduler_panel.h"
#include "krel/socket/network_assistant_command.h"
#include "krel/socket/network_communication.h"
#include "krel/show/show_services.h"
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_interface.h"
#include "krel/show/time_engine.h"
#include "krel/show/timer_update_sync.h"
#include "krel/system/atomic_file.h"
#include "krel/system/command_runner.h"
#include "krel/system/credential_store.h"
#include "krel/sg/model_manager.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_ui.h"
#include "krel/sg/sg_ui_undo.h"
#include "krel/system/restart.h"
#include "krel/timing/clock.h"
#include "krel/timing/scoped_duration_log.h"
#include "krel/undo_manager_impl.h"
#include "krel/xml_token_reader.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace krel
{
namespace
{

// The ids of the companion-module panel start here.
constexpr int32_t module_panel_base_id = 120520000;
// "FBX enable animation": the models are built with or without their
// animation.
constexpr int32_t toggle_fbx_animation = 56;
std::string host_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

kglui::kglui_interface* root();

std::string shadow_file_path()
{
    return file_utils::make_path(directory_manager::instance()->get_directory(dir_project_config) + "Shadow",
                                 "save", ".shadow");
}

// Two spellings of one file name a file once.
bool same_path(const std::string& a, const std::string& b)
{
    std::error_code ignored;
    return !a.empty() && !b.empty() &&
           std::filesystem::absolute(a, ignored).lexically_normal() ==
               std::filesystem::absolute(b, ignored).lexically_normal();
}

// The io modules' text of a save, its mark on a line of its own after it.
std::string with_save_set(const std::string& text, const std::string& set)
{
    return text + (text.empty() || text.back() == '\n' ? "" : "\n") + save_set_element(set);
}

// The ".uuc" text: the toolkit's state under "<kglui>".
void read_ui_state(std::istream& side)
{
    // A reload keeps the zoom the display gave.
    kglui::kglui_interface* ui = root();
    const float zoom = ui->system_zoom;
    std::string token;
    while (side >> token)
    {
        if (token == "<kglui>")
        {
            ui->read_settings(side);
            side >> token; // </kglui>
        }
    }
    ui->set_ui_zoom(zoom);
}

// Brings the three texts of a project to the current version. No older
// version needs rewriting yet: the streams come back as they are.
struct migrated_streams
{
    std::istream& document;
    std::istream& io;
    std::istream& ui_state;
};
migrated_streams migrate_project_streams(std::istream& document, std::istream& io, std::istream& ui_state)
{
    return {document, io, ui_state};
}

kglui::kglui_interface* root()
{
    return kglui::kglui_interface::instance();
}

// A position or id from a show-control number: NaN names nothing, and the
// value is clamped before it becomes an integer.
int32_t cue_number(double value)
{
    if (!std::isfinite(value))
        return -1;
    return static_cast<int32_t>(std::clamp(value, -1.0, 2147483647.0));
}

// The show-control cue keywords and the companion module's cue requests.
void connect_cues(action_dispatcher& dispatcher, orvane_model& model)
{
    cue_interface* cues = cue_interface::instance();
    cues->kglui_base_id_ = cue_interface::editor_base_id;
    cues->set_value_provider([&model](kglui::event& e) { model.get_value(e); });
    dispatcher.set_action(10003033,
                          [](kglui::event& e)
                          {
                              cue_interface* c = cue_interface::instance();
                              c->execute_cue(c->get_cue_id_at(cue_number(e.d)), true);
                          });
    dispatcher.set_action(10113768,
                          [](kglui::event& e) { cue_interface::instance()->execute_cue(cue_number(e.d), true); });
    // Scheduler playlists run cues of the list as they enter their events.
    scheduler::cue_event::set_cue_executor([](int32_t id) { cue_interface::instance()->execute_cue(id, true); });
    for (int32_t offset : {9001, 9002, 9003})
        dispatcher.set_action(cue_interface::editor_base_id + offset,
                              [](kglui::event& e) { cue_interface::instance()->get_json(e); });
}
} // namespace

orvane_model::orvane_model() : local_id_(host_name()), mouse_data_(new std::vector<kglui::mouse_data>())
{
    clock_ms_ = [] { return timing::get_precise_time_ms(); };
    new_project();
    frame_ = std::make_unique<model_frame>();
    wire_frame();
    action_dispatcher::seams seams;
    // Until the server exchange sends them, the messages for the other
    // servers are kept (bounded) for diagnostics.
    seams.send_event_to_peers = [this](const std::string& text) { send_event_to_peers(text); };
    seams.send_show_to_peers = [this] { send_show_to_peers(); };
    seams.send_sequence_to_peers = [this](int32_t index) { send_sequence_to_peers(index); };
    seams.send_mouse_data_to_peers = [this](const std::string& text) { send_mouse_data_to_peers(text); };
    seams.remote_client_count = [this] { return remote_ ? remote_->client_count() : 0; };
    seams.record_cue = [](kglui::event& e) { cue_interface::instance()->on_kglui_event(e); };
    seams.preview_programming = [this]
    { return project_->show_interface().get_controller().time_line_.is_preview_programming(); };
    seams.transport_xml = [this] { return project_->show_interface().get_transport_state(); };
    // The follow-up goes round the UI root, as a click on the transport would.
    seams.handle_event = [](kglui::event& e) { root()->handle_event(e); };
    seams.option_27 = [] { return config_singleton::instance()->get_toggle(27); };
    seams.custom_panels = [this](const kglui::event& e) { get_custom_ui_manager().offer_event(e); };
    // Server-data changes are undone from a snapshot taken before them
    // (nothing while undo is off, as for a peer's event).
    seams.save_orvane_data = [this] { undo_manager::instance()->push_action(create_save_orvane_data_action()); };
    // Every item shown under the event's id and string id takes the value
    // (a peer's change shows here too); the root records the kglui_action
    // only when undo is on and the event may be recorded.
    seams.item_echo = [](kglui::event& e, bool) { root()->apply_event_to_items(e); };
    seams.learn_mapping = [](const kglui::event& e) { mapping::mapping_manager::instance().learn(e); };
    // The remote clients see the state of the items the event changed.
    seams.send_remote_refresh = [this](const kglui::event& e)
    {
        if (!remote_ || views_ == nullptr)
            return;
        const std::string state = views_->get_ui_state(e.lvid);
        if (!state.empty())
            remote_->send(state);
    };
    seams.push_scene_transforms = [this]
    {
        if (remote_)
            remote_->send_scene_transforms();
    };
    dispatcher_ = std::make_unique<action_dispatcher>(std::move(seams));
    // Until their owners are built, the routed ranges reach the model's own
    // actions, which run the project menus and report the others once.
    for (const auto& owner : action_dispatcher::range_names())
        dispatcher_->set_range_owner(owner, [this](kglui::event& e) { run_action(e); });
    dispatcher_->set_default_action([this](kglui::event& e) { run_action(e); });
    dispatcher_->set_range_owner("scheduler", [this](kglui::event& e) {
        if (!project_ || !project_->scheduler().get_panel().on_kglui_event(e))
            run_action(e);
    });
    // The show's own events and its editor modules' (transport, show state,
    // the time-code panel).
    dispatcher_->set_range_owner("show", [this](kglui::event& e) {
        if (!project_)
            return;
        // The File Manager's ids lie in the show's range: its media
        // actions (REMOVE_MEDIA among them) go to the project's media system.
        if (project_->get_media_system().get_event_handler().handle_event(e.id, e.et, e.s))
            return;
        project_->show_interface().on_kglui_event(e);
    });
    dispatcher_->set_range_owner("option_menus", [this](kglui::event& e) { run_option_menus(e); });
    dispatcher_->set_range_owner("mapping", [this](kglui::event& e) {
        if (!mapping::mapping_manager::instance().handle_event(e))
            run_action(e);
    });
    dispatcher_->set_range_owner("log_panel", [](kglui::event& e) { log_manager::instance()->on_event(e); });
    connect_cues(*dispatcher_, *this);
    connect_menu_commands(*this);
    connect_application_actions(*this);
    connect_show_setting_actions(*this);
    connect_network_setting_actions(*this);
    connect_server_output_actions(*this);
}

void orvane_model::run_option_menus(kglui::event& e)
{
    config_singleton* config = config_singleton::instance();
    config->kglui_callback(e);
    if (e.id == option_menus_base_id + 40)
    {
        kglui::event measurement(42, 120014613);
        execute_event(measurement);
        if (views_ != nullptr)
            views_->refresh_controller();
    }
    else if (e.id == option_menus_base_id + 61)
    {
        if (auto* tabs = dynamic_cast<kglui::tab_widget*>(root()->find_item_by_id(10003078, kglui::item_type::tab_widget)))
            tabs->set_current_tab(config->get_toggle(61) ? 0 : 1);
    }
    // The refresh of the product menus shows the new values.
    if (views_ != nullptr)
        views_->refresh_controller();
}

orvane_model::~orvane_model()
{
    if (communication_)
        communication_->begin_shutdown();
    if (project_ && show::show_services::scheduler() == &project_->scheduler())
        show::show_services::set_scheduler(nullptr);
    if (show_media_library_ && show::show_services::media_library() == show_media_library_.get())
        show::show_services::set_media_library(nullptr);
    // The project's media system listens on the exchange, which may go first.
    if (project_)
        project_->get_media_system().set_network_communication(nullptr);
    if (communication_)
        show::time_engine::set_sync_sources({});
    delete mouse_data_;
}

orvane_data& orvane_model::local_orvane_data()
{
    return *project_->get_or_create_orvane_data(local_id_);
}

const orvane_data& orvane_model::local_orvane_data() const
{
    static const orvane_data empty;
    const auto& map = project_->get_map();
    const auto found = map.find(local_id_);
    return found != map.end() ? found->second : empty;
}

void orvane_model::new_project()
{
    // A new project starts without a mapping being learned.
    mapping::mapping_manager::instance().clear();
    // Scheduler clips drive the project's playlists; never the old ones.
    if (project_ && show::show_services::scheduler() == &project_->scheduler())
        show::show_services::set_scheduler(nullptr);
    // Clips find their files in the new project's library, never the old one's.
    if (show_media_library_ && show::show_services::media_library() == show_media_library_.get())
        show::show_services::set_media_library(nullptr);
    show_media_library_.reset();
    // The cues belong to the project: a new one starts without cues or
    // user playlists.
    cue_interface::instance()->delete_all_cues();
    cue_interface::instance()->update_kglui();
    auto fresh = std::make_unique<project_data>();
    fresh->set_local_orvane_id(local_id_);
    fresh->reset_orvane_data();
    // The new show's rate is the default of its time values too: they are
    // counted in frames at it when saved.
    fresh->show_interface().set_framerate(fresh->show_interface().get_settings().get_clock().get_framerate());
    // Cue clips pause the show at a cue whose event pauses it without delay.
    show::show_interface& show = fresh->show_interface();
    fresh->show_interface().set_cue_events_query(
        [&show](int32_t cue_id) -> std::optional<std::vector<show::show_interface::cue_event>>
        {
            const cue* found = cue_interface::instance()->cue_container_.find_cue(cue_id);
            if (found == nullptr)
                return std::nullopt;
            const double frames_per_ms = show.get_settings().get_clock().get_framerate() / 1e6;
            std::vector<show::show_interface::cue_event> events;
            for (const cue_event_info& e : found->event_list)
            {
                const int64_t ms = e.execution_delay.get_milliseconds();
                // Any delay at all is at least a frame: only none pauses at once.
                const int64_t frames = ms == 0 ? 0 : std::max<int64_t>(1, int64_t(double(ms) * frames_per_ms));
                events.emplace_back(e.event.id, frames);
            }
            return events;
        });
    {
        // The sync thread may be inside the old project's show clock: the
        // old project goes only after its pass.
        std::lock_guard lock(sync_project_mutex_);
        project_.swap(fresh);
    }
    // The new project's scheduler panel and show windows take the place of
    // the old ones.
    const int32_t scheduler_panel_id = fresh ? fresh->scheduler().get_panel().get_base_id() : kglui::invalid_id;
    const bool show_widgets = fresh && fresh->show_interface().has_widgets();
    const int32_t show_ui_base = show_widgets ? fresh->show_interface().get_ui_id_base() : 0;
    // The scene editor works on the old scene: it goes first.
    scene_editor_.reset();
    scene_undo_.reset();
    fresh.reset();
    // The io modules were the old project's.
    io_text_.clear();
    if (show_widgets)
        project_->show_interface().create_widgets(show_ui_base);
    if (remote_)
    {
        remote_->set_data(project_.get());
        // The remote calibration works on the scene of the project in use.
        remote_->set_scene_graph(&project_->scene_graph());
        remote_->set_allowed_clients(project_->remote_clients);
    }
    // Media transfers between servers go through the program's exchange.
    project_->get_media_system().set_network_communication(communication_.get());
    if (scheduler_panel_id != kglui::invalid_id)
        project_->scheduler().get_panel().create_kglui(scheduler_panel_id);
    show::show_services::set_scheduler(&project_->scheduler());
    show_media_library_ = std::make_unique<show_media_library>(project_->get_media_system().get_library());
    show::show_services::set_media_library(show_media_library_.get());
    local_orvane_data().orvane_type = 0;
    network_.host_name = local_id_;
    if (media_tasks_running_)
        project_->get_media_system().get_task_manager().initialize();
    // The peers are the new project's servers; nothing of the old project
    // can be undone into the new one.
    clear_network_hosts();
    for (const std::string& key : project_->get_orvane_ids())
        add_network_host(key);
    undo_manager::instance()->clear();
    project_path_.clear();
    ui_options options = local_orvane_data().ui;
    options.disable_sleep_mode = true;
    project_->set_local_ui_options(options);
    if (views_ != nullptr)
    {
        views_->refresh_controller();
        views_->set_msaa(local_orvane_data().msaa);
        recreate_output_windows();
    }
}

void orvane_model::start_media_tasks()
{
    media_tasks_running_ = true;
    project_->get_media_system().get_task_manager().initialize();
}

std::string orvane_model::make_project_file_path(const std::string& name)
{
    return krel::make_project_file_path(name);
}

void orvane_model::network_config::add_host(const std::string& name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (std::find(hosts.begin(), hosts.end(), lower) == hosts.end())
        hosts.push_back(lower);
}

bool orvane_model::open_project_text(const std::string& path, std::string& text, std::string& error) const
{
    std::string extension = extension_of(path);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::ifstream file = open_input_file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot be opened";
        return false;
    }
    std::string raw = read_all(file);
    if (extension == ".ovz")
    {
        text.clear();
        const int32_t code = inflate_to_string(raw, text, nullptr, project_chunk_size, false, inflate_limit_);
        // The compressed bytes are not held beside the project's text.
        std::string().swap(raw);
        if (code != 0)
        {
            error = text.size() >= inflate_limit_ || code == inflate_too_large
                        ? "does not inflate whole within " + std::to_string(inflate_limit_) +
                              " bytes (zlib " + std::to_string(code) + ")"
                        : "is not a whole zlib stream (zlib " + std::to_string(code) + ")";
            return false;
        }
    }
    else
        text = std::move(raw);
    // Files saved on the original platform end their lines with CR LF.
    // In place: a large project is not held twice.
    if (text.find('\r') != std::string::npos)
    {
        size_t kept = 0;
        for (size_t n = 0; n < text.size(); ++n)
            if (!(text[n] == '\r' && n + 1 < text.size() && text[n + 1] == '\n'))
                text[kept++] = text[n];
        text.resize(kept);
    }
    return true;
}

bool orvane_model::load_project(const std::string& path, int32_t mode)
{
    return load_project_file(path, mode, true);
}

bool orvane_model::load_received_project(const std::string& path, int32_t mode)
{
    return load_project_file(path, mode, false);
}

void orvane_model::refuse_project(const std::string& path, const std::string& reason, bool keep)
{
    log_stream::error() << "Orvane_model - " << path << " : " << reason << " ; the project was not loaded.";
    if (!keep)
        return;
    // Nothing the program saves on its own may replace it: only the
    // operator, saving on purpose.
    refused_project_path_ = path;
    const std::string kept = keep_project_aside(path, "refused");
    log_stream::warning() << "Orvane_model - the refused project " << path
                          << " is left as it is and is not saved over until the project is saved on purpose"
                          << (kept.empty() ? std::string(" ; no copy of it could be made.")
                                           : " ; a copy of it is kept as " + kept + ".");
    const std::string text = "The project " + path + " was not loaded: it " + reason +
                             ".\n\nThe file is left untouched where it is" +
                             (kept.empty() ? std::string(".") : ", and a copy of it is kept as " + kept + ".") +
                             "\nVelkran will not save over it until you save the project to it yourself.";
    root()->show_modal(new kglui::message_box("Project Not Loaded", text, kglui::invalid_id, {0, 0}, true,
                                              kglui::message_box::button_entry("OK", 0, kglui::event(), 13),
                                              nullptr),
                       true);
}

bool orvane_model::load_project_file(const std::string& path, int32_t mode, bool keep_refused)
{
    recover_interrupted_save(path);
    if (!file_utils::file_exists(path))
    {
        apply_loaded_settings();
        return true;
    }
    // A project whose configuration switches the FBX animation reloads the
    // models with it.
    const bool fbx_animation = config_singleton::instance()->get_toggle(toggle_fbx_animation);
    const bool loaded = load(path, mode, keep_refused);
    if (loaded && config_singleton::instance()->get_toggle(toggle_fbx_animation) != fbx_animation)
        sg::model_manager::instance()->reload();
    return loaded;
}

bool orvane_model::load(const std::string& path, int32_t mode, bool keep_refused)
{
    timing::scoped_duration_log duration("orvane_model::load", 0);
    std::string text;
    std::string error;
    // A damaged file must not load partly: a later save would replace the
    // good file with what little was read.
    if (!open_project_text(path, text, error) || !(error = whole_project_error(text)).empty())
    {
        refuse_project(path, error, keep_refused);
        return false;
    }
    if (keep_refused && same_path(path, refused_project_path_))
        refused_project_path_.clear();

    project_->reset_orvane_data();
    for (const std::string& host : network_.hosts)
        if (host != network_.host_name)
            project_->get_or_create_orvane_data(host);

    const std::string base = base_of(path);
    std::ifstream io_file = open_input_file(base + ".io", std::ios::binary);
    std::ifstream ui_file = open_input_file(base + ".uuc", std::ios::binary);
    // The text moves into the stream: a project can be tens of megabytes.
    std::istringstream document_stream(std::move(text));
    auto [document, io, ui_state] = migrate_project_streams(document_stream, io_file, ui_file);

    if (mode == 1)
    {
        if (document.good())
            project_->read_show_only(document);
    }
    else
    {
        int32_t problems = 0;
        if (document.good())
            problems = project_->read(document);
        if (problems > 0)
        {
            log_stream::error() << "Orvane_model - " << path << " : " << problems
                                << " problems while reading ; the file is kept and copied aside before it is "
                                   "replaced.";
            damaged_project_path_ = path;
        }
        else
            damaged_project_path_.clear();
        const std::string& version = project_->get_loaded_version();
        if (keep_refused && is_newer_version(version, velkran::version_text))
        {
            newer_project_path_ = path;
            newer_project_version_ = version;
            log_stream::warning() << "Orvane_model - " << path << " was saved by " << version
                                  << ", a newer version than " << velkran::version_text
                                  << " : what this version does not know of it is not kept, so it is not saved "
                                     "over ; save the project under a new name to keep this version's changes.";
        }
        else if (same_path(path, newer_project_path_))
            newer_project_path_.clear();
        // The io modules are the project's: a project without them has none.
        io_text_ = io.good() ? without_save_set(read_all(io)) : std::string();
        if (ui_state.good())
            read_ui_state(ui_state);
    }
    std::ifstream shadow(shadow_file_path(), std::ios::binary);
    if (shadow)
        shadow_text_ = read_all(shadow);
    else
        std::cout << "error: \nunable to find file : " << shadow_file_path() << std::endl;
    apply_loaded_settings();
    return true;
}

void orvane_model::apply_loaded_settings()
{
    if (orvane_data* local = project_->local_orvane_data())
    {
        ui_options options = local->ui;
        options.layout_mode = 1;
        project_->set_local_ui_options(options);
    }
    // The adapter given on the command line wins over the project's.
    const uint32_t network_id = network_adapter_ != 0 ? network_adapter_ : project_->local_network_id;
    project_->local_network_id = network_id;
    if (communication_)
        communication_->set_network_id(static_cast<int32_t>(network_id));
    project_->show_interface().get_settings().get_clock().set_network_id(static_cast<int32_t>(network_id));
    for (const std::string& key : project_->get_orvane_ids())
    {
        network_.add_host(key);
        if (communication_)
            communication_->add_host(key);
    }
    if (remote_)
        remote_->set_allowed_clients(project_->remote_clients);
    fill_network_panel(*this);
    set_media_import_directories(project_->get_media_system());
    // The scene was read anew: the editor's view may name a camera it lacks.
    if (scene_editor_)
        scene_editor_->apply_current_view();
    undo_manager::instance()->clear();
    const orvane_data& local = local_orvane_data();
    apply_server_role(local.orvane_type);
    // Only with a driver layer running: without one nothing is asked or logged.
    if (gl::nvapi_wrapper::has_instance())
        gl::nvapi_wrapper::instance()->set_triple_buffering(local.triple_buffering);
    // The windows follow the loaded record of this server: its outputs, their
    // sizes and the controller's.
    recreate_output_windows();
    // The blending of the loaded scene's current preset.
    project_->scene_graph().get_key_interface().refresh_blending();
}

void orvane_model::share_project(const std::string& path, int32_t mode, bool compress)
{
    std::string text;
    std::string error;
    if (!open_project_text(path, text, error))
        return;
    // The receivers take the name as a folder name: the file's name alone.
    const std::string name = std::filesystem::path(path).stem().string();
    const std::string message = "\n" + name + "\n" + std::to_string(mode) + "\n" + text;
    network_.sent_messages.push_back(compress ? compress_message(12, message) : "12" + message);
    if (exchange_.send_tcp_message && !(exchange_.shutting_down && exchange_.shutting_down()))
        exchange_.send_tcp_message(network_.sent_messages.back());
}

void orvane_model::keep_damaged_copy(const std::string& final_path)
{
    if (damaged_project_path_.empty() || !same_path(final_path, damaged_project_path_) ||
        !file_utils::file_exists(final_path))
        return;
    const std::string kept = keep_project_aside(final_path, "damaged");
    if (kept.empty())
    {
        log_stream::error() << "Orvane_model - could not keep a copy of the damaged project " << final_path;
        return;
    }
    log_stream::warning() << "Orvane_model - the damaged project " << final_path << " was kept as " << kept;
    damaged_project_path_.clear();
}

bool orvane_model::replace_from_temporary(const std::string& temporary, const std::string& marker)
{
    const std::string final_path = replace_last(temporary, marker, "");
    std::string backup;
    switch (system::replace_file(temporary, final_path, &backup))
    {
    case system::replace_result::replaced:
        return true;
    case system::replace_result::failed:
        if (file_utils::file_exists(final_path))
        {
            log_stream::warning() << "Orvane_model - Updating file " << final_path
                                  << " failed, but the existing file was not modified. "
                                  << "The most up to date version is " << temporary;
            return false;
        }
        break;
    case system::replace_result::no_temporary:
        break;
    }
    log_stream::warning() << "Orvane_model - Updating file " << final_path << " failed. "
                          << "The existing file was not modified. "
                          << "The most up to date version is " << temporary;
    return false;
}

bool orvane_model::may_save_over(const std::string& document_path, save_kind kind) const
{
    if (same_path(document_path, newer_project_path_))
    {
        log_stream::warning() << "Orvane_model - " << document_path << " was saved by " << newer_project_version_
                              << ", a newer version : it is not saved over ; the project was not saved (save it "
                                 "under a new name).";
        return false;
    }
    if (kind != save_kind::on_purpose && same_path(document_path, refused_project_path_))
    {
        log_stream::warning() << "Orvane_model - " << document_path
                              << " was refused at load and is kept as it is : the project was not saved over it "
                                 "(saving on purpose replaces it).";
        return false;
    }
    return true;
}

bool orvane_model::save(const std::string& path, save_kind kind)
{
    if (path.empty())
    {
        log_stream::warning() << "Orvane_model - Cannot write to file : file path is empty";
        return false;
    }
    timing::scoped_duration_log duration("orvane_model::save", 0);
    const std::string base = extension_of(path) == ".ovd" ? path.substr(0, path.size() - 4) : path;
    if (!may_save_over(base + ".ovd", kind))
        return false;

    // Each file is written whole under its temporary name before any is put
    // in place; the three carry the same mark, so the next start can finish
    // a set a crash cut short.
    const std::string set = make_save_set(kind);
    std::ostringstream document;
    project_->write(document, set);
    const std::string document_tmp = base + ".tmp.ovd";
    {
        system::atomic_file file(base + ".ovd", document_tmp);
        if (!file.is_open())
        {
            log_stream::error() << "Orvane_model - Failed to open file : " << document_tmp
                                << " for writing. The project will not be saved.";
            return false;
        }
        const std::string text = std::move(document).str();
        if (!file.write(text.data(), text.size()) || !file.finish())
        {
            log_stream::error() << "Orvane_model - Failed to write file : " << document_tmp
                                << " ; the project was not saved and the previous files are kept.";
            return false;
        }
    }

    kglui::kglui_interface* ui = root();
    ui->save_workspace(0);
    std::ostringstream settings;
    settings << "<kglui>\n";
    ui->write_settings(settings);
    settings << "\n</kglui>\n" << save_set_element(set);
    // The temporaries this save wrote, in the order they are put in place; a
    // side file that could not be opened keeps its previous version.
    std::vector<std::string> temporaries{document_tmp};
    for (const auto& [extension, text] :
         {std::pair{".uuc", settings.str()}, std::pair{".io", with_save_set(io_text_, set)}})
    {
        const std::string tmp = base + ".tmp" + extension;
        system::atomic_file file(base + extension, tmp);
        if (!file.is_open())
        {
            temporaries.push_back({});
            continue;
        }
        if (!file.write(text.data(), text.size()) || !file.finish())
        {
            log_stream::error() << "Orvane_model - Failed to write file : " << tmp
                                << " ; the project was not saved and the previous files are kept.";
            for (const std::string& t : temporaries)
                if (!t.empty())
                    std::remove(t.c_str());
            return false;
        }
        temporaries.push_back(tmp);
    }
    if (!shadow_text_.empty())
    {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(shadow_file_path()).parent_path(), ignored);
        // Replaced whole: a failed write keeps the previous recording list.
        system::atomic_file shadow(shadow_file_path());
        if (!shadow.is_open() || !shadow.write(shadow_text_.data(), shadow_text_.size()) || !shadow.commit())
            std::cout << "error: \nunable to find file : " << shadow_file_path() << std::endl;
    }

    keep_damaged_copy(base + ".ovd");
    bool replaced = true;
    const char* extensions[] = {".ovd", ".uuc", ".io"};
    for (size_t n = 0; n < temporaries.size(); ++n)
    {
        if (!temporaries[n].empty())
            replaced = replace_from_temporary(temporaries[n], ".tmp") && replaced;
        else
        {
            log_stream::warning() << "Orvane_model - Updating file " << base + extensions[n] << " failed. "
                                  << "The existing file was not modified. "
                                  << "The most up to date version is " << base + ".tmp" + extensions[n];
            replaced = false;
        }
        if (n == 0 && replaced && kind == save_kind::on_purpose && same_path(base + ".ovd", refused_project_path_))
            refused_project_path_.clear();
    }
    if (kind == save_kind::autosave)
    {
        const std::filesystem::path file(base);
        if (const std::optional<std::string> stem = dated_set_stem(file.filename().string()))
            prune_autosaves(file.parent_path().empty() ? "." : file.parent_path().string(), *stem,
                            autosave_sets_kept);
    }

    copy_network_settings();
    std::ostringstream network;
    network << "<hosts_list>\n";
    for (const std::string& host : network_.hosts)
        network << single_line(host) << "\n";
    network << "</hosts_list>\n";
    network << "<udp_port> " << network_.udp_port << " </udp_port>\n";
    network << "<udp_show_control_port> " << network_.udp_show_control_port << " </udp_show_control_port>\n";
    network << "<tcp_port> " << network_.tcp_port << " </tcp_port>\n";
    // The project's configuration folder holds the file the communication
    // reads: its show-control sources stay in it.
    if (communication_)
    {
        const std::vector<std::string> sources = communication_->get_configured_show_control_sources();
        if (!sources.empty())
        {
            network << "<show_control_sources>\n";
            for (const std::string& entry : sources)
                network << entry << "\n";
            network << "</show_control_sources>\n";
        }
    }
    const std::string parent = std::filesystem::path(base + ".tmp").parent_path().string();
    const std::string network_path = file_utils::make_path(parent.empty() ? "." : parent, "network_config", ".dat");
    // Replaced whole: the network thread may read it at any moment.
    const std::string network_text = network.str();
    system::atomic_file network_file(network_path);
    if (!network_file.is_open() || !network_file.write(network_text.data(), network_text.size()) ||
        !network_file.commit())
        log_stream::error() << "Orvane_model - unable to write " << network_path;
    return replaced;
}

void orvane_model::set_clock(std::function<int64_t()> clock_ms)
{
    clock_ms_ = std::move(clock_ms);
    frame_->restart_fade_clock();
}

void orvane_model::start_output_fade(double target)
{
    frame_->set_ui_alpha_target(target);
}

double orvane_model::get_output_fade() const
{
    return frame_->opacity();
}

int32_t orvane_model::get_input_lock_mode() const
{
    return frame_->get_lock_mode();
}

void orvane_model::start_module_server()
{
    if (module_server_)
        return;
    module_server_ = std::make_unique<quorvel::module_server>();
    if (communication_)
        module_server_->set_admission(communication_->get_admission_service());
    auto connector = std::make_unique<quorvel::kglui_api_connector>(
        module_server_->get_command_registry(), *module_server_, [this](kglui::event& e) { return get_value(e); },
        [this](const kglui::event& e) {
            kglui::event copy = e;
            execute_outside_event(copy);
        });
    module_server_->add_connector(std::move(connector));
    module_server_->add_connector(std::make_unique<quorvel::cue_api_connector>(
        module_server_->get_command_registry(), *module_server_));
    module_server_->add_connector(std::make_unique<quorvel::custom_ui_api_connector>(
        module_server_->get_command_registry(), *module_server_, &get_custom_ui_manager()));
    module_server_->get_registered_modules_view().build(module_panel_base_id);
    for (auto& [name, each] : module_server_->get_connectors())
        each->enable();
    dispatcher_->set_range_owner("companion_modules", [this](kglui::event& e) {
        if (!module_server_ || !module_server_->get_registered_modules_view().handle_event(e))
            run_action(e);
    });
}

void orvane_model::timer_update_win32()
{
    if (module_server_)
        module_server_->update();
    frame_->run();
}

void orvane_model::post_update()
{
    if (project_)
        project_->scheduler().get_panel().refresh();
    frame_->post_update();
}

void orvane_model::refresh_profiler_view()
{
    frame_->update_profiler_panel();
}

bool orvane_model::defer_event(const kglui::event& e)
{
    return frame_->defer_event(e);
}

void orvane_model::wire_frame()
{
    model_frame::seams& seams = frame_->get_seams();
    seams.clock_ms = [this] { return clock_ms_(); };
    seams.local_role = [this] { return local_orvane_data().orvane_type; };
    // No module is the io master while the program ends.
    seams.shutting_down = [this] { return is_shutting_down(); };
    seams.linked_outputs = [this]
    {
        std::vector<int32_t> ids;
        for (const orvane_output& output : local_orvane_data().outputs)
            ids.push_back(output.linked_output);
        return ids;
    };
    seams.update_orvane_ids = [this] { project_->update_orvane_ids(); };
    // The log window takes the new messages once a frame.
    seams.update_interface = [](bool) { log_manager::instance()->update_kglui(); };
    seams.foreground = [this]
    {
        const ui_options& ui = local_orvane_data().ui;
        model_frame::foreground_options options;
        options.auto_move_windows = ui.auto_move_windows;
        options.disable_sleep_mode = ui.disable_sleep_mode;
        options.force_foreground_application = ui.force_foreground_application;
        options.controller_resolution_x = ui.controller_resolution_x;
        options.controller_resolution_y = ui.controller_resolution_y;
        return options;
    };
    seams.apply_fatal_exception_policy = []
    { velkran::install_fatal_exception_policy(config_singleton::instance()->get_restart_on_thread_crash()); };
    seams.ui_shown = [] { return !root()->is_hidden(); };
    seams.process_show_control_messages = [this] { process_show_control_messages(); };
    seams.receive_system_state = [this] { receive_system_state(); };
    seams.send_computer_data = [this] { send_computer_data(); };
    seams.network_update = [this]
    {
        if (remote_)
            remote_->update();
        announce_name_and_address();
    };
    seams.process_network_assistant_messages = [this]
    {
        if (communication_)
            socket::process_network_assistant_messages(*communication_,
                                                       [this](int32_t id)
                                                       {
                                                           kglui::event e(4, id);
                                                           execute_event(e);
                                                       });
    };
    seams.update_active_cues = [] { cue_interface::instance()->update(); };
    seams.masters = [this]
    {
        model_frame::output_masters masters;
        masters.io_master = project_->master_names[4];
        masters.dmx_master = project_->master_names[2];
        masters.autocalib_master = project_->master_names[1];
        masters.local_id = local_orvane_data().ip_id;
        return masters;
    };
    seams.autosave = [this]
    { return std::pair<bool, double>{project_->autosave_enable, double(project_->autosave_frequency)}; };
    seams.post_event = [this](kglui::event& e) { execute_event(e); };
    seams.set_opacity = [this](double level)
    {
        if (views_ != nullptr)
            views_->set_fade_level(level);
    };
    seams.hide_windows = [this]
    {
        if (views_ != nullptr)
            views_->show(false);
    };
    seams.execute_deferred = [this](kglui::event& e) { execute_event(e); };
}

namespace
{
// The show clock of whatever project the model holds at the call; a new
// project replaces the old one only between two calls.
class project_sync_endpoint : public show::sync_endpoint
{
  public:
    project_sync_endpoint(std::mutex& mutex, std::function<show::time_engine&()> engine)
        : mutex_(mutex), engine_(std::move(engine))
    {
    }
    int64_t clock_ms() const override
    {
        std::lock_guard lock(mutex_);
        return engine_().clock_ms();
    }
    void set_networked(bool networked) override
    {
        std::lock_guard lock(mutex_);
        engine_().set_networked(networked);
    }
    void send() override
    {
        std::lock_guard lock(mutex_);
        engine_().udp_send_sync();
    }
    void receive() override
    {
        std::lock_guard lock(mutex_);
        engine_().udp_receive_sync();
    }
    bool is_sync_master() const override
    {
        std::lock_guard lock(mutex_);
        return engine_().is_sync_master();
    }

  private:
    std::mutex& mutex_;
    std::function<show::time_engine&()> engine_;
};
} // namespace

bool orvane_model::is_shutting_down() const
{
    return communication_ && communication_->is_shutting_down();
}

void orvane_model::timer_update_sync()
{
    // The timer's worker may still call while the program ends: the
    // communication the pass would use is going.
    if (is_shutting_down())
        return;
    if (!sync_driver_)
    {
        show::timer_update_sync::hooks hooks;
        hooks.sync_candidate = [this] { return frame_->sync_candidate(); };
        hooks.sync_master = [this] { return frame_->sync_master(); };
        hooks.set_sync_master = [this](bool master) { frame_->set_sync_master(master); };
        // "Preview Programming" keeps this server's clock off the network;
        // the mode is read as the main thread last wrote it.
        hooks.preview_programming = [this]
        {
            std::lock_guard lock(sync_project_mutex_);
            return project_->show_interface().get_controller().time_line_.is_preview_programming();
        };
        sync_driver_ = std::make_unique<show::timer_update_sync>(
            std::make_unique<project_sync_endpoint>(
                sync_project_mutex_,
                [this]() -> show::time_engine&
                { return project_->show_interface().get_settings().get_clock(); }),
            std::move(hooks));
    }
    sync_driver_->pass();
}

void orvane_model::set_show_control_channel(std::function<std::vector<std::string>()> take,
                                            std::function<void(const std::string&)> reply)
{
    show_control_parser::hooks hooks;
    hooks.take_texts = std::move(take);
    hooks.send_reply = std::move(reply);
    hooks.execute = [this](kglui::event& e) { execute_outside_event(e); };
    hooks.computer_data = [this] { return write_computer_data(); };
    // The frame's budget runs on the model's own clock, as the frame does.
    hooks.clock_ms = [this] { return clock_ms_(); };
    show_control_ = std::make_unique<show_control_parser>(std::move(hooks));
    if (const auto code = system::credential_store::instance()->get_password(show_control_credential))
        show_control_->set_access_code(*code);
}

void orvane_model::start_network_communication(const std::string& config_path)
{
    if (communication_)
        return;
    socket::network_communication::settings options;
    options.config_path = config_path;
    // The project's key of this machine is its host name.
    options.computer_name = [id = local_id_] { return id; };
    communication_ = std::make_unique<socket::network_communication>(server_info_port, std::move(options));
    for (const std::string& host : network_.hosts)
        communication_->add_host(host);
    copy_network_settings();
    socket::network_communication* communication = communication_.get();
    project_->get_media_system().set_network_communication(communication);
    // The lines of a frame are bounded: the rest wait in the network, their
    // senders held back by TCP.
    set_show_control_channel([communication]
                             { return communication->get_show_control_udp_message(show_control_parser::max_waiting_texts); },
                             [communication](const std::string& text)
                             { communication->send_show_control_reply(text); });
    exchange_channel channel;
    channel.take_tcp_messages = [communication] { return communication->get_peer_messages(); };
    channel.take_udp_message = [communication](std::string& sender)
    { return communication->get_udp_message(sender); };
    channel.send_tcp_message = [communication](const std::string& text) { communication->send_tcp_message(text); };
    channel.send_udp_message = [communication](const std::string& text) { communication->send_udp_message(text); };
    channel.host_address = [communication](const std::string& host) { return communication->get_host_ip(host); };
    channel.own_address = [communication] { return communication->get_adapter_ip(); };
    channel.is_show_server = [communication](const std::string& address)
    { return communication->get_admission().is_show_server(address); };
    channel.shutting_down = [communication]
    { return communication->is_shutting_down() || communication->is_offline(); };
    set_exchange_channel(std::move(channel));
    // The show clock takes time only from the show's own servers.
    show::time_engine::set_sync_sources([admission = communication_->get_admission_service()](
                                            const std::string& address) { return admission->admit_sync(address); });
    start_remote_connexion();
    communication_->set_enabled(true);
    log_stream::info() << "Orvane_model - show control on TCP and UDP port "
                       << communication_->get_show_control_port() << ", server data on TCP port "
                       << communication_->get_tcp_port();
}

bool orvane_model::set_show_control_sources(const std::vector<std::string>& entries)
{
    if (!communication_)
        return false;
    return communication_->store_show_control_sources(entries);
}

void orvane_model::start_remote_connexion()
{
    remote_ = std::make_unique<remote_connexion>();
    if (communication_)
        remote_->set_admission(communication_->get_admission_service());
    remote_->set_data(project_.get());
    remote_->set_scene_graph(&project_->scene_graph());
    remote_->set_allowed_clients(project_->remote_clients);
    remote_->set_relay(
        [this](const std::string& text)
        {
            if (exchange_.send_tcp_message && !(exchange_.shutting_down && exchange_.shutting_down()))
                exchange_.send_tcp_message(text);
        });
    remote_->set_event_callback([this](kglui::event& e) { execute_outside_event(e); });
    remote_connexion::hooks& hooks = remote_->get_hooks();
    hooks.layer_names = [this]() -> std::optional<std::vector<std::string>>
    {
        const show::sequence* current =
            project_->show_interface().get_settings().get_sequence_interface().get_current_sequence();
        if (current == nullptr)
            return std::nullopt;
        std::vector<std::string> names;
        for (const auto& sub : current->get_sub_sequences())
            for (const auto& layer : sub->get_layers())
                names.push_back(layer->get_name());
        return names;
    };
    hooks.media_names = [this]
    {
        const std::set<std::string> names = project_->get_media_system().get_library().get_media_names();
        return std::vector<std::string>(names.begin(), names.end());
    };
    // The cue list the protocol asks for (index -1) is no list of the cue
    // interface: the reply carries no cue.
    hooks.cue_names = [] { return std::vector<std::string>{}; };
    hooks.load_default_project = [this] { load_project(make_project_file_path(""), 0); };
    hooks.save_default_project = [this] { save(make_project_file_path("")); };
    hooks.reset_background_colors = [this] { project_->clear_output_background_colors(); };
}

void orvane_model::copy_network_settings()
{
    if (!communication_)
        return;
    for (const std::string& host : communication_->get_host_list())
        network_.add_host(host);
    network_.udp_port = communication_->get_udp_port();
    network_.udp_show_control_port = communication_->get_show_control_port();
    network_.tcp_port = communication_->get_tcp_port();
}

void orvane_model::process_show_control_messages()
{
    if (show_control_)
        show_control_->process_show_control_messages();
}

bool orvane_model::get_value(kglui::event& e)
{
    // The cue lists and the custom panels answer their queries; the show
    // and the scene answer here once they exist.
    return cue_interface::instance()->get_json(e) || get_custom_ui_manager().answer_query(e);
}

custom_ui::custom_ui_manager& orvane_model::get_custom_ui_manager()
{
    if (!custom_ui_)
        custom_ui_ = std::make_unique<custom_ui::custom_ui_manager>();
    return *custom_ui_;
}

void orvane_model::handle_mouse(const kglui::mouse_data& data)
{
    mouse_data_->push_back(data);
    if (mouse_data_->size() > 64)
        mouse_data_->erase(mouse_data_->begin());
}

const std::vector<kglui::mouse_data>& orvane_model::get_received_mouse_data() const
{
    return *mouse_data_;
}

void orvane_model::save_and_restart()
{
    root()->save_workspace(0);
    try
    {
        save(make_project_file_path(""));
    }
    catch (...)
    {
        std::cout << "Exception happened" << std::endl;
    }
    system::restart_application(false);
}

void orvane_model::start_ui_fade(double target)
{
    frame_->set_ui_alpha_target(target);
}

void orvane_model::route_drop(const action_dispatcher::drop_record& drop, bool second_pass)
{
    dispatcher_->route_drop(drop, second_pass);
}

void orvane_model::post_quit()
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void orvane_model::execute_event(kglui::event& e)
{
    received_ids_.push_back(e.id);
    if (received_ids_.size() > 256)
        received_ids_.erase(received_ids_.begin());
    dispatcher_->execute_event(e, action_dispatcher::origin::local);
}

void orvane_model::execute_outside_event(kglui::event& e)
{
    struct outside_scope
    {
        int& depth;
        explicit outside_scope(int& d) : depth(d) { ++depth; }
        ~outside_scope() { --depth; }
    } scope(outside_events_);
    execute_event(e);
}

void orvane_model::execute_peer_event(kglui::event& e)
{
    dispatcher_->execute_event(e, action_dispatcher::origin::server_exchange);
}

void orvane_model::run_action(kglui::event& e)
{
    // The owners of the other actions are not part of this build yet.
    // Each id is reported once; past the bound nothing more is remembered
    // (or reported), however many ids arrive.
    if (reported_ids_.size() < max_reported_ids && reported_ids_.insert(e.id).second)
        log_stream::verbose() << "orvane_model : action " << e.id << " has no handler yet ; dropped.";
}
} // namespace krel
