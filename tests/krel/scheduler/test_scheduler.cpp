#include "krel/media/media_system.h"
#include "krel/scheduler/cue_event.h"
#include "krel/scheduler/media_event.h"
#include "krel/scheduler/scheduler_interface.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace krel::scheduler
{
namespace
{

using timing::time;

time seconds(double s)
{
    return time(s * 1e6);
}

// An event that notes what the playlist does with it.
class recording_event : public scheduler_event
{
  public:
    recording_event(std::string label, double duration_s, double fade_out_s, std::vector<std::string>& calls)
        : calls_(calls)
    {
        name = std::move(label);
        duration = seconds(duration_s);
        fade_out = seconds(fade_out_s);
    }
    void trigger(const time& local) override
    {
        scheduler_event::trigger(local);
        calls_.push_back("trigger " + name + " " + std::to_string(local.get_frame()));
    }
    void stop() override
    {
        scheduler_event::stop();
        calls_.push_back("stop " + name);
    }

  private:
    std::vector<std::string>& calls_;
};

class scheduler_playlist_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        time::set_default_frame_rate(30000);
    }

    scheduler_playlist& playlist_of(std::initializer_list<std::pair<double, double>> durations_and_fades)
    {
        scheduler_playlist& playlist = manager_.add_playlist();
        char label = 'A';
        for (const auto& [d, f] : durations_and_fades)
            playlist.append_event(std::make_unique<recording_event>(std::string(1, label++), d, f, calls_));
        return playlist;
    }

    std::vector<std::string> take_calls() { return std::exchange(calls_, {}); }

    scheduler_playlist_manager manager_;
    std::vector<std::string> calls_;
};

TEST_F(scheduler_playlist_test, events_start_where_the_previous_ends_less_its_fade_out)
{
    scheduler_playlist& playlist = playlist_of({{10, 2}, {10, 0}, {10, 0}});
    EXPECT_EQ(playlist.get_name(), "Playlist 0");
    EXPECT_EQ(playlist.get_event(0)->start, seconds(0));
    EXPECT_EQ(playlist.get_event(1)->start, seconds(8));
    EXPECT_EQ(playlist.get_event(2)->start, seconds(18));
    // The overlap is not subtracted: 30 s although the last ends at 28 s.
    EXPECT_EQ(playlist.get_total_duration(), seconds(30));

    // A zero-duration event after a fade-out starts at the previous end.
    scheduler_playlist& second = playlist_of({{10, 2}, {0, 0}, {5, 0}});
    EXPECT_EQ(second.get_name(), "Playlist 1");
    EXPECT_EQ(second.get_event(1)->start, seconds(10));
    // The zero-duration event passes on no overlap.
    EXPECT_EQ(second.get_event(2)->start, seconds(10));
}

TEST_F(scheduler_playlist_test, the_position_triggers_covering_events_and_stops_those_it_left)
{
    scheduler_playlist& playlist = playlist_of({{10, 0}, {10, 0}});
    playlist.set_position(seconds(5));
    EXPECT_EQ(take_calls(), std::vector<std::string>{"trigger A 150"});
    // The boundary frame belongs to both events.
    playlist.set_position(seconds(10));
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"trigger A 300", "trigger B 0"}));
    EXPECT_EQ(playlist.get_active(), (std::vector<uint64_t>{0, 1}));
    playlist.set_position(seconds(12));
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"trigger B 60", "stop A"}));
    // Negative: nothing triggered, everything active before stopped.
    playlist.set_position(seconds(10));
    take_calls();
    playlist.set_position(seconds(-1));
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"stop A", "stop B"}));
    EXPECT_TRUE(playlist.get_active().empty());
    // Past the end: the last one stops and nothing stays active.
    playlist.set_position(seconds(19));
    take_calls();
    playlist.set_position(seconds(25));
    EXPECT_EQ(take_calls(), std::vector<std::string>{"stop B"});
    EXPECT_TRUE(playlist.get_active().empty());
}

TEST_F(scheduler_playlist_test, moving_and_removing_keep_the_timeline_and_ignore_bad_positions)
{
    scheduler_playlist& playlist = playlist_of({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
    std::vector<std::pair<uint64_t, uint64_t>> moves;
    auto token =
        playlist.event_moved.connect([&](uint64_t from, uint64_t to) { moves.emplace_back(from, to); });
    EXPECT_EQ(playlist.move_event(0, 2), 2u);
    std::vector<int32_t> ids;
    for (uint64_t i = 0; i < playlist.get_event_count(); ++i)
        ids.push_back(playlist.get_event(i)->id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 0, 3, 4}));
    EXPECT_EQ(playlist.get_event(2)->start, seconds(5));
    EXPECT_EQ(playlist.move_event(1, 5), 1u);
    EXPECT_EQ(moves, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 2}}));
    EXPECT_EQ(playlist.find_event_index(3), 3u);
    EXPECT_EQ(playlist.find_event_index(99), 5u);

    playlist.remove_event(7);
    playlist.remove_event(0);
    EXPECT_EQ(playlist.get_event_count(), 4u);
    EXPECT_EQ(playlist.get_event(0)->start, seconds(0));
    EXPECT_EQ(playlist.get_event(1)->start, seconds(3));
    EXPECT_EQ(playlist.get_event(4), nullptr);

    playlist.set_position(seconds(4));
    playlist.go_to_next_event();
    EXPECT_EQ(playlist.get_position(), playlist.get_event(2)->start);
    playlist.set_position(seconds(0.5));
    playlist.go_to_previous_event();
    EXPECT_EQ(playlist.get_position(), seconds(0));
}

