#include "krel/color_correction_interface_impl.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/show/container_state.h"
#include "tests/krel/show/show_test_support.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace krel::show
{
namespace
{

using test::show_test;

// The <cs2> of a new state, element by element as the format gives it; the
// colour-correction record's own element is spelled out by its own tests.
std::string default_cs2(const std::string& ccd)
{
    const std::string zero_time = "<time>\n<usec> 0 </usec>\n</time>\n";
    return "<cs2>\n"
           "<mm> 0 </mm> <pt> 0 </pt> <cd> 0 </cd> <ad> 0 </ad>  <fi> 0 </fi>  <fo> 0 </fo> "
           "\n<mn2>\n\n</mn2>\n"
           "\n<fe>\n.mov\n</fe>\n"
           "<fs1> -1 </fs1>  <fs2> -1 </fs2>  <psoi> 0 </psoi>  <ci> -1 </ci>  <si> -1 </si>  <ii> -1 </ii> "
           "\n<vri>\n-1\n</vri> \n<vrs>\n0\n</vrs> \n<vra>\n0\n</vra> \n<vrif>\n0\n</vrif> "
           "\n<vrof>\n0\n</vrof> "
           "\n<vcvcd>\n0\n</vcvcd> "
           " <os> " +
           zero_time +
           " </os> "
           " <oe> " +
           zero_time +
           " </oe> "
           "\n<ho>\n\n</ho>\n"
           "\n<pa>\n\n</pa>\n"
           " <pd> 0 </pd>  <mlp> 0 </mlp> "
           "\n<pid>\n1\n</pid>\n"
           "\n<cc_v2>\n0.3 0.3 0.3\n</cc_v2>\n"
           "\n<fxs>\n<fxs>\n\n</fxs>\n\n</fxs>\n"
           "\n<fxts>\n<fxts>\n<fxtid>\n-1\n</fxtid>\n<fxtsrcs>\n\n</fxtsrcs>\n<unlinked_sources>\n\n"
           "</unlinked_sources>\n\n</fxts>\n\n</fxts>\n"
           "\n<gv2s>\n\n</gv2s>\n"
           "\n<pss>\n<pss>\n<psid>\n-1\n</psid>\n<vcid>\n-1\n</vcid>\n\n</pss>\n\n</pss>\n"
           "\n<cats>\n<ats>\n<ab>\n0\n</ab>\n<ac>\n1\n</ac>\n<ag>\n1\n</ag>\n<lsi>\n-1\n</lsi>\n<da>\n0\n</"
           "da>\n"
           "<afi>\n0\n</afi>\n<aiv>\n0\n</aiv>\n<sa>\n0\n</sa>\n\n</ats>\n\n</cats>\n"
           "\n<cccs>\n<ccs>\n<ccd>\n" +
           ccd +
           "\n</ccd>\n\n</ccs>\n\n</cccs>\n"
           "\n<comst>\n<com_st>\n<id>\n-1\n</id>\n<custom>\n0\n</custom>\n<w>\n1280\n</w>\n<h>\n720\n</h>\n"
           "<region>\n-1\n</region>\n<tc_id>\n-1\n</tc_id>\n<tc_enable>\n0\n</tc_enable>\n\n</com_st>\n\n</"
           "comst>\n"
           "\n<apst>\n<ap_st>\n<auto_chan>\n1\n</auto_chan>\n<device_idx>\n0\n</device_idx>\n<map_it>\n-1 1\n"
           "</map_it>\n\n</ap_st>\n\n</apst>\n"
           "\n<sss>\n<s_st>\n<s_id>\n-1\n</s_id>\n<s_se>\n<shadow_engine>\n<pt>\n88\n</pt>\n<rt>\n6\n</rt>\n"
           "<pio>\n0\n</pio>\n<daf>\n\n</daf>\n\n</shadow_engine>\n\n</s_se>\n<s_os>\n" +
           zero_time + "\n</s_os>\n<s_oe>\n" + zero_time +
           "\n</s_oe>\n\n</s_st>\n\n</sss>\n"
           "\n<ms>\n<marker_state>\n<id>\n0\n</id>\n<sub_id>\n0\n</sub_id>\n<notes>\nNotes\n</notes>\n"
           "</marker_state>\n\n</ms>\n"
           "\n<scs>\n<scheduler_state>\n<playlist_id>\n-1\n</playlist_id>\n</scheduler_state>\n\n</scs>\n"
           "\n<lip>\n0\n</lip>\n\n<lop>\n0\n</lop>\n\n<lfi>\n-1\n</lfi>\n\n<ld>\n0\n</ld>\n"
           "\n</cs2>\n";
}

class container_state_test : public show_test
{
  protected:
    static std::string write(const container_state& state)
    {
        return written([&](std::ostream& os) { write_container_state(os, state); });
    }
    static bool read(const std::string& text, container_state& state)
    {
        std::istringstream is(text);
        return read_container_state(is, state);
    }
    void register_transform()
    {
        register_effect(
            "transform_fx",
            {media::fx::fx_parameter("scale", 3, media::fx::fx_parameter_kind::number, 1.0, 0, 4, 1.0, ""),
             media::fx::fx_parameter("mirror", 7, media::fx::fx_parameter_kind::flag, 0.0, 0, 1, 0.0, "")});
    }
};

TEST_F(container_state_test, a_new_state_has_the_documented_defaults_and_writes_them_in_the_format)
{
    container_state state;
    EXPECT_EQ(state.get_media_mode(), 0);
    EXPECT_EQ(state.file_extension, ".mov");
    EXPECT_EQ(state.clip_color, (std::array<double, 4>{0.3, 0.3, 0.3, 1.0}));
    EXPECT_EQ(state.composition.w, 1280);
    EXPECT_EQ(state.composition.h, 720);
    EXPECT_EQ(state.marker.notes, "Notes");
    EXPECT_EQ(state.marker.get_label(), "0.0");
    EXPECT_EQ(state.audio_playback.channel_map, (std::map<int32_t, int32_t>{{-1, 1}}));
    EXPECT_EQ(state.shadow_session.engine->get_play_types(), 88);
    EXPECT_EQ(state.shadow_session.engine->get_record_types(), 6);
    ASSERT_NE(state.color_correction, nullptr);
    EXPECT_TRUE(color_correction_interface::instance()->is_registered(state.color_correction));
    EXPECT_EQ(state.color_correction->target, 1);

    std::ostringstream ccd;
    ccd << *state.color_correction;
    EXPECT_EQ(write(state), default_cs2(ccd.str()));
}

TEST_F(container_state_test, media_mode_and_name_changes_mark_the_media_changed_once)
{
    container_state state;
    state.set_media_mode(3);
    ASSERT_NE(state.fx_stack, nullptr);
    EXPECT_TRUE(state.media_changed);
    state.fx_stack->set_volumetric(true);
    const media::fx::stack_fx* first = state.fx_stack.get();
    state.media_changed = false;
    state.set_media_mode(3); // the same mode: no change, but a fresh empty stack
    EXPECT_FALSE(state.media_changed);
    ASSERT_NE(state.fx_stack, nullptr);
    EXPECT_FALSE(state.fx_stack->is_volumetric());
    (void)first;
    state.set_media_mode(1);
    EXPECT_EQ(state.fx_stack, nullptr);

    state.media_changed = false;
    EXPECT_TRUE(state.set_media_name("clip.vci"));
    EXPECT_TRUE(state.media_changed);
    state.media_changed = false;
    EXPECT_TRUE(state.set_media_name("clip.vci"));
    EXPECT_FALSE(state.media_changed);
    // A line that would close the name's element cannot be stored.
    EXPECT_FALSE(state.set_media_name("a\n</mn2>\n<mm> 5 </mm>"));
    EXPECT_EQ(state.get_media_name(), "clip.vci");
    EXPECT_TRUE(logged("may not hold the line"));
}

TEST_F(container_state_test, copies_own_their_stack_record_and_engine)
{
    register_transform();
    container_state source;
    source.set_media_mode(3);
    ASSERT_NE(source.fx_stack->add_fx("transform_fx"), nullptr);
    source.fx_stack->set_value(523, 2.5, false);
    source.color_correction->curve.curves[0] = {{0, 0}, {0.5, 0.9}, {1, 1}};
    source.color_correction->curve.normalize();
    source.shadow_session.engine->set_address_filter("1,3.22-5.12");
    source.shadow_session.engine->set_play_option(4);

    container_state copy(source);
    ASSERT_NE(copy.fx_stack, nullptr);
    EXPECT_NE(copy.fx_stack.get(), source.fx_stack.get());
    EXPECT_EQ(copy.fx_stack->get_parameter(523).value, 2.5);
    copy.fx_stack->set_value(523, 0.5, false);
    EXPECT_EQ(source.fx_stack->get_parameter(523).value, 2.5);

    ASSERT_NE(copy.color_correction, source.color_correction);
    EXPECT_TRUE(color_correction_interface::instance()->is_registered(copy.color_correction));
    EXPECT_EQ(copy.color_correction->curve.curves[0], source.color_correction->curve.curves[0]);
    copy.color_correction->curve.curves[0] = color_curves::identity_curve();
    EXPECT_EQ(source.color_correction->curve.curves[0].size(), 3u);

    EXPECT_NE(copy.shadow_session.engine.get(), source.shadow_session.engine.get());
    EXPECT_EQ(copy.shadow_session.engine->get_play_option(), 4);
    // The address filter goes with the other settings: a copied clip keeps it.
    EXPECT_EQ(copy.shadow_session.engine->get_address_filter(), "1,3.22-5.12");

    // Assignment gives back the old record and takes a duplicate.
    container_state target;
    const auto old_record = target.color_correction;
    const size_t registered = color_correction_interface::instance()->get_registry_size();
    target = source;
    EXPECT_FALSE(color_correction_interface::instance()->is_registered(old_record));
    EXPECT_EQ(color_correction_interface::instance()->get_registry_size(), registered);
    EXPECT_NE(target.color_correction, source.color_correction);
    EXPECT_EQ(target.fx_stack->get_entries().size(), 1u);
    target = target;
    EXPECT_TRUE(color_correction_interface::instance()->is_registered(target.color_correction));

    const auto record = target.color_correction;
    {
        container_state gone(target);
        EXPECT_EQ(color_correction_interface::instance()->get_registry_size(), registered + 1);
    }
    EXPECT_EQ(color_correction_interface::instance()->get_registry_size(), registered);
    EXPECT_FALSE(logged("CC not found"));
}

TEST_F(container_state_test, a_full_state_round_trips_byte_for_byte)
{
    register_transform();
    container_state state;
    state.set_media_mode(3);
    state.fx_stack->add_fx("transform_fx");
    state.fx_stack->add_unmade_fx("future_fx", "<future_fx>\n<knob>\n3\n</knob>\n</future_fx>");
    state.set_media_name("show/intro.vci\nsecond line");
    state.cross_mix_duration = 1.5;
    state.fade_in_duration = 0.25;
    state.fs1 = 4;
    state.fs2 = 6;
    state.vri = 2;
    state.vrs = true;
    state.vrof = 0.75;
    state.offset_start = timing::time(1'234'567.5);
    state.host_name = "media-server";
    state.clip_color = {0.1, 0.2, 0.9, 1.0};
    state.fx_graph.fxtid = 8;
    state.fx_graph.sources = {{0, 5}, {2, 7}};
    state.fx_graph.unlinked = {3, 9};
    state.particle_system.psid = 1;
    state.particle_system.tsid = {{1, 4}};
    state.particle_system.prim_src_id = {{2, 6}};
    state.alpha_transfer.lsi = 5;
    state.alpha_transfer.aiv = true;
    state.color_correction->brightness = 0.25;
    state.composition.custom = true;
    state.composition.tc_id = 3;
    state.audio_playback.channel_map[2] = 0;
    state.shadow_session.s_id = 11;
    state.shadow_session.engine->set_address_filter("1,3.22-5.12,8");
    state.marker.id = 5;
    state.scheduler_playlist_id = 12;
    state.lip = true;
    state.lfi = 17;
    state.ld = true;

    const std::string text = write(state);
    container_state back;
    ASSERT_TRUE(read(text, back));
    EXPECT_EQ(write(back), text);
    EXPECT_EQ(back.get_media_name(), "show/intro.vci\nsecond line");
    EXPECT_EQ(back.fx_graph.sources, state.fx_graph.sources);
    EXPECT_EQ(back.shadow_session.engine->get_filter_ranges().size(), 3u);
    EXPECT_EQ(back.fx_stack->get_entries().size(), 2u);
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(container_state_test, reading_cases)
{
    struct
    {
        const char* what;
        std::string text;
        std::function<void(const container_state&)> check;
    } cases[] = {
        {"fs2 below 0 takes fs1", "<cs2> <fs1> 4 </fs1> <fs2> -1 </fs2> </cs2>",
         [](const container_state& s) { EXPECT_EQ(s.fs2, 4); }},
        {"old media name completed",
         "<container_state> <media_mode> 1 </media_mode>\n<media_name>\nintro\n"
         "</media_name>\n</container_state>",
         [](const container_state& s) { EXPECT_EQ(s.get_media_name(), "intro.vci"); }},
        {"mn completed too", "<cs2> <mm> 1 </mm>\n<mn>\nintro clip\n</mn>\n</cs2>",
         [](const container_state& s) { EXPECT_EQ(s.get_media_name(), "intro clip.vci"); }},
        {"mn2 stays as written", "<cs2> <mm> 1 </mm>\n<mn2>\nintro\nsecond\n</mn2>\n</cs2>",
         [](const container_state& s) { EXPECT_EQ(s.get_media_name(), "intro\nsecond"); }},
        {"older names and flags",
         "<container_state>\n<hostname>\n  srv 1\n</hostname>\n<proxy_draw_only_in_composer> 1 "
         "</proxy_draw_only_in_composer> <cmix> 2.5 </cmix> <offset_end> <time> <usec> 40 "
         "</usec> </time> </offset_end> <fx_src_1> 3 </fx_src_1> <fx_src_2> -7 </fx_src_2> "
         "</container_state>",
         [](const container_state& s)
         {
             EXPECT_EQ(s.host_name, "  srv 1");
             EXPECT_TRUE(s.pd);
             EXPECT_EQ(s.cross_mix_duration, 2.5);
             EXPECT_EQ(s.offset_end.get_usec(), 40.0);
             EXPECT_EQ(s.fs2, 3);
         }},
        {"gv2s and vrof", "<cs2> <gv2s> </gv2s> \n<vrof>\n0.4\n</vrof> </cs2>",
         [](const container_state& s) { EXPECT_EQ(s.vrof, 0.4); }},
        {"unknown tokens skipped", "<cs2> <future> 1 2 3 </future> <ci> 6 </ci> </cs2>",
         [](const container_state& s) { EXPECT_EQ(s.ci, 6); }},
        {"ccccs curves reach the record",
         "<cs2> <ccccs> <cccs> <ctrl_pts> 3 0 0 0.5 0.8 1 1 0 0 0 </ctrl_pts> "
         "</cccs> </ccccs> </cs2>",
         [](const container_state& s)
         {
             EXPECT_EQ(s.color_correction->curve.curves[0],
                       (color_curves::curve{{0, 0}, {0.5, 0.8}, {1, 1}}));
             EXPECT_FALSE(s.color_correction->curve.identity);
         }},
        {"fxtsrc_iter closed right after the number",
         "<cs2> <fxts> <fxts> <fxtsrcs> <fxtsrc_iter>\n3 7</fxtsrc_iter>\n</fxtsrcs> </fxts> </fxts> </cs2>",
         [](const container_state& s) {
             EXPECT_EQ(s.fx_graph.sources, (std::map<int32_t, int32_t>{{3, 7}}));
         }},
        {"audio map keeps its default entry",
         "<cs2> <apst> <ap_st> <map_it> 0 2 </map_it> </ap_st> </apst> </cs2>",
         [](const container_state& s) {
             EXPECT_EQ(s.audio_playback.channel_map, (std::map<int32_t, int32_t>{{-1, 1}, {0, 2}}));
         }},
        {"empty address filter",
         "<cs2> <sss> <s_st> <s_se> <shadow_engine> <pt> 2 </pt>\n<daf>\n\n</daf>\n"
         "</shadow_engine> </s_se> </s_st> </sss> </cs2>",
         [](const container_state& s)
         {
             EXPECT_EQ(s.shadow_session.engine->get_play_types(), 2);
             EXPECT_EQ(s.shadow_session.engine->get_address_filter(), "");
         }},
        {"fxs without stack_fx removes the stack", "<cs2> <mm> 3 </mm> <fxs> <fxs> </fxs> </fxs> </cs2>",
         [](const container_state& s)
         {
             EXPECT_EQ(s.get_media_mode(), 3);
             EXPECT_EQ(s.fx_stack, nullptr);
         }},
        {"scheduler id",
         "<cs2> <scs> <scheduler_state> <playlist_id> 9 </playlist_id> </scheduler_state> </scs> </cs2>",
         [](const container_state& s) { EXPECT_EQ(s.scheduler_playlist_id, 9); }},
    };
    for (auto& c : cases)
    {
        log_manager::destroy_instance();
        container_state state;
        ASSERT_TRUE(read(c.text, state)) << c.what;
        SCOPED_TRACE(c.what);
        c.check(state);
        EXPECT_FALSE(logged("KREL_ASSERT")) << c.what;
    }
}

TEST_F(container_state_test, streams_of_other_elements_stay_put_and_bad_closing_tags_are_reported)
{
    for (const char* text : {"<cs> <cs2> </cs2> </cs>", "<ats> </ats>", "</cs2>"})
    {
        std::istringstream is(text);
        container_state state;
        state.ci = 5;
        EXPECT_FALSE(read_container_state(is, state)) << text;
        EXPECT_EQ(rest_of(is), text);
        EXPECT_EQ(state.ci, 5);
    }
    container_state state;
    ASSERT_TRUE(
        read("<cs2> <mm> 1 </nn> <ci> 4 </ci> <cats> <ats> <ab> 0.5 </ac> </ats> </cats> </cs2>", state));
    EXPECT_TRUE(logged("token == \"</mm>\""));
    EXPECT_TRUE(logged("token == \"</ab>\""));
    EXPECT_TRUE(logged("layer_container_impl"));
    EXPECT_EQ(state.ci, 4);
    EXPECT_EQ(state.alpha_transfer.ab, 0.5);

    log_manager::destroy_instance();
    read("<cs2> <ci> 4 </ci>", state);
    EXPECT_TRUE(logged("token == \"</cs2>\""));

    // The sub-record readers leave a foreign element alone too.
    std::istringstream shadow("<s_st> </s_st>");
    shadow_engine engine;
    EXPECT_FALSE(read_shadow_engine(shadow, engine));
    EXPECT_EQ(rest_of(shadow), "<s_st> </s_st>");
    EXPECT_EQ(written([](std::ostream& os) { write_media_file_interface(os); }), "<mfi>\n</mfi>\n");
    std::istringstream mfi("<mfi>\n<x> 1 </x>\n</mfi>\nrest");
    EXPECT_TRUE(read_media_file_interface(mfi));
    EXPECT_EQ(rest_of(mfi), "\nrest");
}

TEST_F(container_state_test, line_values_cannot_forge_elements)
{
    container_state state;
    state.host_name = "x\n</cs2>\n<ci> 9 </ci>";
    state.file_extension = ".mov\r\n</fe>";
    const std::string text = write(state);
    EXPECT_NE(text.find("\n<ho>\nx </cs2> <ci> 9 </ci>\n</ho>\n"), std::string::npos);
    container_state back;
    ASSERT_TRUE(read(text, back));
    EXPECT_EQ(back.ci, -1);
    EXPECT_EQ(back.host_name, "x </cs2> <ci> 9 </ci>");
    EXPECT_EQ(back.file_extension, ".mov  </fe>");
    EXPECT_EQ(write(back), text);
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(container_state_test, a_password_in_a_show_text_moves_to_the_credential_store)
{
    const std::string old_text = "<cs2>\n<ho>\nmedia-srv\n</ho>\n<pa>\ns3cret pass\n</pa>\n</cs2>";
    container_state state;
    ASSERT_TRUE(read(old_text, state));
    EXPECT_EQ(state.get_password(), "s3cret pass");
    EXPECT_EQ(*system::credential_store::instance()->get_password("MEDIA-SRV"), "s3cret pass");
    // Written back empty, and never logged.
    const std::string text = write(state);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_NE(text.find("\n<pa>\n\n</pa>\n"), std::string::npos);
    EXPECT_FALSE(logged("s3cret"));
    EXPECT_TRUE(logged("credential store"));
    // Only the user may read the store.
    struct stat info = {};
    ASSERT_EQ(::stat(system::credential_store::instance()->get_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The older element and another host.
    container_state older;
    ASSERT_TRUE(read("<container_state>\n<password>\nother\n</password>\n<hostname>\nsrv2\n</hostname>\n"
                     "</container_state>",
                     older));
    EXPECT_EQ(older.get_password(), "other");
    EXPECT_EQ(state.get_password(), "s3cret pass");
    // A text without a password leaves the stored one.
    container_state again;
    ASSERT_TRUE(read(text, again));
    EXPECT_EQ(again.get_password(), "s3cret pass");
}

} // namespace
} // namespace krel::show
