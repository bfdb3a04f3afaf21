// DMX fixture values applied to a layer's clip: which parameter each value
// drives, the media and playlist choices, the layer clock, and the in and
// out points made from their parts.
#include "krel/color_correction_data.h"
#include "krel/show/layer_fixture_control.h"
#include "tests/krel/show/show_model_support.h"

#include <gtest/gtest.h>

namespace krel::show
{
namespace
{

// The console's side: the values each fixture sends next.
class fed_fixture_values : public dmx_fixture_values
{
  public:
    std::map<int64_t, double> get_fixture_values(int32_t fixture_id, int32_t instance, int32_t mode,
                                                 int64_t& stamp) override
    {
        asked.push_back({fixture_id, instance, mode});
        ++stamp;
        auto found = next.find(fixture_id);
        if (found == next.end())
            return {};
        auto values = std::move(found->second);
        next.erase(found);
        return values;
    }
    std::map<int32_t, std::map<int64_t, double>> next;
    std::vector<std::array<int32_t, 3>> asked;
};

class fed_media_lists : public fixture_media_lists
{
  public:
    std::optional<std::string> get_media_name_at(int32_t playlist_id, uint32_t index) override
    {
        const auto& names = playlists[playlist_id];
        if (index == 0 || index > names.size())
            return std::nullopt;
        return names[index - 1];
    }
    std::vector<int32_t> get_ordered_user_playlist_ids() override { return user_playlists; }
    timing::time get_media_duration(const std::string& name) override { return durations[name]; }

    std::map<int32_t, std::vector<std::string>> playlists;
    std::vector<int32_t> user_playlists;
    std::map<std::string, timing::time> durations;
};

class layer_fixture_control_test : public test::show_model_test
{
  protected:
    // A clip of the mode linked to fixture 7, on the layer.
    std::shared_ptr<layer_container> linked_clip(int32_t mode)
    {
        auto c = clip(1, 0, 10, mode);
        c->get_state().lfi = 7;
        owner_.add_container(c);
        return c;
    }

    // Sends the values and applies them.
    void send(layer_container& c, std::map<int64_t, double> values)
    {
        dmx_.next[7] = std::move(values);
        control_.apply_fixture_values(owner_, c);
    }

    static timing::time at_seconds(double s, int64_t rate)
    {
        timing::time t;
        t.set_frame_rate(rate);
        t.set_usec(s * 1e6);
        return t;
    }

