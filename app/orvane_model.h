#pragma once

#include "app/action_dispatcher.h"
#include "app/orvane_data.h"
#include "app/project_data.h"
#include "app/project_file_set.h"
#include "app/show_control_parser.h"
#include "krel/undo_manager_impl.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace krel::kglui
{
class container;
class event;
struct mouse_data;
} // namespace krel::kglui

namespace velkran
{
class application;
class views;
} // namespace velkran

namespace krel::quorvel
{
class module_server;
}
namespace krel::custom_ui
{
class custom_ui_manager;
}
namespace krel::socket
{
class network_communication;
}
namespace krel::show
{
class timer_update_sync;
} // namespace krel::show
namespace krel::sg
{
class sg_ui;
class sg_ui_undo;
}

namespace krel
{
class model_frame;
class show_media_library;
class remote_connexion;
class show_control_parser;

// The model of this server: the project document, the input lock, the output
// fade and the dispatch of UI actions. The subsystems that own the show, the
// scene and the devices join it as they are built; until then the actions
// they own are logged and dropped.
//
// The model is the undoable object "Global": its snapshots hold the whole
// document ("save_data") or the servers alone ("save_orvane_data").
class orvane_model : public undoable_object
{
  public:
    static constexpr int64_t fade_time_ms = 1000;

    orvane_model();
    ~orvane_model() override;
    orvane_model(const orvane_model&) = delete;
    orvane_model& operator=(const orvane_model&) = delete;

    void set_application(velkran::application* app) { application_ = app; }
    void set_views(velkran::views* views) { views_ = views; }

    // The key of this machine in the project (its host name).
    const std::string& get_local_orvane_id() const { return local_id_; }
    orvane_data& local_orvane_data();
    const orvane_data& local_orvane_data() const;
    project_data& get_project() { return *project_; }

    // Loads a project (".ovd" text or ".ovz" compressed) with its side files:
    // mode 0 everything, mode 1 only the show, the cues and the colour
    // correction. A save a crash cut short is first finished (or undone)
    // from what it left. A missing file keeps the document and re-applies
    // the settings. A file that is not a whole project document (or does not
    // inflate within the limit) is refused with an ERROR and a message box:
    // the current project stays untouched, a copy of the file is kept aside
    // and no save but one on purpose replaces it; false then. A text whose
    // readers reported problems loads, and the file is copied aside before a
    // save replaces it. A file of a newer version loads, and no save
    // replaces it (its unknown parts would be lost).
    // A load that switches the FBX animation option reloads the 3D models.
    bool load_project(const std::string& path, int32_t mode = 0);
    bool open_project(const std::string& path) { return load_project(path, 0); }
    // A project another server sent, written to a temporary file: a refused
    // one is only logged.
    bool load_received_project(const std::string& path, int32_t mode);
    // Writes the document, the ".uuc" and ".io" side files, each whole under
    // its temporary name, then puts each in place of the previous one by a
    // rename (a backup of the previous file is kept until the new one
    // stands); "save.shadow" and "network_config.dat" are replaced whole.
    // The three files carry one mark of the save. False when the project
    // could not be written whole (the previous files stay) or when `kind`
    // may not replace the file (see load_project). An autosave keeps only
    // the newest autosave sets of its name.
    bool save(const std::string& path, save_kind kind = save_kind::automatic);
    static constexpr size_t autosave_sets_kept = 10;
    void new_project();
    // The media library's background tasks (refresh, conversion, watch
    // imports) run in the program from here on, for this project and every
    // later one; tests leave them off.
    void start_media_tasks();
    static std::string make_project_file_path(const std::string& name);

    // The largest text an ".ovz" file or a received message may inflate to.
    void set_inflate_limit(size_t bytes) { inflate_limit_ = bytes; }
    // The file a load found damaged, copied aside before the next save
    // replaces it (empty: none).
    const std::string& get_damaged_project_path() const { return damaged_project_path_; }
    // The file a load refused, which only a save on purpose replaces (empty: none).
    const std::string& get_refused_project_path() const { return refused_project_path_; }
    // The io modules' text as loaded (sent whole by the synchronise command).
    const std::string& get_io_text() const { return io_text_; }

