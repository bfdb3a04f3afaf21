#pragma once

#include "krel/bit_field.h"
#include "krel/noncopyable.h"
#include "krel/observer.h"
#include "krel/show/show_controller.h"
#include "krel/show/show_data.h"
#include "krel/signal.h"
#include "krel/timing/date_time.h"
#include "krel/timing/time.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace krel::sg
{
class scene_graph;
}
namespace krel::kglui
{
class event;
}
namespace krel::media
{
class media_system;
}

namespace krel::show
{

class scene_queries;

// The media names of a selection as one event text: "a.mov|b.png".
std::string join_media_names(const std::vector<std::string>& names);

// The root of the running show, owned by the project document for the whole
// run: the show settings with the clock and the sequences, and the editor
// modules. Each frame the application pushes the clock to the playhead
// (update_time) and the window's draw runs the show's phases (render).
// Notifications from other threads queue on its observer and are handled at
// the start of the next render. Main thread only.
class show_interface : public noncopyable, public single_thread_observer
{
  public:
    // The UI id base of the show's widgets; each show event id is this base
    // plus a fixed offset.
    static constexpr int32_t default_ui_id_base = 20000000;
    // Offsets of the events the show root handles itself.
    // The timeline's "Time strobe" slider: the play speed is its value.
    static constexpr int32_t event_time_strobe = 1011;
    static constexpr int32_t event_play = 1015;
    static constexpr int32_t event_pause = 1016;
    static constexpr int32_t event_apply_show_state = 1704;
    static constexpr int32_t event_timeline_layout_a = 1849;
    static constexpr int32_t event_timeline_layout_b = 1850;
    static constexpr int32_t event_snapshot = 50643066;
    // A non-master follows set_time only when the master has been silent
    // longer than this.
    static constexpr int64_t master_silence_ms = 5000;

    show_interface();
    // Timed: prints "~show_interface() duration : <ms> ms".
    ~show_interface() override;

    // The per-frame phases, in order, each in its profiler scope.
    void render(bool controller_rendering);
    // Pushes the show clock's time to the playhead, the keyframe windows and
    // the clip editor; true when the clip creator's time changed.
    bool update_time();
    // Seeks the show clock to t at the clock reading clock_ms (0: now),
    // unless the playhead is in "Preview Programming" (only force lifts
    // that) or this server follows a master heard in the last 5000 ms.
    void set_time(const timing::time& t, int64_t clock_ms, bool force);
    // A positive rate (fps x 1000) re-bases the clock at its current time,
    // becomes the process default and goes to every sequence; 0 or below is
    // refused (logged) and nothing changes. True when taken.
    bool set_framerate(int32_t framerate);
    // Applies the show-state lines seq_id, free_run, ucf, ucft and speed.
    void apply_show_state(const std::string& text);
    // The lines apply_show_state reads, from the current state.
    std::string write_show_state();
    // The transport state the dispatcher sends to the other servers: the
    // current sequence (following a composition being edited), free run,
    // the cross-fade flag and time, and the clock's speed; and its reader.
    std::string get_transport_state();
    void set_transport_state(const std::string& text);

    // The show's own UI events (transport, layout values, show state,
    // snapshot), after the modules' own: true when a module handled it.
    bool on_kglui_event(const kglui::event& e);
    // Refreshes the modules asked for since the last call; true when the
    // clip creator's bit was set.
    bool apply_pending_updates();
    void request_module_refresh(int32_t type_id);
    // A show of one new sequence (the list's counter goes on), without time
    // codes; every module refreshes at the next update.
    void reset_sequences();
    // Requests of the modules and the colour-correction panel.
    void on_update_event(type::show_update_event& event);

    void set_snapshot_directory(int32_t directory_id) { snapshot_directory_ = directory_id; }
    void set_control_role(bool control) { control_role_ = control; }
    bool get_control_role() const { return control_role_; }
    // The show's editor windows, once the UI exists (the view passes
    // 20000000): the modules built so far, the time-code panel, take their
    // ids from the base.
    void create_widgets(int32_t base);
    bool has_widgets() const { return widgets_created_; }
    void set_ui_id_base(int32_t base) { ui_id_base_ = base; }
    int32_t get_ui_id_base() const { return ui_id_base_; }
    void request_snapshot() { snapshot_requested_ = true; }
    bool is_snapshot_requested() const { return snapshot_requested_; }
    // Reads the current layer's picture back and writes it as
    // "snapshot_<layer>_<date>_<time>.png" into the snapshot folder; a
    // written file goes to the import handler. Returns the path written
    // (empty when nothing was).
    std::string save_current_layer_picture();

