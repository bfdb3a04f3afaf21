// Pictures as the media decoders use them: the TGA reader on hand-made files
// (every header case, run-length packets, damaged and lying files), filling
// from decoder buffers, channel conversions, and the resampling family
// checked against a numpy evaluation of the same rules.
#include "krel/picture.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <unistd.h>

namespace krel
{
namespace
{

using bytes = std::vector<uint8_t>;

// An 18-byte TGA header followed by the given body.
bytes tga(int type, int width, int height, int bits, const bytes& body, int descriptor = 0, int id_length = 0,
          int map_type = 0, int map_length = 0, int map_bits = 0)
{
    const uint8_t header[18] = {uint8_t(id_length),
                                uint8_t(map_type),
                                uint8_t(type),
                                uint8_t(0),
                                uint8_t(0),
                                uint8_t(map_length & 0xFF),
                                uint8_t(map_length >> 8),
                                uint8_t(map_bits),
                                uint8_t(0),
                                uint8_t(0),
                                uint8_t(0),
                                uint8_t(0),
                                uint8_t(width & 0xFF),
                                uint8_t(width >> 8),
                                uint8_t(height & 0xFF),
                                uint8_t(height >> 8),
                                uint8_t(bits),
                                uint8_t(descriptor)};
    bytes out(sizeof(header) + body.size());
    std::copy(std::begin(header), std::end(header), out.begin());
    std::copy(body.begin(), body.end(), out.begin() + std::ptrdiff_t(sizeof(header)));
    return out;
}

class picture_tga_test : public test::log_capture
{
  protected:
    std::string file(const std::string& name, const bytes& content)
    {
        const std::string path = folder_ / name;
        test::write_bytes(path, content);
        return path;
    }
    static std::vector<std::array<uint8_t, 4>> pixels(const picture_rgba8& p)
    {
        std::vector<std::array<uint8_t, 4>> out;
        for (int32_t y = 0; y < p.get_height(); ++y)
            for (int32_t x = 0; x < p.get_width(); ++x)
                out.push_back(p.get_pixel(x, y));
        return out;
    }
    bool logged_error(const std::string& text) const
    {
        for (const auto& m : messages_at(log_level_error))
            if (m.message.find(text) != std::string::npos)
                return true;
        return false;
    }

