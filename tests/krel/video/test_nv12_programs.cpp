// The NV12 programs on a real context: an ffmpeg nv12 frame against ffmpeg's
// own Rec. 601 conversion and the layout, black, and the alpha image read
// upside down.
#include "krel/video/nv12_programs.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/ffmpeg_fixture.h"
#include "tests/support/program_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <gtest/gtest.h>

namespace krel::video
{
namespace
{

using gl::cg::fragment_program;
namespace type = gl::cg::type;
using gl::test::draw_options;
using gl::test::program_inputs;
using gl::test::test_texture;
using bytes = std::vector<uint8_t>;

constexpr int W = 96;
constexpr int H = 48;

class nv12_program_test : public gl::test::program_fixture
{
  protected:
    // Draws the frame as the decoder does: texture coordinates from (0, H) at
    // the bottom left to (W, 0) at the top right, so the output is upright.
    gl::test::pixels draw(fragment_program& program, const test_texture& frame, int w, int h, bool with_alpha,
                          const test_texture* alpha = nullptr, int alpha_w = 0, int alpha_h = 0)
    {
        program_inputs in;
        in.sampler(0, frame.id());
        if (with_alpha)
            in.sampler(1, alpha ? alpha->id() : frame.id())
                .value(2, {float(w), float(h)})
                .value(3, {float(w), float(h)})
                .value(4, {float(alpha_w), float(alpha_h)});
        else
            in.value(1, {float(w), float(h)});
        draw_options options;
        options.width = w;
        options.height = h;
        options.tex_coords = {0.0f, float(h), float(w), 0.0f};
        return gl::test::draw_program(program, in, options);
    }
};

std::array<double, 3> reference(const bytes& frame, int w, int h, int x, int line)
{
    const double Y = frame[size_t(line) * size_t(w) + size_t(x)] / 255.0 - 16.0 / 256.0;
    auto chroma = [&](int row, int k)
    {
        row = std::min(row, h / 2 - 1); // past the plane: its last row
        return frame[size_t(w) * size_t(h) + size_t(row) * size_t(w) + size_t(x / 2) * 2 + size_t(k)] / 255.0;
    };
    double cb = chroma(line / 2, 0);
    double cr = chroma(line / 2, 1);
    if (line % 2 == 1)
    {
        cb = (cb + chroma(line / 2 + 1, 0)) / 2;
        cr = (cr + chroma(line / 2 + 1, 1)) / 2;
    }
    cb -= 0.5;
    cr -= 0.5;
    return {std::clamp(1.1644 * Y + 1.5960 * cr, 0.0, 1.0),
            std::clamp(1.1644 * Y - 0.3918 * cb - 0.8130 * cr, 0.0, 1.0),
            std::clamp(1.1644 * Y + 2.0172 * cb, 0.0, 1.0)};
}

TEST_F(nv12_program_test, both_entries_compile_with_their_parameters)
{
    fragment_program plain;
    fragment_program alpha;
    ASSERT_TRUE(load(plain, nv12_shader_fp_program()));
    ASSERT_TRUE(load(alpha, nv12_shader_alpha_fp_program()));
    EXPECT_TRUE(gl::test::has_parameters(plain, {{"texture", type::sampler_rect}, {"size", type::float2}}));
    EXPECT_TRUE(gl::test::has_parameters(alpha, {{"texture", type::sampler_rect},
                                                 {"texture_alpha", type::sampler_rect},
                                                 {"size", type::float2},
                                                 {"native_size", type::float2},
                                                 {"alpha_size", type::float2}}));
}

TEST_F(nv12_program_test, an_ffmpeg_frame_converts_like_ffmpeg_and_the_layout)
{
    const krel::test::temp_folder folder;
    bytes rgb24;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const int i = (y / 16) * (W / 16) + x / 16;
            rgb24.insert(rgb24.end(), {uint8_t((i * 71 + 20) % 256), uint8_t((i * 29 + 60) % 256),
                                       uint8_t((i * 113 + 5) % 256)});
        }
    krel::test::write_bytes(folder / "patches.rgb", rgb24);
    const std::string size = std::to_string(W) + "x" + std::to_string(H);
    ASSERT_TRUE(
        krel::test::run_ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-i",
                                folder / "patches.rgb", "-vf", "scale=out_color_matrix=bt601:out_range=tv",
                                "-pix_fmt", "nv12", "-f", "rawvideo", folder / "frame.nv12"}));
    ASSERT_TRUE(krel::test::run_ffmpeg({"-f", "rawvideo", "-pix_fmt", "nv12", "-s", size, "-i",
                                        folder / "frame.nv12", "-sws_flags", "accurate_rnd+full_chroma_int",
                                        "-vf", "scale=in_color_matrix=bt601:in_range=tv", "-pix_fmt", "rgb24",
                                        "-f", "rawvideo", folder / "ffmpeg.rgb"}));
    const bytes frame = krel::test::read_bytes(folder / "frame.nv12");
    const bytes expected = krel::test::read_bytes(folder / "ffmpeg.rgb");
    ASSERT_EQ(frame.size(), size_t(W * H * 3 / 2));
    ASSERT_EQ(expected.size(), size_t(W * H * 3));
    const auto texture = test_texture::from_bytes(test_texture::rectangle, W, H * 3 / 2, gl::test::format::r8,
                                                  GL_RED, GL_UNSIGNED_BYTE, frame.data());
    fragment_program plain;
    fragment_program alpha;
    ASSERT_TRUE(load(plain, nv12_shader_fp_program()));
    ASSERT_TRUE(load(alpha, nv12_shader_alpha_fp_program()));
    for (fragment_program* program : {&plain, &alpha})
    {
        // Without an alpha image the alpha program is opaque too.
        const auto out = draw(*program, texture, W, H, program == &alpha);
        double worst = 0;
        double sum = 0;
        int compared = 0;
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x)
            {
                const int line = H - 1 - r;
                const auto px = out.at(x, r);
                const auto written = reference(frame, W, H, x, line);
                for (size_t c = 0; c < 3; ++c)
                    ASSERT_NEAR(px[c], written[c], 1e-5) << "pixel " << x << ", line " << line;
                ASSERT_EQ(px[3], 1.0f);
                if (x % 16 < 4 || x % 16 >= 12 || line % 16 < 4 || line % 16 >= 12)
                    continue;
                for (size_t c = 0; c < 3; ++c)
                {
                    const double error =
                        std::fabs(px[c] * 255.0 - expected[(size_t(line) * size_t(W) + size_t(x)) * 3 + c]);
                    worst = std::max(worst, error);
                    sum += error;
                    ++compared;
                }
            }
        EXPECT_LE(worst, 3.0);
        EXPECT_LT(sum / compared, 1.0);
    }
}

