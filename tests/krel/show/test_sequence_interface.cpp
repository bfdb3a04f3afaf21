// The sequence list: creation and its limit, removal and the current id,
// switching, rendered screens, new ids, its "<sequence_interface>" element,
// the single-sequence text, ".seq" imports and the cross-fade trigger.
#include "krel/show/sequence_proxy_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/time_code_data.h"
#include "tests/krel/show/show_model_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::show
{
namespace
{

class sequence_interface_test : public test::show_model_test
{
  protected:
    sequence_interface& list() { return settings_.get_sequence_interface(); }

    static std::vector<int32_t> ids_of(const sequence_interface& l)
    {
        std::vector<int32_t> ids;
        for (const sequence* s : l.get_sequences())
            ids.push_back(s->get_id());
        return ids;
    }

    static std::string xml_of(const sequence_interface& l)
    {
        std::ostringstream os;
        l.write_xml(os);
        return os.str();
    }

    // A layer of the sequence's free sub-sequence playing the media.
    layer* play(sequence& s, const std::string& media)
    {
        layer* l = s.get_sub_sequences()[0]->insert_layer(-1, true);
        l->add_container(media_clip(sequence_interface::take_container_id(), 0, 100, media));
        l->update(seconds(1), true);
        l->update_current_container();
        return l;
    }
};

TEST_F(sequence_interface_test, a_new_show_has_one_sequence_and_at_most_99)
{
    sequence_interface fresh(&settings_, settings_.get_time_code_data());
    ASSERT_EQ(fresh.get_sequences_size(), 1u);
    EXPECT_EQ(fresh.get_sequence(0)->get_name(), "Sequence 1");
    EXPECT_EQ(fresh.get_current_sequence_id(), 1);
    EXPECT_EQ(fresh.get_current_sequence()->get_duration().get_milliseconds(), 2 * 3600 * 1000);
    EXPECT_EQ(fresh.create_sequence(false)->get_name(), "Sequence 2");
    EXPECT_EQ(fresh.get_current_sequence_id(), 1);
    while (fresh.get_sequences_size() < 99)
        ASSERT_NE(fresh.create_sequence(false), nullptr);
    const int32_t next = fresh.get_next_sequence_id();
    EXPECT_EQ(fresh.create_sequence(true), nullptr);
    EXPECT_EQ(fresh.get_next_sequence_id(), next);
    EXPECT_EQ(fresh.get_sequences_size(), 99u);

    EXPECT_EQ(fresh.get_sequence(-1), nullptr);
    EXPECT_EQ(fresh.get_sequence(99), nullptr);
    EXPECT_EQ(fresh.get_sequence_index(5), 4);
    EXPECT_EQ(fresh.get_sequence_index(500), -1);
    EXPECT_EQ(fresh.find_sequence(500), nullptr);
}

TEST_F(sequence_interface_test, removal_and_the_current_sequence)
{
    sequence_interface& l = list();
    l.create_sequence(false);
    l.create_sequence(true);
    ASSERT_EQ(ids_of(l), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(l.get_current_sequence_id(), 3);
    l.remove_sequence(2); // the last: the one before it is current
    EXPECT_EQ(l.get_current_sequence_id(), 2);
    l.remove_sequence(0); // not the current one: the sequence now there is
    EXPECT_EQ(l.get_current_sequence_id(), 2);
    l.create_sequence(false);
    l.set_current_sequence(4);
    l.remove_sequence(0);
    EXPECT_EQ(l.get_current_sequence_id(), 4);
    l.remove_sequence(7);
    EXPECT_EQ(ids_of(l), (std::vector<int32_t>{4}));
    l.set_current_sequence_by_index(3); // out of range: nothing
    EXPECT_EQ(l.get_current_sequence_id(), 4);
    l.remove_sequence(0);
    EXPECT_EQ(l.get_current_sequence_id(), -1);
    EXPECT_EQ(l.get_current_sequence(), nullptr);
    l.create_sequence(true);
    l.clear_sequences();
    EXPECT_EQ(l.get_sequences_size(), 0u);
    EXPECT_EQ(l.get_current_sequence_id(), -1);
}

TEST_F(sequence_interface_test, switching_away_stops_the_old_sequence)
{
    library_.add("a");
    sequence_interface& l = list();
    sequence& first = *l.get_current_sequence();
    layer* playing = play(first, "a");
    first.get_proxies()[5] = std::make_unique<proxy_pair>(nullptr, nullptr);
    ASSERT_TRUE(playing->get_media_file()->is_open());
    ASSERT_EQ(library_.uses.size(), 1u);

    l.set_current_sequence(1); // already current: nothing stops
    EXPECT_TRUE(playing->get_media_file()->is_open());
    l.set_current_sequence(99999); // no such sequence: stopped, but kept current
    EXPECT_FALSE(playing->get_media_file()->is_open());
    EXPECT_TRUE(library_.uses.empty());
    EXPECT_EQ(playing->get_current_container_id(), -1);
    EXPECT_TRUE(first.get_proxies().empty());
    EXPECT_EQ(l.get_current_sequence_id(), 1);

    playing->update(seconds(2), true);
    playing->update_current_container();
    const int32_t second = l.create_sequence(false)->get_id();
    l.set_current_sequence_by_index(1);
    EXPECT_EQ(l.get_current_sequence_id(), second);
    EXPECT_FALSE(playing->get_media_file()->is_open());
    EXPECT_TRUE(library_.uses.empty());
}

TEST_F(sequence_interface_test, rendered_screens_follow_links_and_end_on_cycles)
{
    sequence_interface& l = list();
    sequence& s = *l.get_current_sequence();
    auto& subs = s.get_sub_sequences();
    for (int32_t screen : {1, 2, 3, 4})
        subs.push_back(std::make_unique<sub_sequence>("S", 100 + screen, screen, &settings_));
    subs[1]->set_linked_id(102); // 1 -> 2 -> 1
    subs[2]->set_linked_id(101);
    subs[3]->set_linked_id(subs[0]->get_id()); // 3 -> the free one
    const auto enabled = [&subs]
    {
        std::vector<bool> flags;
        for (const auto& sub : subs)
            flags.push_back(sub->is_enabled());
        return flags;
    };

    l.set_rendered_screens({1});
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, false, false}));
    EXPECT_FALSE(s.is_root_linked());
    l.set_rendered_screens({3, 4});
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, true, true}));
    EXPECT_TRUE(s.is_root_linked());
    l.set_rendered_screens({});
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_FALSE(s.is_root_linked());
}

