#pragma once

#include "krel/serializable.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/timing/time.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace krel::show
{

class scene_queries;
class sequence_proxy;
class show_data;

// The two proxies the show runtime keeps for a sub-sequence that runs on
// its own clock: one displayed at that clock, one for its jumps.
struct proxy_pair
{
    proxy_pair(std::unique_ptr<sequence_proxy> display, std::unique_ptr<sequence_proxy> cross_fade);
    ~proxy_pair();
    std::unique_ptr<sequence_proxy> display;
    std::unique_ptr<sequence_proxy> cross_fade;
};

// One timeline of the show: a sub-sequence per screen of the scene plus the
// free sub-sequence (screen id -1), the pixel resolution per screen, the
// lookups and selection operations of the timeline, and the per-frame update
// that plays it. Main thread only.
class sequence : public serializable<sequence>
{
  public:
    // A new sequence with its free sub-sequence ("Root", or "Composition" for
    // a composition), 1920 x 1080 for screen -1, and the default length of
    // its kind from the settings (0 without settings).
    sequence(std::string name, int32_t id, show_data* settings, scene_queries* scene, bool is_composition);
    // A deep copy of the source with new sub-sequence, layer, clip and
    // region ids, links and layer references following the new ids; then
    // the screens are brought in step with the scene.
    sequence(std::string name, int32_t id, show_data* settings, scene_queries* scene, const sequence& source);
    virtual ~sequence();
    sequence(const sequence&) = delete;
    sequence& operator=(const sequence&) = delete;

    // ------------------------------------------------------------ members
    const std::string& get_name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    int32_t get_id() const { return id_; }
    void set_id(int32_t id) { id_ = id; }
    int32_t get_current_screen_id() const { return current_screen_id_; }
    void set_current_screen_id(int32_t id) { current_screen_id_ = id; }
    // Changes at construction and at every read; two loads never share one.
    uint64_t get_load_stamp() const { return load_stamp_; }
    bool is_root_linked() const { return root_linked_.load(std::memory_order_acquire); }
    void set_root_linked(bool linked) { root_linked_.store(linked, std::memory_order_release); }
    bool is_composition() const { return is_compo_; }
    void set_composition(bool composition) { is_compo_ = composition; }
    const timing::time& get_duration() const { return duration_; }
    void set_duration(const timing::time& duration) { duration_ = duration; }
    bool is_auto_loop() const { return auto_loop_; }
    void set_auto_loop(bool loop) { auto_loop_ = loop; }
    bool draws_to_screens() const { return draws_to_screens_; }
    bool is_root_aspect_ratio_locked() const { return root_aspect_ratio_locked_; }
    void set_root_aspect_ratio_locked(bool locked) { root_aspect_ratio_locked_ = locked; }
    double get_master_alpha() const { return master_alpha_; }
    void set_master_alpha(double alpha) { master_alpha_ = alpha; }
    bool is_master_locked() const { return master_lock_; }
    void set_master_locked(bool locked) { master_lock_ = locked; }
    bool is_master_visible() const { return master_visible_; }
    void set_master_visible(bool visible) { master_visible_ = visible; }
    show_data* get_settings() const { return settings_; }
    scene_queries* get_scene() const { return sg_; }
    // The scene whose primitives are the screens (not owned).
    void set_scene(scene_queries* scene) { sg_ = scene; }
    std::vector<std::unique_ptr<sub_sequence>>& get_sub_sequences() { return sub_sequences_; }
    const std::vector<std::unique_ptr<sub_sequence>>& get_sub_sequences() const { return sub_sequences_; }
    std::map<int32_t, std::pair<double, double>>& get_resolutions() { return resolutions_; }
    const std::map<int32_t, int32_t>& get_active_containers() const { return active_containers_; }
    void clear_active_containers() { active_containers_.clear(); }
    std::map<int32_t, std::unique_ptr<proxy_pair>>& get_proxies() { return proxies_; }

    // ------------------------------------------------------------ sub-sequences and screens
    // A new sub-sequence for the screen with a new id (not added), named
    // after the screen object, else "Root" ("Composition").
    std::unique_ptr<sub_sequence> create_sub_sequence(int32_t screen_id) const;
    void clear_sub_sequences();
    void clear_proxies();
    // Brings the sub-sequences in step with the scene; true when anything
    // changed. Compositions and sequences without a scene change nothing.
    bool update_data();
    // The stored resolution of the screen truncated; an absent screen is
    // entered with 0 x 0.
    std::pair<int32_t, int32_t> get_resolution(int32_t screen_id);

    // ------------------------------------------------------------ rendering
    // The canvas size a screen renders at: its entry, else 1920 x 1080;
    // 16 x 16 when a side is below 16 (each reported at most once a second).
    std::pair<int64_t, int64_t> get_sub_sequence_resolution(int32_t screen_id) const
    {
        return render_resolution(screen_id);
    }
    // Renders the free sub-sequence, then every sub-sequence that is not on
    // its own clock into its screen's canvas (an empty one for decorative,
    // blocking or fully transparent screens), and hands the canvases to the
    // screens when this sequence draws to them.
    void render(const timing::time& t, double speed, bool controller_rendering);
    // The sub-sequences a cross-fade of the show mixes into: enabled, on a
    // screen that is neither a blocker nor decorative, not on their own clock.
    std::vector<sub_sequence*> get_cross_fade_targets() const;
    // The sub-sequences on their own clock, each rendered through a proxy of
    // its own at its clock's time (a jump of more than 120 frames
    // cross-faded over the duration); proxies of sub-sequences that no
    // longer run freely are dropped.
    void render_free_sub_sequences(bool controller_rendering, bool preview_visible,
                                   const timing::time& cross_fade_duration,
                                   const std::shared_ptr<type::time_code_data>& time_codes);

    // ------------------------------------------------------------ finders
    std::shared_ptr<layer_container> find_container_by_id(int32_t id) const;
    std::vector<std::shared_ptr<layer_container>> get_all_containers() const;
    std::vector<layer*> get_all_layers() const;
    // As get_all_layers, but a sub-sequence on its own clock shows the layers
    // of its display proxy (nothing without one).
    std::vector<layer*> get_displayed_layers() const;
    layer* find_layer_of_container(const std::shared_ptr<layer_container>& clip) const;
    layer* find_layer(int32_t layer_id) const;
    sub_sequence* find_sub_sequence(int32_t id) const;
    // The FIRST sub-sequence on the screen.
    sub_sequence* find_sub_sequence_by_screen(int32_t screen_id) const;
    sub_sequence* find_sub_sequence_by_layer_id(int32_t layer_id) const;
    sub_sequence* find_sub_sequence_by_container_id(int32_t clip_id) const;
    // The LAST sub-sequence on the current screen; null when none.
    sub_sequence* get_current_sub_sequence() const;
    int32_t get_current_sub_sequence_id() const;
    // Over the sub-sequences in order, the first layer that is its own
    // sub-sequence's current layer; null when none.
    layer* get_current_layer() const;
    int32_t get_first_current_layer_id() const;
    std::vector<sub_sequence*> get_visible_sub_sequences() const;
    // The layers the timeline lists of the visible sub-sequences (only the
    // header layers of a minimized one).
    std::vector<layer*> get_visible_sub_sequence_layers() const;
    // Enabled, with screen output, and not on their own clock.
    std::vector<sub_sequence*> get_rendered_sub_sequences() const;
    std::vector<std::shared_ptr<layer_container>> get_selected_containers() const;
    std::vector<std::vector<int32_t>> get_selected_container_ids() const;
    // The first sub-sequence's single selected clip; empty when none has one.
    std::shared_ptr<layer_container> get_single_selected_container() const;
    // Layers whose lower-cased name holds every word of the text.
    std::vector<int32_t> find_layer_ids_by_name(const std::string& text) const;

    // ------------------------------------------------------------ selection
    void deselect_all_containers();
    // Selects the clip alone and moves its sub-sequence's clock to its start.
    void select_single_container(int32_t clip_id);
    // A header clip is only ever selected alone.
    void select_containers(const std::vector<int32_t>& clip_ids, bool toggle);
    // Clips of the kind (25: any) under the time on unlocked layers.
    void select_containers_at(const timing::time& t, int32_t kind);
    void select_containers_in_range(const timing::time& from, const timing::time& to);
    void set_current_layer(int32_t layer_id);
    // New sub-sequence, layer and clip ids from the counters; links and
    // layer references follow.
    void renumber_ids();

    // ------------------------------------------------------------ screens of this server
    // Lower-cases the text and marks each screen primitive whether it matches.
    void filter_screens(std::string& text);
    bool screen_matches(int32_t screen_id, const std::vector<std::string>& words) const;
    // Enables the first sub-sequence on the screen and, when on, its linked
    // chain (each member once).
    void set_sub_sequence_rendered(int32_t screen_id, bool on);

    // ------------------------------------------------------------ mirroring
    // Takes the source's content unless nothing was loaded since the last
    // copy; true when it did.
    bool copy(const sequence* source);
    void mirror_sub_sequences(const std::vector<std::unique_ptr<sub_sequence>>& list);
    // Lets equally shaped layers of the proxies play this sequence's clips.
    void share_containers(const std::vector<std::unique_ptr<sub_sequence>>& proxies);

    // ------------------------------------------------------------ per frame
    // Clip feedback, each visible layer's clip at t, which layers are active
    // (sources included), the screens' resolutions, and the sources started
    // or stopped. `mode`: the show runtime's render mode; `current_layer`: a
    // preview of the current layer is shown.
    void update(const timing::time& t, bool mode, bool current_layer);
    void update_container_feedback(const timing::time& t);
    void update_layers(const timing::time& t, int32_t forced_layer, bool force);
    // Marks the layers the current clips of `layers` draw from (walked last
    // to first), activating those that are needed.
    void mark_source_layers(const std::vector<std::unique_ptr<layer>>& layers,
                            std::unordered_map<int32_t, bool>& marks);
    void release_reserved_media();

    // ------------------------------------------------------------ XML
    // "<ssd>".
    void write(std::ostream& os) const;
    // Reads "<ssd>" into this sequence (sub-sequences in place) and repairs
    // layer and clip ids. A stream whose next token is not "<ssd>" is left
    // where it was.
    void read(std::istream& is);

    // ------------------------------------------------------------ clip and layer editing
    using clip_list = sub_sequence::clip_list;
    // Clips moved (or copied) by x frames from the layer a to the layer b,
    // keeping their layer distances (b -1: a new layer); index 0 is never a
    // target. With keep_references the clips that take their picture from a
    // moved clip's layer follow it to its new layer.
    std::vector<int32_t> move_containers(double frames, int32_t from_layer_id, int32_t to_layer_id, bool copy,
                                         bool keep_references, clip_list clips, bool select_copies);
    // The sub-sequence operations, run on every sub-sequence.
    void set_containers_start(const timing::time& t, const clip_list& clips);
    void align_containers_end(const timing::time& t, const clip_list& clips);
    void set_fade_in_at(const timing::time& t, const clip_list& clips);
    void set_fade_out_at(const timing::time& t, const clip_list& clips);
    void trim_containers_in_to(const timing::time& t, bool include_fade, const clip_list& clips);
    void trim_containers_out_to(const timing::time& t, bool include_fade, const clip_list& clips);
    // Bounded by the sequence's length.
    void trim_containers(double frames, int32_t mode, const clip_list& clips);
    void duplicate_containers_to_new_layers(const clip_list& clips, bool make_current);
    void set_container_media_mode(int32_t clip_id, int32_t mode);
    void set_container_media_name(int32_t clip_id, const std::string& name, bool update_duration);

    // Time inserted (removed) at p on the screen's sub-sequence (-100: all),
    // and with the flag in the free sub-sequence's regions; the amount is
    // reduced so that nothing leaves 0 .. the sequence's length, and never
    // goes below 0.
    static constexpr int32_t all_screens = -100;
    void insert_time(const timing::time& p, timing::time& amount, int32_t screen_id, bool regions);
    void remove_time(const timing::time& p, timing::time& amount, int32_t screen_id, bool regions);
    // Media clips last n times their media span.
    void set_media_loops(double n, clip_list clips);
    // Cuts the clips at t (each copy after the cut, on the same or a new
    // layer); per sub-sequence the ids of the copies.
    std::vector<std::vector<int32_t>> slice_containers(const timing::time& t, bool new_layers,
                                                       const clip_list& clips, bool deselect);
    // Clips starting in [from, to) move by n frames.
    void shift_containers(int64_t frames, const timing::time& from, const timing::time& to, clip_list clips);
    // From every layer but header layers.
    void remove_container(int32_t clip_id);
    // Moves or copies a shown layer (a header layer: its whole sub-sequence)
    // to the destination position of the timeline's list.
    void move_layer(int32_t source_index, int32_t destination_index, bool copy);
    // The control mappings of the source layer's clips duplicated for the
    // copy's clips (sub-sequence ids -1: not named).
    void copy_layer_mappings(const layer& source, const layer& copy, int32_t source_sub_sequence_id,
                             int32_t copy_sub_sequence_id);
    // Clips overlapping the clip in time that take their picture from its layer.
    bool is_source_of_overlapping(const std::shared_ptr<layer_container>& clip) const;
    std::vector<std::shared_ptr<layer_container>> get_overlapping_dependents(
        const std::shared_ptr<layer_container>& clip) const;
    // Whether moving the clips to the layer b cuts one off a clip that uses
    // its layer; unfolds b's sub-sequence.
    bool move_breaks_sources(double frames, int32_t from_layer_id, int32_t to_layer_id, bool copy,
                             clip_list clips);

  protected:
    void set_settings(show_data* settings) { settings_ = settings; }

    bool draws_to_screens_ = true;
    // Expires with the sequence: deferred renders handed to the scene check
    // it before they touch the sequence.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  private:
    // The resolution the show runtime renders a screen at: its entry, else
    // 1920 x 1080; 16 x 16 when a side is below 16 (each reported at most
    // once a second).
    std::pair<int64_t, int64_t> render_resolution(int32_t screen_id) const;

    std::string name_;
    int32_t id_;
    int32_t current_screen_id_ = -1;
    uint64_t load_stamp_;
    std::atomic<bool> root_linked_{false};
    std::vector<std::unique_ptr<sub_sequence>> sub_sequences_;
    std::map<int32_t, std::pair<double, double>> resolutions_;
    show_data* settings_;
    scene_queries* sg_;
    std::map<int32_t, int32_t> active_containers_;
    bool is_compo_ = false;
    timing::time duration_;
    bool auto_loop_ = false;
    bool root_aspect_ratio_locked_ = false;
    double master_alpha_ = 1.0;
    bool master_lock_ = false;
    bool master_visible_ = true;
    std::map<int32_t, std::unique_ptr<proxy_pair>> proxies_;
};

// Every layer reference of the clip (sources, alpha source, composer, effect
// graphs, particle targets) that the map holds takes its new id.
void translate_layer_references(layer_container& clip, const std::unordered_map<int32_t, int32_t>& layer_ids);

// A new load stamp.
uint64_t next_load_stamp();

// Orders clip ids by their clips' starts in the sequence; false when either
// clip is missing.
struct container_start_less
{
    const sequence* owner;
    bool operator()(int32_t a, int32_t b) const;
};

// Two clips overlap in time (a zero duration has no end).
bool containers_overlap(const layer_container& x, const layer_container& y);

} // namespace krel::show
