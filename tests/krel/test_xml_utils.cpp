#include "krel/math/vector.h"
#include "krel/string_utils.h"
#include "krel/timing/time.h"
#include "krel/xml_utils.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace krel
{
namespace
{

using xml_utils_test = test::log_capture;

enum class shade : int32_t
{
    light = 1,
    dark = 7,
};

// A persistent class as the other subsystems write one: fields as value
// elements, a nested object, read back with one handler per field.
struct record
{
    int number = 0;
    bool flag = false;
    double ratio = 0.0;
    std::string name;
    shade kind = shade::light;
    std::vector<int> list;
    math::vector2d position;
    math::vector3d direction;
    math::vector2i size;
    timing::time at;

    struct inner_t
    {
        int a = 0;
        std::string b;
        void read(std::istream& is)
        {
            xml_reader reader(is);
            reader.read_element("inner", [&] { reader.add_enum_handler("a", a).add_value_handler("b", b); });
        }
    } inner;

    void write(std::ostream& os) const
    {
        xml_writer w(os);
        w.write_tag("number", number)
            .write_tag("flag", flag)
            .write_tag("ratio", ratio)
            .write_tag("name", name);
        w.write_tag("kind", static_cast<int>(kind));
        for (int v : list)
            w.write_tag("list", v);
        os << "<position>\n";
        math::write_vector2(os, position);
        os << "\n</position>\n";
        os << "<direction>\n"
           << direction.x() << ' ' << direction.y() << ' ' << direction.z() << "\n</direction>\n";
        os << "<size>\n" << size.x() << ' ' << size.y() << "\n</size>\n";
        os << "<at>\n";
        timing::write_time_xml(os, at);
        os << "</at>\n";
        os << "<inner_holder>\n<inner>\n";
        xml_writer(os).write_tag("a", inner.a).write_tag("b", inner.b);
        os << "</inner>\n</inner_holder>\n";
    }

    void read(std::istream& is)
    {
        xml_reader reader(is);
        reader.add_checked_int_handler("number", number)
            .add_bool_handler("flag", flag)
            .add_double_handler("ratio", ratio)
            .add_value_handler("name", name)
            .add_enum_handler("kind", kind)
            .add_int_list_handler("list", list)
            .add_vector2d_handler("position", position)
            .add_vector3d_handler("direction", direction)
            .add_time_handler("at", at)
            .add_object_handler("inner_holder", inner);
        xml_utils::tag_binder::bind_vector2i(reader, "size", size);
    }
};

record sample()
{
    record r;
    r.number = -12;
    r.flag = true;
    r.ratio = 0.25;
    r.name = "a<b & c\nd";
    r.kind = shade::dark;
    r.list = {3, 1, 2};
    r.position = {1.5, -2.0};
    r.direction = {0.0, 1.0, -1.0};
    r.size = {640, 480};
    r.at = timing::time(1234567.125);
    r.inner.a = 9;
    r.inner.b = "inner text";
    return r;
}

void expect_equal(const record& a, const record& b)
{
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.ratio, b.ratio);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.list, b.list);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.direction, b.direction);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.at.get_usec(), b.at.get_usec());
    EXPECT_EQ(a.inner.a, b.inner.a);
    EXPECT_EQ(a.inner.b, b.inner.b);
}

// Split a document of <root> children into elements, to shuffle them.
std::vector<std::string> elements_of(const std::string& text)
{
    std::vector<std::string> elements;
    std::istringstream is(text);
    std::string line, current, open;
    int depth = 0;
    while (std::getline(is, line))
    {
        current += line + "\n";
        if (depth == 0 && line.size() > 2 && line[0] == '<' && line[1] != '/')
        {
            open = line;
            depth = 1;
            continue;
        }
        if (depth == 1 && line == "</" + open.substr(1))
        {
            elements.push_back(current);
            current.clear();
            depth = 0;
        }
    }
    return elements;
}

