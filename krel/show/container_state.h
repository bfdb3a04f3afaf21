#pragma once

#include "krel/shadow/shadow_engine.h"
#include "krel/show/marker_state.h"
#include "krel/timing/time.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace krel
{
class color_correction_data;
}

namespace krel::media::fx
{
class stack_fx;
}

namespace krel::show
{

// Media modes of a clip: what it plays.
enum media_mode : int32_t
{
    media_mode_empty = 0,
    media_mode_media = 1,
    media_mode_fx_stack = 3,
    media_mode_cue = 5,
    media_mode_input_device = 9,
    media_mode_proxy = 12,
    media_mode_composer = 13,
    media_mode_header = 14,
    media_mode_virtual_projector = 15,
    media_mode_particle_system = 16,
    media_mode_volumetric_fx = 18,
    media_mode_fx_graph = 19,
    media_mode_composition = 20,
    media_mode_shadow_session = 21,
    media_mode_graph_v2 = 22,
    media_mode_marker = 23,
    media_mode_scheduler = 24,
};

// The display name of a media mode ("Empty Clip", "Media", ...); empty
// outside 0 to 24.
const std::string& get_media_mode_name(int32_t mode);

// How a clip's alpha is derived.
struct alpha_transfer_settings
{
    double ab = 0.0;  // brightness
    double ac = 1.0;  // contrast
    double ag = 1.0;  // gamma
    int32_t lsi = -1; // source layer, -1 the clip's own ("Self")
    bool da = false;  // alpha transfer off
    bool afi = false; // alpha from intensity
    bool aiv = false; // alpha inverted
    bool sa = false;  // show alpha
};

// Audio device and routing: output channel -> media channel (-1 none).
struct audio_playback_state
{
    bool auto_chan = true;
    int32_t device_idx = 0;
    std::map<int32_t, int32_t> channel_map{{-1, 1}};
};

// Mode 20: the sequence a composition plays and how.
struct composition_state
{
    int32_t id = -1;
    bool custom = false;
    int32_t w = 1280;
    int32_t h = 720;
    int32_t region = -1;
    int32_t tc_id = -1;
    bool tc_enable = false;
};

// Mode 19: the graph, its inputs' source layers and the unlinked sources. The
// runtime link to the graph is never copied.
struct fx_graph_state
{
    fx_graph_state() = default;
    fx_graph_state(const fx_graph_state& other)
        : fxtid(other.fxtid), sources(other.sources), unlinked(other.unlinked)
    {
    }
    fx_graph_state& operator=(const fx_graph_state& other)
    {
        fxtid = other.fxtid;
        sources = other.sources;
        unlinked = other.unlinked;
        graph.reset();
        return *this;
    }

    int32_t fxtid = -1;
    std::shared_ptr<void> graph; // the running graph, runtime only
    std::map<int32_t, int32_t> sources;
    std::set<int32_t> unlinked;
};

// Mode 22: the graph's runtime id maps (not stored); a copied state starts
// without them.
struct graph_v2_state
{
    std::map<int32_t, int32_t> layer_ids;
    std::map<int32_t, int32_t> node_ids;
};

// Mode 16.
struct particle_system_state
{
    int32_t psid = -1;
    int32_t vcid = -1;
    std::map<int32_t, int32_t> tsid; // values are layer ids
    std::map<int32_t, int32_t> prim_src_id;
};

// Mode 21: a recorded input session replayed with the clip, by its own engine.
struct shadow_session_state
{
    shadow_session_state();
    // A fresh engine with the source's settings.
    shadow_session_state(const shadow_session_state& other);
    // The engine keeps its runtime (its time index emptied) and takes the settings.
    shadow_session_state& operator=(const shadow_session_state& other);

    int32_t s_id = -1;
    timing::time s_os;
    timing::time s_oe;
    std::unique_ptr<shadow_engine> engine;
};

// What a clip plays and how: its media mode, media, transitions, sources,
// timeline colour and the records of the modes that need more. A value with
// deep copies: a copy has its own effect stack, its own registered
// colour-correction record and its own shadow engine. Main thread only.
class container_state
{
  public:
    container_state();
    container_state(const container_state& other);
    container_state& operator=(const container_state& other);
    ~container_state();

