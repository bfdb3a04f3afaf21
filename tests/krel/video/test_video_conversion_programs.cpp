// The video pixel-format conversion programs on a real context. Frames made
// by ffmpeg at test time (flat colour patches, converted to each raw format)
// are drawn through their program into a float target and compared with
// ffmpeg's own conversion of the same frame to rgb24 and with a reference
// written from the formats' byte layouts; hand-made byte fixtures cover field
// modes, V210 pixel order, levels, YA14, YA16, UYVA, the one-texture YV12
// form and the block decoders.
#include "krel/video/video_conversion_programs.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/ffmpeg_fixture.h"
#include "tests/support/program_test_support.h"

#include <GL/glew.h>
#include <cmath>
#include <cstring>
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
using rgb = std::array<double, 3>;

// The conversion of studio-range YUV as written (0..1 values).
rgb yuv_to_rgb(double y, double u, double v, bool rec601)
{
    y -= 0.0625;
    u -= 0.5;
    v -= 0.5;
    if (rec601)
        return {1.164 * y + 1.5958 * v, 1.164 * y - 0.39173 * u - 0.81290 * v, 1.164 * y + 2.018 * u};
    return {1.164 * y + 1.793 * v, 1.164 * y - 0.213 * u - 0.534 * v, 1.164 * y + 2.115 * u};
}

rgb block_yuv_to_rgb(double y, double u, double v)
{
    y -= 16.0 / 256.0;
    u -= 0.5;
    v -= 0.5;
    return {1.164 * y + 1.596 * v, 1.164 * y - 0.391 * u - 0.813 * v, 1.164 * y + 2.018 * u};
}

constexpr int fixture_width = 96; // whole V210 groups of 128 bytes a row
constexpr int fixture_height = 48;
constexpr int patch = 16;

// Distinct flat colours, 16 x 16 pixels each.
bytes patch_frame()
{
    bytes rgb24;
    for (int y = 0; y < fixture_height; ++y)
        for (int x = 0; x < fixture_width; ++x)
        {
            const int i = (y / patch) * (fixture_width / patch) + x / patch;
            rgb24.push_back(uint8_t((i * 37 + 10) % 256));
            rgb24.push_back(uint8_t((i * 91 + 40) % 256));
            rgb24.push_back(uint8_t((i * 53 + 100) % 256));
        }
    return rgb24;
}

// Pixels away from patch borders, where chroma filters mix neighbours.
bool inside_patch(int x, int line)
{
    return x % patch >= 4 && x % patch < patch - 4 && line % patch >= 4 && line % patch < patch - 4;
}

uint16_t le16(const bytes& b, size_t at)
{
    return uint16_t(b[at] | (b[at + 1] << 8));
}

uint32_t le32(const bytes& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}

enum class layout
{
    uyvy,
    yuyv,
    yvyu,
    v210,
    yv12,
    p016,
};

// Y, U and V (0..1) of the pixel at column x of frame line `line` (from the
// top), read from the format's bytes as the format lays them out.
std::array<double, 3> yuv_at(layout f, const bytes& frame, int w, int h, int x, int line)
{
    switch (f)
    {
    case layout::uyvy:
    case layout::yuyv:
    case layout::yvyu:
    {
        const size_t at = size_t(line) * size_t(w) * 2 + size_t(x / 2) * 4;
        const uint8_t* p = &frame[at];
        if (f == layout::uyvy)
            return {(x % 2 ? p[3] : p[1]) / 255.0, p[0] / 255.0, p[2] / 255.0};
        if (f == layout::yuyv)
            return {(x % 2 ? p[2] : p[0]) / 255.0, p[1] / 255.0, p[3] / 255.0};
        return {(x % 2 ? p[2] : p[0]) / 255.0, p[3] / 255.0, p[1] / 255.0};
    }
    case layout::v210:
    {
        const size_t row = size_t((w + 47) / 48) * 128;
        const size_t at = size_t(line) * row + size_t(x / 6) * 16;
        uint32_t word[4];
        for (int i = 0; i < 4; ++i)
            word[i] = le32(frame, at + size_t(i) * 4);
        auto ten = [&](int i, int shift) { return ((word[i] >> shift) & 1023u) / 1023.0; };
        const double ys[6] = {ten(0, 10), ten(1, 0), ten(1, 20), ten(2, 10), ten(3, 0), ten(3, 20)};
        const double us[3] = {ten(0, 0), ten(1, 10), ten(2, 20)};
        const double vs[3] = {ten(0, 20), ten(2, 0), ten(3, 10)};
        const int j = x % 6;
        return {ys[j], us[j / 2], vs[j / 2]};
    }
    case layout::yv12:
    {
        const size_t luma = size_t(w) * size_t(h);
        const size_t chroma = size_t(line / 2) * size_t(w / 2) + size_t(x / 2);
        const size_t quarter = luma / 4;
        return {frame[size_t(line) * size_t(w) + size_t(x)] / 255.0, frame[luma + quarter + chroma] / 255.0,
                frame[luma + chroma] / 255.0};
    }
    case layout::p016:
    {
        const size_t luma = size_t(w) * size_t(h) * 2;
        const size_t pair = luma + (size_t(line / 2) * size_t(w) + size_t(x / 2) * 2) * 2;
        return {le16(frame, (size_t(line) * size_t(w) + size_t(x)) * 2) / 65535.0,
                le16(frame, pair) / 65535.0, le16(frame, pair + 2) / 65535.0};
    }
    }
    return {};
}

