#include "krel/show/marker_state.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/show/time_region.h"
#include "tests/krel/show/show_test_support.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::show
{
namespace
{

using test::show_test;

timing::time frame(int64_t f)
{
    timing::time t;
    t.set_frame_rate(30000);
    t.set_frame(f);
    return t;
}

// Regions given as [in, out) frames, added in order without a current one.
struct with_regions : sub_sequence
{
    with_regions(std::initializer_list<std::pair<int64_t, int64_t>> spans)
    {
        for (const auto& [in, out] : spans)
            add_region(frame(in), frame(out), false);
    }
};

std::vector<std::pair<int64_t, int64_t>> spans_of(const sub_sequence& s)
{
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const time_region& r : s.get_regions())
        spans.emplace_back(r.start.get_frame(), r.get_end().get_frame());
    return spans;
}

using spans = std::vector<std::pair<int64_t, int64_t>>;

class regions_test : public show_test
{
};

TEST_F(regions_test, added_regions_are_named_counted_and_kept_clear_of_each_other)
{
    sub_sequence s;
    EXPECT_EQ(s.add_region(frame(30), frame(30), true), 1);
    EXPECT_EQ(s.get_next_region_id(), 2);
    const time_region* first = s.find_region(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "region 1");
    EXPECT_EQ(first->duration.get_usec(), 120'000'000.0); // two minutes
    EXPECT_EQ(first->auto_cue_id, -1);
    EXPECT_EQ(first->loop_counter, -1);
    EXPECT_EQ(s.get_current_region_id(), 1);

    // An IN point inside a region, or an OUT point inside a later one, moves
    // the new region's start to that region's OUT point; the length stays.
    with_regions t({{100, 200}, {300, 400}});
    t.add_region(frame(150), frame(170), false);
    t.add_region(frame(250), frame(320), false);
    EXPECT_EQ(spans_of(t), (spans{{100, 200}, {200, 220}, {300, 400}, {400, 470}}));
    EXPECT_EQ(t.remove_region(3), 1);
    EXPECT_EQ(t.remove_region(3), 0);
    EXPECT_EQ(spans_of(t), (spans{{100, 200}, {300, 400}, {400, 470}}));

    // A copy keeps or renews its id.
    time_region copy = *t.find_region(1);
    EXPECT_EQ(t.add_region_copy(copy, true, true), 5);
    EXPECT_EQ(t.get_current_region_id(), 5);
}

TEST_F(regions_test, the_current_region_follows_the_time)
{
    with_regions s({{0, 100}, {100, 200}});
    s.set_current_region_at(frame(100));
    EXPECT_EQ(s.get_current_region_id(), 2);
    s.set_current_region_at(frame(50));
    EXPECT_EQ(s.get_current_region_id(), 1);
    s.set_current_region_at(frame(500)); // no region there: unchanged
    EXPECT_EQ(s.get_current_region_id(), 1);

    with_regions one({{0, 100}});
    one.set_current_region_at(frame(100));
    EXPECT_EQ(one.get_current_region_id(), 1);
    one.set_current_region(7); // no such region
    EXPECT_EQ(one.get_current_region_id(), 1);
    sub_sequence empty;
    empty.set_current_region(7);
    EXPECT_EQ(empty.get_current_region_id(), 7);
    EXPECT_EQ(empty.get_current_region(), nullptr);
}

TEST_F(regions_test, edits_keep_regions_from_overlapping)
{
    struct
    {
        const char* what;
        spans before;
        int32_t id;
        std::function<void(sub_sequence&, time_region*)> edit;
        spans after;
    } cases[] = {
        // Moving left past a region that starts at frame 10, 20 frames long:
        // no room before it, so the region goes after it.
        {"move left past",
         {{10, 30}, {50, 70}},
         2,
         [](sub_sequence& s, time_region* r) { s.move_region(5, r); },
         {{10, 30}, {30, 50}}},
        {"move left before",
         {{40, 60}, {100, 120}},
         2,
         [](sub_sequence& s, time_region* r) { s.move_region(50, r); },
         {{20, 40}, {40, 60}}},
        {"move right onto",
         {{0, 20}, {30, 50}},
         1,
         [](sub_sequence& s, time_region* r) { s.move_region(35, r); },
         {{30, 50}, {50, 70}}},
        {"move to free room",
         {{0, 20}, {30, 50}},
         1,
         [](sub_sequence& s, time_region* r) { s.move_region(60, r); },
         {{30, 50}, {60, 80}}},
        {"duration cut",
         {{0, 20}, {30, 50}},
         1,
         [](sub_sequence& s, time_region* r) { s.set_region_duration(45, r); },
         {{0, 30}, {30, 50}}},
        {"in point",
         {{0, 20}, {30, 50}},
         2,
         [](sub_sequence& s, time_region* r) { s.set_region_in_point(10, r); },
         {{0, 20}, {20, 50}}},
        {"in point past out",
         {{0, 20}, {30, 50}},
         2,
         [](sub_sequence& s, time_region* r) { s.set_region_in_point(80, r); },
         {{0, 20}, {49, 50}}},
        {"out point cut",
         {{0, 20}, {30, 50}},
         1,
         [](sub_sequence& s, time_region* r) { s.set_region_out_point(40, r); },
         {{0, 30}, {30, 50}}},
        {"out point before in",
         {{10, 20}},
         1,
         [](sub_sequence& s, time_region* r) { s.set_region_out_point(3, r); },
         {{10, 11}}},
        {"null region",
         {{10, 20}},
         1,
         [](sub_sequence& s, time_region*) { s.move_region(3, nullptr); },
         {{10, 20}}},
    };
    for (auto& c : cases)
    {
        sub_sequence s;
        for (const auto& [in, out] : c.before)
            s.add_region(frame(in), frame(out), false);
        c.edit(s, s.find_region(c.id));
        EXPECT_EQ(spans_of(s), c.after) << c.what;
    }
}

TEST_F(regions_test, boundaries_in_both_modes)
{
    with_regions s({{10, 20}, {30, 40}});
    s.set_show_time_source([] { return frame(999); });
    const timing::time none = frame(0);
    struct
    {
        int64_t at;
        int32_t mode;
        bool next;
        int64_t expected;
    } cases[] = {
        {0, 1, true, 10},   {10, 1, true, 30},  {15, 2, true, 20},  {25, 2, true, 30},
        {35, 2, true, 40},  {35, 1, true, 999}, {40, 2, true, 40},  {45, 2, true, 999},
        {5, 1, false, 5},   {15, 1, false, 10}, {35, 1, false, 30}, {35, 2, false, 30},
        {45, 1, false, 30}, {45, 2, false, 40}, {30, 2, false, 20}, {30, 1, false, 10},
    };
    for (const auto& c : cases)
    {
        const timing::time result = c.next ? s.next_region_boundary(none, frame(c.at), c.mode)
                                           : s.previous_region_boundary(none, frame(c.at), c.mode);
        EXPECT_EQ(result.get_frame(), c.expected)
            << (c.next ? "next" : "previous") << " from " << c.at << " mode " << c.mode;
    }
    // The margin moves the point looked from.
    EXPECT_EQ(s.next_region_boundary(frame(6), frame(5), 1).get_frame(), 30);
    EXPECT_EQ(sub_sequence().next_region_boundary(none, frame(12), 1).get_frame(), 12);
}

TEST_F(regions_test, regions_and_markers_round_trip_through_their_elements)
{
    time_region region;
    region.name = "Intro <a> & \"b\"";
    region.id = 4;
    region.auto_cue_id = 12;
    region.start = timing::time(1'500'000.25);
    region.duration = timing::time(2'000'000.0);
    region.is_looping = true;
    region.num_loops = 3;
    region.loop_counter = 2;
    region.auto_break = true;
    const std::string text = written([&](std::ostream& os) { write_time_region(region, os); });
    EXPECT_EQ(text.substr(0, 59), "<time_region>\n<name>\nIntro &lt;a> &amp; \"b\"\n</name>\n<id>\n4\n");
    EXPECT_NE(
        text.find("<auto_break>\n1\n</auto_break>\n<auto_cue_id>\n12\n</auto_cue_id>\n</time_region>\n"),
        std::string::npos);
    EXPECT_NE(text.find("<start>\n<time>\n<usec> 1500000.25 </usec>\n</time>\n\n</start>\n"),
              std::string::npos);
    std::istringstream is(text + "next");
    time_region back;
    ASSERT_TRUE(read_time_region(is, back));
    EXPECT_EQ(back.name, region.name);
    EXPECT_EQ(back.id, 4);
    EXPECT_EQ(back.start.get_usec(), 1'500'000.25);
    EXPECT_EQ(back.duration.get_usec(), 2'000'000.0);
    EXPECT_TRUE(back.is_looping && back.auto_break);
    EXPECT_EQ(back.num_loops, 3);
    EXPECT_EQ(back.loop_counter, 2);
    EXPECT_EQ(back.auto_cue_id, 12);
    EXPECT_EQ(rest_of(is), "\nnext");

    std::istringstream other("<marker_state> <id> 1 </id> </marker_state>");
    time_region untouched;
    EXPECT_FALSE(read_time_region(other, untouched));
    EXPECT_EQ(untouched.id, -1);
    EXPECT_EQ(rest_of(other), "<marker_state> <id> 1 </id> </marker_state>");

    marker_state marker;
    EXPECT_EQ(marker.notes, "Notes");
    EXPECT_EQ(marker.get_label(), "0.0");
    marker.id = 3;
    marker.sub_id = 1;
    marker.notes = "cue <b> & go\nnow";
    std::stringstream ms;
    ms << marker;
    EXPECT_EQ(ms.str(),
              "<marker_state>\n<id>\n3\n</id>\n<sub_id>\n1\n</sub_id>\n<notes>\ncue &lt;b> &amp; go&#xA;now\n"
              "</notes>\n</marker_state>\n");
    marker_state read_back;
    ms >> read_back;
    EXPECT_EQ(read_back.get_label(), "3.1");
    EXPECT_EQ(read_back.notes, marker.notes);
}

} // namespace
} // namespace krel::show