    int32_t get_media_mode() const { return media_mode_; }
    // Marks the media changed when the mode differs; mode 3 gets a fresh,
    // empty effect stack (replacing any), every other mode none.
    void set_media_mode(int32_t mode);
    const std::string& get_media_name() const { return media_name_; }
    // Marks the media changed when the name differs. A name holding a line
    // that is exactly "</mn2>" cannot be written and is refused (logged).
    bool set_media_name(const std::string& name);

    // The network source's password lives in the protected credential store
    // under the host name, never in this record or its text.
    std::string get_password() const;
    bool set_password(const std::string& password);

    double cross_mix_duration = 0.0;   // cd, seconds
    double auto_scroll_duration = 0.0; // ad
    double fade_in_duration = 0.0;     // fi, seconds
    double fade_out_duration = 0.0;    // fo, seconds
    double auto_fade_factor = 1.0;     // written by the playback each frame
    double preload = 0.0;              // pt; always written as 0
    std::string file_extension = ".mov";
    int32_t fs1 = -1;
    int32_t fs2 = -1; // a negative value read from a file becomes fs1
    int32_t psoi = 0;
    bool pd = false;  // proxy draws only inside a composer
    bool mlp = false; // header clip's keyframes evaluated
    int32_t ci = -1;  // cue
    int32_t si = -1;  // sequence
    int32_t ii = -1;  // input device
    int32_t vri = -1; // virtual camera
    timing::time offset_start;
    timing::time offset_end;
    std::string host_name;
    int32_t pid = 1; // media playlist
    std::array<double, 4> clip_color{0.3, 0.3, 0.3, 1.0};
    std::unique_ptr<media::fx::stack_fx> fx_stack;
    fx_graph_state fx_graph;
    graph_v2_state graph_v2;
    particle_system_state particle_system;
    alpha_transfer_settings alpha_transfer;
    std::shared_ptr<color_correction_data> color_correction;
    composition_state composition;
    audio_playback_state audio_playback;
    shadow_session_state shadow_session;
    marker_state marker;
    int32_t scheduler_playlist_id = -1;
    bool vrs = false;
    double vra = 0.0;
    double vrif = 0.0;
    double vrof = 0.0;
    double vcvcd = 0.0;
    bool media_changed = false;
    bool lip = false; // the media start time is kept when the media changes
    bool lop = false; // the media end time is kept when the media changes
    bool ld = false;  // the duration is locked
    bool rate_stretch = false;
    bool media_available = true;
    int32_t lfi = -1; // controlling fixture
    int64_t fixture_read_state = 0;

  private:
    friend bool read_container_state(std::istream& is, container_state& state);
    void copy_from(const container_state& other);

    int32_t media_mode_ = media_mode_empty;
    std::string media_name_;
};

// "<cs2>" with every member and sub-record, in the order of the show format.
void write_container_state(std::ostream& os, const container_state& state);
// Reads "<cs2>" or the older "<container_state>" into an existing state:
// members the text does not name keep their values. A password found in the
// text goes to the credential store. A stream whose next token is neither
// element is left where it was.
bool read_container_state(std::istream& is, container_state& state);

// The sub-records' elements, also used on their own (clip clipboard, input
// recording).
void write_alpha_transfer(std::ostream& os, const alpha_transfer_settings& settings);
bool read_alpha_transfer(std::istream& is, alpha_transfer_settings& settings);
void write_color_correction_holder(std::ostream& os, const std::shared_ptr<color_correction_data>& record);
bool read_color_correction_holder(std::istream& is, const std::shared_ptr<color_correction_data>& record);
void write_fx_stack_holder(std::ostream& os, const container_state& state);
bool read_fx_stack_holder(std::istream& is, container_state& state);
void write_fx_graph_state(std::ostream& os, const fx_graph_state& state);
bool read_fx_graph_state(std::istream& is, fx_graph_state& state);
void write_particle_system_state(std::ostream& os, const particle_system_state& state);
bool read_particle_system_state(std::istream& is, particle_system_state& state);
void write_composition_state(std::ostream& os, const composition_state& state);
bool read_composition_state(std::istream& is, composition_state& state);
void write_audio_playback_state(std::ostream& os, const audio_playback_state& state);
bool read_audio_playback_state(std::istream& is, audio_playback_state& state);
void write_shadow_session_state(std::ostream& os, const shadow_session_state& state);
bool read_shadow_session_state(std::istream& is, shadow_session_state& state);
// "<mfi>" of the show root carries nothing.
void write_media_file_interface(std::ostream& os);
bool read_media_file_interface(std::istream& is);

} // namespace krel::show
