#pragma once

#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/math/quad.h"
#include "krel/noncopyable.h"
#include "krel/show/layer_container_impl.h"
#include "krel/show/preload_container.h"
#include "krel/timing/time.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace krel::media
{
class player;
}

namespace krel::show
{

class show_data;
class sequence;
class sequence_interface;
class sub_sequence;

// One track of a sub-sequence: its clips in start order, its own settings
// (name, id, lock, visibility, hidden flag, opacity) and the machinery that
// plays the clip under the playhead: three media players (the current clip,
// the previous clip during a cross mix, a preloaded clip), a layer clock,
// render textures and a preload slot. Clips are shared with the editors, the
// undo records and other layers. Main thread only.
class layer : public noncopyable
{
  public:
    // Marks the copy-like constructor.
    struct copy_of
    {
    };

    explicit layer(show_data* settings = nullptr);
    explicit layer(std::string name, show_data* settings = nullptr);
    // Same name, id, visibility, hidden flag, opacity and settings, unlocked,
    // no current clip, and a fresh copy of every clip (no clip is shared);
    // new players, textures, clock and preload slot.
    layer(copy_of, const layer& other);
    // Waits for the preload slot before the players go.
    virtual ~layer();

    // ------------------------------------------------------------ settings
    int32_t get_id() const { return id_; }
    void set_id(int32_t id) { id_ = id; }
    const std::string& get_name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    bool is_locked() const { return lock_; }
    void set_locked(bool locked) { lock_ = locked; }
    bool is_visible() const { return visible_; }
    void set_visible(bool visible) { visible_ = visible; }
    bool is_hidden() const { return hidden_; }
    void set_hidden(bool hidden) { hidden_ = hidden; }
    double get_alpha() const { return alpha_; }
    void set_alpha(double alpha) { alpha_ = alpha; }
    show_data* get_settings() const { return settings_; }
    void set_settings(show_data* settings) { settings_ = settings; }

    // ------------------------------------------------------------ clips
    std::vector<std::shared_ptr<layer_container>>& get_containers() { return containers_; }
    const std::vector<std::shared_ptr<layer_container>>& get_containers() const { return containers_; }
    // Appends the clip (shared) and sorts.
    void add_container(std::shared_ptr<layer_container> clip);
    // Appends a fresh copy of the clip and sorts.
    void add_container_copy(const layer_container& clip);
    // Erases the first clip with the id; the others keep their order.
    void remove_container(int32_t id);
    // A clip with the same id is in the list.
    bool contains_container(const std::shared_ptr<layer_container>& clip) const;
    // The first clip with the id; empty when none.
    std::shared_ptr<layer_container> find_container(int32_t id) const;
    // The clip the timeline shows at t: the last one starting at or before
    // t, when t is within its end (inclusive) or it has no duration. A
    // later-starting clip cuts off the clips before it.
    std::shared_ptr<layer_container> find_container_at(const timing::time& t) const;
    // An exchange sort by start frame: clip j goes before clip i (i < j) when
    // its start frame is smaller. A list already in order is left in one pass.
    void sort_containers();
    void deselect_all_containers();

    // ------------------------------------------------------------ current clip
    int32_t get_current_container_id() const { return current_container_id_; }
    void set_current_container_id(int32_t id) { current_container_id_ = id; }
    int32_t get_previous_container_id() const { return previous_container_id_; }
    int32_t get_current_container_index() const { return current_container_index_; }
    // The clip of the current id: the one at the playback index when it
    // carries that id (ids are unique in a layer), else the first with it.
    std::shared_ptr<layer_container> get_current_container() const;
    // The current clip's FX sources (fs1, fs2); -1 without a current clip.
    int32_t get_current_fx_source_1() const;
    int32_t get_current_fx_source_2() const;
    // A current clip that is not an Empty Clip.
    bool has_current_content() const;
    // A header layer: its one clip is the header clip.
    bool is_single_layer_clip() const;
    // The open player's current frame; -1 when nothing is open.
    int64_t get_player_value(bool raw) const;
    // The open player's position in ms; -1 when nothing is open.
    int64_t get_media_time_ms(bool raw) const;
    // The show runs free, or the current clip does.
    bool is_free_run() const;

    // Hands the playing state of the other layer (which stays a valid layer)
    // to this one, so that playback goes on without a restart.
    void take_over(layer& other);

    // ------------------------------------------------------------ per frame
    // Chooses the clip under t: exclusive end, a clip without duration lasts
    // until the show's maximum time, and of two overlapping clips the
    // later-starting one wins. A change of clip switches sources.
    void update(const timing::time& t, bool force);
    // Starts, restarts or refreshes the current clip's source (active layers).
    void update_current_container();
    // Stops the current clip's source (inactive layers); the clip stays current.
    void deactivate();