    // Stand-in of the network communication: hosts, ports and host name,
    // and the project share messages it would send.
    struct network_config
    {
        std::vector<std::string> hosts;
        int32_t udp_port = 60010;
        int32_t udp_show_control_port = 60020;
        int32_t tcp_port = 60030;
        std::string host_name;
        std::vector<std::string> sent_messages;
        // Lower-cased, once each.
        void add_host(const std::string& name);
    };
    network_config& get_network() { return network_; }
    // The network communication of this server: the show-control server and
    // socket, the peers and the server-info channel. The application opens it
    // with the project's network configuration file, and from then on the
    // show-control texts it receives are parsed every frame and answered
    // through it. Tests that do not open it keep the stand-in above.
    void start_network_communication(const std::string& config_path);
    socket::network_communication* get_network_communication() { return communication_.get(); }
    // The network communication has begun to shut down: no time sync pass,
    // no message to the peers and no io master from then on.
    bool is_shutting_down() const;
    // The senders show control takes texts from (addresses and prefixes;
    // empty: the loopback and this machine's own networks), applied at once
    // and kept in the network configuration file, which the communication
    // also reads again when it is edited. False without a communication or
    // when the file could not be written.
    bool set_show_control_sources(const std::vector<std::string>& entries);
    // The remote clients' service (TCP 8765), opened with the communication.
    remote_connexion* get_remote_connexion() { return remote_.get(); }
    static constexpr int server_info_port = 55514;
    // The advanced-options window's base id and the log window's id.
    static constexpr int32_t option_menus_base_id = 120215000;
    static constexpr int32_t log_window_id = 120237000;

    // ------------------------------------------------------------ server exchange
    // What the exchange with the other servers goes through: the network
    // communication once it is open; tests give their own ends.
    struct exchange_channel
    {
        // The texts the listed peers sent since the last call.
        std::function<std::vector<std::string>()> take_tcp_messages;
        // At most one server-information text (empty: none) and its sender's address.
        std::function<std::string(std::string& sender)> take_udp_message;
        std::function<void(const std::string&)> send_tcp_message;
        std::function<void(const std::string&)> send_udp_message;
        // The address a listed host announced (empty: not known).
        std::function<std::string(const std::string& host)> host_address;
        // This computer's address on the show network (empty: not known yet).
        std::function<std::string()> own_address;
        // The address is this server's or a configured host's (the
        // admission service's answer); without it, the listed hosts'
        // addresses decide.
        std::function<bool(const std::string& address)> is_show_server;
        std::function<bool()> shutting_down;
    };
    void set_exchange_channel(exchange_channel channel);

    // The frame's handling of what the peers sent: typed messages from the
    // listed peers, then at most one server-information text.
    void receive_system_state();
    static constexpr size_t max_server_information_per_frame = 64;
    // "<orvane_name_ip>" once per second while this computer's address is known.
    void announce_name_and_address();
    // Asks the servers named in `recipients` (all when empty) to answer;
    // their replies are taken for a while after this.
    void send_server_discovery_request(const std::string& recipients, const std::string& ports);
    static constexpr int64_t discovery_reply_window_ms = 5000;
    // The largest text a compressed peer message may inflate to.
    void set_peer_inflate_limit(size_t bytes) { peer_inflate_limit_ = bytes; }
    // Ports a discovery reply may move this server to.
    static constexpr int32_t lowest_network_port = 5000;
    static constexpr int32_t highest_network_port = 65534;
    // A project name from a peer becomes a folder name: one plain name.
    static bool is_plain_project_name(const std::string& name);

    // Messages to every peer (kinds 1, 2, 4, 7, 9/13, 10, 11); the kinds the
    // `zlib` option compresses leave as "8 <kind> " and the zlib stream.
    void send_project_to_peers();
    void send_event_to_peers(const std::string& event_xml);
    void send_show_to_peers();
    void send_mouse_data_to_peers(const std::string& mouse_xml);
    void send_undo_action_to_peers(const undo_action* action, int32_t kind);
    void send_io_modules_to_peers();
    void send_sequence_to_peers(int32_t index);
    static constexpr int64_t show_message_interval_ms = 300;

