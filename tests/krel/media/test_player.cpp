// The player: which files open and what is kept of the path, the relative
// path, every forwarder without a decoder, and frame blending of the
// system's own video, checked with a decoder of kind 0 whose frames are flat
// known colours, read back from the GL.
#include "krel/file_utils.h"
#include "krel/media/player_impl.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/media_fixtures.h"

#include <GL/glew.h>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <unistd.h>

namespace krel::media
{
namespace
{

using colour = std::array<int, 3>;

// The colour of file frame f.
colour colour_of(int64_t f)
{
    return {int(f * 10 % 256), int(255 - f * 5 % 256), int(40 + f % 100)};
}

// A video decoder of the system's own kind with 100 frames that loop; each
// frame fills the texture with its colour.
class flat_video_decoder : public media_file_decoder
{
  public:
    int32_t get_type() const override { return decoder_kind_vci; }
    bool open(const std::string&) override { return opened = true; }
    bool is_open() const override { return opened; }
    uint32_t get_frame_count() const override { return 100; }
    bool has_video() const override { return true; }
    int32_t get_pixel_format() const override { return pixel_format_rgb; }
    int64_t get_file_frame(int64_t frame, bool) const override
    {
        if (hold_from >= 0 && frame > hold_from)
            return hold_from; // played once: the out frame holds
        return ((frame % 100) + 100) % 100;
    }
    bool render_frame(gl::texture_rectangle& texture, int32_t frame, bool) override
    {
        const colour c = colour_of(get_file_frame(frame, false));
        std::vector<uint8_t> pixels(4 * 4 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            pixels[i] = uint8_t(c[0]);
            pixels[i + 1] = uint8_t(c[1]);
            pixels[i + 2] = uint8_t(c[2]);
            pixels[i + 3] = 255;
        }
        texture.put_data(4, 4, pixels.data(), GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
        rendered.push_back(frame);
        return true;
    }
    bool render_current(gl::texture_rectangle& texture) override { return render_frame(texture, 0, false); }

    bool opened = false;
    int64_t hold_from = -1;
    std::vector<int32_t> rendered;
};

colour read_colour(const gl::texture& tex)
{
    std::vector<uint8_t> out(size_t(tex.get_width()) * size_t(tex.get_height()) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(tex.get_id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
    return {out[0], out[1], out[2]};
}

// Every channel of `got` within one step of (1 - w) x b + w x a.
::testing::AssertionResult mixes(const colour& got, const colour& b, const colour& a, double w)
{
    for (int i = 0; i < 3; ++i)
    {
        const double want = (1.0 - w) * b[size_t(i)] + w * a[size_t(i)];
        if (std::abs(got[size_t(i)] - want) > 1.0)
            return ::testing::AssertionFailure()
                   << "channel " << i << ": " << got[size_t(i)] << " vs " << want;
    }
    return ::testing::AssertionSuccess();
}

class player_test : public gl::test::gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        player::register_decoder(player::family_vci,
                                 [this](const open_request& request, bool& opened)
                                 {
                                     auto decoder = std::make_shared<flat_video_decoder>();
                                     opened = decoder->open(request.path);
                                     last_ = decoder;
                                     return decoder;
                                 });
        clip_ = folder_ / "clip.vci";
        test::write_file(clip_, "vci");
    }
    void TearDown() override
    {
        player::register_decoder(player::family_vci, {});
        gpu_fixture::TearDown();
    }

    test::temp_folder folder_;
    std::string clip_;
    std::shared_ptr<flat_video_decoder> last_;
};

TEST_F(player_test, frames_between_two_blend)
{
    player p(true);
    ASSERT_TRUE(p.open(clip_, false, false, false));
    EXPECT_EQ(p.get_type(), 0);
    gl::texture_rectangle out(true);

    // Freshly opened at 10 + 0.25: frame 10 whole.
    ASSERT_TRUE(p.render(out, 10, 0.25));
    EXPECT_EQ(read_colour(out), colour_of(10));

    // 10 + 0.5: half 10, half 11; B holds 10, A 11.
    ASSERT_TRUE(p.render(out, 10, 0.5));
    EXPECT_TRUE(mixes(read_colour(out), colour_of(10), colour_of(11), 0.5));
    EXPECT_EQ(read_colour(p.get_texture_b()), colour_of(10));
    EXPECT_EQ(read_colour(p.get_texture_a()), colour_of(11));
    EXPECT_EQ(p.get_previous_frame(), 10);
    EXPECT_EQ(p.get_newest_frame(), 11);

    // 10 + 0.75: the same two frames, nothing loaded.
    const size_t loads = last_->rendered.size();
    ASSERT_TRUE(p.render(out, 10, 0.75));
    EXPECT_TRUE(mixes(read_colour(out), colour_of(10), colour_of(11), 0.75));
    EXPECT_EQ(last_->rendered.size(), loads);

    // A jump of ten frames shows the new frame whole.
    ASSERT_TRUE(p.render(out, 20, 0.0));
    EXPECT_EQ(read_colour(out), colour_of(20));
    ASSERT_TRUE(p.render(out, 20, 0.4));
    EXPECT_TRUE(mixes(read_colour(out), colour_of(20), colour_of(21), 0.4));

    // Backwards the weight is mirrored: 19.75 is three quarters of 20.
    ASSERT_TRUE(p.render(out, 19, 0.75));
    ASSERT_TRUE(p.render(out, 19, 0.5));
    EXPECT_TRUE(mixes(read_colour(out), colour_of(19), colour_of(20), 0.5));
    ASSERT_TRUE(p.render(out, 19, 0.25));
    EXPECT_TRUE(mixes(read_colour(out), colour_of(19), colour_of(20), 0.25));
    EXPECT_EQ(read_colour(p.get_texture_a()), colour_of(19));
    EXPECT_EQ(read_colour(p.get_texture_b()), colour_of(20));
}

TEST_F(player_test, the_loop_end_and_switched_blending_render_whole_frames)
{
    player p(true);
    ASSERT_TRUE(p.open(clip_, false, false, false));
    gl::texture_rectangle out(true);
    // Looping, the last frame blends into the first.
    ASSERT_TRUE(p.render(out, 99, 0.0));
    ASSERT_TRUE(p.render(out, 99, 0.5));
    EXPECT_TRUE(mixes(read_colour(out), colour_of(99), colour_of(0), 0.5));
    // Played once, the out frame 49 holds: nothing to blend with.
    last_->hold_from = 49;
    ASSERT_TRUE(p.render(out, 49, 0.0));
    ASSERT_TRUE(p.render(out, 49, 0.5));
    EXPECT_EQ(read_colour(out), colour_of(49));

    p.set_frame_blending(false);
    ASSERT_TRUE(p.render(out, 42, 0.5));
    EXPECT_EQ(read_colour(out), colour_of(42));
    EXPECT_FALSE(p.get_texture_a().is_valid());
    EXPECT_EQ(p.get_newest_frame(), -1);

    // Blending on again starts from a whole frame.
    p.set_frame_blending(true);
    ASSERT_TRUE(p.render(out, 43, 0.5));
    EXPECT_EQ(read_colour(out), colour_of(43));

    // Without its own textures nothing is drawn.
    player borrowed(false);
    ASSERT_TRUE(borrowed.open(clip_, false, false, false));
    gl::texture_rectangle untouched(true);
    EXPECT_FALSE(borrowed.render(untouched, 3, 0.5));
    EXPECT_FALSE(borrowed.render_frame(untouched, 3, false));
    EXPECT_FALSE(untouched.is_valid());
}

TEST_F(player_test, which_files_open)
{
    test::write_file(folder_ / "empty.vci", "");
    test::write_file(folder_ / "movie.m4v", "data");
    test::write_file(folder_ / "sound.aiff", "data");
    test::write_file(folder_ / "notes.txt", "data");
    test::write_file(folder_ / "movie.mov", "data"); // not a movie: its decoder refuses it
    const struct
    {
        std::string path;
        bool path_kept;
    } refused[] = {
        {folder_ / "missing.vci", true}, {folder_ / "empty.vci", true},  {folder_ / "movie.m4v", false},
        {folder_ / "sound.aiff", false}, {folder_ / "notes.txt", false}, {folder_ / "movie.mov", false},
        {folder_.path(), false}, // a directory without a sequence
    };
    for (const auto& r : refused)
    {
        player p(true);
        EXPECT_FALSE(p.open(r.path, false, true, false)) << r.path;
        EXPECT_EQ(p.get_decoder(), nullptr) << r.path;
        EXPECT_FALSE(p.is_open());
        EXPECT_EQ(p.get_file_path(true), r.path_kept ? r.path : "") << r.path;
    }

    player p(true);
    ASSERT_TRUE(p.open(clip_, false, true, false));
    EXPECT_TRUE(p.is_open());
    p.close();
    EXPECT_FALSE(p.is_open());
    EXPECT_EQ(p.get_file_path(true), "");
    EXPECT_EQ(p.get_type(), -1);
}

TEST_F(player_test, forwarders_are_safe_without_a_decoder)
{
    player p(true);
    p.play();
    p.pause();
    p.set_frame(4, true);
    p.set_speed(2.0);
    p.set_in_frame(1);
    p.set_out_frame(9);
    p.set_pixel_format(12);
    p.set_loop_mode(2);
    p.set_audio_gain(0.5);
    p.set_input_channel_map({{0, 1.0f}});
    p.set_audio_latency(0.1);
    p.set_threaded_read(true);
    p.set_visible_region(0, 0, 1, 1);
    EXPECT_FALSE(p.is_playing());
    EXPECT_EQ(p.get_speed(), 0.0);
    EXPECT_EQ(p.get_audio_gain(), 0.0);
    EXPECT_FALSE(p.has_video());
    EXPECT_FALSE(p.has_region());
    EXPECT_EQ(p.get_width(), 0u);
    EXPECT_EQ(p.get_height(), 0u);
    EXPECT_EQ(p.get_start_frame(), 0u);
    EXPECT_EQ(p.get_current_frame(true), 0);
    EXPECT_EQ(p.get_frame_rate(), 0.0);
    EXPECT_EQ(p.get_region(), media_region{});
    EXPECT_EQ(p.get_type(), -1);
    gl::texture_rectangle out(true);
    EXPECT_FALSE(p.render(out, 1, 0.5));
    EXPECT_FALSE(p.render_current(out));
    EXPECT_FALSE(p.render_frame(out, 1, false));
    EXPECT_FALSE(p.request_async_upload(1));
    EXPECT_FALSE(p.request_async_upload_current());
    EXPECT_FALSE(p.take_async_texture(out));
    EXPECT_FALSE(out.is_valid());
}

TEST_F(player_test, paths_relative_to_the_working_directory)
{
    const std::string previous = file_utils::get_current_directory();
    const std::string base = folder_ / "Show";
    test::write_file(base + "/Media/Clip.vci", "vci");
    test::write_file(folder_ / "Showcase/Clip.vci", "vci");
    test::write_file(folder_ / "Other/Show/Clip.vci", "vci");
    ASSERT_TRUE(file_utils::change_directory(base));
    const struct
    {
        std::string path;
        std::string relative;
    } cases[] = {
        {base + "/Media/Clip.vci", "Media/Clip.vci"},
        {base + "\\Media\\Clip.vci", "Media\\Clip.vci"},                // either separator
        {folder_ / "Showcase/Clip.vci", folder_ / "Showcase/Clip.vci"}, // a prefix, but not at a separator
        {folder_ / "Other/Show/Clip.vci", folder_ / "Other/Show/Clip.vci"},
        {"relative/Clip.vci", "relative/Clip.vci"},
    };
    for (const auto& c : cases)
    {
        player p(true);
        p.open(c.path, false, true, false);
        EXPECT_EQ(p.get_file_path(false), c.relative) << c.path;
        EXPECT_EQ(p.get_file_path(true), c.path);
    }
    // The working directory appearing inside another path is no prefix.
    player inside(true);
    const std::string nested = "/elsewhere" + base + "/Media/Clip.vci";
    inside.open(nested, false, true, false);
    EXPECT_EQ(inside.get_file_path(false), nested);
    ASSERT_TRUE(file_utils::change_directory(previous));
}

} // namespace
} // namespace krel::media