TEST_F(xml_utils_test, object_round_trips_in_any_order_and_skips_unknown_elements)
{
    const record written = sample();
    std::ostringstream os;
    written.write(os);
    auto elements = elements_of(os.str());
    ASSERT_EQ(elements.size(), 13u);

    const std::string unknown =
        "<unknown>\n<deep>\n<deeper>\n5\n</deeper>\n</deep>\n<x>\n1\n</x>\n</unknown>\n";
    std::vector<std::string> rotated = elements;
    std::rotate(rotated.begin(), rotated.begin() + 5, rotated.end());
    std::vector<std::vector<std::string>> orders = {elements, rotated};
    std::vector<std::string> with_unknown = elements;
    with_unknown.insert(with_unknown.begin() + 4, unknown);
    with_unknown.insert(with_unknown.begin(), unknown);
    orders.push_back(with_unknown);

    for (const auto& order : orders)
    {
        std::string text = "<record>\n";
        for (const auto& e : order)
            text += e;
        text += "</record>\n<next>\n";
        std::istringstream is(text);
        std::string opening;
        is >> opening;
        record read;
        read.read(is);
        expect_equal(read, written);
        // The closing tag of the object is left for the caller.
        std::string closing;
        is >> closing;
        EXPECT_EQ(closing, "</record>");
    }
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(xml_utils_test, text_is_escaped_and_read_back)
{
    std::ostringstream os;
    xml_writer(os).write_tag<std::string>("name", "a<b & c\nd");
    EXPECT_EQ(os.str(), "<name>\na&lt;b &amp; c&#xA;d\n</name>\n");

    const std::pair<std::string, std::string> cases[] = {
        {"a&lt;b &amp; c&#xA;d", "a<b & c\nd"},
        {"raw\nline breaks", "rawline breaks"}, // raw line feeds are dropped
        {"&gt; &quot; &", "&gt; &quot; &"},     // other entities stay literal
        {"&amp;lt;", "&lt;"},
        {"crlf\r\nline", "crlfline"},
        {"lone\rcr", "lone\rcr"},
        {"  leading blanks", "  leading blanks"},
        {"ends with &", "ends with &"},
    };
    for (const auto& [value, expected] : cases)
    {
        std::istringstream is("<doc>\n<name>\n" + value + "\n</name>\n</doc>\n");
        std::string name = "unchanged";
        xml_reader reader(is);
        reader.skip_tag();
        reader.add_value_handler("name", name);
        reader.read_pending();
        EXPECT_EQ(name, expected) << value;
    }
}

// Carriage returns are text like any other: escaped on the way out, so that
// one before the closing line feed is not taken for half of a CR LF line end.
TEST_F(xml_utils_test, carriage_returns_in_text_round_trip)
{
    for (const std::string text : {"x\r", "\r", "\r\r", "a\r\nb", "\r\n", "cr\rin the middle", "\n\r"})
    {
        SCOPED_TRACE(::testing::PrintToString(text));
        std::ostringstream os;
        xml_writer(os).write_text_tag("note", text);
        EXPECT_EQ(os.str().find('\r'), std::string::npos);
        for (const bool crlf : {false, true})
        {
            const std::string document =
                crlf ? string_utils::replace_all("<doc>\n" + os.str() + "</doc>\n", "\n", "\r\n") : os.str();
            std::istringstream is(crlf ? document : "<doc>\n" + document + "</doc>\n");
            std::string read = "unset";
            xml_reader reader(is);
            reader.skip_tag();
            reader.add_value_handler("note", read);
            reader.read_pending();
            EXPECT_EQ(read, text) << (crlf ? "CR LF document" : "LF document");
        }
    }
    std::ostringstream os;
    xml_writer(os).write_text_tag("note", "x\r");
    EXPECT_EQ(os.str(), "<note>\nx&#xD;\n</note>\n");
}

TEST_F(xml_utils_test, crlf_documents_read_like_lf)
{
    const record written = sample();
    std::ostringstream os;
    written.write(os);
    std::string text = "<record>\n" + os.str() + "</record>\n";
    text = string_utils::replace_all(text, "\n", "\r\n");
    std::istringstream is(text);
    std::string opening;
    is >> opening;
    record read;
    read.read(is);
    expect_equal(read, written);
}

TEST_F(xml_utils_test, handler_value_rules)
{
    struct
    {
        const char* text;
        bool flag;
    } bools[] = {{"1", true}, {"2", true}, {"0", false}, {"-1", false}};
    for (const auto& c : bools)
    {
        std::istringstream is(std::string("<b>\n") + c.text + "\n</b>\n</o>");
        bool flag = !c.flag;
        xml_reader reader(is);
        reader.add_bool_handler("b", flag);
        reader.read_pending();
        EXPECT_EQ(flag, c.flag) << c.text;
    }

    // Repeated tags: the list gets every value, an enum the last one.
    std::istringstream is("<l>\n4\n</l>\n<e>\n1\n</e>\n<l>\n5\n</l>\n<e>\n2\n</e>\n</o>");
    std::vector<int> list;
    int last = 0;
    {
        xml_reader reader(is);
        reader.add_int_list_handler("l", list).add_enum_handler("e", last);
    } // the destructor reads what is registered
    EXPECT_EQ(list, (std::vector<int>{4, 5}));
    EXPECT_EQ(last, 2);

    // A checked handler keeps its value when no integer can be read.
    std::istringstream bad("<n>\nxyz\n</n>\n</o>");
    int checked = 77, plain = 77;
    {
        xml_reader reader(bad);
        reader.add_checked_int_handler("n", checked);
    }
    EXPECT_EQ(checked, 77);
    std::istringstream bad2("<n>\nxyz\n</n>\n</o>");
    {
        xml_reader reader(bad2);
        reader.add_enum_handler("n", plain);
    }
    EXPECT_EQ(plain, 0);
}

TEST_F(xml_utils_test, read_element_checks_the_name_and_consumes_nothing_otherwise)
{
    std::istringstream is("  <other>\n<v>\n1\n</v>\n</other>\n<wanted>\n<v>\n2\n</v>\n</wanted>\nrest");
    xml_reader reader(is);
    int v = 0;
    const auto position = is.tellg();
    EXPECT_FALSE(reader.read_element("wanted", [&] { reader.add_enum_handler("v", v); }));
    EXPECT_EQ(is.tellg(), position);
    EXPECT_TRUE(reader.read_element("other", [&] { reader.add_enum_handler("v", v); }));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(reader.read_element("wanted", [&] { reader.add_enum_handler("v", v); }));
    EXPECT_EQ(v, 2);
    std::string rest;
    is >> rest;
    EXPECT_EQ(rest, "rest");
}

// Nesting from a file ends at a fixed depth, whether the elements are
// skipped as unknown or read by objects with readers of their own.
TEST_F(xml_utils_test, nesting_beyond_the_limit_is_reported_and_stops_reading)
{
    const auto nested = [](int levels)
    {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<n>\n";
        for (int i = 0; i < levels; ++i)
            text += "</n>\n";
        return text + "</doc>\n";
    };
    for (const bool by_handlers : {false, true})
    {
        for (const int levels : {500, 300'000})
        {
            SCOPED_TRACE(std::to_string(levels) + (by_handlers ? " read by handlers" : " skipped"));
            const size_t logged_before = messages().size();
            std::istringstream is(nested(levels));
            int deepest = 0;
            std::function<void(int)> read_level = [&](int level)
            {
                deepest = std::max(deepest, level);
                xml_reader reader(is);
                if (by_handlers)
                    reader.add_handler("n", [&, level] { read_level(level + 1); });
                reader.read_children();
            };
            read_level(0);
            if (levels == 500)
            {
                EXPECT_EQ(deepest, by_handlers ? 500 : 0);
                EXPECT_FALSE(is.fail());
                std::string rest;
                is >> rest;
                EXPECT_EQ(rest, "</doc>");
                EXPECT_EQ(messages().size(), logged_before);
            }
            else
            {
                EXPECT_LE(deepest, 512);
                EXPECT_TRUE(is.fail());
                EXPECT_TRUE(logged("xml_reader : elements nest deeper than 512 levels, reading stops"));
                EXPECT_EQ(messages().size(), logged_before + 1);
            }
        }
    }
}

TEST_F(xml_utils_test, truncated_stream_ends_reading_and_keeps_defaults)
{
    std::istringstream is("<a>\n3\n</a>\n<b>\n4");
    int a = 0, b = 0, c = 9;
    {
        xml_reader reader(is);
        reader.add_enum_handler("a", a).add_enum_handler("b", b).add_enum_handler("c", c);
    }
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(c, 9);
}

TEST_F(xml_utils_test, element_strings_and_token_readers)
{
    EXPECT_EQ(xml_utils::get_open_tag("x"), "<x>");
    EXPECT_EQ(xml_utils::get_close_tag("x"), "</x>");
    EXPECT_EQ(xml_utils::make_element<std::string>("t", "a<b"), "<t>\na<b\n</t>\n");
    EXPECT_EQ(xml_utils::make_element<bool>("t", true), "<t>\n1\n</t>\n");
    EXPECT_EQ(xml_utils::make_element<int>("t", -3), "<t>\n-3\n</t>\n");
    EXPECT_EQ(xml_utils::make_element<double>("t", 1.0 / 3.0), "<t>\n0.333333\n</t>\n");
    std::ostringstream os;
    os.precision(3);
    xml_utils::write_element<double>(os, "d", 3.14159);
    xml_utils::write_element<int>(os, "i", 7);
    xml_utils::write_element<std::string>(os, "s", "x & y");
    EXPECT_EQ(os.str(), "<d>\n3.14\n</d>\n<i>\n7\n</i>\n<s>\nx & y\n</s>\n");

    std::istringstream is("12 </i> 0.5 1 2 </v> clip one </s> 7 ");
    int i = 0;
    xml_utils::read_tag(is, "i", i);
    EXPECT_EQ(i, 12);
    math::vector3d v;
    xml_utils::read_tag(is, "v", v);
    EXPECT_EQ(v, math::vector3d(0.5, 1, 2));
    EXPECT_FALSE(logged("KREL_ASSERT"));
    std::string word;
    xml_utils::read_tag(is, "s", word); // one word only, then a mismatch
    EXPECT_EQ(word, "clip");
    EXPECT_TRUE(logged("Assertion: get_close_tag( tag) == closing_tag"));
    shade s = shade::light;
    std::istringstream enum_is("7");
    xml_utils::read_enum(enum_is, s);
    EXPECT_EQ(s, shade::dark);
}

TEST_F(xml_utils_test, read_until_close_tag)
{
    const struct
    {
        const char* text;
        const char* expected;
        bool reported;
    } cases[] = {
        {"\nline one\nline two\n</d>\nafter", "line one\nline two", false},
        {"\n</d>\n", "", false},
        {"\r\nfirst\r\nsecond\r\n</d>\r\n", "first\nsecond", false},
        {"\nvalue\n  </d>\n", "value\n  </d>", true}, // an indented closing line does not count
    };
    for (const auto& c : cases)
    {
        std::istringstream is(c.text);
        EXPECT_EQ(string_utils::read_until_close_tag(is, "</d>"), c.expected) << c.text;
    }
    EXPECT_TRUE(logged("Assertion: token == close_tag"));
}

} // namespace
} // namespace krel
