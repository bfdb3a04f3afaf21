#include "krel/system/sequence_info.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::system
{
namespace
{

TEST(sequence_info, names_of_the_sequence_and_its_frames)
{
    EXPECT_EQ(sequence_info("/shots", "shot_", ".png", 10, 1, 4).sequence_name_, "shot");
    EXPECT_EQ(sequence_info("/shots", "shot_", ".png", 10, 1, 4).get_seq_file_name(), "shot.seq");
    EXPECT_EQ(sequence_info("/shots", "shot__", ".png", 10, 1, 4).sequence_name_, "shot_");
    EXPECT_EQ(sequence_info("/shots", "a.", ".png", 10, 1, 4).sequence_name_, "a");

    const sequence_info img("/media\\seq", "img", ".png", 20, 7, 4);
    ASSERT_TRUE(img.is_valid());
    EXPECT_EQ(img.get_frame_file_name(3), "img0010.png");
    EXPECT_EQ(img.get_frame_path(3), "/media\\seq/img0010.png");
    // A longer number is written whole.
    EXPECT_EQ(sequence_info("/d", "img", ".png", 20, 998, 2).get_frame_file_name(5), "img1003.png");
}

TEST(sequence_info, incomplete_descriptions_are_invalid)
{
    const sequence_info cases[] = {
        {"/d", "img", "", 10, 1, 4},
        {"/d", "img", ".png", 0, 1, 4},
        {"/d", "img", ".png", 10, sequence_info::no_start, 4},
        {"", "img", ".png", 10, 1, 4},
        {},
    };
    for (const auto& info : cases)
    {
        EXPECT_FALSE(info.is_valid());
        EXPECT_EQ(info.get_frame_file_name(0), "");
        EXPECT_EQ(info.get_frame_path(0), "");
    }
    EXPECT_EQ(cases[0].get_seq_file_name(), "img.seq");
    EXPECT_EQ(sequence_info().get_seq_file_name(), ".seq");
}

TEST(sequence_info, equality_order_and_merging)
{
    const sequence_info dash("/d", "a-", ".png", 10, 1, 4);
    const sequence_info underscore("/d", "a_", ".png", 10, 1, 4);
    EXPECT_EQ(dash, underscore);
    EXPECT_TRUE(dash.can_merge(underscore));
    EXPECT_FALSE(dash < underscore);
    EXPECT_FALSE(underscore < dash);

    const sequence_info later("/d", "a-", ".png", 10, 21, 4);
    EXPECT_NE(dash, later);
    EXPECT_TRUE(dash < later);
    EXPECT_TRUE(dash.can_merge(later));
    EXPECT_FALSE(dash.can_merge(sequence_info("/d", "a-", ".png", 10, 1, 3)));
    EXPECT_TRUE(sequence_info("/d", "a", ".png", 10, 1, 4) < sequence_info("/d", "b", ".png", 1, 1, 4));

    // Ranges 1-10 and 21-30 of one scheme become 1-30; others stay apart.
    const sequence_info other("/d", "b_", ".png", 5, 1, 4);
    const sequence_info middle("/d", "a-", ".png", 5, 40, 4);
    const auto merged = merge_sequences({dash, other, later, middle});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].sequence_start_, 1u);
    EXPECT_EQ(merged[0].sequence_length_, 44u);
    EXPECT_EQ(merged[1], other);
    EXPECT_EQ(merge_sequences({dash}).size(), 1u);
    EXPECT_TRUE(merge_sequences({}).empty());
}

