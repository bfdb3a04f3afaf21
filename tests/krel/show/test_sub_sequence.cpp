// The sub-sequence: header layer and layer names, layer and clip editing,
// source validation, state copies, the stop, and its "<sequence>" element.
#include "tests/krel/show/show_model_support.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::show
{
namespace
{

class sub_sequence_test : public test::show_model_test
{
  protected:
    static std::vector<std::string> names_of(const sub_sequence& s)
    {
        std::vector<std::string> names;
        for (const auto& l : s.get_layers())
            names.push_back(l->get_name());
        return names;
    }

    static std::string xml_of(const sub_sequence& s)
    {
        std::ostringstream os;
        os << s;
        return os.str();
    }

    // Root with the header layer and layers A, B, C.
    std::unique_ptr<sub_sequence> make_hABC()
    {
        auto s = std::make_unique<sub_sequence>("Root", 1, -1, &settings_);
        for (const char* name : {"A", "B", "C"})
            s->insert_layer(-1, false)->set_name(name);
        return s;
    }
};

TEST_F(sub_sequence_test, header_layer_and_layer_names)
{
    sub_sequence s("Root", 4, -1, &settings_);
    ASSERT_EQ(s.get_num_layers(), 1u);
    const layer& header = *s.get_layers()[0];
    EXPECT_EQ(header.get_name(), "Root");
    ASSERT_EQ(header.get_containers().size(), 1u);
    EXPECT_EQ(header.get_containers()[0]->get_state().get_media_mode(), media_mode_header);
    EXPECT_TRUE(header.get_containers()[0]->get_start().is_zero());
    EXPECT_TRUE(header.is_single_layer_clip());
    EXPECT_EQ(s.get_current_layer_id(), -1);
    EXPECT_EQ(s.get_clock().get_speed(), 0.0);

    layer* first = s.insert_layer(-1, true);
    EXPECT_EQ(first->get_name(), "Root 1");
    EXPECT_EQ(s.get_current_layer_id(), first->get_id());
    layer* second = s.insert_layer(-1, false);
    EXPECT_EQ(second->get_name(), "Root 2");
    EXPECT_EQ(s.get_current_layer_id(), first->get_id());
    // After a given layer.
    layer* between = s.insert_layer(first->get_id(), false);
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"Root", "Root 1", "Root 3", "Root 2"}));
    EXPECT_EQ(s.get_layers()[2].get(), between);
    s.set_layer_name_prefix("Deck", 5);
    EXPECT_EQ(s.insert_layer(-1, false)->get_name(), "Deck 8");

    s.set_name("Stage");
    EXPECT_EQ(s.get_layers()[0]->get_name(), "Stage");
    EXPECT_TRUE(s.get_ppr() == false);
    s.set_ppr(true);
    EXPECT_TRUE(s.get_layers()[0]->get_containers()[0]->get_state().mlp);
}

TEST_F(sub_sequence_test, layers_are_removed_and_moved)
{
    auto s = make_hABC();
    EXPECT_FALSE(s->remove_layer(0));
    EXPECT_FALSE(s->remove_layer(4));
    EXPECT_FALSE(s->remove_layer(-1));
    const int32_t c_id = s->get_layers()[3]->get_id();
    const int32_t b_id = s->get_layers()[2]->get_id();
    EXPECT_TRUE(s->remove_layer(3)); // the last: the one before it becomes current
    EXPECT_EQ(s->get_current_layer_id(), b_id);
    EXPECT_NE(s->get_layer_index(c_id), 3);
    EXPECT_TRUE(s->remove_layer(1)); // in the middle: the one now there
    EXPECT_EQ(s->get_current_layer_id(), b_id);
    EXPECT_EQ(names_of(*s), (std::vector<std::string>{"Root", "B"}));

    struct move_case
    {
        int32_t from, to;
        bool copy;
        std::vector<std::string> names;
    };
    for (const move_case& c : std::vector<move_case>{
             {1, 3, false, {"Root", "B", "A", "C"}},
             {3, 1, false, {"Root", "C", "A", "B"}},
             {1, 4, false, {"Root", "B", "C", "A"}},
             {2, 2, false, {"Root", "A", "B", "C"}},
             {1, 3, true, {"Root", "A", "B", "Copy of A", "C"}},
             {3, 1, true, {"Root", "Copy of C", "A", "B", "C"}},
         })
    {
        auto m = make_hABC();
        m->get_layers()[size_t(c.from)]->add_container(clip(900 + c.from, 1, 1));
        const int32_t source_id = m->get_layers()[size_t(c.from)]->get_id();
        const int32_t next_layer_id = sequence_interface::get_next_layer_id();
        layer* moved = m->move_layer(c.from, c.to, c.copy);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(names_of(*m), c.names) << c.from << " " << c.to << " " << c.copy;
        if (c.copy)
        {
            EXPECT_EQ(moved->get_id(), next_layer_id);
            EXPECT_NE(moved->get_containers()[0]->get_id(), 900 + c.from);
        }
        else
            EXPECT_EQ(moved->get_id(), source_id);
    }
    auto m = make_hABC();
    EXPECT_EQ(m->move_layer(-1, 1, false), nullptr);
    EXPECT_EQ(m->move_layer(4, 1, false), nullptr);
    EXPECT_EQ(m->move_layer(1, 5, false), nullptr);
    EXPECT_EQ(names_of(*m), (std::vector<std::string>{"Root", "A", "B", "C"}));
}

