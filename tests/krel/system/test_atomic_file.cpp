#include "krel/system/atomic_file.h"
#include "tests/krel/system/temp_folder.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    return size_t(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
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

TEST(atomic_file, a_replace_keeps_the_previous_bytes_aside_until_the_new_file_stands)
{
    test::temp_folder folder;
    const std::string target = folder / "show.ovd";
    const std::string temporary = folder / "show.tmp.ovd";
    test::write_file(target, "previous");
    {
        atomic_file file(target, temporary);
        ASSERT_TRUE(file.write("next", 4));
        ASSERT_TRUE(file.finish());
    }
    // Finished, not yet in place: the temporary stays for the replace.
    EXPECT_EQ(read_all(temporary), "next");
    EXPECT_EQ(read_all(target), "previous");
    std::string backup;
    EXPECT_EQ(replace_file(temporary, target, &backup), replace_result::replaced);
    EXPECT_EQ(read_all(target), "next");
    EXPECT_EQ(std::filesystem::path(backup).parent_path().string(), folder.path());
    EXPECT_EQ(std::filesystem::path(backup).filename().string().size(), 4u);
    EXPECT_EQ(entries_in(folder.path()), 1u); // the backup went once the new file stood

    EXPECT_EQ(replace_file(temporary, target, &backup), replace_result::no_temporary);
    EXPECT_TRUE(backup.empty());
    // A rename that fails (a folder in the way) leaves the target and no backup.
    std::filesystem::create_directories(folder / "taken/inner");
    test::write_file(temporary, "newer");
    EXPECT_EQ(replace_file(temporary, folder / "taken", &backup), replace_result::failed);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken/inner"));
    EXPECT_EQ(entries_in(folder.path()), 3u);
}

TEST(atomic_file, a_file_kept_aside_never_replaces_another)
{
    for (const bool may_link : {true, false})
    {
        test::temp_folder folder;
        const std::string file = folder / "show.ovd";
        test::write_file(file, "project");
        test::write_file(folder / "AAAA", "someone else's");
        std::vector<std::string> names{"AAAA", "BBBB"};
        size_t next = 0;
        const std::string kept = keep_aside(file, may_link, [&] { return names[next++]; });
        EXPECT_EQ(kept, folder / "BBBB");
        EXPECT_EQ(read_all(folder / "AAAA"), "someone else's");
        EXPECT_EQ(read_all(folder / "BBBB"), "project");
        EXPECT_EQ(read_all(file), "project");

        // Every name taken, or nothing to keep: nothing is made and nothing is lost.
        EXPECT_EQ(keep_aside(file, may_link, [] { return std::string("AAAA"); }), "");
        EXPECT_EQ(keep_aside(file, may_link, [] { return std::string(); }), "");
        EXPECT_EQ(read_all(folder / "AAAA"), "someone else's");
        EXPECT_EQ(keep_aside(folder / "none.ovd", may_link), "");
        // The default names are fresh ones beside the file.
        const std::string random = keep_aside(file, may_link);
        ASSERT_FALSE(random.empty());
        EXPECT_EQ(std::filesystem::path(random).parent_path().string(), folder.path());
        EXPECT_EQ(read_all(random), "project");
        // A copy keeps its bytes when the file is later written in place.
        test::write_file(file, "changed");
        EXPECT_EQ(read_all(kept), may_link ? "changed" : "project");
    }
}

// Saves run while other threads create files (the log writer, the registry):
// reading the creation mask must never leave it at 0 for them.
TEST(atomic_file, saves_never_open_the_creation_mask_to_other_threads)
{
    test::temp_folder folder("/dev/shm"); // many small saves: memory is quicker than a disk
    const mode_t start_mask = umask(022);
    {
        atomic_file file(folder / "first");
        ASSERT_TRUE(file.commit());
        struct stat st
        {
        };
        ASSERT_EQ(stat((folder / "first").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~start_mask); // as a file made the usual way
    }

    std::atomic<bool> saving{true};
    std::atomic<int> world_writable{0};
    std::thread creator(
        [&]
        {
            const std::string path = folder / "created";
            while (saving)
            {
                const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
                struct stat st
                {
                };
                if (fd >= 0 && fstat(fd, &st) == 0 && (st.st_mode & 0002) != 0)
                    ++world_writable;
                if (fd >= 0)
                    ::close(fd);
                ::unlink(path.c_str());
            }
        });
    for (int i = 0; i < 3000; ++i)
        atomic_file(folder / "saved").discard();
    saving = false;
    creator.join();
    umask(start_mask);
    EXPECT_EQ(world_writable.load(), 0);
}

} // namespace
} // namespace krel::system
