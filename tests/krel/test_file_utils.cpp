#include "krel/file_utils.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krel::file_utils
{
namespace
{

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class file_utils_test : public test::log_capture
{
  protected:
    test::temp_folder folder_;
    std::string at(const std::string& name) const { return folder_ / name; }
};

std::vector<std::string> names_of(const system::file_structure::ptr& root)
{
    std::vector<std::string> names;
    for (const auto& child : root->get_children())
        names.push_back(child->get_name());
    return names;
}

std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

system::file_structure::ptr make_root(const std::string& path)
{
    return std::make_shared<system::file_structure>("dir", path, true, 0, 0, "", 0, 0);
}

// While it lives, the entries of a folder cannot be removed or renamed: by
// its mode for a plain user, by the immutable flag for root.
class entries_pinned
{
  public:
    explicit entries_pinned(const std::string& folder) : folder_(folder)
    {
        chmod(folder_.c_str(), 0555);
        if (refuses_removal())
            return;
        fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~entries_pinned()
    {
        int flags = 0;
        if (immutable_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0)
            ::close(fd_);
        chmod(folder_.c_str(), 0755);
    }
    explicit operator bool() const { return immutable_ || refuses_removal(); }

  private:
    bool refuses_removal() const
    {
        const std::string probe = folder_ + "/.probe";
        if (mkdir(probe.c_str(), 0777) != 0)
            return true;
        rmdir(probe.c_str());
        return false;
    }

    std::string folder_;
    int fd_ = -1;
    bool immutable_ = false;
};

TEST_F(file_utils_test, make_directory_reports_created_existing_and_failed)
{
    const std::string path = at("new");
    const auto made = make_directory(path);
    EXPECT_EQ(made.status, make_directory_created);
    EXPECT_EQ(made.message, "");
    const auto again = make_directory(path);
    EXPECT_EQ(again.status, make_directory_exists);
    EXPECT_EQ(again.message, "make directory for path " + path + " failed path already exists");

    const auto empty = make_directory("");
    EXPECT_EQ(empty.status, make_directory_failed);
    EXPECT_EQ(empty.message, "make_directory : empty path");

    const auto missing_parent = make_directory(at("no/such"));
    EXPECT_EQ(missing_parent.status, make_directory_failed);
    EXPECT_EQ(missing_parent.message, "make directory for path " + at("no/such") + " failed path not found");

    write_file(at("file"), "x");
    const auto under_file = make_directory(at("file/sub"));
    EXPECT_EQ(under_file.status, make_directory_failed);
    EXPECT_NE(under_file.message.find("failed with error (err=267 (0x10B) Not a directory)"),
              std::string::npos)
        << under_file.message;
}

TEST_F(file_utils_test, make_directories_creates_every_missing_level_once)
{
    const std::string deeper = folder_.path() + "\\media\\new\\deeper";
    const auto created = make_directories(deeper, true);
    EXPECT_EQ(created.status, make_directory_created);
    EXPECT_TRUE(directory_exists(at("media/new/deeper")));
    const auto again = make_directories(deeper, true);
    EXPECT_EQ(again.status, make_directory_created);
    EXPECT_EQ(again.message, "");

    write_file(at("blocker"), "x");
    const auto blocked = make_directories(at("blocker/a/b"), true);
    EXPECT_EQ(blocked.status, make_directory_failed);
    EXPECT_FALSE(directory_exists(at("blocker/a/b")));

    // Not recursive: one level only.
    EXPECT_EQ(make_directories(at("x/y"), false).status, make_directory_failed);
}

TEST_F(file_utils_test, split_path_pieces)
{
    using strings = std::vector<std::string>;
    EXPECT_EQ(split_path("C:\\a\\\\b\\"), (strings{"C:", "a", "b"}));
    EXPECT_EQ(split_path("\\\\server\\share"), (strings{"/", "server", "share"}));
    EXPECT_EQ(split_path("/tmp/x"), (strings{"/", "tmp", "x"}));
    EXPECT_TRUE(split_path("").empty());
}

TEST_F(file_utils_test, existence_tests_accept_both_separators)
{
    write_file(at("d/a.txt"), "abc");
    EXPECT_TRUE(file_exists(folder_.path() + "\\d\\a.txt"));
    EXPECT_FALSE(file_exists(at("d")));
    EXPECT_TRUE(directory_exists(at("d")));
    EXPECT_FALSE(directory_exists(at("d/a.txt")));
    EXPECT_FALSE(file_exists(at("none")));
    EXPECT_FALSE(is_directory_empty(at("d")));
    write_file(at("hidden_only/.secret"), "x");
    EXPECT_TRUE(is_directory_empty(at("hidden_only")));
    EXPECT_FALSE(is_directory_empty(at("none")));
    EXPECT_EQ(system::get_parent_path("C:\\media\\clip.mov"), "C:\\media");
    EXPECT_EQ(system::get_parent_path("clip.mov"), "clip.mov");
    EXPECT_EQ(system::get_parent_path("/a/b"), "/a");
}

TEST_F(file_utils_test, copy_keeps_an_existing_target_whole_when_it_fails)
{
    write_file(at("src.bin"), "new content");
    write_file(at("dst.bin"), "old content");
    EXPECT_FALSE(copy_file(at("missing.bin"), at("dst.bin")));
    EXPECT_FALSE(copy_file(folder_.path(), at("dst.bin")));
    EXPECT_EQ(read_file(at("dst.bin")), "old content");
    EXPECT_TRUE(copy_file(at("src.bin"), at("dst.bin")));
    EXPECT_EQ(read_file(at("dst.bin")), "new content");
    // The parent of the target is made (one level).
    EXPECT_TRUE(copy_file(at("src.bin"), at("sub/copy.bin")));
    EXPECT_EQ(read_file(at("sub/copy.bin")), "new content");
    write_file(at("empty.bin"), "");
    EXPECT_TRUE(copy_file(at("empty.bin"), at("empty2.bin")));
    EXPECT_TRUE(file_exists(at("empty2.bin")));
    // No temporary file is left behind.
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder_.path()))
        count += entry.path().filename().string().find(".krel-") != std::string::npos;
    EXPECT_EQ(count, 0u);
}

TEST_F(file_utils_test, rename_never_replaces_and_move_copies_over)
{
    write_file(at("a.txt"), "A");
    write_file(at("b.txt"), "B");
    EXPECT_FALSE(rename_file(at("a.txt"), at("b.txt")));
    EXPECT_EQ(read_file(at("b.txt")), "B");
    EXPECT_TRUE(rename_file(at("a.txt"), at("c.txt")));
    EXPECT_FALSE(file_exists(at("a.txt")));

    // Moving onto an existing target copies over it and deletes the source.
    EXPECT_TRUE(move_file(at("c.txt"), at("b.txt")));
    EXPECT_EQ(read_file(at("b.txt")), "A");
    EXPECT_FALSE(file_exists(at("c.txt")));
    EXPECT_FALSE(move_file(at("c.txt"), at("d.txt")));
}

TEST_F(file_utils_test, move_directory_contents_keeps_the_tree_and_replaces_nothing)
{
    write_file(at("from/a.txt"), "a");
    write_file(at("from/sub/b.txt"), "b");
    write_file(at("from/sub/deep/c.txt"), "c");
    write_file(at("from/other/b.txt"), "other b");
    write_file(at("from/x.txt"), "new x");
    write_file(at("to/x.txt"), "old x");
    write_file(at("to/sub/existing.txt"), "e");

    EXPECT_FALSE(move_directory_contents(at("from"), at("to")));
    EXPECT_EQ(read_file(at("to/a.txt")), "a");
    EXPECT_EQ(read_file(at("to/sub/b.txt")), "b");
    EXPECT_EQ(read_file(at("to/sub/deep/c.txt")), "c");
    EXPECT_EQ(read_file(at("to/sub/existing.txt")), "e");
    EXPECT_EQ(read_file(at("to/other/b.txt")), "other b");
    // The taken name is neither replaced nor lost.
    EXPECT_EQ(read_file(at("to/x.txt")), "old x");
    EXPECT_EQ(read_file(at("from/x.txt")), "new x");
    EXPECT_TRUE(logged("is not moved"));
    EXPECT_FALSE(directory_exists(at("from/sub")));

    fs::remove(at("to/x.txt"));
    EXPECT_TRUE(move_directory_contents(at("from"), at("to")));
    EXPECT_EQ(read_file(at("to/x.txt")), "new x");
}

TEST_F(file_utils_test, remove_directory_contents_reports_what_it_cannot_do)
{
    write_file(at("tree/a.txt"), "a");
    write_file(at("tree/sub/.hidden"), "h");
    write_file(at("keep/precious.txt"), "p");
    ASSERT_EQ(symlink(at("keep").c_str(), at("tree/link").c_str()), 0);

    EXPECT_FALSE(remove_directory_contents(at("tree/sub"), false)); // not empty
    EXPECT_TRUE(remove_directory_contents(at("tree"), true));
    EXPECT_FALSE(fs::exists(at("tree")));
    // The link went, never what it pointed at.
    EXPECT_EQ(read_file(at("keep/precious.txt")), "p");

    EXPECT_FALSE(remove_directory_contents(at("missing"), true));
    EXPECT_FALSE(remove_directory_contents(at("missing"), false));
}

// Names read from the disk may hold "\" (a file written by another program):
// every recursive operation treats them as one entry of their folder, never
// as a path that leads into a sibling.
TEST_F(file_utils_test, names_holding_backslashes_stay_inside_their_folder)
{
    for (const std::string name : {"a\\b", "..\\victim", "\\..\\victim", "sub\\..\\..\\victim"})
    {
        SCOPED_TRACE(name);
        test::temp_folder case_folder(folder_.path());
        const auto in = [&](const std::string& relative) { return case_folder / relative; };
        const auto precious_is_whole = [&] { return read_file(in("victim/precious.txt")) == "p"; };
        const auto fill = [&](const std::string& tree)
        {
            write_file(in(tree + "/" + name), "mine");
            write_file(in(tree + "/.hidden_" + name), "h");
            write_file(in(tree + "/sub/a/b"), "deeper");
            fs::create_directories(in(tree + "/" + name + "_dir"));
            write_file(in(tree + "/" + name + "_dir/inner.txt"), "inner");
        };
        write_file(in("victim/precious.txt"), "p");
        fill("tree");

        auto root = make_root(in("tree"));
        list_directory(root, in("tree"), -1, 0x0B, false, true);
        EXPECT_EQ(sorted(names_of(root)), sorted({name, ".hidden_" + name, name + "_dir", "sub"}));
        for (const auto& child : root->get_children())
        {
            if (child->get_name() == name)
            {
                EXPECT_EQ(child->get_size(), 4u);
            }
            if (child->get_name() == name + "_dir")
            {
                EXPECT_EQ(names_of(child), (std::vector<std::string>{"inner.txt"}));
            }
        }

        EXPECT_TRUE(copy_directory(in("tree"), in("copy")));
        EXPECT_EQ(read_file(in("copy/" + name)), "mine");
        EXPECT_EQ(read_file(in("copy/" + name + "_dir/inner.txt")), "inner");

        ASSERT_TRUE(make_directory(in("moved")).status == make_directory_created);
        EXPECT_TRUE(move_directory_contents(in("copy"), in("moved")));
        EXPECT_EQ(read_file(in("moved/" + name)), "mine");
        EXPECT_EQ(read_file(in("moved/.hidden_" + name)), "h");
        EXPECT_EQ(read_file(in("moved/" + name + "_dir/inner.txt")), "inner");
        EXPECT_TRUE(fs::is_empty(in("copy")));

        EXPECT_TRUE(remove_directory_contents(in("tree"), true));
        EXPECT_TRUE(remove_directory_contents(in("moved"), true));
        EXPECT_FALSE(fs::exists(in("tree")));
        EXPECT_FALSE(fs::exists(in("moved")));
        EXPECT_TRUE(precious_is_whole());
        EXPECT_EQ(sorted(names_of(
                      [&]
                      {
                          auto left = make_root(case_folder.path());
                          list_directory(left, case_folder.path(), 1, 0x0B, false, true);
                          return left;
                      }())),
                  (std::vector<std::string>{"copy", "victim"}));
    }
}

// A caller deletes the source once the move reports success: nothing may be
// left behind then, and anything left behind is reported.
TEST_F(file_utils_test, move_directory_contents_moves_every_entry_or_reports_failure)
{
    write_file(at("from/.hidden"), "h");
    write_file(at("from/.config/settings"), "s");
    ASSERT_EQ(mkfifo(at("from/pipe").c_str(), 0600), 0); // a "system" entry
    ASSERT_EQ(mkdir(at("to").c_str(), 0777), 0);
    EXPECT_TRUE(move_directory_contents(at("from"), at("to")));
    EXPECT_TRUE(fs::is_empty(at("from")));
    EXPECT_EQ(read_file(at("to/.hidden")), "h");
    EXPECT_EQ(read_file(at("to/.config/settings")), "s");
    EXPECT_TRUE(fs::is_fifo(at("to/pipe")));

    // A source that cannot be listed moved nothing.
    EXPECT_FALSE(move_directory_contents(at("missing"), at("to")));
    EXPECT_TRUE(logged("cannot list"));

    // A merged folder whose emptied source cannot be removed is a failure:
    // the source folder keeps a file that cannot leave it.
    write_file(at("from2/sub/a.txt"), "a");
    write_file(at("to2/sub/a.txt"), "taken");
    EXPECT_FALSE(move_directory_contents(at("from2"), at("to2")));
    EXPECT_EQ(read_file(at("from2/sub/a.txt")), "a");

    // A merged folder that cannot be removed once emptied is a failure too.
    write_file(at("from3/sub/b.txt"), "b");
    fs::create_directories(at("to3/sub"));
    const entries_pinned pinned(at("from3"));
    if (!pinned)
        GTEST_SKIP() << "this process may remove anything";
    EXPECT_FALSE(move_directory_contents(at("from3"), at("to3")));
    EXPECT_TRUE(logged("cannot remove"));
    EXPECT_EQ(read_file(at("to3/sub/b.txt")), "b");
}

TEST_F(file_utils_test, copy_directory_copies_the_tree)
{
    write_file(at("src/a.txt"), "a");
    write_file(at("src/s/b.txt"), "b");
    EXPECT_TRUE(copy_directory(at("src"), at("dst")));
    EXPECT_EQ(read_file(at("dst/s/b.txt")), "b");
    // Into an existing folder the copy happens and the result says the folder existed.
    write_file(at("src/c.txt"), "c");
    EXPECT_FALSE(copy_directory(at("src"), at("dst")));
    EXPECT_EQ(read_file(at("dst/c.txt")), "c");
}

TEST_F(file_utils_test, listing_by_kind_depth_and_flatness)
{
    write_file(at("a/b/c.txt"), "ccc");
    write_file(at("a/top.mov"), "12345");
    write_file(at("a/.hidden.txt"), "h");
    write_file(at("a/noext"), "");

    auto dirs = make_root(at("a"));
    list_directory(dirs, at("a"), 1, list_kind_directory, false, false);
    EXPECT_EQ(names_of(dirs), (std::vector<std::string>{"b"}));
    EXPECT_EQ(dirs->get_children()[0]->child_count(), 0u); // depth 1 stops there

    auto tree = make_root(at("a"));
    list_directory(tree, at("a"), -1, 0x0B, false, false);
    EXPECT_EQ(sorted(names_of(tree)), (std::vector<std::string>{"b", "noext", "top.mov"}));
    EXPECT_EQ(tree->count_descendants(), 4u);
    EXPECT_EQ(tree->count_directories(), 1u);
    for (const auto& child : tree->get_children())
    {
        if (child->get_name() == "top.mov")
        {
            EXPECT_EQ(child->get_type_name(), "MOV File");
            EXPECT_EQ(child->get_size(), 5u);
            EXPECT_EQ(child->get_path(), at("a"));
            EXPECT_EQ(child->get_full_path(), at("a/top.mov"));
        }
        if (child->get_name() == "noext")
        {
            EXPECT_EQ(child->get_type_name(), "File");
        }
        if (child->get_name() == "b")
        {
            EXPECT_EQ(child->get_type_name(), "File folder");
            EXPECT_EQ(child->get_full_path(), at("a/b"));
            EXPECT_EQ(names_of(child), (std::vector<std::string>{"c.txt"}));
        }
    }

    // Flat: each directory comes after its own contents.
    auto flat = make_root(at("a"));
    list_directory(flat, at("a"), -1, 0x0B, true, false);
    const auto flat_names = names_of(flat);
    const auto c = std::find(flat_names.begin(), flat_names.end(), "c.txt");
    const auto b = std::find(flat_names.begin(), flat_names.end(), "b");
    ASSERT_NE(c, flat_names.end());
    EXPECT_LT(c, b);

    auto with_hidden = make_root(at("a"));
    list_directory(with_hidden, at("a"), 1, 0x0B, false, true);
    EXPECT_EQ(with_hidden->child_count(), 4u);

    auto nothing = make_root(at("a"));
    list_directory(nothing, at("a"), 0, 0x0B, false, false);
    list_directory(nullptr, at("a"), 1, 0x0B, false, false);
    EXPECT_EQ(nothing->child_count(), 0u);
}

TEST_F(file_utils_test, listing_a_missing_folder_prints_no_files_found)
{
    auto root = make_root(at("missing"));
    testing::internal::CaptureStdout();
    list_directory(root, at("missing"), 1, 0x0B, false, false);
    list_directory(root, "\\\\server", 1, 0x0B, false, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No files found\nNo files found\n");
    EXPECT_FALSE(is_server_path("\\\\server"));

    write_file(at("empty/.x"), "");
    testing::internal::CaptureStdout();
    list_directory(root, at("empty"), 1, 0x0B, false, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(file_utils_test, single_entries_and_their_times)
{
    write_file(at("d/clip.mov"), "123456");
    const std::string file = folder_.path() + "\\d\\clip.mov";
    system::file_structure::ptr entry;
    ASSERT_TRUE(get_file_structure(file, entry));
    EXPECT_EQ(entry->get_name(), "clip.mov");
    EXPECT_EQ(entry->get_path(), folder_.path() + "\\d");
    EXPECT_FALSE(entry->is_directory());
    EXPECT_EQ(entry->get_type_name(), "file");
    EXPECT_EQ(get_file_size(file), 6u);

    ASSERT_TRUE(get_file_structure(at("d"), entry));
    EXPECT_TRUE(entry->is_directory());
    EXPECT_EQ(entry->get_name(), "d");
    EXPECT_EQ(entry->get_path(), at("d"));
    EXPECT_EQ(entry->get_type_name(), "File folder");
    EXPECT_EQ(get_file_size(at("d")), 0u);

    const auto before = entry;
    EXPECT_FALSE(get_file_structure(at("none"), entry));
    EXPECT_EQ(entry, before);
    EXPECT_EQ(get_file_size(at("none")), 0u);
    // Only a readable regular file has a size; a pipe neither blocks nor counts.
    ASSERT_EQ(mkfifo(at("d/pipe").c_str(), 0600), 0);
    EXPECT_EQ(get_file_size(at("d/pipe")), 0u);
    EXPECT_EQ(get_write_file_time(at("none")), 0u);
    EXPECT_EQ(get_creation_time(at("none")), timing::date_time());

    // A known modification time comes back as local calendar time.
    const time_t stamp = 1'700'000'000; // 2023-11-14 22:13:20 UTC
    const timespec times[2] = {{stamp, 0}, {stamp, 500'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, at("d/clip.mov").c_str(), times, 0), 0);
    const uint64_t file_time = get_write_file_time(file);
    EXPECT_EQ(file_time, 116444736000000000ull + uint64_t(stamp) * 10'000'000 + 5'000'000);
    std::tm local{};
    localtime_r(&stamp, &local);
    const timing::date_time when = file_time_to_date_time(file_time);
    EXPECT_EQ(when.year_, local.tm_year + 1900);
    EXPECT_EQ(when.month_, local.tm_mon + 1);
    EXPECT_EQ(when.day_, local.tm_mday);
    EXPECT_EQ(when.hour_, local.tm_hour);
    EXPECT_EQ(when.minute_, 13);
    EXPECT_EQ(when.second_, 20);
    EXPECT_EQ(when.milliseconds_, 500);
    system::file_structure::ptr clip;
    ASSERT_TRUE(get_file_structure(file, clip));
    EXPECT_EQ(get_entry_time(*clip), when);
}

TEST_F(file_utils_test, open_file_and_change_directory)
{
    FILE* out = open_file(at("f.bin"), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("xyz", out);
    std::fclose(out);
    FILE* in = open_file(folder_.path() + "\\f.bin", "rb");
    ASSERT_NE(in, nullptr);
    std::fclose(in);
    EXPECT_EQ(open_file(at("none"), "rb"), nullptr);

    const std::string previous = get_current_directory();
    ASSERT_TRUE(change_directory(folder_.path()));
    EXPECT_EQ(fs::canonical(get_current_directory()), fs::canonical(folder_.path()));
    EXPECT_TRUE(file_exists("f.bin"));
    EXPECT_TRUE(change_directory(previous));
    EXPECT_FALSE(change_directory(at("none")));
    EXPECT_EQ(get_volume_label(at("none")), "");
}

} // namespace
} // namespace krel::file_utils