TEST_F(sequence_interface_test, compositions_are_followed_while_edited)
{
    sequence_interface& l = list();
    sequence& main = *l.get_current_sequence();
    sequence& nested = *l.create_sequence(false);
    layer* lane = main.get_sub_sequences()[0]->insert_layer(-1, true);
    auto compo = clip(600, 10, 20, media_mode_composition);
    compo->get_state().composition.id = nested.get_id();
    compo->set_default_value(15, 1.0);
    compo->set_selected(true);
    lane->add_container(compo);

    EXPECT_EQ(l.get_current_sequence(true), &main); // not editing a composition
    l.set_composition_editing(true);
    EXPECT_EQ(l.get_current_sequence(true), &nested);
    EXPECT_EQ(l.get_current_sequence(false), &main);
    EXPECT_EQ(l.get_current_sequence_id(true), nested.get_id());
    EXPECT_EQ(l.find_free_sub_sequence(true), nested.get_sub_sequences()[0].get());

    // The time inside it at the show clock's time.
    settings_.get_clock().set_time(seconds(14));
    settings_.get_clock().set_speed(0.0);
    lane->update(seconds(14), true);
    EXPECT_NEAR(l.get_composition_local_time().get_usec(), 4e6, 1e-3);
    settings_.get_clock().set_time(seconds(40));
    EXPECT_TRUE(l.get_composition_local_time().is_zero());
    const std::string payload = make_edit_time_payload(l);
    EXPECT_TRUE(payload.starts_with(" </time> <time>\n<usec> 0 </usec>\n</time>\n ")) << payload;

    // A composition clip naming a deleted sequence: the current sequence, but
    // the stale id.
    l.remove_sequence(l.get_sequence_index(nested.get_id()));
    EXPECT_EQ(l.get_current_sequence(true), &main);
    EXPECT_EQ(l.get_current_sequence_id(true), compo->get_state().composition.id);
}

