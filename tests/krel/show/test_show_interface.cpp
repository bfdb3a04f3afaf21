// The show data record and the show root on an injected clock: defaults,
// colours, the published time-code list and the destruction order; the
// per-frame update, seeks with their guards, frame-rate changes, the show
// state, the render phases with their profiler scopes, and the colour
// correction's selection.
#include "krel/color_correction_interface_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/monitoring/profiler_repository_v1.h"
#include "krel/sg/scene_graph.h"
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/show/time_code_data.h"
#include "krel/show/time_region.h"
#include "krel/timing/clock.h"
#include "tests/krel/show/show_model_support.h"
#include "tests/krel/show/show_test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace krel::show
{
namespace
{

using timing::time;

double ms(const time& t)
{
    return t.get_usec() / 1000.0;
}

class show_interface_test : public test::show_test
{
  protected:
    void SetUp() override
    {
        show_test::SetUp();
        timing::set_clock_source(&clock_);
        timing::time::set_default_frame_rate(30000);
    }
    void TearDown() override
    {
        timing::set_clock_source(nullptr);
        timing::time::set_default_frame_rate(30000);
        media::fx::fx_factory::instance()->set_time_code_data(nullptr);
        show_test::TearDown();
    }

    // A clip with a colour-correction record, on the current layer of the
    // current sequence's free sub-sequence.
    static std::shared_ptr<layer_container> add_clip(show_interface& show, const std::string& name,
                                                     int32_t cc_id, bool selected)
    {
        sub_sequence& root =
            *show.get_settings().get_sequence_interface().get_current_sequence()->get_sub_sequences()[0];
        if (root.get_layers().size() < 2)
            root.insert_layer(-1, true);
        auto clip = std::make_shared<layer_container>();
        clip->set_name(name);
        clip->set_selected(selected);
        clip->get_state().color_correction =
            std::make_shared<color_correction_data>(color_correction_data::target_clip);
        clip->get_state().color_correction->id = cc_id;
        root.get_layers().back()->get_containers().push_back(clip);
        return clip;
    }

    timing::manual_clock clock_{1'000'000};
};

TEST_F(show_interface_test, show_data_defaults_and_clip_colours)
{
    show_data data;
    EXPECT_EQ(data.max_show_time.to_timecode_string(), "30:00:00:00");
    EXPECT_EQ(data.sequence_show_time.to_timecode_string(), "02:00:00:00");
    EXPECT_EQ(data.composition_show_time.to_timecode_string(), "00:05:00:00");
    EXPECT_EQ(data.region_show_time.to_timecode_string(), "00:02:00:00");
    EXPECT_EQ(data.clip_show_time.to_timecode_string(), "00:00:00:00");
    EXPECT_EQ(data.marker_clip_time.to_timecode_string(), "00:00:30:00");
    EXPECT_EQ(data.cross_fade_threshold_sec, 4.0);
    EXPECT_FALSE(data.global_free_run);
    EXPECT_EQ(data.screen_size, (std::array<int32_t, 2>{1680, 1050}));
    EXPECT_EQ(data.timeline_layout, (std::array<int32_t, 2>{16, 20}));
    EXPECT_EQ(data.time_code_sync_max_frame_offset, 2.0);
    EXPECT_EQ(data.time_code_sync_min_consecutive_frames, 0);
    EXPECT_EQ(data.time_code_sync_min_audio_level, 0.0);
    EXPECT_EQ(data.audio_sync_max_frame_offset, 2.0);
    EXPECT_EQ(data.freerun_sync_max_frame_offset, 2.0);
    EXPECT_FALSE(data.keep_media_resolution);
    EXPECT_EQ(data.default_frame_number_mode, 1);
    EXPECT_EQ(data.default_media_play_mode, 0);
    EXPECT_EQ(data.default_media_volume, 0.0);
    EXPECT_FALSE(data.is_current_sequence_selection_locked);
    EXPECT_FALSE(data.are_clip_loop_cuts_enabled);
    EXPECT_TRUE(data.are_clip_icons_enabled);
    EXPECT_TRUE(data.show_regions_markers);
    EXPECT_FALSE(data.auto_create_regions_cues);
    EXPECT_TRUE(data.virtual_camera_ids.empty());
    EXPECT_EQ(data.get_clock().get_framerate(), 30000);
    EXPECT_TRUE(data.get_clock().is_networked());

    const std::map<int32_t, std::array<int, 3>> colours = {
        {1, {189, 0, 16}},     {3, {48, 92, 240}},   {5, {76, 158, 13}},   {9, {169, 106, 255}},
        {12, {127, 70, 107}},  {13, {224, 120, 40}}, {15, {220, 202, 0}},  {16, {173, 3, 159}},
        {19, {35, 0, 189}},    {20, {160, 65, 13}},  {21, {12, 194, 136}}, {22, {35, 0, 189}},
        {23, {203, 189, 147}}, {24, {255, 68, 59}}};
    ASSERT_EQ(data.default_clips_color.size(), 25u);
    for (int32_t mode = 0; mode < 25; ++mode)
    {
        const clip_colour& c = data.default_clips_color[size_t(mode)];
        const auto it = colours.find(mode);
        const std::array<double, 3> want =
            it == colours.end()
                ? std::array<double, 3>{0.3, 0.3, 0.3}
                : std::array<double, 3>{it->second[0] / 255.0, it->second[1] / 255.0, it->second[2] / 255.0};
        EXPECT_DOUBLE_EQ(c.r, want[0]) << mode;
        EXPECT_DOUBLE_EQ(c.g, want[1]) << mode;
        EXPECT_DOUBLE_EQ(c.b, want[2]) << mode;
        EXPECT_EQ(c.a, 1.0) << mode;
    }
    EXPECT_NEAR(data.default_clips_color[1].r, 0.7412, 1e-4);

    // One current sequence "Sequence 1" with its free sub-sequence, two hours long.
    sequence_interface& sequences = data.get_sequence_interface();
    ASSERT_EQ(sequences.get_sequences_size(), 1u);
    const sequence* first = sequences.get_current_sequence();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_name(), "Sequence " + std::to_string(first->get_id()));
    EXPECT_EQ(first->get_duration().to_timecode_string(), "02:00:00:00");
    ASSERT_EQ(first->get_sub_sequences().size(), 1u);
    EXPECT_EQ(first->get_sub_sequences()[0]->get_screen_id(), -1);
    EXPECT_EQ(first->get_sub_sequences()[0]->get_name(), "Root");
}

TEST_F(show_interface_test, the_time_code_list_is_published_and_goes_last)
{
    auto data = std::make_unique<show_data>();
    auto list = data->get_time_code_data();
    EXPECT_EQ(media::fx::fx_factory::instance()->get_time_code_data(), list);
    type::time_code_parameters* source = list->add_parameter();
    EXPECT_EQ(source->name, "Time Code 1");
    EXPECT_EQ(source->fps, 30000);
    EXPECT_EQ(source->samples, 4096);
    EXPECT_EQ(list->add_parameter()->id, 2);
    int changes = 0;
    auto token = list->changed.connect([&] { ++changes; });
    list.reset();

    testing::internal::CaptureStdout();
    data.reset();
    const std::string printed = testing::internal::GetCapturedStdout();
    const size_t sequences_line = printed.find("~sequence_interface() duration : ");
    const size_t data_line = printed.find("~show_data() duration : ");
    ASSERT_NE(sequences_line, std::string::npos) << printed;
    ASSERT_NE(data_line, std::string::npos) << printed;
    EXPECT_LT(sequences_line, data_line);
    EXPECT_NE(printed.find(" ms\n", data_line), std::string::npos);

    // The effect factory keeps its share; the last owner clears the sources.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(media::fx::fx_factory::instance()->get_time_code_data()->size(), 2u);
    media::fx::fx_factory::instance()->set_time_code_data(nullptr);
    EXPECT_EQ(changes, 1);
}

TEST_F(show_interface_test, update_time_pushes_the_clock_everywhere)
{
    show_interface show;
    auto& controller = show.get_controller();
    controller.keyframe_editor_.get_windows().resize(2);
    controller.keyframe_editor_.get_windows()[1].open = true;
    time_engine& clock = show.get_settings().get_clock();
    clock.set_time(time(3'000'000.0));
    clock_.advance_ms(250);

    EXPECT_TRUE(show.update_time());
    EXPECT_EQ(ms(controller.time_line_.get_current_time()), 3250.0);
    EXPECT_EQ(ms(controller.layer_interface_.get_current_time()), 3250.0);
    EXPECT_EQ(ms(controller.keyframe_editor_.get_windows()[1].current_time), 3250.0);
    EXPECT_EQ(ms(controller.keyframe_editor_.get_windows()[0].current_time), 0.0); // closed
    EXPECT_TRUE(controller.clip_creator_.is_dirty());
    controller.clip_creator_.set_dirty(false);
    EXPECT_FALSE(show.update_time()); // the same time again
    EXPECT_FALSE(controller.clip_creator_.is_dirty());

    // A jump back leaves previous_show_time 1 ms before the new time.
    show.set_previous_show_time(time(10'000'000.0));
    EXPECT_FALSE(show.update_time());
    EXPECT_EQ(ms(show.get_previous_show_time()), 3249.0);
    show.set_previous_show_time(time(1'000'000.0));
    show.update_time();
    EXPECT_EQ(ms(show.get_previous_show_time()), 1000.0); // later times leave it
}

// The application's frame: update_time, then render, each frame.
TEST_F(show_interface_test, a_played_application_follows_the_clock)
{
    sg::scene_graph scene;
    show_interface show;
    show.set_scene_graph(&scene);
    time_engine& clock = show.get_settings().get_clock();
    clock.set_time(time(0.0));
    sequence_interface& sequences = show.get_settings().get_sequence_interface();
    int changes = 0;
    for (int frame = 1; frame <= 25; ++frame)
    {
        clock_.advance_ms(40);
        changes += show.update_time();
        show.render(true);
        EXPECT_EQ(ms(sequences.get_last_render_time()), 40.0 * frame);
        EXPECT_EQ(sequences.get_last_render_frame(), frame * 30 * 40 / 1000);
    }
    EXPECT_EQ(changes, 25);
    clock.pause();
    clock_.advance_ms(40);
    EXPECT_FALSE(show.update_time());
    show.render(true);
    EXPECT_EQ(ms(sequences.get_last_render_time()), 1000.0);
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(show_interface_test, set_time_guards)
{
    show_interface show;
    time_engine& clock = show.get_settings().get_clock();
    time_line& timeline = show.get_controller().time_line_;
    const int64_t now = clock.clock_ms();

    show.set_time(time(5'000'000.0), 0, false);
    EXPECT_EQ(ms(clock.get_current_time()), 5000.0);
    EXPECT_EQ(ms(timeline.get_current_time()), 5000.0);

    // "Preview Programming": only force moves the clock.
    timeline.set_playhead_follow_mode(time_line::preview_programming);
    show.set_time(time(7'000'000.0), 0, false);
    EXPECT_EQ(ms(clock.get_current_time()), 5000.0);
    show.set_time(time(7'000'000.0), 0, true);
    EXPECT_EQ(ms(clock.get_current_time()), 7000.0);
    timeline.set_playhead_follow_mode(time_line::always_follow);

    // A master heard 5000 ms ago or less wins, even over force.
    const struct
    {
        int64_t heard_ago;
        bool master;
        bool moves;
    } cases[] = {{0, false, false}, {5000, false, false}, {5001, false, true}, {100, true, true}};
    double target = 8000.0;
    for (const auto& c : cases)
    {
        clock.set_master(c.master);
        clock.set_last_master_ms(now - c.heard_ago);
        const double before = ms(clock.get_current_time());
        show.set_time(time(target * 1000.0), 0, true);
        EXPECT_EQ(ms(clock.get_current_time()), c.moves ? target : before) << c.heard_ago;
        target += 1000.0;
    }

    // A seek with a clock reading: the time is that of the reading; a seek
    // back clamps previous_show_time.
    clock.set_master(true);
    show.set_previous_show_time(time(20'000'000.0));
    show.set_time(time(2'000'000.0), now - 500, false);
    EXPECT_EQ(ms(clock.get_current_time()), 2500.0);
    EXPECT_EQ(ms(show.get_previous_show_time()), 1999.0);
    EXPECT_EQ(ms(show.get_controller().layer_interface_.get_current_time()), 2500.0);
}

TEST_F(show_interface_test, frame_rate_changes_rebase_every_clock)
{
    show_interface show;
    sequence_interface& sequences = show.get_settings().get_sequence_interface();
    sequences.create_sequence(false);
    time_engine& clock = show.get_settings().get_clock();
    clock.set_time(time(4'000'000.0));
    clock_.advance_ms(400);

    EXPECT_TRUE(show.set_framerate(25000));
    EXPECT_EQ(clock.get_framerate(), 25000);
    EXPECT_EQ(time::get_default_frame_rate(), 25000);
    EXPECT_EQ(ms(clock.get_base_time()), 4400.0);
    for (size_t i = 0; i < sequences.get_sequences_size(); ++i)
        for (const auto& sub : sequences.get_sequence(int32_t(i))->get_sub_sequences())
            EXPECT_EQ(sub->get_clock().get_framerate(), 25000);
    EXPECT_TRUE(show.get_controller().time_line_.is_regions_update_requested());
    EXPECT_TRUE(show.get_controller().time_line_.is_layers_update_requested());

    show.get_controller().time_line_.clear_requests();
    for (int32_t bad : {0, -1})
    {
        EXPECT_FALSE(show.set_framerate(bad));
        EXPECT_EQ(clock.get_framerate(), 25000);
        EXPECT_EQ(time::get_default_frame_rate(), 25000);
    }
    EXPECT_FALSE(show.get_controller().time_line_.is_regions_update_requested());
    EXPECT_TRUE(logged("refused"));
    clock_.advance_ms(100);
    EXPECT_EQ(ms(clock.get_current_time()), 4500.0);
}

TEST_F(show_interface_test, show_state_lines)
{
    show_interface show;
    sequence_interface& sequences = show.get_settings().get_sequence_interface();
    const int32_t second = sequences.create_sequence(false)->get_id();
    const std::string text =
        "<seq_id>\n" + std::to_string(second) +
        "\n</seq_id>\n<free_run>\n1\n</free_run>\n<ucf>\n1\n</ucf>\n<ucft>\n2.5\n</ucft>\n"
        "<speed>\n1\n</speed>\n";
    show.apply_show_state(text);
    EXPECT_EQ(sequences.get_current_sequence_id(), second);
    EXPECT_TRUE(show.get_settings().global_free_run);
    EXPECT_TRUE(sequences.is_cross_fade_enabled());
    EXPECT_EQ(sequences.get_cross_fade_time(), 2.5);
    EXPECT_EQ(show.get_settings().get_clock().get_speed(), 1.0);
    EXPECT_EQ(show.get_controller().time_line_.get_speed(), 1.0);
    EXPECT_EQ(show.get_controller().layer_interface_.get_playback_speed(), 1.0);
    EXPECT_TRUE(show.get_controller().time_line_.is_dirty());
    EXPECT_EQ(show.write_show_state(), text);

    // Every value missing: the defaults; no sequence has the id -1, so the
    // current sequence stays.
    show.apply_show_state("");
    EXPECT_EQ(sequences.get_current_sequence_id(), second);
    EXPECT_FALSE(show.get_settings().global_free_run);
    EXPECT_FALSE(sequences.is_cross_fade_enabled());
    EXPECT_EQ(show.get_settings().get_clock().get_speed(), 0.0);

    // A wrong closing tag is reported; reading goes on.
    show.apply_show_state("<ucft>\n3\n</oops>\n<speed>\n-1\n</speed>\n");
    EXPECT_TRUE(logged("token == \"</ucft>\""));
    EXPECT_EQ(sequences.get_cross_fade_time(), 3.0);
    EXPECT_EQ(show.get_settings().get_clock().get_speed(), -1.0);
}

TEST_F(show_interface_test, own_events)
{
    show_interface show;
    show.set_ui_id_base(show_interface::default_ui_id_base);
    time_engine& clock = show.get_settings().get_clock();
    kglui::event e;
    e.id = 20001016;
    show.on_kglui_event(e);
    EXPECT_EQ(clock.get_speed(), 0.0);
    e.id = 20001015;
    show.on_kglui_event(e);
    EXPECT_EQ(clock.get_speed(), 1.0);
    // The time strobe sets the play speed; a value that is no number is refused.
    e.id = 20001011;
    e.d = 0.5;
    show.on_kglui_event(e);
    EXPECT_EQ(clock.get_speed(), 0.5);
    e.d = std::nan("");
    show.on_kglui_event(e);
    EXPECT_EQ(clock.get_speed(), 0.5);
    e.d = 0.0;
    show.on_kglui_event(e);
    EXPECT_EQ(clock.get_speed(), 0.0);
    e.d = 1.0;
    show.on_kglui_event(e);
    e.id = 20001849;
    e.d = 33.7;
    show.on_kglui_event(e);
    e.id = 20001850;
    e.d = 12.0;
    show.on_kglui_event(e);
    EXPECT_EQ(show.get_settings().timeline_layout, (std::array<int32_t, 2>{33, 12}));
    e.id = 20000000 + 50643066;
    e.ne = true; // echoed from another server: ignored
    show.on_kglui_event(e);
    EXPECT_FALSE(show.is_snapshot_requested());
    e.ne = false;
    show.on_kglui_event(e);
    EXPECT_TRUE(show.is_snapshot_requested());
    e.id = 20001704;
    e.sd = "<speed>\n2\n</speed>\n";
    show.get_controller().time_line_.set_playhead_follow_mode(time_line::preview_programming);
    show.on_kglui_event(e);
    EXPECT_EQ(clock.get_speed(), 1.0);
    show.get_controller().time_line_.set_playhead_follow_mode(time_line::comfort_check);
    show.on_kglui_event(e);
    EXPECT_EQ(clock.get_speed(), 2.0);

    show.request_module_refresh(module_clip_creator);
    show.request_module_refresh(module_time_line);
    EXPECT_TRUE(show.apply_pending_updates());
    EXPECT_EQ(show.get_pending_updates(), 0u);
    EXPECT_TRUE(show.get_controller().clip_creator_.is_dirty());
    EXPECT_FALSE(show.apply_pending_updates());
    show.request_module_refresh(40);
    EXPECT_TRUE(logged("bit_field::set_bit_value : invalid bit index"));
}

TEST_F(show_interface_test, modules_ask_through_their_callback)
{
    show_interface show;
    std::vector<uint32_t> sources;
    show.get_controller().keyframe_editor_.set_update_callback([&](type::show_update_event& event)
                                                               { sources.push_back(event.source); });
    show.get_controller().keyframe_editor_.call_update_callback(1);
    EXPECT_EQ(sources, (std::vector<uint32_t>{1u << 5}));
    EXPECT_EQ(show.get_controller().time_line_.get_owner(), &show.get_settings());
    show.get_controller().clip_creator_.set_update_callback({});
    show.get_controller().clip_creator_.call_update_callback(1);
    EXPECT_TRUE(logged("show_controller_modulecall_update_callback : callback not valid"));
}

// A show root whose queued notifications record what the render had done
// when they were handled.
class recording_show : public show_interface
{
  public:
    std::vector<double> seen_render_times;

  protected:
    void on_data_notification(observable*, const std::shared_ptr<void>&) override
    {
        seen_render_times.push_back(ms(get_settings().get_sequence_interface().get_last_render_time()));
    }
};

TEST_F(show_interface_test, render_runs_its_phases_in_their_scopes)
{
    auto* profiler = monitoring::profiler_repository::instance();
    profiler->set_enabled(true);
    sg::scene_graph scene;
    recording_show show;
    std::vector<int32_t> cameras = {4, 9};
    show.set_virtual_camera_query([&] { return cameras; });
    show.get_controller().time_line_.set_current_time(time(6'000'000.0));

    // Without a scene the frame goes on after the report.
    show.render(true);
    EXPECT_TRUE(logged("sg_ != 0"));
    EXPECT_TRUE(show.get_settings().virtual_camera_ids.empty());
    sequence_interface& sequences = show.get_settings().get_sequence_interface();
    EXPECT_EQ(ms(sequences.get_last_render_time()), 6000.0);
    EXPECT_TRUE(sequences.get_controller_rendering());

    // The queue is handled before anything renders.
    observable source("MEDIA_TASK_MANAGER");
    observable::notify_observers(&source, std::make_shared<int>(1));
    show.get_controller().time_line_.set_current_time(time(7'000'000.0));
    show.set_scene_graph(&scene);
    // A screen that appears asks the editors to refresh after the pass.
    test::fake_scene screens;
    sequences.set_scene(&screens);
    screens.add(5, "Wall");
    show.request_snapshot();
    {
        monitoring::profiler_scope outer("show_interface::render");
        show.render(true);
    }
    EXPECT_EQ(show.seen_render_times, (std::vector<double>{6000.0}));
    EXPECT_EQ(ms(sequences.get_last_render_time()), 7000.0);
    EXPECT_EQ(show.get_settings().virtual_camera_ids, cameras);
    EXPECT_EQ(show.get_pending_updates(), (1u << 1) | (1u << 10));
    sequences.set_scene(nullptr);
    // A frame with a snapshot request renders at full size.
    EXPECT_FALSE(sequences.get_controller_rendering());
    EXPECT_FALSE(show.is_snapshot_requested());

    std::map<std::string, bool> scopes;
    profiler->get_v1().visit_threads(
        [&](const monitoring::profiler_v1_thread& thread)
        {
            const auto outer = thread.root_->children_.find("show_interface::render");
            if (outer == thread.root_->children_.end())
                return;
            for (const auto& [name, node] : outer->second->children_)
                scopes[name] = node->data_->is_gpu_timing();
        });
    profiler->set_enabled(false);
    const std::map<std::string, bool> expected = {{"update_ltc", true},
                                                  {"receive_free_run_sync", false},
                                                  {"pre_check_pause_cue", false},
                                                  {"sequence_interface().render", true},
                                                  {"render_update_interfaces", true},
                                                  {"update_color_correction_selected_clips", true},
                                                  {"send_free_run_sync", false}};
    EXPECT_EQ(scopes, expected);
}

TEST_F(show_interface_test, colour_correction_follows_the_clip_selection)
{
    show_interface show;
    auto* cc = color_correction_interface::instance();
    cc->set_selection(-1, nullptr, {}, "");

    // Nothing selected: nothing handed over.
    add_clip(show, "", 7, false);
    show.render(false);
    EXPECT_EQ(cc->get_selection().target, -1);
    EXPECT_TRUE(cc->get_source_texture()) << "the current layer's output is the source";

    auto only = add_clip(show, "", 8, true);
    only->get_state().set_media_name("movie.mov");
    show.render(false);
    EXPECT_EQ(cc->get_selection().target, 1);
    EXPECT_EQ(cc->get_selection().title, "movie.mov");
    EXPECT_EQ(cc->get_selection().ids, (std::vector<int32_t>{8}));
    EXPECT_EQ(cc->get_selection().data, only->get_state().color_correction);

    auto named = add_clip(show, "Intro", 9, true);
    show.render(false);
    EXPECT_EQ(cc->get_selection().title, "Multiple Clips Selected");
    EXPECT_EQ(cc->get_selection().ids, (std::vector<int32_t>{8, 9}));
    EXPECT_EQ(cc->get_selection().data, only->get_state().color_correction);

    only->set_selected(false);
    show.render(false);
    EXPECT_EQ(cc->get_selection().title, "Intro");

    // In canvas preview the panel keeps what it has.
    cc->set_mode(color_correction_interface::mode_canvas_preview);
    named->set_name("Renamed");
    show.render(false);
    EXPECT_EQ(cc->get_selection().title, "Intro");
    cc->set_mode(color_correction_interface::mode_clip_selection);
    cc->set_selection(-1, nullptr, {}, "");
}

TEST_F(show_interface_test, destruction_is_timed_and_lets_go_of_the_panel)
{
    auto show = std::make_unique<show_interface>();
    EXPECT_TRUE(bool(color_correction_interface::instance()->get_update_callback()));
    testing::internal::CaptureStdout();
    show.reset();
    const std::string printed = testing::internal::GetCapturedStdout();
    for (const char* name : {"~show_interface() duration : ", "~show_controller() duration : ",
                             "~sequence_interface() duration : ", "~show_data() duration : "})
        EXPECT_NE(printed.find(name), std::string::npos) << name << "\n" << printed;
    EXPECT_LT(printed.find("~show_controller()"), printed.find("~show_data()"));
    EXPECT_FALSE(bool(color_correction_interface::instance()->get_update_callback()));
}

// ---------------------------------------------------------------- show file

std::string show_xml(show_interface& show)
{
    std::ostringstream out;
    out << show;
    return out.str();
}

sub_sequence& free_sub_sequence(show_interface& show)
{
    return *show.get_settings().get_sequence_interface().get_sequence(0)->find_sub_sequence_by_screen(-1);
}

TEST_F(show_interface_test, show_file_round_trip_leaves_the_stream_after_the_element)
{
    show_interface show;
    show_data& s = show.get_settings();
    s.cross_fade_threshold_sec = 1.25;
    s.global_free_run = true;
    s.default_frame_number_mode = 0;
    s.are_clip_icons_enabled = false;
    s.marker_clip_time = time(12'000'000.0);
    s.default_clips_color[4] = {0.5, 0.25, 0.125, 1.0};
    show.set_super_widget_size({640, 480});
    show.get_controller().time_line_.set_time_pos_range(0.1, 0.4);
    show.get_controller().time_code_interface_.set_owner(&s);
    show.get_controller().time_code_interface_.add_time_code_parameters()->name = "Desk & <A>";
    show.get_controller().preview_window_manager_.get_previews().resize(1);
    const std::string text = show_xml(show);
    EXPECT_EQ(text.rfind("</show_interface>\n"), text.size() - 18);
    EXPECT_NE(text.find("<si_super_widget_size>\n640 480</si_super_widget_size>\n"), std::string::npos);
    EXPECT_NE(text.find("<default_frame_number_mode>\nF0\n</default_frame_number_mode>"), std::string::npos);
    EXPECT_NE(text.find("<time_line>\n<time_line>\n"), std::string::npos);
    EXPECT_NE(text.find("<media_file_interface>\n<mfi>\n</mfi>\n</media_file_interface>\n"),
              std::string::npos);

    show_interface other;
    other.get_controller().time_code_interface_.set_owner(&other.get_settings());
    std::istringstream in(text + "<after>\n");
    in >> other;
    std::string next;
    in >> next;
    EXPECT_EQ(next, "<after>");
    EXPECT_EQ(show_xml(other), text);
    EXPECT_EQ(other.get_super_widget_size(), (std::array<int32_t, 2>{640, 480}));
    EXPECT_EQ(count_logged("token =="), 0u);

    // A text ending right at the closing tag leaves the stream at its end.
    std::istringstream bare(text.substr(0, text.size() - 1));
    show_interface third;
    bare >> third;
    EXPECT_TRUE(bare.eof());
    EXPECT_EQ(count_logged("token =="), 0u);
}

TEST_F(show_interface_test, show_file_values_read_leniently)
{
    show_interface show;
    show_data& s = show.get_settings();
    std::string colours = "30\n";
    for (int i = 0; i < 30; ++i)
        colours += std::to_string(i / 100.0) + " 0.5 0.25 ";
    std::istringstream in(
        "<show_interface>\n<default_clips_color>\n" + colours +
        "\n</default_clips_color>\n<default_frame_number_mode>\nFX\n</default_frame_number_mode>\n"
        "<canvas>\n<pwm_data_iter>\n<view_zoom>\n3\n</view_zoom>\n</pwm_data_iter>\n</canvas>\n"
        "<si_layer_height>\n40\n</si_layer_height>\n<newer_element>\n7\n</newer_element>\n"
        "</show_interface>\n");
    in >> show;
    EXPECT_EQ(s.default_clips_color[24].r, 0.24);
    EXPECT_EQ(s.default_clips_color[24].a, 1.0);
    EXPECT_EQ(s.default_frame_number_mode, 0);
    ASSERT_EQ(show.get_controller().preview_window_manager_.get_previews().size(), 1u);
    EXPECT_EQ(show.get_controller().preview_window_manager_.get_previews()[0].zoom, 3.0);
    EXPECT_EQ(count_logged("token =="), 0u);

    // No element: nothing read, nothing changed.
    std::istringstream other("<data>\n");
    other >> show;
    std::string token;
    other >> token;
    EXPECT_EQ(token, "<data>");
}

TEST_F(show_interface_test, show_file_frame_rate_changes_every_clock_without_a_jump)
{
    show_interface show;
    time_engine& clock = show.get_settings().get_clock();
    clock.set_time(time(10'000'000.0));
    clock_.advance_ms(1500);
    const double before = clock.get_current_time().get_usec();
    std::istringstream in("<show_interface>\n<framerate>\n25000\n</framerate>\n</show_interface>\n");
    in >> show;
    EXPECT_EQ(clock.get_framerate(), 25000);
    EXPECT_EQ(time::get_default_frame_rate(), 25000);
    EXPECT_DOUBLE_EQ(clock.get_current_time().get_usec(), before);
    EXPECT_EQ(free_sub_sequence(show).get_clock().get_framerate(), 25000);
}

TEST_F(show_interface_test, show_file_older_layer_and_region_lists_go_to_the_free_sub_sequence)
{
    std::ostringstream layers;
    layers << "<layer_interface>\n<something>\n1\n</something>\n<layer_list>\n";
    for (const char* name : {"One", "Two", "Three"})
    {
        layer l(name);
        layers << "<layer_list_iter>\n";
        layer_xml_write(layers, l);
        layers << "</layer_list_iter>\n";
    }
    layers << "</layer_list>\n</layer_interface>\n";
    std::ostringstream regions;
    regions << "<time_line>\n<play_speed>\n1\n</play_speed>\n<region_list>\n";
    for (int i = 0; i < 2; ++i)
    {
        time_region r;
        r.name = "Region " + std::to_string(i);
        r.id = 40;
        r.start = time(i * 1'000'000.0);
        r.duration = time(500'000.0);
        regions << "<region_list_iter>\n";
        write_time_region(r, regions);
        regions << "</region_list_iter>\n";
    }
    regions << "</region_list>\n</time_line>\n";

    show_interface show;
    std::istringstream in("<show_interface>\n" + layers.str() + regions.str() +
                          "</show_interface>\n<after>\n");
    in >> show;
    std::string next;
    in >> next;
    EXPECT_EQ(next, "<after>");

    sequence_interface& list = show.get_settings().get_sequence_interface();
    EXPECT_EQ(list.get_current_sequence(), list.get_sequence(0));
    sub_sequence& s = free_sub_sequence(show);
    ASSERT_EQ(s.get_num_layers(), 4u);
    EXPECT_EQ(s.get_layers()[1]->get_name(), "One");
    EXPECT_EQ(s.get_layers()[3]->get_name(), "Three");
    ASSERT_EQ(s.get_num_regions(), 2u);
    EXPECT_NE(s.get_regions()[0].id, s.get_regions()[1].id);
    // The time line element inside was not a time line element: reported.
    EXPECT_EQ(count_logged("token == \"</time_line>\""), 1u);
}

} // namespace
} // namespace krel::show

namespace krel::show
{
namespace
{

// A cue clip at 10 s on a layer of the current sequence's free
// sub-sequence; the cue list answers for cue 7 with the row's events.
TEST_F(show_interface_test, a_pause_cue_stops_the_clock_exactly_at_its_clip)
{
    constexpr int32_t base = 20000000;
    struct row
    {
        const char* what;
        double previous_s, now_s; // the show time of the last and of this frame
        std::vector<show_interface::cue_event> events;
        bool own_clock;
        bool hidden;
        bool master_layer;
        bool paused;
    };
    const std::vector<show_interface::cue_event> pause{{base + 1016, 0}};
    const std::vector<show_interface::cue_event> own_pause{{base + 1243, 0}};
    const row rows[] = {
        {"crossed", 9.9, 10.03, pause, false, false, false, true},
        {"delayed pause", 9.9, 10.03, {{base + 1016, 3}}, false, false, false, false},
        {"other event", 9.9, 10.03, {{base + 1017, 0}}, false, false, false, false},
        {"started on it", 10.0, 10.03, pause, false, false, false, false},
        {"hidden layer", 9.9, 10.03, pause, false, true, false, false},
        {"master layer", 9.9, 10.03, pause, false, false, true, false},
        {"own clock, show pause", 9.9, 10.03, pause, true, false, false, false},
        {"own clock", 9.9, 10.03, own_pause, true, false, false, true},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        show_interface show;
        show.set_ui_id_base(base);
        int32_t asked = -1;
        show.set_cue_events_query(
            [&](int32_t cue) -> std::optional<std::vector<show_interface::cue_event>>
            {
                asked = cue;
                if (cue != 7)
                    return std::nullopt;
                return r.events;
            });
        sub_sequence& root =
            *show.get_settings().get_sequence_interface().get_current_sequence()->get_sub_sequences()[0];
        layer* l = r.master_layer ? root.get_layers().front().get() : root.insert_layer(-1, true);
        auto cue = std::make_shared<layer_container>();
        cue->get_state().set_media_mode(media_mode_cue);
        cue->get_state().ci = 7;
        cue->set_start(time(10e6));
        cue->set_duration(time(1e6));
        if (r.master_layer)
            l->get_containers()[0]->get_state().set_media_mode(media_mode_header);
        else
            l->get_containers().push_back(cue);
        l->set_visible(!r.hidden);
        if (r.master_layer)
        {
            // The master layer holds the header clip only: the cue clip is
            // not under the time there, and the layer is skipped anyway.
            l->get_containers()[0]->set_start(time(10e6));
        }

        time_engine& clock = show.get_settings().get_clock();
        time_engine& own = root.get_clock();
        root.set_independent(r.own_clock);
        for (time_engine* c : {&clock, &own})
        {
            c->set_time(time(r.previous_s * 1e6));
            c->play();
        }
        show.set_previous_show_time(time(r.previous_s * 1e6));
        show.pre_check_pause_cue(); // the own clock's previous time
        show.set_previous_show_time(time(r.previous_s * 1e6));
        clock_.advance_ms(int64_t((r.now_s - r.previous_s) * 1000 + 0.5));
        show.pre_check_pause_cue();

        const bool show_paused = r.paused && !r.own_clock;
        const bool own_paused = r.paused && r.own_clock;
        EXPECT_EQ(clock.get_speed(), show_paused ? 0.0 : 1.0);
        EXPECT_EQ(ms(clock.get_current_time()), show_paused ? 10000.0 : r.now_s * 1000);
        EXPECT_EQ(own.get_speed(), own_paused ? 0.0 : 1.0);
        if (own_paused)
        {
            EXPECT_EQ(ms(own.get_current_time()), 10000.0);
        }
        if (show_paused)
        {
            EXPECT_EQ(show.get_controller().time_line_.get_speed(), 0.0);
        }
        if (!r.master_layer && !r.hidden && r.previous_s < 10.0)
        {
            EXPECT_EQ(asked, 7);
        }
        EXPECT_EQ(ms(show.get_previous_show_time()), r.now_s * 1000) << "the frame's time, not the pause";
    }
}

} // namespace
} // namespace krel::show
