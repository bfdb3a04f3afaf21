#pragma once

#include "krel/show/time_engine.h"
#include "krel/timing/time.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace krel::show
{

class sequence_interface;
namespace type
{
class time_code_data;
}

// An RGBA colour with components 0..1.
struct clip_colour
{
    double r = 0.3;
    double g = 0.3;
    double b = 0.3;
    double a = 1.0;
};

// The show-wide settings with their defaults, the show clock, the time-code
// sources and the sequences. The show root embeds one; the show file keeps
// the settings. Main thread only, except the clock (its own mutex).
class show_data
{
  public:
    // Number of clip media modes, each with its default clip colour.
    static constexpr size_t media_mode_count = 25;

    // The settings, then the show clock (30 fps, networked), a new empty
    // time-code list and the sequences; the list is published to the effect
    // factory for the time-code text effects.
    show_data();
    // Timed: the sequences go first ("~sequence_interface()"), then this
    // record's share of the time-code list, then the clock; prints
    // "~show_data() duration : <ms> ms".
    ~show_data();
    show_data(const show_data&) = delete;
    show_data& operator=(const show_data&) = delete;

    // The default colour of a clip of a media mode (grey for modes without one).
    static clip_colour default_clip_colour(int32_t media_mode);

    time_engine& get_clock() { return clock_; }
    const time_engine& get_clock() const { return clock_; }
    // The show's frame rate (frames per second times 1000), the one way it
    // changes: the show clock, the default rate of time values (clip and key
    // times count their frames at it in the show file) and every
    // sub-sequence's clock. A rate of 0 or less is refused (false).
    bool set_framerate(int32_t framerate);
    sequence_interface& get_sequence_interface() { return *sequence_interface_; }
    const std::shared_ptr<type::time_code_data>& get_time_code_data() const { return time_codes_; }

    timing::time max_show_time{30, 0, 0, 0};
    timing::time sequence_show_time{2, 0, 0, 0};
    timing::time composition_show_time{0, 5, 0, 0};
    timing::time region_show_time{0, 2, 0, 0};
    timing::time clip_show_time{0, 0, 0, 0};
    timing::time marker_clip_time{0, 0, 30, 0};
    double cross_fade_threshold_sec = 4.0;
    bool global_free_run = false;
    std::array<int32_t, 2> screen_size{1680, 1050};
    // How far audio may be off before it seeks, in frames (set from the
    // project's configuration, not stored in the show).
    double max_audio_seek_offset = 0.0;
    // Timeline layout values A and B.
    std::array<int32_t, 2> timeline_layout{16, 20};
    std::array<clip_colour, media_mode_count> default_clips_color;
    double time_code_sync_max_frame_offset = 2.0;
    int32_t time_code_sync_min_consecutive_frames = 0;
    double time_code_sync_min_audio_level = 0.0;
    double audio_sync_max_frame_offset = 2.0;
    double freerun_sync_max_frame_offset = 2.0;
    bool keep_media_resolution = false;
    int32_t default_frame_number_mode = 1;
    int32_t default_media_play_mode = 0;
    double default_media_volume = 0.0;
    bool is_current_sequence_selection_locked = false;
    bool are_clip_loop_cuts_enabled = false;
    bool are_clip_icons_enabled = true;
    bool show_regions_markers = true;
    bool auto_create_regions_cues = false;
    // DMX module ids of "Media" and "Timeline".
    std::array<int32_t, 2> dmx_module_ids{-1, -1};
    // The scene's virtual cameras, refreshed by every render of the show root.
    std::vector<int32_t> virtual_camera_ids;
    // Set while the sequences pre-roll the current sequence (not stored):
    // Cue clips do not fire then.
    bool preroll = false;

  private:
    time_engine clock_;
    std::shared_ptr<type::time_code_data> time_codes_;
    std::unique_ptr<sequence_interface> sequence_interface_;
};

} // namespace krel::show