TEST_F(sequence_interface_test, list_element_round_trip_with_the_numbering_marker)
{
    sequence_interface& l = list();
    l.create_sequence(true)->get_sub_sequences()[0]->insert_layer(-1, true)->add_container(
        clip(sequence_interface::take_container_id(), 1, 2));
    l.set_cross_fade_time(1.5);
    l.set_cross_fade_enabled(true);
    const std::string text = xml_of(l);
    EXPECT_TRUE(
        text.starts_with("<sequence_interface>\n<next_generate_sequence_id> 3 </next_generate_sequence_id>\n"
                         "<current_sequence_id> 2 </current_sequence_id>\n<next_generate_sub_sequence_id> "));
    EXPECT_NE(text.find("<cft>\n1.5\n</cft>\n<cfe>\n1\n</cfe>\n<ssd_list>\n<ssd_list_iter>\n<ssd>\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("</ssd>\n\n</ssd_list_iter>\n</ssd_list>\n</new_id_generation_v2>\n"
                               "</sequence_interface>\n"));

    show_data other_show;
    sequence_interface& other = other_show.get_sequence_interface();
    std::istringstream is(text + "after");
    other.read_xml(is);
    EXPECT_EQ(rest_of(is), "\nafter");
    EXPECT_TRUE(xml_of(other) == text);
    EXPECT_EQ(other.get_current_sequence_id(), 2);
    EXPECT_FALSE(logged("KREL_ASSERT"));

    std::istringstream foreign("<ssd>\n");
    other.read_xml(foreign);
    EXPECT_EQ(rest_of(foreign), "<ssd>\n");
}

