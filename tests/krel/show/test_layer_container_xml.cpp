#include "krel/auto_parameter.h"
#include "krel/color_correction_interface_impl.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/show/layer_container_impl.h"
#include "tests/krel/show/show_test_support.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::show
{
namespace
{

using media::fx::fx_parameter;
using test::show_test;

timing::time frame(int64_t f)
{
    timing::time t;
    t.set_frame(f);
    return t;
}

class clip_xml_test : public show_test
{
  protected:
    static std::string write(const layer_container& clip)
    {
        return written([&](std::ostream& os) { layer_container_xml_write(os, clip); });
    }
    static void read(const std::string& text, layer_container& clip)
    {
        std::istringstream is(text);
        layer_container_xml_read(is, clip);
    }
    void register_effects()
    {
        register_effect("transform_fx",
                        {fx_parameter("scale", 3, media::fx::fx_parameter_kind::number, 1.0, 0, 4, 1.0, ""),
                         fx_parameter("mirror", 5, media::fx::fx_parameter_kind::flag, 0.0, 0, 1, 0.0, "")});
    }
    static std::string stack_with(const std::string& name, int32_t base)
    {
        return "<fxs> <fxs> <stack_fx> <stack_fx> <stack_fx_iter_v2> <fx_name> " + name +
               " </fx_name> <fx_base_id> " + std::to_string(base) +
               " </fx_base_id> <fx_active> 1 </fx_active> <" + name + "> </" + name +
               "> </stack_fx_iter_v2> </stack_fx> </stack_fx> </fxs> </fxs>";
    }
};

TEST_F(clip_xml_test, a_new_clip_is_written_element_by_element)
{
    color_correction_interface::instance()->add_parameter(
        std::make_unique<auto_parameter_float>("Brightness", 30, 0.f, -1.f, 1.f));
    layer_container clip;
    std::string expected = "<lc_v4>\n<ti> 0 </ti> <du> 0 </du> \n<cs>\n" +
                           written([&](std::ostream& os) { write_container_state(os, clip.get_state()); }) +
                           "\n</cs>\n\n<na>\n\n</na>\n\n<id>\n-1\n</id>\n<kl>\n";
    int tracks = 0;
    for (const auto& [id, track] : clip.get_tracks())
    {
        expected += "<dk>\n" +
                    written([&](std::ostream& os) { container_keyframe_xml_write(os, track.keyframe); }) +
                    "\n</dk>\n";
        ++tracks;
    }
    EXPECT_EQ(tracks, 31);
    EXPECT_EQ(clip.get_tracks().rbegin()->first, 10'000'030);
    expected += "<epn>\n\n</epn>\n</kl>\n<co>\n" +
                written([&](std::ostream& os) { write_composer(os, clip.get_composer()); }) +
                "</co>\n</lc_v4>\n";
    EXPECT_EQ(write(clip), expected);
}

TEST_F(clip_xml_test, a_full_clip_reads_back_into_a_fresh_clip_byte_for_byte)
{
    register_effects();
    color_correction_interface::instance()->add_parameter(std::make_unique<auto_parameter_float2>(
        "Shadows", 15, 0.f, 0.f, 0.f, -5.f, 360.f, 5.f, "Hue", "Gain"));
    layer_container clip;
    clip.set_start(frame(90));
    clip.set_duration(frame(300));
    clip.set_id(12);
    clip.set_media_mode(media_mode_fx_stack);
    clip.set_name("  Opening shot");
    container_state& state = clip.get_state();
    state.fx_stack->add_fx("transform_fx");
    state.fx_stack->set_value(523, 2.5, false);
    clip.reset_keyframe_tracks();
    state.fs1 = 3;
    state.fs2 = 4;
    state.fade_out_duration = 0.5;
    state.host_name = "srv";
    state.fx_graph.sources = {{1, 2}};
    state.fx_graph.unlinked = {4};
    state.particle_system.tsid = {{0, 3}};
    state.alpha_transfer.afi = true;
    state.color_correction->gamma_g = 1.25;
    state.color_correction->curve.curves[3] = {{0, 0.1}, {0.5, 0.6}, {1, 0.9}};
    state.color_correction->curve.normalize();
    state.composition.id = 2;
    state.audio_playback.channel_map[1] = 2;
    state.shadow_session.s_id = 4;
    state.shadow_session.engine->set_address_filter("2-3");
    state.marker.sub_id = 6;
    state.scheduler_playlist_id = 3;
    clip.get_composer().sources = {{4, 2, 0.5}};
    clip.get_composer().use_custom_resolution = true;
    for (const int64_t id : {int64_t(0), int64_t(5), int64_t(523), int64_t(10'000'016)})
    {
        clip.set_parameter_enabled(id, true);
        for (int64_t f = 1; f <= 3; ++f)
        {
            container_keyframe* k = clip.add_keyframe(frame(90 + 10 * f), id);
            ASSERT_NE(k, nullptr) << id;
            k->set_value(0.1 * double(f) + double(id % 7));
            k->set_interpolation(int32_t(f % 3));
        }
    }
    clip.find_keyframe_track(1)->keyframe.set_value(1.0 / 3.0);
    clip.set_animation_info(0, {2, false});
    clip.set_animation_info(523, {1, true});

    const std::string text = write(clip);
    layer_container back;
    read(text, back);
    EXPECT_EQ(write(back), text);
    EXPECT_EQ(back.get_name(), "  Opening shot");
    EXPECT_EQ(back.get_id(), 12);
    EXPECT_EQ(back.get_state().color_correction->id, 12);
    EXPECT_EQ(back.get_start().get_frame(), 90);
    EXPECT_EQ(back.get_enabled_parameter_ids(), (std::vector<int64_t>{0, 5, 523, 10'000'016}));
    EXPECT_EQ(back.get_keyframes(523).size(), 4u);
    EXPECT_EQ(back.get_animation_info(0).loop_mode, 2);
    EXPECT_FALSE(back.get_animation_info(0).with_default_key);
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(clip_xml_test, names_and_other_elements)
{
    layer_container empty_name;
    empty_name.set_name("x");
    read("<lc_v4>\n<na>\n\n</na>\n</lc_v4>", empty_name);
    EXPECT_EQ(empty_name.get_name(), "");

    // A name with a line break is written on one line and cannot forge elements.
    layer_container forged;
    forged.set_name("a\n</na>\n<id>\n99\n</id>");
    layer_container back;
    read(write(forged), back);
    EXPECT_EQ(back.get_name(), "a </na> <id> 99 </id>");
    EXPECT_EQ(back.get_id(), -1);

    std::istringstream is("<sequence>\n<lc_v4> </lc_v4>");
    layer_container untouched;
    untouched.set_name("kept");
    layer_container_xml_read(is, untouched);
    EXPECT_EQ(untouched.get_name(), "kept");
    EXPECT_EQ(rest_of(is), "<sequence>\n<lc_v4> </lc_v4>");
    EXPECT_FALSE(logged("KREL_ASSERT"));

    // An <lc_v3> closed by </lc_v4> ends and is reported.
    std::istringstream v3("<lc_v3> <id> 4 </id> </lc_v4> <id> 9 </id>");
    layer_container mixed;
    layer_container_xml_read(v3, mixed);
    EXPECT_EQ(mixed.get_id(), 4);
    EXPECT_TRUE(logged("token == \"</lc_v3>\""));
    EXPECT_EQ(rest_of(v3), " <id> 9 </id>");
}

TEST_F(clip_xml_test, older_effect_parameters_are_renumbered_and_animated)
{
    register_effects();
    layer_container clip;
    read("<lc2> <ti> 0 </ti> <du> 100 </du> <cs> <cs2> <mm> 3 </mm> " + stack_with("transform_fx", 520) +
             " </cs2> </cs> <kl> <dk> <ck2> <pn> 25 </pn> <it> 2 </it> </ck2> </dk> "
             "<ki> <ck2> <ti> 10 </ti> <dv> 0.75 </dv> <pn> 25 </pn> <it> 0 </it> </ck2> </ki> "
             "<ki> <ck2> <ti> 12 </ti> <pn> 77 </pn> </ck2> </ki> </kl> </lc2>",
         clip);
    const auto keys = clip.get_keyframes(525);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1]->get_value(), 0.75);
    EXPECT_EQ(keys[1]->get_interpolation(), 2); // the default keyframe's
    EXPECT_TRUE(clip.is_parameter_enabled(525));
    EXPECT_FALSE(clip.is_parameter_enabled(523));
    EXPECT_EQ(clip.get_keyframes(597).size(), 0u); // no track: dropped
    EXPECT_FALSE(logged("KREL_ASSERT"));

    // In today's form such an id is reported and still placed.
    log_manager::destroy_instance();
    layer_container current;
    read("<lc_v4> <cs> <cs2> <mm> 3 </mm> " + stack_with("transform_fx", 520) +
             " </cs2> </cs> <kl> <dk> <ck2> <pn> 25 </pn> <dv> 1 </dv> </ck2> </dk> </kl> </lc_v4>",
         current);
    EXPECT_TRUE(logged("Assertion: 0"));
}

TEST_F(clip_xml_test, an_older_effect_clip_becomes_a_stack_of_that_effect)
{
    register_effects();
    const std::string effect_text = "<transform_fx>\n<parameter>\n<id>\n3\n</id>\n<value>\n2.5\n</value>\n"
                                    "</parameter>\n</transform_fx>\n";
    layer_container clip;
    read(
        "<lc2> <cs> <cs2> <mm> 3 </mm>\n<mn>\ntransform_fx\n</mn>\n</cs2> </cs> <kl> <dk> <ck2> <pn> 6 </pn> "
        "<sv>\n" +
            effect_text + "</sv> </ck2> </dk> </kl> </lc2>",
        clip);
    EXPECT_EQ(clip.get_state().get_media_name(), "stack fx");
    ASSERT_NE(clip.get_state().fx_stack, nullptr);
    ASSERT_EQ(clip.get_state().fx_stack->get_entries().size(), 1u);
    EXPECT_EQ(clip.get_state().fx_stack->get_entries()[0].type_name, "transform_fx");
    EXPECT_EQ(clip.get_state().fx_stack->get_parameter(523).value, 2.5);
    EXPECT_NE(clip.find_keyframe_track(523), nullptr);
    EXPECT_NE(clip.find_keyframe_track(525), nullptr);
    EXPECT_EQ(clip.find_keyframe_track(6), nullptr);
    EXPECT_FALSE(logged("KREL_ASSERT"));

    // An effect this server cannot make keeps its settings for the next save.
    layer_container unknown;
    read("<layer_container> <container_state> <container_state> <media_mode> 3 </media_mode>\n<media_name>\n"
         "lens_fx\n</media_name>\n</container_state> </container_state> <container_keyframes_list> "
         "<default_container_keyframes_list_iter> <container_keyframe> <parameter_name_i> 6 "
         "</parameter_name_i> "
         "<s_value> <lens_fx> <k> 4 </k> </lens_fx> </s_value> </container_keyframe> "
         "</default_container_keyframes_list_iter> </container_keyframes_list> </layer_container>",
         unknown);
    ASSERT_EQ(unknown.get_state().fx_stack->get_entries().size(), 1u);
    const std::string saved = write(unknown);
    EXPECT_NE(saved.find("<fx_name>\nlens_fx\n</fx_name>"), std::string::npos);
    EXPECT_NE(saved.find("<lens_fx> <k> 4 </k> </lens_fx>"), std::string::npos);
    EXPECT_TRUE(logged("Cannot create fx with name : lens_fx. It is not a valid fx name."));

    // Today's form reads the stack's own text only for a stack clip.
    log_manager::destroy_instance();
    layer_container current;
    read("<lc_v4> <cs> <cs2> <mm> 3 </mm>\n<mn2>\ntransform_fx\n</mn2>\n</cs2> </cs> <kl> <dk> <ck2> <pn> 6 "
         "</pn> "
         "<sv>\n" +
             effect_text + "</sv> </ck2> </dk> </kl> </lc_v4>",
         current);
    EXPECT_TRUE(current.get_state().fx_stack->get_entries().empty());
    EXPECT_TRUE(logged("Assertion: 0"));
}

TEST_F(clip_xml_test, older_colour_parameters_move_into_the_record)
{
    const auto old_clip = [](const char* open, const char* close)
    {
        return std::string(open) +
               " <container_keyframes_list> <default_container_keyframes_list_iter> <container_keyframe>\n"
               "<parameter_name>\nbrightness\n</parameter_name>\n<d_value> 0.2 </d_value> "
               "</container_keyframe> "
               "</default_container_keyframes_list_iter> <default_container_keyframes_list_iter> "
               "<container_keyframe>\n<parameter_name>\ncontrast\n</parameter_name>\n<d_value> 1.5 "
               "</d_value> "
               "</container_keyframe> </default_container_keyframes_list_iter> "
               "<default_container_keyframes_list_iter>"
               " <container_keyframe> <parameter_name_i> 131 </parameter_name_i> <d_value> 0.8 </d_value> "
               "</container_keyframe> </default_container_keyframes_list_iter> </container_keyframes_list> "
               "<id> 5 "
               "</id> " +
               close;
    };
    layer_container clip;
    read(old_clip("<layer_container>", "</layer_container>"), clip);
    const color_correction_data& record = *clip.get_state().color_correction;
    EXPECT_DOUBLE_EQ(record.brightness, 0.2);
    EXPECT_DOUBLE_EQ(record.contrast, 0.5);
    EXPECT_DOUBLE_EQ(record.gain_r, 0.8);
    EXPECT_DOUBLE_EQ(record.gain_g, 1.0);
    EXPECT_DOUBLE_EQ(record.gamma_b, 1.0);
    EXPECT_EQ(record.id, 5);
    EXPECT_FALSE(logged("KREL_ASSERT"));

    layer_container current;
    read("<lc_v4> <kl> <dk> <ck2> <pn> 126 </pn> <dv> 0.2 </dv> </ck2> </dk> </kl> </lc_v4>", current);
    EXPECT_EQ(current.get_state().color_correction->brightness, 0.0);
    EXPECT_EQ(current.get_default_value(126), 0.2);

    // The oldest items name their closing tags as strings in reports.
    layer_container broken;
    read("<layer_keyframe> <container_keyframes_list> <container_keyframes_list_iter> <container_keyframe> "
         "</container_keyframe> </wrong> </container_keyframes_list> </layer_keyframe>",
         broken);
    EXPECT_TRUE(logged("token == ::std::string( \"</container_keyframes_list_iter>\" )"));
}

} // namespace
} // namespace krel::show