    // ------------------------------------------------------------ computer data
    void collect_computer_data();
    // Collects, then the local server's computer-data text.
    std::string write_computer_data();
    // One record (after its type line) into the record of the server it names.
    void read_computer_data(std::istream& is);
    // Every 200 ms from the frame: to every peer, and a status line to the
    // log every 10 s.
    void send_computer_data();
    double network_usage();
    double current_task_progress();
    static constexpr int64_t status_line_interval_ms = 10000;
    // The GPU memory (total and available, KiB) and the texture recycler's
    // fill ratio; the GL layer's by default.
    void set_gpu_memory_query(std::function<std::pair<double, double>()> query) { gpu_memory_ = std::move(query); }
    // Sends the project share message of the file (code 12) to the peers.
    void share_project(const std::string& path, int32_t mode, bool compress);

    // The network adapter of "-subnet" (0: none).
    void set_network_adapter(uint32_t address) { network_adapter_ = address; }
    uint32_t get_network_adapter() const { return network_adapter_; }

    // 0 normal, 1 sleep, 2 locked.
    int32_t get_input_lock_mode() const;

    // The windows' fade: from the current level towards the target over the
    // fade time, on the model's clock.
    void start_output_fade(double target);
    // The views' name for it: the fade starts now from the level shown.
    void start_ui_fade(double target);
    double get_output_fade() const;
    // The precise clock of the frame and the fade (tests inject one).
    void set_clock(std::function<int64_t()> clock_ms);

    // The companion-module server (port 9876) with its "kglui", "cues" and
    // "customUI" connectors and panel; made once by the application's
    // initialisation.
    void start_module_server();
    quorvel::module_server* get_module_server() { return module_server_.get(); }

    // The frame's update: its phases, in order.
    void timer_update_win32();
    // The time-sync step of the sync worker thread: the show clock's
    // exchange with the other servers, paced by this server's role.
    void timer_update_sync();
    void post_update();
    void refresh_profiler_view();
    // The frame's phases and their seams.
    model_frame& get_frame() { return *frame_; }

    // The UI value answer installed in the toolkit root.
    bool get_value(kglui::event& e);
    // Mouse records the interface did not take.
    void handle_mouse(const kglui::mouse_data& data);
    const std::vector<kglui::mouse_data>& get_received_mouse_data() const;
    // The action dispatcher: every UI action, whatever its source.
    void execute_event(kglui::event& e);
    // An event that did not start on this machine (a remote client, a
    // companion module, show control, a datagram of another server): its
    // actions name only paths inside the projects folder.
    void execute_outside_event(kglui::event& e);
    bool is_executing_outside_event() const { return outside_events_ > 0; }
    // An event forwarded by another server (id + 1,000,000,000): only the
    // server-exchange receiver hands these over.
    void execute_peer_event(kglui::event& e);
    action_dispatcher& get_dispatcher() { return *dispatcher_; }
    // A drop of the controller, routed by the id of its target item.
    void route_drop(const action_dispatcher::drop_record& drop, bool second_pass = false);
    // Saves workspace 0 and the project under the default name, then starts
    // the program again.
    void save_and_restart();
    // The messages sent to the other servers (kind 2 event texts), newest last.
    const std::vector<std::string>& get_sent_to_peers() const { return sent_to_peers_; }
    // Asks for an action to run after the windows faded out: false (the
    // action waits) the first time, true when the action is the pending one.
    bool defer_event(const kglui::event& e);
    // Show control: `take` hands over the texts received since the last
    // frame, `reply` answers them (the network communication object). The
    // access code of the system commands is kept in the protected credential
    // store, never in the project.
    void set_show_control_channel(std::function<std::vector<std::string>()> take,
                                  std::function<void(const std::string&)> reply);
    void process_show_control_messages();
    static constexpr const char* show_control_credential = show_control_parser::access_code_credential;

