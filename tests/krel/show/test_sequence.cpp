// The sequence: its screens following the scene, finders, selection, new
// ids, copies, the screen filter, its "<ssd>" element and the proxies.
#include "krel/show/sequence_proxy_impl.h"
#include "tests/krel/show/show_model_support.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::show
{
namespace
{

class sequence_test : public test::show_model_test
{
  protected:
    static std::vector<int32_t> screens_of(const sequence& s)
    {
        std::vector<int32_t> screens;
        for (const auto& sub : s.get_sub_sequences())
            screens.push_back(sub->get_screen_id());
        return screens;
    }

    static std::string xml_of(const sequence& s)
    {
        std::ostringstream os;
        os << s;
        return os.str();
    }

    test::fake_scene scene_;
};

TEST_F(sequence_test, screens_follow_the_scene)
{
    scene_.add(10, "Front");
    scene_.add(11, "Side").resolution = {800, 600};
    scene_.add(12, "Beamer", scene_queries::type_projector);
    scene_.add(13, "Cam", scene_queries::type_camera);
    scene_.add(14, "Group", scene_queries::type_null);
    scene_.add(15, "Tracker", scene_queries::type_tracking);
    scene_.add(16, "Processor", scene_queries::type_led_processor);

    sequence s("Show", 1, &settings_, &scene_, false);
    EXPECT_EQ(screens_of(s), (std::vector<int32_t>{-1}));
    EXPECT_EQ(s.get_sub_sequences()[0]->get_name(), "Root");
    EXPECT_TRUE(s.update_data());
    EXPECT_EQ(screens_of(s), (std::vector<int32_t>{-1, 10, 11, 16}));
    sub_sequence& front = *s.find_sub_sequence_by_screen(10);
    sub_sequence& side = *s.find_sub_sequence_by_screen(11);
    EXPECT_EQ(front.get_name(), "Front");
    EXPECT_EQ(front.get_layers()[0]->get_name(), "Front");
    EXPECT_EQ(s.get_resolution(11), (std::pair<int32_t, int32_t>{800, 600}));
    // A new sub-sequence takes its screen's visibility at the next update (an
    // LED processor is no object, so it is not shown in the timeline).
    EXPECT_TRUE(s.update_data());
    EXPECT_FALSE(s.find_sub_sequence_by_screen(16)->is_visible());
    EXPECT_FALSE(s.update_data());

    // Renamed, hidden, faded out, without output.
    scene_.at(10).name = "Front wall";
    EXPECT_TRUE(s.update_data());
    EXPECT_EQ(front.get_name(), "Front wall");
    scene_.at(10).visible = false;
    EXPECT_TRUE(s.update_data());
    EXPECT_FALSE(front.is_visible());
    scene_.at(11).opacity = 0.0;
    EXPECT_FALSE(s.update_data()); // disabling is no change
    EXPECT_FALSE(side.is_enabled());
    scene_.at(11).opacity = 1.0;
    s.update_data();
    EXPECT_FALSE(side.is_enabled()); // it does not come back with the opacity
    scene_.at(11).blend_mode = 3;
    EXPECT_TRUE(s.update_data());
    EXPECT_FALSE(side.has_screen_output());
    EXPECT_EQ(s.get_rendered_sub_sequences().size(), 3u); // free, front and the LED processor

    // A screen that goes, or turns into a projector, loses its sub-sequence;
    // the clips' mappings are looked up and the free one becomes current.
    side.insert_layer(-1, true)->add_container(clip(77, 1, 1));
    s.set_current_screen_id(11);
    scene_.remove(11);
    EXPECT_TRUE(s.update_data());
    EXPECT_EQ(screens_of(s), (std::vector<int32_t>{-1, 10, 16}));
    EXPECT_EQ(s.get_current_screen_id(), -1);
    EXPECT_EQ(count_calls("export </cid> 77  -1"), 1u);
    EXPECT_EQ(s.get_resolutions().count(11), 0u);
    scene_.at(10).type = scene_queries::type_projector;
    EXPECT_TRUE(s.update_data());
    EXPECT_EQ(screens_of(s), (std::vector<int32_t>{-1, 16}));
    scene_.remove(16);
    scene_.remove(10);
    EXPECT_TRUE(s.update_data());
    EXPECT_EQ(screens_of(s), (std::vector<int32_t>{-1})); // the free one always stays

    // Compositions and sequences without a scene do not follow one.
    sequence compo("C", 2, &settings_, &scene_, true);
    scene_.add(20, "Back");
    EXPECT_FALSE(compo.update_data());
    EXPECT_EQ(compo.get_sub_sequences()[0]->get_name(), "Composition");
    sequence blind("B", 3, &settings_, nullptr, false);
    EXPECT_FALSE(blind.update_data());
    EXPECT_TRUE(logged("sg_ != 0"));
}

TEST_F(sequence_test, finders_pick_first_or_last_as_documented)
{
    sequence s("Show", 1, &settings_, nullptr, false);
    auto& subs = s.get_sub_sequences();
    // Ids from the process's own counters: the sequence's first sub-sequence
    // and the header clips take theirs from them too, whatever ran before.
    const int32_t a_id = sequence_interface::take_sub_sequence_id();
    const int32_t b_id = sequence_interface::take_sub_sequence_id();
    subs.push_back(std::make_unique<sub_sequence>("A", a_id, 7, &settings_));
    subs.push_back(std::make_unique<sub_sequence>("B", b_id, 7, &settings_));
    s.set_current_screen_id(7);
    EXPECT_EQ(s.get_current_sub_sequence()->get_id(), b_id);
    EXPECT_EQ(s.get_current_sub_sequence_id(), b_id);
    EXPECT_EQ(s.find_sub_sequence_by_screen(7)->get_id(), a_id);
    EXPECT_EQ(s.find_sub_sequence(b_id), subs[2].get());
    EXPECT_EQ(s.find_sub_sequence(sequence_interface::take_sub_sequence_id()), nullptr);

    layer* on_a = subs[1]->insert_layer(-1, false);
    layer* on_b = subs[2]->insert_layer(-1, false);
    const int32_t c_id = sequence_interface::take_container_id();
    auto c = clip(c_id, 1, 1);
    on_b->add_container(c);
    EXPECT_EQ(s.find_container_by_id(c_id), c);
    EXPECT_EQ(s.find_layer_of_container(c), on_b);
    EXPECT_EQ(s.find_layer_of_container(nullptr), nullptr);
    EXPECT_EQ(s.find_sub_sequence_by_layer_id(on_a->get_id()), subs[1].get());
    EXPECT_EQ(s.find_sub_sequence_by_container_id(c_id), subs[2].get());
    EXPECT_EQ(s.find_layer(on_b->get_id()), on_b);
    EXPECT_EQ(s.get_all_layers().size(), 5u);
    EXPECT_EQ(s.get_all_containers().size(), 4u); // three header clips and c

    EXPECT_EQ(s.get_first_current_layer_id(), -1);
    s.set_current_layer(on_b->get_id());
    EXPECT_EQ(s.get_current_layer(), on_b);
    EXPECT_EQ(s.get_first_current_layer_id(), on_b->get_id());
    EXPECT_EQ(subs[1]->get_current_layer_id(), -1);
    s.set_current_screen_id(-1);
    s.set_current_layer(on_a->get_id());
    EXPECT_EQ(s.get_current_screen_id(), 7);
    EXPECT_EQ(subs[2]->get_current_layer_id(), -1);
    s.set_current_layer(123456); // no layer: none is current, the screen stays
    EXPECT_EQ(s.get_current_layer(), nullptr);
    EXPECT_EQ(s.get_current_screen_id(), 7);

    on_a->set_name("Left Projection wall");
    on_b->set_name("Right WALL");
    EXPECT_EQ(s.find_layer_ids_by_name("wall"), (std::vector<int32_t>{on_a->get_id(), on_b->get_id()}));
    EXPECT_EQ(s.find_layer_ids_by_name("WALL left"), (std::vector<int32_t>{on_a->get_id()}));
    EXPECT_EQ(s.find_layer_ids_by_name("").size(), 5u);
    EXPECT_EQ(s.find_layer_ids_by_name("   ").size(), 5u);

    // A minimized sub-sequence lists its header layer only; hidden ones none.
    subs[1]->set_minimized(true);
    subs[2]->set_visible(false);
    EXPECT_EQ(s.get_visible_sub_sequences().size(), 2u);
    EXPECT_EQ(s.get_visible_sub_sequence_layers(),
              (std::vector<layer*>{subs[0]->get_layers()[0].get(), subs[1]->get_layers()[0].get()}));

    // A sub-sequence on its own clock shows its display proxy's layers.
    subs[2]->set_independent(true);
    EXPECT_EQ(s.get_displayed_layers().size(), 3u);
    s.get_proxies()[7] = std::make_unique<proxy_pair>(std::make_unique<sequence_proxy>(s),
                                                      std::make_unique<sequence_proxy>(s));
    const auto displayed = s.get_displayed_layers();
    EXPECT_EQ(displayed.size(), 8u);
    EXPECT_EQ(s.get_rendered_sub_sequences().size(), 2u);

    EXPECT_EQ(s.get_resolution(42), (std::pair<int32_t, int32_t>{0, 0}));
    EXPECT_EQ(s.get_resolutions().count(42), 1u);
}

TEST_F(sequence_test, selection_rules)
{
    sequence s("Show", 1, &settings_, nullptr, false);
    sub_sequence& root = *s.get_sub_sequences()[0];
    layer* l = root.insert_layer(-1, true);
    auto a = clip(9001, 10, 5, media_mode_media);
    auto b = clip(9002, 12, 0, media_mode_cue);
    auto c = clip(9003, 20, 5, media_mode_media);
    l->add_container(a);
    l->add_container(b);
    l->add_container(c);
    const auto header = root.get_layers()[0]->get_containers()[0];
    const auto selected = [&s]
    {
        std::vector<int32_t> ids;
        for (const auto& clip : s.get_selected_containers())
            ids.push_back(clip->get_id());
        return ids;
    };

    s.select_containers({header->get_id()}, true); // a header clip alone: no toggling
    EXPECT_EQ(selected(), (std::vector<int32_t>{header->get_id()}));
    s.select_containers({9001, header->get_id()}, false);
    EXPECT_EQ(selected(), (std::vector<int32_t>{9001})); // never with others
    s.select_containers({9003}, true);
    EXPECT_EQ(selected(), (std::vector<int32_t>{9001, 9003}));
    s.select_containers({9001}, true);
    EXPECT_EQ(selected(), (std::vector<int32_t>{9003}));
    EXPECT_EQ(s.get_selected_container_ids(), (std::vector<std::vector<int32_t>>{{9003}}));
    EXPECT_EQ(s.get_single_selected_container(), c);

    s.select_containers_at(seconds(15), 25);
    EXPECT_EQ(selected(), (std::vector<int32_t>{9001, 9002})); // end inclusive, the cue has no end
    s.select_containers_at(seconds(15), media_mode_cue);
    EXPECT_EQ(selected(), (std::vector<int32_t>{9002}));
    l->set_locked(true);
    s.select_containers_at(seconds(15), 25);
    EXPECT_TRUE(selected().empty());
    s.select_containers_in_range(seconds(10), seconds(20));
    EXPECT_EQ(selected(), (std::vector<int32_t>{9001, 9002}));

    s.select_single_container(9003);
    EXPECT_EQ(selected(), (std::vector<int32_t>{9003}));
    EXPECT_EQ(root.get_clock().get_current_time().get_milliseconds(), 20000);
}

TEST_F(sequence_test, renumbering_follows_layers_later_in_the_walk)
{
    sequence s("Show", 1, &settings_, nullptr, false);
    auto& subs = s.get_sub_sequences();
    subs.push_back(std::make_unique<sub_sequence>("Wall", 60, 3, &settings_));
    sub_sequence& root = *subs[0];
    sub_sequence& wall = *subs[1];
    root.set_linked_id(60);
    wall.set_linked_id(12345); // no sub-sequence of this sequence: kept
    layer* early = root.insert_layer(-1, false);
    layer* late = wall.insert_layer(-1, false);
    // Old ids that the new numbering will hand out again.
    early->set_id(1);
    late->set_id(2);
    auto user = clip(50, 1, 1, media_mode_fx_stack);
    user->get_state().fs1 = 2;   // a layer later in the walk
    user->get_state().fs2 = 999; // no layer of this sequence
    user->get_state().alpha_transfer.lsi = 1;
    user->get_composer().sources.push_back({2, 1, 1.0});
    early->add_container(user);

    sequence_interface::set_next_sub_sequence_id(100);
    sequence_interface::set_next_layer_id(200);
    sequence_interface::set_next_container_id(300);
    s.renumber_ids();
    EXPECT_EQ(root.get_id(), 100);
    EXPECT_EQ(wall.get_id(), 101);
    EXPECT_EQ(root.get_linked_id(), 101);
    EXPECT_EQ(wall.get_linked_id(), 12345);
    EXPECT_EQ(early->get_id(), 201);
    EXPECT_EQ(late->get_id(), 203);
    EXPECT_EQ(user->get_id(), 301);
    EXPECT_EQ(user->get_state().color_correction->id, 301);
    EXPECT_EQ(user->get_state().fs1, 203); // follows the later layer
    EXPECT_EQ(user->get_state().fs2, 999);
    EXPECT_EQ(user->get_state().alpha_transfer.lsi, 201);
    EXPECT_EQ(user->get_composer().sources[0].id, 203);
    EXPECT_EQ(sequence_interface::get_next_layer_id(), 204);
}

TEST_F(sequence_test, copies_take_new_ids_and_remap_their_links)
{
    scene_.add(30, "Stage");
    sequence source("Show", 1, &settings_, &scene_, false);
    source.update_data();
    sub_sequence& root = *source.get_sub_sequences()[0];
    sub_sequence& stage = *source.get_sub_sequences()[1];
    stage.set_linked_id(root.get_id());
    stage.set_media_pattern("pattern");
    stage.set_minimized(true);
    root.set_linked_id(4242); // names no sub-sequence of the source
    layer* src = root.insert_layer(-1, true);
    layer* proxy_layer = root.insert_layer(-1, false);
    auto proxy = clip(70, 1, 1, media_mode_proxy);
    proxy->get_state().fs1 = src->get_id();
    proxy_layer->add_container(proxy);
    root.add_region(seconds(1), seconds(2), true);
    source.get_resolutions()[-1] = {1280, 720};
    source.set_duration(seconds(90));
    source.set_master_alpha(0.5);

    sequence copy("Show new", 2, &settings_, &scene_, source);
    ASSERT_EQ(copy.get_sub_sequences().size(), 2u);
    const sub_sequence& new_root = *copy.get_sub_sequences()[0];
    const sub_sequence& new_stage = *copy.get_sub_sequences()[1];
    EXPECT_NE(new_root.get_id(), root.get_id());
    EXPECT_EQ(new_stage.get_linked_id(), new_root.get_id());
    EXPECT_EQ(new_root.get_linked_id(), -1);
    EXPECT_EQ(new_stage.get_media_pattern(), "pattern");
    EXPECT_TRUE(new_stage.is_minimized());
    EXPECT_EQ(new_root.get_num_regions(), 1u);
    ASSERT_EQ(new_root.get_num_layers(), 3u);
    const auto copied = new_root.get_layers()[2]->get_containers()[0];
    EXPECT_NE(copied->get_id(), 70);
    EXPECT_NE(copied, proxy);
    EXPECT_EQ(copied->get_state().fs1, new_root.get_layers()[1]->get_id());
    EXPECT_NE(new_root.get_layers()[1]->get_id(), src->get_id());
    EXPECT_EQ(copy.get_resolution(-1), (std::pair<int32_t, int32_t>{1280, 720}));
    EXPECT_EQ(copy.get_resolution(30), (std::pair<int32_t, int32_t>{1280, 720})); // from the scene
    EXPECT_EQ(copy.get_duration().get_milliseconds(), 90000);
    EXPECT_EQ(copy.get_master_alpha(), 0.5);
    EXPECT_EQ(copy.get_name(), "Show new");
}

TEST_F(sequence_test, screen_filter_matches_every_word)
{
    scene_.add(10, "Left Wall").texts = {"Left Wall", "LED", "Hall B"};
    scene_.add(11, "Floor").texts = {"Floor", "projection", ""};
    sequence s("Show", 1, &settings_, &scene_, false);
    s.update_data();
    std::string text = "WALL hall";
    s.filter_screens(text);
    EXPECT_EQ(text, "wall hall");
    EXPECT_TRUE(scene_.at(10).filter_match);
    EXPECT_FALSE(scene_.at(11).filter_match);
    s.update_data();
    EXPECT_FALSE(s.find_sub_sequence_by_screen(11)->is_visible());
    EXPECT_TRUE(s.screen_matches(11, {}));
    EXPECT_FALSE(s.screen_matches(99, {}));
    EXPECT_FALSE(s.screen_matches(11, {"Floor"})); // words are not lower-cased here
}

TEST_F(sequence_test, ssd_round_trip_is_byte_identical)
{
    scene_.add(10, "Front");
    sequence source("My  show", 7, &settings_, &scene_, false);
    source.update_data();
    source.get_sub_sequences()[1]->insert_layer(-1, true)->add_container(media_clip(5, 1, 2, "intro"));
    source.get_sub_sequences()[0]->add_region(seconds(3), seconds(4), true);
    source.get_resolutions()[-1] = {1024.5, 768};
    source.set_duration(seconds(600));
    source.set_auto_loop(true);
    source.set_master_locked(true);
    source.set_master_visible(false);
    source.set_master_alpha(0.25);
    source.set_root_aspect_ratio_locked(true);

    const std::string text = xml_of(source);
    EXPECT_TRUE(
        text.starts_with("<ssd>\n<ssd_id> 7 </ssd_id>\n<ssd_name>\nMy  show\n</ssd_name>\n<ssd_size>\n2\n"
                         "</ssd_size>\n<root_aspect_ratio_locked>\n1\n</root_aspect_ratio_locked>\n"
                         "<ssd_map_iter>\n-1\n<sequence>\n"));
    EXPECT_NE(text.find("</sequence>\n</ssd_map_iter>\n<ssd_map_iter>\n10\n<sequence>\n"), std::string::npos);
    EXPECT_TRUE(
        text.ends_with("</sequence>\n</ssd_map_iter>\n<res>\n1024.5 768\n</res>\n<is_compo>\n0\n"
                       "</is_compo>\n<duration>\n<time>\n<usec> 600000000 </usec>\n</time>\n</duration>\n"
                       "<auto_loop>\n1\n</auto_loop>\n<master_lock>\n1\n</master_lock>\n<master_visible>\n0\n"
                       "</master_visible>\n<master_alpha>\n0.25\n</master_alpha>\n</ssd>\n"));

    sequence read("Other", 8, &settings_, &scene_, false);
    const uint64_t stamp = read.get_load_stamp();
    std::istringstream is(text + "rest");
    is >> read;
    EXPECT_EQ(rest_of(is), "\nrest");
    EXPECT_TRUE(xml_of(read) == text);
    EXPECT_NE(read.get_load_stamp(), stamp);
    EXPECT_FALSE(logged("KREL_ASSERT"));

    std::istringstream other("<sequence>\n");
    other >> read;
    EXPECT_EQ(rest_of(other), "<sequence>\n");
}

TEST_F(sequence_test, ssd_reads_older_forms_and_repairs_ids)
{
    settings_.max_show_time = seconds(3600);
    // The older form kept the free screen's size in its sub-sequence.
    const std::string older =
        "<ssd>\n<ssd_name>\n</ssd_name>\n<ssd_size>\n1\n</ssd_size>\n<ssd_map_iter>\n-1\n"
        "<sequence>\n<seq_width>\n1280\n</seq_width>\n<seq_height>\n720\n</seq_height>\n"
        "<search_md>\nfront back\n</search_md>\n</sequence>\n</ssd_map_iter>\n</ssd>\n";
    sequence s("S", 1, &settings_, nullptr, false);
    std::istringstream is(older);
    is >> s;
    EXPECT_EQ(s.get_name(), "no_name");
    EXPECT_EQ(s.get_resolution(-1), (std::pair<int32_t, int32_t>{1280, 720}));
    EXPECT_EQ(s.get_duration().get_milliseconds(), 3600000); // no duration: the show's maximum time
    EXPECT_FALSE(logged("KREL_ASSERT"));
    std::istringstream later(older.substr(0, older.size() - 7) + "<res>\n640 480\n</res>\n</ssd>\n");
    later >> s;
    EXPECT_EQ(s.get_resolution(-1), (std::pair<int32_t, int32_t>{640, 480})); // a later <res> wins

    // Fewer entries remove the surplus, more create sub-sequences for their screens.
    s.get_sub_sequences().push_back(std::make_unique<sub_sequence>("X", 5, 9, &settings_));
    std::istringstream fewer(older);
    fewer >> s;
    EXPECT_EQ(s.get_sub_sequences().size(), 1u);
    std::istringstream more(
        "<ssd>\n<ssd_size>\n2\n</ssd_size>\n<ssd_map_iter>\n-1\n<sequence>\n</sequence>\n"
        "</ssd_map_iter>\n<ssd_map_iter>\n4\n<sequence>\n</sequence>\n</ssd_map_iter>\n</ssd>\n");
    more >> s;
    ASSERT_EQ(s.get_sub_sequences().size(), 2u);
    EXPECT_EQ(s.get_sub_sequences()[1]->get_screen_id(), 4);
    std::istringstream wrong_size("<ssd>\n<ssd_size>\n3\n</ssd_size>\n</ssd>\n");
    wrong_size >> s;
    EXPECT_TRUE(logged("size == iter"));
    EXPECT_TRUE(logged("size == (int)sub_sequences_.size()"));

    // Repeated, negative and out-of-range layer and clip ids get new ones
    // above every id seen; the counters never overflow.
    sequence_interface::set_next_container_id(100);
    sequence ids("I", 2, &settings_, nullptr, false);
    sub_sequence& root = *ids.get_sub_sequences()[0];
    const std::vector<int32_t> layer_ids = {40, 40, -3, 2147483647, 41};
    for (size_t i = 1; i < layer_ids.size(); ++i)
        root.insert_layer(-1, false);
    for (size_t i = 0; i < layer_ids.size(); ++i)
        root.get_layers()[i]->set_id(layer_ids[i]);
    root.get_layers()[1]->add_container(clip(2147483647, 1, 1));
    root.get_layers()[1]->add_container(clip(8, 2, 1));
    root.get_layers()[2]->add_container(clip(8, 3, 1));
    sequence_interface::set_next_layer_id(1);
    sequence_interface::set_next_container_id(1);
    std::istringstream repaired(xml_of(ids));
    sequence back("B", 3, &settings_, nullptr, false);
    repaired >> back;
    std::vector<int32_t> read_layer_ids;
    std::vector<int32_t> read_clip_ids;
    for (const layer* l : back.get_all_layers())
    {
        read_layer_ids.push_back(l->get_id());
        for (const auto& c : l->get_containers())
            read_clip_ids.push_back(c->get_id());
    }
    EXPECT_EQ(read_layer_ids, (std::vector<int32_t>{40, 41, 42, 43, 44}));
    const int32_t header_clip = read_clip_ids[0];
    EXPECT_EQ(read_clip_ids, (std::vector<int32_t>{header_clip, header_clip + 1, 8, header_clip + 2}));
    EXPECT_EQ(sequence_interface::get_next_layer_id(), 45);
}

TEST_F(sequence_test, proxies_mirror_every_load_even_within_one_millisecond)
{
    sequence source("S", 1, &settings_, nullptr, false);
    source.get_sub_sequences()[0]->insert_layer(-1, true)->add_container(clip(1, 0, 10));
    sequence_proxy proxy(source);
    ASSERT_EQ(proxy.get_sub_sequences().size(), 1u);
    EXPECT_FALSE(proxy.draws_to_screens());
    EXPECT_NE(dynamic_cast<sub_sequence_proxy*>(proxy.get_sub_sequences()[0].get()), nullptr);
    EXPECT_EQ(proxy.get_sub_sequences()[0]->get_num_layers(), 2u);

    // Unchanged: not mirrored again.
    sub_sequence* mirrored = proxy.get_sub_sequences()[0].get();
    proxy.copy(&source);
    EXPECT_EQ(proxy.get_sub_sequences()[0].get(), mirrored);

    // Read again in the same millisecond with other content: mirrored again.
    sequence other("T", 2, &settings_, nullptr, false);
    other.get_sub_sequences()[0]->insert_layer(-1, true);
    other.get_sub_sequences()[0]->insert_layer(-1, true);
    std::istringstream again(xml_of(other));
    again >> source;
    proxy.copy(&source);
    EXPECT_EQ(proxy.get_sub_sequences()[0]->get_num_layers(), 3u);
    EXPECT_EQ(proxy.get_load_stamp(), source.get_load_stamp());
}

TEST_F(sequence_test, cross_fades_run_on_the_proxy_and_end_by_themselves)
{
    library_.add("a");
    sequence source("S", 1, &settings_, nullptr, false);
    layer* l = source.get_sub_sequences()[0]->insert_layer(-1, true);
    l->add_container(media_clip(1, 0, 100, "a"));
    l->update(seconds(1), true);
    l->update_current_container();
    sequence_proxy proxy;
    EXPECT_TRUE(proxy.get_sub_sequences().empty());
    sequence_proxy::sync(proxy, seconds(5), timing::time(1000.0 * 1000.0), 1.0, &source);
    ASSERT_EQ(proxy.get_sub_sequences().size(), 1u);
    EXPECT_EQ(proxy.get_clock().get_current_time().get_milliseconds(), 5000);
    EXPECT_EQ(proxy.get_clock().get_speed(), 1.0);
    auto* mirror = dynamic_cast<sub_sequence_proxy*>(proxy.get_sub_sequences()[0].get());
    ASSERT_NE(mirror, nullptr);
    EXPECT_TRUE(mirror->cross_fade_running);
    EXPECT_TRUE(mirror->get_layers()[1]->get_media_file()->is_open()); // playback handed over
    EXPECT_EQ(mirror->get_layers()[1]->get_current_container_id(), 1);
    EXPECT_EQ(l->get_current_container_id(), -1);
    EXPECT_TRUE(proxy.is_cross_fading());
    clock_.advance_ms(999);
    EXPECT_TRUE(proxy.is_cross_fading());
    clock_.advance_ms(1);
    EXPECT_FALSE(proxy.is_cross_fading());
    EXPECT_FALSE(mirror->cross_fade_running);
    EXPECT_FALSE(mirror->get_layers()[1]->get_media_file()->is_open()); // stopped
    EXPECT_FALSE(proxy.is_cross_fading());

    // A window of 0 ms never runs.
    sequence_proxy::sync(proxy, seconds(5), timing::time(0.0), 1.0, nullptr);
    EXPECT_FALSE(proxy.is_cross_fading());
    EXPECT_FALSE(mirror->cross_fade_running);

    // A later sync of an unchanged source takes the state again.
    l->set_alpha(0.5);
    sequence_proxy::sync(proxy, seconds(9), seconds(1), 1.0, &source);
    EXPECT_EQ(mirror, proxy.get_sub_sequences()[0].get());
    EXPECT_EQ(mirror->get_layers()[1]->get_alpha(), 0.5);
    EXPECT_TRUE(proxy.is_cross_fading());
}

TEST_F(sequence_test, share_containers_only_for_equally_shaped_layers)
{
    sequence source("S", 1, &settings_, nullptr, false);
    sub_sequence& root = *source.get_sub_sequences()[0];
    layer* same = root.insert_layer(-1, true);
    same->add_container(clip(1, 0, 10));
    layer* grown = root.insert_layer(-1, false);
    grown->add_container(clip(2, 0, 10));
    sequence_proxy proxy(source);
    auto& mirrored_layers = proxy.get_sub_sequences()[0]->get_layers();
    const auto mirrored_clip = mirrored_layers[2]->get_containers()[0];
    grown->add_container(clip(3, 20, 10));
    same->get_containers()[0] = clip(1, 5, 10); // replaced by the editor
    source.share_containers(proxy.get_sub_sequences());
    EXPECT_EQ(mirrored_layers[1]->get_containers()[0], same->get_containers()[0]);
    EXPECT_EQ(mirrored_layers[2]->get_containers().size(), 1u);
    EXPECT_EQ(mirrored_layers[2]->get_containers()[0], mirrored_clip);
}

} // namespace
} // namespace krel::show