TEST_F(sub_sequence_test, clips_are_created_on_editable_layers_only)
{
    settings_.clip_show_time = seconds(10);
    auto s = make_hABC();
    const int32_t header_id = s->get_layers()[0]->get_id();
    const int32_t a_id = s->get_layers()[1]->get_id();
    layer& b = *s->get_layers()[2];
    b.set_locked(true);

    const int32_t next = sequence_interface::get_next_container_id();
    EXPECT_FALSE(s->create_container(header_id, seconds(1), media_mode_media));
    EXPECT_FALSE(s->create_container(b.get_id(), seconds(1), media_mode_media));
    EXPECT_FALSE(s->create_container(-5, seconds(1), media_mode_media));
    EXPECT_FALSE(s->add_container_copy(header_id, *clip(1, 0, 1)));
    EXPECT_EQ(sequence_interface::get_next_container_id(), next); // no id taken

    const auto media = s->create_container(a_id, seconds(2), media_mode_media);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->get_id(), next);
    EXPECT_EQ(media->get_duration().get_milliseconds(), 10000);
    const auto marker = s->create_container(a_id, seconds(30), media_mode_marker);
    EXPECT_EQ(marker->get_duration().get_milliseconds(), 30000);
    const auto copy = s->add_container_copy(a_id, *media);
    EXPECT_EQ(copy->get_id(), next + 2);
    EXPECT_NE(copy, media);
    EXPECT_EQ(s->find_container_by_id(next + 2), copy);

    // A header clip keeps its mode; only media-like modes take a name.
    const auto header_clip = s->get_layers()[0]->get_containers()[0];
    s->set_container_media_mode(header_clip->get_id(), media_mode_media);
    EXPECT_EQ(header_clip->get_state().get_media_mode(), media_mode_header);
    const auto empty = s->create_container(a_id, seconds(50), media_mode_empty);
    s->set_container_media_name(empty->get_id(), "x", false);
    EXPECT_TRUE(logged("trying to change media name of a none media file clip"));
    EXPECT_EQ(empty->get_state().get_media_name(), "");
    s->set_container_media_name(marker->get_id(), "y", false);
    EXPECT_EQ(marker->get_state().get_media_name(), "");
    const auto cue = s->create_container(a_id, seconds(60), media_mode_cue);
    s->set_container_media_name(cue->get_id(), "go", true);
    EXPECT_EQ(cue->get_state().get_media_name(), "go");

    // A media clip takes the library's extension and length.
    library_.add("intro", 25.0, 125);
    media->get_state().offset_start = seconds(3);
    s->set_container_media_name(media->get_id(), "intro", true);
    EXPECT_EQ(media->get_state().get_media_name(), "intro");
    EXPECT_TRUE(media->get_state().offset_start.is_zero());
    EXPECT_EQ(media->get_state().file_extension, ".vci");
    EXPECT_EQ(media->get_state().offset_end.get_milliseconds(), 5000);
    EXPECT_EQ(media->get_duration().get_frame(), 125);
    // Locked in and out points are kept; a media of under 2 frames takes the
    // default length.
    library_.add("still", 25.0, 1);
    media->get_state().lip = true;
    media->get_state().offset_start = seconds(1);
    s->set_container_media_name(media->get_id(), "still", true);
    EXPECT_EQ(media->get_state().offset_start.get_milliseconds(), 1000);
    EXPECT_EQ(media->get_duration().get_milliseconds(), 10000);
}

