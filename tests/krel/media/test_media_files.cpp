// Media files on disk: their removal with the data and sound files that
// belong to them, refused names, and the watch-folder import's choices.
#include "krel/directory_manager.h"
#include "krel/media/media_event_handler.h"
#include "krel/media/media_library.h"
#include "krel/media/media_system_preferences.h"
#include "krel/media/media_utils.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace krel::media
{
namespace
{

namespace fs = std::filesystem;

// The items of a media directory registered under an id of its own.
class media_files_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        fs::create_directories(media_dir);
        directory_manager::instance()->set_directory(directory_id, media_dir);
    }
    media item(const std::string& name)
    {
        media m;
        m.set_property<std::string>(media::name, name);
        m.set_property(media::directory, directory_id);
        const auto dot = name.rfind('.');
        if (dot != std::string::npos)
            m.set_property<std::string>(media::extension, name.substr(dot));
        return m;
    }
    void touch(const std::string& name, const std::string& content = "x")
    {
        test::write_file(media_dir + "/" + name, content);
    }
    bool exists(const std::string& name) const { return fs::exists(media_dir + "/" + name); }

    static constexpr uint32_t directory_id = 977;
    test::temp_folder root;
    std::string media_dir = root / "media";
};

TEST_F(media_files_test, a_vci_goes_with_its_announced_data_files_and_its_sound)
{
    touch("clip.vci", "<vci>\n<vcd_count>\n3\n</vcd_count>\n</vci>\n");
    for (const char* n : {"clip0.vcd", "clip1.vcd", "clip2.vcd", "clip3.vcd", "clip.aci", "clip.acd"})
        touch(n);
    EXPECT_TRUE(delete_media_files(item("clip.vci")));
    for (const char* n : {"clip.vci", "clip0.vcd", "clip1.vcd", "clip2.vcd", "clip.aci", "clip.acd"})
        EXPECT_FALSE(exists(n)) << n;
    EXPECT_TRUE(exists("clip3.vcd")) << "beyond the count";

    touch("plain.vci", "<vci>\n</vci>\n");
    touch("plain0.vcd");
    touch("plain1.vcd");
    EXPECT_TRUE(delete_media_files(item("plain.vci")));
    EXPECT_FALSE(exists("plain0.vcd"));
    EXPECT_TRUE(exists("plain1.vcd")) << "without a count, one data file";

    touch("gone0.vcd");
    EXPECT_FALSE(delete_media_files(item("gone.vci")));
    EXPECT_TRUE(exists("gone0.vcd")) << "nothing else is touched";

    touch("bad.vci", "<vcd_count>\n2\n</wrong>\n");
    touch("bad0.vcd");
    touch("bad1.vcd");
    EXPECT_TRUE(delete_media_files(item("bad.vci")));
    EXPECT_TRUE(logged("token == \"</vcd_count>\""));
    EXPECT_FALSE(exists("bad1.vcd"));
}

TEST_F(media_files_test, single_files_and_sequence_folders)
{
    touch("a.png");
    EXPECT_TRUE(delete_media_files(item("a.png")));
    EXPECT_FALSE(exists("a.png"));
    EXPECT_TRUE(delete_media_files(item("missing.mov"))) << "a missing file is no error";

    touch("frames/f0001.png");
    touch("frames/f0002.png");
    media sequence = item("frames");
    sequence.create_property(media::file_sequence);
    EXPECT_TRUE(delete_media_files(sequence));
    EXPECT_FALSE(exists("frames"));
    EXPECT_TRUE(fs::exists(media_dir)) << "the media directory stays";
}

TEST_F(media_files_test, names_that_leave_the_media_directory_are_refused)
{
    test::write_file(root / "outside.png", "keep");
    touch("inner/keep.png");
    for (const char* name :
         {"../outside.png", "..", ".", "", "inner/keep.png", "inner\\keep.png", "a..b.png"})
    {
        media m = item(name);
        m.create_property(media::file_sequence); // an image sequence named so
        EXPECT_FALSE(delete_media_files(m)) << "'" << name << "'";
    }
    EXPECT_TRUE(fs::exists(root / "outside.png"));
    EXPECT_TRUE(exists("inner/keep.png"));
    EXPECT_TRUE(fs::exists(media_dir));
    EXPECT_TRUE(logged("refused to delete"));
}

TEST(media_utils, upper_case_copy)
{
    EXPECT_EQ(string_utils::to_upper_copy("png-x1"), "PNG-X1");
}

TEST(watch_folder, imports_new_and_newer_files_by_the_conflict_rule)
{
    media_library library;
    media known;
    known.set_property<std::string>(media::name, "known.png");
    known.set_property(media::modification_date, timing::date_time(2025, 1, 1));
    library.add_media(known);
    media_system_preferences preferences;
    const auto entry = [](const std::string& name, const timing::date_time& date, bool folder = false) {
        return watch_folder_entry{name, date, folder};
    };
    const std::vector<watch_folder_entry> listing = {entry("new.mov", timing::date_time(2024, 1, 1)),
                                                     entry("known.png", timing::date_time(2025, 6, 1)),
                                                     entry("notes.txt", timing::date_time(2025, 6, 1)),
                                                     entry("sub", timing::date_time(2025, 6, 1), true),
                                                     entry("../escape.png", timing::date_time(2025, 6, 1)),
                                                     entry("a/b.png", timing::date_time(2025, 6, 1))};
    EXPECT_EQ(media_event_handler::choose_watch_imports(library, preferences, listing),
              (std::vector<std::string>{"new.mov", "known.png"}));
    preferences.watch_folder.conflict_preference = conflict_keep_existing;
    EXPECT_EQ(media_event_handler::choose_watch_imports(library, preferences, listing),
              std::vector<std::string>{"new.mov"});
    preferences.watch_folder.conflict_preference = conflict_overwrite;
    const std::vector<watch_folder_entry> older = {entry("known.png", timing::date_time(2024, 6, 1))};
    EXPECT_TRUE(media_event_handler::choose_watch_imports(library, preferences, older).empty());
}

} // namespace
} // namespace krel::media