    // Ids the dispatcher received (tests and diagnostics).
    const std::vector<int32_t>& get_received_event_ids() const { return received_ids_; }

    // ------------------------------------------------------------ undo
    std::string type_id() const override { return "Global"; }
    // A snapshot of the kind the action names ("save_data" or
    // "save_orvane_data"); none for any other name.
    std::unique_ptr<undo_action> create_opposite_action(const undo_action& action) override;
    // Restores the snapshot, then re-creates the output windows and
    // refreshes the controller; other names change nothing.
    void apply_undo(const undo_action& action) override;
    // The snapshots; none while undo is off for the model or the manager.
    std::unique_ptr<undo_action> create_save_data_action();
    std::unique_ptr<undo_action> create_save_orvane_data_action();
    // Read straight from the snapshot text as it was written (never through
    // an element tree, whose escaping would change names). False when the
    // text is not such a snapshot.
    bool apply_save_data(const undo_action& action);
    bool apply_save_orvane_data(const undo_action& action);

    // The local server's role (0 controller, 1 display master, 2 display,
    // 3 tracking, 4 plain) and what follows from it: the show's control
    // role, the windows' multisampling, the controller's resolution and the
    // output windows.
    void set_local_server_role(int32_t role);

    // --- Server and project settings, as the user interface edits them ---

    // The server the settings panels edit; its data, or null for an unknown key.
    orvane_data* select_server(const std::string& key);
    // Every server's canvas size with `all`, else the selected server's.
    void set_canvas_width(int32_t value, bool all);
    void set_canvas_height(int32_t value, bool all);
    // The selected server's role; this server's through the local change.
    void set_server_role(int32_t role);
    // This server's view layout (1 composition, 3 scene; not saved).
    void set_view_layout(int32_t mode);
    // The show clock's rate, frames per second times 1000.
    void set_frame_rate(int32_t rate);
    // Clamped to 1..240.
    void set_vsync_fps(double fps);
    // The adapter of the document, the network communication and the show
    // clock; a forced adapter (start-up option) wins over the argument.
    void set_network_adapter_id(uint32_t id);
    void set_output_name(orvane_output& output, const std::string& name);
    // The masters' server keys; an empty text for none.
    void set_tessik_master(const std::string& key) { project_->master_names[0] = key; }
    void set_autocalib_master(const std::string& key) { project_->master_names[1] = key; }
    void set_dmx_master(const std::string& key) { project_->master_names[2] = key; }
    void set_ds_master(const std::string& key) { project_->master_names[3] = key; }
    void set_io_master(const std::string& key) { project_->master_names[4] = key; }