class video_conversion_test : public gl::test::program_fixture
{
  protected:
    // A packed 4:2:2 frame (UYVY, YUYV, YVYU) of w x h pixels.
    gl::test::pixels draw_packed(fragment_program& program, const bytes& frame, int w, int h, float code,
                                 float field_mode, float rec601, int out_h = 0)
    {
        const auto texture =
            test_texture::from_bytes(test_texture::rectangle, w / 2, h, gl::test::format::rgba8, GL_BGRA,
                                     GL_UNSIGNED_BYTE, frame.data());
        draw_options options;
        options.width = w;
        options.height = out_h > 0 ? out_h : h;
        options.tex_coords = {0.0f, 0.0f, float(w), float(h)};
        return gl::test::draw_program(program,
                                      program_inputs()
                                          .sampler(0, texture.id())
                                          .value(1, {float(w / 2), float(h), code, field_mode})
                                          .value(2, {rec601}),
                                      options);
    }
    gl::test::pixels draw_v210(fragment_program& program, const bytes& frame, int w, int h, float rec601)
    {
        const int words = (w + 47) / 48 * 32;
        const auto texture =
            test_texture::from_bytes(test_texture::rectangle, words, h, gl::test::format::rgb10_a2, GL_BGRA,
                                     GL_UNSIGNED_INT_2_10_10_10_REV, frame.data());
        draw_options options;
        options.width = w;
        options.height = h;
        options.tex_coords = {0.0f, 0.0f, float(w), float(h)};
        return gl::test::draw_program(program,
                                      program_inputs()
                                          .sampler(0, texture.id())
                                          .value(1, {float(words), float(h), 36.0f, 0.0f})
                                          .value(2, {rec601}),
                                      options);
    }
    // YV12 bytes: Y plane, then V, then U.
    gl::test::pixels draw_yv12(fragment_program& program, const bytes& frame, int w, int h, float rec601)
    {
        const auto y = test_texture::from_bytes(test_texture::rectangle, w, h, gl::test::format::r8, GL_RED,
                                                GL_UNSIGNED_BYTE, frame.data());
        const auto vu =
            test_texture::from_bytes(test_texture::rectangle, w / 2, h, gl::test::format::r8, GL_RED,
                                     GL_UNSIGNED_BYTE, frame.data() + size_t(w) * size_t(h));
        draw_options options;
        options.width = w;
        options.height = h;
        return gl::test::draw_program(program,
                                      program_inputs()
                                          .sampler(0, y.id())
                                          .sampler(1, vu.id())
                                          .value(2, {float(w), float(h), float(w), float(h)})
                                          .value(3, {rec601}),
                                      options);
    }
    // P016: the quad spans the whole texture, 3H/2 rows.
    gl::test::pixels draw_p016(fragment_program& program, const bytes& frame, int w, int h, float rec601)
    {
        const auto texture =
            test_texture::from_bytes(test_texture::rectangle, w, h * 3 / 2, gl::test::format::r16, GL_RED,
                                     GL_UNSIGNED_SHORT, frame.data());
        draw_options options;
        options.width = w;
        options.height = h;
        options.tex_coords = {0.0f, 0.0f, float(w), float(h * 3 / 2)};
        return gl::test::draw_program(program,
                                      program_inputs()
                                          .sampler(0, texture.id())
                                          .value(1, {float(w), float(h * 3 / 2), float(w), float(h)})
                                          .value(2, {rec601}),
                                      options);
    }
};