    // The network time master records where each free-running clip (and the
    // own clock of each master layer's sub-sequence) stands, for the sync
    // message; every other server moves its own into step with the master's
    // when they are further apart than the show's free-run tolerance.
    void send_free_run_sync();
    void receive_free_run_sync();
    // Where written snapshots go for import (the media view's import until
    // the file manager takes them).
    void set_snapshot_import_handler(std::function<void(const std::string& path)> handler)
    {
        snapshot_import_ = std::move(handler);
    }
    // The local date and time the file name is made of (the clock by default).
    void set_snapshot_local_time(std::function<timing::date_time()> now) { snapshot_now_ = std::move(now); }

    // The scene the show plays on (not owned); must be set before the first
    // render. Its primitives become the screens of every sequence (each
    // sequence follows the scene at once), and the canvases rendered for
    // them become the objects' textures. The query lists the scene's virtual
    // cameras in scene order.
    void set_scene_graph(sg::scene_graph* sg);
    sg::scene_graph* get_scene_graph() const { return sg_; }
    void set_virtual_camera_query(std::function<std::vector<int32_t>()> query)
    {
        virtual_camera_query_ = std::move(query);
    }

    // Whether the show uses a media (lower-case names).
    bool is_media_used(const std::string& name) const;

    // Hooks the show to the media system (show_media_links.cpp): the
    // library's change signal, its host hooks and the event handler.
    void set_media_system(media::media_system* system);
    static media::media_system* get_media_system();
    // The lower-cased names of the media the show's clips and effects use.
    void rebuild_used_media();
    std::set<int32_t> collect_used_cue_ids() const;
    // The source browser's lists of one kind matching a filter.
    std::vector<int32_t> list_source_ids(int32_t kind, const std::string& filter) const;
    // Finished media tasks that change what the Used playlists show.
    void on_data_notification(observable* source, const std::shared_ptr<void>& data) override;

    show_data& get_settings() { return settings_; }
    show_controller& get_controller() { return controller_; }
    uint32_t get_pending_updates() const { return pending_updates_.get_value(); }
    // What the show asks of the cue list: the events of a cue as (UI event
    // id, delay in frames), nothing for a cue the list does not know. Unset,
    // cue clips never pause the show.
    using cue_event = std::pair<int32_t, int64_t>;
    using cue_events_query = std::function<std::optional<std::vector<cue_event>>(int32_t cue_id)>;
    void set_cue_events_query(cue_events_query query) { cue_events_ = std::move(query); }
    // Stops a clock exactly at the start of a cue clip that the playhead
    // crossed since the last frame when its cue pauses without delay: the
    // show clock for the sub-sequences that follow it, a sub-sequence's own
    // clock for one that runs on it.
    void pre_check_pause_cue();
    const timing::time& get_previous_show_time() const { return previous_show_time_; }
    void set_previous_show_time(const timing::time& t) { previous_show_time_ = t; }
    const std::array<int32_t, 2>& get_super_widget_size() const { return super_widget_size_; }
    void set_super_widget_size(const std::array<int32_t, 2>& size) { super_widget_size_ = size; }

    // "<show_interface>": the clock settings, the editors' state, the
    // sequences, the panel size and the show defaults.
    void write_xml(std::ostream& os);
    // Reads the element (older layer and region lists go into the first
    // sequence's free sub-sequence) and leaves the stream right after it; an
    // absent element changes nothing.
    void read_xml(std::istream& is);

  private:
    void convert_layer_list(std::istream& is, std::streampos at);
    void convert_region_list(std::istream& is, std::streampos at);
    // The last steps of update_time for the time t.
    bool push_time(const timing::time& t);
    // Gives the current sequence's selected clips to the colour-correction
    // panel, titled with the clip's name or "Multiple Clips Selected".
    void update_color_correction_selection();
    // The preview window of kind 1 is on screen.
    bool is_preview_visible();

    show_data settings_;
    show_controller controller_;
    bit_field<uint32_t> pending_updates_;
    int32_t ui_id_base_ = 0;
    bool widgets_created_ = false;
    bool control_role_ = false;
    bool snapshot_requested_ = false;
    std::array<int32_t, 2> super_widget_size_{0, 0};
    timing::time previous_show_time_;
    std::map<int32_t, timing::time> previous_own_clock_times_;
    cue_events_query cue_events_;
    mutable std::recursive_mutex used_media_mutex_;
    std::set<std::string> used_media_names_;
    media::media_system* media_system_ = nullptr;
    signal_token media_system_token_;
    signal_token media_events_token_;
    int32_t snapshot_directory_ = 0;
    std::function<void(const std::string& path)> snapshot_import_;
    std::function<timing::date_time()> snapshot_now_;
    sg::scene_graph* sg_ = nullptr;
    std::function<std::vector<int32_t>()> virtual_camera_query_;
    // The scene as the sequences ask it; made with set_scene_graph.
    std::unique_ptr<scene_queries> screens_;
};

std::ostream& operator<<(std::ostream& os, show_interface& show);
std::istream& operator>>(std::istream& is, show_interface& show);

} // namespace krel::show
