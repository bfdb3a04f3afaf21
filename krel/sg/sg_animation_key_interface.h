#pragma once

#include "krel/blending/blending_interface.h"
#include "krel/math/vector.h"
#include "krel/sg/scene_state_key.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krel::kglui
{
class event;
class widget;
} // namespace krel::kglui

namespace krel::sg
{

class primitive;
class scene_graph;
class sg_ui_undo;

// One primitive moving to the state a recalled scene preset gives it: devices
// (projectors, cameras, moving lights) and LED processors dim out, switch to
// their new key (and a device's preset) while dark and dim in; every other
// primitive glides to its new pose and opacity.
struct preset_transition
{
    int32_t primitive_id = -1;
    math::vector3d start_translation;
    math::vector3d start_scale{1.0, 1.0, 1.0};
    math::vector3d start_rotation; // degrees
    double start_axis_angle = 0.0;
    // Opacity, or a projector's or LED processor's output level.
    double start_level = 1.0;
    math::vector3d target_translation;
    math::vector3d target_scale{1.0, 1.0, 1.0};
    math::vector3d target_rotation;
    double target_axis_angle = 0.0;
    double target_level = 1.0;
    // Milliseconds of the system clock.
    double start_time = 0.0;
    // Seconds. The fade-out time is also the opacity duration of the other
    // primitives.
    double fade_out_time = 0.0;
    double hold_time = 0.0;
    double fade_in_time = 0.0;
    int32_t target_key_id = -1;
    int32_t target_preset = -1;
    bool applied = false;
};

// The scene's keeper of scene presets: the presets (scene state keys) with the
// current one, the scene's blending interface, and the running preset
// transitions, which the scene graph's frame update advances first.
//
// Main thread only.
class sg_animation_key_interface
{
  public:
    // One preset "Scene Preset 0", current; blending type 8 ("Static
    // Blending"), the only one offered.
    sg_animation_key_interface();

    void bind(scene_graph* sg) { sg_ = sg; }
    scene_graph* get_scene_graph() const { return sg_; }

    // A new preset with the lowest free id from 0 and the given name ("Scene
    // Preset N" when empty): a copy of the current preset's entries, else one
    // entry per primitive of the bound scene. It becomes current.
    void create_scene_preset(const std::string& name);
    // A new preset (as create_scene_preset with no name) that takes the given
    // preset's name and a copy of its entries, keeping its new id.
    void add_scene_preset(const scene_state_key& preset);
    // Destroys every preset; the current id stays.
    void clear_state_keys() { state_keys_.clear(); }
    // Null out of range.
    scene_state_key* get_state_key(int index);
    // The first preset whose id is the current id, or null.
    scene_state_key* get_current_state_key();
    std::vector<scene_state_key>& get_state_keys() { return state_keys_; }
    int32_t get_current_id() const { return current_id_; }
    void set_current_id(int32_t id) { current_id_ = id; }
    // Removes the primitive's first entry from every preset.
    void remove_key_data(int32_t sg_id);
    // Drops from every preset the entries of primitives the bound scene no
    // longer has (and those of negative ids), one entry per such record.
    void remove_stale_primitive_keys();

    blending::blending_interface& get_blending_interface() { return blending_interface_; }

    // The <spi> element. Reading replaces the presets; with none read, one is
    // made from the scene. A first token that is not <spi> leaves the
    // interface and the stream as they were. The writer ends without a line
    // feed.
    void write(std::ostream& os) const;
    void read(std::istream& is);

    // "<selection> " with the id and a blank of each selected primitive
    // (those flagged for animation in the editor's selection mode 1), then
    // "</selection>\n" and the user data in <user_data> when there is some.
    std::string selection_text(const std::string& user_data) const;
    // The editor's calibration display, else the editor's current primitive.
    primitive* get_current_primitive();
    // With real-time or static blending, rebuilds the GPU cache of the
    // current preset; with static blending every projector is marked for a
    // new mask.
    void refresh_blending();

    // --- Preset transitions -------------------------------------------------