TEST_F(video_conversion_test, every_entry_compiles_with_its_parameters)
{
    const int32_t rect = type::sampler_rect;
    const std::vector<std::pair<gl::program_text, std::vector<gl::test::expected_parameter>>> table = {
        {bgra_2_rgba_fp_program(), {{"texture", rect}, {"params", type::float4}}},
        {uyvy_2_rgb_fp_program(), {{"texture", rect}, {"params", type::float4}, {"useRec601", type::float1}}},
        {uyva_2_rgba_fp_program(),
         {{"texture_uyvy", rect}, {"texture_alpha", rect}, {"params", type::float3}}},
        {yv12_2_rgb_fp_pack_program(),
         {{"texture_Y", rect},
          {"texture_VU", rect},
          {"tex_ratio", type::float4},
          {"useRec601", type::float1}}},
        {ya14_2_rgb_fp_pack_program(),
         {{"texture_Y", rect},
          {"texture_VUA", rect},
          {"tex_ratio", type::float4},
          {"useRec601", type::float1}}},
        {ya16_2_rgb_fp_pack_program(),
         {{"texture_YA16", rect}, {"tex_ratio", type::float4}, {"useRec601", type::float1}}},
        {p016_2_rgb_fp_pack_program(),
         {{"texture_Y", rect}, {"tex_ratio", type::float4}, {"useRec601", type::float1}}},
        {yv12_2_rgb_fp_pack_single_program(),
         {{"texture_YV12", rect}, {"tex_ratio", type::float4}, {"useRec601", type::float1}}},
        {rgb_decoder_fp_program(), {{"texture", rect}, {"params", type::float4}, {"test", type::float1}}},
        {uyvy_decoder_fp_program(), {{"texture", rect}, {"params", type::float4}, {"test", type::float1}}},
        {ya16_decoder_fp_program(), {{"texture", rect}, {"params", type::float4}, {"test", type::float1}}},
    };
    for (const auto& [text, parameters] : table)
    {
        fragment_program program;
        ASSERT_TRUE(load(program, text));
        EXPECT_TRUE(gl::test::has_parameters(program, parameters));
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(video_conversion_test, ffmpeg_frames_convert_like_ffmpeg_and_the_layouts)
{
    const krel::test::temp_folder folder;
    krel::test::write_bytes(folder / "patches.rgb", patch_frame());
    const int w = fixture_width;
    const int h = fixture_height;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);

    struct format
    {
        const char* name;
        layout kind;
        const char* pix_fmt; // as ffmpeg writes and reads it
        float code;          // for uyvy_2_rgb_fp
    };
    const format formats[] = {
        {"uyvy", layout::uyvy, "uyvy422", 3.0f}, {"yuyv", layout::yuyv, "yuyv422", 4.0f},
        {"yvyu", layout::yvyu, "yvyu422", 5.0f}, {"v210", layout::v210, "v210", 36.0f},
        {"yv12", layout::yv12, "yuv420p", 0.0f}, {"p016", layout::p016, "p016le", 0.0f},
    };
    fragment_program packed;
    fragment_program yv12;
    fragment_program p016;
    ASSERT_TRUE(load(packed, uyvy_2_rgb_fp_program()));
    ASSERT_TRUE(load(yv12, yv12_2_rgb_fp_pack_program()));
    ASSERT_TRUE(load(p016, p016_2_rgb_fp_pack_program()));

    for (const format& f : formats)
    {
        const std::string raw = folder / (std::string(f.name) + ".raw");
        const bool v210 = f.kind == layout::v210;
        std::vector<std::string> encode = {"-f", "rawvideo", "-pix_fmt", "rgb24",
                                           "-s", size,       "-i",       folder / "patches.rgb"};
        if (v210)
            encode.insert(encode.end(),
                          {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv422p10le", "-c:v",
                           "v210", "-f", "rawvideo", raw});
        else
            encode.insert(encode.end(), {"-vf", "scale=out_color_matrix=bt709:out_range=tv", "-pix_fmt",
                                         f.pix_fmt, "-f", "rawvideo", raw});
        ASSERT_TRUE(krel::test::run_ffmpeg(encode)) << f.name;
        const bytes stored = krel::test::read_bytes(raw);
        ASSERT_FALSE(stored.empty()) << f.name;

        // YV12 is ffmpeg's yuv420p with the chroma planes the other way round.
        bytes frame = stored;
        if (f.kind == layout::yv12)
        {
            const size_t luma = size_t(w) * size_t(h);
            const size_t quarter = luma / 4;
            std::memcpy(frame.data() + luma, stored.data() + luma + quarter, quarter);
            std::memcpy(frame.data() + luma + quarter, stored.data() + luma, quarter);
        }

        for (const bool rec601 : {false, true})
        {
            const std::string ref = folder / (std::string(f.name) + (rec601 ? "_601.rgb" : "_709.rgb"));
            std::vector<std::string> decode;
            if (v210)
                decode = {"-f", "v210", "-video_size", size, "-i", raw};
            else
                decode = {"-f", "rawvideo", "-pix_fmt", f.pix_fmt, "-s", size, "-i", raw};
            // ffmpeg's exact path (its default yuv-to-rgb tables are coarser).
            decode.insert(decode.end(), {"-sws_flags", "accurate_rnd+full_chroma_int", "-vf",
                                         std::string("scale=in_color_matrix=") +
                                             (rec601 ? "bt601" : "bt709") + ":in_range=tv",
                                         "-pix_fmt", "rgb24", "-f", "rawvideo", ref});
            ASSERT_TRUE(krel::test::run_ffmpeg(decode)) << f.name;
            const bytes expected = krel::test::read_bytes(ref);
            ASSERT_EQ(expected.size(), size_t(w) * size_t(h) * 3) << f.name;

            const float flag = rec601 ? 1.0f : 0.0f;
            gl::test::pixels out;
            if (f.kind == layout::yv12)
                out = draw_yv12(yv12, frame, w, h, flag);
            else if (f.kind == layout::p016)
                out = draw_p016(p016, frame, w, h, flag);
            else if (v210)
                out = draw_v210(packed, frame, w, h, flag);
            else
                out = draw_packed(packed, frame, w, h, f.code, 0.0f, flag);

            double worst = 0;
            double sum = 0;
            int compared = 0;
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < w; ++x)
                {
                    const int line = h - 1 - r; // the output is upright: row 0 at the bottom
                    const auto px = out.at(x, r);
                    const auto yuv = yuv_at(f.kind, frame, w, h, x, line);
                    const rgb written = yuv_to_rgb(yuv[0], yuv[1], yuv[2], rec601);
                    for (size_t c = 0; c < 3; ++c)
                        ASSERT_NEAR(px[c], written[c], 1e-5)
                            << f.name << (rec601 ? " 601" : " 709") << " pixel " << x << ", line " << line;
                    EXPECT_EQ(px[3], 1.0f);
                    if (!inside_patch(x, line))
                        continue;
                    for (size_t c = 0; c < 3; ++c)
                    {
                        const double mine = std::clamp(double(px[c]), 0.0, 1.0) * 255.0;
                        const double theirs = expected[(size_t(line) * size_t(w) + size_t(x)) * 3 + c];
                        const double error = std::fabs(mine - theirs);
                        worst = std::max(worst, error);
                        sum += error;
                        ++compared;
                    }
                }
            EXPECT_LE(worst, 3.0) << f.name << (rec601 ? " 601" : " 709");
            EXPECT_LT(sum / compared, 1.0) << f.name << (rec601 ? " 601" : " 709");
        }
    }
}