TEST_F(sub_sequence_test, effect_stacks_take_the_layer_before_their_own)
{
    auto s = make_hABC();
    const auto on_a = s->create_container(s->get_layers()[1]->get_id(), seconds(1), media_mode_fx_stack);
    EXPECT_EQ(on_a->get_state().fs1, -1);
    EXPECT_EQ(on_a->get_state().fs2, -1);
    const auto on_c = s->create_container(s->get_layers()[3]->get_id(), seconds(1), media_mode_media);
    s->set_container_media_mode(on_c->get_id(), media_mode_fx_stack);
    EXPECT_EQ(on_c->get_state().fs1, s->get_layers()[2]->get_id());
    EXPECT_EQ(on_c->get_state().fs2, s->get_layers()[2]->get_id());
}

TEST_F(sub_sequence_test, sources_are_only_taken_from_earlier_layers)
{
    register_effect("one_input", {}, 1);
    register_effect("two_inputs", {}, 2);
    register_effect("no_input", {}, 0);
    auto s = make_hABC();
    const int32_t h = s->get_layers()[0]->get_id();
    const int32_t a = s->get_layers()[1]->get_id();
    const int32_t b = s->get_layers()[2]->get_id();
    const int32_t c = s->get_layers()[3]->get_id();
    constexpr int32_t elsewhere = 987654;

    struct source_case
    {
        int32_t mode;
        const char* effect;
        int32_t fs1, fs2;
        std::vector<int32_t> composer;
        int32_t expect1, expect2;
        std::vector<int32_t> expect_composer;
    };
    // Each clip sits on layer B (index 2).
    const std::vector<source_case> cases = {
        {media_mode_proxy, nullptr, a, c, {}, a, -1, {}},
        {media_mode_proxy, nullptr, b, a, {}, -1, -1, {}},
        {media_mode_virtual_projector, nullptr, elsewhere, a, {}, elsewhere, -1, {}},
        {media_mode_fx_stack, "one_input", c, a, {}, -1, -1, {}},
        {media_mode_fx_stack, "two_inputs", h, c, {}, h, -1, {}},
        {media_mode_fx_stack, "two_inputs", b, a, {}, -1, a, {}},
        {media_mode_fx_stack, "no_input", a, a, {}, -1, -1, {}},
        {media_mode_composer, nullptr, a, a, {a, b, c, h}, -1, -1, {a, -1, -1, h}},
        {media_mode_media, nullptr, a, a, {}, -1, -1, {}},
    };
    for (const source_case& t : cases)
    {
        auto clip_on_b = clip(700, 1, 1, t.mode);
        if (t.effect != nullptr)
            clip_on_b->get_state().fx_stack->add_fx(t.effect);
        clip_on_b->get_state().fs1 = t.fs1;
        clip_on_b->get_state().fs2 = t.fs2;
        for (int32_t id : t.composer)
            clip_on_b->get_composer().sources.push_back({id, 1, 1.0});
        s->get_layers()[2]->get_containers() = {clip_on_b};
        s->validate_source_layers();
        EXPECT_EQ(clip_on_b->get_state().fs1, t.expect1) << t.mode << " " << (t.effect ? t.effect : "");
        EXPECT_EQ(clip_on_b->get_state().fs2, t.expect2) << t.mode << " " << (t.effect ? t.effect : "");
        std::vector<int32_t> composer;
        for (const auto& source : clip_on_b->get_composer().sources)
            composer.push_back(source.id);
        EXPECT_EQ(composer, t.expect_composer) << t.mode;
    }
}

