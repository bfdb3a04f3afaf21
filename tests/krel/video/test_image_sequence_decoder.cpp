// Numbered picture sequences made by ffmpeg, played as a directory through
// the player on an injected clock: exact frames after the loader, playback
// at 25 fps with its wrap, pause and steps, backward play, seeks of a
// running sequence, a missing frame showing colour bars, and the directory
// listing's refusals.
#include "krel/file_utils.h"
#include "krel/media/player_impl.h"
#include "krel/timing/clock.h"
#include "krel/timing/time.h"
#include "krel/video/image_sequence_media_file_decoder.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/media_fixtures.h"

#include <GL/glew.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace krel::video
{
namespace
{

constexpr int width = 64;
constexpr int height = 48;
constexpr int frames = 100;
constexpr size_t frame_bytes = size_t(width) * height * 4;

std::vector<uint8_t> read_texture(const gl::texture& tex)
{
    std::vector<uint8_t> out(size_t(tex.get_width()) * size_t(tex.get_height()) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(tex.get_id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
    return out;
}

class image_sequence_test : public gl::test::gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        timing::set_clock_source(&clock_);
        timing::time::set_default_frame_rate(25000);
        directory_ = folder_ / "shot";
        std::filesystem::create_directories(directory_);
        ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
                                 std::to_string(height) + ":rate=25 -frames:v " + std::to_string(frames) +
                                 " '" + directory_ + "/frame_%04d.png'"))
            << "ffmpeg";
    }
    void TearDown() override
    {
        timing::set_clock_source(nullptr);
        timing::time::set_default_frame_rate(30000);
        gpu_fixture::TearDown();
    }
    // Waits (up to a generous limit) until the loader holds the frame.
    static bool wait_loaded(const image_sequence_media_file_decoder& d, int32_t frame)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (d.get_loaded_frame() != frame)
        {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // ffmpeg's frames of the sequence, top row first, one after the other.
    std::vector<uint8_t> reference()
    {
        return test::ffmpeg_rgba(directory_ + "/frame_%04d.png", folder_ / "all.raw");
    }

    timing::manual_clock clock_{1'000'000};
    test::temp_folder folder_;
    std::string directory_;
};

TEST_F(image_sequence_test, a_requested_frame_shows_exactly)
{
    const std::vector<uint8_t> all = reference();
    ASSERT_EQ(all.size(), frame_bytes * frames);
    ASSERT_TRUE(test::ffmpeg("-i '" + directory_ + "/frame_%04d.png' -f framemd5 -pix_fmt rgba '" +
                             (folder_ / "frames.md5") + "'"));
    std::vector<std::string> md5s;
    std::istringstream lines(test::read_file(folder_ / "frames.md5"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            md5s.push_back(line.substr(line.rfind(' ') + 1));
    ASSERT_EQ(md5s.size(), size_t(frames));

    media::player player(true);
    ASSERT_TRUE(player.open(directory_, false, true, false));
    auto decoder = std::dynamic_pointer_cast<image_sequence_media_file_decoder>(player.get_decoder());
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->get_type(), 4);
    EXPECT_EQ(decoder->get_frame_count(), uint32_t(frames));
    EXPECT_EQ(decoder->get_start_frame(), 1u);
    EXPECT_EQ(decoder->get_width(), uint32_t(width));
    EXPECT_EQ(decoder->get_pixel_format(), 9);
    EXPECT_DOUBLE_EQ(decoder->get_frame_rate(), 25.0);
    EXPECT_DOUBLE_EQ(decoder->get_duration(), 4.0);
    EXPECT_FALSE(decoder->is_playing());
    EXPECT_EQ(decoder->get_loaded_frame(), 0);

    for (int32_t k : {0, 37, 99, 1})
    {
        SCOPED_TRACE(k);
        player.set_frame(k, false);
        ASSERT_TRUE(wait_loaded(*decoder, k));
        gl::texture_rectangle out(true);
        ASSERT_TRUE(player.render_current(out));
        const std::vector<uint8_t> top_first =
            test::flip_rows(read_texture(out).data(), height, size_t(width) * 4);
        EXPECT_TRUE(
            std::equal(top_first.begin(), top_first.end(), all.begin() + std::ptrdiff_t(k * frame_bytes)));
        test::write_bytes(folder_ / "frame.raw", top_first);
        ASSERT_EQ(test::run("md5sum '" + (folder_ / "frame.raw") + "' > '" + (folder_ / "frame.md5") + "'"),
                  0);
        EXPECT_EQ(test::read_file(folder_ / "frame.md5").substr(0, 32), md5s[size_t(k)]);

        picture_rgba8 picture;
        ASSERT_TRUE(decoder->get_picture(picture));
        EXPECT_EQ(picture.get_red(5, 7), read_texture(out)[(7 * width + 5) * 4]);
    }
}

TEST_F(image_sequence_test, playback_follows_the_clock)
{
    media::player player(true);
    ASSERT_TRUE(player.open(directory_, false, true, false));
    auto decoder = std::dynamic_pointer_cast<image_sequence_media_file_decoder>(player.get_decoder());
    ASSERT_TRUE(decoder);

    player.play();
    EXPECT_TRUE(player.is_playing());
    clock_.advance_ms(2000);
    EXPECT_EQ(player.get_current_frame(false), 50);
    clock_.advance_ms(1960);
    EXPECT_EQ(player.get_current_frame(false), 99);
    clock_.advance_ms(40);
    EXPECT_EQ(player.get_current_frame(false), 0); // wrapped after four seconds
    clock_.advance_ms(400);

    // Pausing keeps the frame; steps stop at the last frame.
    player.pause();
    EXPECT_FALSE(player.is_playing());
    EXPECT_EQ(player.get_current_frame(false), 10);
    clock_.advance_ms(1000);
    EXPECT_EQ(player.get_current_frame(false), 10);
    decoder->step_forward(1);
    EXPECT_EQ(player.get_current_frame(false), 11);
    decoder->step_forward(500);
    EXPECT_EQ(player.get_current_frame(false), 99);
    decoder->step_backward(3);
    EXPECT_EQ(player.get_current_frame(false), 96);
    decoder->step_backward(500);
    EXPECT_EQ(player.get_current_frame(false), 0);

    // Backwards play and negative frames wrap into the sequence.
    player.set_speed(-1.0);
    clock_.advance_ms(40);
    EXPECT_EQ(player.get_current_frame(false), 99);
    clock_.advance_ms(400);
    EXPECT_EQ(player.get_current_frame(false), 89);
    player.set_speed(0.0);
    player.set_frame(-1, false);
    EXPECT_EQ(player.get_current_frame(false), 99);
    ASSERT_TRUE(wait_loaded(*decoder, 99));
    player.set_frame(-250, false);
    EXPECT_EQ(player.get_current_frame(false), 50);
    player.set_frame(1234, false);
    EXPECT_EQ(player.get_current_frame(false), 34);
    ASSERT_TRUE(wait_loaded(*decoder, 34));

    // A raw seek while playing moves the clock to the frame and plays on
    // from there, forwards and backwards; without raw the clock keeps its
    // own frame.
    player.play();
    clock_.advance_ms(800);
    EXPECT_EQ(player.get_current_frame(false), 20);
    player.set_frame(70, false);
    EXPECT_EQ(player.get_current_frame(false), 20);
    player.set_frame(70, true);
    EXPECT_EQ(player.get_current_frame(false), 70);
    clock_.advance_ms(120);
    EXPECT_EQ(player.get_current_frame(false), 73);
    player.set_frame(107, true);
    EXPECT_EQ(player.get_current_frame(false), 7);
    player.set_speed(-1.0);
    player.set_frame(40, true);
    EXPECT_EQ(player.get_current_frame(false), 40);
    clock_.advance_ms(40);
    EXPECT_EQ(player.get_current_frame(false), 39);
    player.set_speed(2.0);
    player.set_frame(3, true);
    clock_.advance_ms(80);
    EXPECT_EQ(player.get_current_frame(false), 7);
    // Speeds of 1/240 and below stand still.
    player.set_speed(1.0 / 240.0);
    EXPECT_FALSE(player.is_playing());
}

TEST_F(image_sequence_test, a_missing_frame_shows_colour_bars)
{
    media::player player(true);
    ASSERT_TRUE(player.open(directory_, false, true, false));
    auto decoder = std::dynamic_pointer_cast<image_sequence_media_file_decoder>(player.get_decoder());
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(file_utils::remove_file(directory_ + "/frame_0006.png"));
    player.set_frame(5, false);
    gl::texture_rectangle out(true);
    ASSERT_TRUE(player.render_current(out));
    ASSERT_EQ(out.get_width(), width);
    ASSERT_EQ(out.get_height(), height);
    const std::vector<uint8_t> pixels = read_texture(out);
    const auto at = [&](double x, double y)
    {
        const size_t i = (size_t(y * height) * width + size_t(x * width)) * 4;
        return std::array<int, 3>{pixels[i], pixels[i + 1], pixels[i + 2]};
    };
    // Rows bottom first: y upward as the bars are laid out.
    const struct
    {
        double x, y;
        std::array<int, 3> rgb;
    } samples[] = {
        {0.07, 0.9, {255, 255, 255}}, {0.21, 0.9, {255, 255, 0}},    {0.36, 0.9, {0, 255, 255}},
        {0.5, 0.9, {0, 255, 0}},      {0.64, 0.9, {255, 0, 255}},    {0.79, 0.9, {255, 0, 0}},
        {0.93, 0.9, {0, 0, 255}},     {0.07, 0.22, {0, 0, 255}},     {0.21, 0.22, {10, 10, 10}},
        {0.05, 0.05, {0, 33, 77}},    {0.27, 0.05, {255, 255, 255}}, {0.45, 0.05, {51, 0, 102}},
        {0.6, 0.05, {10, 10, 10}},    {0.73, 0.05, {0, 0, 0}},       {0.83, 0.05, {20, 20, 20}},
    };
    for (const auto& s : samples)
    {
        const auto got = at(s.x, s.y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[size_t(c)], s.rgb[size_t(c)], 1) << s.x << ", " << s.y;
    }
    picture_rgba8 picture;
    EXPECT_FALSE(decoder->get_picture(picture));
    // The frames around it still load.
    player.set_frame(6, false);
    EXPECT_TRUE(wait_loaded(*decoder, 6));
}

TEST_F(image_sequence_test, the_render_thread_keeps_the_picture_held_while_a_frame_loads)
{
    // The sixth file of a sequence is a pipe: its load waits until the test
    // writes the picture into it. Meanwhile the render thread draws and
    // copies the picture held, at once; a watchdog feeds the pipe after 20 s
    // so that a render thread kept waiting shows as a failure, not a hang.
    const std::string slow = folder_ / "slow";
    std::filesystem::create_directories(slow);
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 10 '" + slow + "/frame_%04d.jpg'"));
    const std::string pipe = slow + "/frame_0006.jpg";
    const std::string sixth = test::read_file(pipe);
    ASSERT_TRUE(file_utils::remove_file(pipe));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    media::player player(true);
    ASSERT_TRUE(player.open(slow, false, true, false));
    auto decoder = std::dynamic_pointer_cast<image_sequence_media_file_decoder>(player.get_decoder());
    ASSERT_TRUE(decoder);
    picture_rgba8 first;
    ASSERT_TRUE(decoder->get_picture(first));
    gl::texture_rectangle out(true);
    player.play();
    ASSERT_TRUE(decoder->render_frame(out, 5, false)); // the loader is asked for the sixth frame

    // The loader has the pipe open for reading once a writer can open it.
    int writer = -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(writer, 0) << "the loader never opened the sixth frame";
    std::atomic<bool> fed{false};
    std::atomic<bool> watchdog_fed{false};
    const auto feed = [&]
    {
        if (fed.exchange(true))
            return;
        const int flags = ::fcntl(writer, F_GETFL);
        ::fcntl(writer, F_SETFL, flags & ~O_NONBLOCK);
        EXPECT_EQ(::write(writer, sixth.data(), sixth.size()), ssize_t(sixth.size()));
        ::close(writer);
    };
    std::thread watchdog(
        [&]
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!fed.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!fed.load())
            {
                watchdog_fed = true;
                feed();
            }
        });

    ASSERT_TRUE(decoder->render_frame(out, 0, false));
    picture_rgba8 held;
    EXPECT_TRUE(decoder->get_picture(held));
    const bool waited = watchdog_fed.load();
    feed();
    watchdog.join();
    EXPECT_FALSE(waited) << "the render thread waited for the load";
    EXPECT_EQ(held.get_data_size(), first.get_data_size());
    EXPECT_TRUE(std::equal(held.get_data(), held.get_data() + held.get_data_size(), first.get_data()));
    // Once the file is read the loader takes its picture in.
    EXPECT_TRUE(wait_loaded(*decoder, 5));
}