    // ------------------------------------------------------------ application, system and project actions
    velkran::views* get_views() { return views_; }
    // The project chosen in the selection dialogs (a folder name under the
    // projects directory, or a path) and whether a change is repeated on
    // the other servers.
    const std::string& get_project_path() const { return project_path_; }
    void set_project_path(const std::string& path) { project_path_ = path; }
    bool get_apply_on_connected_systems() const { return apply_on_connected_systems_; }
    void set_apply_on_connected_systems(bool on) { apply_on_connected_systems_ = on; }
    // The files collected for a support archive.
    std::vector<std::string>& get_support_files() { return support_files_; }
    // Shows or hides the console window (a logged no-op on this desktop).
    void toggle_console();
    bool is_console_shown() const { return console_shown_; }
    // The "What's New" viewer's shown state.
    bool is_whats_new_shown() const { return whats_new_shown_; }
    void set_whats_new_shown(bool on) { whats_new_shown_ = on; }
    // The bodies of the "Change Project" (332) and "New Project" (351) dialogs.
    void build_project_selection(bool focus_name);
    void build_project_name_panel(kglui::container& panel);
    void show_change_project_dialog();
    void show_new_project_dialog();
    void show_collect_support_files_dialog();
    void show_create_support_archive_dialog();
    // The projects directory of the application (empty: not known).
    static std::string get_projects_directory();
    // Saves the project under the default name, then posts the quit request.
    void save_and_quit();
    // ------------------------------------------------------------ show, time and network settings
    // The output views' contrast, 0 to 1.
    double get_master_contrast() const { return master_contrast_; }
    void set_master_contrast(double value) { master_contrast_ = value; }
    // Frame lock makes this server the master whatever its role.
    bool get_frame_lock_force_master() const { return frame_lock_force_master_; }
    void set_frame_lock_force_master(bool on) { frame_lock_force_master_ = on; }
    // The scene editor's border lock, kept here until the scene graph is
    // part of the model.
    bool get_borders_locked() const { return borders_locked_; }
    void set_borders_locked(bool on) { borders_locked_ = on; }
    // The ports back to 50501 (data), 50502 (time sync) and 50503 (show
    // control), the communication enabled again when it can run.
    void reset_network_ports();
    // The communication's enabled flag; the show clock follows its time
    // sync port.
    void set_network_enabled(bool enabled);
    enum class network_port
    {
        data_sync,
        time_sync,
        show_control
    };
    // One port of the communication (and of the show clock for time sync).
    void set_network_port(network_port which, int32_t port);
    // While set no UDP message leaves this server.
    void set_network_offline(bool offline);
    bool is_network_offline() const;
    // The servers a network group is made of, and the group's ports (data
    // sync, time sync, show control, and a fourth that stays 0).
    std::set<std::string>& get_network_group_recipients() { return network_group_recipients_; }
    std::array<int32_t, 4>& get_network_group_ports() { return network_group_ports_; }
    // The group messages: the discovery request for the chosen servers and
    // the removal of one server from the group.
    void send_network_group_request();
    void send_network_group_removal(const std::string& server_key);
    // The custom control panels companion modules read and drive.
    custom_ui::custom_ui_manager& get_custom_ui_manager();
    // The show on the scene and the outputs (orvane_model_scene.cpp).
    // The scene editor of the project's scene; made anew when the project
    // (and so its scene) changes.
    sg::sg_ui& get_scene_editor();
    // The scene editor's ids start here; its preset panels' 500 further on.
    static constexpr int32_t scene_editor_id_base = 120000000;
    // Which scene objects the show renders canvases for this frame, by this
    // server's role, handed to the first sequence.
    std::vector<int32_t> get_rendered_object_ids();
    void select_rendered_objects();
    // --- Server and output actions ---
    // The output windows as this server's automatic creation says, and the controller refreshed.
    void rebuild_output_windows() { recreate_output_windows(); }
    // A removed server's host leaves the network's list (lower-cased).
    void forget_server_host(const std::string& name) { remove_network_host(name); }
    // One text on the server-information channel (UDP).
    void send_server_information(const std::string& text);
    // Brightness (property 0) or contrast (1) of the listed projectors and
    // LED processors; other primitives and properties are left alone.
    void set_brightness_contrast(const std::vector<int32_t>& ids, double value, int32_t property);

  private:
    void post_quit();
    // Gives the frame's phases the parts of the model they call.
    void wire_frame();
    // The model's own actions (the exact ids and the project menus).
    void run_action(kglui::event& e);
    // The advanced-options window's events, their follow-ups and the refresh.
    void run_option_menus(kglui::event& e);
    // Re-creates the output windows as the local server's automatic window
    // creation says and refreshes the controller (nothing without views).
    void recreate_output_windows();
    // set_local_server_role without the windows.
    void apply_server_role(int32_t role);
    // The document of a path, inflated when compressed; false with `error`
    // naming the reason.
    bool open_project_text(const std::string& path, std::string& text, std::string& error) const;
    // The load itself, once the file exists; `keep_refused` as in
    // load_project_file.
    bool load(const std::string& path, int32_t mode, bool keep_refused);
    void apply_loaded_settings();
    void start_remote_connexion();
    // The stand-in's ports and hosts as the communication has them.
    void copy_network_settings();
    // Hosts and ports changed by the exchange, in the stand-in and the
    // communication alike.
    void add_network_host(const std::string& name);
    void remove_network_host(const std::string& name);
    void clear_network_hosts();
    void set_network_ports(int32_t tcp, int32_t udp, int32_t show_control);
    void handle_peer_message(const std::string& text, int depth);
    void handle_server_information(const std::string& text, const std::string& sender);
    bool from_listed_host(const std::string& sender) const;
    void send_peer_message(int32_t kind, const std::string& body, bool compressible);
    // load_project and load_received_project: `keep_refused` keeps a refused
    // file aside and tells the operator (a local load), else only logs it.
    bool load_project_file(const std::string& path, int32_t mode, bool keep_refused);
    // Logs the refusal; with `keep`, keeps a copy aside, guards the file
    // against the program's own saves and tells the operator in a box.
    void refuse_project(const std::string& path, const std::string& reason, bool keep);
    bool may_save_over(const std::string& document_path, save_kind kind) const;
    bool replace_from_temporary(const std::string& temporary, const std::string& marker);
    void keep_damaged_copy(const std::string& final_path);