TEST(sequence_info, xml_round_trip_with_escaped_texts)
{
    const sequence_info info("C:\\a&b<c", "img_", ".png", 12, sequence_info::no_start, 5);
    std::ostringstream out;
    info.write_xml(out);
    EXPECT_EQ(out.str(), "<sequence_info>\n"
                         "<sequence_length_>\n12\n</sequence_length_>\n"
                         "<sequence_start_>\n18446744073709551615\n</sequence_start_>\n"
                         "<num_digits_>\n5\n</num_digits_>\n"
                         "<directory_>\nC:\\a&amp;b&lt;c\n</directory_>\n"
                         "<base_name_>\nimg_\n</base_name_>\n"
                         "<sequence_name_>\nimg\n</sequence_name_>\n"
                         "<extension_>\n.png\n</extension_>\n"
                         "</sequence_info>\n");

    std::istringstream in(out.str() + "<next>\n1\n</next>\n");
    sequence_info read;
    ASSERT_TRUE(read.read_xml(in));
    EXPECT_EQ(read.directory_, "C:\\a&b<c");
    EXPECT_EQ(read.sequence_start_, sequence_info::no_start);
    EXPECT_EQ(read.num_digits_, 5u);
    EXPECT_EQ(read.sequence_name_, "img");
    EXPECT_FALSE(read.is_valid());
    std::string rest;
    std::getline(in >> std::ws, rest);
    EXPECT_EQ(rest, "<next>");

    // Children in another order, an unknown one, a sequence name taken as read.
    std::istringstream shuffled(
        "<sequence_info>\n<extension_>\n.exr\n</extension_>\n<extra>\n<x>\n1\n</x>\n</extra>\n"
        "<sequence_name_>\nnamed\n</sequence_name_>\n<directory_>\n/d\n</directory_>\n"
        "<base_name_>\nf.\n</base_name_>\n<sequence_start_>\n3\n</sequence_start_>\n"
        "<sequence_length_>\n2\n</sequence_length_>\n</sequence_info>\n");
    sequence_info any_order;
    ASSERT_TRUE(any_order.read_xml(shuffled));
    EXPECT_TRUE(any_order.is_valid());
    EXPECT_EQ(any_order.get_seq_file_name(), "named.seq");
    EXPECT_EQ(any_order.get_frame_file_name(1), "f.0004.exr");
}

using sequence_info_reading = test::log_capture;

// The digit count comes from a file: a count no frame number can have is
// refused when read, never used to pad a name.
TEST_F(sequence_info_reading, digit_counts_outside_what_a_frame_number_holds_are_refused)
{
    const struct
    {
        const char* text;
        const char* frame_name; // of frame 1; empty when refused
    } cases[] = {
        {"0", "img8.png"}, {"4", "img0008.png"},         {"20", "img00000000000000000008.png"}, {"21", ""},
        {"-1", ""},        {"18446744073709551615", ""}, {"99999999999999999999999", ""},       {"many", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const size_t logged_before = messages().size();
        std::istringstream in(
            std::string("<sequence_info>\n<num_digits_>\n") + c.text +
            "\n</num_digits_>\n<directory_>\n/d\n</directory_>\n<base_name_>\nimg\n</base_name_>\n"
            "<extension_>\n.png\n</extension_>\n<sequence_start_>\n7\n</sequence_start_>\n"
            "<sequence_length_>\n2\n</sequence_length_>\n</sequence_info>\n<next>\n");
        sequence_info info;
        ASSERT_TRUE(info.read_xml(in));
        EXPECT_EQ(info.get_frame_file_name(1), c.frame_name);
        EXPECT_EQ(info.is_valid(), *c.frame_name != 0);
        EXPECT_EQ(info.sequence_length_, 2u); // the rest is still read
        EXPECT_EQ(messages().size(), logged_before + (*c.frame_name ? 0 : 1));
        std::string rest;
        in >> rest;
        EXPECT_EQ(rest, "<next>");
    }
    EXPECT_TRUE(logged("sequence_info : frame numbers of -1 digits cannot be named (0 to 20)"));
    EXPECT_FALSE(sequence_info("/d", "img", ".png", 2, 7, 21).is_valid());
}

TEST(sequence_info, another_element_is_left_on_the_stream)
{
    std::istringstream in("<other>\n1\n</other>\n");
    sequence_info info("/d", "img", ".png", 10, 1, 4);
    EXPECT_FALSE(info.read_xml(in));
    EXPECT_EQ(in.tellg(), 0);
    EXPECT_EQ(info.sequence_length_, 10u);
    EXPECT_TRUE(info.is_valid());
}

} // namespace
} // namespace krel::system