TEST_F(sub_sequence_test, state_copies_hand_layers_over_and_share_clips)
{
    library_.add("a");
    sub_sequence source("Wall", 12, 5, &settings_);
    layer* played = source.insert_layer(-1, true);
    played->add_container(media_clip(31, 0, 100, "a"));
    source.add_region(seconds(1), seconds(5), true);
    source.set_visible(false);
    source.set_linked_id(3);
    source.set_independent(true);
    source.set_itc_id(6);
    source.set_dmx_fix_id(9);
    source.set_output_texture_key(2);
    source.get_clock().set_framerate(25000);
    source.set_clock_time(seconds(42));
    source.get_clock().set_speed(1.0);
    played->update(seconds(1), true);
    played->update_current_container();
    media::player* player = played->get_media_file();
    ASSERT_TRUE(player->is_open());

    sub_sequence_proxy mirror;
    mirror.copy_state_from(source);
    EXPECT_EQ(mirror.get_name(), "Wall");
    EXPECT_EQ(mirror.get_id(), 12);
    EXPECT_EQ(mirror.get_screen_id(), 5);
    EXPECT_FALSE(mirror.is_visible());
    EXPECT_EQ(mirror.get_linked_id(), 3);
    EXPECT_TRUE(mirror.is_independent());
    EXPECT_EQ(mirror.get_itc_id(), 6);
    EXPECT_EQ(mirror.get_dmx_fix_id(), 9);
    EXPECT_EQ(mirror.get_output_texture_key(), 2);
    EXPECT_EQ(mirror.get_clock().get_framerate(), 25000);
    EXPECT_EQ(mirror.get_clock().get_current_time().get_milliseconds(), 42000);
    EXPECT_EQ(mirror.get_clock().get_speed(), 1.0);
    ASSERT_EQ(mirror.get_num_layers(), 2u);
    EXPECT_EQ(mirror.get_current_layer_id(), played->get_id());
    EXPECT_EQ(mirror.get_layers()[1]->get_media_file(), player); // the player moved over
    EXPECT_EQ(mirror.get_layers()[1]->get_current_container_id(), 31);
    ASSERT_EQ(mirror.get_num_regions(), 1u);
    EXPECT_EQ(mirror.get_regions()[0].id, source.get_regions()[0].id);

    // The light copy shares the clips of equally shaped layers.
    played->set_alpha(0.5);
    played->set_locked(true);
    source.set_name("Wall 2");
    mirror.sync_from(&source);
    EXPECT_EQ(mirror.get_name(), "Wall 2");
    EXPECT_EQ(mirror.get_layers()[1]->get_alpha(), 0.5);
    EXPECT_TRUE(mirror.get_layers()[1]->is_locked());
    EXPECT_EQ(mirror.get_layers()[1]->get_containers(), played->get_containers());
    mirror.sync_from(nullptr);
    EXPECT_EQ(mirror.get_name(), "Wall 2");

    // A different shape takes the full copy.
    source.insert_layer(-1, false);
    mirror.sync_from(&source);
    EXPECT_EQ(mirror.get_num_layers(), 3u);
}

TEST_F(sub_sequence_test, stop_closes_players_and_stops_sources)
{
    register_effect("blur_fx", {}, 1);
    library_.add("a");
    sub_sequence s("Root", 1, -1, &settings_);
    layer* media_layer = s.insert_layer(-1, false);
    media_layer->add_container(media_clip(1, 0, 100, "a"));
    layer* stack_layer = s.insert_layer(-1, false);
    auto stack = clip(2, 0, 100, media_mode_fx_stack);
    stack_layer->add_container(stack);
    layer* schedule_layer = s.insert_layer(-1, false);
    auto scheduled = clip(3, 0, 100, media_mode_scheduler);
    scheduled->get_state().scheduler_playlist_id = 8;
    schedule_layer->add_container(scheduled);
    for (const auto& l : s.get_layers())
    {
        l->update(seconds(1), true);
        l->update_current_container();
    }
    EXPECT_EQ(library_.uses.size(), 1u);
    s.stop();
    EXPECT_FALSE(media_layer->get_media_file()->is_open());
    EXPECT_TRUE(library_.uses.empty());
    for (const auto& l : s.get_layers())
        EXPECT_EQ(l->get_current_container_id(), -1);
    EXPECT_EQ(count_calls("stop stack_fx"), 1u);
    EXPECT_EQ(count_calls("stop playlist 8"), 1u);
}

TEST_F(sub_sequence_test, cross_fade_window_progress_and_reset)
{
    sub_sequence_proxy p;
    p.insert_layer(-1, false);
    EXPECT_EQ(p.get_cross_fade_progress(), -1.0); // nothing running
    p.cross_fade_start = seconds(10);
    p.cross_fade_length = seconds(2);
    p.cross_fade_running = true;
    p.cross_fade_start_ms = timing::get_time_ms();
    p.get_clock().set_speed(1.0);
    EXPECT_EQ(p.get_cross_fade_progress(), 0.0);
    clock_.advance_ms(500);
    EXPECT_EQ(p.get_cross_fade_progress(), 0.25);
    clock_.advance_ms(1500);
    EXPECT_EQ(p.get_cross_fade_progress(), -1.0);
    EXPECT_FALSE(p.cross_fade_running);
    EXPECT_TRUE(p.cross_fade_length.is_zero());
    EXPECT_EQ(p.get_clock().get_speed(), 0.0);
    EXPECT_EQ(p.cross_fade_start_ms, 0);
}

