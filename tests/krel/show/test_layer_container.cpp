#include "krel/auto_parameter.h"
#include "krel/color_correction_interface_impl.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/show/clip_parameter_table.h"
#include "krel/show/layer_container_impl.h"
#include "tests/krel/show/show_test_support.h"

#include <gtest/gtest.h>

namespace krel::show
{
namespace
{

using media::fx::fx_parameter;
using test::show_test;

timing::time frame(int64_t f)
{
    timing::time t;
    t.set_frame_rate(30000);
    t.set_frame(f);
    return t;
}

std::vector<int64_t> track_ids(const layer_container& clip)
{
    std::vector<int64_t> ids;
    for (const auto& [id, track] : clip.get_tracks())
        ids.push_back(id);
    return ids;
}

std::vector<int64_t> common_ids()
{
    std::vector<int64_t> ids{0, 1, 2, 3, 4, 5};
    for (int64_t id = 121; id <= 143; ++id)
        ids.push_back(id);
    ids.push_back(145);
    return ids;
}

std::vector<int64_t> with(std::vector<int64_t> ids, std::initializer_list<int64_t> more)
{
    ids.insert(ids.end(), more);
    std::sort(ids.begin(), ids.end());
    return ids;
}

class layer_container_test : public show_test
{
  protected:
    // The colour-correction parameters a panel could expose: a float2, a
    // float and a flag.
    void expose_color_parameters()
    {
        color_correction_interface* cc = color_correction_interface::instance();
        cc->add_parameter(std::make_unique<auto_parameter_float2>("Shadows", 15, 0.f, 0.f, 0.f, -5.f, 360.f,
                                                                  5.f, "Hue", "Gain"));
        cc->add_parameter(std::make_unique<auto_parameter_float>("Brightness", 30, 0.f, -1.f, 1.f));
        cc->add_parameter(std::make_unique<auto_parameter_bool>("Invert Red", 49, false));
    }
    void register_effects()
    {
        register_effect("blur_fx",
                        {fx_parameter("radius", 1, media::fx::fx_parameter_kind::number, 2.0, 0, 10, 2.0, ""),
                         fx_parameter("on", 2, media::fx::fx_parameter_kind::flag, 1.0, 0, 1, 1.0, ""),
                         fx_parameter("mode", 5, media::fx::fx_parameter_kind::choice, 0.0, 0, 3, 0.0, "")});
        register_effect(
            "glow_fx", {fx_parameter("amount", 3, media::fx::fx_parameter_kind::number, 0.5, 0, 1, 0.5, "")});
    }
};

TEST_F(layer_container_test, the_parameter_table_holds_the_clip_parameters_in_order)
{
    ASSERT_EQ(clip_parameter_table::size(), 53u);
    EXPECT_EQ(clip_parameter_table::at(0).name, "media index");
    EXPECT_EQ(clip_parameter_table::at(52).name, "center y");
    const std::vector<int64_t> order = {147, 148, 0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   150, 10,
                                        11,  146, 145, 149, 144, 14,  15,  18,  151, 152, 153, 154, 155, 156,
                                        157, 158, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132,
                                        133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143};
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(clip_parameter_table::at(i).id, order[i]) << i;
    EXPECT_EQ(clip_parameter_table::find(19), nullptr);
    EXPECT_EQ(clip_parameter_table::find(200), nullptr);
    ASSERT_NE(clip_parameter_table::find(147), nullptr);
    EXPECT_EQ(clip_parameter_table::find(147)->name, "media index");
    const clip_parameter_descriptor* x = clip_parameter_table::find_by_name("position x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->to_display(x->default_value), 50.0);
    EXPECT_EQ(clip_parameter_table::find_by_name("position"), nullptr);
    EXPECT_EQ(clip_parameter_table::find(15)->minimum, -5.0);
}

TEST_F(layer_container_test, a_new_clip_has_the_common_tracks_and_one_per_colour_channel)
{
    expose_color_parameters();
    layer_container clip;
    EXPECT_EQ(clip.get_id(), -1);
    EXPECT_EQ(clip.get_name(), "");
    EXPECT_EQ(clip.get_current_parameter_id(), 19);
    EXPECT_EQ(track_ids(clip), with(common_ids(), {10'000'015, 10'000'016, 10'000'030, 10'000'049}));
    EXPECT_TRUE(clip.get_keyframe_lists().empty());
    EXPECT_EQ(clip.get_parameter_values().position_x, 0.5);
    EXPECT_EQ(clip.get_parameter_values().blend_mode, 1);
    EXPECT_TRUE(clip.get_enabled_parameter_ids().empty());
    const keyframe_track* track = clip.find_keyframe_track(10'000'016);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->info.name, "Shadows Gain");
    EXPECT_EQ(track->info.minimum, -5.0);
    EXPECT_TRUE(track->keyframe.is_default());
    const keyframe_track* opacity = clip.find_keyframe_track(5);
    EXPECT_EQ(opacity->info.name, "opacity");
    EXPECT_EQ(opacity->keyframe.get_value(), 1.0);
    EXPECT_TRUE(opacity->info.changed && opacity->info.visible && !opacity->info.enabled);
    // Default keyframes take the record's current value of their channel.
    clip.get_state().color_correction->shadows_gain = 2.5;
    clip.get_state().color_correction->invert_r = true;
    clip.reset_keyframe_tracks();
    EXPECT_EQ(clip.get_default_value(10'000'016), 2.5);
    EXPECT_EQ(clip.get_default_value(10'000'049), 1.0);
}

TEST_F(layer_container_test, display_names)
{
    layer_container clip;
    EXPECT_EQ(clip.get_display_name(), "Empty Clip");
    clip.get_state().set_media_name("intro.vci");
    EXPECT_EQ(clip.get_display_name(), "intro.vci");
    clip.set_name("Opening");
    EXPECT_EQ(clip.get_display_name(), "Opening");
    layer_container marker;
    marker.set_media_mode(media_mode_marker);
    marker.get_state().marker.id = 3;
    marker.get_state().marker.sub_id = 1;
    EXPECT_EQ(marker.get_display_name(), "3.1");
    marker.get_state().set_media_mode(99);
    EXPECT_EQ(marker.get_display_name(), "");
}

TEST_F(layer_container_test, a_media_mode_change_rebuilds_the_tracks_of_the_mode)
{
    expose_color_parameters();
    layer_container clip;
    clip.set_media_mode(media_mode_media);
    EXPECT_EQ(track_ids(clip), with(common_ids(), {8, 9, 10, 11, 14, 15, 18, 146, 10'000'015, 10'000'016,
                                                   10'000'030, 10'000'049}));
    clip.set_start(frame(0));
    ASSERT_NE(clip.add_keyframe(frame(10), 0), nullptr);
    ASSERT_NE(clip.add_keyframe(frame(10), 15), nullptr);
    ASSERT_NE(clip.add_keyframe(frame(12), 10'000'030), nullptr);
    clip.get_state().set_media_name("a.vci");
    clip.set_name("named");
    clip.get_state().offset_start = frame(5);
    clip.get_state().offset_end = frame(50);
    clip.get_state().lip = true;
    clip.get_composer().sources.push_back({});
    clip.get_state().media_changed = false;

    clip.set_media_mode(media_mode_media); // the same mode changes nothing
    EXPECT_EQ(clip.get_name(), "named");

    clip.set_media_mode(media_mode_fx_stack);
    EXPECT_EQ(track_ids(clip),
              with(common_ids(), {7, 9, 144, 10'000'015, 10'000'016, 10'000'030, 10'000'049}));
    EXPECT_EQ(clip.get_name(), "");
    EXPECT_EQ(clip.get_state().get_media_name(), "");
    EXPECT_TRUE(clip.get_state().media_changed);
    EXPECT_EQ(clip.get_state().offset_start.get_frame(), 5); // locked
    EXPECT_EQ(clip.get_state().offset_end.get_frame(), 0);
    EXPECT_TRUE(clip.get_composer().sources.empty());
    // Common tracks keep their keyframes; the others start again without.
    EXPECT_EQ(clip.get_keyframes(0).size(), 2u);
    EXPECT_EQ(clip.get_keyframes(15).size(), 0u);
    EXPECT_EQ(clip.get_keyframes(10'000'030).size(), 1u);

    const struct
    {
        int32_t mode;
        std::initializer_list<int64_t> extra;
    } modes[] = {{media_mode_composition, {9, 15, 18}},
                 {media_mode_virtual_projector, {144}},
                 {media_mode_scheduler, {9}},
                 {media_mode_graph_v2, {7, 9, 144}},
                 {media_mode_marker, {}},
                 {media_mode_composer, {}}};
    for (const auto& m : modes)
    {
        clip.set_media_mode(m.mode);
        std::vector<int64_t> expected = common_ids();
        expected.insert(expected.end(), m.extra);
        expected.insert(expected.end(), {10'000'015, 10'000'016, 10'000'030, 10'000'049});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(track_ids(clip), expected) << m.mode;
    }
}

TEST_F(layer_container_test, effect_tracks_follow_the_stack)
{
    register_effects();
    layer_container clip;
    clip.set_media_mode(media_mode_fx_stack);
    media::fx::stack_fx& stack = *clip.get_state().fx_stack;
    ASSERT_NE(stack.add_fx("blur_fx"), nullptr);
    ASSERT_NE(stack.add_fx("glow_fx"), nullptr);
    clip.reset_keyframe_tracks();
    for (const int64_t id : {521, 522, 525, 623})
        EXPECT_NE(clip.find_keyframe_track(id), nullptr) << id;
    EXPECT_EQ(clip.find_keyframe_track(623)->info.name, "fx_amount");
    EXPECT_EQ(clip.get_default_value(521), 2.0);

    // Adding an existing track is reported and changes nothing.
    clip.add_fx_parameter_track(521);
    EXPECT_TRUE(logged("default_ck == 0"));

    // The first effect loses its parameter 5 and changes the others.
    clip.set_start(frame(0));
    clip.add_keyframe(frame(8), 525);
    clip.add_keyframe(frame(8), 623);
    auto& parameters = stack.get_entries()[0].fx->get_parameters();
    parameters.erase(parameters.begin() + 2);
    parameters[0].value = 7.0;
    parameters[0].name = "size";
    clip.refresh_fx_tracks(0);
    EXPECT_EQ(clip.find_keyframe_track(525), nullptr);
    EXPECT_EQ(clip.get_keyframe_lists().count(525), 0u);
    EXPECT_EQ(clip.get_keyframes(623).size(), 2u); // another effect's track stays
    EXPECT_EQ(clip.find_keyframe_track(521)->info.name, "fx_size");
    EXPECT_EQ(clip.get_default_value(521), 7.0);
    clip.refresh_fx_tracks(5); // no such entry
}

TEST_F(layer_container_test, evaluation_stores_values_by_the_parameters_kind)
{
    register_effects();
    expose_color_parameters();
    layer_container clip;
    clip.set_media_mode(media_mode_fx_stack);
    clip.get_state().fx_stack->add_fx("blur_fx");
    clip.reset_keyframe_tracks();
    clip.set_id(42);
    clip.set_start(frame(100));

    // Keyframes at frames 0 (value 0) and 10 (value 10), both linear: frame 5
    // gives 5 to a value taken from the curve and 0 to one taken as the key.
    for (const int64_t id : {int64_t(0), int64_t(1), int64_t(521), int64_t(10'000'016)})
    {
        clip.set_parameter_enabled(id, true);
        clip.find_keyframe_track(id)->keyframe.set_value(0.0);
        clip.find_keyframe_track(id)->keyframe.set_interpolation(0);
        container_keyframe* k = clip.add_keyframe(frame(110), id);
        ASSERT_NE(k, nullptr);
        k->set_value(10.0);
        k->set_interpolation(0);
    }
    clip.set_default_value(4, 2.7);   // blend mode, an integer: 2
    clip.set_default_value(144, 1.9); // scaling quality, an integer: 1
    clip.set_default_value(141, 0.6); // crop resize, a flag
    clip.set_default_value(10'000'049, 1.0);
    clip.set_default_value(8, 0.75); // play mov has no track in this mode
    EXPECT_TRUE(logged("dkf != 0"));
    clip.apply_keyframes(frame(105));
    const parameter_values& v = clip.get_parameter_values();
    EXPECT_DOUBLE_EQ(v.position_x, 5.0);
    EXPECT_DOUBLE_EQ(v.position_y, 5.0);
    EXPECT_EQ(v.blend_mode, 2);
    EXPECT_EQ(v.scaling_quality, 1);
    EXPECT_TRUE(v.crop_resize);
    EXPECT_FALSE(v.play_mov);
    EXPECT_DOUBLE_EQ(clip.get_state().fx_stack->get_parameter(521).value, 5.0);
    EXPECT_DOUBLE_EQ(clip.get_state().color_correction->shadows_gain, 5.0);
    EXPECT_TRUE(clip.get_state().color_correction->invert_r);

    // A change of "play mov" asks the playback to restart the media.
    layer_container media;
    media.set_media_mode(media_mode_media);
    media.set_restart_flag(false);
    media.set_default_value(8, 0.75);
    media.apply_keyframes(frame(0));
    EXPECT_TRUE(media.get_parameter_values().play_mov);
    EXPECT_TRUE(media.get_restart_flag());
    media.set_restart_flag(false);
    media.apply_keyframes(frame(1));
    EXPECT_FALSE(media.get_restart_flag());
}

TEST_F(layer_container_test, flags_of_tracks_and_keyframes)
{
    layer_container clip;
    clip.set_start(frame(0));
    clip.add_keyframe(frame(5), 0)->set_selected(true);
    clip.find_keyframe_track(2)->keyframe.set_selected(true);
    clip.set_parameter_visible(19, false);
    EXPECT_TRUE(clip.get_selected_keyframes().empty());
    EXPECT_FALSE(clip.is_parameter_visible(0));
    EXPECT_FALSE(clip.is_parameter_visible(900));
    clip.set_parameter_visible(0, true);

    clip.set_keyframes_flag(19, false);
    EXPECT_FALSE(clip.is_parameter_changed(0));
    clip.get_keyframes(0)[1]->set_value(3.0);
    EXPECT_TRUE(clip.is_parameter_changed(0));
    EXPECT_FALSE(clip.is_parameter_changed(1));
    clip.set_parameter_enabled(1, true);
    EXPECT_TRUE(clip.is_parameter_changed(1));
    EXPECT_EQ(clip.get_enabled_parameter_ids(), std::vector<int64_t>{1});
    clip.set_parameter_enabled(19, false);
    EXPECT_TRUE(clip.get_enabled_parameter_ids().empty());
    clip.remove_parameter_track(0);
    EXPECT_EQ(clip.find_keyframe_track(0), nullptr);
    EXPECT_TRUE(clip.get_keyframes(0).empty());
}

TEST_F(layer_container_test, keyframe_lookups_at_times)
{
    layer_container clip;
    clip.set_start(frame(300));    // 10 s
    clip.set_duration(frame(150)); // 5 s
    EXPECT_EQ(clip.get_keyframe_at(frame(300), 0), &clip.find_keyframe_track(0)->keyframe);
    EXPECT_EQ(clip.get_keyframe_at(frame(300), 19), nullptr);
    EXPECT_EQ(clip.get_keyframe_at(frame(299), 0), nullptr);
    clip.set_duration(frame(0));
    container_keyframe* at_six = clip.add_keyframe(frame(480), 0); // 16 s
    ASSERT_NE(at_six, nullptr);
    EXPECT_EQ(clip.get_keyframe_at(frame(480), 0), at_six);
    EXPECT_EQ(clip.get_keyframe_at(frame(480), 19), at_six);
    clip.set_duration(frame(150));
    EXPECT_EQ(clip.get_keyframe_at(frame(480), 0), nullptr);

    // At the clip's start the default keyframe; in the start's own frame nothing.
    EXPECT_EQ(clip.add_keyframe(frame(300), 0), &clip.find_keyframe_track(0)->keyframe);
    EXPECT_EQ(clip.add_keyframe(frame(300) + 1000.0, 0), nullptr);
    EXPECT_EQ(clip.add_keyframe(frame(310), 900), nullptr);

    // Between a default 0 (linear) and 10 at frame 10 (linear), frame 4 gives 4.
    layer_container line;
    line.set_start(frame(0));
    line.find_keyframe_track(3)->keyframe.set_value(0.0);
    line.find_keyframe_track(3)->keyframe.set_interpolation(0);
    container_keyframe* ten = line.add_keyframe(frame(10), 3);
    ten->set_value(10.0);
    ten->set_interpolation(0);
    container_keyframe* four = line.add_keyframe(frame(4), 3);
    ASSERT_NE(four, nullptr);
    EXPECT_DOUBLE_EQ(four->get_value(), 4.0);
    EXPECT_EQ(line.get_keyframes(3),
              (std::vector<container_keyframe*>{&line.find_keyframe_track(3)->keyframe, four, ten}));
    four->set_interpolation(0);
    // Halfway between frames 4 and 10 (frame 7) the earlier one is nearest.
    EXPECT_EQ(line.get_nearest_keyframe(frame(7), 3), four);
    EXPECT_EQ(line.get_nearest_keyframe(frame(8), 3), ten);
    double value = 0;
    EXPECT_TRUE(line.get_value_at(3, frame(7), value));
    EXPECT_DOUBLE_EQ(value, 7.0);
    EXPECT_FALSE(line.get_value_at(900, frame(7), value));
}

TEST_F(layer_container_test, filtered_and_cross_parameter_searches)
{
    layer_container clip;
    clip.set_start(frame(0));
    clip.add_keyframe(frame(10), 1);
    clip.add_keyframe(frame(20), 1);
    // Filtered out (animation off): previous answers the default keyframe,
    // next answers none.
    EXPECT_EQ(clip.find_previous_keyframe(frame(15), 1, true), &clip.find_keyframe_track(1)->keyframe);
    EXPECT_EQ(clip.find_next_keyframe(frame(15), 1, true), nullptr);
    EXPECT_EQ(clip.find_next_keyframe(frame(15), 1, false)->get_time().get_frame(), 20);
    EXPECT_EQ(clip.find_previous_keyframe(frame(0), 1, false), nullptr);
    EXPECT_EQ(clip.find_next_keyframe(frame(-1), 1, false), &clip.find_keyframe_track(1)->keyframe);

    // Over all parameters, two candidates at the same distance: the lower id.
    clip.add_keyframe(frame(20), 0);
    const container_keyframe* next = clip.find_next_keyframe(frame(15), 19, false);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->get_parameter_id(), 0);
    clip.add_keyframe(frame(18), 2);
    EXPECT_EQ(clip.find_next_keyframe(frame(15), 19, false)->get_parameter_id(), 2);
    EXPECT_EQ(clip.find_previous_keyframe(frame(15), 19, false)->get_time().get_frame(), 10);
    EXPECT_EQ(clip.find_next_keyframe(frame(15), 19, true), nullptr);
}

TEST_F(layer_container_test, keyframe_edits)
{
    layer_container clip;
    clip.set_start(frame(0));
    container_keyframe* k = clip.add_keyframe(frame(10), 0);
    k->set_value(5.0);
    k->set_interpolation(1);
    clip.set_ease_in_value(0, false, frame(10), 7.0);
    EXPECT_EQ(k->get_ease_in().y, 2.0);
    EXPECT_EQ(k->get_ease_out().y, -2.0);
    clip.set_ease_out_value(0, false, frame(10), 4.0);
    EXPECT_EQ(k->get_ease_out().y, -1.0);
    EXPECT_EQ(k->get_ease_in().y, 1.0);
    clip.set_keyframe_value(0, true, frame(30), 9.0);
    EXPECT_EQ(clip.get_keyframe_at(frame(30), 0)->get_value(), 9.0);

    // Moving the single selected keyframe of the current parameter.
    k->set_selected(true);
    clip.set_current_parameter_id(0);
    EXPECT_EQ(clip.get_single_selected_keyframe(), k);
    clip.move_selected_keyframe(frame(40));
    EXPECT_EQ(clip.get_keyframes(0).back(), k);
    clip.set_current_parameter_id(1);
    EXPECT_EQ(clip.get_single_selected_keyframe(), nullptr);
    clip.delete_unselected_keyframes(0);
    EXPECT_EQ(clip.get_keyframes(0).size(), 2u);
    clip.deselect_all_keyframes();
    EXPECT_TRUE(clip.get_selected_keyframes().empty());

    // Clearing every list keeps the tracks and their default keyframes.
    clip.clear_keyframes(19);
    EXPECT_TRUE(clip.get_keyframe_lists().empty());
    EXPECT_EQ(clip.get_tracks().size(), 30u);

    // A curve from the keyframe editor replaces the keyframes of a parameter.
    clip.set_animation_info(0, {2, false});
    clip.set_keyframes_from_curve(
        0, {{0.0, 1.0, {-2.0, 1.0}, {3.0, 1.5}, false, 0}, {12.7, 2.0, {10.0, 2.0}, {14.0, 2.0}, false, 2}});
    EXPECT_EQ(clip.get_default_value(0), 1.0);
    EXPECT_EQ(clip.find_keyframe_track(0)->keyframe.get_ease_out(), (container_keyframe::handle{3.0, 0.5}));
    ASSERT_EQ(clip.get_keyframes(0).size(), 2u);
    EXPECT_EQ(clip.get_keyframes(0)[1]->get_time().get_frame(), 12);
    EXPECT_EQ(clip.get_keyframes(0)[1]->get_interpolation(), 2);
    EXPECT_EQ(clip.get_animation_info(0).loop_mode, -1);
}

TEST_F(layer_container_test, shifting_keyframes_when_the_start_is_trimmed)
{
    layer_container clip;
    clip.set_start(frame(0));
    clip.find_keyframe_track(0)->keyframe.set_interpolation(0);
    clip.find_keyframe_track(0)->keyframe.set_value(0.0);
    for (const auto& [f, v] : {std::pair{30, 3.0}, std::pair{90, 9.0}})
    {
        container_keyframe* k = clip.add_keyframe(frame(f), 0);
        k->set_value(v);
        k->set_interpolation(0);
    }
    clip.shift_keyframes(0, false, frame(60)); // 2 s
    const auto keys = clip.get_keyframes(0);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1]->get_time().get_frame(), 30); // 3 s -> 1 s
    EXPECT_DOUBLE_EQ(clip.get_default_value(0), 6.0);
}