// A UYVY frame 4 pixels wide whose every line has its own luma, and whose
// two pixels of a pair differ in luma only.
bytes lines_frame(int h)
{
    bytes frame;
    for (int line = 0; line < h; ++line)
    {
        const uint8_t y = uint8_t(20 + 25 * line);
        frame.insert(frame.end(), {100, y, 160, uint8_t(y + 10), 90, y, 150, uint8_t(y + 10)});
    }
    return frame;
}

TEST_F(video_conversion_test, field_modes_pick_and_average_the_written_lines)
{
    fragment_program program;
    ASSERT_TRUE(load(program, uyvy_2_rgb_fp_program()));
    const int w = 4;
    const int h = 8;
    const bytes frame = lines_frame(h);
    auto luma = [&](int line, int x)
    {
        line = std::clamp(line, 0, h - 1);
        return frame[size_t(line) * 8 + (x % 2 ? 3u : 1u) + (x / 2) * 4u] / 255.0;
    };
    // For each output row r (from the bottom), the frame lines it shows.
    struct mode_row
    {
        float mode;
        std::function<double(int r, int x)> y;
    };
    const mode_row modes[] = {
        {0.0f, [&](int r, int x) { return luma(h - 1 - r, x); }},
        // Each output line the average of two neighbouring source lines.
        {1.0f, [&](int r, int x) { return (luma(h - 1 - r, x) + luma(h - r, x)) / 2; }},
        // One field, each of its lines used for two output lines.
        {2.0f, [&](int r, int x) { return luma(h - 1 - 2 * (r / 2), x); }},
        {3.0f, [&](int r, int x) { return luma(h - 2 - 2 * (r / 2), x); }},
        // Fields stored one above the other are interleaved again.
        {4.0f, [&](int r, int x) { return luma(h - 1 - r / 2 - (r % 2) * (h / 2), x); }},
    };
    for (const mode_row& m : modes)
    {
        const auto out = draw_packed(program, frame, w, h, 3.0f, m.mode, 0.0f);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
            {
                const double y = m.y(r, x);
                const rgb expected =
                    yuv_to_rgb(y, x < 2 ? 100 / 255.0 : 90 / 255.0, x < 2 ? 160 / 255.0 : 150 / 255.0, false);
                for (size_t c = 0; c < 3; ++c)
                    ASSERT_NEAR(out.at(x, r)[c], expected[c], 1e-5)
                        << "mode " << m.mode << " row " << r << " x " << x;
            }
    }
    // Field mode 3 shows every second line only: output rows 0 and 1 agree.
    const auto doubled = draw_packed(program, frame, w, h, 3.0f, 3.0f, 0.0f);
    EXPECT_EQ(doubled.at(0, 0), doubled.at(0, 1));
    EXPECT_NE(doubled.at(0, 1), doubled.at(0, 2));
    // The two pixels of a pair share chroma and differ in luma.
    const auto plain = draw_packed(program, frame, w, h, 3.0f, 0.0f, 0.0f);
    const rgb left = yuv_to_rgb(luma(h - 1, 0), 100 / 255.0, 160 / 255.0, false);
    const rgb right = yuv_to_rgb(luma(h - 1, 1), 100 / 255.0, 160 / 255.0, false);
    EXPECT_NEAR(plain.at(1, 0)[0] - plain.at(0, 0)[0], right[0] - left[0], 1e-5);
}

