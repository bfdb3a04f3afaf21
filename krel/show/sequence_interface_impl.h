#pragma once

#include "krel/gl/framebuffer_impl.h"
#include "krel/show/sequence_impl.h"
#include "krel/signal.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace krel::show
{

class media_library_service;
class scene_queries;
class sequence_proxy;
class show_data;
namespace type
{
class time_code_data;
}

// The show's sequences: which one is current, the ids of new sequences and,
// through three process-wide counters, of new sub-sequences, layers and
// clips, the cross-fade settings used when the show jumps with the proxy
// that shows the old position meanwhile, and the text forms of the list and
// of single sequences. Exactly one per show, inside the show data. Main
// thread only.
class sequence_interface
{
  public:
    // At most this many sequences.
    static constexpr size_t max_sequences = 99;

    // Starts with one current sequence, "Sequence 1".
    sequence_interface(show_data* settings, std::shared_ptr<type::time_code_data> time_codes);
    // Timed: prints "~sequence_interface() duration : <ms> ms".
    ~sequence_interface();
    sequence_interface(const sequence_interface&) = delete;
    sequence_interface& operator=(const sequence_interface&) = delete;

    // ------------------------------------------------------------ lookups
    size_t get_sequences_size() const { return sequences_.size(); }
    sequence* get_sequence(int32_t index) const;
    sequence* find_sequence(int32_t id) const;
    int32_t get_sequence_index(int32_t id) const;
    sequence* find_sequence_by_sub_sequence_id(int32_t id) const;
    sub_sequence* find_sub_sequence_by_container_id(int32_t clip_id) const;
    std::vector<sequence*> get_compositions() const;
    std::vector<sequence*> get_sequences() const;

    // ------------------------------------------------------------ the current sequence
    // While a composition is edited and `follow_composition` is set, the
    // sequence the selected composition clip plays (when it exists);
    // otherwise the sequence of the current id. Null when none.
    sequence* get_current_sequence(bool follow_composition = true) const;
    // The same id, taken from the composition clip unchecked.
    int32_t get_current_sequence_id(bool follow_composition = false) const;
    int32_t get_current_sequence_index() const;
    sub_sequence* get_current_sub_sequence(bool follow_composition = true) const;
    int32_t get_current_sub_sequence_id(bool follow_composition = true) const;
    layer* get_current_layer(bool follow_composition = true) const;
    std::shared_ptr<layer_container> get_single_selected_container(bool follow_composition = true) const;
    int32_t get_single_selected_container_id(bool follow_composition = true) const;
    sub_sequence* find_free_sub_sequence(bool follow_composition = true) const;
    // The time inside the selected composition clip of the current sequence
    // at the show time; zero when there is none or the time is outside it.
    timing::time get_composition_local_time() const;

    // ------------------------------------------------------------ changes
    // A new sequence "Sequence <id>" at the end of the list; null at the limit.
    sequence* create_sequence(bool make_current);
    // Deletes the sequence at the index; the sequence now there (else the one
    // before it) is current.
    void remove_sequence(int32_t index);
    void clear_sequences();
    // Switching away stops the old sequence (players closed, current clips
    // reset) and drops its proxies. An id no sequence has keeps the current
    // one (stopped).
    void set_current_sequence(int32_t id);
    void set_current_sequence_by_index(int32_t index);
    // Gives the rate to the clock of every sub-sequence of every sequence,
    // each re-based at its current time.
    void set_framerate(int32_t framerate);
    // Marks the sub-sequences of the current sequence this server renders:
    // the free one, the listed screens and their linked chains.
    void set_rendered_screens(const std::vector<int32_t>& screen_ids);
    // New ids for every sequence, sub-sequence, layer and clip from counters
    // restarted at 0; links and layer references follow.
    void renumber_ids();
    // The scene every sequence plays on (not owned); each sequence is
    // brought in step with it.
    void set_scene(scene_queries* scene);
    scene_queries* get_scene() const { return sg_; }

    // ------------------------------------------------------------ rendering
    // The per-frame pass of the show root: the current sequence follows the
    // scene (when one is attached), a cross-fade starts on a jump, and the
    // sequence is updated at the time. The compositing is the rendering's.
    void render(const timing::time& time, bool controller_rendering, bool preview_visible);
    const timing::time& get_last_render_time() const { return last_render_time_; }
    int64_t get_last_render_frame() const { return last_render_frame_; }
    bool get_controller_rendering() const { return controller_rendering_; }
    // Set by the pass when the timeline has to refresh.
    bool get_refresh_requested() const { return refresh_requested_; }
    void set_refresh_requested(bool requested) { refresh_requested_ = requested; }
    // Renders the current sequence once at every distinct clip start (Cue
    // clips aside) and at the last frame, then stops it.
    void preroll_current_sequence();
    bool are_compositions_pending() const { return compositions_pending_; }
    void set_compositions_pending(bool pending) { compositions_pending_ = pending; }
    // Starts a cross-fade on the proxy when the show time jumped by more than
    // the threshold since the last render (or the first time).
    void start_cross_fade(sequence& current, const timing::time& show_time);
    sequence_proxy& get_cross_fade_proxy() { return *cross_fade_proxy_; }
    gl::framebuffer& get_cross_fade_target() { return cross_fade_target_; }

    // Cross-fade on a jump of the show time.
    double get_cross_fade_time() const { return cft_; }
    void set_cross_fade_time(double seconds) { cft_ = seconds; }
    bool is_cross_fade_enabled() const { return cfe_; }
    void set_cross_fade_enabled(bool enabled) { cfe_ = enabled; }
    bool is_composition_editing() const { return composition_editing_; }
    void set_composition_editing(bool editing) { composition_editing_ = editing; }

    // ------------------------------------------------------------ media
    // Closes the players of the current sequence (and of the sequences its
    // composition clips play) whose media the library reserves.
    void release_reserved_media();
    // Follows the library's reservations: from any thread, the release runs
    // on the main thread while the reserving thread waits for it. Null
    // detaches.
    void attach_media_library(media_library_service* library);

    // ------------------------------------------------------------ text forms
    // "<sequence_interface>" with the counters and every sequence.
    void write_xml(std::ostream& os) const;
    // Reads "<sequence_interface>" (or leaves the stream where it was): the
    // sequences are updated in place, created or removed to match.
    void read_xml(std::istream& is);
    // "<sequence_info>" with the counters, then the sequence's "<ssd>".
    std::string sequence_to_xml_string(const sequence& source) const;
    // Reads such a text into the sequence of its id, or a new one.
    void read_sequence_xml_string(const std::string& text);
    // Imports ".seq" files, each as a new current sequence with new ids.
    void import_sequence_files(const std::vector<std::string>& paths);

    show_data* get_settings() const { return settings_; }
    const std::shared_ptr<type::time_code_data>& get_time_code_data() const { return time_codes_; }
    int32_t get_next_sequence_id() const { return next_generate_sequence_id_; }

    // The process-wide id counters: each take gives the counter's absolute
    // value and moves it on.
    static int32_t take_sub_sequence_id();
    static int32_t take_layer_id();
    static int32_t take_container_id();
    static int32_t get_next_sub_sequence_id();
    static int32_t get_next_layer_id();
    static int32_t get_next_container_id();
    static void set_next_sub_sequence_id(int32_t id);
    static void set_next_layer_id(int32_t id);
    static void set_next_container_id(int32_t id);

    // Renders the sequences that the composition clips of active layers of
    // the sequence show, each into the layer's texture at the layer's local
    // time; compositions no longer shown are stopped.
    void render_compositions(sequence& s, const timing::time& t, bool controller_rendering,
                             bool preview_visible);
    const std::set<int32_t>& get_rendered_compositions() const { return rendered_compositions_; }
    // A free-running composition clip linked to a time-code source: the
    // layer's clock is set to the source's time when they differ by more
    // than the time-code sync tolerance.
    void resync_composition_clock(layer& l, int32_t source_id);

  private:
    // Stops every sub-sequence of the sequence and drops its proxies.
    static void stop_sequence(sequence& s);
    // Runs the task on the main thread; from another thread it waits there.
    static void run_on_main_thread(const std::function<void()>& task);

    std::vector<std::unique_ptr<sequence>> sequences_;
    int32_t current_sequence_id_ = -1;
    bool target_cleared_ = false;
    bool composition_editing_ = false;
    double cft_ = 0.0;
    bool cfe_ = false;
    // The time the next frame renders at while the threaded upload is on.
    timing::time kept_render_time_;
    // The last "TC Re-Sync Composition" note (ms clock), one per 3 s.
    int64_t last_resync_note_ms_ = std::numeric_limits<int64_t>::min() / 2;
    timing::time last_render_time_;
    int64_t last_render_frame_ = 0;
    bool cross_fade_armed_ = true;
    bool compositions_pending_ = false;
    bool controller_rendering_ = false;
    bool preview_visible_ = false;
    bool refresh_requested_ = false;
    scene_queries* sg_ = nullptr;
    show_data* settings_;
    std::shared_ptr<type::time_code_data> time_codes_;
    gl::framebuffer cross_fade_target_{0, true};
    std::unique_ptr<sequence_proxy> cross_fade_proxy_;
    int32_t next_generate_sequence_id_ = 1;
    signal_token media_reserved_token_;
    std::set<int32_t> rendered_compositions_;
};

} // namespace krel::show