    void add_transition(const preset_transition& transition) { transitions_.push_back(transition); }
    // Starts (or restarts) the move of a primitive to its current key, or to
    // the key and fixture preset of the record: devices and LED processors
    // on an LED key dim out, switch while dark and dim in with the given
    // times (seconds; none for cameras);
    // others glide from where they are to the current key's pose and
    // opacity. A running transition of the primitive starts again from the
    // present state.
    void add_transition(primitive* p, const sg_animation_key_data* record, double fade_out, double dark,
                        double fade_in);
    // add_transition with the interface's times, to the record or to the
    // primitive's current key (and fixture preset); nothing when a projector
    // already shows that key and preset.
    void start_key_transition(primitive* p, const sg_animation_key_data* record);
    std::vector<preset_transition>& get_transitions() { return transitions_; }
    // One step of every transition on the millisecond clock; finished ones
    // leave the list (one per finish, the first of its primitive).
    void update_transitions();
    // Makes the transition's target key current on the primitive, selects the
    // target preset in it and applies it (the view from the preset), asks for
    // a new static mask and marks the transition applied.
    void apply_preset(primitive& p, preset_transition& transition);

    // --- Actions of the key panels and preset lists ------------------------

    // Records the scene editor's undo steps of handle_event; null records none.
    void set_undo_recorder(sg_ui_undo* recorder) { undo_recorder_ = recorder; }
    // Executes an event of the key panels, the preset lists, the blending
    // settings or the preset name dialog (ids id_base_ + offset). True when
    // handled; false leaves the event to the next editor.
    bool handle_event(const kglui::event& e);

    // The first preset with the id is removed; the current one moves to the
    // preset that takes its place (the one before it at the end). A preset
    // always remains.
    void delete_scene_preset(int32_t id);
    // Swaps the preset at the index with the one above (up) or below.
    bool move_scene_preset(int index, bool up);
    // The current preset's entries in the order of the scene's primitives;
    // entries of primitives no longer in the scene are dropped.
    void sort_current_preset();
    // The current key (and fixture preset) of every primitive into the
    // preset, unless the scene is unbound or auto-save is locked.
    void update_current_preset();
    void update_preset(scene_state_key& preset);
    scene_state_key* find_scene_preset(int32_t id);
    void add_primitives_to_preset(scene_state_key* preset, const std::vector<primitive*>& primitives);
    void remove_primitives_from_preset(scene_state_key* preset, const std::vector<primitive*>& primitives);
    // The primitives below the root named by a "<selection>" text, in text
    // order, and the text of its <user_data> element.
    std::vector<primitive*> parse_selection(const std::string& text, std::string& user_data);
    // Recalls the preset: objects and nulls switch keys at once, the rest
    // move through preset transitions; the preset becomes current.
    void apply_scene_preset(int32_t id);
    void map_view_to_model(primitive* p, int32_t model_id);
    void link_view_to_model(primitive* p, int32_t model_id);
    void clear_calibration_points(primitive* p);
    // The "calibration preset" clipboard record of the current device's key.
    void copy_calibration_preset(const kglui::event& e);
    // Replaces (i 1) or merges into (i 2) the current device's key from the
    // record's text in sd; the text is outside input: whatever it claims,
    // nothing beyond what it holds is read.
    void paste_calibration_preset(const kglui::event& e);
    // The text of the clipboard's calibration record, empty when the
    // clipboard holds another record or none; what the paste box carries.
    static std::string get_clipboard_calibration_text();
    int32_t get_model_selection_id() const { return model_selection_id_; }
    bool is_paste_box_requested() const { return paste_box_requested_; }

    // --- Key panels ----------------------------------------------------------

    // The "Properties" widget with the key sliders, "Add Key", "Locked Key"
    // and the key list; the caller places it.
    kglui::widget* build_key_panel();
    // The "Add Preset..." dialog, built on first use, shown or hidden,
    // carrying the selection text and centred on the mouse.
    void show_preset_name_dialog(bool visible, const std::string& selection);

    std::string new_preset_name_;
    double pfod_ = 0.0; // preset fade-out, seconds
    double pfid_ = 0.0; // preset fade-in
    double pbd_ = 0.0;  // dark time between them
    int32_t id_base_ = -1;
    int32_t editor_id_base_ = -1;
    int32_t caci_ = 0;
    bool auto_save_locked_ = false;

  private:
    scene_graph* sg_ = nullptr;
    int32_t current_id_ = -1;
    std::vector<scene_state_key> state_keys_;
    blending::blending_interface blending_interface_;
    double last_update_ms_ = -1.0;
    std::vector<preset_transition> transitions_;
    sg_ui_undo* undo_recorder_ = nullptr;
    int32_t model_selection_id_ = -1;
    bool paste_box_requested_ = false;

    bool handle_interface_event(const kglui::event& e);
    bool handle_primitive_event(const kglui::event& e, primitive& p, bool first, const std::string& user_data);
    bool handle_blending_event(const kglui::event& e, primitive& p, bool& found);
    void show_paste_box(const kglui::event& e);
    void reset_blending_masks();
};

} // namespace krel::sg
