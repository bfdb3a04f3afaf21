// A stopped player sought to a frame shows that frame on the next render,
// for H.264 video (in an MP4 file and in the system's own files) and for a
// numbered picture sequence: each frame of the fixtures is one flat grey
// whose level carries its number, so the frame shown is read back from the
// texture. A playing video file follows the frame asked for.
#include "krel/media/player_impl.h"
#include "krel/timing/clock.h"
#include "krel/timing/time.h"
#include "krel/video/yuv_hw_converter_impl.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/vcd_writer.h"

#include <GL/glew.h>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace krel::video
{
namespace
{

constexpr int side = 32;
constexpr int frames = 30;
constexpr int level_step = 8;

// Frame n is grey 16 + 8n: the number survives the H.264 round trip.
std::string numbered_source()
{
    return "-f lavfi -i \"color=black:s=" + std::to_string(side) + "x" + std::to_string(side) +
           ":r=25,format=rgb24,geq=r='16+" + std::to_string(level_step) + "*N':g='16+" +
           std::to_string(level_step) + "*N':b='16+" + std::to_string(level_step) +
           "*N'\" -frames:v " + std::to_string(frames);
}

// The frame number a texture shows, from the grey of its centre; -1 when
// it is not grey enough to tell.
int shown_number(const gl::texture_rectangle& texture)
{
    if (!texture.is_valid())
        return -1;
    const int w = texture.get_width();
    const int h = texture.get_height();
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(texture.get_id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
    const uint8_t* centre = out.data() + (size_t(h / 2) * size_t(w) + size_t(w / 2)) * 4;
    const double n = (double(centre[0]) - 16.0) / level_step;
    const int rounded = int(std::lround(n));
    return std::abs(n - rounded) < 0.3 ? rounded : -1;
}

class player_seek_test : public gl::test::gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        timing::set_clock_source(&clock_);
        timing::time::set_default_frame_rate(25000);
    }
    void TearDown() override
    {
        yuv_hw_converter::unload_programs();
        timing::set_clock_source(nullptr);
        timing::time::set_default_frame_rate(30000);
        gpu_fixture::TearDown();
    }

    timing::manual_clock clock_{1'000'000};
    test::temp_folder folder_;
};

TEST_F(player_seek_test, a_stopped_player_shows_the_frame_it_was_sought_to)
{
    // Key frames every 10 frames without B-frames, and every 12 with them.
    const std::string mp4 = folder_ / "numbered.mp4";
    ASSERT_TRUE(test::ffmpeg(numbered_source() + " -c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p '" + mp4 + "'"));
    const std::string b_frames = folder_ / "b_frames.mp4";
    ASSERT_TRUE(
        test::ffmpeg(numbered_source() + " -c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p '" + b_frames + "'"));
    // The system's own video holding the same H.264 stream.
    const std::string stream = folder_ / "numbered.h264";
    ASSERT_TRUE(test::ffmpeg(numbered_source() + " -c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p -f h264 '" +
                             stream + "'"));
    const test::vcd_result written = test::write_vci_from_h264(stream, folder_ / "own", 25, 1);
    ASSERT_TRUE(written.ok) << written.error;
    const std::string own = folder_ / "own.vci";
    const std::string sequence = folder_ / "numbered";
    std::filesystem::create_directories(sequence);
    ASSERT_TRUE(test::ffmpeg(numbered_source() + " '" + sequence + "/frame_%04d.png'"));

    for (const std::string& path : {mp4, b_frames, own, sequence})
    {
        SCOPED_TRACE(path);
        media::player player(true);
        ASSERT_TRUE(player.open(path, false, true, false));
        EXPECT_EQ(player.get_type(), path == own ? 0 : 4);
        player.set_speed(0.0);
        ASSERT_FALSE(player.is_playing());
        gl::texture_rectangle out(true);
        ASSERT_TRUE(player.render(out, 0, 0.0));
        EXPECT_EQ(shown_number(out), 0);
        // Forward, back, across key frames, the same frame again.
        for (const int frame : {7, 3, 22, 22, 11, 0, 29})
        {
            SCOPED_TRACE(frame);
            player.set_frame(frame, true);
            ASSERT_TRUE(player.render(out, frame, 0.0));
            EXPECT_EQ(shown_number(out), frame);
            EXPECT_EQ(player.get_current_frame(false), frame);
        }
    }
}

// Playing, a video file follows the frame it is asked for (the show's):
// asked twice it holds, asked for the next it reads one sample, asked for one
// behind or far ahead it seeks. Asked for its current frame (free run) it
// moves on one frame per draw.
TEST_F(player_seek_test, a_playing_video_file_shows_the_frame_asked_for)
{
    const std::string mp4 = folder_ / "numbered.mp4";
    ASSERT_TRUE(test::ffmpeg(numbered_source() + " -c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p '" + mp4 + "'"));
    media::player player(true);
    ASSERT_TRUE(player.open(mp4, false, true, false));
    player.set_speed(1.0);
    ASSERT_TRUE(player.is_playing());
    gl::texture_rectangle out(true);
    for (const int frame : {0, 0, 1, 2, 2, 5, 4, 20, 21, 3})
    {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(player.render(out, frame, 0.0));
        EXPECT_EQ(shown_number(out), frame);
    }
    for (const int next : {4, 5, 6})
    {
        ASSERT_TRUE(player.render_current(out));
        EXPECT_EQ(shown_number(out), next);
    }
}

// A show keeps counting a clip's frames past its file's end: a looping clip
// (the show's default play mode) starts the file again, frame after frame,
// and one played once holds the file's last frame.
TEST_F(player_seek_test, a_playing_video_file_past_its_end_loops_or_holds_by_its_play_mode)
{
    const std::string mp4 = folder_ / "numbered.mp4";
    ASSERT_TRUE(test::ffmpeg(numbered_source() + " -c:v libx264 -g 10 -pix_fmt yuv420p '" + mp4 + "'"));
    media::player player(true);
    ASSERT_TRUE(player.open(mp4, false, true, false));
    player.set_loop_mode(media::loop_mode_loop);
    player.set_speed(1.0);
    gl::texture_rectangle out(true);
    for (const int frame : {27, 28, 29, 30, 31, 32, 45, 46, 61})
    {
        SCOPED_TRACE(frame);
        player.set_frame(frame, true);
        ASSERT_TRUE(player.render(out, frame, 0.0));
        EXPECT_EQ(shown_number(out), frame % frames);
    }
    player.set_loop_mode(media::loop_mode_once);
    for (const int frame : {40, 41, 75})
    {
        SCOPED_TRACE(frame);
        player.set_frame(frame, true);
        ASSERT_TRUE(player.render(out, frame, 0.0));
        EXPECT_EQ(shown_number(out), frames - 1);
    }
}

} // namespace
} // namespace krel::video
