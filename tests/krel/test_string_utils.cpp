#include "krel/file_utils.h"
#include "krel/string_utils.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <climits>
#include <random>
#include <set>

namespace krel
{
namespace
{

using namespace string_utils;
using strings = std::vector<std::string>;

class string_utils_test : public test::log_capture
{
};

TEST_F(string_utils_test, split_drops_empty_pieces_or_keeps_separators)
{
    EXPECT_EQ(split("a,b,,c", ','), (strings{"a", "b", "c"}));
    EXPECT_EQ(split("a,b,,c", ',', true), (strings{"a,", "b,", ",", "c"}));
    EXPECT_TRUE(split("", ',').empty());
    EXPECT_TRUE(split(",,,", ',').empty());
    EXPECT_EQ(split_to_vector(",,,", ',', true), (strings{",", ",", ","}));
}

TEST_F(string_utils_test, trim_and_replace)
{
    EXPECT_EQ(trim(" \t\r\n\f\vname \n"), "name");
    EXPECT_EQ(trim("  \n"), "");
    EXPECT_EQ(trim("-12 Clip 7,", " -,0123456789"), "Clip");
    EXPECT_EQ(replace_all("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replace_all("a.b.c", ".", "\\"), "a\\b\\c");
    EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}

TEST_F(string_utils_test, extract_cuts_ranges_and_reports_bad_positions)
{
    std::string s = "ABCDEF";
    EXPECT_EQ(extract(s, 2, 4), "CD");
    EXPECT_EQ(s, "ABEF");
    EXPECT_EQ(extract(s, 1, 99), "BEF");
    EXPECT_EQ(s, "A");
    EXPECT_TRUE(messages().empty());

    EXPECT_EQ(extract(s, 3, 3), "");
    EXPECT_EQ(extract(s, 5, 9), "");
    EXPECT_EQ(s, "A");
    EXPECT_TRUE(logged("string_utils::extract : invalid positions"));
    EXPECT_TRUE(logged("string_utils::extract : invalid start position"));
}

TEST_F(string_utils_test, keyword_matching)
{
    EXPECT_TRUE(match_keywords("Car (Red)", "red car", true));
    EXPECT_FALSE(match_keywords("a red bike", "red car", true));
    EXPECT_TRUE(match_keywords("a red bike", "red car", false));
    EXPECT_FALSE(match_keywords("a blue bike", "red car", false));
    EXPECT_TRUE(match_keywords("anything", "", false));
    EXPECT_TRUE(match_keywords("anything", "   ", true));
    EXPECT_TRUE(equals("abc", "abc"));
    EXPECT_FALSE(equals("abc", "abcd"));
}

TEST_F(string_utils_test, natural_order)
{
    struct
    {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"a2", "a10", -1},
        {"a", "a1", -1},
        {"clip9", "clip10", -1},
        {"1", "a", -1},
        {"b", "A", 1},
        {"", "", 0},
        {"x", "", 1},
        {"clip1", "clip1", 0},
        // Windows-1252 bytes above 0x7F come after digits and letters alike,
        // so "1" < "a" < "\xe9" holds from every side
        {"\xe9", "1", 1},
        {"\xe9", "a", 1},
        {"\xe9", "A", 1},
        {"\xe9x",
         "\xe9"
         "2",
         1},
        {"z", "\x80", -1},
        // names equal but for case or leading zeros are ordered by their bytes
        {"A1", "a01", -1},
        {"clip007", "clip7", -1},
        {"Clip", "clip", -1},
        {"clip01.mov", "clip1.mov", -1},
        {"Clip1.mov", "clip01.mov", -1},
        {"clip01.mov", "clip2.mov", -1},
        {"Clip10", "clip9", 1},
        // runs beyond 32 bits compare by value, never by a wrapped difference
        {"n4294967296", "n1", 1},
        {"n99999999999999999999", "n100000000000000000000", -1},
    };
    for (const auto& c : cases)
    {
        const int r = natural_compare(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        const int back = natural_compare(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST_F(string_utils_test, natural_order_is_a_strict_weak_order_on_long_digit_runs)
{
    strings names;
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i)
        names.push_back("take" + std::to_string(rng()) + std::to_string(rng()) + "_" + std::to_string(i % 7));
    std::sort(names.begin(), names.end(), natural_less);
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_FALSE(natural_less(names[i], names[i - 1]));
}

// Every triple of a mixed set of names keeps the order transitive, and a set
// keyed by the order loses no name.
TEST_F(string_utils_test, natural_order_is_a_strict_total_order_on_mixed_bytes)
{
    const strings names = {"\xe9",
                           "1",
                           "a",
                           "A",
                           "\x80x",
                           "clip1.mov",
                           "clip01.mov",
                           "Clip1.mov",
                           "clip2.mov",
                           "_",
                           "~",
                           "9z",
                           "a0",
                           "a00",
                           "A0",
                           "",
                           "0",
                           "00",
                           "\xff",
                           "clip10.mov",
                           "[",
                           "Z",
                           "z9",
                           "z09",
                           "\xe9"
                           "1",
                           "\xe9"
                           "a"};
    for (const auto& x : names)
    {
        EXPECT_FALSE(natural_less(x, x)) << x;
        for (const auto& y : names)
        {
            EXPECT_EQ(natural_compare(x, y) == 0, x == y) << x << " vs " << y;
            EXPECT_EQ(natural_less(x, y), natural_compare(y, x) > 0) << x << " vs " << y;
            for (const auto& z : names)
            {
                if (natural_less(x, y) && natural_less(y, z))
                {
                    EXPECT_TRUE(natural_less(x, z)) << x << " < " << y << " < " << z;
                }
            }
        }
    }
    set_natural_sort_order(true);
    const std::set<std::string, string_less_t> kept(names.begin(), names.end());
    EXPECT_EQ(kept.size(), names.size());
}

TEST_F(string_utils_test, process_wide_order_follows_the_setting)
{
    set_natural_sort_order(true);
    EXPECT_TRUE(string_less("a2", "a10"));
    set_natural_sort_order(false);
    EXPECT_FALSE(string_less("a2", "a10"));
    EXPECT_TRUE(string_less("ab", "abc"));
    EXPECT_TRUE(string_less("B", "a"));
    set_natural_sort_order(true);
}

TEST_F(string_utils_test, hash_is_one_at_a_time_over_signed_bytes)
{
    EXPECT_EQ(hash(""), 0u);
    EXPECT_EQ(hash("a"), 0xca2e9442u);
    EXPECT_EQ(hash("caf\xE9"), 0xcdc7b50fu);
}

TEST_F(string_utils_test, ip_addresses)
{
    for (const char* good : {"192.168.1.10", "0.0.0.1", "010.1.1.1", "255.255.255.255"})
        EXPECT_TRUE(is_valid_ip_address(good)) << good;
    for (const char* bad : {"", "0.0.0.0", "10.0.0.256", "1.2.3", "1..2.3.4", "1.2.3.4.", ".1.2.3.4",
                            "1.2.3.x", "1.2.3.-4", "1.2.3.4.5"})
        EXPECT_FALSE(is_valid_ip_address(bad)) << bad;
}

TEST_F(string_utils_test, conversions)
{
    EXPECT_EQ(to_int("  -42abc"), -42);
    EXPECT_EQ(to_int("+7"), 7);
    EXPECT_EQ(to_int("x1"), 0);
    EXPECT_EQ(to_int("99999999999999"), INT_MAX);
    EXPECT_EQ(to_int("-99999999999999"), INT_MIN);
    EXPECT_EQ(to_lower("AbC-Z\xC9"), "abc-z\xC9");
    EXPECT_EQ(to_string<unsigned short>(65535), "65535");
    EXPECT_EQ(to_string<double>(3.14159265), "3.14159");
    EXPECT_EQ(to_narrow(u"caf\u00e9 \U0001F600"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(unescape_xml("&lt;b&gt; &amp;amp; &quot;&apos;"), "<b> &amp; \"'");
    EXPECT_EQ(format("%s-%03d", "clip", 7), "clip-007");
    const std::string long_text(500, 'x');
    EXPECT_EQ(format("[%s]", long_text.c_str()), "[" + long_text + "]");
}

TEST_F(string_utils_test, name_numbering)
{
    struct
    {
        const char* name;
        const char* next;
    } cases[] = {{"Cue_9", "Cue_10"}, {"Clip_007", "Clip_8"},
                 {"Clip", "Clip_1"},  {"Clip2", "Clip2_1"},
                 {"12", "12_1"},      {"_12", "_12_1"},
                 {"C", "C_1"},        {"a_99999999999999999999", "a_100000000000000000000"}};
    for (const auto& c : cases)
        EXPECT_EQ(increment_name_suffix(c.name, '_'), c.next) << c.name;
}

TEST_F(string_utils_test, windows_and_native_paths)
{
    EXPECT_EQ(get_file_name("C:\\show\\clip.mov"), "clip");
    EXPECT_EQ(get_file_name("C:\\show\\clip.mov", true), "clip.mov");
    EXPECT_EQ(get_file_name("C:\\show\\"), "");
    EXPECT_EQ(get_file_name("/media/v1.2/clip"), "clip");
    EXPECT_EQ(get_file_name("clip.tar.gz"), "clip.tar");

    std::string parent = "unchanged";
    EXPECT_TRUE(get_parent_path("C:\\show\\clip.mov", parent));
    EXPECT_EQ(parent, "C:\\show");
    EXPECT_TRUE(get_parent_path("C:\\show\\", parent));
    EXPECT_EQ(parent, "C:\\show");
    EXPECT_TRUE(get_parent_path("C:\\a", parent));
    EXPECT_EQ(parent, "C:");
    EXPECT_TRUE(get_parent_path("/home/u/x", parent));
    EXPECT_EQ(parent, "/home/u");
    parent = "unchanged";
    for (const char* none : {"", "a\\b", "\\a", "C\\x", "name"})
        EXPECT_FALSE(get_parent_path(none, parent)) << none;
    EXPECT_EQ(parent, "unchanged");

    EXPECT_EQ(file_utils::make_path("C:\\data\\\\", "clip", ".mov"), "C:\\data/clip.mov");
    EXPECT_EQ(file_utils::make_path("/data//", "clip", ".mov"), "/data/clip.mov");
    EXPECT_EQ(file_utils::make_path("", "clip", ".mov"), "clip.mov");
    EXPECT_EQ(file_utils::get_extension("C:\\show\\clip.mov"), ".mov");
    EXPECT_EQ(file_utils::get_extension("noext"), "");
}

TEST_F(string_utils_test, separators_joins_and_heading_paths_one_level_up)
{
    EXPECT_EQ(find_last_separator("/media/usb/a.png"), 10u);
    EXPECT_EQ(find_last_separator("C:\\Media\\a"), 8u);
    EXPECT_EQ(find_last_separator("name"), std::string::npos);
    EXPECT_EQ(join({}, "|"), "");
    EXPECT_EQ(join({"a"}, "|"), "a");
    EXPECT_EQ(join({"a", "", "b"}, " | "), "a |  | b");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A|B|-|C", "A|B"}, {"A", ""}, {"A|B", "A"}, {"A|-|-|B", "A"},
        {"1|2|3|4|5|6", "1|2|3|4|5"}, {"1|2|3|4|5|6|7", ""}, {"", ""},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(drop_last_component(path), expected) << path;
}

TEST(string_utils, first_component_of_a_heading_path)
{
    const std::pair<std::string, std::string> cases[] = {
        {"A|B|C", "A"}, {"A", "A"}, {"", ""}, {"A|-|C", "A"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(string_utils::first_component(path), expected) << path;
}

} // namespace
} // namespace krel
