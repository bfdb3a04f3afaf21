// Names in the video container's information file: type names and codes,
// named colour primaries.
#include "krel/video/vci_info.h"
#include "krel/video/vci_info_keys.h"

#include <gtest/gtest.h>

namespace krel::video
{
namespace
{

TEST(vci_info_keys, type_names_and_codes_go_both_ways_and_others_are_unknown)
{
    struct row
    {
        int32_t code;
        std::string_view name;
    };
    for (const row& r : {row{1, "uncompressed"}, row{2, "h264"}, row{3, "h264_alpha"}, row{6, "aci"}})
    {
        EXPECT_EQ(vci_type_name(r.code), r.name);
        EXPECT_EQ(vci_type_code(r.name), r.code);
    }
    for (const int32_t code : {0, 4, 5, 7, 9, -1})
        EXPECT_EQ(vci_type_name(code), "unknown") << code;
    EXPECT_EQ(vci_type_code("unknown"), std::nullopt);
    EXPECT_EQ(vci_type_code("H264"), std::nullopt) << "names are compared exactly";
    EXPECT_EQ(vci_type_name(vci_info().vci_type), "uncompressed");
}

TEST(vci_info_keys, named_primaries_by_value_and_by_name)
{
    using color_correction::primaries;
    EXPECT_EQ(primaries_name(primaries::rec_709), "Rec-709");
    EXPECT_EQ(primaries_name(primaries::adobe_rgb), "AdobeRGB");
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(primaries_from_name(primaries_name(primaries(i))), primaries(i)) << i;
    EXPECT_EQ(primaries_name(primaries::unknown), "");
    EXPECT_EQ(primaries_name(primaries(10)), "");
    EXPECT_EQ(primaries_from_name("rec-709"), std::nullopt);
    EXPECT_EQ(primaries_from_name(""), std::nullopt);
}

} // namespace
} // namespace krel::video
