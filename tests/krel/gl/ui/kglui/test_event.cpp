#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/xml_utils.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::kglui
{
namespace
{

using event_test = test::log_capture;

void expect_same(const event& a, const event& b)
{
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.et, b.et);
    EXPECT_EQ(a.en, b.en);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.s_id, b.s_id);
    EXPECT_EQ(a.c_id, b.c_id);
    EXPECT_EQ(a.cs_id, b.cs_id);
    EXPECT_EQ(a.v_type, b.v_type);
    EXPECT_EQ(a.d, b.d);
    EXPECT_EQ(a.i, b.i);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.s, b.s);
    EXPECT_EQ(a.lv, b.lv);
    EXPECT_EQ(a.lvid, b.lvid);
    EXPECT_EQ(a.eet, b.eet);
    EXPECT_EQ(a.ct, b.ct);
    EXPECT_EQ(a.re, b.re);
    EXPECT_EQ(a.nru, b.nru);
    EXPECT_EQ(a.ad, b.ad);
    EXPECT_EQ(a.bd, b.bd);
    EXPECT_EQ(a.cd, b.cd);
    EXPECT_EQ(a.dd, b.dd);
    EXPECT_EQ(a.sd, b.sd);
    EXPECT_EQ(a.ms, b.ms);
    EXPECT_TRUE(a.kms == b.kms);
    EXPECT_EQ(a.ne, b.ne);
    ASSERT_EQ(bool(a.undo_event), bool(b.undo_event));
    ASSERT_EQ(bool(a.redo_event), bool(b.redo_event));
    if (a.undo_event)
        expect_same(*a.undo_event, *b.undo_event);
    if (a.redo_event)
        expect_same(*a.redo_event, *b.redo_event);
}

event full_event()
{
    event e(42, 1001, 0.1);
    e.et = 3;
    e.en = "Slider <name> & co";
    e.s_id = "panel.slider";
    e.c_id = 77;
    e.cs_id = "caller\nline two";
    e.i = -5;
    e.b = true;
    e.s = "a<b & c\nd";
    e.lv = {3, 1, 2};
    e.lvid = {10, 20};
    e.eet = true;
    e.ct = true;
    e.re = true;
    e.nru = true;
    e.ad = 0.125;
    e.bd = 2.5;
    e.cd = -7.25;
    e.dd = 1e-9;
    e.sd = "aux";
    e.ms = 4;
    e.kms = {true, false, true};
    e.ne = true;
    return e;
}

event read_back(const event& e)
{
    std::stringstream ss;
    ss << e;
    event back(1, 2, true); // readers start from a default event
    back.undo_event = std::make_unique<event>(9, 9);
    ss >> back;
    return back;
}

TEST_F(event_test, constructors_set_the_value_members)
{
    const event d;
    EXPECT_EQ(d.type, 0);
    EXPECT_EQ(d.id, -1);
    EXPECT_EQ(d.v_type, value_none);
    const event i(1, 2, int32_t(5));
    EXPECT_EQ(i.v_type, value_int);
    EXPECT_EQ(i.i, 5);
    EXPECT_EQ(i.d, 5.0);
    const event f(1, 2, 2.5);
    EXPECT_EQ(f.v_type, value_double);
    EXPECT_EQ(f.i, 0);
    const event b(1, 2, true);
    EXPECT_EQ(b.v_type, value_bool);
    EXPECT_EQ(b.i, 1);
    EXPECT_EQ(b.d, 1.0);
    EXPECT_EQ(event(1, 2).v_type, value_double);
}

TEST_F(event_test, copies_are_deep)
{
    event e = full_event();
    e.undo_event = std::make_unique<event>(1, 10);
    e.undo_event->redo_event = std::make_unique<event>(1, 11);
    event copy(e);
    ASSERT_TRUE(copy.undo_event);
    EXPECT_NE(copy.undo_event.get(), e.undo_event.get());
    EXPECT_EQ(copy.undo_event->redo_event->id, 11);
    e.undo_event->id = 99;
    EXPECT_EQ(copy.undo_event->id, 10);

    event assigned;
    assigned = copy;
    expect_same(assigned, copy);
    assigned = assigned; // self-assignment keeps it
    EXPECT_EQ(assigned.undo_event->id, 10);
    // Assigning one of its own sub-events to an event.
    assigned = *assigned.undo_event;
    EXPECT_EQ(assigned.id, 10);
    EXPECT_EQ(assigned.redo_event->id, 11);
}