    fed_fixture_values dmx_;
    fed_media_lists media_;
    layer owner_{&settings_};
    layer_fixture_control control_{settings_, dmx_, &media_};
};

TEST_F(layer_fixture_control_test, values_reach_their_parameters_by_id)
{
    int32_t refreshes = 0;
    control_.set_color_refresh([&] { ++refreshes; });
    control_.set_fixture_instance(3);

    struct row
    {
        int32_t mode;
        int64_t id;
        double x;
        bool applied; // as the parameter's default keyframe value
    };
    const row rows[] = {
        {media_mode_empty, 0, 0.25, true},   {media_mode_empty, 5, 0.5, true},
        {media_mode_empty, 123, 45.0, true}, {media_mode_empty, 140, 0.3, true},
        {media_mode_media, 14, 0.7, true},   {media_mode_media, 15, 2.0, true},
        {media_mode_empty, 14, 0.7, false},  {media_mode_empty, 15, 2.0, false},
        {media_mode_empty, 121, 33.0, false}, {media_mode_empty, 144, 2.0, false},
    };
    for (const row& r : rows)
    {
        auto c = clip(1, 0, 10, r.mode);
        c->get_state().lfi = 7;
        const double before = c->get_default_value(r.id);
        send(*c, {{r.id, r.x}});
        EXPECT_EQ(c->get_default_value(r.id), r.applied ? r.x : before) << "mode " << r.mode << " id " << r.id;
    }
    EXPECT_EQ(dmx_.asked.back(), (std::array<int32_t, 3>{7, 3, 1}));
    EXPECT_EQ(refreshes, 0);

    // Colour values go to the clip's correction record, gamma to all three.
    auto c = linked_clip(media_mode_media);
    send(*c, {{126, 0.1}, {127, 0.2}, {128, 2.2}, {129, 30.0}, {130, 0.5}, {131, 0.9}, {132, 0.8}, {133, 0.7}});
    const color_correction_data& cc = *c->get_state().color_correction;
    EXPECT_EQ(cc.brightness, 0.1);
    EXPECT_EQ(cc.contrast, 0.2);
    EXPECT_EQ(cc.gamma_r, 2.2);
    EXPECT_EQ(cc.gamma_g, 2.2);
    EXPECT_EQ(cc.gamma_b, 2.2);
    EXPECT_EQ(cc.hue, 30.0);
    EXPECT_EQ(cc.saturation, 0.5);
    EXPECT_EQ((std::array<double, 3>{cc.gain_r, cc.gain_g, cc.gain_b}), (std::array<double, 3>{0.9, 0.8, 0.7}));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(c->get_state().fixture_read_state, 1); // the stamp the manager advanced

    // Cross mix never below 0.
    send(*c, {{149, 1.5}});
    EXPECT_EQ(c->get_state().cross_mix_duration, 1.5);
    send(*c, {{149, -3.0}});
    EXPECT_EQ(c->get_state().cross_mix_duration, 0.0);

    // A clip without a fixture is never asked about.
    auto unlinked = clip(2, 0, 10, media_mode_empty);
    const size_t asked = dmx_.asked.size();
    control_.apply_fixture_values(owner_, *unlinked);
    EXPECT_EQ(dmx_.asked.size(), asked);
}

TEST_F(layer_fixture_control_test, media_and_playlist_choices)
{
    media_.playlists[4] = {"a", "b"};
    media_.user_playlists = {10001, 10002, 10003};
    auto c = linked_clip(media_mode_media);
    c->get_state().pid = 4;
    c->get_state().set_media_name("a");
    c->get_state().media_changed = false;

    send(*c, {{147, 2.0}});
    EXPECT_EQ(c->get_state().get_media_name(), "b");
    EXPECT_TRUE(c->get_state().media_changed);

    // Beyond the playlist (also a huge value) nothing changes.
    c->get_state().media_changed = false;
    for (double x : {3.0, 4294967297.0, 1e300})
    {
        send(*c, {{147, x}});
        EXPECT_EQ(c->get_state().get_media_name(), "b") << x;
        EXPECT_FALSE(c->get_state().media_changed) << x;
    }
    send(*c, {{147, 0.0}});
    EXPECT_EQ(c->get_state().get_media_name(), "");
    EXPECT_TRUE(c->get_state().media_changed);

    const std::pair<double, int32_t> playlist_cases[] = {{2.0, 10002}, {1.0, 10001}, {0.0, 1}, {4.0, 1}, {-2.0, 1}};
    for (const auto& [x, expected] : playlist_cases)
    {
        send(*c, {{148, x}});
        EXPECT_EQ(c->get_state().pid, expected) << x;
    }

    // Without a media library both are ignored.
    layer_fixture_control bare(settings_, dmx_, nullptr);
    c->get_state().set_media_name("a");
    dmx_.next[7] = {{147, 2.0}, {148, 2.0}};
    bare.apply_fixture_values(owner_, *c);
    EXPECT_EQ(c->get_state().get_media_name(), "a");
    EXPECT_EQ(c->get_state().pid, 1);
}

TEST_F(layer_fixture_control_test, free_run_play_pause_and_virtual_projector)
{
    auto c = linked_clip(media_mode_media);
    ASSERT_NE(owner_.get_media_file(), nullptr);

    // Without free run the value changes nothing.
    owner_.pause_clock();
    send(*c, {{150, 1.0}});
    EXPECT_TRUE(owner_.is_clock_paused());

    c->set_default_value(9, 1.0);
    send(*c, {{150, 1.0}});
    EXPECT_FALSE(owner_.is_clock_paused());
    // The player stands still, so a pause has nothing to stop.
    send(*c, {{150, 0.0}});
    EXPECT_FALSE(owner_.is_clock_paused());

    settings_.virtual_camera_ids = {40, 41};
    auto vp = clip(3, 0, 10, media_mode_virtual_projector);
    vp->get_state().lfi = 7;
    const std::pair<double, int32_t> cases[] = {{2.0, 41}, {1.0, 40}, {3.0, -1}, {0.0, -1}, {-1.0, -1}};
    for (const auto& [x, expected] : cases)
    {
        send(*vp, {{175, x}});
        EXPECT_EQ(vp->get_state().vri, expected) << x;
    }
    // Other modes ignore it.
    c->get_state().vri = 5;
    send(*c, {{175, 1.0}});
    EXPECT_EQ(c->get_state().vri, 5);
}

TEST_F(layer_fixture_control_test, in_and_out_points_from_their_parts)
{
    media_.durations["m"] = at_seconds(60.0, 25000);
    auto c = linked_clip(media_mode_media);
    c->get_state().set_media_name("m");
    container_state& s = c->get_state();
    s.offset_start = at_seconds(0.0, 25000);
    s.offset_end = at_seconds(60.0, 25000);

    // "out point (S)" 10 counts back from the end of a 60 s media.
    send(*c, {{156, 10.0}});
    EXPECT_EQ(s.offset_end.get_usec(), 50e6);

    // In from hours, minutes, seconds and frames (missing parts are 0).
    send(*c, {{151, 5.0}, {152, 30.0}});
    EXPECT_EQ(s.offset_start.get_frame(), 30 * 25 + 5);
    send(*c, {{151, 2.0}, {153, 0.0}});
    EXPECT_EQ(s.offset_start.get_frame(), 2);
    EXPECT_EQ(s.offset_end.get_usec(), 50e6);

    // In at or after out moves to one frame before out.
    send(*c, {{152, 55.0}});
    EXPECT_EQ(s.offset_start.get_frame(), 50 * 25 - 1);

    // An out point past the media's length becomes frame 1; the in point goes
    // to frame 0, not -1 (this call changes only out, so in is not stored).
    send(*c, {{158, 2.0}});
    EXPECT_EQ(s.offset_end.get_frame(), 1);
    send(*c, {{151, 9.0}});
    EXPECT_EQ(s.offset_start.get_frame(), 0);
    EXPECT_GE(s.offset_start.get_usec(), 0.0);
    EXPECT_EQ(s.offset_end.get_frame(), 1);

    // A zero out point (never set) with an in point: in stays at frame 0.
    s.offset_end = timing::time();
    send(*c, {{151, 3.0}});
    EXPECT_EQ(s.offset_start.get_frame(), 0);

    // Locked points keep their values whatever the fixture sends.
    s.offset_start = at_seconds(2.0, 25000);
    s.offset_end = at_seconds(40.0, 25000);
    s.lip = true;
    s.lop = true;
    send(*c, {{152, 7.0}, {156, 1.0}});
    EXPECT_EQ(s.offset_start.get_usec(), 2e6);
    EXPECT_EQ(s.offset_end.get_usec(), 40e6);

    // Not for clips of other modes.
    auto empty = clip(2, 0, 10, media_mode_empty);
    empty->get_state().lfi = 7;
    send(*empty, {{152, 7.0}});
    EXPECT_TRUE(empty->get_state().offset_start.is_zero());
}

TEST_F(layer_fixture_control_test, a_missing_clip_is_reported)
{
    apply_fixture_values(control_, owner_, nullptr);
    EXPECT_TRUE(dmx_.asked.empty());
    EXPECT_TRUE(logged("(bool)clip"));
}

} // namespace
} // namespace krel::show
