// Finding image sequences in a directory: names, digit counts, extensions,
// gaps, files that belong to none, and the order of the result.
#include "krel/system/sequence_info.h"
#include "tests/krel/system/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace krel::system
{
namespace
{

TEST(list_sequences_test, files_group_by_name_digits_and_extension)
{
    test::temp_folder folder;
    for (const char* name :
         {"shot_0001.png", "shot_0002.png", "shot_0004.png", "shot_0005.png", "shot_07.png", "other-012.jpg",
          "other-013.jpg", "plate.0100.TIF", "plate.0101.TIF", "0001.png", "noframe.png", "readme.txt",
          "clip_0001.mov", "sub/deeper_0001.png", "huge_12345678901234567890.png"})
        test::write_file(folder / name, "x");
    std::filesystem::create_directories(folder / "dir_0001.png");

    const std::vector<sequence_info> found = list_sequences(folder.path());
    struct expected
    {
        const char* base;
        const char* extension;
        uint64_t digits, start, length;
        const char* seq_name;
    };
    const expected want[] = {
        {"other-", ".jpg", 3, 12, 2, "other.seq"},
        {"plate.", ".TIF", 4, 100, 2, "plate.seq"},
        {"shot_", ".png", 2, 7, 1, "shot.seq"},
        {"shot_", ".png", 4, 1, 5, "shot.seq"}, // 3 is missing: it still counts
    };
    ASSERT_EQ(found.size(), std::size(want));
    for (size_t i = 0; i < found.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(found[i].is_valid());
        EXPECT_EQ(found[i].directory_, folder.path());
        EXPECT_EQ(found[i].base_name_, want[i].base);
        EXPECT_EQ(found[i].extension_, want[i].extension);
        EXPECT_EQ(found[i].num_digits_, want[i].digits);
        EXPECT_EQ(found[i].sequence_start_, want[i].start);
        EXPECT_EQ(found[i].sequence_length_, want[i].length);
        EXPECT_EQ(found[i].get_seq_file_name(), want[i].seq_name);
    }
    EXPECT_EQ(found[3].get_frame_path(3), folder / "shot_0004.png");
    EXPECT_EQ(found[1].get_frame_path(1), folder / "plate.0101.TIF");

    EXPECT_TRUE(list_sequences(folder / "missing").empty());
    EXPECT_TRUE(list_sequences(folder / "readme.txt").empty());
}

} // namespace
} // namespace krel::system