TEST_F(video_conversion_test, v210_pixels_take_their_own_chroma_pair)
{
    fragment_program program;
    ASSERT_TRUE(load(program, uyvy_2_rgb_fp_program()));
    // One group of six pixels (a 6-pixel row: 4 words), each value distinct.
    const uint32_t U[3] = {300, 420, 540};
    const uint32_t V[3] = {610, 480, 350};
    const uint32_t Y[6] = {100, 200, 330, 460, 590, 720};
    const uint32_t words[4] = {U[0] | (Y[0] << 10) | (V[0] << 20), Y[1] | (U[1] << 10) | (Y[2] << 20),
                               V[1] | (Y[3] << 10) | (U[2] << 20), Y[4] | (V[2] << 10) | (Y[5] << 20)};
    const auto texture = test_texture::from_bytes(test_texture::rectangle, 4, 1, gl::test::format::rgb10_a2,
                                                  GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, words);
    draw_options options;
    options.width = 6;
    options.height = 1;
    options.tex_coords = {0.0f, 0.0f, 6.0f, 1.0f};
    const auto out = gl::test::draw_program(
        program,
        program_inputs().sampler(0, texture.id()).value(1, {4.0f, 1.0f, 36.0f, 0.0f}).value(2, {0.0f}),
        options);
    for (int x = 0; x < 6; ++x)
    {
        const rgb expected = yuv_to_rgb(Y[x] / 1023.0, U[x / 2] / 1023.0, V[x / 2] / 1023.0, false);
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(out.at(x, 0)[c], expected[c], 1e-5) << "pixel " << x << " channel " << c;
    }
}

TEST_F(video_conversion_test, black_and_white_levels_for_both_matrices)
{
    fragment_program uyvy;
    fragment_program yv12;
    ASSERT_TRUE(load(uyvy, uyvy_2_rgb_fp_program()));
    ASSERT_TRUE(load(yv12, yv12_2_rgb_fp_pack_program()));
    // Float textures hold the written levels exactly: Y 16/256 and 235/255,
    // chroma 0.5.
    const float black = 16.0f / 256.0f;
    const float white = 235.0f / 255.0f;
    for (const float rec601 : {0.0f, 1.0f})
    {
        // UYVY texel (b, g, r, a) = (U, Y0, V, Y1).
        const auto packed = test_texture::from_floats(test_texture::rectangle, 1, 1, 4,
                                                      {0.5f, 0.5f, black, 0.5f}, gl::test::format::rgba32f);
        // Reordered for the upload: r = V, g = Y0, b = U, a = Y1.
        const auto texel =
            test_texture::from_floats(test_texture::rectangle, 1, 1, 4, {0.5f, black, 0.5f, white});
        draw_options options;
        options.width = 2;
        options.height = 1;
        options.tex_coords = {0.0f, 0.0f, 2.0f, 1.0f};
        const auto out = gl::test::draw_program(
            uyvy,
            program_inputs().sampler(0, texel.id()).value(1, {1.0f, 1.0f, 3.0f, 0.0f}).value(2, {rec601}),
            options);
        for (size_t c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(out.at(0, 0)[c], 0.0f, 1e-6f) << "black, 601 " << rec601;
            EXPECT_GT(out.at(1, 0)[c], 0.999f) << "white, 601 " << rec601;
        }

        const auto y = test_texture::from_floats(test_texture::rectangle, 2, 2, 1,
                                                 {black, white, black, white}, gl::test::format::r32f);
        const auto vu =
            test_texture::from_floats(test_texture::rectangle, 1, 2, 1, {0.5f, 0.5f}, gl::test::format::r32f);
        options.height = 2;
        options.tex_coords = {0.0f, 0.0f, 2.0f, 2.0f};
        const auto planar = gl::test::draw_program(yv12,
                                                   program_inputs()
                                                       .sampler(0, y.id())
                                                       .sampler(1, vu.id())
                                                       .value(2, {2.0f, 2.0f, 2.0f, 2.0f})
                                                       .value(3, {rec601}),
                                                   options);
        for (size_t c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(planar.at(0, 1)[c], 0.0f, 1e-6f);
            EXPECT_GT(planar.at(1, 1)[c], 0.999f);
        }
    }
}

