// The show root's side of its modules' update events, checked on the show
// model, and its hook-ups with the media system: the used media behind the
// Used and Unused playlists, files let go before a media task changes them,
// and the library's host hooks.
#include "krel/media/media_system.h"
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/show_services.h"
#include "krel/show/show_update_payloads.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/threading/main_thread_dispatcher.h"
#include "krel/timing/clock.h"
#include "tests/krel/show/show_test_support.h"

#include <gtest/gtest.h>
#include <thread>

namespace krel::show
{
namespace
{

using namespace type;

class show_update_events_test : public test::show_test
{
  protected:
    void SetUp() override
    {
        show_test::SetUp();
        timing::set_clock_source(&clock_);
        show = std::make_unique<show_interface>();
    }
    void TearDown() override
    {
        show->set_media_system(nullptr);
        show.reset();
        timing::set_clock_source(nullptr);
        show_test::TearDown();
    }
    timing::manual_clock clock_{1'000'000};
    std::shared_ptr<layer_container> add_clip(int32_t id, int32_t mode, const std::string& media_name)
    {
        sub_sequence& root =
            *show->get_settings().get_sequence_interface().get_current_sequence()->get_sub_sequences()[0];
        if (root.get_layers().size() < 2)
            root.insert_layer(-1, true);
        auto clip = std::make_shared<layer_container>();
        clip->set_id(id);
        clip->get_state().set_media_mode(mode);
        clip->get_state().set_media_name(media_name);
        root.get_layers().back()->get_containers().push_back(clip);
        return clip;
    }
    void send(int32_t kind, uint32_t source, void* payload = nullptr)
    {
        show_update_event e{kind, source, payload};
        show->on_update_event(e);
    }

