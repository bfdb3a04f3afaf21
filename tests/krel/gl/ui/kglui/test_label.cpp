// The label's text model: sizing, display lines per mode, word wrap (also in
// a label narrower than a few letters), the position queries on damaged
// lines, and the XML block written and read back.
#include "krel/gl/ui/kglui/label.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::kglui::test
{
namespace
{

class label_test : public ui_fixture
{
  protected:
    std::vector<std::string> lines_of(const label& l)
    {
        std::vector<std::string> lines;
        for (const label::text_line& line : l.label_text_lines_)
            lines.push_back(line.label_string_);
        return lines;
    }
};

TEST_F(label_test, a_one_line_label_is_its_text_plus_margins_and_set_name_is_ignored_while_editing)
{
    label ok("OK", 1);
    EXPECT_EQ(ok.get_size(), vector2i(text_width("OK") + 8, line_height() + 4));

    ok.set_auto_size(false);
    ok.set_size(300, 40);
    ok.set_label("Much longer caption");
    EXPECT_EQ(ok.get_size(), vector2i(300, 40)) << "the owner's size is kept without auto-size";

    // While editing, owners' updates do not overwrite what the user types,
    // and the label grows past its place to show the text.
    ok.editable_ = true;
    ok.set_size(20, 40);
    ok.set_edit_mode(true);
    ok.set_label("from the owner");
    EXPECT_EQ(ok.get_label(), "Much longer caption");
    EXPECT_EQ(ok.get_size().x(), text_width("Much longer caption") + 8);
    ok.set_edit_mode(false);
    EXPECT_EQ(ok.get_size().x(), 20);
    ok.set_label("from the owner");
    EXPECT_EQ(ok.get_label(), "from the owner");
}

TEST_F(label_test, line_breaks_are_lines_in_modes_2_and_8_and_spaces_elsewhere)
{
    struct row
    {
        int32_t mode;
        std::string text;
        std::vector<std::string> lines;
    };
    const row rows[] = {
        {0, "a\nb", {"a b"}}, {2, "a\nb", {"a", "b"}},       {2, "a\n", {"a", ""}},
        {2, "", {""}},        {8, "a\n\nb", {"a", "", "b"}}, {7, "x\ny", {"x y"}},
    };
    for (const row& r : rows)
    {
        label l("", 1);
        l.set_text_mode(r.mode, "");
        l.set_text(r.text);
        EXPECT_EQ(lines_of(l), r.lines) << "mode " << r.mode;
        EXPECT_EQ(l.get_label(), r.text) << "the text keeps its breaks";
        EXPECT_EQ(l.text_size_.y(), line_height() * int32_t(r.lines.size()) + 4);
    }
}

TEST_F(label_test, word_wrap_breaks_after_the_last_fitting_space_and_cuts_long_words)
{
    const int32_t o = text_width("O");
    label l("", 1);
    l.set_auto_size(false);
    l.set_size(4 + 12 * o, 200);
    l.set_text_mode(8, "");
    const std::string text = "one two three four five six seven eight nine ten";
    l.set_text(text);
    const std::vector<std::string> lines = lines_of(l);
    ASSERT_GT(lines.size(), 2u);
    std::string joined;
    for (const std::string& line : lines)
    {
        joined += line;
        EXPECT_LT(text_width(line), 10 * o) << "'" << line << "' passes the room";
    }
    EXPECT_EQ(joined, text) << "spaces stay at the ends of the lines";
    EXPECT_EQ(lines[0].back(), ' ');

    // A word longer than the line is cut by characters.
    const std::string word(60, 'W');
    l.set_text(word);
    ASSERT_GT(l.label_text_lines_.size(), 1u);
    std::string rebuilt;
    for (const std::string& line : lines_of(l))
        rebuilt += line;
    EXPECT_EQ(rebuilt, word);

    // The lines stay as they are when only the width changes.
    const size_t before = l.label_text_lines_.size();
    l.set_size(4000, 200);
    EXPECT_EQ(l.label_text_lines_.size(), before);
}

TEST_F(label_test, a_label_narrower_than_four_letters_still_wraps_every_character_once)
{
    // Room minus four "O" widths is not positive here: an empty piece would
    // be emitted forever.
    for (int32_t width : {0, 4, 8, 20})
    {
        label l("", 1);
        l.set_auto_size(false);
        l.set_size(width, 100);
        l.set_text_mode(8, "");
        l.set_text("abc defghij k");
        std::string joined;
        for (const label::text_line& line : l.label_text_lines_)
        {
            EXPECT_FALSE(line.label_string_.empty()) << "width " << width;
            joined += line.label_string_;
        }
        EXPECT_EQ(joined, "abc defghij k") << "width " << width;
    }
}

TEST_F(label_test, positions_map_to_lines_and_columns_and_clamp_outside_the_text)
{
    label l("", 1);
    l.set_text_mode(2, "");
    l.set_text("ab\ncde\n");
    EXPECT_EQ(l.to_line_column(0), vector2i(0, 0));
    EXPECT_EQ(l.to_line_column(2), vector2i(0, 2));
    EXPECT_EQ(l.to_line_column(3), vector2i(1, 0));
    EXPECT_EQ(l.to_line_column(7), vector2i(2, 0));
    EXPECT_EQ(l.to_text_position(1, 3), 6);
    EXPECT_EQ(count_logged("KREL_ASSERT"), 0);

    // Out of range: reported, then clamped, never read past the lines.
    EXPECT_EQ(l.to_line_column(50), vector2i(2, 0));
    EXPECT_EQ(l.to_text_position(9, 9), 7);
    EXPECT_EQ(l.to_text_position(1, 99), 6);
    EXPECT_GE(count_logged("label_index <= label_text_lines_[line_index].label_string_.length()"), 1);

    // Right-aligned lines end at the right edge; centred never start left of the margin.
    l.set_auto_size(false);
    l.set_size(100, 40);
    l.set_text_alignment(2, 0);
    EXPECT_EQ(l.line_offset_x(30), 70);
    l.set_text_alignment(0, 0);
    EXPECT_EQ(l.line_offset_x(30), 35);
    EXPECT_EQ(l.line_offset_x(99), l.text_margin_x_);
}

TEST_F(label_test, xml_gives_back_lines_widths_mode_and_flag_and_leaves_foreign_streams_alone)
{
    label written("first", 7);
    written.set_text_mode(2, "");
    written.editable_ = true;
    written.set_text("alpha\nbeta gamma");
    std::stringstream xml;
    written.write(xml);

    label read_back("", 7);
    read_back.read(xml);
    EXPECT_EQ(count_logged("KREL_ASSERT"), 0) << xml.str();
    EXPECT_EQ(read_back.get_label(), written.get_label());
    EXPECT_EQ(read_back.text_mode_, 2);
    EXPECT_TRUE(read_back.editable_);
    ASSERT_EQ(read_back.label_text_lines_.size(), written.label_text_lines_.size());
    for (size_t i = 0; i < written.label_text_lines_.size(); ++i)
    {
        EXPECT_EQ(read_back.label_text_lines_[i].label_string_, written.label_text_lines_[i].label_string_);
        EXPECT_EQ(read_back.label_text_lines_[i].width_, written.label_text_lines_[i].width_);
    }

    std::istringstream foreign("<button>\n<button_item> </button_item> </button>\n");
    label untouched("keep", 1);
    untouched.read(foreign);
    EXPECT_EQ(foreign.tellg(), 0);
    EXPECT_EQ(untouched.get_label(), "keep");
}

TEST_F(label_test, display_lines_that_do_not_match_the_text_are_rebuilt_after_reading)
{
    label written("", 7);
    written.set_text_mode(2, "");
    written.set_text("one\ntwo");
    std::stringstream xml;
    written.write(xml);
    std::string damaged = xml.str();
    // A line that claims far more characters than the text holds.
    const size_t at = damaged.rfind("\ntwo\n");
    ASSERT_NE(at, std::string::npos);
    damaged.replace(at, 5, "\ntwo and a good deal more\n");

    std::istringstream in(damaged);
    label l("", 7);
    l.read(in);
    ASSERT_EQ(l.label_text_lines_.size(), 2u);
    EXPECT_EQ(l.label_text_lines_[1].label_string_, "two");
    l.anchor_pos_ = 0;
    l.marker_pos_ = int32_t(l.get_label().size());
    EXPECT_EQ(l.to_line_column(l.marker_pos_), vector2i(1, 3));
}

TEST_F(label_test, a_missing_closing_tag_is_reported_and_reading_goes_on)
{
    std::istringstream in("<label>\n<text_mode> 3 </wrong> <editable> 1 </editable> </label>\n");
    label l("x", 1);
    l.read(in);
    EXPECT_EQ(count_logged("token == \"</text_mode>\""), 1);
    EXPECT_EQ(l.text_mode_, 3);
    EXPECT_TRUE(l.editable_);
}

} // namespace
} // namespace krel::kglui::test
