// The library refresh over a media directory of files made by ffmpeg: one
// item per media with the properties ffprobe reports for the same file,
// unknown files left out, thumbnails from the decoders' first pictures, and
// the watch-folder import end to end.
#include "krel/directory_manager.h"
#include "krel/media/media_info.h"
#include "krel/media/media_system.h"
#include "krel/threading/main_thread_dispatcher.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixtures.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace krel::media
{
namespace
{

namespace fs = std::filesystem;

// ffprobe's key=value lines for the first video or audio stream and the
// container's duration.
std::map<std::string, std::string> probe(const std::string& path, const std::string& stream,
                                         const std::string& scratch)
{
    test::run("ffprobe -v error -select_streams " + stream +
              ":0 -count_frames -show_entries stream=width,height,r_frame_rate,nb_read_frames,codec_name,"
              "sample_rate,channels -show_entries format=duration -of default=nw=1 '" +
              path + "' > '" + scratch + "' 2>/dev/null");
    std::map<std::string, std::string> values;
    std::istringstream lines(test::read_file(scratch));
    std::string line;
    while (std::getline(lines, line))
        if (const auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

double fraction(const std::string& text)
{
    const auto slash = text.find('/');
    if (slash == std::string::npos)
        return std::stod(text);
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// ffmpeg's first picture of a file as RGB bytes scaled as the thumbnails are.
picture_rgb8 ffmpeg_thumbnail(const std::string& path, int32_t width, int32_t height,
                              const std::string& scratch)
{
    picture_rgb8 picture;
    if (!test::ffmpeg("-i '" + path +
                      "' -frames:v 1 -sws_flags bicubic+accurate_rnd+full_chroma_int "
                      "-f rawvideo -pix_fmt rgb24 '" +
                      scratch + "'"))
        return picture;
    const std::string bytes = test::read_file(scratch);
    if (bytes.size() != size_t(width) * size_t(height) * 3 || !picture.reset(width, height))
        return picture_rgb8();
    std::memcpy(picture.get_data(), bytes.data(), bytes.size());
    picture.resize(thumbnail_size, thumbnail_size);
    return picture;
}

double mean_difference(const picture_rgb8& a, const picture_rgb8& b)
{
    if (a.get_data_size() != b.get_data_size() || !a.has_data() || !b.has_data())
        return 256;
    double sum = 0;
    for (int32_t i = 0; i < a.get_data_size(); ++i)
        sum += std::abs(int(a.get_data()[i]) - int(b.get_data()[i]));
    return sum / a.get_data_size();
}

int max_difference(const picture_rgb8& a, const picture_rgb8& b)
{
    if (a.get_width() != b.get_width() || a.get_height() != b.get_height() || !a.has_data() || !b.has_data())
        return 256;
    int worst = 0;
    for (int32_t i = 0; i < a.get_data_size(); ++i)
        worst = std::max(worst, std::abs(int(a.get_data()[i]) - int(b.get_data()[i])));
    return worst;
}

class media_refresh_test : public test::log_capture
{
  protected:
    static void SetUpTestSuite()
    {
        folder_ = new test::temp_folder();
        const std::string dir = media_dir();
        fs::create_directories(dir + "/frames");
        const auto make = [&](const std::string& name, const std::string& options)
        { EXPECT_TRUE(test::ffmpeg(options + " '" + dir + "/" + name + "'")) << name; };
        make("h264.mp4", "-f lavfi -i testsrc2=size=160x90:rate=30000/1001 -f lavfi -i sine=frequency=440:"
                         "sample_rate=48000 -ac 2 -t 0.4 -c:v libx264 -pix_fmt yuv420p -colorspace bt709 "
                         "-color_primaries bt709 -color_trc bt709 -c:a aac -shortest");
        make("prores.mov",
             "-f lavfi -i testsrc2=size=96x54:rate=25 -frames:v 10 -c:v prores_ks -profile:v 3");
        make("still.png", "-f lavfi -i testsrc2=size=64x48 -frames:v 1");
        make("still.tga", "-f lavfi -i testsrc2=size=40x30 -frames:v 1 -pix_fmt bgr24");
        make("tone.wav", "-f lavfi -i sine=frequency=300:sample_rate=48000 -ac 2 -t 1");
        make("tone.mp3", "-f lavfi -i sine=frequency=300:sample_rate=44100 -ac 1 -t 1");
        make("frames/f%04d.png", "-f lavfi -i testsrc2=size=32x24:rate=25 -frames:v 5 -start_number 1");
        test::write_file(dir + "/notes.txt", "not a media");
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string media_dir() { return *folder_ / "media"; }
    static std::string scratch() { return *folder_ / "scratch"; }

    void SetUp() override
    {
        log_capture::SetUp();
        directory_manager::instance()->set_directory(7, media_dir());
        system.get_library().set_media_directory(media_dir());
    }
    void refresh()
    {
        system.get_task_manager().enqueue_task(
            std::make_shared<media_task_refresh_library>(system.get_system_preferences()), false);
        ASSERT_TRUE(system.get_task_manager().wait_idle(60000));
    }

    static test::temp_folder* folder_;
    media_system system;
};

test::temp_folder* media_refresh_test::folder_ = nullptr;

TEST_F(media_refresh_test, one_item_per_media_with_the_properties_ffprobe_reports)
{
    refresh();
    media_library& library = system.get_library();
    EXPECT_EQ(library.get_media_names(),
              (std::set<std::string>{"frames", "h264.mp4", "prores.mov", "still.png", "still.tga", "tone.mp3",
                                     "tone.wav"}));
    for (const char* name : {"h264.mp4", "prores.mov", "still.png", "still.tga"})
    {
        SCOPED_TRACE(name);
        const std::string path = media_dir() + "/" + name;
        auto probed = probe(path, "v", scratch());
        const media item = library.get_media(name);
        EXPECT_EQ(item.get_resolution().x(), std::stoi(probed["width"]));
        EXPECT_EQ(item.get_resolution().y(), std::stoi(probed["height"]));
        EXPECT_EQ(item.get_size(), fs::file_size(path));
        if (std::string(name).find("still") == 0)
            continue;
        EXPECT_NEAR(item.get_fps(), fraction(probed["r_frame_rate"]), 1e-3);
        EXPECT_EQ(item.get_frame_count(), std::stoull(probed["nb_read_frames"]));
        EXPECT_NEAR(item.get_duration().get_usec() / 1e6, std::stod(probed["duration"]),
                    1.0 / item.get_fps() + 1e-3);
    }
    EXPECT_EQ(library.get_media("h264.mp4").get_codec(), 2);
    EXPECT_EQ(library.get_media("prores.mov").get_codec(), 9);
    EXPECT_EQ(library.get_media("frames").get_frame_count(), 5u);
    EXPECT_EQ(library.get_media("frames").get_resolution().x(), 32);

    for (const char* name : {"tone.wav", "tone.mp3", "h264.mp4"})
    {
        SCOPED_TRACE(name);
        const std::string path = media_dir() + "/" + name;
        auto probed = probe(path, "a", scratch());
        media item;
        picture_rgb8 thumbnail;
        media_file_info info;
        ASSERT_TRUE(read_media_info(media_dir(), 7, name, item, thumbnail, &info));
        EXPECT_EQ(info.sample_rate, uint32_t(std::stoul(probed["sample_rate"])));
        EXPECT_EQ(info.channels, uint32_t(std::stoul(probed["channels"])));
        EXPECT_EQ(library.get_media(name).get_audio_property(), info.channels);
    }
    EXPECT_EQ(library.get_media("tone.wav").get_media_kind(), 3);
    EXPECT_NEAR(library.get_media("tone.wav").get_duration().get_usec(), 1e6, 2e4);
}

TEST_F(media_refresh_test, thumbnails_are_the_first_pictures_scaled_and_the_cache_is_rewritten)
{
    refresh();
    media_library& library = system.get_library();
    struct row
    {
        const char* name;
        int32_t width;
        int32_t height;
        // Pictures are exact; video frames go through a YUV to RGB step
        // whose chroma filter differs from ffmpeg's at sharp edges.
        double mean_tolerance;
    };
    for (const row& r :
         {row{"still.png", 64, 48, 0}, row{"still.tga", 40, 30, 0}, row{"frames/f0001.png", 32, 24, 0},
          row{"h264.mp4", 160, 90, 2.5}, row{"prores.mov", 96, 54, 2.5}})
    {
        SCOPED_TRACE(r.name);
        const std::string key = std::string(r.name).rfind("frames", 0) == 0 ? "frames" : r.name;
        ASSERT_TRUE(library.has_thumbnail(key));
        const picture_rgb8 thumbnail = library.get_thumbnail_picture(key);
        EXPECT_EQ(thumbnail.get_width(), 256);
        EXPECT_EQ(thumbnail.get_height(), 256);
        const picture_rgb8 expected =
            ffmpeg_thumbnail(media_dir() + "/" + r.name, r.width, r.height, scratch());
        if (r.mean_tolerance == 0)
            EXPECT_EQ(max_difference(thumbnail, expected), 0);
        else
            EXPECT_LE(mean_difference(thumbnail, expected), r.mean_tolerance)
                << "largest difference " << max_difference(thumbnail, expected);
    }
    EXPECT_FALSE(library.has_thumbnail("tone.wav"));
    const std::string cache = test::read_file(library.get_thumbnail_cache_path());
    EXPECT_NE(cache.find("<name>\nstill.png\n</name>\n<pic>\n256 256\n255\n"), std::string::npos);

    // A second refresh reads nothing again; a file that went leaves.
    library.set_thumbnail("still.png", picture_rgb8());
    test::write_file(media_dir() + "/extra.png", "");
    fs::copy_file(media_dir() + "/still.png", media_dir() + "/extra.png",
                  fs::copy_options::overwrite_existing);
    refresh();
    EXPECT_FALSE(library.has_thumbnail("still.png")) << "unchanged files are not read again";
    EXPECT_TRUE(library.has_media("extra.png"));
    fs::remove(media_dir() + "/extra.png");
    refresh();
    EXPECT_FALSE(library.has_media("extra.png"));
}

TEST_F(media_refresh_test, an_unpaused_watch_tick_imports_the_new_files_into_the_chosen_playlist)
{
    refresh();
    media_library& library = system.get_library();
    const std::string watched = *folder_ / "watched";
    fs::create_directories(watched);
    fs::copy_file(media_dir() + "/still.png", watched + "/dropped.png", fs::copy_options::overwrite_existing);
    test::write_file(watched + "/readme.txt", "x");
    library.register_system_playlist(0, [](const media&) { return true; });
    library.create_user_playlist(10001, "Arrivals", {});
    library.select_playlist(0);
    media_system_preferences p = system.get_system_preferences();
    p.watch_folder.watch_directory = watched;
    p.watch_folder.selected_playlist = 10001;
    system.set_system_preferences(p);

    std::thread([&] { library.on_watch_tick(); }).join(); // paused: nothing
    threading::main_thread_dispatcher::instance().execute();
    EXPECT_FALSE(library.has_media("dropped.png"));

    p.watch_folder.watch_pause = false;
    system.set_system_preferences(p);
    std::thread([&] { library.on_watch_tick(); }).join();
    threading::main_thread_dispatcher::instance().execute();
    EXPECT_TRUE(library.has_media("dropped.png"));
    EXPECT_TRUE(fs::exists(media_dir() + "/dropped.png"));
    EXPECT_FALSE(library.has_media("readme.txt"));
    EXPECT_EQ(library.get_playlist_names(10001), std::set<std::string>{"dropped.png"});
    EXPECT_EQ(library.get_selected_playlist(), 0) << "the playlist selected before comes back";
    fs::remove(media_dir() + "/dropped.png");
}

} // namespace
} // namespace krel::media