TEST_F(sub_sequence_test, select_next_and_previous_clip_of_the_current_layer)
{
    sub_sequence s("Root", 1, -1, &settings_);
    layer* l = s.insert_layer(-1, true);
    for (int32_t id : {1, 2, 3})
        l->add_container(clip(id, id * 10, 5)); // [10,15] [20,25] [30,35]
    const auto selected = [&s] { return s.get_single_selected_container()->get_id(); };

    s.select_next_container(seconds(0)); // nothing selected, no clip at 0: the first after
    EXPECT_EQ(selected(), 1);
    s.select_next_container(seconds(0));
    EXPECT_EQ(selected(), 2);
    s.select_next_container(seconds(0));
    EXPECT_EQ(selected(), 3);
    s.select_next_container(seconds(0)); // the last stays
    EXPECT_EQ(selected(), 3);
    s.select_previous_container(seconds(0));
    EXPECT_EQ(selected(), 2);
    s.deselect_all_containers();
    s.select_previous_container(seconds(22)); // a clip at the time
    EXPECT_EQ(selected(), 2);
    s.deselect_all_containers();
    s.select_previous_container(seconds(27)); // the latest before
    EXPECT_EQ(selected(), 2);
    l->set_locked(true);
    s.deselect_all_containers();
    s.select_next_container(seconds(0));
    EXPECT_FALSE(s.get_single_selected_container());
}

TEST_F(sub_sequence_test, sequence_element_round_trip_is_byte_identical)
{
    sub_sequence source("  Left  wall ", 21, 8, &settings_);
    source.insert_layer(-1, true)->add_container(media_clip(5, 1, 2, "intro"));
    source.insert_layer(-1, false)->set_alpha(0.5);
    source.add_region(seconds(1), seconds(3), false);
    source.add_region(seconds(10), seconds(20), true);
    source.get_regions()[1].is_looping = true;
    source.set_minimized(true);
    source.set_ppr(true);
    source.set_linked_id(4);
    source.set_independent(true);
    source.set_itc_enabled(true);
    source.set_itc_id(2);
    source.set_itc_aplay(true);
    source.set_dmx_fix_id(7);
    source.set_media_pattern("shot_#");

    const std::string text = xml_of(source);
    EXPECT_TRUE(text.starts_with(
        "<sequence>\n<sequence_name>\n  Left  wall \n</sequence_name>\n<sequence_id>\n21\n"
        "</sequence_id>\n<sequence_screen_id>\n8\n</sequence_screen_id>\n<sequence_visible>\n"
        "1\n</sequence_visible>\n<sequence_minimized>\n1\n</sequence_minimized>\n"
        "<sequence_ppr>\n1\n</sequence_ppr>\n<next_generate_region_id>\n3\n"
        "</next_generate_region_id>\n<sequence_layer_list_size> 3 </sequence_layer_list_size>\n"
        "<region_list_size> 2 </region_list_size>\n<linked_id> 4 </linked_id>\n<ite> 1 </ite>\n"
        "<itc_id> 2 </itc_id>\n<itc_enable> 1 </itc_enable>\n<itc_aplay> 1 </itc_aplay>\n"
        "<itc_apause> 0 </itc_apause>\n<dmx_fix_id> 7 </dmx_fix_id>\n<media_pattern>\nshot_#\n"
        "</media_pattern>\n<region_list>\n<region_list_iter>\n<time_region>\n"));
    EXPECT_NE(text.find("</time_region>\n\n</region_list_iter>\n</region_list>\n<sequence_layer_list_v2>\n"
                        "<sequence_layer_list_iter>\n<layer>\n"),
              std::string::npos);
    EXPECT_TRUE(
        text.ends_with("</layer>\n\n</sequence_layer_list_iter>\n</sequence_layer_list_v2>\n</sequence>\n"));

    sub_sequence read("Fresh", 99, -1, &settings_);
    std::istringstream is(text);
    is >> read;
    EXPECT_TRUE(xml_of(read) == text);
    EXPECT_EQ(read.get_name(), "  Left  wall ");
    EXPECT_EQ(read.get_num_layers(), 3u);
    EXPECT_EQ(read.get_layers()[0]->get_name(), "  Left  wall "); // the header layer, read in place
    EXPECT_FALSE(logged("KREL_ASSERT"));

    // An empty name is an empty line and reads back empty.
    sub_sequence unnamed("", 1, -1, &settings_);
    std::istringstream empty(xml_of(unnamed));
    empty >> read;
    EXPECT_EQ(read.get_name(), "");
    EXPECT_EQ(read.get_num_layers(), 1u); // the entries' layers only
    EXPECT_EQ(read.get_num_regions(), 0u);

    std::istringstream other("<ssd>\n");
    other >> read;
    EXPECT_EQ(rest_of(other), "<ssd>\n");
}

