#pragma once

#include "krel/signal.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace krel::media::fx
{
class light_fx;
class stack_fx;
} // namespace krel::media::fx

namespace krel::show
{

class layer;
class layer_container;
struct shadow_session_state;

// A media item as the library knows it.
struct media_item
{
    // 1 image, 2 video, 3 audio, 4 file sequence, 5 3D model, 6 effect,
    // 7 plug-in, 8 APK, 9 EDL; -1 unknown (an absent item).
    int32_t kind = -1;
    timing::time duration; // in frames at its rate; zero when unknown
    std::string name;
    std::string full_path;
    std::string extension;
};

// What the show asks of the media library. The library is optional: without
// one installed nothing is opened, rotated or released. Every call may come
// from the main thread while the library's own threads work; the library
// locks itself.
class media_library_service
{
  public:
    virtual ~media_library_service() = default;

    // The item of the name through the preferred-version mapping; kind -1
    // when the library has none.
    virtual media_item find_media(const std::string& name) = 0;
    // Whether the library's availability option is on, and its answer.
    virtual bool checks_availability() = 0;
    virtual bool is_available(const std::string& name) = 0;
    // A reserved name (a file being replaced or transferred) must not be opened.
    virtual bool is_reserved(const std::string& name) = 0;
    // A player let go of a reserved name.
    virtual void report_release(const std::string& name) = 0;
    // Use counts of opened files (lower-cased names).
    virtual void add_file_use(const std::string& name) = 0;
    virtual void release_file_use(const std::string& name) = 0;
    // The media names of a playlist in playlist order.
    virtual std::vector<std::string> get_playlist_medias(int32_t playlist_id) = 0;

    // Emitted, from any thread, when the library reserves a media name.
    signal<const std::string&> media_reserved;
};

// Cue execution.
class cue_service
{
  public:
    virtual ~cue_service() = default;
    virtual void execute_cue(int32_t cue_id, int32_t mode) = 0;
};

// The scheduler's playlists that Scheduler clips start, stop and drive.
class scheduler_service
{
  public:
    virtual ~scheduler_service() = default;
    virtual void start_playlist(int32_t playlist_id) = 0;
    // Stopping a playlist the scheduler does not have does nothing.
    virtual void stop_playlist(int32_t playlist_id) = 0;
    virtual void set_playlist_time(int32_t playlist_id, const timing::time& time) = 0;
    // The playlist draws its running events into the bound target of
    // width x height; false (nothing drawn) when there is no such playlist.
    virtual bool render_playlist(int32_t playlist_id, int32_t width, int32_t height, float opacity)
    {
        static_cast<void>(playlist_id);
        static_cast<void>(width);
        static_cast<void>(height);
        static_cast<void>(opacity);
        return false;
    }
};

// The mappings' feedback: clip starts and stops light up controllers.
class mapping_service
{
  public:
    virtual ~mapping_service() = default;
    virtual bool is_feedback_reset_requested() = 0;
    virtual void reset_feedback_states() = 0;
    // Every mapping with feedback whose local event contains the text takes the state.
    virtual void set_feedback_state(const std::string& text, int32_t state) = 0;
    // The mappings whose local event contains the text, as "<mappings>"
    // text; a match marks the manager changed.
    virtual std::string export_item_mappings(const std::string& text, int32_t preset) = 0;
    // Every mapping whose local event contains the old text is duplicated
    // under a new id with its first occurrence replaced by the new text.
    virtual void duplicate_mappings(const std::string& old_text, const std::string& new_text)
    {
        (void)old_text;
        (void)new_text;
    }
};

// Running effects: an activated effect starts and joins the active list, a
// deactivated one stops and lets go of its outputs.
class effect_service
{
  public:
    virtual ~effect_service() = default;
    virtual void activate(media::fx::light_fx& fx) = 0;
    virtual void deactivate(media::fx::light_fx& fx) = 0;
    // Stops a running stack and releases its running instances.
    virtual void stop_stack(media::fx::stack_fx& stack) = 0;
};

// DMX fixture control of a layer's current clip.
class fixture_service
{
  public:
    virtual ~fixture_service() = default;
    virtual void apply_fixture_values(layer& owner, layer_container& clip) = 0;
};

// Replay of recorded input sessions by Shadow Session clips.
class shadow_session_service
{
  public:
    virtual ~shadow_session_service() = default;
    // The clip became current: its player starts over.
    virtual void restart(shadow_session_state& session) = 0;
    // Each frame: the time since the clip's start.
    virtual void play(shadow_session_state& session, const timing::time& time) = 0;
};

// Where the show finds the neighbouring subsystems. Each is optional and
// installed by its owner (a null pointer: the subsystem is not there, and
// the show skips what it would have asked of it). Installed and removed on
// the main thread before and after the show runs.
class show_services
{
  public:
    static media_library_service* media_library();
    static void set_media_library(media_library_service* service);
    static cue_service* cues();
    static void set_cues(cue_service* service);
    static scheduler_service* scheduler();
    static void set_scheduler(scheduler_service* service);
    static mapping_service* mappings();
    static void set_mappings(mapping_service* service);
    static effect_service* effects();
    static void set_effects(effect_service* service);
    static fixture_service* fixtures();
    static void set_fixtures(fixture_service* service);
    static shadow_session_service* shadow_sessions();
    static void set_shadow_sessions(shadow_session_service* service);

    // Which source owns a top window (1 File Manager, 5 cue interface,
    // 9 input device manager), as its owner registers it when it builds the
    // window; a source of 0 forgets the window. 0 for a window nobody
    // registered. Main thread only.
    static void set_window_source(int32_t window_id, int32_t source);
    static int32_t window_source(int32_t window_id);
};

} // namespace krel::show
