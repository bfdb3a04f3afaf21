#pragma once

#include "krel/monitoring/hierarchy_view.h"
#include "krel/monitoring/plot_view.h"
#include "krel/monitoring/server_message.h"
#include "krel/signal.h"
#include "krel/win32/file_dialog.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace krel::kglui
{
class container;
class event;
class item;
class list;
} // namespace krel::kglui

namespace krel::monitoring
{
class profiler_network_manager;
class profiler_recorder;
} // namespace krel::monitoring

namespace krel::monitoring::view
{

// The second generation's window: the hierarchy of every server's profilers
// with their values, the plot, recordings and their replay, and the network
// settings of the profiling mesh. It listens to the exchange's messages
// (which it takes on the network threads, under its view data's lock).
//
// Locks: the exchange's lock, then the window's mutex_, then the view data's
// and the plot's. Nothing that stops the exchange's threads (disabling,
// reading network settings) runs under mutex_, since those threads wait for
// it to deliver their messages.
class profiler_window
{
  public:
    enum change_flag : int32_t
    {
        resume_enabled = 0x01,
        controls_changed = 0x04,
        panel_resized = 0x20,
        hierarchy_resized = 0x40,
        window_resized = 0x80,
    };

    // The window's items, as offsets from its id base (the host container's
    // id); the application routes the ids of the base to base + 119 to it.
    enum offset : int32_t
    {
        window_widget = 1,
        content_widget = 2,
        file_menu = 3,
        load_network_settings_event = 5,
        save_network_settings_event = 6,
        resume_button = 7,
        open_recording_button = 8,
        open_recording_reply = 9,
        actions_menu_bar = 10,
        deactivate_all_button = 11,
        activate_all_button = 12,
        show_plotted_button = 13,
        show_active_button = 14,
        show_all_button = 15,
        search_field = 16,
        hierarchy_panel = 17,
        header_row = 18,
        hierarchy_list = 20,
        list_menu = 21,
        plot_unplot_button = 22,
        toggle_active_button = 23,
        activate_recursively_button = 24,
        deactivate_others_button = 25,
        control_bar = 27,
        live_controls = 28,
        enable_toggle = 29,
        record_toggle = 30,
        reset_button = 31,
        replay_controls = 32,
        previous_button = 33,
        next_button = 34,
        frame_slider = 35,
        plot_panel = 36,
        plot_area = 37,
        top_axis_label = 38,
        axis_column = 39,
        column_menu = 43,
        first_column_button = 44,
        last_column_button = 52,
        settings_menu = 54,
        network_settings_button = 55,
        network_panel = 56,
        servers_widget = 57,
        server_toggle = 58,
        advanced_settings = 59,
        multicast_field = 61,
        port_field = 62,
        last_offset = 119,
    };

    explicit profiler_window(std::shared_ptr<profiler_network_manager> network);
    ~profiler_window();
    profiler_window(const profiler_window&) = delete;
    profiler_window& operator=(const profiler_window&) = delete;

    // Builds every control into the host container (whose id becomes the
    // window's id base).
    void build(kglui::container& host);
    // One of the window's events (by its id); false for an id the window
    // does not use.
    bool handle_event(const kglui::event& e);
    // The per-frame refresh (user-interface thread): profiling follows the
    // window's visibility and "Enable", the hierarchy and the plot refresh,
    // the controls follow the replay state, and the panels are laid out.
    void update();
    int32_t get_id_base() const { return id_base_; }

    // Asks the local user for a file to open (title, types, start folder,
    // the chosen path): by default the desktop's open dialog.
    using file_chooser = std::function<bool(const std::string&, const std::vector<win32::file_filter>&,
                                            const std::string&, std::string&)>;
    void set_file_chooser(file_chooser chooser) { choose_file_ = std::move(chooser); }
    // Asks for a recording in the recording directory; the chosen path comes
    // back as the window's open-recording event.
    void open_recording_dialog();

    // The network settings panel: built once, then refreshed and shown.
    void build_network_panel();
    void refresh_network_panel();
    // The server toggles from the mesh's hosts.
    void refresh_server_list();

    // The slots of the exchange's signals.
    void on_header_message(const server_message_ptr& message);
    void on_frame_message(const server_message_ptr& message);

    // The profiling mesh's settings in a ".pm" file: false when the file
    // cannot be written, or read, or holds no <profiler_network_manager>
    // with a <network> (the mesh then keeps its settings).
    bool save_network_settings(const std::string& path);
    bool load_network_settings(const std::string& path);

    // Switches the active repository's profiling; switching off ends a
    // recording in progress.
    void set_enabled(bool on);
    // Opens a recording for replay (profiling is switched off first); false,
    // with no recording open, when it cannot be read.
    bool open_recording(const std::string& path);
    // The values and the plot cursor of the shown recorded frame.
    void show_recorded_frame();
    // Steps the shown recorded frame to `index`, kept within the recording.
    void set_replay_index(int64_t index);
    // Back to the live values: the recording, the plots and the items go.
    void resume_live_preview();
    // Empties the hierarchy; the next header messages build it again.
    void reset_hierarchy();
    // Plots the region of that id, or stops plotting it.
    void plot_unplot(uint32_t id);

    view_data& get_data() { return data_; }
    hierarchy_view& get_hierarchy() { return *hierarchy_; }
    plot_view& get_plots() { return *plots_; }
    profiler_recorder& get_recorder() { return *recorder_; }
    int32_t get_flags() const { return flags_.load(); }
    // The last frame index of the open recording (0 without one).
    int64_t get_last_replay_index();

  private:
    kglui::container* find_container(int32_t offset) const;
    // An entry of the window's "File" and "Settings" menus.
    kglui::item* find_menu_item(int32_t offset) const;
    kglui::list* find_list() const;
    void build_hierarchy_panel(kglui::container& content);
    void build_menu_bar(kglui::container& window);
    void build_control_bar(kglui::container& window);
    void on_record_toggle(bool on);
    // The record toggle shows whether a recording runs: record icon, or stop.
    void show_record_state(bool recording);
    void refresh_controls();
    void lay_out();
    void on_server_toggle(const kglui::event& e);
    void on_multicast_address(const kglui::event& e);
    void on_port(const kglui::event& e);

    std::unique_ptr<signal_token_base> header_token_;
    std::unique_ptr<signal_token_base> frame_token_;
    std::unique_ptr<signal_token_base> mesh_token_;
    // Set by the mesh's change signal (any thread): the server list is
    // rebuilt by the next update, on the user-interface thread.
    std::atomic<bool> servers_changed_{false};
    file_chooser choose_file_ = [](const std::string& title, const std::vector<win32::file_filter>& filters,
                                   const std::string& start, std::string& chosen)
    { return win32::get_open_file_name(title, filters, start, chosen); };
    std::unique_ptr<plot_view> plots_;
    std::unique_ptr<hierarchy_view> hierarchy_;
    int32_t id_base_ = 0;
    view_data data_;
    std::recursive_mutex mutex_;
    std::atomic<int32_t> flags_{0x6b};
    std::shared_ptr<profiler_network_manager> network_;
    std::shared_ptr<profiler_recorder> recorder_;
};

} // namespace krel::monitoring::view