TEST_F(image_sequence_test, directories_that_do_not_make_one_sequence)
{
    const std::string two = folder_ / "two";
    const std::string picture = test::read_file(directory_ + "/frame_0001.png");
    for (const char* name : {"a_0001.png", "a_0002.png", "a_0003.png", "b-01.png", "b-02.png"})
        test::write_file(two + "/" + name, picture);
    image_sequence_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open(two));
    EXPECT_EQ(decoder.get_sequence_info().base_name_, "a_");
    EXPECT_EQ(decoder.get_frame_count(), 3u);
    EXPECT_TRUE(logged("The directory " + two +
                       " contains several unrelated image sequences.\n"
                       "a.seq file format : .png: num digits : 4, start : 1, length : 3\n"
                       "b.seq file format : .png: num digits : 2, start : 1, length : 2\n"
                       "Only the first one will be used by this decoder instance."));

    const std::string none = folder_ / "none";
    test::write_file(none + "/readme.txt", "x");
    const struct
    {
        std::string path;
        std::string warning;
    } refused[] = {
        {"", "The sequence directory name is empty."},
        {directory_ + "/frame_0001.png",
         "The sequence directory '" + directory_ + "/frame_0001.png' is not a directory."},
        {none,
         "The sequence directory '" + none + "' does not contain files that can be used to form a sequence."},
    };
    for (const auto& r : refused)
    {
        image_sequence_media_file_decoder d;
        EXPECT_FALSE(d.open(r.path));
        EXPECT_FALSE(d.is_open());
        EXPECT_EQ(d.get_frame_count(), 0u);
        EXPECT_TRUE(logged(r.warning)) << r.warning;
        gl::texture_rectangle out(true);
        EXPECT_FALSE(d.render_current(out));
    }
}

} // namespace
} // namespace krel::video