// A cue runs once when the position enters its event, however many updates
// find the position inside (60 updates a second at 30 frames a second), and
// again after leaving and re-entering.
TEST_F(scheduler_playlist_test, a_cue_event_runs_its_cue_once_per_entry)
{
    std::vector<int32_t> executed;
    cue_event::set_cue_executor([&](int32_t id) { executed.push_back(id); });
    scheduler_playlist& playlist = manager_.add_playlist();
    playlist.append_event(std::make_unique<recording_event>("A", 1, 0, calls_));
    auto cue = std::make_unique<cue_event>();
    cue->external_id = 42;
    scheduler_event* added = playlist.append_event(std::move(cue));
    playlist.append_event(std::make_unique<recording_event>("B", 1, 0, calls_));
    for (int update = 0; update < 120; ++update)
        playlist.set_position(time(update * 1e6 / 60.0));
    EXPECT_EQ(executed, std::vector<int32_t>{42});
    EXPECT_FALSE(added->is_active());
    EXPECT_EQ(added->get_progress(), 0.0);
    playlist.set_position(seconds(1.5));
    playlist.set_position(seconds(1));
    EXPECT_EQ(executed, (std::vector<int32_t>{42, 42}));
    cue_event::set_cue_executor({});
}

TEST_F(scheduler_playlist_test, media_event_fades_follow_the_position)
{
    media_event event(nullptr);
    EXPECT_EQ(event.get_duration(), seconds(10));
    EXPECT_EQ(event.get_loop_count(), 1);
    EXPECT_EQ(event.get_play_mode(), media_event::play_once);
    event.fade_in = seconds(1);
    event.fade_out = seconds(2);
    struct
    {
        double position_s;
        double factor;
    } cases[] = {{0, 0.0}, {0.5, 0.5}, {1, 1.0}, {5, 1.0}, {9, 0.5}, {10, 0.0}};
    for (const auto& c : cases)
    {
        event.position = seconds(c.position_s);
        EXPECT_NEAR(event.get_fade_factor(), c.factor, 1e-9) << c.position_s;
    }
    // Fades shorter than one frame are no fades (no 0 / 0).
    event.fade_in = time(1000.0);
    event.fade_out = time(1000.0);
    for (double s : {0.0, 10.0})
    {
        event.position = seconds(s);
        EXPECT_EQ(event.get_fade_factor(), 1.0) << s;
    }
}

TEST_F(scheduler_playlist_test, outside_values_are_checked)
{
    media_event event(nullptr);
    event.set_loop_count(0);
    EXPECT_EQ(event.get_loop_count(), 1);
    event.set_loop_count(int64_t(1) << 40);
    EXPECT_EQ(event.get_loop_count(), media_event::max_loop_count);
    event.set_play_mode(7);
    EXPECT_EQ(event.get_play_mode(), media_event::play_once);
    for (double bad : {-5e6, std::nan(""), std::numeric_limits<double>::infinity()})
    {
        event.set_duration(time(bad));
        event.set_fade_in(time(bad));
        event.set_fade_out(time(bad));
        EXPECT_EQ(event.duration, time(0.0)) << bad;
        EXPECT_EQ(event.fade_in, time(0.0)) << bad;
        EXPECT_EQ(event.fade_out, time(0.0)) << bad;
    }
}

TEST_F(scheduler_playlist_test, video_durations_count_their_loops_unless_played_once)
{
    media::media_system system;
    media::media video;
    video.set_property<std::string>(media::media::name, "clip.mp4");
    video.set_property<time>(media::media::duration, time(0, 0, 2, 15)); // 2.5 s at 30 fps
    system.get_library().add_media(video);
    media::media still;
    still.set_property<std::string>(media::media::name, "still.png");
    system.get_library().add_media(still);

    media_event event(&system);
    event.name = "clip.mp4";
    event.set_loop_count(3);
    struct
    {
        int32_t mode;
        int64_t ms;
    } cases[] = {
        {media_event::play_loop, 7500}, {media_event::play_once, 2500}, {media_event::play_ping_pong, 7500}};
    for (const auto& c : cases)
    {
        event.set_play_mode(c.mode);
        EXPECT_EQ(event.get_duration().get_milliseconds(), c.ms) << c.mode;
    }
    event.name = "still.png";
    event.set_duration(seconds(4));
    EXPECT_EQ(event.get_duration(), seconds(4));
    event.name = "missing.mp4";
    EXPECT_EQ(event.get_duration(), seconds(4));
}

