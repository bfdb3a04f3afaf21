// The layer's per-frame playback: the current clip, the automatic fade, the
// player kept in step with the timeline (against a Python reference), source
// switching, media loading and the layer clock.
#include "tests/krel/show/layer_playback_reference.h"
#include "tests/krel/show/show_model_support.h"
#include "tests/support/python_oracle.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::show
{
namespace
{

class layer_playback_test : public test::show_model_test
{
  protected:
    void TearDown() override
    {
        // Cases that switch the threaded upload on leave it off for the
        // suites that follow in this process.
        config_singleton::instance()->set_toggle(30, false);
        show_model_test::TearDown();
    }
    static timing::time at(double usec, int64_t rate)
    {
        timing::time t(usec);
        t.set_frame_rate(rate);
        return t;
    }

    static bool near(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); }

    // Runs update and update_current_container, as the sequence does for an
    // active layer.
    static void frame(layer& l, double s)
    {
        l.update(seconds(s), true);
        l.update_current_container();
    }
};

TEST_F(layer_playback_test, per_frame_arithmetic_matches_the_reference)
{
    const std::string table = run_python(test::layer_playback_reference_program, "27");
    std::istringstream lines(table);
    std::string line;
    size_t selections = 0;
    size_t media = 0;
    size_t compositions = 0;
    int32_t case_number = 0;
    while (std::getline(lines, line))
    {
        std::istringstream in(line);
        std::string kind;
        int64_t rate = 0;
        in >> kind >> rate;
        timing::time::set_default_frame_rate(rate);
        ++case_number;
        if (kind == "S")
        {
            size_t n = 0;
            in >> n;
            layer l(&settings_);
            for (size_t i = 0; i < n; ++i)
            {
                int32_t id = 0;
                double start = 0, duration = 0, fade_in = 0, fade_out = 0;
                in >> id >> start >> duration >> fade_in >> fade_out;
                auto c = std::make_shared<layer_container>();
                c->set_id(id);
                c->set_start(at(start, rate));
                c->set_duration(at(duration, rate));
                c->get_state().fade_in_duration = fade_in;
                c->get_state().fade_out_duration = fade_out;
                l.get_containers().push_back(c);
            }
            l.sort_containers();
            size_t queries = 0;
            in >> queries;
            for (size_t q = 0; q < queries; ++q)
            {
                double t = 0, expected_fade = 0;
                int32_t expected_id = 0, expected_found = 0;
                in >> t >> expected_id >> expected_fade >> expected_found;
                l.update(at(t, rate), true);
                ASSERT_EQ(l.get_current_container_id(), expected_id) << "case " << case_number << " t " << t;
                if (expected_id >= 0)
                {
                    ASSERT_TRUE(
                        near(l.find_container(expected_id)->get_state().auto_fade_factor, expected_fade))
                        << "case " << case_number << " t " << t;
                }
                const auto found = l.find_container_at(at(t, rate));
                ASSERT_EQ(found ? found->get_id() : -1, expected_found)
                    << "case " << case_number << " t " << t;
                ++selections;
            }
        }
        else if (kind == "M")
        {
            double start = 0, speed = 0, fps = 0, in_point = 0, out_point = 0, t = 0, show_speed = 0,
                   expected = 0;
            int64_t player_frame = 0, in_frame = 0, out_frame = 0;
            int32_t due = 0;
            in >> start >> speed >> fps >> in_point >> out_point >> t >> show_speed >> player_frame >>
                expected >> in_frame >> out_frame >> due;
            const std::string name = "m" + std::to_string(case_number);
            library_.add(name, fps);
            layer l(&settings_);
            auto c = media_clip(1, 0, 0, name);
            c->set_start(at(start, rate));
            c->set_duration(timing::time(0.0));
            c->get_state().offset_start = at(in_point, rate);
            c->get_state().offset_end = at(out_point, rate);
            c->set_default_value(15, speed);
            l.add_container(c);
            l.update(at(t, rate), true);
            l.update_current_container();
            test::recording_decoder* decoder = decoder_of(l.get_media_file());
            ASSERT_NE(decoder, nullptr) << "case " << case_number;
            ASSERT_EQ(c->get_parameter_values().speed, speed);
            decoder->forget();
            decoder->current_frame = player_frame;
            l.apply_playback(show_speed);
            ASSERT_TRUE(near(l.get_expected_media_frame(), expected))
                << "case " << case_number << ": " << l.get_expected_media_frame() << " " << expected;
            EXPECT_EQ(decoder->in_frame, in_frame) << "case " << case_number;
            EXPECT_EQ(decoder->out_frame, out_frame == 0 ? -1 : out_frame) << "case " << case_number;
            EXPECT_EQ(decoder->speed, speed * show_speed) << "case " << case_number;
            EXPECT_EQ(decoder->seeks, due ? std::vector<int64_t>{int64_t(expected)} : std::vector<int64_t>{})
                << "case " << case_number;
            ++media;
        }
        else if (kind == "C")
        {
            double start = 0, in_point = 0, out_point = 0, fallback = 0, speed = 0, p = 0, expected = 0;
            int32_t mode = 0, free = 0;
            int64_t clock_ms = 0;
            in >> start >> in_point >> out_point >> fallback >> speed >> mode >> free >> clock_ms >> p >>
                expected;
            layer l(&settings_);
            auto c = clip(1, 0, 0, media_mode_composition);
            c->set_start(at(start, rate));
            c->get_state().offset_start = at(in_point, rate);
            c->get_state().offset_end = at(out_point, rate);
            ASSERT_NE(c->find_keyframe_track(15), nullptr);
            ASSERT_NE(c->find_keyframe_track(18), nullptr);
            c->set_default_value(15, speed);
            c->set_default_value(18, mode);
            l.add_container(c);
            l.update(at(p, rate), true);
            ASSERT_EQ(l.get_current_container_id(), 1);
            c->get_parameter_values().free_run = free != 0;
            l.set_clock_time(clock_ms);
            const timing::time local = l.get_composition_time(at(p, rate), at(fallback, rate));
            ASSERT_TRUE(near(local.get_usec(), expected))
                << "case " << case_number << ": " << local.get_usec() << " " << expected;
            ++compositions;
        }
    }
    EXPECT_GT(selections, 1000u);
    EXPECT_EQ(media, 300u);
    EXPECT_EQ(compositions, 300u);
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(layer_playback_test, spec_examples_of_selection_fade_and_composition)
{
    layer l(&settings_);
    auto a = clip(1, 0, 100);
    auto b = clip(2, 10, 10);
    l.add_container(a);
    l.add_container(b);
    for (const auto& [t, id] : std::vector<std::pair<double, int32_t>>{{5, 1}, {15, 2}, {50, -1}})
    {
        l.update(seconds(t), true);
        EXPECT_EQ(l.get_current_container_id(), id) << t;
    }

    layer faded(&settings_);
    auto f = clip(3, 100, 10);
    f->get_state().fade_in_duration = 2.0;
    f->get_state().fade_out_duration = 1.0;
    faded.add_container(f);
    for (const auto& [t, factor] :
         std::vector<std::pair<double, double>>{{100.5, 0.25}, {102, 1.0}, {109.5, 0.5}})
    {
        faded.update(seconds(t), true);
        EXPECT_DOUBLE_EQ(f->get_state().auto_fade_factor, factor) << t;
    }

    layer nested(&settings_);
    auto c = clip(4, 0, 0, media_mode_composition);
    c->get_state().offset_start = seconds(1);
    c->get_state().offset_end = seconds(11);
    c->set_default_value(15, 1.0);
    c->set_default_value(18, 2.0);
    nested.add_container(c);
    nested.update(seconds(13), true);
    EXPECT_DOUBLE_EQ(nested.get_composition_time(seconds(13), seconds(60)).get_usec(), 8e6); // 7 s + in point
}

TEST_F(layer_playback_test, an_hour_at_each_broadcast_rate_ends_on_the_frame_the_rates_give)
{
    // A show and a file at the same broadcast rate, N x 1000 / 1001 frames a
    // second: after an hour of show time the file shows frame
    // floor(3600 x N x 1000 / 1001), as many frames as the file holds in an
    // hour, and its in point ten minutes into the file is frame
    // floor(600 x N x 1000 / 1001).
    for (const int64_t whole : {24, 30, 60})
    {
        SCOPED_TRACE(whole);
        const int64_t rate = whole * 1000 * 1000 / 1001; // 23976, 29970, 59940
        timing::time::set_default_frame_rate(rate);
        const std::string name = "broadcast" + std::to_string(whole);
        library_.add(name, double(whole * 1000) / 1001.0, 4 * 3600 * whole);
        layer l(&settings_);
        auto c = media_clip(1, 0, 0, name);
        c->set_duration(timing::time(0.0));
        c->get_state().offset_start = timing::time(600e6);
        c->set_default_value(15, 1.0);
        l.add_container(c);
        for (const int64_t s : {int64_t(67), int64_t(75), int64_t(3600)})
        {
            l.update(timing::time(double(s) * 1e6), true);
            l.update_current_container();
            EXPECT_EQ(int64_t(l.get_expected_media_frame()), s * whole * 1000 / 1001) << s << " s";
        }
        test::recording_decoder* decoder = decoder_of(l.get_media_file());
        ASSERT_NE(decoder, nullptr);
        l.apply_playback(1.0);
        EXPECT_EQ(decoder->in_frame, 600 * whole * 1000 / 1001);
    }
    timing::time::set_default_frame_rate(30000);
}

TEST_F(layer_playback_test, switching_sources_closes_keeps_or_cross_mixes_players)
{
    library_.add("a");
    library_.add("b");
    library_.add("c");
    layer l(&settings_);
    l.add_container(media_clip(1, 0, 10, "a"));
    l.add_container(media_clip(2, 10, 10, "b"));
    auto mixed = media_clip(3, 20, 10, "c");
    mixed->get_state().cross_mix_duration = 1.5;
    l.add_container(mixed);
    l.add_container(clip(4, 30, 10));

    frame(l, 1);
    EXPECT_EQ(decoder_of(l.get_media_file())->path(), library_.find_media("a").full_path);
    EXPECT_EQ(library_.uses, (std::map<std::string, int32_t>{{"a.vci", 1}}));

    // A named media clip follows: the player is kept and opens the new file.
    frame(l, 11);
    EXPECT_EQ(decoder_of(l.get_media_file())->path(), library_.find_media("b").full_path);
    EXPECT_EQ(library_.uses, (std::map<std::string, int32_t>{{"b.vci", 1}}));

    // A cross mix: b goes on in the cross player while c opens.
    const int64_t now = timing::get_time_ms();
    frame(l, 21);
    EXPECT_EQ(decoder_of(l.get_cross_media_file())->path(), library_.find_media("b").full_path);
    EXPECT_EQ(decoder_of(l.get_media_file())->path(), library_.find_media("c").full_path);
    EXPECT_EQ(l.get_cross_container()->get_id(), 2);
    EXPECT_EQ(l.get_cross_start_ms(), now);
    EXPECT_EQ(library_.uses, (std::map<std::string, int32_t>{{"b.vci", 1}, {"c.vci", 1}}));

    // An empty clip: both players close and release their files.
    frame(l, 31);
    EXPECT_FALSE(l.get_media_file()->is_open());
    EXPECT_FALSE(l.get_cross_media_file()->is_open());
    EXPECT_TRUE(library_.uses.empty());

    // Past every clip: nothing is current.
    frame(l, 41);
    EXPECT_EQ(l.get_current_container_id(), -1);
    EXPECT_EQ(l.get_previous_container_id(), 3); // kept from the last switch
}

TEST_F(layer_playback_test, cues_effects_and_playlists_follow_the_current_clip)
{
    register_effect("blur_fx", {}, 1);
    layer l(&settings_);
    auto cue = clip(1, 0, 10, media_mode_cue);
    cue->get_state().ci = 7;
    l.add_container(cue);
    auto stack = clip(2, 10, 10, media_mode_fx_stack);
    stack->get_state().fx_stack->add_fx("blur_fx");
    l.add_container(stack);
    auto scheduled = clip(3, 20, 10, media_mode_scheduler);
    scheduled->get_state().scheduler_playlist_id = 5;
    l.add_container(scheduled);
    l.add_container(clip(4, 30, 10));

    frame(l, 1);
    frame(l, 2); // the same clip: the cue does not fire again
    frame(l, 11);
    frame(l, 12);
    frame(l, 21);
    frame(l, 25.5);
    EXPECT_EQ(scheduler_.times[5], 5500); // the time since the clip's start
    frame(l, 31);
    EXPECT_EQ(calls_, (test::call_log{"cue 7 1", "activate stack_fx", "deactivate stack_fx",
                                      "start playlist 5", "stop playlist 5"}));

    // Pre-rolling does not fire cues.
    layer quiet(&settings_);
    quiet.add_container(clip(5, 0, 10, media_mode_cue));
    settings_.preroll = true;
    frame(quiet, 1);
    settings_.preroll = false;
    EXPECT_EQ(count_calls("cue -1 1"), 0u);

    // Every frame of a chosen clip reaches the fixture control.
    EXPECT_EQ(fixtures_.applied[1], 2);
}

TEST_F(layer_playback_test, an_edited_clip_restarts_its_clock_and_source)
{
    library_.add("a");
    library_.add("b");
    layer l(&settings_);
    auto c = media_clip(1, 0, 100, "a");
    l.add_container(c);
    frame(l, 1);
    clock_.advance_ms(5000);
    EXPECT_EQ(l.get_clock_ms(), 5000);
    frame(l, 2);
    EXPECT_EQ(count_calls("open a.vci"), 1u);

    c->get_state().set_media_name("b");
    frame(l, 3);
    EXPECT_EQ(l.get_clock_ms(), 0);
    EXPECT_EQ(decoder_of(l.get_media_file())->path(), library_.find_media("b").full_path);
    EXPECT_EQ(library_.uses, (std::map<std::string, int32_t>{{"b.vci", 1}}));

    clock_.advance_ms(700);
    c->set_restart_flag(true);
    frame(l, 4);
    EXPECT_EQ(l.get_clock_ms(), 0);
    EXPECT_EQ(count_calls("open b.vci"), 2u);
    EXPECT_EQ(library_.uses, (std::map<std::string, int32_t>{{"b.vci", 1}}));
}

TEST_F(layer_playback_test, missing_media_warns_once_per_20_seconds_and_is_retried)
{
    layer first(&settings_);
    layer second(&settings_);
    first.add_container(media_clip(1, 0, 1000, "ghost"));
    second.add_container(media_clip(2, 0, 1000, "phantom"));
    const auto frames = [&](double s)
    {
        frame(first, s);
        frame(second, s);
    };
    frames(1);
    frames(2);
    EXPECT_EQ(count_logged("Could not find media file : "), 1u);
    EXPECT_TRUE(logged(
        "Could not find media file : ghost\n(Note: This issue may have been triggered several times.)"));
    clock_.advance_ms(19'999);
    frames(3);
    EXPECT_EQ(count_logged("Could not find media file : "), 1u);
    clock_.advance_ms(1);
    frames(4);
    EXPECT_EQ(count_logged("Could not find media file : "), 2u);

    // The file arrives: the next frame opens it.
    library_.add("ghost");
    frames(5);
    EXPECT_TRUE(first.get_media_file()->is_open());
    EXPECT_FALSE(second.get_media_file()->is_open());
}

TEST_F(layer_playback_test, reserved_media_is_not_opened_until_released)
{
    library_.add("a");
    library_.reserved.insert("a");
    library_.check_availability = true;
    layer l(&settings_);
    auto c = media_clip(1, 0, 100, "a");
    l.add_container(c);
    frame(l, 1);
    EXPECT_FALSE(l.get_media_file()->is_open());
    EXPECT_TRUE(c->get_state().media_available);
    library_.reserved.clear();
    frame(l, 2);
    EXPECT_TRUE(l.get_media_file()->is_open());

    // Reserved while open: the release closes the player and reports it.
    library_.reserved.insert("a");
    l.release_reserved_media();
    EXPECT_FALSE(l.get_media_file()->is_open());
    EXPECT_EQ(count_calls("release a.vci"), 1u);
    EXPECT_TRUE(library_.uses.empty());
}

TEST_F(layer_playback_test, the_layer_clock_pauses_and_resumes)
{
    library_.add("a");
    layer l(&settings_);
    l.add_container(media_clip(1, 0, 100, "a"));
    l.add_container(media_clip(2, 100, 100, "a"));
    frame(l, 1);
    clock_.advance_ms(300);
    EXPECT_EQ(l.get_clock_ms(), 300);
    l.pause_clock();
    EXPECT_TRUE(l.is_clock_paused());
    EXPECT_EQ(decoder_of(l.get_media_file())->speed, 0.0);
    clock_.advance_ms(1000);
    EXPECT_EQ(l.get_clock_ms(), 300);
    l.set_clock_time(50);
    EXPECT_EQ(l.get_clock_ms(), 50);
    l.resume_clock();
    EXPECT_EQ(decoder_of(l.get_media_file())->speed, 1.0);
    clock_.advance_ms(25);
    EXPECT_EQ(l.get_clock_ms(), 75);

    // A paused clock keeps the player's speed; a switch restarts and unpauses.
    l.pause_clock();
    l.apply_playback(1.0);
    EXPECT_EQ(decoder_of(l.get_media_file())->speed, 0.0);
    frame(l, 101);
    EXPECT_FALSE(l.is_clock_paused());
    EXPECT_EQ(l.get_clock_ms(), 0);
}

TEST_F(layer_playback_test, free_running_clips_are_not_sought_and_take_their_own_speed)
{
    library_.add("a", 25.0);
    layer l(&settings_);
    auto c = media_clip(1, 0, 100, "a");
    c->set_default_value(15, 2.0);
    l.add_container(c);
    settings_.global_free_run = true;
    frame(l, 10);
    test::recording_decoder* decoder = decoder_of(l.get_media_file());
    decoder->forget();
    decoder->current_frame = 3;
    l.apply_playback(0.5);
    EXPECT_EQ(decoder->speed, 2.0);
    EXPECT_TRUE(decoder->seeks.empty());

    settings_.global_free_run = false;
    decoder->forget();
    l.apply_playback(0.5);
    EXPECT_EQ(decoder->speed, 1.0);
    EXPECT_EQ(decoder->seeks, (std::vector<int64_t>{500})); // 10 s at 25 fps, twice as fast
}

TEST_F(layer_playback_test, refresh_pushes_gain_routing_and_the_frame_to_upload)
{
    config_singleton::instance()->set_toggle(30, true);
    library_.add("a", 50.0);
    layer l(&settings_);
    auto c = media_clip(1, 0, 100, "a");
    c->set_default_value(14, 0.8); // volume
    c->get_state().audio_playback.channel_map = {{0, 1}, {1, 2}};
    l.add_container(c);
    l.set_crossfade_gain(0.5);
    frame(l, 2); // the clip's values are evaluated at the end of its first frame
    frame(l, 3);
    test::recording_decoder* decoder = decoder_of(l.get_media_file());
    EXPECT_DOUBLE_EQ(decoder->gain, 0.4);
    EXPECT_EQ(decoder->routing, (audio::channel_map{{0, 1.0f}, {1, 2.0f}}));
    EXPECT_DOUBLE_EQ(decoder->latency, 2.0 / 30.0);
    EXPECT_TRUE(decoder->threaded_read);
    EXPECT_EQ(decoder->uploads, (std::vector<int32_t>{100, 150}));
    const size_t gains = decoder->gains.size();
    frame(l, 4);
    EXPECT_EQ(decoder->gains.size(), gains); // an unchanged gain is not pushed again
}

TEST_F(layer_playback_test, a_pending_seek_is_taken_by_the_next_open_of_its_clip)
{
    library_.add("a");
    layer old_layer(&settings_);
    auto c = media_clip(9, 0, 100, "a");
    old_layer.add_container(c);
    frame(old_layer, 1);
    c->get_parameter_values().free_run = true;
    decoder_of(old_layer.get_media_file())->current_frame = 321;
    layer new_layer(&settings_);
    new_layer.take_over(old_layer);
    ASSERT_EQ(old_layer.get_seek_container_id(), 9);

    old_layer.set_current_container_id(9);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(old_layer.load_current_media());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cross free run seek : 321\n");
    EXPECT_EQ(decoder_of(old_layer.get_media_file())->seeks.back(), 321);
    EXPECT_EQ(old_layer.get_seek_container_id(), -1);
}

TEST_F(layer_playback_test, playlist_media_rotate_after_their_period)
{
    library_.add("one");
    library_.add("two");
    library_.add("three");
    library_.playlists[4] = {"one", "two", "three"};
    layer l(&settings_);
    auto c = media_clip(1, 0, 1000, "three");
    c->get_state().pid = 4;
    c->get_state().auto_scroll_duration = 2.0;
    l.add_container(c);
    frame(l, 1);
    clock_.advance_ms(2000);
    frame(l, 2);
    EXPECT_EQ(c->get_state().get_media_name(), "three");
    clock_.advance_ms(1);
    frame(l, 3);
    EXPECT_EQ(c->get_state().get_media_name(), "one"); // wrapped to the first
    frame(l, 4);
    EXPECT_EQ(decoder_of(l.get_media_file())->path(), library_.find_media("one").full_path);
}

} // namespace
} // namespace krel::show