    // Opens the current clip's media in the player; false when it cannot.
    bool load_current_media();
    // The per-frame refresh of the current media clip's player.
    void refresh_media_file();
    // In/out frames, play mode, speed and the timeline sync of the player.
    void apply_playback(double global_speed);
    // The media frame the current media clip should show at the layer's
    // time; 0 without a media clip with an open player.
    double get_expected_media_frame() const;
    void close_media_files();
    void release_textures();
    void update_auto_fade(layer_container* clip);
    void rotate_playlist_media();
    // Closes the players whose media the library reserves.
    void release_reserved_media();

    // The layer clock in ms, for free-running, Composition and Scheduler clips.
    int64_t get_clock_ms() const;
    int64_t set_clock_time(int64_t ms);
    void pause_clock();
    void resume_clock();
    bool is_clock_paused() const { return clock_paused_; }

    // The time inside the nested composition of a current Composition clip;
    // zero otherwise.
    timing::time get_composition_time(const timing::time& show_time,
                                      const timing::time& default_duration) const;

    // ------------------------------------------------------------ runtime state
    bool is_active() const { return active_; }
    void set_active(bool active) { active_ = active; }
    const timing::time& get_clock_time() const { return clock_time_; }
    double get_playback_speed() const { return playback_speed_; }
    void set_playback_speed(double speed) { playback_speed_ = speed; }
    double get_crossfade_gain() const { return crossfade_gain_; }
    void set_crossfade_gain(double gain) { crossfade_gain_ = gain; }
    int32_t get_seek_container_id() const { return seek_container_id_; }
    int64_t get_seek_frame() const { return seek_frame_; }
    int64_t get_cross_start_ms() const { return cross_start_ms_; }
    int64_t get_rotation_start_ms() const { return rotation_start_ms_; }
    const std::shared_ptr<layer_container>& get_cross_container() const { return cross_container_; }
    bool is_texture_ready() const { return texture_ready_; }
    void set_texture_ready(bool ready) { texture_ready_ = ready; }
    bool is_first_update_pending() const { return first_update_pending_; }
    media::player* get_media_file() const { return media_file_.get(); }
    media::player* get_cross_media_file() const { return cross_media_file_.get(); }
    media::player* get_preload_media_file() const { return preload_media_file_.get(); }
    preload_container& get_preload() { return preload_; }
    // The render target of the layer's clip.
    gl::texture_rectangle& get_output_texture() { return render_textures_[0]; }
    std::array<gl::texture_rectangle, 4>& get_render_textures() { return render_textures_; }
    gl::framebuffer& get_framebuffer() { return framebuffer_; }
    const math::quad& get_quad() const { return quad_; }
    void set_quad(const math::quad& q) { quad_ = q; }
    // ------------------------------------------------------------ compositing
    // Full width, full height, region width, region height, region x and y
    // (all zero: no region); cleared by the sub-sequence before the content.
    std::array<int32_t, 6>& get_region_record() { return region_; }
    // The texture already holds the finished picture (a dissolve): it is
    // drawn as it is, without opacity, blend mode or transform.
    bool is_mixed() const { return mix_; }
    void set_mixed(bool mixed) { mix_ = mixed; }

    // Draws the clip's picture into the bound target (width x height pixels,
    // 1 x 1 in canvas units) with its opacity, fades, the layer's alpha, the
    // master alpha, its blend mode (when asked) and its transform; a second
    // copy at x + 1 when the canvas wraps. `source` stands in for the
    // picture of a canvas-input clip; `ready` is read and may be cleared.
    void draw_clip(layer_container* clip, media::player* player, int32_t width, int32_t height, bool wrap,
                   const gl::texture_rectangle* source, const gl::texture_rectangle* mask,
                   double master_alpha, bool& ready, gl::texture_rectangle& picture, bool apply_blend_mode);
    // Drops the transform effect all layers draw through (with the GL
    // context that made it current, before it goes).
    static void release_shared_effects();
    // Composites the layer: its mixed texture as it is, else its current
    // clip through draw_clip.
    void render(int32_t width, int32_t height, bool wrap, const gl::texture_rectangle* source,
                const gl::texture_rectangle* mask, double master_alpha);
    // Renders the current clip's content into the layer texture for this
    // frame (width x height: the canvas the layer is composited into).
    void render_content(int32_t width, int32_t height, double speed, const gl::texture_rectangle* source_1,
                        const gl::texture_rectangle* source_2, int32_t screen_id, const math::quad& quad);
    // Tells the player's decoder which part of the frame the canvas shows.
    void update_decoder_region(const math::quad& quad);
    // The layers a Composer clip of this layer may composite, set by its
    // sub-sequence before each render_content; they outlive that call.
    void set_composer_layers(std::vector<layer*> layers) { composer_layers_ = std::move(layers); }
    const std::vector<layer*>& get_composer_layers() const { return composer_layers_; }
    // A Composer clip's picture into the bound target of width x height:
    // its entries' layers composited in order.
    void render_composer(const composer_settings& composer, int32_t width, int32_t height, const math::quad& quad);
    // Sizes the layer texture to width x height, binds it with a matching
    // viewport, a unit projection and a cleared target, and runs draw.
    void draw_into_texture(int32_t width, int32_t height, const std::function<void()>& draw);
    // The outgoing player's level when the running dissolve started.
    double get_dissolve_out_level() const { return dissolve_out_level_; }

