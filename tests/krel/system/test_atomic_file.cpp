#include "krel/system/atomic_file.h"
#include "tests/krel/system/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace krel::system
{
namespace
{

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t entries_in(const std::string& folder)
{
    return size_t(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

TEST(atomic_file, replaces_the_target_only_on_commit)
{
    test::temp_folder folder;
    const std::string target = folder / "show.xml";
    test::write_file(target, "previous");

    {
        atomic_file unfinished(target);
        ASSERT_TRUE(unfinished.is_open());
        ASSERT_TRUE(unfinished.write("half", 4));
    } // never committed: as if the program died mid-save
    EXPECT_EQ(read_all(target), "previous");
    EXPECT_EQ(entries_in(folder.path()), 1u); // no temporary left behind

    atomic_file file(target);
    ASSERT_NE(file.file(), nullptr);
    std::fputs("complete", file.file());
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(read_all(target), "complete");
    EXPECT_EQ(entries_in(folder.path()), 1u);
    EXPECT_FALSE(file.commit()); // once only
}

TEST(atomic_file, a_target_that_cannot_be_written_fails_cleanly)
{
    test::temp_folder folder;
    atomic_file nowhere(folder / "missing/folder/file");
    EXPECT_FALSE(nowhere.is_open());
    EXPECT_FALSE(nowhere.write("x", 1));
    EXPECT_FALSE(nowhere.commit());

    // A folder in the way of the rename: the commit fails and the temporary goes.
    std::filesystem::create_directories(folder / "taken/inner");
    atomic_file blocked(folder / "taken");
    ASSERT_TRUE(blocked.write("bytes", 5));
    EXPECT_FALSE(blocked.commit());
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken"));
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

} // namespace
} // namespace krel::system
