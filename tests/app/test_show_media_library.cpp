#include "app/orvane_model.h"
#include "app/show_media_library.h"
#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/media/media_item.h"
#include "krel/media/media_library.h"
#include "krel/media/media_system.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace krel
{
namespace
{

media::media library_item(const std::string& name, uint32_t directory_id, int64_t frames)
{
    media::media item;
    item.set_property(media::media::name, name);
    item.set_property(media::media::directory, directory_id);
    item.set_property(media::media::extension, file_utils::get_extension(name));
    timing::time duration;
    duration.set_frame_rate(25000);
    duration.set_frame(frames);
    item.set_property(media::media::duration, duration);
    return item;
}

TEST(show_media_library, clips_find_their_files_in_the_project_library)
{
    const std::string folder = (std::filesystem::temp_directory_path() / "velkran_show_media").string();
    const uint32_t directory_id = directory_manager::instance()->add_directory(folder);
    media::media_library library;
    library.add_media(library_item("Velkran_Test_Clip.mp4", directory_id, 250));
    show_media_library shown(library);

    // Names are case-insensitive; the path is one this platform opens.
    const show::media_item found = shown.find_media("velkran_test_clip.mp4");
    EXPECT_EQ(found.kind, 2);
    EXPECT_EQ(found.name, "Velkran_Test_Clip.mp4");
    EXPECT_EQ(found.full_path, file_utils::make_path(folder, "Velkran_Test_Clip.mp4"));
    EXPECT_EQ(found.extension, ".mp4");
    EXPECT_EQ(found.duration.get_frame(), 250);
    EXPECT_TRUE(shown.is_available("velkran_test_clip.mp4"));

    // A name the library does not hold is no media at all.
    EXPECT_EQ(shown.find_media("missing.mp4").kind, -1);
    EXPECT_EQ(shown.find_media("").kind, -1);
    EXPECT_FALSE(shown.is_available("missing.mp4"));

    shown.add_file_use("velkran_test_clip.mp4");
    EXPECT_EQ(library.get_media_use_count("Velkran_Test_Clip.mp4"), 1);
    shown.release_file_use("velkran_test_clip.mp4");
    EXPECT_EQ(library.get_media_use_count("Velkran_Test_Clip.mp4"), 0);
}

TEST(show_media_library, a_file_being_changed_is_reserved_for_the_show)
{
    media::media_library library;
    library.add_media(library_item("clip.mp4", 0, 100));
    show_media_library shown(library);
    std::vector<std::string> reserved;
    const auto token = shown.media_reserved.connect([&](const std::string& name) { reserved.push_back(name); });

    shown.add_file_use("clip.mp4");
    const std::function<void()> end_change = library.begin_media_change("clip.mp4");
    EXPECT_TRUE(shown.is_reserved("clip.mp4"));
    EXPECT_EQ(reserved, std::vector<std::string>{"clip.mp4"});
    end_change();
    EXPECT_FALSE(shown.is_reserved("clip.mp4"));
}

TEST(show_media_library, the_show_plays_from_the_library_of_the_project_in_use)
{
    {
        orvane_model model;
        model.get_project().get_media_system().get_library().add_media(library_item("first.mp4", 0, 50));
        ASSERT_NE(show::show_services::media_library(), nullptr);
        EXPECT_EQ(show::show_services::media_library()->find_media("first.mp4").kind, 2);

        // A new project's clips never find the old project's media.
        model.new_project();
        ASSERT_NE(show::show_services::media_library(), nullptr);
        EXPECT_EQ(show::show_services::media_library()->find_media("first.mp4").kind, -1);
        model.get_project().get_media_system().get_library().add_media(library_item("second.mp4", 0, 50));
        EXPECT_EQ(show::show_services::media_library()->find_media("second.mp4").kind, 2);
    }
    // The library goes with the program's model: nothing is left to call.
    EXPECT_EQ(show::show_services::media_library(), nullptr);
}

} // namespace
} // namespace krel