TEST_F(video_conversion_test, byte_order_flags_of_the_rgb_formats)
{
    fragment_program program;
    ASSERT_TRUE(load(program, bgra_2_rgba_fp_program()));
    const auto texture =
        test_texture::from_floats(test_texture::rectangle, 1, 1, 4, {0.1f, 0.2f, 0.3f, 0.4f});
    struct row
    {
        float argb, bgr;
        std::array<float, 4> expected;
    };
    const row rows[] = {
        {0, 0, {0.1f, 0.2f, 0.3f, 0.4f}},
        {0, 1, {0.3f, 0.2f, 0.1f, 0.4f}},
        {1, 0, {0.2f, 0.3f, 0.4f, 0.1f}},
        {1, 1, {0.2f, 0.1f, 0.4f, 0.3f}},
    };
    for (const row& r : rows)
    {
        draw_options options;
        options.width = 1;
        options.height = 1;
        const auto out = gl::test::draw_program(
            program, program_inputs().sampler(0, texture.id()).value(1, {1.0f, 1.0f, r.argb, r.bgr}),
            options);
        for (size_t c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(out.at(0, 0)[c], r.expected[c]) << "argb " << r.argb << " bgr " << r.bgr;
    }
}

// Linear filtering of a one-channel rectangle texture, clamped to its edge.
double bilinear(const std::vector<double>& plane, int w, int h, double x, double y)
{
    auto at = [&](int i, int j)
    { return plane[size_t(std::clamp(j, 0, h - 1)) * size_t(w) + size_t(std::clamp(i, 0, w - 1))]; };
    const double fx = x - 0.5;
    const double fy = y - 0.5;
    const int i = int(std::floor(fx));
    const int j = int(std::floor(fy));
    const double a = fx - i;
    const double b = fy - j;
    return (at(i, j) * (1 - a) + at(i + 1, j) * a) * (1 - b) +
           (at(i, j + 1) * (1 - a) + at(i + 1, j + 1) * a) * b;
}

TEST_F(video_conversion_test, ya14_interpolates_chroma_and_alpha_inside_their_planes)
{
    fragment_program program;
    ASSERT_TRUE(load(program, ya14_2_rgb_fp_pack_program()));
    const int w = 8;
    const int h = 8;
    bytes y_plane;
    for (int i = 0; i < w * h; ++i)
        y_plane.push_back(uint8_t(30 + 3 * i));
    // V rows, then U rows, then A rows, each w/2 x h/2, all values distinct.
    bytes vua;
    for (int i = 0; i < w / 2 * h / 2 * 3; ++i)
        vua.push_back(uint8_t(40 + 4 * i));
    const auto y = test_texture::from_bytes(test_texture::rectangle, w, h, gl::test::format::r8, GL_RED,
                                            GL_UNSIGNED_BYTE, y_plane.data());
    auto chroma = test_texture::from_bytes(test_texture::rectangle, w / 2, h * 3 / 2, gl::test::format::r8,
                                           GL_RED, GL_UNSIGNED_BYTE, vua.data());
    chroma.set_linear(true);
    draw_options options;
    options.width = w;
    options.height = h;
    const auto out = gl::test::draw_program(program,
                                            program_inputs()
                                                .sampler(0, y.id())
                                                .sampler(1, chroma.id())
                                                .value(2, {float(w), float(h), float(w), float(h)})
                                                .value(3, {0.0f}),
                                            options);
    std::vector<double> planes;
    for (uint8_t b : vua)
        planes.push_back(b / 255.0);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
        {
            // Flipped: row r reads line h - 1 - r; chroma at half that spot,
            // its row kept between 1 and h/2 - 0.5.
            const double px = x + 0.5;
            const double py = h - (r + 0.5);
            const double vx = px / 2;
            const double vy = std::clamp(py / 2, 1.0, h / 2 - 0.5);
            const double Y = y_plane[size_t(h - 1 - r) * size_t(w) + size_t(x)] / 255.0;
            const double V = bilinear(planes, w / 2, h * 3 / 2, vx, vy);
            const double U = bilinear(planes, w / 2, h * 3 / 2, vx, vy + h / 2.0);
            const double A = bilinear(planes, w / 2, h * 3 / 2, vx, vy + h);
            const rgb expected = yuv_to_rgb(Y, U, V, false);
            const auto got = out.at(x, r);
            // The texture filter weighs in steps of 1/256.
            for (size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], expected[c], 8e-3) << "pixel " << x << ", " << r;
            EXPECT_NEAR(got[3], A, 4e-3) << "pixel " << x << ", " << r;
        }
    // The first chroma row is sampled at 1: the last two output rows (the
    // frame's first two lines) read the same value, halfway between the
    // plane's first two rows (alpha: rows h and h + 1 of the texture).
    EXPECT_NEAR(out.at(0, h - 1)[3], out.at(0, h - 2)[3], 1e-6);
    const size_t alpha_row = size_t(h) * size_t(w / 2);
    EXPECT_NEAR(out.at(0, h - 1)[3], (planes[alpha_row] + planes[alpha_row + size_t(w / 2)]) / 2, 4e-3);
}

