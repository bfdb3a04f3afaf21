#pragma once

#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/math/quad.h"
#include "krel/noncopyable.h"
#include "krel/show/layer_impl.h"
#include "krel/show/time_engine.h"
#include "krel/show/time_region.h"
#include "krel/timing/time.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krel::show
{

class show_data;
class sub_sequence;
namespace type
{
class time_code_data;
}

// The show runtime's actions when a chased time code starts running or stops
// (unset: nothing happens).
using chase_callback = std::function<void(sub_sequence&)>;
void set_time_code_auto_play_callback(chase_callback callback);
void set_time_code_auto_pause_callback(chase_callback callback);

// A sub-sequence of a sequence: the timeline of one screen (screen id -1:
// the free sub-sequence). It owns its layers (index 0 the header layer, a
// layer whose one clip is the header clip of media mode 14), its regions,
// kept sorted by start (region ids come from its own counter), its render
// targets and a clock of its own for when it runs independently of the show
// clock. Main thread only.
class sub_sequence : public noncopyable
{
  public:
    // Region boundary modes: IN points only, or IN and OUT points.
    enum region_boundary_mode : int32_t
    {
        boundary_in_points = 1,
        boundary_in_and_out_points = 2,
    };

    // Empty name, id -1, free screen, no settings, no layer (proxies).
    sub_sequence();
    // A sub-sequence of a screen with its header layer; its own clock stands
    // still until it is told to run.
    sub_sequence(std::string name, int32_t id, int32_t screen_id, show_data* settings = nullptr);
    // A copy of the layers and regions with new layer, clip and region ids;
    // the first layer is current.
    sub_sequence(std::string name, int32_t id, int32_t screen_id,
                 const std::vector<std::unique_ptr<layer>>& layers, const std::vector<time_region>& regions,
                 show_data* settings);
    virtual ~sub_sequence();

    // ------------------------------------------------------------ settings
    const std::string& get_name() const { return name_; }
    // The first layer (the header layer) takes the name too.
    void set_name(const std::string& name);
    int32_t get_id() const { return id_; }
    void set_id(int32_t id) { id_ = id; }
    int32_t get_screen_id() const { return screen_id_; }
    void set_screen_id(int32_t id) { screen_id_ = id; }
    show_data* get_settings() const { return settings_; }
    void set_layer_name_prefix(std::string prefix, int32_t number_start)
    {
        layer_name_prefix_ = std::move(prefix);
        layer_number_start_ = number_start;
    }
    bool is_enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }
    bool is_visible() const { return visible_; }
    void set_visible(bool visible) { visible_ = visible; }
    bool is_minimized() const { return minimized_; }
    void set_minimized(bool minimized) { minimized_ = minimized; }
    bool has_screen_output() const { return screen_output_; }
    void set_screen_output(bool output) { screen_output_ = output; }
    int32_t get_linked_id() const { return linked_id_; }
    // -1 also clears the link state.
    void set_linked_id(int32_t id);
    double get_link_value() const { return link_value_; }
    void set_link_value(double value) { link_value_ = value; }
    bool is_independent() const { return ite_; }
    void set_independent(bool independent) { ite_ = independent; }
    bool is_itc_enabled() const { return itc_enable_; }
    void set_itc_enabled(bool enabled) { itc_enable_ = enabled; }
    int32_t get_itc_id() const { return itc_id_; }
    void set_itc_id(int32_t id) { itc_id_ = id; }
    bool get_itc_aplay() const { return itc_aplay_; }
    void set_itc_aplay(bool value) { itc_aplay_ = value; }
    bool get_itc_apause() const { return itc_apause_; }
    void set_itc_apause(bool value) { itc_apause_ = value; }
    int32_t get_dmx_fix_id() const { return dmx_fix_id_; }
    void set_dmx_fix_id(int32_t id) { dmx_fix_id_ = id; }
    const std::string& get_media_pattern() const { return media_pattern_; }
    void set_media_pattern(std::string pattern) { media_pattern_ = std::move(pattern); }
    int32_t get_output_texture_key() const { return output_texture_key_; }
    void set_output_texture_key(int32_t key) { output_texture_key_ = key; }
    // The time-code chase's counters and last time code.
    std::array<int32_t, 2>& get_chase_counters() { return chase_counters_; }
    int64_t get_last_time_code() const { return last_time_code_; }
    void set_last_time_code(int64_t value) { last_time_code_ = value; }
    // One step of following the linked time-code source at the engine clock
    // reading now_ms (0: the clock now): re-bases the own clock when it
    // drifted further than the show allows (jumps and standstills are not
    // followed), and starts or pauses it after five reads of a running or a
    // standing time code.
    void chase_time_code(const std::shared_ptr<type::time_code_data>& data, int64_t now_ms = 0);
    // The own clock's speed.
    double get_speed() const;
    double get_runtime_number() const { return runtime_number_; }
    void set_runtime_number(double value) { runtime_number_ = value; }
    int64_t get_runtime_value() const { return runtime_value_; }
    void set_runtime_value(int64_t value) { runtime_value_ = value; }

    // Render targets and screen geometry of the show runtime.
    gl::texture_rectangle& get_output_texture() { return output_texture_; }
    gl::texture_rectangle& get_aux_texture() { return aux_texture_; }
    std::map<int32_t, gl::texture_rectangle>& get_keyed_textures() { return keyed_textures_; }
    gl::framebuffer& get_framebuffer() { return framebuffer_; }
    const math::quad& get_canvas_quad() const { return canvas_quad_; }
    // The canvas quad and every layer's quad.
    void set_quad(const math::quad& q);
    std::pair<int64_t, int64_t> get_resolution() const { return resolution_; }
    void set_resolution(int64_t width, int64_t height) { resolution_ = {width, height}; }

    // ------------------------------------------------------------ compositing
    // The canvas of this frame (or, with an output key of 0 or more, that
    // output's canvas): every active layer renders its content, then the
    // layers are composited in order over the input picture, and the first
    // layer may post-process the composite. `free` is the sequence's free
    // sub-sequence (searched for source layers); `skip` forces an empty
    // canvas; `format` is the canvas' internal format.
    void render(const timing::time& t, bool controller_rendering, int32_t width, int32_t height, double speed,
                const gl::texture_rectangle* input, sub_sequence* free, bool skip, unsigned format);
    // Mixes the canvas with the other side's picture of a cross-fade:
    // (1 - x) x other + x x own, at the other picture's size and format; at
    // x 0 the canvas becomes a copy of it; below 0 nothing happens.
    void cross_fade(const gl::texture_rectangle& cross_tex, double x);
    // The canvas size on a controller: about 0.3 megapixels at the aspect of
    // width x height, the width a multiple of 8 and the height even; sizes
    // already below that stay.
    static std::pair<int32_t, int32_t> controller_canvas_size(int32_t width, int32_t height);

    // ------------------------------------------------------------ layers
    std::vector<std::unique_ptr<layer>>& get_layers() { return layers_; }
    const std::vector<std::unique_ptr<layer>>& get_layers() const { return layers_; }
    size_t get_num_layers() const { return layers_.size(); }
    size_t get_num_regions() const { return regions_.size(); }
    int32_t get_current_layer_id() const { return current_layer_id_; }
    void set_current_layer_id(int32_t id) { current_layer_id_ = id; }
    // The layer whose id is the current layer id; null when none.
    layer* get_current_layer() const;
    // The first layer holding a clip with the clip's id; null when none.
    layer* find_layer_of_container(const std::shared_ptr<layer_container>& clip) const;
    // The index of the layer; -1 when it is not one of this sub-sequence's.
    int32_t get_layer_index(int32_t layer_id) const;

    // A layer named after the sub-sequence holding one header clip at 0;
    // nothing when there are layers.
    void create_header_layer();
    // A new layer "<base> <n>" after the layer with the id (at the end when
    // none has it): base and n are the name and the count of layers, or the
    // layer name prefix and count + start - 1.
    layer* insert_layer(int32_t after_layer_id, bool make_current);
    // A copy of the layer with copies of its clips, before the index (at the
    // end for -1 or an index past the last); with new_ids it takes a new
    // layer id and its clips new clip ids.
    virtual layer* insert_layer_copy(const layer& source, int32_t index, bool new_ids, bool make_current);
    // False for the header layer (index 0) and indexes out of range. The
    // layer now at the index, else the one before it, becomes current.
    bool remove_layer(int32_t index);
    // Moves (or with copy, copies as "Copy of <name>" with new ids) the layer
    // at from to the insertion position to (counted before the move).
    layer* move_layer(int32_t from, int32_t to, bool copy);

    // ------------------------------------------------------------ clips
    // The first clip with the id over the layers in order; empty when none.
    std::shared_ptr<layer_container> find_container_by_id(int32_t id) const;
    // Each layer's selected clips, in layer and clip order.
    std::vector<std::shared_ptr<layer_container>> get_selected_containers() const;
    // The selected clip when exactly one is selected.
    std::shared_ptr<layer_container> get_single_selected_container() const;
    void deselect_all_containers();
    // Selects alone the next (previous) clip of the current layer.
    void select_next_container(const timing::time& t);
    void select_previous_container(const timing::time& t);
    // A copy of the clip with a new id on the layer; empty for no such
    // layer, a header layer or a locked layer (then no id is taken).
    std::shared_ptr<layer_container> add_container_copy(int32_t layer_id, const layer_container& clip);
    // A new clip of the mode at the start on the layer, with the mode's
    // default length; the same refusals.
    std::shared_ptr<layer_container> create_container(int32_t layer_id, const timing::time& start,
                                                      int32_t mode);
    // A header clip keeps its mode. An FX Stack clip from the third layer on
    // takes the layer before its own as both sources.
    void set_container_media_mode(int32_t clip_id, int32_t mode);
    void set_container_media_name(int32_t clip_id, const std::string& name, bool update_duration);
    // Every clip takes its sources only from layers before its own.
    void validate_source_layers();

    // ------------------------------------------------------------ state and clock
    // Takes every member of the other sub-sequence, its clock, its layers
    // (handed over layer by layer so that playback goes on) and its regions.
    void copy_state_from(sub_sequence& other);
    // The same without the regions, the time-code fields and the runtime
    // values, sharing the other's clips; a copy_state_from when the layer
    // counts differ. Nothing for null.
    void sync_from(sub_sequence* other);
    // The own clock at the time, from now.
    void set_clock_time(const timing::time& t);
    // The header clip's mlp flag.
    bool get_ppr() const;
    void set_ppr(bool flag);
    // Stops every layer's source (players closed, effects stopped, Scheduler
    // playlists stopped); no layer has a current clip afterwards.
    void stop();

    // The clock it runs on when independent (ite).
    time_engine& get_clock() { return *clock_; }
    const time_engine& get_clock() const { return *clock_; }

    // ------------------------------------------------------------ regions
    // A region "region <id>" from start to end (2 minutes when the end is not
    // after the start), placed by insert_region; returns its id.
    int32_t add_region(const timing::time& start, const timing::time& end, bool make_current);
    // A copy of the region (with a new id when asked), placed by insert_region.
    int32_t add_region_copy(const time_region& region, bool new_id, bool make_current);
    // Appends the region after moving its start past every region that holds
    // its IN or its OUT frame; the list is sorted again.
    void insert_region(time_region region, bool make_current);
    // 1 when a region had the id (the others keep their order), else 0; the
    // current region id is left as it is.
    int32_t remove_region(int32_t id);
    time_region* find_region(int32_t id);
    time_region* get_current_region();
    // Taken when the list is empty or a region has the id.
    void set_current_region(int32_t id);
    // The first region holding the time's frame becomes current; on its OUT
    // frame the next region wins when it starts exactly there.
    void set_current_region_at(const timing::time& time);

    // Edits by whole frames of the region's own times; a null region changes
    // nothing but the list is sorted again.
    void move_region(int64_t start_frame, time_region* region);
    void set_region_duration(int64_t frames, time_region* region);
    void set_region_in_point(int64_t frame, time_region* region);
    void set_region_out_point(int64_t frame, time_region* region);

    // The next (previous) IN point, or in mode 2 IN or OUT point, from the
    // time plus (minus) the margin.
    timing::time next_region_boundary(const timing::time& margin, const timing::time& time,
                                      int32_t mode) const;
    timing::time previous_region_boundary(const timing::time& margin, const timing::time& time,
                                          int32_t mode) const;

    const std::vector<time_region>& get_regions() const { return regions_; }
    std::vector<time_region>& get_regions() { return regions_; }
    void sort_regions();
    int32_t get_current_region_id() const { return current_region_id_; }
    int32_t get_next_region_id() const { return next_generate_region_id_; }
    void set_next_region_id(int32_t id) { next_generate_region_id_ = id; }

    // The show clock's current time, which a boundary search past the last
    // region answers; without one the settings' clock, else the given time.
    void set_show_time_source(std::function<timing::time()> source) { show_time_ = std::move(source); }

    // ------------------------------------------------------------ clip editing
    // Every operation taking a clip list reads an empty list as the selected
    // clips, skips header clips (move_containers: clips of a header layer)
    // and, the fades aside, clips that are not on this sub-sequence's
    // layers. A clip whose start changes is sorted into its layer again.
    using clip_list = std::vector<std::shared_ptr<layer_container>>;
    // Moves the clips by x frames and k layers (clamped at 0), or copies
    // them with new ids (not clamped); the ids in list order.
    std::vector<int32_t> move_containers(double frames, int32_t layer_offset, bool copy, clip_list clips,
                                         bool select_copies);
    // A new layer below each layer of the clips, holding copies of them.
    void duplicate_containers_to_new_layers(clip_list clips, bool make_current);
    // Fade times (seconds) from the clip's start (end) to the time.
    void set_fade_in_at(const timing::time& t, clip_list clips);
    void set_fade_out_at(const timing::time& t, clip_list clips);
    void set_containers_start(const timing::time& t, clip_list clips);
    // Moves each clip with an end so that it ends at the time (not before 0).
    void align_containers_end(const timing::time& t, clip_list clips);
    // Mode 0 lengthens by x frames (an endless clip with x < 0 ends x frames
    // before the reference); mode 1 moves the start by x frames keeping the
    // end.
    void trim_containers(double frames, int32_t mode, const timing::time& reference, clip_list clips);
    // The IN (OUT) point to the time (less the fade-in, plus the fade-out,
    // with the flag); clips with a locked duration are left alone.
    void trim_containers_in_to(const timing::time& t, bool include_fade, clip_list clips);
    void trim_containers_out_to(const timing::time& t, bool include_fade, clip_list clips);

  private:
    friend std::istream& operator>>(std::istream& is, sub_sequence& target);

    int32_t take_region_id();
    // The own clock takes the other clock's rate, time and speed.
    void copy_clock_from(const sub_sequence& other);
    void copy_scalars_from(const sub_sequence& other, bool with_number_start_and_key);
    // Makes a layer of the sub-sequence named and set up like its others.
    std::unique_ptr<layer> make_layer(std::string name) const;
    std::string next_layer_name() const;

    std::string name_;
    std::string layer_name_prefix_;
    int32_t layer_number_start_ = 1;
    int32_t id_ = -1;
    int32_t screen_id_ = -1;
    std::vector<std::unique_ptr<layer>> layers_;
    std::vector<time_region> regions_;
    int32_t current_layer_id_ = -1;
    int32_t current_region_id_ = -1;
    bool enabled_ = true;
    bool visible_ = true;
    bool minimized_ = false;
    bool screen_output_ = true;
    int32_t output_texture_key_ = -1;
    std::map<int32_t, gl::texture_rectangle> keyed_textures_;
    double runtime_number_ = 0.0;
    gl::texture_rectangle output_texture_{true};
    gl::texture_rectangle aux_texture_{true};
    double link_value_ = 0.0;
    gl::framebuffer framebuffer_{0, true};
    math::quad canvas_quad_;
    std::pair<int64_t, int64_t> resolution_{0, 0};
    int32_t linked_id_ = -1;
    bool ite_ = false;
    std::unique_ptr<time_engine> clock_;
    bool itc_enable_ = false;
    int32_t itc_id_ = -1;
    bool itc_aplay_ = false;
    bool itc_apause_ = false;
    std::array<int32_t, 2> chase_counters_{0, 0};
    int32_t dmx_fix_id_ = -1;
    int64_t runtime_value_ = 0;
    int64_t last_time_code_ = 0;
    int32_t next_generate_region_id_ = 1;
    show_data* settings_ = nullptr;
    std::string media_pattern_;
    std::function<timing::time()> show_time_;
};

// A sub-sequence that mirrors another for a sequence proxy, with the window
// of a cross-fade: start, length, the millisecond tick it began and whether
// it runs.
class sub_sequence_proxy : public sub_sequence
{
  public:
    sub_sequence_proxy() = default;

    // elapsed / length while the window runs (0 to 1); once it is over, a
    // running window is reset (the own clock stopped and the sub-sequence
    // stopped) and -1 is returned.
    double get_cross_fade_progress();
    // Whether the window is within its length now; a window that is over is
    // reset as above.
    bool check_cross_fade();

    timing::time cross_fade_start;
    timing::time cross_fade_length;
    int64_t cross_fade_start_ms = 0;
    bool cross_fade_running = false;

  private:
    void end_cross_fade();
};

// "<sequence>": the sub-sequence's settings, its regions and its layers.
std::ostream& operator<<(std::ostream& os, const sub_sequence& source);
// Reads "<sequence>" into an existing sub-sequence (layers in place, surplus
// layers but the first removed, regions replaced). A stream whose next token
// is not "<sequence>" is left where it was.
std::istream& operator>>(std::istream& is, sub_sequence& target);

} // namespace krel::show
