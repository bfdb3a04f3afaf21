#pragma once

#include "krel/show/composer_impl.h"
#include "krel/show/container_state.h"
#include "krel/show/keyframe.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krel
{
class auto_parameter;
}

namespace krel::show
{

struct clip_parameter_descriptor;

// A parameter's name, range and editor flags, beside its default keyframe.
struct keyframe_info
{
    std::string name;
    double minimum = 0.0;
    double maximum = 0.0;
    double default_value = 0.0;
    double display_offset = 0.0;
    double display_scale = 1.0;
    bool changed = true;  // the track or its keyframes changed
    bool enabled = false; // the animation is on: only then are keyframes evaluated
    bool visible = true;  // shown in the keyframe editor
};

// A parameter's track: its default keyframe (the value at the clip's start and
// while the animation is off) and its keyframe_info.
struct keyframe_track
{
    container_keyframe keyframe;
    keyframe_info info;
};

// The loop the keyframe editor chose for a parameter.
struct animation_info
{
    int32_t loop_mode = -1;
    bool with_default_key = true;
};

// The current value of every built-in parameter, written by the evaluation.
struct parameter_values
{
    double position_x = 0.5;
    double position_y = 0.5;
    double size_x = 1.0;
    double size_y = 1.0;
    int32_t blend_mode = 1;
    double opacity = 1.0;
    bool snap_to_source = true;
    bool play_mov = false;
    bool free_run = false;
    bool frame_accurate = true;
    bool frame_blending = false;
    bool rt_splitting = false;
    bool downscale_hq = true;
    int32_t scaling_quality = 1;
    double volume = 0.0;
    double speed = 1.0;
    double value_16 = 0.0;
    double value_17 = 1.0;
    int32_t play_mode = 0;
    double rotation_x = 0.0;
    double rotation_y = 0.0;
    double angle = 0.0;
    double color_r = 1.0;
    double color_g = 1.0;
    double color_b = 1.0;
    double translate_z = 0.0;
    double perspective = 0.0;
    double brightness = 0.0;
    double contrast = 1.0;
    double gamma = 1.0;
    double hue = 0.0;
    double saturation = 1.0;
    double crop_left = 0.0;
    double crop_right = 1.0;
    double crop_bottom = 0.0;
    double crop_top = 1.0;
    double crop_soft_edge = 0.0;
    double crop_pan_x = 0.0;
    double crop_pan_y = 0.0;
    bool crop_resize = false;
    double center_x = 0.0;
    double center_y = 0.0;
};

// A point of a curve the keyframe editor computed, in frames and values.
struct keyframe_curve_point
{
    double x = 0.0;
    double y = 0.0;
    container_keyframe::handle ease_in;  // absolute point
    container_keyframe::handle ease_out; // absolute point
    bool selected = false;
    int32_t interpolation = container_keyframe::smooth;
};

// A clip: one block on a layer of the timeline. It starts at a show time,
// lasts a duration, says through its container state what it plays, animates
// its parameters with keyframe tracks, and keeps the current values of its
// built-in parameters. Held by shared ownership; main thread only.
class layer_container
{
  public:
    // Parameter id ranges.
    static constexpr int64_t all_parameters = 19;
    static constexpr int64_t fx_parameter_base = 500;
    static constexpr int64_t color_correction_base = 10'000'000;

    using keyframe_list = std::vector<std::unique_ptr<container_keyframe>>;

    layer_container();
    layer_container(const layer_container& other);
    layer_container& operator=(const layer_container& other);
    virtual ~layer_container();

    // ------------------------------------------------------------ clip
    const composer_settings& get_composer() const { return composer_; }
    composer_settings& get_composer() { return composer_; }
    const timing::time& get_start() const { return start_; }
    void set_start(const timing::time& start) { start_ = start; }
    const timing::time& get_duration() const { return duration_; }
    void set_duration(const timing::time& duration) { duration_ = duration; }
    const std::string& get_name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    bool is_selected() const { return selected_; }
    void set_selected(bool selected) { selected_ = selected; }
    int32_t get_id() const { return id_; }
    // The id, also written into the colour-correction record.
    void set_id(int32_t id);
    int64_t get_current_parameter_id() const { return current_parameter_id_; }
    void set_current_parameter_id(int64_t id) { current_parameter_id_ = id; }
    const container_state& get_state() const { return state_; }
    container_state& get_state() { return state_; }
    const parameter_values& get_parameter_values() const { return parameter_values_; }
    parameter_values& get_parameter_values() { return parameter_values_; }
    bool get_restart_flag() const { return restart_flag_; }
    void set_restart_flag(bool flag) { restart_flag_ = flag; }

    // The own name, else the media name, else a marker's label, else the
    // media mode's name.
    std::string get_display_name() const;
    // Clears the names, resets the media times unless locked, rebuilds the
    // tracks for the mode and, outside Composer, empties the composer's sources.
    void set_media_mode(int32_t mode);
    // Every layer id the clip refers to that the map holds becomes its new id.
    void remap_layer_ids(const std::map<int32_t, int32_t>& ids);
    // The clip takes its picture (or alpha) from the layer.
    bool uses_layer(int32_t layer_id) const;

