#include "krel/xml_stream.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel
{
namespace
{

using xml_stream_test = test::log_capture;

TEST_F(xml_stream_test, writes_the_documented_text_form)
{
    auto task = xml_stream::create("task");
    task->add_sub_stream(xml_stream::create_value<int>("id", 3));
    task->add_sub_stream(xml_stream::create_node("name", "clip 1"));
    EXPECT_EQ(task->to_string(), "<task>\n<id>\n3\n</id>\n<name>\nclip 1\n</name>\n</task>\n");
    EXPECT_EQ(xml_stream::create("a")->to_string(), "<a>\n</a>\n");
    EXPECT_FALSE(task->get_child("id")->is_root_);
    EXPECT_TRUE(task->is_root_);
}

TEST_F(xml_stream_test, number_values_use_the_default_stream_format)
{
    EXPECT_EQ(xml_stream::create_value<int>("n", -42)->value_, "-42");
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"}, {3.14159265, "3.14159"}, {1e6, "1e+06"}, {1.23456789e-5, "1.23457e-05"}};
    for (const auto& [number, text] : cases)
        EXPECT_EQ(xml_stream::create_value<double>("d", number)->value_, text) << text;
}

// Values of every awkward shape come back unchanged, and the tree keeps its
// shape even when a value looks like markup.
TEST_F(xml_stream_test, trees_round_trip_through_their_text)
{
    const std::string values[] = {
        "plain",
        "two\nlines",
        "with\n\nempty line",
        "\nleading line feed",
        "trailing line feed\n",
        "  indented",
        "a<b",
        "<b>looks like a child</b>",
        "</root>",
        "x\n</v>\ny",
        "&lt; stays &amp; literal",
        "carriage\r\nreturn",
        "<?xml version=\"1.0\"?>",
        "<self/>",
    };
    for (const auto& value : values)
    {
        auto root = xml_stream::create("root");
        auto child = xml_stream::create_node("v", value);
        child->add_sub_stream(xml_stream::create_node("inner", value));
        root->add_sub_stream(child);
        root->add_sub_stream(xml_stream::create_node("after", "1"));
        const std::string text = root->to_string();

        auto back = xml_stream::create_from_string(text);
        ASSERT_EQ(back->children_.size(), 2u) << value;
        EXPECT_EQ(back->tag_, "root");
        EXPECT_EQ(back->children_[0]->value_, value);
        ASSERT_EQ(back->children_[0]->children_.size(), 1u) << value;
        EXPECT_EQ(back->children_[0]->children_[0]->value_, value);
        EXPECT_EQ(back->children_[1]->value_, "1");
        EXPECT_EQ(back->to_string(), text);
    }
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(xml_stream_test, values_are_escaped_on_output)
{
    auto node = xml_stream::create_node("v", "a<b>&c");
    EXPECT_EQ(node->to_string(), "<v>\na&lt;b>&amp;c\n</v>\n");
}

// Files written before values were escaped hold raw "<" and "&".
TEST_F(xml_stream_test, reads_unescaped_text_of_older_files)
{
    auto node = xml_stream::create_from_string("<r>\nTom & Jerry\na<b\n5 > 3\n</r>\n");
    EXPECT_EQ(node->value_, "Tom & Jerry\na<b\n5 > 3");
}

TEST_F(xml_stream_test, parses_forgiving_line_forms)
{
    // Everything on one line; text after a child belongs to the parent.
    auto one_line = xml_stream::create_from_string("<a><b>1</b>x</a>");
    EXPECT_EQ(one_line->tag_, "a");
    EXPECT_EQ(one_line->value_, "x");
    ASSERT_EQ(one_line->children_.size(), 1u);
    EXPECT_EQ(one_line->children_[0]->value_, "1");

    // Blanks before tags are indentation; a tab makes the line text.
    auto indented = xml_stream::create_from_string("<a>\n   <b>\n   2\n   </b>\n</a>\n");
    ASSERT_EQ(indented->children_.size(), 1u);
    EXPECT_EQ(indented->children_[0]->value_, "   2");
    auto tabbed = xml_stream::create_from_string("\t<a>\n<b>\n</b>\n");
    EXPECT_EQ(tabbed->header_, "\t<a>");
    EXPECT_EQ(tabbed->tag_, "b");

    // Double-quoted attributes become children; single quotes are not understood.
    auto attributes = xml_stream::create_from_string("<a x=\"1\" y=\"2\">\n</a>\n");
    ASSERT_EQ(attributes->children_.size(), 2u);
    EXPECT_EQ(attributes->children_[0]->tag_, "x");
    EXPECT_EQ(attributes->children_[0]->value_, "1");
    EXPECT_EQ(attributes->children_[1]->tag_, "y");
    EXPECT_EQ(attributes->children_[1]->value_, "2");
    EXPECT_TRUE(xml_stream::create_from_string("<a x='1'>\n</a>\n")->children_.empty());

    // A self-closing child expects no closing tag.
    auto self_closing = xml_stream::create_from_string("<a>\n<b k=\"v\"/>\n<c>\n3\n</c>\n</a>\n");
    ASSERT_EQ(self_closing->children_.size(), 2u);
    EXPECT_EQ(self_closing->children_[0]->tag_, "b");
    EXPECT_EQ(self_closing->children_[0]->get_child("k")->value_, "v");
    EXPECT_EQ(self_closing->children_[1]->value_, "3");

    // A declaration line is skipped, its attributes stay with the root.
    auto declared = xml_stream::create_from_string("<?xml version=\"1.0\"?>\n<doc>\n<a>\n1\n</a>\n</doc>\n");
    EXPECT_EQ(declared->tag_, "doc");
    std::string version;
    EXPECT_TRUE(declared->find_value("version", version));
    EXPECT_EQ(version, "1.0");

    // CR LF line ends leave the carriage return of a value line in the value,
    // and none after the tags.
    auto crlf = xml_stream::create_from_string("<a>\r\nvalue\r\n<b>\r\n1\r\n</b>\r\n</a>\r\n");
    EXPECT_EQ(crlf->value_, "value\r");
    EXPECT_EQ(crlf->get_child("b")->value_, "1\r");
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(xml_stream_test, header_and_footer_surround_the_root)
{
    auto node = xml_stream::create_from_string("some header\n<a>\n1\n</a>\nEND\n");
    EXPECT_EQ(node->header_, "some header");
    EXPECT_EQ(node->footer_, "END");
    EXPECT_EQ(node->to_string(), "some header\n<a>\n1\n</a>\nEND\n");

    auto empty = xml_stream::create_from_string("no tags at all\nhere");
    EXPECT_TRUE(empty->tag_.empty());
    EXPECT_EQ(empty->header_, "no tags at allhere");
}

TEST_F(xml_stream_test, no_footer_leaves_the_stream_after_the_element)
{
    std::istringstream is("<a>\n1\n</a> dropped\n<b>\n2\n</b>\n");
    auto a = xml_stream::create_shared(is, true);
    auto b = xml_stream::create_shared(is, true);
    EXPECT_EQ(a->value_, "1");
    EXPECT_TRUE(a->footer_.empty());
    EXPECT_EQ(b->tag_, "b");
    EXPECT_EQ(b->value_, "2");
}

TEST_F(xml_stream_test, unfinished_elements_are_reported_and_kept)
{
    // A closing tag of another element does not end "b".
    auto node = xml_stream::create_from_string("<a>\n<b>\n1\n</c>\n</a>\n");
    EXPECT_TRUE(logged("Assertion: building_done"));
    EXPECT_TRUE(logged("cannot find closing for tag <b>."));
    EXPECT_TRUE(logged("cannot find closing for tag <a>."));
    ASSERT_EQ(node->children_.size(), 1u);
    EXPECT_EQ(node->children_[0]->value_, "1</c></a>");
}

std::string nested_document(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<n>\n";
    text += "deepest\n";
    for (int i = 0; i < levels; ++i)
        text += "</n>\n";
    return text;
}

int depth_of(const xml_stream& node)
{
    int depth = 1;
    for (const xml_stream* n = &node; !n->children_.empty(); n = n->children_[0].get())
        ++depth;
    return depth;
}

// A crafted file nesting a few hundred thousand elements would overflow the
// stack: reading stops at a fixed depth and says so.
TEST_F(xml_stream_test, nesting_beyond_the_limit_is_reported_and_stops_the_parse)
{
    const std::string fine = nested_document(500);
    auto whole = xml_stream::create_from_string(fine);
    EXPECT_EQ(depth_of(*whole), 500);
    EXPECT_EQ(whole->to_string(), fine);
    EXPECT_TRUE(messages().empty());

    auto cut = xml_stream::create_from_string(nested_document(300'000));
    EXPECT_EQ(depth_of(*cut), 512);
    EXPECT_TRUE(logged("xml_stream : elements nest deeper than 512 levels, reading stops"));
    EXPECT_FALSE(logged("cannot find closing")); // one report, not one per level
}

TEST_F(xml_stream_test, empty_tag_and_sub_stream_header_are_reported)
{
    auto node = xml_stream::create("");
    EXPECT_TRUE(logged("Msg: xml_stream::xml_stream : invalid tag"));
    auto root = xml_stream::create("r");
    auto child = xml_stream::create("c");
    child->header_ = "h";
    root->add_sub_stream(child);
    EXPECT_EQ(root->to_string(), "<r>\nh\n<c>\n</c>\n</r>\n");
    EXPECT_TRUE(logged("header should not be present for sub stream"));
}

TEST_F(xml_stream_test, lookups)
{
    auto root = xml_stream::create_from_string(
        "<a>\nroot value\n<b>\n1\n</b>\n<c>\n<b>\n2\n</b>\n</c>\n<b>\nhello world\n</b>\n</a>\n");
    EXPECT_EQ(root->get_children("b").size(), 2u);
    EXPECT_EQ(root->get_child("c")->get_child("b")->value_, "2");
    EXPECT_EQ(root->get_child("zz"), nullptr);
    ASSERT_EQ(root->find_all("b").size(), 3u);
    EXPECT_EQ(root->find_all("b")[1]->value_, "2"); // depth-first document order
    EXPECT_TRUE(root->find_all("a").empty());

    std::string text = "untouched";
    EXPECT_TRUE(root->find_value("a", text)); // the node itself first
    EXPECT_EQ(text, "root value");
    EXPECT_FALSE(root->find_value("missing", text));
    EXPECT_EQ(text, "root value");

    int number = 7;
    EXPECT_TRUE(root->get_value("b", number));
    EXPECT_EQ(number, 1);
    EXPECT_FALSE(root->get_value("missing", number));
    EXPECT_EQ(number, 1);
    std::string word;
    EXPECT_TRUE(root->get_children("b")[1]->get_value("b", word));
    EXPECT_EQ(word, "hello");

    double d = 0;
    EXPECT_TRUE(root->get_child("c")->get_child("b")->value_as_double(d));
    EXPECT_EQ(d, 2.0);
    int i = 5;
    EXPECT_FALSE(xml_stream::create("e")->value_as_int(i));
    EXPECT_TRUE(xml_stream::create_node("e", "nope")->value_as_int(i));
    EXPECT_EQ(i, 5);
}

} // namespace
} // namespace krel