    velkran::application* application_ = nullptr;
    velkran::views* views_ = nullptr;
    std::unique_ptr<project_data> project_;
    bool media_tasks_running_ = false;
    std::string local_id_;
    network_config network_;
    size_t inflate_limit_ = size_t(1) << 30;
    std::string damaged_project_path_;
    std::string refused_project_path_;
    std::string newer_project_path_;
    std::string newer_project_version_;
    // Texts of the side files whose readers are not part of this build.
    std::string io_text_;
    std::string shadow_text_;
    uint32_t network_adapter_ = 0;
    std::function<int64_t()> clock_ms_;
    static constexpr size_t max_reported_ids = 1024;
    std::set<int32_t> reported_ids_;
    // The frame's phases; it keeps the fade and the action waiting for the
    // end of a fade-out.
    std::unique_ptr<model_frame> frame_;
    // Held by the sync thread around each call into the show clock and by
    // new_project around the replacement of the project.
    std::mutex sync_project_mutex_;
    // Made on the sync thread's first pass.
    std::unique_ptr<show::timer_update_sync> sync_driver_;
    std::vector<int32_t> received_ids_;
    std::vector<kglui::mouse_data>* mouse_data_;
    std::unique_ptr<show_control_parser> show_control_;
    std::unique_ptr<action_dispatcher> dispatcher_;
    std::vector<std::string> sent_to_peers_;
    std::unique_ptr<quorvel::module_server> module_server_;
    // Declared last: it goes first, before the parser and the dispatcher
    // its texts reach.
    std::unique_ptr<socket::network_communication> communication_;
    std::unique_ptr<remote_connexion> remote_;
    exchange_channel exchange_;
    int outside_events_ = 0;
    size_t peer_inflate_limit_ = size_t(256) << 20;
    int64_t discovery_outstanding_until_ = -1;
    // The open window is this server's own request's: replies from servers
    // not yet listed may join (else only listed ones are heard).
    bool discovery_asked_here_ = false;
    int64_t last_announcement_ = -1;
    int64_t last_show_message_ = -1;
    int64_t last_status_line_ = -1;
    int64_t last_network_reading_ = -1;
    uint64_t last_bytes_sent_ = 0;
    uint64_t last_bytes_received_ = 0;
    double last_network_usage_ = 0.0;
    std::function<std::pair<double, double>()> gpu_memory_;
    std::string project_path_;
    bool apply_on_connected_systems_ = false;
    std::vector<std::string> support_files_;
    bool console_shown_ = false;
    bool whats_new_shown_ = false;
    double master_contrast_ = 1.0;
    bool frame_lock_force_master_ = false;
    bool borders_locked_ = false;
    bool network_offline_ = false;
    std::set<std::string> network_group_recipients_;
    std::array<int32_t, 4> network_group_ports_{};
    std::unique_ptr<custom_ui::custom_ui_manager> custom_ui_;
    std::unique_ptr<sg::sg_ui> scene_editor_;
    // The scene editor's undo steps (the preset panels record through it).
    std::unique_ptr<sg::sg_ui_undo> scene_undo_;
    // The project's media library as the show sees it.
    std::unique_ptr<show_media_library> show_media_library_;
};
} // namespace krel