TEST_F(sub_sequence_test, region_ids_are_repaired_and_counters_kept_in_range)
{
    const auto read_regions = [this](const std::string& counter, const std::vector<std::string>& ids)
    {
        std::string text = "<sequence>\n<next_generate_region_id>\n" + counter +
                           "\n</next_generate_region_id>\n<region_list_size> " + std::to_string(ids.size()) +
                           " </region_list_size>\n<region_list>\n";
        for (const std::string& id : ids)
            text += "<region_list_iter>\n<time_region>\n<id>\n" + id +
                    "\n</id>\n</time_region>\n</region_list_iter>\n";
        text += "</region_list>\n</sequence>\n";
        auto s = std::make_unique<sub_sequence>("Root", 1, -1, &settings_);
        std::istringstream is(text);
        is >> *s;
        return s;
    };
    const auto ids_of = [](const sub_sequence& s)
    {
        std::vector<int32_t> ids;
        for (const auto& r : s.get_regions())
            ids.push_back(r.id);
        return ids;
    };

    auto s = read_regions("1", {"3", "3", "-1"});
    EXPECT_EQ(ids_of(*s), (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(s->get_next_region_id(), 6);
    EXPECT_FALSE(logged("KREL_ASSERT"));

    // Ids and counters from the text are 32-bit: the extremes neither
    // overflow nor repeat.
    s = read_regions("-2147483648", {"2147483647", "7", "-2147483648"});
    EXPECT_EQ(ids_of(*s), (std::vector<int32_t>{8, 7, 9}));
    EXPECT_EQ(s->get_next_region_id(), 10);
    EXPECT_TRUE(logged("next_generate_region_id -2147483648 is out of range; 8 is used instead"));
    s = read_regions("2147483647", {"2147483646", "2147483646"});
    EXPECT_EQ(s->get_regions()[0].id, 2147483646);
    EXPECT_EQ(s->get_regions()[1].id, 2147483647);
    EXPECT_EQ(s->get_next_region_id(), 2147483647);

    // A field left out keeps the previous element's value; a wrong count is
    // reported and the entries kept.
    std::istringstream is(
        "<sequence>\n<region_list_size> 3 </region_list_size>\n<region_list>\n"
        "<region_list_iter>\n<time_region>\n<name>\nA\n</name>\n<id>\n1\n</id>\n</time_region>\n"
        "</region_list_iter>\n<region_list_iter>\n<time_region>\n<id>\n2\n</id>\n</time_region>\n"
        "</region_list_iter>\n</region_list>\n<unknown> 5 </unknown>\n</sequence>\n");
    sub_sequence t("Root", 1, -1, &settings_);
    is >> t;
    ASSERT_EQ(t.get_num_regions(), 2u);
    EXPECT_EQ(t.get_regions()[1].name, "A");
    EXPECT_TRUE(logged("iter == regions_list_size"));
}

TEST_F(sub_sequence_test, older_layer_lists_and_empty_lists)
{
    layer first("File one", &settings_);
    first.set_id(41);
    layer second("File two", &settings_);
    second.set_id(42);
    std::ostringstream older;
    older << "<sequence>\n<sequence_name>\nOld root\n</sequence_name>\n<sequence_layer_list>\n";
    for (const layer* l : {&first, &second})
    {
        older << "<sequence_layer_list_iter>\n";
        layer_xml_write(older, *l);
        older << "</sequence_layer_list_iter>\n";
    }
    older << "</sequence_layer_list>\n<seq_width>\n1280\n</seq_width>\n</sequence>\n";
    sub_sequence s("Root", 1, -1, &settings_);
    std::istringstream is(older.str());
    is >> s;
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"Old root", "File one", "File two"}));
    EXPECT_TRUE(s.get_layers()[0]->is_single_layer_clip());
    EXPECT_FALSE(logged("KREL_ASSERT"));

    std::istringstream none("<sequence>\n<sequence_layer_list_v2>\n</sequence_layer_list_v2>\n</sequence>\n");
    none >> s;
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"Old root"}));
}

} // namespace
} // namespace krel::show
