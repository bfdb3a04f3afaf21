#pragma once

#include "krel/show/sequence_impl.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace krel::show
{

class show_data;
namespace type
{
class time_code_data;
}

// The show's sequences: which one is current, the ids of new sequences and,
// through three process-wide counters, of new sub-sequences, layers and
// clips, and the cross-fade settings used when the show jumps. Exactly one
// per show, inside the show data. Main thread only.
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

    size_t get_sequences_size() const { return sequences_.size(); }
    sequence* get_sequence(int32_t index) const;
    sequence* find_sequence(int32_t id) const;
    // The sequence of the current id; null when none.
    sequence* get_current_sequence(bool follow_composition = true) const;
    int32_t get_current_sequence_id() const { return current_sequence_id_; }
    void set_current_sequence(int32_t id);
    // A new sequence "Sequence <id>" at the end of the list; null at the limit.
    sequence* create_sequence(bool make_current);
    // The current sequence's current layer.
    layer* get_current_layer(bool follow_composition = true) const;

    // Gives the rate to the clock of every sub-sequence of every sequence,
    // each re-based at its current time.
    void set_framerate(int32_t framerate);

    // The per-frame pass of the show root. It remembers the time it was
    // given; the compositing itself is the rendering's.
    void render(const timing::time& time, bool controller_rendering, bool preview_visible);
    const timing::time& get_last_render_time() const { return last_render_time_; }
    int64_t get_last_render_frame() const { return last_render_frame_; }
    bool get_controller_rendering() const { return controller_rendering_; }
    // Set by the pass when the timeline has to refresh.
    bool get_refresh_requested() const { return refresh_requested_; }
    void set_refresh_requested(bool requested) { refresh_requested_ = requested; }

    // Cross-fade on a jump of the show time.
    double get_cross_fade_time() const { return cft_; }
    void set_cross_fade_time(double seconds) { cft_ = seconds; }
    bool is_cross_fade_enabled() const { return cfe_; }
    void set_cross_fade_enabled(bool enabled) { cfe_ = enabled; }
    bool is_composition_editing() const { return composition_editing_; }
    void set_composition_editing(bool editing) { composition_editing_ = editing; }

    show_data* get_settings() const { return settings_; }
    const std::shared_ptr<type::time_code_data>& get_time_code_data() const { return time_codes_; }

    // The process-wide id counters: each call gives the counter's absolute
    // value and moves it on.
    static int32_t take_sub_sequence_id();
    static int32_t take_layer_id();
    static int32_t take_container_id();

  private:
    std::vector<std::unique_ptr<sequence>> sequences_;
    int32_t current_sequence_id_ = -1;
    bool composition_editing_ = false;
    double cft_ = 0.0;
    bool cfe_ = false;
    timing::time last_render_time_;
    int64_t last_render_frame_ = 0;
    bool controller_rendering_ = false;
    bool refresh_requested_ = false;
    show_data* settings_;
    std::shared_ptr<type::time_code_data> time_codes_;
    int32_t next_generate_sequence_id_ = 1;
};

} // namespace krel::show