    test::temp_folder folder_;
};

using px = std::array<uint8_t, 4>;

TEST_F(picture_tga_test, pixel_depths_and_packets)
{
    const struct
    {
        const char* name;
        bytes content;
        std::vector<px> expected;
    } cases[] = {
        {"24-bit raw", tga(2, 2, 1, 24, {1, 2, 3, 4, 5, 6}), {{3, 2, 1, 255}, {6, 5, 4, 255}}},
        {"32-bit raw", tga(2, 1, 1, 32, {10, 20, 30, 40}), {{30, 20, 10, 40}}},
        {"16-bit white, alpha bit", tga(2, 1, 1, 16, {0xFF, 0xFF}), {{248, 248, 248, 128}}},
        // 0x7C00 red, 0x03E0 green, 0x001F blue; the alpha bit is clear.
        {"16-bit primaries",
         tga(2, 3, 1, 16, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}),
         {{248, 0, 0, 0}, {0, 248, 0, 0}, {0, 0, 248, 0}}},
        {"run packet 0x83", tga(10, 4, 1, 24, {0x83, 7, 8, 9}), std::vector<px>(4, px{9, 8, 7, 255})},
        {"raw packet 0x02",
         tga(10, 3, 1, 24, {0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3}),
         {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}}},
        {"run then raw",
         tga(10, 3, 1, 32, {0x81, 1, 2, 3, 4, 0x00, 5, 6, 7, 8}),
         {{3, 2, 1, 4}, {3, 2, 1, 4}, {7, 6, 5, 8}}},
        // A run of 4 into a picture of 3 pixels stops at the last pixel.
        {"run past the end", tga(10, 3, 1, 24, {0x83, 7, 8, 9}), std::vector<px>(3, px{9, 8, 7, 255})},
        {"raw packet past the end",
         tga(10, 2, 1, 24, {0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3}),
         {{1, 1, 1, 255}, {2, 2, 2, 255}}},
        // An image id and a 256-entry 24-bit colour map come before the pixels.
        {"id and colour map skipped",
         []
         {
             bytes body(5, 0xEE);
             body.insert(body.end(), 768, 0xDD);
             body.insert(body.end(), {1, 2, 3});
             return tga(2, 1, 1, 24, body, 0, 5, 1, 256, 24);
         }(),
         {{3, 2, 1, 255}}},
        // Stored top row first: turned over into bottom row first.
        {"top origin", tga(2, 1, 2, 24, {1, 1, 1, 2, 2, 2}, 0x20), {{2, 2, 2, 255}, {1, 1, 1, 255}}},
        {"bottom origin", tga(2, 1, 2, 24, {1, 1, 1, 2, 2, 2}, 0x00), {{1, 1, 1, 255}, {2, 2, 2, 255}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = file("a.tga", c.content);
        picture_rgba8 p;
        ASSERT_TRUE(picture_io::load_tga(path, p));
        EXPECT_EQ(pixels(p), c.expected);
        EXPECT_TRUE(messages_at(log_level_error).empty());
    }

    int32_t w = 0, h = 0, d = 0;
    ASSERT_TRUE(picture_io::read_tga_info(file("b.tga", tga(2, 3, 2, 32, bytes(24, 0))), w, h, d));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(d, 4);
    EXPECT_FALSE(picture_io::read_tga_info(file("c.tga", bytes(10, 0)), w, h, d));
    EXPECT_FALSE(picture_io::read_tga_info(folder_ / "missing.tga", w, h, d));
}

TEST_F(picture_tga_test, refused_files_say_why)
{
    const struct
    {
        const char* name;
        bytes content;
        const char* error;
    } cases[] = {
        {"grey type", tga(3, 1, 1, 8, {1}),
         "TGA Error : supports only uncompressed and RLE (type 2 and 10) : 3"},
        {"8 bits", tga(2, 1, 1, 8, {1}), "TGA Error : supports only 16, 24 and 32 bit : 8"},
        {"17 bits", tga(2, 1, 1, 17, {1, 2}), "TGA Error : supports only 16, 24 and 32 bit : 17"},
        {"colour map type 2", tga(2, 1, 1, 24, {1, 2, 3}, 0, 0, 2),
         "TGA Error : supports only colormaps 0 and 1 : 2"},
        {"short header", bytes(7, 0), "TGA Error : file too short for its header"},
        // 65535 x 65535 x 4 bytes does not fit a picture: refused before any allocation.
        {"huge size", tga(2, 65535, 65535, 32, bytes(12, 0)), "TGA Error : picture too large : 65535x65535"},
        // A header claiming 4096 x 4096 pixels over a few bytes is refused before allocating.
        {"uncompressed lie", tga(2, 4096, 4096, 32, bytes(64, 0)),
         "TGA Error (uncompressed) : file too short"},
        {"run-length lie", tga(10, 4096, 4096, 32, bytes(64, 0)), "TGA Error (compressed) : file too short"},
        {"uncompressed cut", tga(2, 3, 1, 24, {1, 2, 3, 4, 5, 6}),
         "TGA Error (uncompressed) : file too short"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        log_capture::TearDown();
        log_capture::SetUp();
        picture_rgba8 p(2, 2);
        EXPECT_FALSE(picture_io::load_tga(file("bad.tga", c.content), p));
        EXPECT_TRUE(logged_error(c.error)) << c.error;
    }
    // A lying header leaves the picture as it was.
    picture_rgba8 kept(2, 2);
    EXPECT_FALSE(picture_io::load_tga(file("lie.tga", tga(2, 4096, 4096, 32, bytes(64, 0))), kept));
    EXPECT_EQ(kept.get_width(), 2);

    // Packets that stop early: the pixel being read is named.
    log_capture::TearDown();
    log_capture::SetUp();
    picture_rgba8 p;
    // 200 pixels need at least two packets; the second header is missing.
    EXPECT_FALSE(
        picture_io::load_tga(file("cut.tga", tga(10, 200, 1, 24, {0xFF, 1, 2, 3, 0x00, 0, 0, 0, 0})), p));
    EXPECT_TRUE(logged_error("TGA Error (compressed) : Unexpected end of file at pixel : 129"));
    EXPECT_FALSE(picture_io::load_tga(folder_ / "missing.tga", p));
}

TEST_F(picture_tga_test, buffers_fill_with_or_without_row_padding)
{
    // A 1920 x 1080 frame in a buffer padded to 1920 x 1088 (alignment 16).
    bytes padded(size_t(1920) * 1088 * 3);
    for (size_t row = 0; row < 1088; ++row)
        std::fill_n(padded.begin() + std::ptrdiff_t(row * 5760), 5760, uint8_t(row));
    picture_rgb8 p;
    ASSERT_TRUE(p.set_from_buffer(padded.data(), int64_t(padded.size()), 1920, 1080, 16));
    EXPECT_EQ(p.get_height(), 1080);
    EXPECT_EQ(p.get_pixel(1919, 1079)[2], uint8_t(1079));
    EXPECT_EQ(p.get_pixel(0, 17)[0], uint8_t(17));

    // Columns padded as well: 10 x 3 in rows of 16 pixels, 16 rows.
    bytes both(size_t(16) * 16 * 4, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            both[size_t((y * 16 + x) * 4)] = uint8_t(y * 10 + x);
    picture_rgba8 q;
    ASSERT_TRUE(q.set_from_buffer(both.data(), int64_t(both.size()), 10, 3, 16));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(q.get_red(x, y), y * 10 + x);

    const struct
    {
        int64_t length;
        int32_t alignment;
        bool taken;
    } cases[] = {{30, 1, true}, {30, 0, true},  {30, -4, true},  {31, 0, false},         {33, 4, false},
                 {96, 4, true}, {48, 4, false}, {29, 16, false}, {3 * 16 * 16, 16, true}};
    for (const auto& c : cases)
    {
        bytes buffer(size_t(c.length), 7);
        picture_rgb8 r;
        EXPECT_EQ(r.set_from_buffer(buffer.data(), c.length, 5, 2, c.alignment), c.taken)
            << c.length << " / " << c.alignment;
        EXPECT_EQ(r.has_data(), c.taken);
    }
    picture_rgb8 none;
    EXPECT_FALSE(none.set_from_buffer(nullptr, 30, 5, 2, 1));
    EXPECT_TRUE(logged("picture_data != 0"));
}

TEST_F(picture_tga_test, channel_conversions)
{
    picture_rgb8 rgb(2, 1);
    rgb.set_pixel(0, 0, {1, 2, 3});
    rgb.set_pixel(1, 0, {4, 5, 6});
    picture_rgba8 rgba;
    rgb_to_rgba(rgb, rgba);
    EXPECT_EQ(pixels(rgba), (std::vector<px>{{1, 2, 3, 255}, {4, 5, 6, 255}}));
    rgba.set_alpha(0, 0, 9);
    picture_rgb8 back;
    rgba_to_rgb(rgba, back);
    EXPECT_EQ(back.get_pixel(1, 0), (std::array<uint8_t, 3>{4, 5, 6}));
    picture_rgb8 empty;
    rgb_to_rgba(empty, rgba);
    EXPECT_FALSE(rgba.has_data());
}

TEST_F(picture_tga_test, packed_video_refuses_resizing_into_itself)
{
    picture_rgb8 p(4, 2);
    std::fill_n(p.get_data(), p.get_data_size(), uint8_t(3));
    p.resize_packed_to(p, 2, 2);
    EXPECT_TRUE(logged("!in_place_resize"));
    EXPECT_TRUE(logged("Cannot resize in place"));
    EXPECT_EQ(p.get_width(), 4);
    log_capture::TearDown();
    log_capture::SetUp();
    p.resize_packed_to(p, 4, 2); // its own size: nothing happens, nothing said
    EXPECT_FALSE(logged("KREL_ASSERT"));
    picture_rgb8 copy;
    p.resize_packed_to(copy, 4, 2);
    EXPECT_EQ(copy.get_width(), 4);
    EXPECT_EQ(copy.get_pixel(3, 1)[2], 3);
}

TEST_F(picture_tga_test, pictures_are_written_by_their_extension)
{
    // 3 x 2 pixels in rows of 16 bytes, bottom row first.
    bytes rows(32, 0xEE);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                rows[size_t(y * 16 + x * 4 + c)] = uint8_t(y * 100 + x * 10 + c + 1);
    const std::string path = folder_ / "shot.png";
    ASSERT_TRUE(picture_io::write_picture_file(path, 3, 2, 4, 16, rows.data()));
    // ffmpeg reads the file top row first.
    ASSERT_EQ(test::run("ffmpeg -nostdin -v error -y -i '" + path + "' -f rawvideo -pix_fmt rgba '" +
                        (folder_ / "shot.raw") + "' > /dev/null 2>&1"),
              0);
    const std::string decoded = test::read_file(folder_ / "shot.raw");
    ASSERT_EQ(decoded.size(), 24u);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(uint8_t(decoded[size_t((1 - y) * 12 + i)]), rows[size_t(y * 16 + i)]);

    EXPECT_FALSE(picture_io::write_picture_file(folder_ / "shot.bmp", 3, 2, 4, 16, rows.data()));
    EXPECT_TRUE(logged("write_picture_file : no writer for the extension of"));
    EXPECT_FALSE(picture_io::write_picture_file(folder_ / "three.png", 3, 2, 3, 16, rows.data()));
    EXPECT_FALSE(picture_io::write_picture_file(folder_ / "narrow.png", 3, 2, 4, 8, rows.data()));
    EXPECT_FALSE(picture_io::write_picture_file(folder_ / "none.png", 3, 2, 4, 16, nullptr));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "three.png"));
}

// --- resampling against numpy ----------------------------------------------------

const char* const resample_reference = R"PY(
import sys
import numpy as np

folder = sys.argv[1]
W, H = 37, 23

def src(i, size, new):
    return (i * size) // new

def mean(block, floating):
    if floating:
        return (block.astype(np.float64).sum(axis=(0, 1)) / (block.shape[0] * block.shape[1])).astype(np.float32)
    return block.astype(np.uint64).sum(axis=(0, 1)) // np.uint64(block.shape[0] * block.shape[1])

def resize3(p, nw, nh, floating):
    h, w, c = p.shape
    out = np.zeros((nh, nw, c), p.dtype)
    for y in range(nh):
        sy = src(y, h, nh)
        for x in range(nw):
            sx = src(x, w, nw)
            out[y, x] = mean(p[max(sy - 1, 0):min(sy + 1, h - 1) + 1, max(sx - 1, 0):min(sx + 1, w - 1) + 1], floating)
    return out

def resize_to(p, nw, nh, f):
    h, w, c = p.shape
    if f == 2 and (nw, nh) == (w, h):
        return p.copy()
    out = np.zeros((nh, nw, c), p.dtype)
    bw, bh = w // nw, h // nh
    for y in range(nh):
        sy = src(y, h, nh)
        for x in range(nw):
            sx = src(x, w, nw)
            if f == 0:
                out[y, x] = p[sy, sx]
            elif f == 1:
                hw, hh = bw // 2, bh // 2
                out[y, x] = mean(p[max(sy - hh, 0):min(sy + hh, h - 1) + 1, max(sx - hw, 0):min(sx + hw, w - 1) + 1], False)
            elif bw == 0 or bh == 0:
                out[y, x] = 0
            else:
                out[y, x] = mean(p[sy:sy + bh, sx:sx + bw], False)
    return out

def packed(flat, nw, nh):
    g, ng = W // 2, nw // 2
    rows = flat[:H * g * 4].reshape(H, g, 4)
    out = np.zeros(nw * nh * 3, np.uint8)
    if ng == 0 or nh == 0:
        return out
    bw, bh = g // ng, H // nh
    for y in range(nh):
        sy = y * H // nh
        for gx in range(ng):
            o = (y * ng + gx) * 4
            if bw == 0 or bh == 0:
                continue
            sg = gx * g // ng
            acc = np.zeros(4, np.uint64)
            for by in range(bh):
                yy = sy + by
                yy = 2 * H - 1 - yy if yy >= H else yy
                for bx in range(bw):
                    xx = sg + bx
                    xx = 2 * g - 1 - xx if xx >= g else xx
                    acc += rows[yy, xx].astype(np.uint64)
            out[o:o + 4] = (acc // np.uint64(bw * bh)).astype(np.uint8)
    return out

rgba8 = np.fromfile(folder + "/rgba8.raw", np.uint8).reshape(H, W, 4)
rgb8 = np.fromfile(folder + "/rgb8.raw", np.uint8).reshape(H, W, 3)
rgba16 = np.fromfile(folder + "/rgba16.raw", np.uint16).reshape(H, W, 4)
rgbaf = np.fromfile(folder + "/rgbaf.raw", np.float32).reshape(H, W, 4)
for nw, nh in [(16, 9), (5, 3), (1, 1), (60, 41), (37, 23), (74, 11)]:
    tag = "%d_%d" % (nw, nh)
    resize3(rgb8, nw, nh, False).tofile(folder + "/resize_rgb8_" + tag)
    resize3(rgba8, nw, nh, False).tofile(folder + "/resize_rgba8_" + tag)
    resize3(rgbaf, nw, nh, True).tofile(folder + "/resize_rgbaf_" + tag)
    for f in range(3):
        resize_to(rgba8, nw, nh, f).tofile(folder + "/to%d_rgba8_%s" % (f, tag))
        resize_to(rgba16, nw, nh, f).tofile(folder + "/to%d_rgba16_%s" % (f, tag))
    if (nw, nh) != (W, H):
        packed(rgb8.reshape(-1), nw, nh).tofile(folder + "/packed_" + tag)
rgba8[::-1].tofile(folder + "/flipped")
print("ok")
)PY";

template <typename P> void fill_random(P& p, std::mt19937& random)
{
    using T = typename P::element_type;
    for (int32_t i = 0; i < p.get_data_size(); ++i)
    {
        if constexpr (std::is_floating_point_v<T>)
            p.get_data()[i] = std::uniform_real_distribution<float>(-2.0f, 3.0f)(random);
        else
            p.get_data()[i] = T(random());
    }
}

template <typename P> void save(const P& p, const std::string& path)
{
    using T = typename P::element_type;
    const auto* data = reinterpret_cast<const uint8_t*>(p.get_data());
    test::write_bytes(path, bytes(data, data + size_t(p.get_data_size()) * sizeof(T)));
}

template <typename P>
::testing::AssertionResult matches(const P& p, const std::string& path, size_t elements = 0)
{
    using T = typename P::element_type;
    const std::string expected = test::read_file(path);
    const size_t count = elements != 0 ? elements : size_t(p.get_data_size());
    if (expected.size() != count * sizeof(T))
        return ::testing::AssertionFailure() << path << ": " << expected.size() << " bytes expected";
    const auto* want = reinterpret_cast<const T*>(expected.data());
    for (size_t i = 0; i < count; ++i)
    {
        const T got = p.get_data()[i];
        const bool same =
            std::is_floating_point_v<T> ? std::abs(double(got) - double(want[i])) <= 1e-6 : got == want[i];
        if (!same)
            return ::testing::AssertionFailure()
                   << path << " element " << i << ": " << double(got) << " vs " << double(want[i]);
    }
    return ::testing::AssertionSuccess();
}

TEST_F(picture_tga_test, resampling_matches_the_reference)
{
    constexpr int32_t w = 37, h = 23;
    std::mt19937 random(26);
    picture_rgba8 rgba8(w, h);
    picture_rgb8 rgb8(w, h);
    picture_rgba16 rgba16(w, h);
    picture_rgba32f rgbaf(w, h);
    fill_random(rgba8, random);
    fill_random(rgb8, random);
    fill_random(rgba16, random);
    fill_random(rgbaf, random);
    save(rgba8, folder_ / "rgba8.raw");
    save(rgb8, folder_ / "rgb8.raw");
    save(rgba16, folder_ / "rgba16.raw");
    save(rgbaf, folder_ / "rgbaf.raw");
    test::write_file(folder_ / "reference.py", resample_reference);
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    ASSERT_EQ(test::run(python + " " + (folder_ / "reference.py") + " " + folder_.path() + " > " +
                        (folder_ / "py.out") + " 2>&1"),
              0)
        << test::read_file(folder_ / "py.out");

    const std::pair<int32_t, int32_t> sizes[] = {{16, 9}, {5, 3}, {1, 1}, {60, 41}, {37, 23}, {74, 11}};
    for (const auto& [nw, nh] : sizes)
    {
        const std::string tag = std::to_string(nw) + "_" + std::to_string(nh);
        SCOPED_TRACE(tag);
        picture_rgb8 a = rgb8;
        a.resize(nw, nh);
        EXPECT_TRUE(matches(a, folder_ / ("resize_rgb8_" + tag)));
        picture_rgba8 b = rgba8;
        b.resize(nw, nh);
        EXPECT_TRUE(matches(b, folder_ / ("resize_rgba8_" + tag)));
        picture_rgba32f c = rgbaf;
        c.resize(nw, nh);
        EXPECT_TRUE(matches(c, folder_ / ("resize_rgbaf_" + tag)));
        for (int32_t filter = 0; filter < 3; ++filter)
        {
            picture_rgba8 t8;
            rgba8.resize_to(t8, nw, nh, filter);
            EXPECT_TRUE(matches(t8, folder_ / ("to" + std::to_string(filter) + "_rgba8_" + tag)));
            picture_rgba16 t16(3, 3); // a target of another size is reset
            rgba16.resize_to(t16, nw, nh, filter);
            EXPECT_TRUE(matches(t16, folder_ / ("to" + std::to_string(filter) + "_rgba16_" + tag)));
        }
        if (nw != w || nh != h)
        {
            picture_rgb8 packed;
            rgb8.resize_packed_to(packed, nw, nh);
            EXPECT_TRUE(matches(packed, folder_ / ("packed_" + tag)));
        }
    }
    // Enlarging with filter 2 leaves nothing but zeros.
    picture_rgba8 large;
    rgba8.resize_to(large, 60, 41, 2);
    EXPECT_TRUE(std::all_of(large.get_data(), large.get_data() + large.get_data_size(),
                            [](uint8_t v) { return v == 0; }));

    picture_rgba8 flipped = rgba8;
    flipped.flip_vertical();
    EXPECT_TRUE(matches(flipped, folder_ / "flipped"));
}

} // namespace
} // namespace krel
