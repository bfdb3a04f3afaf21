#pragma once

// Stand-ins for the subsystems around the show model that are not built yet
// (media library, scene graph, cues, scheduler, mappings, effects, fixtures,
// input recording) and a decoder for the real player: each records what it
// is asked, in one shared log, so that tests can check calls and their order.

#include "krel/config_singleton_impl.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/media/media_file_decoder.h"
#include "krel/media/player_impl.h"
#include "krel/show/layer_impl.h"
#include "krel/show/scene_queries.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_services.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/string_utils.h"
#include "krel/threading/main_thread_dispatcher.h"
#include "krel/timing/clock.h"
#include "tests/krel/show/show_test_support.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace krel::test
{

// What the neighbours were asked, in order ("cue 7", "feedback </cid> 3  1", ...).
using call_log = std::vector<std::string>;

// A decoder that plays nothing and records what the player tells it.
class recording_decoder : public media::media_file_decoder
{
  public:
    recording_decoder(std::string path, double fps) : path_(std::move(path)), fps_(fps) {}

    int32_t get_type() const override { return type; }
    bool is_open() const override { return true; }
    bool is_playing() const override { return speed != 0.0; }
    void play() override { speed = 1.0; }
    void pause() override { speed = 0.0; }
    void set_speed(double s) override
    {
        speed = s;
        speeds.push_back(s);
    }
    double get_speed() const override { return speed; }
    void set_frame(int64_t frame, bool) override
    {
        current_frame = frame;
        seeks.push_back(frame);
    }
    int64_t get_current_frame(bool) const override { return current_frame; }
    void set_in_frame(uint32_t frame) override { in_frame = int64_t(frame); }
    void set_out_frame(uint32_t frame) override { out_frame = int64_t(frame); }
    double get_frame_rate() const override { return fps_; }
    void set_loop_mode(int32_t mode) override { loop_mode = mode; }
    bool has_audio() const override { return true; }
    bool has_video() const override { return true; }
    double get_audio_gain() const override { return gain; }
    void set_audio_gain(double g) override
    {
        gain = g;
        gains.push_back(g);
    }
    void set_input_channel_map(const audio::channel_map& map) override { routing = map; }
    void set_audio_latency(double seconds) override { latency = seconds; }
    void set_threaded_read(bool threaded) override { threaded_read = threaded; }
    bool request_async_upload(int32_t frame) override
    {
        uploads.push_back(frame);
        return true;
    }

    const std::string& path() const { return path_; }
    void forget()
    {
        seeks.clear();
        speeds.clear();
        gains.clear();
        uploads.clear();
        in_frame = out_frame = -1;
    }

    int32_t type = media::decoder_kind_vci;
    double speed = 0.0;
    int64_t current_frame = 0;
    int64_t in_frame = -1;
    int64_t out_frame = -1;
    int32_t loop_mode = -1;
    double gain = 0.0;
    double latency = 0.0;
    bool threaded_read = false;
    audio::channel_map routing;
    std::vector<int64_t> seeks;
    std::vector<double> speeds;
    std::vector<double> gains;
    std::vector<int32_t> uploads;

  private:
    std::string path_;
    double fps_;
};

// A media library of ".vci" files in a folder of the test's own.
class fake_media_library : public show::media_library_service
{
  public:
    fake_media_library(call_log& log, std::string folder) : log_(log), folder_(std::move(folder)) {}

    // A media of the library with a real (small) file behind it.
    void add(const std::string& name, double fps = 25.0, int64_t frames = 250)
    {
        show::media_item item;
        item.kind = 2;
        item.name = name;
        item.full_path = folder_ + "/" + name + ".vci";
        item.extension = ".vci";
        item.duration.set_frame_rate(int64_t(fps * 1000.0 + 0.5));
        item.duration.set_frame(frames);
        items_[name] = item;
        fps_[item.full_path] = fps;
        write_file(item.full_path, "vci");
    }
    // A media of the library played from the file at the path (a real
    // clip, picture or image-sequence folder).
    void add_file(const std::string& name, const std::string& path, double fps, int64_t frames)
    {
        show::media_item item;
        item.kind = 2;
        item.name = name;
        item.full_path = path;
        item.extension = path.find('.') != std::string::npos ? path.substr(path.rfind('.')) : "";
        item.duration.set_frame_rate(int64_t(fps * 1000.0 + 0.5));
        item.duration.set_frame(frames);
        items_[name] = item;
        fps_[path] = fps;
    }
    double fps_of(const std::string& path) const
    {
        const auto found = fps_.find(path);
        return found == fps_.end() ? 25.0 : found->second;
    }

    show::media_item find_media(const std::string& name) override
    {
        const auto found = items_.find(name);
        return found == items_.end() ? show::media_item() : found->second;
    }
    bool checks_availability() override { return check_availability; }
    bool is_available(const std::string& name) override { return items_.count(name) != 0; }
    bool is_reserved(const std::string& name) override
    {
        const std::string base =
            name.size() > 4 && name.ends_with(".vci") ? name.substr(0, name.size() - 4) : name;
        return reserved.count(base) != 0;
    }
    void report_release(const std::string& name) override { log_.push_back("release " + name); }
    void add_file_use(const std::string& name) override { ++uses[string_utils::to_lower(name)]; }
    void release_file_use(const std::string& name) override
    {
        const auto found = uses.find(string_utils::to_lower(name));
        if (found == uses.end())
            return;
        if (--found->second == 0)
            uses.erase(found);
    }
    std::vector<std::string> get_playlist_medias(int32_t playlist_id) override
    {
        return playlists[playlist_id];
    }

    bool check_availability = false;
    std::set<std::string> reserved;
    std::map<std::string, int32_t> uses;
    std::map<int32_t, std::vector<std::string>> playlists;

  private:
    call_log& log_;
    std::string folder_;
    std::map<std::string, show::media_item> items_;
    std::map<std::string, double> fps_;
};

class recording_cues : public show::cue_service
{
  public:
    explicit recording_cues(call_log& log) : log_(log) {}
    void execute_cue(int32_t cue_id, int32_t mode) override
    {
        log_.push_back("cue " + std::to_string(cue_id) + " " + std::to_string(mode));
    }

  private:
    call_log& log_;
};

class recording_scheduler : public show::scheduler_service
{
  public:
    explicit recording_scheduler(call_log& log) : log_(log) {}
    void start_playlist(int32_t id) override { log_.push_back("start playlist " + std::to_string(id)); }
    void stop_playlist(int32_t id) override { log_.push_back("stop playlist " + std::to_string(id)); }
    void set_playlist_time(int32_t id, const timing::time& t) override { times[id] = t.get_milliseconds(); }
    std::map<int32_t, int64_t> times;

  private:
    call_log& log_;
};

class recording_mappings : public show::mapping_service
{
  public:
    explicit recording_mappings(call_log& log) : log_(log) {}
    bool is_feedback_reset_requested() override { return reset_requested; }
    void reset_feedback_states() override
    {
        reset_requested = false;
        log_.push_back("reset feedback");
    }
    void set_feedback_state(const std::string& text, int32_t state) override
    {
        log_.push_back("feedback " + text + " " + std::to_string(state));
    }
    std::string export_item_mappings(const std::string& text, int32_t preset) override
    {
        log_.push_back("export " + text + " " + std::to_string(preset));
        return "<mappings>\n</mappings>\n";
    }
    bool reset_requested = false;

  private:
    call_log& log_;
};

class recording_effects : public show::effect_service
{
  public:
    explicit recording_effects(call_log& log) : log_(log) {}
    void activate(media::fx::light_fx& fx) override { log_.push_back("activate " + fx.get_type_name()); }
    void deactivate(media::fx::light_fx& fx) override { log_.push_back("deactivate " + fx.get_type_name()); }
    void stop_stack(media::fx::stack_fx& stack) override { log_.push_back("stop " + stack.get_type_name()); }

  private:
    call_log& log_;
};

class recording_fixtures : public show::fixture_service
{
  public:
    void apply_fixture_values(show::layer&, show::layer_container& clip) override
    {
        ++applied[clip.get_id()];
    }
    std::map<int32_t, int32_t> applied;
};

class recording_shadow_sessions : public show::shadow_session_service
{
  public:
    explicit recording_shadow_sessions(call_log& log) : log_(log) {}
    void restart(show::shadow_session_state&) override { log_.push_back("shadow restart"); }
    void play(show::shadow_session_state&, const timing::time& t) override
    {
        log_.push_back("shadow play " + std::to_string(t.get_milliseconds()));
    }

  private:
    call_log& log_;
};

// A scene of primitives answering by id, in insertion order.
class fake_scene : public show::scene_queries
{
  public:
    struct primitive
    {
        int32_t type = type_object;
        std::string name;
        double opacity = 1.0;
        bool visible = true; // hierarchy and display in the scene editor
        int32_t blend_mode = 1;
        int32_t display_mode = 0;
        std::pair<int32_t, int32_t> resolution{1280, 720};
        std::array<std::string, 3> texts;
        bool filter_match = true;
    };

    primitive& add(int32_t id, std::string name, int32_t type = type_object)
    {
        order_.push_back(id);
        primitive& p = primitives_[id];
        p.type = type;
        p.name = name;
        p.texts = {std::move(name), "", ""};
        return p;
    }
    void remove(int32_t id)
    {
        primitives_.erase(id);
        order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    }
    primitive& at(int32_t id) { return primitives_.at(id); }

    std::vector<int32_t> get_primitive_ids() override { return order_; }
    std::vector<std::string> get_primitive_names() override
    {
        std::vector<std::string> names;
        for (int32_t id : order_)
            names.push_back(primitives_.at(id).name);
        return names;
    }
    bool has_primitive(int32_t id) override { return primitives_.count(id) != 0; }
    bool is_a(int32_t id, int32_t type) override
    {
        const primitive* p = find(id);
        if (p == nullptr)
            return false;
        if (p->type == type)
            return true;
        return type == type_virtual_camera &&
               (p->type == type_projector || p->type == type_camera || p->type == type_moving_light);
    }
    double get_opacity(int32_t id) override { return find(id) ? find(id)->opacity : 0.0; }
    bool is_screen_shown(int32_t id) override
    {
        const primitive* p = find(id);
        return p != nullptr && p->type == type_object && p->filter_match && p->visible &&
               p->display_mode != 1 && p->blend_mode != 2 && p->blend_mode != 3;
    }
    int32_t get_blend_mode(int32_t id) override { return find(id) ? find(id)->blend_mode : 0; }
    int32_t get_display_mode(int32_t id) override { return find(id) ? find(id)->display_mode : 0; }
    std::pair<int32_t, int32_t> get_pixel_resolution(int32_t id) override
    {
        return find(id) ? find(id)->resolution : std::pair<int32_t, int32_t>{0, 0};
    }
    std::string get_name(int32_t id) override { return find(id) ? find(id)->name : std::string(); }
    std::array<std::string, 3> get_search_texts(int32_t id) override
    {
        return find(id) ? find(id)->texts : std::array<std::string, 3>{};
    }
    void set_filter_match(int32_t id, bool match) override
    {
        if (primitive* p = find(id))
            p->filter_match = match;
    }
    // What the rendering hands the screens, by screen id.
    void set_canvas(int32_t id, const gl::texture_rectangle& canvas) override { canvases[id] = &canvas; }
    void set_output_canvases(int32_t id, const std::map<int32_t, gl::texture_rectangle>& c) override
    {
        output_canvases[id] = &c;
    }
    std::vector<int32_t> get_output_indices() override { return outputs; }
    void set_post_fx_renderer(int32_t id, std::function<void(int32_t)> render) override
    {
        post_fx[id] = std::move(render);
    }

    std::map<int32_t, const gl::texture_rectangle*> canvases;
    std::map<int32_t, const std::map<int32_t, gl::texture_rectangle>*> output_canvases;
    std::vector<int32_t> outputs;
    std::map<int32_t, std::function<void(int32_t)>> post_fx;

  private:
    primitive* find(int32_t id)
    {
        const auto found = primitives_.find(id);
        return found == primitives_.end() ? nullptr : &found->second;
    }
    std::vector<int32_t> order_;
    std::map<int32_t, primitive> primitives_;
};

// The show model tests' frame: a manual clock (each test on a stretch of its
// own, so that the process-wide warning timers of earlier tests do not
// interfere), every neighbour installed as a recording stand-in, the real
// player with the recording decoder for ".vci" files, and the show settings.
class show_model_test : public show_test
{
  protected:
    void SetUp() override
    {
        show_test::SetUp();
        static int64_t stretch = 0;
        stretch += 10'000'000;
        clock_.set_ms(1'000'000'000 + stretch);
        timing::set_clock_source(&clock_);
        timing::time::set_default_frame_rate(30000);
        show::show_services::set_media_library(&library_);
        show::show_services::set_cues(&cues_);
        show::show_services::set_scheduler(&scheduler_);
        show::show_services::set_mappings(&mappings_);
        show::show_services::set_effects(&effects_);
        show::show_services::set_fixtures(&fixtures_);
        show::show_services::set_shadow_sessions(&shadow_);
        media::player::register_decoder(
            media::player::family_vci,
            [this](const media::open_request& request, bool& opened)
            {
                auto decoder =
                    std::make_shared<recording_decoder>(request.path, library_.fps_of(request.path));
                opened = true;
                calls_.push_back("open " + request.path.substr(request.path.find_last_of('/') + 1));
                return decoder;
            });
        threading::main_thread_dispatcher::instance().set_main_thread();
    }
    void TearDown() override
    {
        media::player::register_decoder(media::player::family_vci, {});
        show::show_services::set_media_library(nullptr);
        show::show_services::set_cues(nullptr);
        show::show_services::set_scheduler(nullptr);
        show::show_services::set_mappings(nullptr);
        show::show_services::set_effects(nullptr);
        show::show_services::set_fixtures(nullptr);
        show::show_services::set_shadow_sessions(nullptr);
        for (int32_t id : {23, 30, 52})
            config_singleton::instance()->set_toggle(id, false);
        timing::time::set_default_frame_rate(30000);
        timing::set_clock_source(nullptr);
        show_test::TearDown();
    }

    static timing::time seconds(double s, int64_t rate = 30000)
    {
        timing::time t(s * 1e6);
        t.set_frame_rate(rate);
        return t;
    }

    // A clip of the mode from start to start + duration (seconds).
    static std::shared_ptr<show::layer_container> clip(int32_t id, double start, double duration,
                                                       int32_t mode = show::media_mode_empty)
    {
        auto c = std::make_shared<show::layer_container>();
        c->set_id(id);
        c->set_start(seconds(start));
        c->set_duration(seconds(duration));
        c->set_media_mode(mode);
        return c;
    }

    // A media clip playing the library's media of the name.
    std::shared_ptr<show::layer_container> media_clip(int32_t id, double start, double duration,
                                                      const std::string& name)
    {
        auto c = clip(id, start, duration, show::media_mode_media);
        c->get_state().set_media_name(name);
        return c;
    }

    static recording_decoder* decoder_of(const media::player* player)
    {
        return player != nullptr ? dynamic_cast<recording_decoder*>(player->get_decoder().get()) : nullptr;
    }

    // Forgets what was logged so far.
    static void fresh_log() { log_manager::destroy_instance(); }

    size_t count_calls(const std::string& text) const
    {
        return size_t(std::count(calls_.begin(), calls_.end(), text));
    }

    timing::manual_clock clock_;
    call_log calls_;
    fake_media_library library_{calls_, folder_ / "media"};
    recording_cues cues_{calls_};
    recording_scheduler scheduler_{calls_};
    recording_mappings mappings_{calls_};
    recording_effects effects_{calls_};
    recording_fixtures fixtures_;
    recording_shadow_sessions shadow_{calls_};
    show::show_data settings_;
};

} // namespace krel::test
