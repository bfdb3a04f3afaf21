// File types and media kinds: every row of the table both ways, the lookup
// rules, and the one-time build under racing first calls.
#include "krel/media/media_file_type.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace krel::media
{
namespace
{

struct row
{
    int32_t code;
    std::vector<const char*> extensions;
    const char* reverse;
    int32_t kind;
    bool convertible;
};

const std::vector<row>& table()
{
    static const std::vector<row> rows = {
        {1, {".vci"}, ".vci", 2, false},
        {2, {}, "", 2, false},
        {3, {".mov"}, ".mov", 2, true},
        {4, {".avi"}, ".avi", 2, true},
        {5, {".mp4"}, ".mp4", 2, true},
        {6, {".m4v"}, ".m4v", 2, true},
        {7, {".mpg"}, ".mpg", 2, true},
        {8, {".m2v"}, ".m2v", 2, true},
        {9, {".mkv"}, ".mkv", 2, true},
        {10, {".wmv"}, ".wmv", 2, true},
        {11, {".ts"}, ".ts", 2, true},
        {13, {}, "", 1, true},
        {14, {".jpg", ".jpeg"}, ".jpg", 1, true},
        {15, {".png"}, ".png", 1, true},
        {16, {".tga"}, ".tga", 1, true},
        {17, {".tif", ".tiff"}, ".tiff", 1, true},
        {19, {}, "", 4, true},
        {21, {}, ".aci", 3, false},
        {22, {".mp3"}, ".mp3", 3, true},
        {23, {".m4a"}, ".m4a", 3, true},
        {24, {".aiff", ".aif"}, ".aiff", 3, true},
        {25, {".wav"}, ".wav", 3, true},
        {27, {".obj"}, ".obj", 5, false},
        {28, {".fbx"}, ".fbx", 5, false},
        {29, {".xsi"}, ".xsi", 5, false},
        {30, {".3ds"}, ".3ds", 5, false},
        {31, {".dxf"}, ".dxf", 5, false},
        {32, {".blend"}, ".blend", 5, false},
        {34, {".apk"}, ".apk", 8, false},
        {36, {".edl"}, ".edl", 9, false},
        {38, {}, "", 7, false},
    };
    return rows;
}

TEST(media_file_type_test, every_row_of_the_table)
{
    for (const row& r : table())
    {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(get_extension_of_file_type(r.code), r.reverse);
        EXPECT_EQ(get_media_kind_of_file_type(r.code), r.kind);
        for (const char* extension : r.extensions)
        {
            EXPECT_EQ(get_file_type(extension), r.code) << extension;
            EXPECT_EQ(get_media_kind_of_file(extension), r.kind) << extension;
            EXPECT_EQ(is_convertible_file_type(extension), r.convertible) << extension;
        }
    }
    for (int32_t code : {-5, -1, 0, 12, 18, 20, 26, 33, 35, 37, 39, 1000})
    {
        EXPECT_EQ(get_extension_of_file_type(code), "") << code;
        EXPECT_EQ(get_media_kind_of_file_type(code), -1) << code;
    }
}

TEST(media_file_type_test, lookup_rules)
{
    const std::pair<const char*, int32_t> cases[] = {
        {".MOV", 3},  {".Tiff", 17}, {".JPEG", 14}, {"mov", -1}, {"clip.mov", -1},
        {".aci", -1}, {".txt", -1},  {"", -1},      {".", -1},   {".mov ", -1},
    };
    for (const auto& [extension, code] : cases)
        EXPECT_EQ(get_file_type(extension), code) << "'" << extension << "'";
    EXPECT_EQ(get_extension_of_file_type(21), ".aci");
    EXPECT_EQ(get_extension_of_file_type(14), ".jpg");
    EXPECT_EQ(get_extension_of_file_type(24), ".aiff");
    EXPECT_EQ(get_media_kind_of_file(".txt"), -1);
    EXPECT_FALSE(is_convertible_file_type(".txt"));
    EXPECT_FALSE(is_convertible_file_type(".vci"));
    EXPECT_TRUE(is_convertible_file_type(".PNG"));
    EXPECT_FALSE(is_convertible_file_type(".blend"));
}

TEST(media_file_type_test, first_calls_from_racing_threads_agree)
{
    // Each thread makes its first call of every function at the same moment.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [&]
            {
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                for (int n = 0; n < 200; ++n)
                {
                    wrong += get_file_type(".Mp4") != 5;
                    wrong += get_extension_of_file_type(17) != ".tiff";
                    wrong += !is_convertible_file_type(".wav");
                }
            });
    while (ready.load() < 8)
        std::this_thread::yield();
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace krel::media