TEST_F(video_conversion_test, ya16_uyva_and_the_one_texture_yv12_read_their_bytes)
{
    const int w = 8;
    const int h = 4;
    // YA16: 2 x 2 cells of Y00, Y10, Y01, Y11, U, V, A, unused.
    bytes ya16;
    for (int cell = 0; cell < (w / 2) * (h / 2); ++cell)
        for (int i = 0; i < 8; ++i)
            ya16.push_back(uint8_t(17 + cell * 23 + i * 29));
    {
        fragment_program program;
        ASSERT_TRUE(load(program, ya16_2_rgb_fp_pack_program()));
        const auto texture =
            test_texture::from_bytes(test_texture::rectangle, w, h / 2, gl::test::format::rgba8, GL_BGRA,
                                     GL_UNSIGNED_BYTE, ya16.data());
        draw_options options;
        options.width = w;
        options.height = h;
        options.tex_coords = {0.0f, 0.0f, float(w), float(h)};
        const auto out = gl::test::draw_program(program,
                                                program_inputs()
                                                    .sampler(0, texture.id())
                                                    .value(1, {float(w), float(h), float(w), float(h)})
                                                    .value(2, {1.0f}),
                                                options);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const uint8_t* cell = &ya16[size_t((y / 2) * (w / 2) + x / 2) * 8];
                const double Y = cell[(y % 2) * 2 + x % 2] / 255.0;
                const rgb expected = yuv_to_rgb(Y, cell[4] / 255.0, cell[5] / 255.0, true);
                for (size_t c = 0; c < 3; ++c)
                    EXPECT_NEAR(out.at(x, y)[c], expected[c], 1e-5) << "YA16 pixel " << x << ", " << y;
                EXPECT_NEAR(out.at(x, y)[3], cell[6] / 255.0, 1e-6);
            }
    }
    // UYVA: a UYVY image, then a full-size 8-bit alpha plane.
    {
        fragment_program program;
        ASSERT_TRUE(load(program, uyva_2_rgba_fp_program()));
        bytes uyvy;
        bytes alpha;
        for (int i = 0; i < w * h * 2; ++i)
            uyvy.push_back(uint8_t(30 + (i * 41) % 200));
        for (int i = 0; i < w * h; ++i)
            alpha.push_back(uint8_t(i * 7));
        const auto image =
            test_texture::from_bytes(test_texture::rectangle, w / 2, h, gl::test::format::rgba8, GL_BGRA,
                                     GL_UNSIGNED_BYTE, uyvy.data());
        const auto plane = test_texture::from_bytes(test_texture::rectangle, w, h, gl::test::format::r8,
                                                    GL_RED, GL_UNSIGNED_BYTE, alpha.data());
        for (const float rec601 : {0.0f, 1.0f})
        {
            draw_options options;
            options.width = w;
            options.height = h;
            const auto out = gl::test::draw_program(program,
                                                    program_inputs()
                                                        .sampler(0, image.id())
                                                        .sampler(1, plane.id())
                                                        .value(2, {float(w / 2), float(h), rec601}),
                                                    options);
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < w; ++x)
                {
                    const int line = h - 1 - r;
                    const auto yuv = yuv_at(layout::uyvy, uyvy, w, h, x, line);
                    const rgb expected = yuv_to_rgb(yuv[0], yuv[1], yuv[2], rec601 > 0.5f);
                    for (size_t c = 0; c < 3; ++c)
                        EXPECT_NEAR(out.at(x, r)[c], expected[c], 1e-5)
                            << "UYVA pixel " << x << ", line " << line;
                    EXPECT_NEAR(out.at(x, r)[3], alpha[size_t(line) * size_t(w) + size_t(x)] / 255.0, 1e-6);
                }
        }
    }
    // The whole YV12 frame as bytes in one texture W/4 wide and 3H/2 high.
    {
        fragment_program program;
        ASSERT_TRUE(load(program, yv12_2_rgb_fp_pack_single_program()));
        const int W = 16;
        const int H = 8;
        bytes frame;
        for (int i = 0; i < W * H * 3 / 2; ++i)
            frame.push_back(uint8_t((i * 53 + 11) % 256));
        const auto texture =
            test_texture::from_bytes(test_texture::rectangle, W / 4, H * 3 / 2, gl::test::format::rgba8,
                                     GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
        draw_options options;
        options.width = W;
        options.height = H;
        options.tex_coords = {0.0f, 0.0f, float(W), float(H)};
        const auto out =
            gl::test::draw_program(program,
                                   program_inputs()
                                       .sampler(0, texture.id())
                                       .value(1, {float(W / 4), float(H * 3 / 2), float(W), float(H)})
                                       .value(2, {0.0f}),
                                   options);
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x)
            {
                const int line = H - 1 - r;
                const auto yuv = yuv_at(layout::yv12, frame, W, H, x, line);
                const rgb expected = yuv_to_rgb(yuv[0], yuv[1], yuv[2], false);
                for (size_t c = 0; c < 3; ++c)
                    EXPECT_NEAR(out.at(x, r)[c], expected[c], 1e-5)
                        << "YV12 single pixel " << x << ", line " << line;
            }
    }
}