TEST_F(nv12_program_test, black_and_the_alpha_image_read_upside_down)
{
    fragment_program alpha;
    ASSERT_TRUE(load(alpha, nv12_shader_alpha_fp_program()));
    const int w = 8;
    const int h = 4;
    // Luma 16/256 everywhere, chroma 0.5: black.
    std::vector<float> values(size_t(w * h), 16.0f / 256.0f);
    values.resize(size_t(w * h * 3 / 2), 0.5f);
    const auto frame =
        test_texture::from_floats(test_texture::rectangle, w, h * 3 / 2, 1, values, gl::test::format::r32f);
    // An alpha image of half the size, its rows the other way up.
    const int aw = 4;
    const int ah = 2;
    std::vector<float> alpha_values;
    for (int i = 0; i < aw * ah; ++i)
        alpha_values.push_back(0.1f * float(i + 1));
    const auto image =
        test_texture::from_floats(test_texture::rectangle, aw, ah, 1, alpha_values, gl::test::format::r32f);
    const auto out = draw(alpha, frame, w, h, true, &image, aw, ah);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
        {
            const auto px = out.at(x, r);
            EXPECT_EQ(px[0], 0.0f);
            EXPECT_EQ(px[1], 0.0f);
            EXPECT_EQ(px[2], 0.0f);
            // Output row r shows frame line h - 1 - r, at t.y = line + 0.5;
            // the alpha image is read at its height minus t.y scaled.
            const double ty = (h - 1 - r) + 0.5;
            const int ax = int(std::floor((x + 0.5) / w * aw));
            const int ay = int(std::floor(ah - ty / h * ah));
            EXPECT_NEAR(px[3], alpha_values[size_t(ay * aw + ax)], 1e-6) << "pixel " << x << ", " << r;
        }
    // The bottom output row reads the alpha image's bottom row: the image is
    // stored the other way up from the frame.
    EXPECT_NEAR(out.at(0, 0)[3], alpha_values[0], 1e-6);
}

} // namespace
} // namespace krel::video