    std::unique_ptr<show_interface> show;
};

TEST_F(show_update_events_test, refresh_requests_gather_until_the_next_draw)
{
    show->get_controller().keyframe_editor_.call_update_callback(update_refresh_modules);
    show->get_controller().clip_creator_.call_update_callback(update_refresh_modules);
    EXPECT_EQ(show->get_pending_updates(), (1u << 5) | (1u << 10));
    EXPECT_TRUE(show->apply_pending_updates()) << "the clip creator's bit";
    EXPECT_EQ(show->get_pending_updates(), 0u);
    EXPECT_TRUE(show->get_controller().clip_creator_.is_dirty());
    EXPECT_FALSE(show->apply_pending_updates());
}

TEST_F(show_update_events_test, time_speed_and_timeline_requests)
{
    move_time_payload move{timing::time(2.5e6), 0, false, true};
    send(update_move_time, 1u << 1, &move);
    EXPECT_NEAR(show->get_settings().get_clock().get_current_time().get_usec(), 2.5e6, 1.0);
    double speed = 0.5;
    send(update_speed, 1u << 1, &speed);
    EXPECT_EQ(show->get_settings().get_clock().get_speed(), 0.5);
    EXPECT_EQ(show->get_controller().time_line_.get_speed(), 0.5);
    EXPECT_EQ(show->get_controller().layer_interface_.get_playback_speed(), 0.5);
    send(update_timeline_refresh, 1u << 1);
    EXPECT_TRUE(show->get_controller().time_line_.is_layers_update_requested());
    EXPECT_TRUE(show->get_controller().clip_creator_.is_dirty());
    send(99, 0); // unknown kinds do nothing
}

TEST_F(show_update_events_test, a_time_move_inside_a_composition_sets_the_layer_clock)
{
    sequence_interface& sequences = show->get_settings().get_sequence_interface();
    sequence* target = sequences.create_sequence(false);
    ASSERT_NE(target, nullptr);
    auto clip = add_clip(900005, media_mode_empty, "");
    clip->set_media_mode(media_mode_composition); // with its parameter tracks
    clip->get_state().composition.id = target->get_id();
    clip->get_state().offset_start = timing::time(10e6);
    clip->get_state().offset_end = timing::time(20e6);
    clip->set_selected(true);
    ASSERT_NE(clip->find_keyframe_track(15), nullptr);
    clip->find_keyframe_track(15)->keyframe.set_value(-2.0);
    layer* owner = sequences.get_current_sequence()->find_layer_of_container(clip);
    ASSERT_NE(owner, nullptr);
    owner->pause_clock();
    const timing::time before = show->get_settings().get_clock().get_current_time();
    // r = -2, in 10 s, out 20 s, t = 12 s: (20 - 12) / 2 seconds.
    move_time_payload move{timing::time(12e6), 0, true, false};
    send(update_move_time, 1u << 1, &move);
    EXPECT_EQ(owner->get_clock_ms(), 4000);
    EXPECT_EQ(show->get_settings().get_clock().get_current_time(), before) << "the show clock stays";
    // A rate of 1 counts from the in point; before it, the in point itself.
    clip->find_keyframe_track(15)->keyframe.set_value(1.0);
    move.t = timing::time(15e6);
    send(update_move_time, 1u << 1, &move);
    EXPECT_EQ(owner->get_clock_ms(), 5000);
    move.t = timing::time(4e6);
    send(update_move_time, 1u << 1, &move);
    EXPECT_EQ(owner->get_clock_ms(), 10000);
}

TEST_F(show_update_events_test, fx_graph_ids_and_the_sequence_search)
{
    add_clip(900001, media_mode_fx_graph, "")->get_state().fx_graph.fxtid = 44;
    add_clip(900002, media_mode_media, "a.mov");
    std::set<int32_t> graphs;
    send(update_fx_graph_ids, 1u << 1, &graphs);
    EXPECT_EQ(graphs, std::set<int32_t>{44});

    sequence_interface& sequences = show->get_settings().get_sequence_interface();
    sequences.get_current_sequence()->set_name("Blue Intro 2");
    sequence* other = sequences.create_sequence(false);
    other->set_name("Intro");
    std::map<int32_t, std::vector<int32_t>> lists;
    source_list_payload request{[&](int32_t kind, const std::vector<int32_t>& ids) { lists[kind] = ids; },
                                "intro  BLUE", 20};
    send(update_list_sources, 1u << 1, &request);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[20], std::vector<int32_t>{sequences.get_current_sequence()->get_id()});
    request.kind = -1;
    request.filter = "";
    lists.clear();
    send(update_list_sources, 1u << 1, &request);
    EXPECT_EQ(lists.size(), 6u);
    EXPECT_EQ(lists[20].size(), 2u) << "an empty filter matches every sequence";
}

TEST_F(show_update_events_test, the_preview_option_and_the_owner_of_a_window)
{
    preview_window_manager& previews = show->get_controller().preview_window_manager_;
    bool on = true;
    send(update_preview_option, 1u << 1, &on);
    EXPECT_FALSE(previews.get_option_flag()) << "only from the preview windows";
    send(update_preview_option, 1u << 7, &on);
    EXPECT_TRUE(previews.get_option_flag());
    on = false;
    send(update_preview_option, 1u << 7, &on);
    EXPECT_FALSE(previews.get_option_flag());
    send(update_preview_option, 1u << 7);

    show_services::set_window_source(70001, 5);
    show_services::set_window_source(501, 1);
    show_services::set_window_source(502, 1);
    show_services::set_window_source(900, 9);
    for (const auto& [window, expected] :
         std::vector<std::pair<int32_t, int32_t>>{{70001, 5}, {501, 1}, {502, 1}, {900, 9}, {42, -7}})
    {
        int32_t answer = -7;
        window_owner_payload question{window, &answer};
        send(update_window_owner, 1u << 1, &question);
        EXPECT_EQ(answer, expected) << "window " << window;
    }
    for (int32_t window : {70001, 501, 502, 900})
        show_services::set_window_source(window, 0);
    int32_t answer = -7;
    window_owner_payload gone{70001, &answer};
    send(update_window_owner, 1u << 1, &gone);
    EXPECT_EQ(answer, -7);
}

TEST_F(show_update_events_test, clip_defaults_scale_to_the_screen_and_set_the_audio_volume)
{
    media::media_system system;
    show->set_media_system(&system);
    media::media picture;
    picture.set_property<std::string>(media::media::name, "big.png");
    picture.set_property<std::string>(media::media::extension, ".png");
    picture.set_property(media::media::resolution, math::vector<2, int>(1920, 1080));
    system.get_library().add_media(picture);
    media::media sound;
    sound.set_property<std::string>(media::media::name, "tone.wav");
    sound.set_property<std::string>(media::media::extension, ".wav");
    system.get_library().add_media(sound);

    show_data& settings = show->get_settings();
    settings.keep_media_resolution = true;
    settings.default_media_play_mode = 2;
    settings.default_media_volume = 0.7;
    sequence& s = *settings.get_sequence_interface().get_current_sequence();
    const int32_t screen = s.get_sub_sequences()[0]->get_screen_id();
    s.get_resolutions()[screen] = {3840, 2160};
    auto image_clip = add_clip(900011, media_mode_media, "BIG.png");
    auto sound_clip = add_clip(900012, media_mode_media, "tone.wav");
    auto cue_clip = add_clip(900013, media_mode_cue, "");
    // Far from the ids the show hands its own layers' header clips.
    for (const auto& clip : {image_clip, sound_clip, cue_clip})
    {
        int32_t id = clip->get_id();
        send(update_clip_defaults, 1u << 10, &id);
    }
    EXPECT_EQ(image_clip->get_parameter_values().size_x, 0.5);
    EXPECT_EQ(image_clip->get_parameter_values().size_y, 0.5);
    EXPECT_EQ(image_clip->get_parameter_values().play_mode, 2);
    EXPECT_EQ(image_clip->get_parameter_values().volume, 0.0);
    EXPECT_EQ(sound_clip->get_parameter_values().size_x, 0.0) << "a media without a size: both scales 0";
    EXPECT_EQ(sound_clip->get_parameter_values().volume, 0.7);
    EXPECT_EQ(cue_clip->get_parameter_values().play_mode, 0) << "only media clips";

    // Kind 19 sets the volume alone.
    sound_clip->get_parameter_values().volume = 0.1;
    sound_clip->get_parameter_values().play_mode = 1;
    int32_t id = sound_clip->get_id();
    send(update_clip_volume, 1u << 2, &id);
    EXPECT_EQ(sound_clip->get_parameter_values().volume, 0.7);
    EXPECT_EQ(sound_clip->get_parameter_values().play_mode, 1);
}

TEST_F(show_update_events_test, used_media_feed_the_used_and_unused_playlists)
{
    media::media_system system;
    show->set_media_system(&system);
    media::media_library& library = system.get_library();
    library.register_system_playlist(9, [this](const media::media& m)
                                     { return show->is_media_used(m.get_name()); });
    library.register_system_playlist(10, [this](const media::media& m)
                                     { return !show->is_media_used(m.get_name()); });
    for (const char* n : {"movie.mov", "still.png"})
    {
        media::media m;
        m.set_property<std::string>(media::media::name, n);
        library.add_media(m);
    }
    add_clip(900003, media_mode_media, "Movie.MOV");
    add_clip(900004, media_mode_cue, "still.png")->get_state().ci = 7;
    EXPECT_FALSE(show->is_media_used("movie.mov")) << "not before the next rebuild";
    EXPECT_EQ(show->collect_used_cue_ids(), std::set<int32_t>{7});

    // A finished select-playlist task for playlist 3 changes nothing.
    auto other = std::make_shared<media::media_task_select_playlist>(3);
    auto finished = std::make_shared<media::media_task_notification>();
    finished->task = other;
    show->notify(&system.get_task_manager(), std::static_pointer_cast<void>(finished));
    show->process_notifications();
    EXPECT_FALSE(show->is_media_used("movie.mov"));

    library.select_playlist(9);
    finished = std::make_shared<media::media_task_notification>();
    finished->task = std::make_shared<media::media_task_refresh_library>(media::media_system_preferences());
    show->notify(&system.get_task_manager(), std::static_pointer_cast<void>(finished));
    show->process_notifications();
    EXPECT_TRUE(show->is_media_used("MOVIE.mov"));
    EXPECT_EQ(library.get_playlist_names(9), std::set<std::string>{"movie.mov"});
    library.select_playlist(10);
    EXPECT_EQ(library.get_playlist_names(10), std::set<std::string>{"still.png"});
}

TEST_F(show_update_events_test, a_media_change_waits_for_the_show_to_let_go_and_hooks_disconnect)
{
    auto& dispatcher = threading::main_thread_dispatcher::instance();
    ASSERT_TRUE(dispatcher.is_main_thread());
    auto system = std::make_unique<media::media_system>();
    show->set_media_system(system.get());
    media::media_library& library = system->get_library();
    library.add_media_use("clip.vci");
    std::atomic<bool> began{false};
    std::thread task(
        [&]
        {
            auto end = library.begin_media_change("clip.vci"); // waits for the main thread
            began = true;
            end();
        });
    // The task thread cannot go on until the main thread has run the release.
    while (dispatcher.pending_count() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(began);
    dispatcher.execute();
    task.join();
    EXPECT_TRUE(began);

    EXPECT_EQ(join_media_names({"a.mov", "b.png"}), "a.mov|b.png");
    EXPECT_EQ(join_media_names({"a.mov"}), "a.mov");
    EXPECT_EQ(show_interface::get_media_system(), system.get());
    show->set_media_system(nullptr);
    EXPECT_EQ(show_interface::get_media_system(), nullptr);
    // Disconnected: a change on the main thread no longer touches the show->
    auto end = library.begin_media_change("clip.vci");
    end();
}

} // namespace
} // namespace krel::show
