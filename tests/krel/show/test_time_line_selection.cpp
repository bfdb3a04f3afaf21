// The timeline selection record an event carries: what it captures from the
// show, its text form read back in any order, and the transport state text.
#include "krel/show/layer_impl.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/show/time_line_selection.h"
#include "krel/timing/clock.h"
#include "tests/krel/show/show_test_support.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::show
{
namespace
{

class time_line_selection_test : public test::show_test
{
  protected:
    void SetUp() override
    {
        show_test::SetUp();
        timing::set_clock_source(&clock_);
        timing::time::set_default_frame_rate(30000);
    }
    void TearDown() override
    {
        timing::set_clock_source(nullptr);
        show_test::TearDown();
    }

    static std::shared_ptr<layer_container> add_clip(layer& l, int32_t id, double start_s, bool selected)
    {
        auto c = std::make_shared<layer_container>();
        c->set_id(id);
        c->set_start(timing::time(start_s * 1e6));
        c->set_duration(timing::time(1e6));
        c->set_selected(selected);
        l.add_container(c);
        return c;
    }

    static std::string text_of(const time_line_selection& record)
    {
        std::ostringstream os;
        record.write(os);
        return os.str();
    }

    timing::manual_clock clock_{1'000'000};
};

TEST_F(time_line_selection_test, captures_the_show_and_reads_back_in_order)
{
    show_interface show;
    sequence_interface& sequences = show.get_settings().get_sequence_interface();
    sequence& s = *sequences.get_current_sequence();
    sub_sequence& root = *s.get_sub_sequences()[0];
    s.get_sub_sequences().push_back(s.create_sub_sequence(5));
    sub_sequence& screen = *s.get_sub_sequences()[1];
    s.set_current_screen_id(5);

    layer& a = *root.insert_layer(-1, true);
    layer& b = *root.insert_layer(-1, false);
    layer& c = *screen.insert_layer(-1, true);
    add_clip(b, 31, 0, true);
    add_clip(a, 21, 5, true);
    add_clip(a, 20, 1, true);
    add_clip(c, 40, 0, true);
    add_clip(c, 41, 2, false);
    const int32_t region = root.add_region(timing::time(0.0), timing::time(5e6), true);

    time_line_selection record(&show, false);
    EXPECT_EQ(record.seq_id, s.get_id());
    EXPECT_EQ(record.sub_seq_id, screen.get_id());
    // The root has three selected clips; the screen's sub-sequence has one.
    EXPECT_EQ(record.lc_id, 40);
    EXPECT_EQ(record.layer_id, a.get_id());
    EXPECT_EQ(record.region_id, region);
    EXPECT_EQ(record.sel_lcs, (std::vector<int32_t>{20, 21, 31, 40}));
    EXPECT_EQ(record.next_generate_layer_id, sequence_interface::get_next_layer_id());
    EXPECT_EQ(record.next_generate_container_id, sequence_interface::get_next_container_id());
    EXPECT_EQ(record.next_generate_sub_sequence_id, sequence_interface::get_next_sub_sequence_id());
    EXPECT_FALSE(record.is_comp_ed_enabled);

    const std::string text = time_line_selection::to_xml_string(&show);
    EXPECT_EQ(text, text_of(record));
    EXPECT_TRUE(text.starts_with("<seq_id>\n" + std::to_string(s.get_id()) + "\n</seq_id>\n<sub_seq_id>\n"));
    EXPECT_NE(text.find("<comp_time>\n<time>\n"), std::string::npos);
    EXPECT_NE(text.find("</time>\n\n</comp_time>\n"), std::string::npos);
    EXPECT_NE(text.find("<sel_lcs>\n20\n</sel_lcs>\n<sel_lcs>\n21\n</sel_lcs>\n<sel_lcs>\n31\n</sel_lcs>\n"),
              std::string::npos);

    // Read on a show whose state differs: only what the text gives.
    show_interface other;
    const time_line_selection back = time_line_selection::from_xml_string(&other, text, false);
    EXPECT_EQ(back.show, &other);
    EXPECT_EQ(text_of(back), text);
    EXPECT_EQ(back.sel_lcs, record.sel_lcs);

    // Elements in another order, unknown ones and text before the first tag.
    const time_line_selection shuffled = time_line_selection::from_xml_string(
        &show,
        " <sel_lcs>\n9\n</sel_lcs>\n<unknown>\n<deep>\n1\n</deep>\n</unknown>\n<is_comp_ed_enabled>\n3\n"
        "</is_comp_ed_enabled>\n<lc_id>\n7\n</lc_id>\n<sel_lcs>\n8\n</sel_lcs>\n",
        true);
    EXPECT_EQ(shuffled.sel_lcs, (std::vector<int32_t>{9, 8}));
    EXPECT_EQ(shuffled.lc_id, 7);
    EXPECT_TRUE(shuffled.is_comp_ed_enabled);
    EXPECT_EQ(shuffled.seq_id, -1);
    EXPECT_EQ(shuffled.next_generate_layer_id, -1);
}

TEST_F(time_line_selection_test, empty_show_and_texts_give_defaults)
{
    show_interface show;
    sequence_interface& sequences = show.get_settings().get_sequence_interface();
    {
        sub_sequence& root = *sequences.get_current_sequence()->get_sub_sequences()[0];
        add_clip(*root.insert_layer(-1, true), 3, 0, true);
    }
    for (const std::string& text : {std::string(), std::string("not xml at all"), std::string("<seq_id>\nx")})
    {
        const time_line_selection record = time_line_selection::from_xml_string(&show, text, false);
        EXPECT_EQ(record.seq_id, -1) << text;
        EXPECT_EQ(record.lc_id, -1) << text;
        EXPECT_TRUE(record.sel_lcs.empty()) << text;
        EXPECT_TRUE(record.comp_time.is_zero()) << text;
        EXPECT_FALSE(record.is_comp_ed_enabled) << text;
    }

    // No sequence: only the flag and the time are captured.
    sequences.clear_sequences();
    clock_.set_ms(1'000'000);
    const time_line_selection record(&show, true);
    EXPECT_EQ(record.seq_id, -1);
    EXPECT_EQ(record.sub_seq_id, -1);
    EXPECT_EQ(record.layer_id, -1);
    EXPECT_EQ(record.region_id, -1);
    EXPECT_TRUE(record.sel_lcs.empty());
    EXPECT_EQ(record.next_generate_layer_id, -1);
    EXPECT_EQ(record.comp_time, show.get_settings().get_clock().get_current_time());
}

TEST_F(time_line_selection_test, transport_state_text)
{
    show_interface show;
    sequence_interface& sequences = show.get_settings().get_sequence_interface();
    const int32_t id = sequences.get_current_sequence_id();
    show.get_settings().global_free_run = true;
    sequences.set_cross_fade_enabled(true);
    sequences.set_cross_fade_time(2.5);
    show.get_settings().get_clock().set_speed(0.5);
    const std::string text = show.get_transport_state();
    EXPECT_EQ(text, "<seq_id>\n" + std::to_string(id) +
                        "\n</seq_id>\n<free_run>\n1\n</free_run>\n<ucf>\n1\n</ucf>\n<ucft>\n2.5\n</ucft>\n"
                        "<speed>\n0.5\n</speed>\n");

    show_interface other;
    other.set_transport_state(text);
    EXPECT_TRUE(other.get_settings().global_free_run);
    EXPECT_EQ(other.get_settings().get_sequence_interface().get_cross_fade_time(), 2.5);
    EXPECT_EQ(other.get_settings().get_clock().get_speed(), 0.5);
}

} // namespace
} // namespace krel::show
