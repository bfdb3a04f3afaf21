// The vc4 decoder over files written by a python writer of the format (RGB,
// 4:2:2 and luma-with-alpha blocks of 128 pixels, two levels) from ffmpeg's
// raw frames: the header checks, the blocks a visible region reads, the
// one-call-ahead pipeline, and the assembled texture read back against the
// source region (numpy applies the blocks' YUV matrix).
#include "krel/config_singleton_impl.h"
#include "krel/timing/clock.h"
#include "krel/video/vc4_media_file_decoder.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/python_oracle.h"

#include <GL/glew.h>
#include <cstring>
#include <gtest/gtest.h>

namespace krel::video
{
namespace
{

// Writes a vc4 file ("write") or the RGBA a region should show ("expect").
const char* const vc4_python = R"(
import sys, numpy as np
a = sys.stdin.read().split()
def pad(v, n): return (v + n - 1) // n * n

def texture_planes(fmt, raw, w, h, f):
    # The frame turned bottom row first, as the texture holds it.
    if fmt == 9:
        return np.fromfile(raw, np.uint8).reshape(-1, h, w, 3)[f][::-1]
    if fmt == 3:
        return np.fromfile(raw, np.uint8).reshape(-1, h, w * 2)[f][::-1]
    s, c = w * h, (w // 2) * (h // 2)
    fr = np.fromfile(raw, np.uint8).reshape(-1, 2 * s + 2 * c)[f]
    return (fr[:s].reshape(h, w)[::-1], fr[s:s + c].reshape(h // 2, w // 2)[::-1],
            fr[s + c:s + 2 * c].reshape(h // 2, w // 2)[::-1], fr[s + 2 * c:].reshape(h, w)[::-1])

def level_blocks(fmt, n, raw, w, h, f):
    pw, ph = pad(w, n), pad(h, n)
    if fmt == 9:
        t = np.zeros((ph, pw, 3), np.uint8); t[:h, :w] = texture_planes(fmt, raw, w, h, f)
        return t.reshape(ph // n, n, pw // n, n, 3).transpose(0, 2, 1, 3, 4).tobytes()
    if fmt == 3:
        t = np.zeros((ph, pw * 2), np.uint8); t[:h, :w * 2] = texture_planes(fmt, raw, w, h, f)
        b = t.reshape(ph // n, n, pw // n, n * 2).transpose(0, 2, 1, 3)
        return b[:, :, ::-1, :].tobytes()  # a block's rows stored top first
    Y, U, V, A = texture_planes(fmt, raw, w, h, f)
    Yt = np.zeros((ph, pw), np.uint8); Yt[:h, :w] = Y
    At = np.zeros((ph, pw), np.uint8); At[:h, :w] = A
    Ut = np.zeros((ph // 2, pw // 2), np.uint8); Ut[:h // 2, :w // 2] = U
    Vt = np.zeros((ph // 2, pw // 2), np.uint8); Vt[:h // 2, :w // 2] = V
    q = np.zeros((ph // 2, pw // 2, 8), np.uint8)
    q[..., 0], q[..., 1], q[..., 2], q[..., 3] = Yt[0::2, 0::2], Yt[0::2, 1::2], Yt[1::2, 0::2], Yt[1::2, 1::2]
    q[..., 4], q[..., 5], q[..., 6] = Ut, Vt, At[0::2, 0::2]
    return q.reshape(ph // n, n // 2, pw // n, n // 2, 8).transpose(0, 2, 1, 3, 4).tobytes()

def yuv(y, u, v):
    y, u, v = y / 255.0 - 16.0 / 256.0, u / 255.0 - 0.5, v / 255.0 - 0.5
    rgb = np.stack([1.164 * y + 1.596 * v, 1.164 * y - 0.391 * u - 0.813 * v, 1.164 * y + 2.018 * u], -1)
    return np.clip(np.rint(np.clip(rgb, 0, 1) * 255), 0, 255).astype(np.uint8)

if a[0] == 'write':
    out, fmt, n, rate, count, offset = a[1], int(a[2]), int(a[3]), int(a[4]), int(a[5]), int(a[6])
    levels = [(a[i], int(a[i + 1]), int(a[i + 2])) for i in range(7, len(a), 3)]
    bpp = {9: 24, 3: 16, 16: 16}[fmt]
    dims = [(w, h, pad(w, n), pad(h, n)) for _, w, h in levels] + [(0, 0, 0, 0)] * (8 - len(levels))
    frame_size = sum(pw * ph * bpp // 8 for _, _, pw, ph in dims)
    head = np.array([1, n, len(levels)], '<u4').tobytes()
    for k in range(4):
        head += np.array([d[k] for d in dims], '<u4').tobytes()
    head += np.array([fmt, bpp, 0], '<u4').tobytes() + np.array([frame_size], '<u8').tobytes()
    head += np.array([rate, 0], '<u4').tobytes() + np.array([count], '<u8').tobytes()
    with open(out, 'wb') as o:
        o.write(b'VC4 MEDIA FILE' + np.array([offset], '<u4').tobytes() + head)
        o.write(b'\0' * (offset - 194))
        for f in range(count):
            for raw, w, h in levels:
                o.write(level_blocks(fmt, n, raw, w, h, f))
else:
    fmt, raw, w, h, f, x, y, rw, rh, out = int(a[1]), a[2], int(a[3]), int(a[4]), int(a[5]), int(a[6]), int(a[7]), int(a[8]), int(a[9]), a[10]
    px = np.zeros((rh, rw, 4), np.uint8)
    px[..., 3] = 255
    if fmt == 9:
        t = np.zeros((h + 512, w + 512, 3), np.uint8); t[:h, :w] = texture_planes(fmt, raw, w, h, f)
        px[..., :3] = t[y:y + rh, x:x + rw]
    elif fmt == 3:
        t = np.zeros((h + 512, (w + 512) * 2), np.uint8); t[:h, :w * 2] = texture_planes(fmt, raw, w, h, f)
        pairs = t.reshape(t.shape[0], -1, 4)
        X = np.arange(x, x + rw)
        p = pairs[y:y + rh][:, X // 2]
        Yv = np.where(X % 2 == 0, p[..., 1], p[..., 3])
        px[..., :3] = yuv(Yv.astype(float), p[..., 0].astype(float), p[..., 2].astype(float))
    else:
        Y, U, V, A = texture_planes(fmt, raw, w, h, f)
        X, Yy = np.meshgrid(np.arange(x, x + rw), np.arange(y, y + rh))
        px[..., :3] = yuv(Y[Yy, X].astype(float), U[Yy // 2, X // 2].astype(float), V[Yy // 2, X // 2].astype(float))
        px[..., 3] = A[Yy - Yy % 2, X - X % 2]
    px.tofile(out)
)";

std::vector<uint8_t> read_texture(const gl::texture& tex)
{
    std::vector<uint8_t> out(size_t(tex.get_width()) * size_t(tex.get_height()) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(tex.get_id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
    return out;
}

::testing::AssertionResult within_one(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " bytes against " << want.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (std::abs(int(got[i]) - int(want[i])) > 1)
            return ::testing::AssertionFailure()
                   << "byte " << i << " (pixel " << i / 4 << ", channel " << i % 4 << "): " << int(got[i])
                   << " against " << int(want[i]);
    return ::testing::AssertionSuccess();
}

class vc4_decoder_test : public gl::test::gpu_fixture
{
  protected:
    void SetUp() override
    {
        gpu_fixture::SetUp();
        clock_.advance_ms(10'000);
        timing::set_clock_source(&clock_);
    }
    void TearDown() override
    {
        config_singleton::instance()->set_mipmap_level(0.0);
        timing::set_clock_source(nullptr);
        // The programs belong to the share group of this test's window.
        vc4_media_file_decoder::unload_programs();
        yuv_hw_converter::unload_programs();
        gpu_fixture::TearDown();
    }
    // Raw frames of a moving test picture in ffmpeg's pixel format.
    std::string raw(const std::string& name, int w, int h, const std::string& pix_fmt, int frames = 3)
    {
        const std::string path = folder_ / name;
        EXPECT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                                 ":rate=25 -frames:v " + std::to_string(frames) +
                                 " -vf \"format=rgba,geq=r='r(X,Y)':"
                                 "g='g(X,Y)':b='b(X,Y)':a='X+Y'\" -pix_fmt " +
                                 pix_fmt + " -f rawvideo '" + path + "'"));
        return path;
    }
    std::string write(const std::string& name, int format,
                      const std::vector<std::tuple<std::string, int, int>>& levels, int frames = 3,
                      int offset = 4096)
    {
        const std::string path = folder_ / name;
        std::string args = "write " + path + " " + std::to_string(format) + " 128 25000 " +
                           std::to_string(frames) + " " + std::to_string(offset);
        for (const auto& [file, w, h] : levels)
            args += " " + file + " " + std::to_string(w) + " " + std::to_string(h);
        test::run_python(vc4_python, args);
        return path;
    }
    std::vector<uint8_t> expect(int format, const std::string& raw_file, int w, int h, int frame,
                                const media::media_region& region)
    {
        const std::string out = folder_ / "expected.rgba";
        test::run_python(vc4_python, "expect " + std::to_string(format) + " " + raw_file + " " +
                                         std::to_string(w) + " " + std::to_string(h) + " " +
                                         std::to_string(frame) + " " + std::to_string(region.x) + " " +
                                         std::to_string(region.y) + " " + std::to_string(region.width) + " " +
                                         std::to_string(region.height) + " " + out);
        const std::string bytes = test::read_file(out);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // The frame, built: one render asks for it, the next shows it.
    static bool build(vc4_media_file_decoder& decoder, gl::texture_rectangle& texture, int frame)
    {
        decoder.render_frame(texture, frame, false);
        return decoder.render_frame(texture, frame, false);
    }

    timing::manual_clock clock_;
    test::temp_folder folder_;
};

TEST_F(vc4_decoder_test, each_block_format_assembles_the_source_picture)
{
    const std::string rgb = raw("rgb.raw", 300, 200, "rgb24");
    const std::string uyvy = raw("uyvy.raw", 256, 130, "uyvy422");
    const std::string ya = raw("ya.raw", 200, 140, "yuva420p");
    const struct
    {
        int format;
        std::string raw;
        int w, h;
    } rows[] = {{9, rgb, 300, 200}, {3, uyvy, 256, 130}, {16, ya, 200, 140}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.format);
        const std::string file =
            write("f" + std::to_string(r.format) + ".vc4", r.format, {{r.raw, r.w, r.h}});
        vc4_media_file_decoder decoder;
        ASSERT_TRUE(decoder.open(file));
        EXPECT_EQ(decoder.get_type(), 8);
        EXPECT_EQ(decoder.get_codec(), 8);
        EXPECT_EQ(decoder.get_pixel_format(), r.format);
        EXPECT_EQ(decoder.get_width(), uint32_t(r.w));
        EXPECT_EQ(decoder.get_frame_count(), 3u);
        EXPECT_EQ(decoder.get_frame_rate(), 25.0);
        EXPECT_FALSE(decoder.is_buffered());
        gl::texture_rectangle texture(true);
        EXPECT_FALSE(decoder.render_frame(texture, 2, false)) << "nothing built yet";
        ASSERT_TRUE(decoder.render_frame(texture, 2, false));
        const media::media_region region = decoder.get_region();
        EXPECT_EQ(region, (media::media_region{r.w, r.h, r.w, r.h, 0, 0}));
        EXPECT_TRUE(within_one(read_texture(texture), expect(r.format, r.raw, r.w, r.h, 2, region)));
        // The next frame comes one call later.
        decoder.render_frame(texture, 0, false);
        EXPECT_EQ(decoder.get_built_request().frame, 2);
        decoder.render_frame(texture, 0, false);
        EXPECT_EQ(decoder.get_built_request().frame, 0);
        EXPECT_TRUE(within_one(read_texture(texture), expect(r.format, r.raw, r.w, r.h, 0, region)));
    }
}

TEST_F(vc4_decoder_test, a_visible_region_reads_only_its_blocks_at_the_chosen_level)
{
    const std::string big = raw("big.raw", 1024, 256, "rgb24");
    const std::string small = raw("small.raw", 512, 128, "rgb24");
    const std::string file = write("levels.vc4", 9, {{big, 1024, 256}, {small, 512, 128}});
    vc4_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open(file));
    const uint64_t block = 128 * 128 * 3;
    const uint64_t frame_size = 1024 * 256 * 3 + 512 * 128 * 3;
    EXPECT_EQ(decoder.get_header().frame_size, frame_size);

    // Columns 2 to 4 of eight: one read of three blocks per block row.
    decoder.set_visible_region(0.5, 0.0, 0.25, 1.0);
    gl::texture_rectangle texture(true);
    ASSERT_TRUE(build(decoder, texture, 1));
    const auto& reads = decoder.get_reads();
    const uint64_t base = 4096 + frame_size;
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], (vc4_media_file_decoder::read{base + 2 * block, 3 * block}));
    EXPECT_EQ(reads[1], (vc4_media_file_decoder::read{base + (2 + 8) * block, 3 * block}));
    media::media_region region = decoder.get_region();
    EXPECT_EQ(region, (media::media_region{1024, 256, 256, 256, 256, 0}));
    EXPECT_EQ(texture.get_width(), 256);
    EXPECT_TRUE(within_one(read_texture(texture), expect(9, big, 1024, 256, 1, region)));

    // A change of region on a still frame is built again.
    decoder.set_visible_region(0.0, 0.5, 1.0, 1.0);
    ASSERT_TRUE(build(decoder, texture, 1));
    ASSERT_EQ(decoder.get_reads().size(), 1u) << "whole rows in one request";
    EXPECT_EQ(decoder.get_reads()[0], (vc4_media_file_decoder::read{base + 8 * block, 8 * block}));
    region = decoder.get_region();
    EXPECT_EQ(region, (media::media_region{1024, 256, 1024, 128, 0, 128}));
    EXPECT_TRUE(within_one(read_texture(texture), expect(9, big, 1024, 256, 1, region)));

    // A level beyond the stored ones takes the smallest.
    config_singleton::instance()->set_mipmap_level(5.0);
    decoder.set_visible_region(0, 0, 1, 1);
    ASSERT_TRUE(build(decoder, texture, 2));
    EXPECT_EQ(decoder.get_built_request().level, 1u);
    EXPECT_EQ(decoder.get_reads()[0],
              (vc4_media_file_decoder::read{4096 + 2 * frame_size + 1024 * 256 * 3, 4 * block}));
    region = decoder.get_region();
    EXPECT_EQ(region, (media::media_region{512, 128, 512, 128, 0, 0}));
    EXPECT_TRUE(within_one(read_texture(texture), expect(9, small, 512, 128, 2, region)));
}

TEST_F(vc4_decoder_test, headers_that_break_a_rule_are_refused)
{
    const std::string rgb = raw("rgb.raw", 256, 128, "rgb24", 2);
    const std::string file = write("good.vc4", 9, {{rgb, 256, 128}}, 2);
    const std::string good = test::read_file(file);
    const auto header = [&](const std::string& bytes)
    { return vc4_header::parse(reinterpret_cast<const uint8_t*>(bytes.data()) + 18); };
    const auto with = [&](auto change)
    {
        vc4_header h = header(good);
        change(h);
        std::string bytes = good;
        h.write(reinterpret_cast<uint8_t*>(bytes.data()) + 18);
        return bytes;
    };
    struct row
    {
        const char* name;
        std::string bytes;
    };
    const std::vector<row> rows = {
        {"magic", "VC4 MEDIA FILF" + good.substr(14)},
        {"short header", good.substr(0, 100)},
        {"word 0", with([](vc4_header& h) { h.word0 = 0; })},
        {"block below 128", with([](vc4_header& h) { h.block_size = 64; })},
        {"odd block", with([](vc4_header& h) { h.block_size = 129; })},
        {"no level", with([](vc4_header& h) { h.mipmap = 0; })},
        {"nine levels", with([](vc4_header& h) { h.mipmap = 9; })},
        {"width below the block", with([](vc4_header& h) { h.width[0] = 100; })},
        {"odd height", with([](vc4_header& h) { h.height[0] = 127; })},
        {"padding below the width", with([](vc4_header& h) { h.padded_width[0] = 128; })},
        {"padding not of whole blocks", with([](vc4_header& h) { h.padded_height[0] = 200; })},
        {"no format", with([](vc4_header& h) { h.video_format = 0; })},
        {"bits of another format", with([](vc4_header& h) { h.bits_per_pixel = 32; })},
        {"frame size", with([](vc4_header& h) { h.frame_size += 1; })},
        {"no rate", with([](vc4_header& h) { h.frame_rate = 0; })},
        {"no frames", with([](vc4_header& h) { h.frame_count = 0; })},
        // Sizes from the header that the file does not hold.
        {"more frames than the file", with([](vc4_header& h) { h.frame_count = 3; })},
        {"frames past 64 bits", with([](vc4_header& h) { h.frame_count = uint64_t(1) << 60; })},
        {"huge padded level", with(
                                  [](vc4_header& h)
                                  {
                                      h.padded_width[0] = 0xFFFFFF80u;
                                      h.padded_height[0] = 0xFFFFFF80u;
                                      h.frame_size = h.level_bytes(0);
                                  })},
    };
    vc4_media_file_decoder decoder;
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        test::write_file(folder_ / "bad.vc4", r.bytes);
        EXPECT_FALSE(decoder.open(folder_ / "bad.vc4"));
        EXPECT_FALSE(decoder.is_open());
    }
    EXPECT_TRUE(decoder.open(file));
    EXPECT_FALSE(decoder.open(folder_ / "missing.vc4"));

    // A data offset off the cluster: read through the cache, with a warning.
    const std::string shifted = write("shifted.vc4", 9, {{rgb, 256, 128}}, 2, 1000);
    ASSERT_TRUE(decoder.open(shifted));
    EXPECT_TRUE(decoder.is_buffered());
    EXPECT_TRUE(logged(
        "vc4 decoder performance warning for file \"" + shifted +
        "\". Block size are not aligned with hard drive sector size.\nBlock size is : 49152. Hard drive "
        "cluster size is : 4096."));
    gl::texture_rectangle texture(true);
    ASSERT_TRUE(build(decoder, texture, 1));
    EXPECT_TRUE(within_one(read_texture(texture), expect(9, rgb, 256, 128, 1, decoder.get_region())));
}

TEST_F(vc4_decoder_test, the_clock_counts_frames_and_wraps_or_holds)
{
    // 101 frames of luma with alpha, 128 pixels square.
    vc4_header h;
    h.word0 = 1;
    h.block_size = 128;
    h.mipmap = 1;
    h.width[0] = h.height[0] = h.padded_width[0] = h.padded_height[0] = 128;
    h.video_format = 16;
    h.bits_per_pixel = 16;
    h.frame_size = 128 * 128 * 2;
    h.frame_rate = 25000;
    h.frame_count = 101;
    std::string bytes = "VC4 MEDIA FILE";
    const uint32_t offset = 4096;
    bytes.append(reinterpret_cast<const char*>(&offset), 4);
    std::string head(vc4_header::size, '\0');
    h.write(reinterpret_cast<uint8_t*>(head.data()));
    bytes += head;
    bytes.resize(offset + 101 * h.frame_size, '\0');
    test::write_file(folder_ / "long.vc4", bytes);
    vc4_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open(folder_ / "long.vc4"));
    EXPECT_EQ(decoder.get_duration(), 4.04);
    decoder.seek(0.5);
    EXPECT_EQ(decoder.get_current_frame(false), 50);
    decoder.play();
    clock_.advance_ms(400);
    EXPECT_EQ(decoder.get_current_frame(false), 60);
    decoder.pause();
    clock_.advance_ms(400);
    EXPECT_EQ(decoder.get_current_frame(false), 60) << "paused where it was";
    EXPECT_DOUBLE_EQ(decoder.get_position(), 0.6);
    decoder.step_forward(45);
    EXPECT_EQ(decoder.get_current_frame(false), 4) << "looping wraps";
    decoder.step_backward(5);
    EXPECT_EQ(decoder.get_current_frame(false), 100) << "one before the first is the last";
    decoder.set_looping(false);
    decoder.set_frame(500, false);
    EXPECT_EQ(decoder.get_current_frame(false), 100) << "played once, the last frame holds";
    decoder.stop();
    EXPECT_EQ(decoder.get_current_frame(false), 0);
    decoder.seek_time(2.0);
    EXPECT_EQ(decoder.get_current_frame(false), 49);
    decoder.set_frame_rate(50.0);
    EXPECT_EQ(decoder.get_frame_rate(), 50.0);
    decoder.set_mip_level(3);
    EXPECT_EQ(decoder.get_mip_level(), 3);

    h.frame_count = 1;
    bytes.replace(18, vc4_header::size,
                  [&]
                  {
                      std::string one(vc4_header::size, '\0');
                      h.write(reinterpret_cast<uint8_t*>(one.data()));
                      return one;
                  }());
    test::write_file(folder_ / "one.vc4", bytes);
    ASSERT_TRUE(decoder.open(folder_ / "one.vc4"));
    decoder.seek(1.0);
    EXPECT_EQ(decoder.get_position(), 0.0);
    decoder.close();
    gl::texture_rectangle texture(true);
    EXPECT_FALSE(decoder.render_frame(texture, 0, true));
}

} // namespace
} // namespace krel::video
