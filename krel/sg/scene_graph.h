#pragma once

#include "krel/noncopyable.h"
#include "krel/sg/null_primitive.h"
#include "krel/signal.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace krel::sg
{

class sg_animation_key_interface;
class sg_renderer;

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

    // Numbers the primitive's descendants (pre-order) and then the primitive
    // with the next ids, selects them, and attaches the primitive under the
    // root unless it is already in the tree.
    void add_primitive(const primitive::pointer& p, bool clear_selection);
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

    sg_renderer& get_renderer() { return *renderer_; }
    sg_animation_key_interface& get_key_interface() { return *key_interface_; }

    // Reads the root's element (the scene tree) into an emptied scene, then
    // makes sure of the ids: the counter ends above every id read, and a
    // primitive whose id is negative or already taken (reported) gets a new
    // one. False when the stream held no root element.
    bool read_root(std::istream& is);
    // The same id checks for a tree read by other means.
    void check_loaded_ids();

    // The project document's scene section: the root's element with the
    // whole tree inside <root_primitive>, and <next_primitive_id>. Each
    // reader puts the stream back and returns false when its element is not
    // next; reading the counter keeps it above every id of the tree.
    void write_root_primitive(std::ostream& os) const;
    bool read_root_primitive(std::istream& is);
    void write_next_primitive_id(std::ostream& os) const;
    bool read_next_primitive_id(std::istream& is);

    null_primitive& get_root() { return root_; }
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
    signal<> changed_signal_;
    null_primitive root_;
    std::unique_ptr<sg_renderer> renderer_;
    std::unique_ptr<sg_animation_key_interface> key_interface_;
    bool scene_changed_ = true;
    int32_t next_primitive_id_ = 1;
    std::set<int32_t> output_ids_;
};

} // namespace krel::sg