TEST_F(sequence_interface_test, reading_reuses_creates_and_removes_sequences)
{
    sequence_interface& l = list();
    l.create_sequence(false)->set_name("Second");
    const std::string two = xml_of(l);
    for (int i = 0; i < 3; ++i)
        l.create_sequence(false);
    ASSERT_EQ(l.get_sequences_size(), 5u);
    sequence* kept = l.get_sequence(0);
    std::istringstream is(two);
    l.read_xml(is);
    EXPECT_EQ(ids_of(l), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(l.get_sequence(0), kept);
    EXPECT_EQ(l.get_sequence(1)->get_name(), "Second");
    EXPECT_FALSE(logged("iter == get_sequences_size()"));

    // A current id that names no sequence: the first one is current.
    std::string stale = two;
    stale.replace(stale.find("<current_sequence_id> 1 "), 24, "<current_sequence_id> 9 ");
    std::istringstream stale_is(stale);
    l.set_current_sequence(2);
    l.read_xml(stale_is);
    EXPECT_EQ(l.get_current_sequence_id(), 1);
}

TEST_F(sequence_interface_test, texts_without_the_marker_are_renumbered_from_zero)
{
    sequence_interface& l = list();
    sequence& second = *l.create_sequence(true);
    sub_sequence& root = *second.get_sub_sequences()[0];
    layer* early = root.insert_layer(-1, false);
    layer* late = root.insert_layer(-1, false);
    early->set_id(5001);
    late->set_id(5003);
    auto user = clip(9, 1, 1, media_mode_proxy);
    user->get_state().fs1 = 5003; // a layer later in the walk
    early->add_container(user);
    second.get_sub_sequences().push_back(std::make_unique<sub_sequence>("Wall", 7001, 4, &settings_));
    second.get_sub_sequences()[1]->set_linked_id(root.get_id());
    std::string text = xml_of(l);
    text.erase(text.find("</new_id_generation_v2>\n"), 24);

    show_data other_show;
    sequence_interface& other = other_show.get_sequence_interface();
    std::istringstream is(text);
    other.read_xml(is);
    EXPECT_EQ(ids_of(other), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(other.get_current_sequence_id(), 1); // the text's current sequence, renumbered
    const sequence& read = *other.get_sequence(1);
    const std::vector<layer*> layers = read.get_all_layers();
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(read.get_sub_sequences()[0]->get_id(), 1);        // the first sequence has sub-sequence 0
    EXPECT_EQ(read.get_sub_sequences()[1]->get_linked_id(), 1); // links follow their sub-sequence
    EXPECT_EQ(layers[1]->get_id(), 2);
    EXPECT_EQ(layers[2]->get_id(), 3);
    const auto moved = layers[1]->get_containers()[0];
    EXPECT_EQ(moved->get_state().fs1, layers[2]->get_id()); // follows the later layer
    EXPECT_EQ(sequence_interface::get_next_layer_id(), 5);
    EXPECT_EQ(sequence_interface::get_next_sub_sequence_id(), 3);
}

TEST_F(sequence_interface_test, counters_out_of_range_are_replaced)
{
    sequence_interface& l = list();
    std::string text = xml_of(l);
    const auto replace_value = [&text](const std::string& tag, bool own_line, const std::string& value)
    {
        const std::string open = "<" + tag + ">" + (own_line ? "\n" : " ");
        const size_t from = text.find(open) + open.size();
        const size_t to = text.find(own_line ? "\n" : " ", from);
        text.replace(from, to - from, value);
    };
    replace_value("next_generate_sequence_id", false, "-2147483648");
    replace_value("next_generate_sub_sequence_id", false, "2147483647");
    replace_value("next_generate_layer_id", true, "-2147483648");
    replace_value("next_generate_container_id", true, "99999999999");
    std::istringstream is(text);
    l.read_xml(is);
    const sequence& s = *l.get_sequence(0);
    EXPECT_EQ(l.get_next_sequence_id(), 2);
    EXPECT_EQ(sequence_interface::get_next_sub_sequence_id(), s.get_sub_sequences()[0]->get_id() + 1);
    EXPECT_EQ(sequence_interface::get_next_layer_id(), s.get_all_layers()[0]->get_id() + 1);
    EXPECT_EQ(sequence_interface::get_next_container_id(), s.get_all_containers()[0]->get_id() + 1);
    EXPECT_TRUE(logged("next_generate_sequence_id -2147483648 is out of range"));
    EXPECT_TRUE(logged("next_generate_layer_id -2147483648 is out of range"));
    EXPECT_TRUE(logged("next_generate_container_id 99999999999 is out of range"));
    EXPECT_EQ(l.create_sequence(false)->get_id(), 2);
}

TEST_F(sequence_interface_test, older_sequence_list_form)
{
    sub_sequence timeline("Old show", 4, 7, &settings_);
    timeline.insert_layer(-1, true);
    std::ostringstream os;
    os << "<sequence_interface>\n<sequence_list>\n<sequence_list_iter>\n"
       << timeline
       << "</sequence_list_iter>\n</sequence_list>\n</new_id_generation_v2>\n</sequence_interface>\n";
    sequence_interface& l = list();
    std::istringstream is(os.str());
    l.read_xml(is);
    ASSERT_EQ(l.get_sequences_size(), 1u);
    const sequence& s = *l.get_sequence(0);
    EXPECT_EQ(s.get_name(), "Old show");
    EXPECT_EQ(s.get_sub_sequences()[0]->get_screen_id(), -1);
    EXPECT_EQ(s.get_sub_sequences()[0]->get_num_layers(), 2u);
    EXPECT_EQ(l.get_current_sequence_id(), s.get_id());
}

TEST_F(sequence_interface_test, single_sequences_travel_as_text)
{
    sequence_interface& l = list();
    sequence& s = *l.get_current_sequence();
    s.get_sub_sequences()[0]->insert_layer(-1, true)->set_name("Sent");
    const std::string text = l.sequence_to_xml_string(s);
    EXPECT_TRUE(
        text.starts_with("<sequence_info>\n<sequence_id> 1 </sequence_id>\n<next_generate_sub_sequence_id> " +
                         std::to_string(sequence_interface::get_next_sub_sequence_id()) +
                         " </next_generate_sub_sequence_id>\n<next_generate_layer_id>\n"));
    EXPECT_NE(text.find("</sequence_info>\n<ssd>\n<ssd_id> 1 </ssd_id>\n"), std::string::npos);

    // Known id: read in place, its id kept.
    s.get_sub_sequences()[0]->get_layers()[1]->set_name("Changed");
    l.read_sequence_xml_string(text);
    EXPECT_EQ(l.get_sequences_size(), 1u);
    EXPECT_EQ(s.get_sub_sequences()[0]->get_layers()[1]->get_name(), "Sent");

    // Unknown id: a new current sequence with ids of its own.
    std::string foreign = text;
    foreign.replace(foreign.find("<sequence_id> 1 "), 16, "<sequence_id> 8 ");
    const int32_t layer_id = s.get_sub_sequences()[0]->get_layers()[1]->get_id();
    l.read_sequence_xml_string(foreign);
    ASSERT_EQ(l.get_sequences_size(), 2u);
    const sequence& received = *l.get_sequence(1);
    EXPECT_EQ(received.get_id(), 2);
    EXPECT_EQ(l.get_current_sequence_id(), 2);
    EXPECT_EQ(received.get_sub_sequences()[0]->get_layers()[1]->get_name(), "Sent");
    EXPECT_NE(received.get_sub_sequences()[0]->get_layers()[1]->get_id(), layer_id);
}

TEST_F(sequence_interface_test, seq_files_import_as_new_sequences)
{
    sequence_interface& l = list();
    sequence& s = *l.get_current_sequence();
    s.set_name("Exported");
    layer* lane = s.get_sub_sequences()[0]->insert_layer(-1, true);
    lane->add_container(clip(sequence_interface::take_container_id(), 1, 1));
    const std::string path = folder_ / "show.seq";
    {
        std::ofstream file(path);
        file << s;
    }
    const int32_t old_layer = lane->get_id();
    const int32_t old_clip = lane->get_containers()[0]->get_id();

    l.import_sequence_files({"a", folder_ / "missing.seq", path, path});
    EXPECT_TRUE(logged("Import sequence error: \ninvalid file path : a"));
    EXPECT_TRUE(logged("Import sequence error: \nunable to find file : " + (folder_ / "missing.seq")));
    ASSERT_EQ(l.get_sequences_size(), 3u); // the short path did not stop the rest
    for (int32_t index : {1, 2})
    {
        const sequence& imported = *l.get_sequence(index);
        EXPECT_EQ(imported.get_id(), index + 1);
        EXPECT_EQ(imported.get_name(), "Exported");
        const layer& copy = *imported.get_sub_sequences()[0]->get_layers()[1];
        EXPECT_NE(copy.get_id(), old_layer);
        EXPECT_NE(copy.get_containers()[0]->get_id(), old_clip);
        EXPECT_NE(imported.get_sub_sequences()[0]->get_id(), s.get_sub_sequences()[0]->get_id());
    }
    EXPECT_EQ(l.get_current_sequence_id(), 3);
}

TEST_F(sequence_interface_test, cross_fades_start_on_jumps_above_the_threshold)
{
    library_.add("a");
    sequence_interface& l = list();
    sequence& s = *l.get_current_sequence();
    play(s, "a");
    const auto window_start = [&l]
    {
        const auto& subs = l.get_cross_fade_proxy().get_sub_sequences();
        return subs.empty()
                   ? int64_t(-1)
                   : static_cast<sub_sequence_proxy*>(subs[0].get())->cross_fade_start.get_milliseconds();
    };

    l.render(seconds(1), true, false); // not enabled
    EXPECT_EQ(window_start(), -1);
    l.set_cross_fade_enabled(true);
    l.set_cross_fade_time(2.0);
    l.render(seconds(1.04), true, false); // armed since construction: starts once
    EXPECT_EQ(window_start(), 1000);
    l.render(seconds(4.9), true, false); // 3.86 s: within the 4 s threshold
    EXPECT_EQ(window_start(), 1000);
    l.render(seconds(9.2), true, false); // 4.3 s
    EXPECT_EQ(window_start(), 4900);
    EXPECT_TRUE(l.get_cross_fade_proxy().is_cross_fading());
    clock_.advance_ms(2000);
    EXPECT_FALSE(l.get_cross_fade_proxy().is_cross_fading());
}

TEST_F(sequence_interface_test, a_reset_show_has_one_new_sequence)
{
    show_interface show;
    sequence_interface& l = show.get_settings().get_sequence_interface();
    l.create_sequence(true);
    show.get_settings().get_time_code_data()->add_parameter();
    show.reset_sequences();
    ASSERT_EQ(l.get_sequences_size(), 1u);
    EXPECT_EQ(l.get_current_sequence_id(), 3); // the counter goes on
    EXPECT_EQ(l.get_current_sequence()->get_name(), "Sequence 3");
    EXPECT_EQ(show.get_settings().get_time_code_data()->size(), 0u);
    EXPECT_EQ(show.get_pending_updates(), ~uint32_t(0));
}

} // namespace
} // namespace krel::show
