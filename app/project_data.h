#pragma once

#include "app/calibration_data_xml.h"
#include "app/orvane_data.h"

#include <array>
#include <cstdint>
#include <ios>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krel
{
class xml_stream;
namespace show
{
class show_interface;
}
namespace scheduler
{
class scheduler_interface;
}
namespace media
{
class media_system;
}
namespace sg
{
class scene_graph;
}

// The text of an element whose subsystem is not part of this build: kept
// exactly as read (nested elements of the same name included) and written
// back unchanged, so a project from a complete build survives a load and a
// save here.
struct opaque_element
{
    // Between the opening and the closing tag, blanks and line ends included.
    std::string inner;
    bool present = false;
};

// The project: every server's data by key, the keys of the local, selected
// and default-settings servers, the project-wide display and autosave
// settings, the master names and the show. Main thread only.
class project_data
{
  public:
    project_data();
    ~project_data();
    project_data(const project_data&) = delete;
    project_data& operator=(const project_data&) = delete;

    show::show_interface& show_interface() { return *show_; }
    // The project's 3D scene, for the document's whole life: loads read into
    // it and a new project is a new document, so the pointers the show, the
    // effects and the remote calibration keep never dangle.
    sg::scene_graph& scene_graph() { return *scene_graph_; }
    // The scheduler's event types and playlists (the "<scheduler>" element).
    scheduler::scheduler_interface& scheduler() { return *scheduler_; }
    // The library, playlists and media preferences of the project; the show
    // is hooked to it for as long as the document lives.
    media::media_system& get_media_system() { return *media_system_; }

    // ------------------------------------------------------------ server map
    orvane_data* find_orvane_data(const std::string& key);
    // Reported ("local_orvane_data != 0") and null when missing.
    orvane_data* local_orvane_data();
    orvane_data* selected_orvane_data();
    orvane_data* get_or_create_orvane_data(const std::string& key);
    // The selected and local keys become `key`; an entry is made unless one exists.
    void set_local_orvane_id(const std::string& key);
    // Refused for the local key and unknown keys. The selected key moves to
    // the successor; without one (the last in order) to the local key.
    void remove_orvane_data(const std::string& key);
    // Only the local entry remains, fresh.
    void reset_orvane_data();
    void update_orvane_ids();
    const std::vector<std::string>& get_orvane_ids() const { return ids_; }
    std::vector<orvane_data*> get_all_orvane_data();
    std::vector<orvane_output*> get_all_outputs();
    const std::map<std::string, orvane_data>& get_map() const { return map_; }
    void set_local_ui_options(const ui_options& options);
    void set_selected_ui_options(const ui_options& options);
    void set_canvas_width(int32_t value, bool all);
    void set_canvas_height(int32_t value, bool all);
    void set_output_background_color(int32_t projector_id, const std::array<double, 3>& color);
    void clear_output_background_colors();

    const std::string& get_selected_id() const { return selected_id_; }
    void set_selected_id(const std::string& key) { selected_id_ = key; }
    const std::string& get_default_settings_id() const { return default_settings_id_; }
    void set_default_settings_id(const std::string& key) { default_settings_id_ = key; }
    const std::string& get_local_id() const { return local_id_; }
    bool is_local_data_found() const { return local_data_found_; }

    // ------------------------------------------------------------ text form
    // The document; ends with "</data>", the magic line and a line end. A
    // saved file also carries the mark of its save (after `<version>`).
    void write(std::ostream& os, const std::string& save_set = {});
    // Reads into this document (merging into the server map). The number of
    // problems the readers reported comes back (0: a clean read).
    int32_t read(std::istream& is);
    void write_orvane_data_map(std::ostream& os);
    bool read_orvane_data_map(const std::string& token, std::istream& is, int32_t size);
    // Older texts: the document's calibration presets, and one server's
    // older projectors read into its outputs.
    bool read_calibration_presets(const std::string& token, std::istream& is, int32_t count);
    bool read_legacy_projector_data(std::istream& is, orvane_data& entry);
    const std::vector<calibration_preset>& get_calibration_presets() const { return calibration_presets_; }
    const legacy_projector_state& get_legacy_projectors() const { return legacy_projectors_; }
    // The show, the cues and the colour correction of a project text alone.
    void read_show_only(std::istream& is);
    // The `<version>` text of the last document read (empty: none).
    const std::string& get_loaded_version() const { return loaded_version_; }

    // Settings (stored in the document).
    uint32_t local_network_id = 0;
    // The remote clients heard without authentication (addresses and
    // prefixes); empty: the loopback only. Written only when set.
    std::vector<std::string> remote_clients;
    // Tracking, auto-calibration, DMX, "ds" and io masters.
    std::array<std::string, 5> master_names;
    float autosave_frequency = 5.0f;
    bool autosave_enable = false;
    double display_ident_level = 1.0;
    bool accurate_vsync = false;
    double vsync_fps = 60.0;
    bool show_linked_displays_only = false;
    bool gl_threaded = false;
    bool gsync_time = true;
    bool individual_genlock = true;
    bool alt_tab_fix = true;
    uint32_t sleep_mode = 0;
    bool dispatcher_flag = false;
    float dispatcher_fraction = 0.3f;

    // Elements kept as text until their subsystems are built, by tag name.
    std::map<std::string, opaque_element>& get_opaque_elements() { return opaque_; }

    // Where a magic error dumps the text read (default: the log and the
    // configuration folders of the directory registry).
    static constexpr size_t max_error_dump = 1 << 20;

  private:
    // <data_config_singleton>: the configuration reads it (skipped when there
    // is none); its text is kept parsed for the lookups after the document.
    void read_config_element(std::istream& is, std::streampos element_at, std::shared_ptr<xml_stream>& view);
    // "max_sync_frame_diff" and "max_audio_seek_time_offset" (seconds) of the
    // configuration element, for the show's clock.
    void apply_config_lookups(const xml_stream& view);
    void write_opaque(std::ostream& os, const std::string& tag, bool line_end_before_close = true);
    // <scene_graph>: the element is taken whole first, so that a damaged
    // scene can neither run on into the rest of the document nor stop it.
    void read_scene_graph(std::istream& is);
    void write_scene_graph(std::ostream& os);

    std::map<std::string, orvane_data> map_;
    std::vector<std::string> ids_;
    std::string selected_id_ = "-1";
    std::string default_settings_id_ = "-1";
    std::string local_id_ = "-1";
    std::unique_ptr<show::show_interface> show_;
    std::unique_ptr<sg::scene_graph> scene_graph_;
    std::unique_ptr<media::media_system> media_system_;
    std::unique_ptr<scheduler::scheduler_interface> scheduler_;
    std::map<std::string, opaque_element> opaque_;
    bool local_data_found_ = false;
    std::string loaded_version_;
    std::vector<calibration_preset> calibration_presets_;
    legacy_projector_state legacy_projectors_;
};

// The path of a project file in the project configuration directory:
// `name` (or "default_save") with ".ovd".
std::string make_project_file_path(const std::string& name);

// The elements kept as text, in the order the document has them.
const std::vector<std::string>& opaque_element_tags();

} // namespace krel