TEST_F(event_test, round_trips_through_the_compact_form)
{
    std::vector<event> cases;
    cases.push_back(event());
    cases.push_back(full_event());
    event with_both = full_event();
    with_both.undo_event = std::make_unique<event>(full_event());
    with_both.undo_event->s = "undo";
    with_both.redo_event = std::make_unique<event>(3, 4, int32_t(8));
    with_both.redo_event->re = true; // a remote redo event inside a remote event
    with_both.redo_event->undo_event = std::make_unique<event>(5, 6);
    with_both.redo_event->redo_event = std::make_unique<event>(7, 8);
    cases.push_back(std::move(with_both));
    event remote_only;
    remote_only.re = true;
    cases.push_back(std::move(remote_only));

    for (const auto& e : cases)
    {
        SCOPED_TRACE(e.id);
        expect_same(read_back(e), e);
    }
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

// The compact form uses the key "re" for the remote-event flag and for the
// redo event; a flag must come back as the flag, not as a default redo event.
TEST_F(event_test, remote_flag_survives_the_shared_key)
{
    event e;
    e.re = true;
    const event back = read_back(e);
    EXPECT_TRUE(back.re);
    EXPECT_FALSE(back.redo_event);

    event both;
    both.undo_event = std::make_unique<event>(1, 1);
    both.redo_event = std::make_unique<event>(1, 2);
    const event back2 = read_back(both);
    EXPECT_FALSE(back2.re);
    ASSERT_TRUE(back2.redo_event);
    EXPECT_EQ(back2.redo_event->id, 2);
}

TEST_F(event_test, compact_form_layout)
{
    event e;
    e.d = 0.1;
    e.lv = {3, 1, 2};
    e.undo_event = std::make_unique<event>(); // only one sub-event: neither is written
    std::ostringstream os;
    os.precision(10);
    os << e;
    EXPECT_EQ(os.precision(), 6);
    const std::string text = os.str();
    EXPECT_EQ(text.rfind("<kglui_event_v2>\n<type>\n0\n</type>\n<id>\n-1\n</id>\n<s_id>\n\n</s_id>\n", 0),
              0u);
    EXPECT_NE(text.find("<d>\n0.1\n</d>\n"), std::string::npos);
    EXPECT_NE(text.find("<lv>\n3\n</lv>\n<lv>\n1\n</lv>\n<lv>\n2\n</lv>\n<eet>"), std::string::npos);
    EXPECT_NE(text.find("<ad>\n-1\n</ad>"), std::string::npos);
    EXPECT_NE(
        text.find(
            "<kms>\n<kms>\n</cd> 0</ad> 0</sd> 0\n</kms>\n\n</kms>\n<ne>\n0\n</ne>\n</kglui_event_v2>\n"),
        std::string::npos);
    EXPECT_EQ(text.find("<ue>"), std::string::npos);
    EXPECT_EQ(text.find("<lvid>"), std::string::npos);

    std::ostringstream escaped;
    event t;
    t.s = "a<b&c\nd";
    escaped << t;
    EXPECT_NE(escaped.str().find("<s>\na&lt;b&amp;c&#xA;d\n</s>\n"), std::string::npos);
}

TEST_F(event_test, compact_reader_takes_any_order_and_skips_unknown_keys)
{
    std::istringstream is(
        "<kglui_event_v2>\n<i>\n7\n</i>\n<future>\n<x>\n1\n</x>\n</future>\n<id>\n12\n</id>\n"
        "<type>\nnot a number\n</type>\n</kglui_event_v2>\n");
    event e;
    e.type = 5;
    is >> e;
    EXPECT_EQ(e.i, 7);
    EXPECT_EQ(e.id, 12);
    EXPECT_EQ(e.type, 0); // reset to a default, then kept when unreadable
}

TEST_F(event_test, reads_the_older_tagged_form)
{
    std::istringstream is(
        "<kglui_event>\n"
        "<kglui_type> 12 </kglui_type>\n"
        "<kglui_id> 345 </kglui_id>\n"
        "<kglui_string_id>\nline one\nline &amp; two\n</kglui_string_id>\n"
        "<kglui_value_type> 2 </kglui_value_type>\n"
        "<kglui_i_value> 9 </kglui_i_value>\n"
        "<kglui_d_value> 0.5 </kglui_d_value>\n"
        "<kglui_b_value> 1 </kglui_b_value>\n"
        "<kglui_l_value> 4 5 6 </kglui_l_value>\n"
        "<kglui_remote_event> 1 </kglui_remote_event>\n"
        "<kglui_a_data> 2.5 </kglui_a_data>\n"
        "<kglui_event_name>\nMy name\n</kglui_event_name>\n"
        "<key_modifiers_state>\n<kms>\n</cd> 1</ad> 0</sd> 1\n</kms>\n</key_modifiers_state>\n"
        "<something_else> 3 </something_else>\n"
        "<kglui_undo_event>\n<kglui_event>\n<kglui_id> 1 </kglui_id>\n</kglui_event>\n"
        "</kglui_undo_event>\n"
        "</kglui_event>\nnext");
    event e;
    is >> e;
    EXPECT_EQ(e.type, 12);
    EXPECT_EQ(e.id, 345);
    EXPECT_EQ(e.s_id, "line one\nline &amp; two"); // taken as it stands
    EXPECT_EQ(e.v_type, value_int);
    EXPECT_EQ(e.i, 9);
    EXPECT_EQ(e.d, 0.5);
    EXPECT_TRUE(e.b);
    EXPECT_EQ(e.lv, (std::vector<int32_t>{4, 5, 6}));
    EXPECT_TRUE(e.re);
    EXPECT_EQ(e.ad, 2.5);
    EXPECT_EQ(e.en, "My name");
    EXPECT_TRUE(e.kms == (key_modifiers_state{true, false, true}));
    ASSERT_TRUE(e.undo_event);
    EXPECT_EQ(e.undo_event->id, 1);
    EXPECT_FALSE(e.redo_event);
    std::string rest;
    is >> rest;
    EXPECT_EQ(rest, "next");
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(event_test, older_form_reports_a_missing_closing_tag)
{
    std::istringstream is(
        "<kglui_event>\n<kglui_i_value> 9\n<kglui_id> 4 </kglui_id>\n<kglui_type> 2 </kglui_type>\n"
        "</kglui_event>\n");
    event e;
    is >> e;
    EXPECT_EQ(e.i, 9);
    EXPECT_EQ(e.id, -1); // the element whose tag was consumed by the check is skipped
    EXPECT_EQ(e.type, 2);
    EXPECT_TRUE(logged("Assertion: token == \"</kglui_i_value>\""));
}

TEST_F(event_test, other_text_is_left_alone)
{
    std::istringstream is("  <something> 1 </something>");
    event e(3, 4, true);
    is >> e;
    EXPECT_EQ(e.id, 4);
    EXPECT_TRUE(e.b);
    EXPECT_EQ(is.tellg(), 0);
}

// Both text forms, nested `levels` deep through their undo sub-event, each
// level followed by more of the outer event.
std::string nested_text(bool tagged, size_t levels)
{
    std::string text;
    for (size_t i = 0; i < levels; ++i)
        text += tagged ? "<kglui_event> <kglui_id> 7 </kglui_id> <kglui_undo_event> "
                       : "<kglui_event_v2>\n<id>\n7\n</id>\n<ue>\n";
    text += tagged ? "<kglui_event> <kglui_id> 8 </kglui_id> </kglui_event> "
                   : "<kglui_event_v2>\n<id>\n8\n</id>\n</kglui_event_v2>\n";
    for (size_t i = 0; i < levels; ++i)
        text += tagged ? "</kglui_event> " : "</ue>\n<i>\n5\n</i>\n</kglui_event_v2>\n";
    return text + " <after/>";
}

TEST_F(event_test, nesting_past_the_limit_is_refused_whole_and_read_past_in_both_forms)
{
    for (const bool tagged : {false, true})
    {
        SCOPED_TRACE(tagged ? "tagged" : "compact");
        // Within the limit: read whole, each level its own event.
        {
            std::istringstream is(nested_text(tagged, event::max_nesting));
            event e;
            is >> e;
            EXPECT_EQ(e.id, 7);
            size_t depth = 0;
            for (const event* at = &e; at->undo_event; at = at->undo_event.get())
                ++depth;
            EXPECT_EQ(depth, size_t(event::max_nesting));
        }
        // Deeper, up to a depth that would exhaust the stack of a recursive
        // reader: refused with a warning, and the stream goes on after it.
        for (const size_t levels : {size_t(event::max_nesting) + 1, size_t(200000)})
        {
            SCOPED_TRACE(levels);
            std::istringstream is(nested_text(tagged, levels));
            event e(1, 2, true);
            is >> e;
            EXPECT_EQ(e.id, -1);
            EXPECT_FALSE(e.undo_event);
            EXPECT_TRUE(logged("nest deeper than"));
            std::string next;
            is >> next;
            EXPECT_EQ(next, "<after/>");
        }
    }
}

TEST_F(event_test, a_chain_of_any_length_is_freed_without_recursion)
{
    event e(1, 1);
    event* at = &e;
    for (int i = 0; i < 400000; ++i)
    {
        at->undo_event = std::make_unique<event>(1, i);
        at = at->undo_event.get();
    }
    // Ends the test without a stack overflow.
}

TEST_F(event_test, xml_writer_wraps_the_event)
{
    std::ostringstream os;
    xml_writer(os).write_tag("ev", event(1, 2));
    const std::string text = os.str();
    EXPECT_EQ(text.rfind("<ev>\n<kglui_event_v2>\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 25), "</kglui_event_v2>\n\n</ev>\n");

    std::istringstream is("<holder>\n" + text + "<n>\n5\n</n>\n</holder>\n");
    event read;
    int n = 0;
    xml_reader reader(is);
    reader.skip_tag();
    reader.add_object_handler("ev", read).add_enum_handler("n", n);
    reader.read_pending();
    EXPECT_EQ(read.id, 2);
    EXPECT_EQ(n, 5);
}

TEST_F(event_test, mouse_data_round_trips)
{
    mouse_data m(10, -20, 1920, 1080, 2, 4, 77, "panel item", true, false, true);
    m.viewport[0] = 1;
    m.viewport[3] = 4;
    std::stringstream ss;
    ss << m;
    EXPECT_NE(ss.str().find("<mouse_x>\n10 </mouse_x>\n"), std::string::npos);
    EXPECT_NE(ss.str().find("<mouse_viewport>\n1 0 0 4 \n</mouse_viewport>\n</mouse_data>\n"),
              std::string::npos);
    mouse_data back;
    ss >> back;
    EXPECT_EQ(back.x, 10);
    EXPECT_EQ(back.y, -20);
    EXPECT_EQ(back.width, 1920);
    EXPECT_EQ(back.height, 1080);
    EXPECT_EQ(back.button, 2);
    EXPECT_EQ(back.state, 4);
    EXPECT_EQ(back.item_id, 77);
    EXPECT_EQ(back.string_id, "panel item");
    EXPECT_TRUE(back.ctrl_down);
    EXPECT_FALSE(back.alt_down);
    EXPECT_TRUE(back.shift_down);
    EXPECT_EQ(back.viewport[3], 4);

    mouse_data empty_id(1, 2, 3, 4, -1, 2, 5, "", false, false, false);
    std::stringstream ss2;
    ss2 << empty_id;
    mouse_data back2 = m;
    ss2 >> back2;
    EXPECT_EQ(back2.string_id, "");
    EXPECT_EQ(back2.button, -1);
    EXPECT_FALSE(logged("KREL_ASSERT"));

    std::istringstream partial("<mouse_data>\n<mouse_x>\n3 </mouse_x>\n</mouse_data>\n");
    mouse_data kept = m;
    partial >> kept;
    EXPECT_EQ(kept.x, 3);
    EXPECT_EQ(kept.y, -20); // absent members keep their values
}

} // namespace
} // namespace krel::kglui
