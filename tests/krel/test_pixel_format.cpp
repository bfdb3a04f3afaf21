// The display names of the video pixel formats.
#include "krel/pixel_format.h"

#include <gtest/gtest.h>

namespace krel
{
namespace
{

TEST(pixel_format, names_of_the_decoders_table_and_a_dash_for_the_rest)
{
    const std::pair<int32_t, const char*> named[] = {
        {0, "Auto"},    {1, "BGR"},    {2, "YV12"},   {3, "UYVY"},   {4, "YUYV"},    {5, "YVYU"},
        {6, "YUY2"},    {7, "YVU9"},   {8, "BGRA"},   {9, "RGB"},    {10, "YA14"},   {11, "UYVYT"},
        {12, "RGBA"},   {13, "ARGB"},  {16, "YA16"},  {17, "UYVA"},  {30, "BGRA64"}, {31, "ARGB64"},
        {32, "BGR48"},  {33, "P016"},  {34, "BGR32"}, {35, "RGB32"}, {36, "V210"},   {37, "RGBA64F"},
        {38, "RGB48F"}, {39, "YA16F"}, {40, "RGB30"},
    };
    for (const auto& [format, name] : named)
        EXPECT_EQ(get_pixel_format_name(format), name) << format;
    for (const int32_t format : {-1, 14, 15, 18, 24, 29, 41, 1000})
        EXPECT_EQ(get_pixel_format_name(format), "-") << format;
    EXPECT_EQ(pixel_format_RGB30, 40);
    EXPECT_EQ(pixel_format_UYVY_709, 15);
}

} // namespace
} // namespace krel