TEST_F(layer_container_test, copies_keep_the_id_and_own_their_keyframes)
{
    register_effects();
    layer_container clip;
    clip.set_id(7);
    clip.set_media_mode(media_mode_fx_stack);
    clip.get_state().fx_stack->add_fx("blur_fx");
    clip.set_start(frame(0));
    clip.add_keyframe(frame(10), 0);
    clip.set_animation_info(0, {1, true});
    layer_container copy(clip);
    EXPECT_EQ(copy.get_id(), 7);
    EXPECT_EQ(copy.get_state().color_correction->id, 7);
    EXPECT_NE(copy.get_state().color_correction, clip.get_state().color_correction);
    EXPECT_NE(copy.get_state().fx_stack.get(), clip.get_state().fx_stack.get());
    EXPECT_TRUE(copy.get_animation_infos().empty());
    EXPECT_TRUE(copy.get_restart_flag());
    copy.clear_keyframes(0);
    EXPECT_EQ(clip.get_keyframes(0).size(), 2u);

    layer_container target;
    target.set_animation_info(3, {4, true});
    target = clip;
    EXPECT_EQ(target.get_id(), 7);
    EXPECT_EQ(target.get_state().color_correction->id, 7);
    EXPECT_EQ(target.get_keyframes(0).size(), 2u);
    EXPECT_NE(target.get_keyframes(0)[1], clip.get_keyframes(0)[1]);
    EXPECT_EQ(target.get_animation_info(3).loop_mode, 4);
    target = target;
    EXPECT_EQ(target.get_keyframes(0).size(), 2u);
}