TEST_F(video_conversion_test, block_decoders_put_each_block_in_its_place)
{
    // Two blocks across, two down, of 4 x 4 pixels: an 8 x 8 frame.
    const int N = 4;
    const int bw = 2;
    const int bh = 2;
    const int w = N * bw;
    const int h = N * bh;
    auto block_of = [&](int x, int y) { return (x / N) + (y / N) * bw; };
    auto fill = [](size_t count, int seed)
    {
        bytes b;
        for (size_t i = 0; i < count; ++i)
            b.push_back(uint8_t((i * 67 + size_t(seed) * 13 + 5) % 256));
        return b;
    };
    draw_options options;
    options.width = w;
    options.height = h;
    options.tex_coords = {0.0f, 0.0f, float(w), float(h)};

    // RGB: pixels of a block one after another, rows in order.
    {
        fragment_program program;
        ASSERT_TRUE(load(program, rgb_decoder_fp_program()));
        const int L = N * bw;
        const bytes data = fill(size_t(w * h * 3), 1);
        const auto texture =
            test_texture::from_bytes(test_texture::rectangle, L, N * bh, gl::test::format::rgba8, GL_RGB,
                                     GL_UNSIGNED_BYTE, data.data());
        const auto out = gl::test::draw_program(program,
                                                program_inputs()
                                                    .sampler(0, texture.id())
                                                    .value(1, {float(L), float(N * bh), float(N), float(bw)})
                                                    .value(2, {0.0f}),
                                                options);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const size_t pixel = size_t(block_of(x, y) * N * N + (x % N) + (y % N) * N);
                for (size_t c = 0; c < 3; ++c)
                    EXPECT_NEAR(out.at(x, y)[c], data[pixel * 3 + c] / 255.0, 1e-6)
                        << "RGB pixel " << x << ", " << y;
                EXPECT_EQ(out.at(x, y)[3], 1.0f);
            }
    }
    // UYVY: two pixels a texel (bytes U, Y0, V, Y1, first byte in red), the
    // rows of a block stored bottom-up.
    {
        fragment_program program;
        ASSERT_TRUE(load(program, uyvy_decoder_fp_program()));
        const int L = N * bw / 2;
        const bytes data = fill(size_t(w * h * 2), 2);
        const auto texture =
            test_texture::from_bytes(test_texture::rectangle, L, N * bh, gl::test::format::rgba8, GL_RGBA,
                                     GL_UNSIGNED_BYTE, data.data());
        const auto out = gl::test::draw_program(program,
                                                program_inputs()
                                                    .sampler(0, texture.id())
                                                    .value(1, {float(L), float(N * bh), float(N), float(bw)})
                                                    .value(2, {0.0f}),
                                                options);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const int stored_row = (N - 1) - (y % N);
                const size_t pixel = size_t(block_of(x, y) * N * N + (x % N) + stored_row * N);
                const uint8_t* pair = &data[(pixel / 2) * 4];
                const rgb expected =
                    block_yuv_to_rgb((x % 2 ? pair[3] : pair[1]) / 255.0, pair[0] / 255.0, pair[2] / 255.0);
                for (size_t c = 0; c < 3; ++c)
                    EXPECT_NEAR(out.at(x, y)[c], expected[c], 1e-5) << "UYVY pixel " << x << ", " << y;
            }
    }
    // YA16: cells of eight bytes (first byte in red), N*N/4 cells a block.
    {
        fragment_program program;
        ASSERT_TRUE(load(program, ya16_decoder_fp_program()));
        const int L = N * bw;
        const bytes data = fill(size_t(w * h * 2), 3);
        const auto texture =
            test_texture::from_bytes(test_texture::rectangle, L, N * bh / 2, gl::test::format::rgba8, GL_RGBA,
                                     GL_UNSIGNED_BYTE, data.data());
        const auto out =
            gl::test::draw_program(program,
                                   program_inputs()
                                       .sampler(0, texture.id())
                                       .value(1, {float(L), float(N * bh / 2), float(N), float(bw)})
                                       .value(2, {0.0f}),
                                   options);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const int px = x % N;
                const int py = y % N;
                const size_t cell = size_t(block_of(x, y) * (N * N / 4) + (py / 2) * (N / 2) + px / 2);
                const uint8_t* c8 = &data[cell * 8];
                const rgb expected =
                    block_yuv_to_rgb(c8[(py % 2) * 2 + px % 2] / 255.0, c8[4] / 255.0, c8[5] / 255.0);
                for (size_t c = 0; c < 3; ++c)
                    EXPECT_NEAR(out.at(x, y)[c], expected[c], 1e-5) << "YA16 block pixel " << x << ", " << y;
                EXPECT_NEAR(out.at(x, y)[3], c8[6] / 255.0, 1e-6);
            }
    }
}

} // namespace
} // namespace krel::video