    // The resolution of the sub-sequence's screen, set every frame.
    std::pair<double, double> get_resolution() const { return resolution_; }
    void set_resolution(double width, double height) { resolution_ = {width, height}; }

  private:
    friend std::istream& layer_xml_read(std::istream& is, layer& target);

    // Closes a player that has a file and tells the library the file is no
    // longer used by it.
    static void close_player(media::player& player);
    // The show clock's speed (0 without settings).
    double show_speed() const;
    timing::time max_show_time() const;
    bool global_free_run() const;
    // The switch to a newly chosen clip: the old clip's source stops, a Cue fires.
    void switch_to(const std::shared_ptr<layer_container>& chosen);

    std::vector<std::shared_ptr<layer_container>> containers_;
    std::string name_ = "no name";
    int32_t id_ = -1;
    int32_t current_container_id_ = -1;
    int32_t previous_container_id_ = -1;
    int32_t current_container_index_ = -1;
    bool lock_ = false;
    bool visible_ = true;
    bool hidden_ = false;
    std::unique_ptr<media::player> media_file_;
    std::array<gl::texture_rectangle, 4> render_textures_{
        gl::texture_rectangle(true), gl::texture_rectangle(true), gl::texture_rectangle(true),
        gl::texture_rectangle(true)};
    double playback_speed_ = 0.0;
    double alpha_ = 1.0;
    double crossfade_gain_ = 1.0;
    int32_t seek_container_id_ = -1;
    int64_t seek_frame_ = 0;
    int64_t cross_start_ms_ = 0;
    int64_t rotation_start_ms_ = 0;
    std::unique_ptr<media::player> cross_media_file_;
    std::shared_ptr<layer_container> cross_container_;
    std::unique_ptr<media::player> preload_media_file_;
    int64_t clock_offset_ms_ = 0;
    int64_t paused_clock_ms_ = 0;
    preload_container preload_;
    timing::time clock_time_;
    double last_refresh_ms_ = 0.0;
    // When render_content last ran (precise milliseconds; 0 before the
    // first): effect stacks advance by the time between two.
    double previous_render_ms_ = 0.0;
    std::vector<layer*> composer_layers_;
    bool texture_ready_ = false;
    bool first_update_pending_ = true;
    bool active_ = true;
    bool clock_paused_ = false;
    show_data* settings_ = nullptr;
    gl::framebuffer framebuffer_{0, true};
    math::quad quad_;
    std::pair<double, double> resolution_{0.0, 0.0};
    std::array<int32_t, 6> region_{};
    bool mix_ = false;
    // The dissolve whose outgoing level was taken (its start), and that level.
    int64_t dissolve_level_start_ms_ = -1;
    double dissolve_out_level_ = 0.0;
};

// The first layer with the id in the first sub-sequence, else in the second
// when one is given; null when none.
layer* find_layer_by_id(const sub_sequence* first, int32_t id, const sub_sequence* second = nullptr);
// The first sub-sequence with the id over the sequences and their
// sub-sequences in order; null when none.
sub_sequence* find_sub_sequence_by_id(const std::vector<sequence*>& sequences, int32_t id);

// A 2 x 2 rotation [cos a, -sin a; sin a, cos a], row by row.
std::array<double, 4> make_rotation_matrix(double angle);

// The time stamp clip edit events carry: " </time> " and the current time
// as a "<time>" element, then " </media_time> " and the current layer's media
// time when the selected clip of the current sequence is a media clip.
std::string make_edit_time_payload(const sequence_interface& sequences);

// "<layer>": name, id, lock, visibility, hidden flag, opacity and the clips.
std::ostream& layer_xml_write(std::ostream& os, const layer& source);
// Reads "<layer>" (and its older forms) into an existing layer, keeping the
// selection of the clips it reloads. A stream whose next token is not
// "<layer>" is left where it was.
std::istream& layer_xml_read(std::istream& is, layer& target);

} // namespace krel::show
