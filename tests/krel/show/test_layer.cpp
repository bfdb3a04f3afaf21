// The layer: its clip list and order, lookups, copies, the hand-over between
// two layers and its "<layer>" element with the older forms.
#include "tests/krel/show/show_model_support.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::show
{
namespace
{

class layer_test : public test::show_model_test
{
  protected:
    static std::vector<int32_t> ids_of(const layer& l)
    {
        std::vector<int32_t> ids;
        for (const auto& c : l.get_containers())
            ids.push_back(c->get_id());
        return ids;
    }

    static std::string xml_of(const layer& l)
    {
        std::ostringstream os;
        layer_xml_write(os, l);
        return os.str();
    }
};

TEST_F(layer_test, clips_keep_the_exchange_sort_order)
{
    struct sort_case
    {
        std::vector<double> starts; // seconds, clip ids 1, 2, 3 ... in this order
        std::vector<int32_t> order;
    };
    const std::vector<sort_case> cases = {
        {{1, 2, 3}, {1, 2, 3}},
        {{3, 2, 1}, {3, 2, 1}},
        {{2, 2, 2}, {1, 2, 3}}, // in order: left alone
        // Equal starts are never exchanged with each other, but the exchanges
        // around them turn their order round.
        {{1, 2, 2, 0}, {4, 1, 3, 2}},
        {{5, 1, 5, 1}, {2, 4, 3, 1}},
        // Within one frame the microseconds do not count.
        {{1.0, 1.01, 1.0}, {1, 2, 3}},
    };
    for (const sort_case& c : cases)
    {
        layer l(&settings_);
        for (size_t i = 0; i < c.starts.size(); ++i)
            l.get_containers().push_back(clip(int32_t(i + 1), c.starts[i], 1.0));
        l.sort_containers();
        EXPECT_EQ(ids_of(l), c.order) << testing::PrintToString(c.starts);
    }

    // Adding sorts; a copy is a new object with the same id.
    layer l(&settings_);
    auto late = clip(1, 10, 1);
    l.add_container(late);
    l.add_container(clip(2, 5, 1));
    l.add_container_copy(*clip(3, 7, 1));
    EXPECT_EQ(ids_of(l), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(l.find_container(1), late);
    EXPECT_TRUE(l.contains_container(clip(3, 0, 0)));
    l.remove_container(3);
    EXPECT_EQ(ids_of(l), (std::vector<int32_t>{2, 1}));
    l.remove_container(99);
    EXPECT_EQ(ids_of(l), (std::vector<int32_t>{2, 1}));
}

TEST_F(layer_test, clip_at_a_time_ends_inclusively_and_is_cut_by_later_clips)
{
    layer l(&settings_);
    l.add_container(clip(1, 10, 100));
    l.add_container(clip(2, 20, 5));
    l.add_container(clip(3, 200, 0)); // no duration: no end
    struct at_case
    {
        double t;
        int32_t id; // -1 none
    };
    for (const at_case& c : std::vector<at_case>{{9.999, -1},
                                                 {10, 1},
                                                 {19.999, 1},
                                                 {20, 2},
                                                 {25, 2},      // the end is inclusive
                                                 {25.001, -1}, // the later clip cut the earlier one
                                                 {50, -1},
                                                 {200, 3},
                                                 {1e6, 3}})
    {
        const auto found = l.find_container_at(seconds(c.t));
        EXPECT_EQ(found ? found->get_id() : -1, c.id) << c.t;
    }
}

TEST_F(layer_test, copies_share_no_clip_and_start_unlocked)
{
    layer source("Lead", &settings_);
    source.set_id(42);
    source.set_locked(true);
    source.set_visible(false);
    source.set_hidden(true);
    source.set_alpha(0.25);
    source.add_container(clip(5, 1, 2));
    source.add_container(clip(6, 3, 2));
    source.set_current_container_id(5);

    layer copy(layer::copy_of{}, source);
    EXPECT_EQ(copy.get_name(), "Lead");
    EXPECT_EQ(copy.get_id(), 42);
    EXPECT_FALSE(copy.is_locked());
    EXPECT_FALSE(copy.is_visible());
    EXPECT_TRUE(copy.is_hidden());
    EXPECT_EQ(copy.get_alpha(), 0.25);
    EXPECT_EQ(copy.get_current_container_id(), -1);
    EXPECT_EQ(copy.get_settings(), &settings_);
    EXPECT_EQ(ids_of(copy), (std::vector<int32_t>{5, 6}));
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NE(copy.get_containers()[i], source.get_containers()[i]);
    EXPECT_NE(copy.get_media_file(), source.get_media_file());
}

TEST_F(layer_test, current_clip_queries)
{
    layer l(&settings_);
    EXPECT_EQ(l.get_current_fx_source_1(), -1);
    EXPECT_FALSE(l.has_current_content());
    EXPECT_EQ(l.get_player_value(true), -1);
    EXPECT_EQ(l.get_media_time_ms(true), -1);
    auto header = clip(1, 0, 0, media_mode_header);
    l.add_container(header);
    EXPECT_TRUE(l.is_single_layer_clip());
    auto stack = clip(2, 5, 1, media_mode_fx_stack);
    stack->get_state().fs1 = 7;
    stack->get_state().fs2 = 8;
    l.add_container(stack);
    EXPECT_FALSE(l.is_single_layer_clip());
    l.set_current_container_id(2);
    EXPECT_EQ(l.get_current_fx_source_1(), 7);
    EXPECT_EQ(l.get_current_fx_source_2(), 8);
    EXPECT_TRUE(l.has_current_content());
    EXPECT_FALSE(l.is_free_run());
    stack->get_parameter_values().free_run = true;
    EXPECT_TRUE(l.is_free_run());
    stack->get_parameter_values().free_run = false;
    settings_.global_free_run = true;
    EXPECT_TRUE(l.is_free_run());
    settings_.global_free_run = false;
}

TEST_F(layer_test, take_over_hands_player_clock_and_pending_seek_to_the_new_layer)
{
    library_.add("intro", 50.0);
    layer old_layer("Old", &settings_);
    old_layer.set_id(3);
    auto played = media_clip(11, 0, 100, "intro");
    old_layer.add_container(played);
    auto stack = clip(12, 200, 10, media_mode_fx_stack);
    old_layer.add_container(stack);
    old_layer.update(seconds(1), true);
    old_layer.update_current_container();
    played->get_parameter_values().free_run = true; // after the keyframes were applied
    media::player* player = old_layer.get_media_file();
    ASSERT_TRUE(player->is_open());
    test::recording_decoder* decoder = decoder_of(player);
    decoder->current_frame = 77;
    old_layer.set_clock_time(1234);
    clock_.advance_ms(10);

    layer new_layer(&settings_);
    media::player* fresh = new_layer.get_media_file();
    new_layer.take_over(old_layer);
    EXPECT_EQ(new_layer.get_name(), "Old");
    EXPECT_EQ(new_layer.get_id(), 3);
    EXPECT_EQ(new_layer.get_current_container_id(), 11);
    EXPECT_EQ(old_layer.get_current_container_id(), -1);
    EXPECT_EQ(new_layer.get_containers(), old_layer.get_containers()); // the same clips
    EXPECT_EQ(new_layer.get_media_file(), player);
    EXPECT_EQ(old_layer.get_media_file(), fresh);
    EXPECT_FALSE(old_layer.get_media_file()->is_open());
    EXPECT_EQ(new_layer.get_clock_ms(), 1244); // the free-running clip's clock goes on
    EXPECT_EQ(old_layer.get_seek_container_id(), 11);
    EXPECT_EQ(old_layer.get_seek_frame(), 77);
    EXPECT_FALSE(new_layer.is_texture_ready());

    // A current source other than a media file is not shared.
    layer third(&settings_);
    new_layer.set_current_container_id(12);
    third.take_over(new_layer);
    EXPECT_EQ(third.get_current_container_id(), 12);
    EXPECT_NE(third.find_container(12), stack);
    EXPECT_EQ(third.find_container(11), played);
    // Not running free: no pending seek.
    EXPECT_EQ(new_layer.get_seek_container_id(), -1);
}

TEST_F(layer_test, layer_element_round_trip_is_byte_identical)
{
    layer source("Front wall  two", &settings_);
    source.set_id(17);
    source.set_locked(true);
    source.set_hidden(true);
    source.set_alpha(0.75);
    source.add_container(media_clip(4, 2, 3, "intro"));
    auto stack = clip(9, 0, 1, media_mode_fx_stack);
    stack->get_state().fs1 = 5;
    stack->get_state().fs2 = 6;
    source.add_container(stack);
    source.add_container(clip(2, 8, 0, media_mode_cue));

    const std::string text = xml_of(source);
    EXPECT_TRUE(
        text.starts_with("<layer>\n<name>\nFront wall  two\n</name>\n<id>\n17\n</id>\n<lock>\n1\n</lock>\n"
                         "<visible>\n1\n</visible>\n"));
    EXPECT_NE(
        text.find(
            "<or>\n1\n</or>\n<alpha>\n0.75\n</alpha>\n<containers_list_size> 3 </containers_list_size>\n"
            "<containers_list>\n<container_list_iter>\n<lc_v4>\n"),
        std::string::npos);
    EXPECT_TRUE(text.ends_with("</lc_v4>\n\n</container_list_iter>\n</containers_list>\n</layer>\n"));

    std::istringstream is(text + "next");
    layer read(&settings_);
    layer_xml_read(is, read);
    EXPECT_EQ(rest_of(is), "\nnext");
    EXPECT_TRUE(xml_of(read) == text);
    EXPECT_EQ(ids_of(read), (std::vector<int32_t>{9, 4, 2}));
    EXPECT_FALSE(logged("KREL_ASSERT"));

    // An empty name reads back as "no name".
    layer unnamed("", &settings_);
    std::istringstream empty(xml_of(unnamed));
    layer_xml_read(empty, read);
    EXPECT_EQ(read.get_name(), "no name");
    EXPECT_TRUE(read.get_containers().empty());
    EXPECT_FALSE(logged("KREL_ASSERT"));

    // Another element is left where it was.
    std::istringstream other("<sequence>\n");
    layer_xml_read(other, read);
    EXPECT_EQ(rest_of(other), "<sequence>\n");
}

TEST_F(layer_test, reloading_keeps_the_selection_of_the_clips)
{
    layer l(&settings_);
    for (int32_t id : {3, 5, 7})
        l.add_container(clip(id, id, 1));
    const std::string text = xml_of(l);
    l.find_container(3)->set_selected(true);
    l.find_container(7)->set_selected(true);
    std::istringstream is(text);
    layer_xml_read(is, l);
    ASSERT_EQ(ids_of(l), (std::vector<int32_t>{3, 5, 7}));
    EXPECT_TRUE(l.find_container(3)->is_selected());
    EXPECT_FALSE(l.find_container(5)->is_selected());
    EXPECT_TRUE(l.find_container(7)->is_selected());
}

TEST_F(layer_test, clip_lists_without_a_size_keep_their_first_clip)
{
    layer source(&settings_);
    source.add_container(clip(1, 1, 1));
    source.add_container(clip(2, 2, 1));
    const std::string full = xml_of(source);
    const std::string size_line = "<containers_list_size> 2 </containers_list_size>\n";
    ASSERT_NE(full.find(size_line), std::string::npos);

    struct list_case
    {
        std::string replacement;
        std::vector<int32_t> ids;
        bool count_reported;
    };
    for (const list_case& c : std::vector<list_case>{
             {size_line, {1, 2}, false},
             {"", {1, 2}, true}, // no size: the read-ahead token is the first item
             {"<containers_list_size> 0 </containers_list_size>\n", {1, 2}, true},
         })
    {
        fresh_log();
        std::string text = full;
        text.replace(text.find(size_line), size_line.size(), c.replacement);
        layer read(&settings_);
        std::istringstream is(text);
        layer_xml_read(is, read);
        EXPECT_EQ(ids_of(read), c.ids) << c.replacement;
        EXPECT_EQ(logged("iter == list_size"), c.count_reported) << c.replacement;
        EXPECT_FALSE(logged("</containers_list>")) << c.replacement;
    }

    // An empty list with size 0 reads without a report.
    layer read(&settings_);
    std::istringstream empty("<layer>\n<containers_list_size> 0 </containers_list_size>\n<containers_list>\n"
                             "</containers_list>\n</layer>\n");
    fresh_log();
    layer_xml_read(empty, read);
    EXPECT_TRUE(read.get_containers().empty());
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(layer_test, older_forms_and_wrong_closing_tags)
{
    // The older clip list read into one scratch clip: a value one item leaves
    // out is the previous item's.
    const std::string older =
        "<layer>\n<name>\nOld\n</name>\n<keyframe_list_size> 2 </keyframe_list_size>\n"
        "<keyframe_list>\n<keyframe_list_iter>\n<lc_v4>\n<ti> 300 </ti> <du> 30 </du>\n"
        "<id>\n8\n</id>\n</lc_v4>\n</keyframe_list_iter>\n<keyframe_list_iter>\n<lc_v4>\n"
        "<ti> 60 </ti>\n</lc_v4>\n</keyframe_list_iter>\n</keyframe_list>\n"
        "<container_state>\n<alpha>\n9\n</alpha>\n<layer_alpha> 0.5 </layer_alpha>\n"
        "<la> 0.1 </la>\n</container_state>\n</layer>\n";
    layer read(&settings_);
    std::istringstream is(older);
    layer_xml_read(is, read);
    ASSERT_EQ(read.get_containers().size(), 2u);
    EXPECT_EQ(read.get_containers()[0]->get_start().get_frame(), 60);
    EXPECT_EQ(read.get_containers()[0]->get_id(), 8); // kept from the first item
    EXPECT_EQ(read.get_containers()[0]->get_duration().get_frame(), 30);
    EXPECT_EQ(read.get_containers()[1]->get_start().get_frame(), 300);
    EXPECT_EQ(read.get_alpha(), 0.5); // the first opacity of the state block
    EXPECT_FALSE(logged("KREL_ASSERT"));

    std::istringstream short_form(
        "<layer>\n<container_state>\n<la> 0.25 </la>\n</container_state>\n</layer>\n");
    layer_xml_read(short_form, read);
    EXPECT_EQ(read.get_alpha(), 0.25);

    std::istringstream wrong("<layer>\n<id>\n4\n</wrong>\n<alpha>\n0.5\n</alpha>\n</layer>\n");
    layer_xml_read(wrong, read);
    EXPECT_TRUE(logged("token == \"</id>\""));
    EXPECT_EQ(read.get_id(), 4);
    EXPECT_EQ(read.get_alpha(), 0.5);
}

} // namespace
} // namespace krel::show