TEST_F(scheduler_playlist_test, playlists_survive_writing_and_reading_with_renumbered_events)
{
    scheduler_interface written;
    written.register_event_types(nullptr);
    // A second registration of a type keeps the first.
    written.register_event_type(cue_event_type, [] { return std::make_unique<media_event>(nullptr); });
    ASSERT_NE(dynamic_cast<cue_event*>(written.create_event(cue_event_type).get()), nullptr);
    EXPECT_EQ(written.create_event(9), nullptr);

    scheduler_playlist& first = written.get_manager().add_playlist();
    first.set_name("Show <A> & B");
    auto cue = written.create_event(cue_event_type);
    cue->name = "Cue <1> & co";
    cue->external_id = 5;
    cue->duration = seconds(2);
    cue->fade_in = time(250000.0);
    cue->fade_out = seconds(1);
    first.append_event(std::move(cue));
    auto media = written.create_event(media_event_type);
    auto* m = static_cast<media_event*>(media.get());
    m->name = "clip.vci";
    m->set_loop_count(3);
    m->set_play_mode(media_event::play_ping_pong);
    m->duration = seconds(7);
    first.append_event(std::move(media));
    first.remove_event(5); // nothing
    written.get_manager().add_playlist();
    std::ostringstream text;
    written.write(text);

    scheduler_interface read;
    read.register_event_types(nullptr);
    read.get_manager().add_playlist(); // replaced by what is read
    std::istringstream in(text.str() + "tail");
    read.read(in);
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "tail");
    ASSERT_EQ(read.get_manager().get_playlist_count(), 2u);
    EXPECT_EQ(read.get_manager().get_next_id(), 2);
    scheduler_playlist& copy = *read.get_manager().get_playlist(0);
    EXPECT_EQ(copy.get_name(), "Show <A> & B");
    ASSERT_EQ(copy.get_event_count(), 2u);
    const scheduler_event& c = *copy.get_event(0);
    EXPECT_EQ(c.event_type, cue_event_type);
    EXPECT_EQ(c.name, "Cue <1> & co");
    EXPECT_EQ(c.external_id, 5);
    EXPECT_EQ(c.duration, seconds(2));
    EXPECT_EQ(c.fade_in, time(250000.0));
    EXPECT_EQ(c.fade_out, seconds(1));
    // Ids come from the stored counter (2), which grows by the events read.
    EXPECT_EQ(c.id, 2);
    const auto* copied_media = dynamic_cast<const media_event*>(copy.get_event(1));
    ASSERT_NE(copied_media, nullptr);
    EXPECT_EQ(copied_media->id, 3);
    EXPECT_EQ(copied_media->name, "clip.vci");
    EXPECT_EQ(copied_media->get_loop_count(), 3);
    EXPECT_EQ(copied_media->get_play_mode(), media_event::play_ping_pong);
    EXPECT_EQ(copied_media->duration, seconds(7));
    EXPECT_EQ(copy.get_next_event_id(), 4);
    EXPECT_EQ(copy.get_event(1)->start, seconds(1));

    // A reader without the media type drops media events.
    scheduler_interface cues_only;
    cues_only.register_event_type(cue_event_type, [] { return std::make_unique<cue_event>(); });
    std::istringstream again(text.str());
    cues_only.read(again);
    ASSERT_EQ(cues_only.get_manager().get_playlist(0)->get_event_count(), 1u);
    EXPECT_EQ(cues_only.get_manager().get_playlist(0)->get_event(0)->name, "Cue <1> & co");

    // Text without the element leaves the playlists alone.
    std::istringstream other("<something>\n</something>\n");
    cues_only.read(other);
    EXPECT_EQ(cues_only.get_manager().get_playlist_count(), 2u);
}

TEST_F(scheduler_playlist_test, validators_list_cues_and_converted_media)
{
    cue_event_validator::set_cue_list_source(
        [] {
            return std::vector<validator_item>{{3, "Intro"}, {4, "Blackout"}};
        });
    scheduler_interface scheduler;
    scheduler.register_event_types(nullptr);
    scheduler_event_validator* cues = scheduler.get_validator(cue_event_type);
    ASSERT_NE(cues, nullptr);
    EXPECT_TRUE(cues->is_valid(3, "Intro"));
    EXPECT_FALSE(cues->is_valid(4, "Intro"));
    EXPECT_FALSE(cues->is_valid(-1, "Intro"));
    EXPECT_EQ(cues->get_accepted_sources(), std::vector<int32_t>{71000});
    int changes = 0;
    auto token = cues->items_changed.connect([&] { ++changes; });
    cue_event_validator::cues_changed().emit();
    EXPECT_EQ(changes, 1);
    cue_event_validator::set_cue_list_source({});

    scheduler_event_validator* medias = scheduler.get_validator(media_event_type);
    ASSERT_NE(medias, nullptr);
    EXPECT_TRUE(medias->get_items().empty()); // no media system
    EXPECT_EQ(medias->get_accepted_sources(), (std::vector<int32_t>{71100027, 71100026}));
}

} // namespace
} // namespace krel::scheduler
