#pragma once

#include "krel/gl/splines/warp_impl.h"
#include "krel/math/vector.h"
#include "krel/sg/primitive_key_list.h"
#include "krel/sg/timed_transition.h"
#include "krel/sg/view_control.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace krel::sg
{

// The key of projectors, cameras and moving lights: their stored views with
// their calibrations, fixture presets, the fixture-tracking settings the
// editor's tracking reads, and the output warp (the twister).
class projector_animation_key : public primitive_animation_key
{
  public:
    // One default view, current; no fixture preset; a 6 x 6 warp.
    projector_animation_key(std::string key_name, int32_t key_id);

    int32_t type() const override { return 1; }
    std::unique_ptr<primitive_animation_key> clone() const override;
    // A projector key copies every field, both view lists, the presets, the
    // cross-fade and the warp (whose grid is then recomputed); another key
    // class gives its base fields only.
    void assign(const primitive_animation_key& other) override;

    // The view at cur_vc_, or null.
    view_control* get_current_view_control();
    const view_control* get_current_view_control() const;
    // The preset at cur_fd_, else the current view's key data, else null.
    fix_data* get_current_key_data();
    const fix_data* get_current_key_data() const;
    fix_data* get_fixture_preset(int index);
    // A preset with the lowest free id from 1, copied from the current key
    // data, named "Preset N"; it becomes current.
    fix_data& add_fixture_preset();
    view_control& add_view_control();
    void append_view_control(const view_control& view);
    // The first view whose reference object is the primitive, or null.
    view_control* find_view_control(int32_t primitive_id);
    int view_control_count() const { return static_cast<int>(views.size()); }
    // Drops the views of the primitive, keeping at least one view.
    void remove_view_controls_of(int32_t primitive_id);
    void set_fixture_id(int32_t id);
    // The current key data's linked ids (without blockers unless asked); with
    // no key data, every view's, the last view's first.
    std::vector<int32_t> get_linked_ids(bool include_blockers) const;
    // Drops the primitive from the views and presets.
    void remove_primitive_references(int32_t primitive_id);

    // --- Edits of the key panels -------------------------------------------

    // Removes the view at the index and clamps cur_vc_; the key keeps at
    // least one view (a default one, then current).
    void remove_view_control(int index);
    // Swaps the view with the one above (up) or below, moving cur_vc_ one
    // step the same way; false, with no change, outside the list or at its
    // ends.
    bool swap_view_controls(int index, bool up);
    // Removes the fixture preset at the index; cur_fd_ steps back by one in
    // every case.
    void remove_fixture_preset(int index);
    bool swap_fixture_presets(int index, bool up);
    // Edits of the current key data's links; nothing without key data.
    void remove_linked_id(int32_t id);
    // Rebuilds the links in the order of the ids, each keeping its blocker
    // flag; ids without a link are dropped.
    void set_linked_order(const std::vector<int32_t>& ids);
    // The key data (null: the current one) takes the current view's
    // calibrated pose and its error.
    void store_view_pose(fix_data* data);
    // The current key data's pose back to the identity, and the current
    // view's calibration with it.
    void reset_preset_pose();
    // Links the id to the current view when it is the view's reference.
    void link_reference_id(int32_t id);

    // The <pak> element; a first token that is not <pak> is put back and the
    // key is unchanged. Reading empties the views and presets first.
    void read(std::istream& is);
    void write(std::ostream& os) const;

    int32_t cur_vc_ = 0;
    int32_t cur_fd_ = -1;
    int32_t fix_id = -1;
    bool fix_rt_calib = false;
    int32_t fix_track_mode = 1;
    int32_t fix_screen_id = -1;
    int32_t fix_hal_id = -1;
    bool fix_st_enable = false;
    double fix_target_diameter = 0.0;
    double fix_target_vertical_dampening = 0.0;
    double fix_target_min_distance_tracking = 0.0;
    double fix_flip_fade_angle = 20.0;
    bool fix_flip_quick_tilt = true;
    bool fix_fade_input_dimmer = false;
    double fix_flip_fade_time = 0.0;
    double fix_flip_ease_in = 0.0;
    double fix_flip_ease_out = 0.0;
    double fix_block_in = 0.0;
    double fix_block_out = 0.0;
    double blob_dist = 0.0;
    double blob_time = 0.0;
    double blob_diam = 0.0;
    double track_fade = 0.0;
    double tracker_lost_fade_in = 0.0;
    double tracker_lost_fade_out = 0.0;
    math::vector3d fix_center;
    math::vector3d fix_direction;
    math::vector3d fix_up_vector;
    math::vector2d fix_pt;
    math::vector3d fix_to;
    std::vector<fix_data> fixture_presets;
    std::vector<view_control> views;
    // Not persisted: the views drawn while the cross-fade from them runs.
    std::vector<view_control> previous_views;
    timed_transition view_crossfade{0.0};
    gl::splines::warp twister;
};

} // namespace krel::sg