    animation_info get_animation_info(int64_t id) const;
    void set_animation_info(int64_t id, const animation_info& info);
    const std::map<int64_t, animation_info>& get_animation_infos() const { return animation_infos_; }

    // ------------------------------------------------------------ tracks
    const std::map<int64_t, keyframe_track>& get_tracks() const { return default_container_keyframes_list_; }
    const std::map<int64_t, keyframe_list>& get_keyframe_lists() const { return container_keyframes_list_; }

    void reset_keyframe_tracks();
    void add_fx_parameter_track(int64_t id);
    void refresh_fx_tracks(int32_t index);
    std::vector<int64_t> add_auto_parameter_tracks(int64_t id, const auto_parameter& parameter);
    void add_missing_auto_parameter_tracks();
    void remove_parameter_track(int64_t id);
    keyframe_track* find_keyframe_track(int64_t id);
    const keyframe_track* find_keyframe_track(int64_t id) const;
    double get_default_value(int64_t id) const;
    void set_default_value(int64_t id, double value);
    void set_parameter_enabled(int64_t id, bool enabled);
    void set_parameter_visible(int64_t id, bool visible);
    bool is_parameter_enabled(int64_t id) const;
    bool is_parameter_visible(int64_t id) const;
    std::vector<int64_t> get_enabled_parameter_ids() const;
    void set_keyframes_flag(int64_t id, bool flag);
    bool is_parameter_changed(int64_t id) const;
    // Evaluates every track at a show time, in ascending id order.
    void apply_keyframes(const timing::time& time);
    void apply_keyframe_track(const keyframe_track& track, const timing::time& time);

    // ------------------------------------------------------------ keyframes
    std::vector<container_keyframe*> get_keyframes(int64_t id);
    container_keyframe* get_keyframe_at(const timing::time& t, int64_t id);
    static container_keyframe* find_keyframe_at(const keyframe_list& list, const timing::time& relative);
    container_keyframe* find_next_keyframe(const timing::time& t, int64_t id, bool filter);
    container_keyframe* find_previous_keyframe(const timing::time& t, int64_t id, bool filter);
    container_keyframe* get_nearest_keyframe(const timing::time& t, int64_t id);
    bool get_value_at(int64_t id, const timing::time& t, double& value);
    std::vector<container_keyframe*> get_selected_keyframes();
    container_keyframe* get_single_selected_keyframe();

    container_keyframe* add_keyframe(const timing::time& t, int64_t id);
    container_keyframe* put_keyframe(const container_keyframe& keyframe);
    void set_keyframe_value(int64_t id, bool create, const timing::time& t, double value);
    void set_ease_in_value(int64_t id, bool create, const timing::time& t, double value);
    void set_ease_out_value(int64_t id, bool create, const timing::time& t, double value);
    void move_selected_keyframe(const timing::time& t);
    void deselect_all_keyframes();
    void delete_unselected_keyframes(int64_t id);
    void sort_keyframes(int64_t id);
    void clear_keyframes(int64_t id);
    void shift_keyframes(int64_t id, bool later, const timing::time& offset);
    void set_keyframes_from_curve(int64_t id, const std::vector<keyframe_curve_point>& points);

  private:
    friend std::istream& layer_container_xml_read(std::istream& is, layer_container& clip);

    void set_track_from_entry(const clip_parameter_descriptor& entry);
    keyframe_list& list_of(int64_t id);
    container_keyframe* last_before(int64_t id, const timing::time& relative, bool filter);
    container_keyframe* first_after(int64_t id, const timing::time& relative, bool filter);
    void place_handles(container_keyframe& keyframe, const container_keyframe* a,
                       const container_keyframe* b);
    void copy_tracks_and_keyframes(const layer_container& other);

    composer_settings composer_;
    timing::time start_;
    timing::time duration_;
    std::string name_;
    bool selected_ = false;
    int32_t id_ = -1;
    std::map<int64_t, keyframe_track> default_container_keyframes_list_;
    std::map<int64_t, keyframe_list> container_keyframes_list_;
    std::map<int64_t, animation_info> animation_infos_;
    int64_t current_parameter_id_ = all_parameters;
    container_state state_;
    parameter_values parameter_values_;
    bool restart_flag_ = false;
};

// "<lc_v4>": start and duration as frames, the state, name, id, the keyframe
// section (default keyframes, keyframes, enabled parameters), the composer
// and the animation infos.
std::ostream& layer_container_xml_write(std::ostream& os, const layer_container& clip);
// Reads "<lc_v4>", "<lc_v3>", "<lc2>", "<layer_container>" or
// "<layer_keyframe>" into an existing clip and brings the older forms up to
// date. A stream whose next token is none of them is left where it was.
std::istream& layer_container_xml_read(std::istream& is, layer_container& clip);

} // namespace krel::show
