#pragma once

#include "krel/math/quad.h"
#include "krel/math/vector.h"
#include "krel/noncopyable.h"
#include "krel/sg/null_primitive.h"
#include "krel/sg/object_manipulator.h"
#include "krel/signal.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace krel::sg
{

class sg_animation_key_interface;
class sg_renderer;
class scene_graph;
struct blend_object;
struct blend_collection;

// What the scene graph keeps of its scene editor and LED editor until those
// editors exist: the state their Parts of the scene read and write.
struct sg_editor_state
{
    // The editor's current primitive (the `cur_sel` of a selection snapshot).
    int32_t current_primitive_id = -1;
    // 1: the key panels list the primitives selected for animation.
    int32_t selection_mode = 0;
    // 1: calibration mode.
    int32_t mode = 0;
    bool calibration_display = false;
    bool enable_calibration = false;
    bool enable_silent_calibration = false;
    bool display_calibration_grid = false;
    bool display_lines = false;
    double point_size_2d = 1.0;
    // The scene editor's own <sg_ui> content, kept as read.
    std::string sg_ui_text;
    // The LED editor's settings saved with the scene.
    bool is_snap_enabled = false;
    bool is_snap_grid_visible = false;
    bool are_borders_locked = false;
    bool are_quad_tools_visible = false;
    bool are_distance_lines_visible = false;
    bool is_dmx_fixture_config_visible = false;
    int32_t dmx_output_view = 0;
    bool keep_dmx_edit = false;
    // Raised (low eight bits) after a read, for the LED editor's refresh.
    uint32_t led_refresh_mask = 0;
    // The outputs show their identification.
    bool display_identification = false;

    // In calibration-display mode the current primitive when it is a
    // projector, camera, moving light or LED processor; else null.
    primitive* get_selected_calibration_display(scene_graph& sg) const;
};

// The 3D scene of a project: the tree of primitives under one root null
// primitive (id 0, never listed), the running id counter, and the queries over
// the flattened list of every primitive below the root (pre-order, rebuilt
// after any change of the tree).
//
// Main thread only.
class scene_graph : public noncopyable
{
  public:
    scene_graph();
    ~scene_graph();

    // A new primitive of a type code, not yet in any scene; null (with an
    // error in the log) for a kind that cannot be made here.
    static primitive::pointer create_primitive(int32_t type, const std::string& name);
    // The kind named exactly ("Projector", "Camera", "Null", ...); any other
    // name makes an object of that model name.
    static primitive::pointer create_primitive_from_name(const std::string& name);
    // The primitives of one Blender file, parented as in the file (objects
    // under their parents, then under their collections' groups).
    static std::vector<primitive::pointer>
    build_blend_primitives(const std::vector<blend_object>& objects,
                           const std::vector<blend_collection>& collections, const std::string& prefix);
    // Adds a primitive by name: a ".blend" file of the model folder becomes a
    // group (rotated so the file's Z is the scene's Y) under the root; any
    // other name one primitive under the parent (or the root, then alone
    // selected), expanded by the sub-models of its model. Null when a file
    // name would leave the model folder.
    primitive* import_blend_file(const std::string& name, primitive* parent);
    // Puts the selection under a new "Null" where its first primitive was;
    // refused (warning) when the selection has several parents.
    void group_selected_primitives();
    // One moving light patched from a console's fixture record, with its DMX
    // fixture (made from the profile; a missing profile still gives the
    // light, with a warning). Address n (1 to the last channel of the last
    // universe; others are skipped with a warning) sets DMX break n.
    static std::shared_ptr<primitive>
    create_patched_moving_light(const std::string& fixture_name, const std::string& profile,
                                int32_t type_number, int32_t fixture_id, int32_t sub_fixture_id,
                                const std::vector<int>& addresses, const math::vector3d& position,
                                const math::vector3d& rotation, const math::vector3d& scale);
    // Imports a grandMA2 or grandMA3 patch file as a group of moving lights;
    // false when the file is not such a patch.
    bool import_fixture_patch(const std::string& path);
    // The folder Blender files added by name are taken from.
    void set_model_directory(const std::string& directory) { model_directory_ = directory; }

    // Numbers the primitive's descendants (pre-order) and then the primitive
    // with the next ids, selects them, and attaches the primitive under the
    // root unless it is already in the tree.
    void add_primitive(const primitive::pointer& p, bool clear_selection);
    // A detached copy of the primitive of its own kind (the caller owns it);
    // null, with a warning, for a kind that has no copy (tracking and
    // automation primitives), and for null.
    static primitive::pointer create_primitive_copy(const primitive* source);
    // Copies the scene primitive under the next id with the first free
    // numbered label ("Cube" -> "Cube 1"), gives every scene preset an entry
    // for it with the source's settings (not its ids or mask), and places it
    // as the first child of `parent_id`, or, with a negative parent, after
    // the last selected sibling of the source (else after the source). Null,
    // using no id, when the source is unknown or cannot be copied.
    primitive* duplicate_primitive(int32_t source_id, int32_t parent_id);
    // A new "Projector" / "LED Processor" under the root, numbered, entered
    // in every scene preset and alone selected; null when the kind cannot be
    // made here.
    primitive* add_projector();
    primitive* add_led_processor();
    // Clears `modified_` on the root and every primitive below it.
    void clear_modified();
    // Empties the tree (and the scene presets of its primitives' entries);
    // the id counter stays. The renderer forgets its depth maps.
    void clear_state_key_data();

    // The frame's update, in this order: the scene preset transitions,
    // dynamic blending, the primitives (a running opacity fade keeps the
    // depth maps redrawn), the change signal and the blending request when
    // the tree changed, and the blending update when one is pending.
    void update();
    // Emits the change signal.
    void emit_changed() { changed_signal_.emit(); }
    signal<>& get_changed_signal() { return changed_signal_; }
    // Primitives may have moved or faded without a change to the tree.
    void emit_primitives_moved() { primitives_moved_signal_.emit(); }
    signal<>& get_primitives_moved_signal() { return primitives_moved_signal_; }
    // The id of a primitive whose metadata text was set.
    signal<int>& get_metadata_changed_signal() { return metadata_changed_signal_; }

    sg_editor_state& editor_state() { return editor_state_; }

    // --- Tree operations ------------------------------------------------------

    // Takes the primitive and its subtree out of the tree, and every
    // reference to them out of projector keys and scene presets. An unknown
    // id does nothing.
    void delete_primitive(int32_t id);
    // The same for every selected primitive (a selected child of a selected
    // group goes with the group).
    void delete_selected_primitives();
    // Drops the id from the key lists of every projector, camera and moving
    // light.
    void remove_key_references(int32_t id);
    // After each frame: objects of display mode 4 into pending_mode_4_ids_.
    void collect_mode_4_objects();
    // Sets the primitive's metadata text and tells the signal's slots (under
    // its lock); nothing for a negative or unknown id.
    void set_metadata(int32_t id, const std::string& text);

    // --- Lookups ---------------------------------------------------------------

    primitive* get_object(int32_t id);
    math::quad get_object_quad(int32_t id);
    math::vector3d get_primitive_translation(int32_t id);
    math::vector3d get_primitive_scale(int32_t id);
    // The primitives of the ids in order (duplicates kept, unknown skipped).
    std::vector<primitive*> get_primitives(const std::vector<int32_t>& ids);
    std::vector<int32_t> get_primitive_ids();
    std::vector<std::string> get_primitive_labels();
    // Objects that are not decorative, tracking primitives and kind 13.
    std::vector<int32_t> get_surface_ids();
    std::vector<primitive*> get_root_children_by_type(int32_t type);
    std::vector<int32_t> get_selected_ids();
    primitive* get_single_selected_primitive();
    std::vector<primitive*> get_animation_selected_primitives();
    std::vector<std::string> get_model_labels();
    // Virtual cameras and every projector kind.
    std::vector<int32_t> get_camera_ids();
    std::vector<std::string> get_camera_labels();
    // Quad sources offered to the media system: none are chosen yet.
    std::vector<int32_t> get_quad_object_ids();
    std::vector<std::string> get_quad_object_labels();
    // Primitives whose model name, cut at its first "|", is the name.
    std::vector<primitive*> get_primitives_by_model(const std::string& model_name);
    bool has_primitive_with_model(const std::string& model_name);
    // Projectors whose current key links the primitive (blockers included).
    std::vector<primitive*> get_linked_projectors(const primitive* p);
    // The ids the primitive's current key is linked to: a projector's linked
    // objects (with the parents of objects that follow their parent), an
    // object itself.
    std::vector<int32_t> get_linked_primitive_ids(int32_t id);
    void clear_animation_selection();
    // A copy of the scene preset under a new id with the name's number
    // incremented, every primitive of it given a new key of that name; the
    // current preset stays. The new id, -1 for an unknown preset.
    int32_t duplicate_scene_preset(int32_t preset_id);
    // Links the surfaces among the ids to the current view of every
    // animation-selected device whose view references them.
    void link_objects_to_animation_views(const std::vector<int32_t>& ids);

    // Draws the primitive alone in one flat colour into the current GL
    // context (picking and the scene render effect).
    void render_primitive_flat(int32_t id, bool draw_points, bool wireframe, bool unused, bool mesh_flag,
                               bool world_transform, bool texture_window, bool only_visible, double r,
                               double g, double b, double line_width);

    // The editor's picking: every object and null primitive that is not
    // transparent drawn flat with its list position + 1 in the colour bytes
    // (red lowest), then the pixel (x, y) of the current read buffer read
    // back. Null where nothing was drawn. Clears colour and depth first.
    primitive* pick_primitive(int x, int y);
    static void encode_pick_colour(int index, double rgb[3]);

    const math::vector3d& get_world_size() const { return world_size_; }
    void set_world_size(const math::vector3d& size) { world_size_ = size; }
    std::map<int32_t, bool> coverage_ids_;
    std::map<int32_t, bool> pending_mode_4_ids_;

    sg_renderer& get_renderer() { return *renderer_; }
    sg_animation_key_interface& get_key_interface() { return *key_interface_; }

    // Reads the root's element (the scene tree) into an emptied scene, then
    // makes sure of the ids: the counter ends above every id read, and a
    // primitive whose id is negative or already taken (reported) gets a new
    // one. False when the stream held no root element.
    bool read_root(std::istream& is);
    // The same id checks for a tree read by other means.
    void check_loaded_ids();

    // The <sg> element: the tree, the world size, the editors' states, the
    // scene presets and the id counter. Reading replaces the scene; a first
    // token that is not <sg> leaves scene and stream as they were (false).
    // Ids from the text never make the counter hand out a live id: it ends
    // above every id, and a repeated id is renumbered (logged).
    void write(std::ostream& os) const;
    bool read(std::istream& is);
    // <primitive_save>: the primitives with their subtrees and their entry in
    // the current scene preset. Reading rewrites the primitives it names in
    // place and recreates missing ones under the root.
    void write_primitive_save(std::ostream& os, const std::vector<primitive*>& primitives) const;
    void read_primitive_save(std::istream& is);
    // <primitive_selection>: the editor's current primitive and the selected
    // ids; reading selects exactly the listed primitives that exist.
    void write_primitive_selection(std::ostream& os, const std::vector<primitive*>& primitives) const;
    void read_primitive_selection(std::istream& is);

    // The project document's scene section: the root's element with the
    // whole tree inside <root_primitive>, and <next_primitive_id>. Each
    // reader puts the stream back and returns false when its element is not
    // next; reading the counter keeps it above every id of the tree.
    void write_root_primitive(std::ostream& os) const;
    bool read_root_primitive(std::istream& is);
    void write_next_primitive_id(std::ostream& os) const;
    bool read_next_primitive_id(std::istream& is);

    null_primitive& get_root() { return root_; }
    // The handles of the 3D view and of the calibration display.
    object_manipulator& get_manipulator() { return manipulator_; }
    object_manipulator& get_calibration_manipulator() { return calibration_manipulator_; }
    // The flattened list.
    const std::vector<primitive*>& get_all_primitives() { return root_.get_descendants(); }
    // Null for a negative or unknown id.
    primitive* get_primitive(int32_t id);
    primitive* get_primitive_at(int index);
    std::vector<primitive*> get_primitives_by_type(int32_t type);
    // Projectors (kind 4), with cameras and moving lights unless excluded;
    // kind 13 has no primitive here, so its flag keeps nothing out.
    std::vector<primitive*> get_projectors(bool exclude_cameras, bool exclude_moving_lights,
                                           bool exclude_kind_13);
    std::vector<primitive*> get_objects();
    // LED processors come with their subsystem: none until then.
    std::vector<primitive*> get_led_processors();
    std::vector<primitive*> get_selected_primitives();
    // Ids of the primitives that are neither virtual cameras (projectors
    // included) nor LED processors.
    std::vector<int32_t> get_model_ids();
    void clear_selection();

    int32_t get_next_primitive_id() const { return next_primitive_id_; }
    void set_next_primitive_id(int32_t id) { next_primitive_id_ = id; }
    // Set each frame by the server model: every visible projector keeps a
    // depth map (else only the requested ones), and the ids of this server's
    // outputs.
    void set_all_projector_depth_maps(bool all);
    bool get_all_projector_depth_maps() const;
    void set_output_ids(const std::set<int32_t>& ids) { output_ids_ = ids; }
    const std::set<int32_t>& get_output_ids() const { return output_ids_; }

    bool is_scene_changed() const { return scene_changed_; }
    void set_scene_changed(bool changed) { scene_changed_ = changed; }
    // The blending update of the next frame update (set when the tree changed,
    // after a load and on request; the update clears it).
    bool blending_update_pending() const { return scene_changed_; }
    void request_blending_update() { scene_changed_ = true; }
    void clear_blending_update_pending() { scene_changed_ = false; }

  private:
    // A primitive id no primitive of the tree holds: the counter while it
    // stays above every id; once it has passed the largest id a 32-bit id can
    // hold, the lowest free id (from where the last search ended).
    int32_t take_primitive_id();
    primitive* add_device(const primitive::pointer& made);
    void remove_from_tree(int32_t id);
    void read_list_form(std::istream& is, int32_t& items);
    void write_led_processor_ui(std::ostream& os) const;
    void read_led_processor_ui(std::istream& is);

    signal<> changed_signal_;
    signal<> primitives_moved_signal_;
    signal<int> metadata_changed_signal_;
    sg_editor_state editor_state_;
    math::vector3d world_size_{20.0, 20.0, 20.0};
    std::string model_directory_;
    null_primitive root_;
    std::unique_ptr<sg_renderer> renderer_;
    std::unique_ptr<sg_animation_key_interface> key_interface_;
    bool scene_changed_ = true;
    // 0 once the counter has handed out the largest id.
    int32_t next_primitive_id_ = 1;
    int32_t free_id_hint_ = 1;
    std::set<int32_t> output_ids_;
    object_manipulator manipulator_{this};
    object_manipulator calibration_manipulator_{this};
};

} // namespace krel::sg
