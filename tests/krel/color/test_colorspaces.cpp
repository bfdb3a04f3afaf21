// Colour primaries: the standard table, names both ways, the tolerant
// equality and the chromaticities element.
#include "krel/color/colorspaces_impl.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::color_correction
{
namespace
{

using point = color_primaries::point;

class colorspaces_test : public test::log_capture
{
};

TEST_F(colorspaces_test, names_both_ways)
{
    const std::pair<int32_t, const char*> names[] = {
        {-1, "Unknown"}, {0, "Rec-709"},  {1, "Rec-601_625"}, {2, "Rec-601_525"}, {3, "ACES-AP0"},
        {4, "ACES-AP1"}, {5, "CIE-XYZ"},  {6, "P3-DCI"},      {7, "P3-D65"},      {8, "Rec-2020"},
        {9, "AdobeRGB"}, {10, "Unknown"}, {11, "Unknown"},    {12, "Unknown"},    {-7, "Unknown"}};
    for (const auto& [value, name] : names)
        EXPECT_EQ(primaries_to_string(primaries(value)), name) << value;

    EXPECT_EQ(string_to_primaries("Rec-709"), primaries::rec_709);
    EXPECT_EQ(string_to_primaries("AdobeRGB"), primaries::adobe_rgb);
    EXPECT_EQ(string_to_primaries("rec-709"), primaries::unknown); // case counts
    EXPECT_EQ(string_to_primaries(" Rec-709"), primaries::unknown);
    EXPECT_EQ(int32_t(string_to_primaries("Unknown")), 10);
}

TEST_F(colorspaces_test, table_lookup_and_search)
{
    EXPECT_EQ(find_primaries(color_primaries()), primaries::rec_709);
    EXPECT_EQ(get_color_primaries(primaries::rec_2020).red()[0], 0.708f);
    EXPECT_EQ(find_primaries(get_color_primaries(primaries::rec_2020)), primaries::rec_2020); // never 10
    EXPECT_EQ(find_primaries(get_color_primaries(primaries(11))), primaries::rec_709);
    EXPECT_EQ(get_color_primaries(primaries::cie_xyz).white()[0], 1.0f / 3.0f);
    EXPECT_EQ(get_color_primaries(primaries::aces_ap0).blue()[1], -0.0770f);
    for (int32_t v = 0; v < 10; ++v)
        EXPECT_EQ(int32_t(find_primaries(get_color_primaries(primaries(v)))), v);
    EXPECT_FALSE(logged("Unknown primaries"));

    const color_primaries& outside = get_color_primaries(primaries(12));
    EXPECT_TRUE(logged("( P >= primaries::begin && P < primaries::end )"));
    EXPECT_TRUE(logged("Unknown primaries"));
    EXPECT_EQ(outside.red()[0], 0.0f);
    EXPECT_EQ(outside.white()[1], 0.0f);
    EXPECT_EQ(find_primaries(outside), primaries::unknown);

    // An empty-looking record (all points at 0) matches nothing.
    EXPECT_EQ(find_primaries(color_primaries(point(), point(), point(), point())), primaries::unknown);
}

TEST_F(colorspaces_test, equality_tolerates_small_moves)
{
    const color_primaries base = get_color_primaries(primaries::p3_d65);
    const struct
    {
        float dx;
        bool equal;
    } moves[] = {{0.0f, true}, {0.005f, true}, {-0.005f, true}, {0.008f, false}, {-0.008f, false}};
    for (int which = 0; which < 4; ++which)
        for (const auto& m : moves)
        {
            point p[4] = {base.red(), base.green(), base.blue(), base.white()};
            p[which][0] += m.dx;
            const color_primaries moved(p[0], p[1], p[2], p[3]);
            EXPECT_EQ(moved == base, m.equal) << which << " " << m.dx;
        }
}

TEST_F(colorspaces_test, chromaticities_element)
{
    std::ostringstream os;
    write_primaries_xml(get_color_primaries(primaries::aces_ap0), os);
    EXPECT_EQ(os.str(),
              "<chromaticities>\n<r>\n0.7347 0.2653\n</r>\n<g>\n0 1\n</g>\n<b>\n0.0001 -0.077\n</b>\n"
              "<w>\n0.32168 0.33767\n</w>\n</chromaticities>\n");

    std::ostringstream xyz;
    write_primaries_xml(get_color_primaries(primaries::cie_xyz), xyz);
    EXPECT_NE(xyz.str().find("<w>\n0.333333 0.333333\n</w>"), std::string::npos);

    std::ostringstream nan_text;
    write_primaries_xml(color_primaries(point(std::nanf(""), 1.0f), point(), point(), point()), nan_text);
    EXPECT_NE(nan_text.str().find("<r>\n0 1\n</r>"), std::string::npos);

    // Round trip of the Rec-2020 record.
    std::ostringstream rec2020;
    write_primaries_xml(get_color_primaries(primaries::rec_2020), rec2020);
    std::istringstream back(rec2020.str());
    color_primaries read;
    read_primaries_xml(read, back);
    EXPECT_EQ(find_primaries(read), primaries::rec_2020);
}

TEST_F(colorspaces_test, chromaticities_reader_cases)
{
    // Another element: nothing read, stream put back.
    std::istringstream other("<primaries> Rec-709 </primaries>");
    color_primaries kept = get_color_primaries(primaries::rec_2020);
    read_primaries_xml(kept, other);
    EXPECT_EQ(find_primaries(kept), primaries::rec_2020);
    std::string token;
    other >> token;
    EXPECT_EQ(token, "<primaries>");

    // No white point, an unknown child in between, a point given twice.
    std::istringstream partial("<chromaticities>\n<r>\n0.1 0.2\n</r>\n<odd> 5 </odd>\n<g>\n0.3 0.4\n</g>\n"
                               "<r>\n0.5 0.6\n</r>\n<b>\n0.7 0.8\n</b>\n</chromaticities>\nafter");
    color_primaries p;
    read_primaries_xml(p, partial);
    EXPECT_EQ(p.red()[0], 0.5f);
    EXPECT_EQ(p.green()[1], 0.4f);
    EXPECT_EQ(p.blue()[0], 0.7f);
    EXPECT_EQ(p.white()[0], 0.0f);
    EXPECT_EQ(p.white()[1], 0.0f);
    partial >> token;
    EXPECT_EQ(token, "after");
    EXPECT_FALSE(logged("KREL_ASSERT"));

    // A wrong closing tag is reported and the values kept.
    std::istringstream wrong("<chromaticities> <r> 0.1 0.2 </g> </chromaticities>");
    read_primaries_xml(p, wrong);
    EXPECT_TRUE(logged("get_close_tag( tag) == closing_tag"));
    EXPECT_EQ(p.red()[1], 0.2f);

    // Cut short: the record keeps what it had.
    std::istringstream cut("<chromaticities> <r> 0.9 0.9 </r>");
    const color_primaries before = p;
    read_primaries_xml(p, cut);
    EXPECT_EQ(p.red()[0], before.red()[0]);
}

} // namespace
} // namespace krel::color_correction