TEST_F(layer_container_test, layer_ids_are_remapped_by_the_mode)
{
    layer_container stack;
    stack.set_media_mode(media_mode_fx_stack);
    stack.get_state().fs1 = 5;
    stack.get_state().fs2 = 6;
    stack.remap_layer_ids({{5, 8}});
    EXPECT_EQ(stack.get_state().fs1, 8);
    EXPECT_EQ(stack.get_state().fs2, 6);
    EXPECT_EQ(stack.get_state().alpha_transfer.lsi, -1);

    layer_container composer;
    composer.set_media_mode(media_mode_composer);
    composer.get_composer().sources = {{5, 1, 1.0}, {2, 1, 1.0}};
    composer.get_state().alpha_transfer.lsi = 2;
    composer.get_state().fs1 = 5;
    composer.remap_layer_ids({{5, 8}, {2, 3}, {-1, 4}});
    EXPECT_EQ(composer.get_composer().sources[0].id, 8);
    EXPECT_EQ(composer.get_composer().sources[1].id, 3);
    EXPECT_EQ(composer.get_state().alpha_transfer.lsi, 3);
    EXPECT_EQ(composer.get_state().fs1, 5); // not a source of this mode

    layer_container graph;
    graph.set_media_mode(media_mode_fx_graph);
    graph.get_state().fx_graph.sources = {{0, 5}, {1, 9}};
    graph.remap_layer_ids({{5, 8}});
    EXPECT_EQ(graph.get_state().fx_graph.sources, (std::map<int32_t, int32_t>{{0, 8}, {1, 9}}));
}

} // namespace
} // namespace krel::show
