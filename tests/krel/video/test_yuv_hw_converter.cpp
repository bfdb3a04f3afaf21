// The YUV-to-RGB converter's direct path on a real context. One frame of
// ffmpeg's testsrc2 is written in every pixel format the converter takes
// (ffmpeg for the YUV layouts, a short numpy script for the repacked and RGB
// ones) and each conversion is compared with ffmpeg's own conversion of the
// same bytes; hand-made frames cover the sizes and texture formats, the
// field modes and levels (against numpy), refused formats, frames beyond the
// framebuffer limit, a program that does not build, and the copies.
#include "krel/gl/gl_impl.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/video/conversion_programs_release.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/krel/video/converter_test_support.h"
#include "tests/support/ffmpeg_fixture.h"
#include "tests/support/python_oracle.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace krel::video::test
{
namespace
{

using color_correction::primaries;
using gl::texture_rectangle;
using bytes = std::vector<uint8_t>;

constexpr int W = 96; // whole V210 groups of 48 pixels a row
constexpr int H = 48;

// Repacks the ffmpeg frames: YV12 from yuv420p, the alpha formats (with an
// alpha pattern) from yuva420p, the RGB
// layouts from rgba, the 16-bit, half-float and RGB30 ones from rgba64le and
// rgb48le, BGR32 with random fourth bytes. The alpha is constant over 8 x 8
// pixels, so that YA14's interpolated planes have flat places to compare.
const char* repack_script = R"(
import sys
import numpy as np
d, W, H = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def rd(name, t=np.uint8): return np.fromfile(d + "/" + name, dtype=t)
def wr(name, a): np.ascontiguousarray(a).tofile(d + "/" + name)
n, q = W * H, W * H // 4
by, bx = np.mgrid[0:H // 2, 0:W // 2]
a_block = (((bx // 4) * 37 + (by // 4) * 91 + 20) % 256).astype(np.uint8)
a_full = np.repeat(np.repeat(a_block, 2, 0), 2, 1)

f = rd("yuv420p.raw")
wr("yv12.raw", np.concatenate([f[:n], f[n + q:n + 2 * q], f[n:n + q]]))

f = rd("yuva420p.raw")
Y = f[:n].reshape(H, W)
U = f[n:n + q].reshape(H // 2, W // 2)
V = f[n + q:n + 2 * q].reshape(H // 2, W // 2)
wr("yuva_mod.raw", np.concatenate([Y.ravel(), U.ravel(), V.ravel(), a_full.ravel()]))
wr("ya14.raw", np.concatenate([Y.ravel(), V.ravel(), U.ravel(), a_block.ravel()]))
wr("ya16.raw", np.stack([Y[0::2, 0::2], Y[0::2, 1::2], Y[1::2, 0::2], Y[1::2, 1::2], U, V, a_block,
                         np.zeros_like(U)], axis=-1))
uyvy = np.stack([np.repeat(U, 2, 0), Y[:, 0::2], np.repeat(V, 2, 0), Y[:, 1::2]], axis=-1)
wr("uyva.raw", np.concatenate([uyvy.ravel(), a_full.ravel()]))

rgba = rd("rgba.raw").reshape(H, W, 4).copy()
rgba[..., 3] = a_full
wr("rgba8_ref.raw", rgba)
R, G, B, A = [rgba[..., i] for i in range(4)]
wr("bgr.raw", np.stack([B, G, R], -1))
wr("bgra.raw", np.stack([B, G, R, A], -1))
wr("rgb.raw", np.stack([R, G, B], -1))
wr("rgba8.raw", rgba)
wr("argb.raw", np.stack([A, R, G, B], -1))
rng = np.random.default_rng(7)
wr("bgr32.raw", np.stack([B, G, R, rng.integers(0, 256, (H, W), dtype=np.uint8)], -1))

rgba64 = rd("rgba64le.raw", np.uint16).reshape(H, W, 4).copy()
rgba64[..., 3] = a_full.astype(np.uint16) * 257
wr("rgba64.raw", rgba64)
R, G, B, A = [rgba64[..., i] for i in range(4)]
wr("argb64.raw", np.stack([A, R, G, B], -1))
rgb48 = rd("rgb48le.raw", np.uint16).reshape(H, W, 3)
wr("rgba64f.raw", (rgba64.astype(np.float32) / 65535).astype(np.float16))
wr("rgb48f.raw", (rgb48.astype(np.float32) / 65535).astype(np.float16))
ten = (rgb48 >> 6).astype(np.uint64)
v = ten[..., 0] | (ten[..., 1] << 10) | (ten[..., 2] << 20)
words = (30 * W + 31) // 32
out = np.zeros((H, words), np.uint32)
for y in range(H):
    acc = 0
    for x in range(W):
        acc |= int(v[y, x]) << (30 * x)
    for k in range(words):
        out[y, k] = (acc >> (32 * k)) & 0xFFFFFFFF
wr("rgb30.raw", out)
wr("rgb30_ref.raw", ten.astype(np.uint16))
)";

enum class row_order
{
    frame,    // the result's row 0 is the frame's first row
    reversed, // the result's last row is the frame's first row
    turned,   // UYVYT: the result is the stored frame turned
};

// What one conversion is compared with: a reference of W x H pixels in frame
// order, `channels` values of `depth` bytes each, whose full scale is `scale`.
struct reference
{
    std::string file;
    int channels;
    int depth;
    double scale;
};

struct format_case
{
    const char* name;
    pixel_format format;
    const char* file;
    int width; // as given to convert
    int height;
    primaries colour;
    bool rec601_toggle;
    reference ref;
    row_order order;
    // Where the result's alpha comes from: 1 everywhere, or the reference.
    bool alpha_from_reference;
    // YA14 interpolates its chroma and alpha: only pixels whose neighbourhood
    // in those planes is flat agree with nearest sampling.
    bool flat_chroma_only = false;
};

const reference rgb8_709{"uyvy_709.rgb", 3, 1, 255.0};

double value_of(const bytes& data, const reference& ref, size_t pixel, int channel)
{
    const size_t at = (pixel * size_t(ref.channels) + size_t(channel)) * size_t(ref.depth);
    const double v = ref.depth == 1 ? data[at] : double(data[at] | (data[at + 1] << 8));
    return v / ref.scale;
}

bool run_python_script(const krel::test::temp_folder& folder)
{
    krel::test::write_file(folder / "repack.py", repack_script);
    return krel::test::run_program({::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3",
                                    folder / "repack.py", folder.path(), std::to_string(W),
                                    std::to_string(H)}) == 0;
}

class converter_test : public converter_fixture
{
};

TEST_F(converter_test, every_format_converts_like_ffmpeg)
{
    const krel::test::temp_folder folder;
    const std::string size = std::to_string(W) + "x" + std::to_string(H);
    // The source frame in every layout ffmpeg writes.
    std::vector<std::string> encode = {"-f", "lavfi", "-i", "testsrc2=s=" + size + ":d=0.04"};
    const std::pair<const char*, const char*> encoded[] = {
        {"uyvy422", "uyvy.raw"},      {"yuyv422", "yuyv.raw"}, {"yvyu422", "yvyu.raw"},
        {"yuv420p", "yuv420p.raw"},   {"p010le", "p010.raw"},  {"p016le", "p016.raw"},
        {"yuva420p", "yuva420p.raw"}, {"rgba", "rgba.raw"},    {"rgba64le", "rgba64le.raw"},
        {"rgb48le", "rgb48le.raw"},
    };
    for (const auto& [pix_fmt, file] : encoded)
        encode.insert(encode.end(),
                      {"-map", "0", "-frames:v", "1", "-vf", "scale=out_color_matrix=bt709:out_range=tv",
                       "-pix_fmt", pix_fmt, "-f", "rawvideo", folder / file});
    encode.insert(encode.end(),
                  {"-map", "0", "-frames:v", "1", "-vf", "scale=out_color_matrix=bt709:out_range=tv", "-c:v",
                   "v210", "-f", "rawvideo", folder / "v210.raw"});
    encode.insert(encode.end(), {"-map", "0", "-frames:v", "1", "-vf",
                                 "transpose,scale=out_color_matrix=bt709:out_range=tv", "-pix_fmt", "uyvy422",
                                 "-f", "rawvideo", folder / "uyvy_t.raw"});
    ASSERT_TRUE(krel::test::run_ffmpeg(encode));
    ASSERT_TRUE(run_python_script(folder));

    // ffmpeg's conversions of those bytes, with nearest chroma.
    struct decoded
    {
        std::vector<std::string> input;
        const char* matrix;
        const char* out_format;
        const char* file;
    };
    auto raw = [&](const char* pix_fmt, const char* file, const std::string& s)
    { return std::vector<std::string>{"-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", s, "-i", folder / file}; };
    const std::string turned = std::to_string(H) + "x" + std::to_string(W);
    const decoded decodes[] = {
        {raw("uyvy422", "uyvy.raw", size), "bt709", "rgb24", "uyvy_709.rgb"},
        {raw("uyvy422", "uyvy.raw", size), "bt601", "rgb24", "uyvy_601.rgb"},
        {raw("yuyv422", "yuyv.raw", size), "bt709", "rgb24", "yuyv_709.rgb"},
        {raw("yuyv422", "yuyv.raw", size), "bt601", "rgb24", "yuyv_601.rgb"},
        {raw("yvyu422", "yvyu.raw", size), "bt709", "rgb24", "yvyu_709.rgb"},
        {raw("yuv420p", "yuv420p.raw", size), "bt709", "rgb24", "yuv420p_709.rgb"},
        {raw("yuv420p", "yuv420p.raw", size), "bt601", "rgb24", "yuv420p_601.rgb"},
        {raw("p010le", "p010.raw", size), "bt709", "rgb48le", "p010_709.rgb"},
        {raw("p016le", "p016.raw", size), "bt709", "rgb48le", "p016_709.rgb"},
        {raw("yuva420p", "yuva_mod.raw", size), "bt709", "rgba", "yuva_709.rgba"},
        {{"-f", "v210", "-video_size", size, "-i", folder / "v210.raw"}, "bt709", "rgb24", "v210_709.rgb"},
        {raw("uyvy422", "uyvy_t.raw", turned), "bt709", "rgb24", "uyvy_t_709.rgb"},
    };
    std::vector<std::string> decode;
    for (const decoded& d : decodes)
        decode.insert(decode.end(), d.input.begin(), d.input.end());
    for (size_t i = 0; i < std::size(decodes); ++i)
        decode.insert(decode.end(),
                      {"-map", std::to_string(i) + ":v", "-vf",
                       std::string("scale=in_color_matrix=") + decodes[i].matrix +
                           ":in_range=tv:out_range=pc:flags=neighbor+accurate_rnd+full_chroma_int,format=" +
                           decodes[i].out_format,
                       "-f", "rawvideo", folder / decodes[i].file});
    ASSERT_TRUE(krel::test::run_ffmpeg(decode));

    const primaries none = primaries::unknown;
    const reference rgb8 = {"rgba8_ref.raw", 4, 1, 255.0};
    const reference rgb16 = {"rgba64.raw", 4, 2, 65535.0};
    const format_case cases[] = {
        {"UYVY", pixel_format_UYVY, "uyvy.raw", W, H, none, false, rgb8_709, row_order::reversed, false},
        {"UYVY primaries 1",
         pixel_format_UYVY,
         "uyvy.raw",
         W,
         H,
         primaries::rec_601_625,
         false,
         {"uyvy_601.rgb", 3, 1, 255.0},
         row_order::reversed,
         false},
        {"UYVY always 709, option 47 on", pixel_format_UYVY_709, "uyvy.raw", W, H, none, true, rgb8_709,
         row_order::reversed, false},
        {"YUYV",
         pixel_format_YUYV,
         "yuyv.raw",
         W,
         H,
         none,
         false,
         {"yuyv_709.rgb", 3, 1, 255.0},
         row_order::reversed,
         false},
        {"YUY2 primaries 2",
         pixel_format_YUY2,
         "yuyv.raw",
         W,
         H,
         primaries::rec_601_525,
         false,
         {"yuyv_601.rgb", 3, 1, 255.0},
         row_order::reversed,
         false},
        {"YVYU",
         pixel_format_YVYU,
         "yvyu.raw",
         W,
         H,
         none,
         false,
         {"yvyu_709.rgb", 3, 1, 255.0},
         row_order::reversed,
         false},
        {"UYVYT",
         pixel_format_UYVYT,
         "uyvy_t.raw",
         H,
         W,
         none,
         false,
         {"uyvy_t_709.rgb", 3, 1, 255.0},
         row_order::turned,
         false},
        {"V210",
         pixel_format_V210,
         "v210.raw",
         W * 2 / 3,
         H,
         none,
         false,
         {"v210_709.rgb", 3, 1, 255.0},
         row_order::reversed,
         false},
        {"YV12",
         pixel_format_YV12,
         "yv12.raw",
         W,
         H,
         none,
         false,
         {"yuv420p_709.rgb", 3, 1, 255.0},
         row_order::reversed,
         false},
        {"YV12, option 47 on",
         pixel_format_YV12,
         "yv12.raw",
         W,
         H,
         primaries::rec_709,
         true,
         {"yuv420p_601.rgb", 3, 1, 255.0},
         row_order::reversed,
         false},
        {"P016 from P010",
         pixel_format_P016,
         "p010.raw",
         W,
         H,
         none,
         false,
         {"p010_709.rgb", 3, 2, 65535.0},
         row_order::frame,
         false},
        {"P016",
         pixel_format_P016,
         "p016.raw",
         W,
         H,
         none,
         false,
         {"p016_709.rgb", 3, 2, 65535.0},
         row_order::frame,
         false},
        {"YA14",
         pixel_format_YA14,
         "ya14.raw",
         W,
         H,
         none,
         false,
         {"yuva_709.rgba", 4, 1, 255.0},
         row_order::reversed,
         true,
         true},
        {"YA16",
         pixel_format_YA16,
         "ya16.raw",
         W,
         H,
         none,
         false,
         {"yuva_709.rgba", 4, 1, 255.0},
         row_order::frame,
         true},
        {"UYVA",
         pixel_format_UYVA,
         "uyva.raw",
         W,
         H,
         none,
         false,
         {"yuva_709.rgba", 4, 1, 255.0},
         row_order::reversed,
         true},
        {"BGR", pixel_format_BGR, "bgr.raw", W, H, none, false, rgb8, row_order::frame, false},
        {"BGRA", pixel_format_BGRA, "bgra.raw", W, H, none, false, rgb8, row_order::frame, true},
        {"RGB", pixel_format_RGB, "rgb.raw", W, H, none, false, rgb8, row_order::frame, false},
        {"RGBA", pixel_format_RGBA, "rgba8.raw", W, H, none, false, rgb8, row_order::frame, true},
        {"ARGB", pixel_format_ARGB, "argb.raw", W, H, none, false, rgb8, row_order::frame, true},
        {"BGR32", pixel_format_BGR32, "bgr32.raw", W, H, none, false, rgb8, row_order::frame, false},
        {"BGRA64", pixel_format_BGRA64, "rgba64.raw", W, H, none, false, rgb16, row_order::frame, true},
        {"ARGB64", pixel_format_ARGB64, "argb64.raw", W, H, none, false, rgb16, row_order::reversed, true},
        {"BGR48",
         pixel_format_BGR48,
         "rgb48le.raw",
         W,
         H,
         none,
         false,
         {"rgb48le.raw", 3, 2, 65535.0},
         row_order::frame,
         false},
        {"RGBA64F", pixel_format_RGBA64F, "rgba64f.raw", W, H, none, false, rgb16, row_order::frame, true},
        {"RGB48F",
         pixel_format_RGB48F,
         "rgb48f.raw",
         W,
         H,
         none,
         false,
         {"rgb48le.raw", 3, 2, 65535.0},
         row_order::frame,
         false},
        {"RGB30",
         pixel_format_RGB30,
         "rgb30.raw",
         W,
         H,
         none,
         false,
         {"rgb30_ref.raw", 3, 2, 1023.0},
         row_order::frame,
         false},
    };

    yuv_hw_converter converter;
    for (const format_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bytes frame = krel::test::read_bytes(folder / c.file);
        const bytes expected = krel::test::read_bytes(folder / c.ref.file);
        ASSERT_FALSE(frame.empty());
        ASSERT_EQ(expected.size(), size_t(W) * H * size_t(c.ref.channels * c.ref.depth));
        config_singleton::instance()->set_toggle(convert_rec601, c.rec601_toggle);
        texture_rectangle destination(false);
        converter.convert(destination, frame.data(), c.width, c.height, c.format, 0, c.colour, false);
        const picture out = read_texture(destination);
        ASSERT_EQ(out.width, W);
        ASSERT_EQ(out.height, H);

        // The YA14 chroma planes, to find where interpolation changes nothing.
        auto flat = [&](int x, int line)
        {
            const size_t luma = size_t(W) * H;
            const int cw = W / 2;
            const int ch = H / 2;
            for (int plane = 0; plane < 3; ++plane)
            {
                const uint8_t* p = frame.data() + luma + size_t(plane) * size_t(cw) * size_t(ch);
                const uint8_t centre = p[size_t(line / 2) * cw + size_t(x / 2)];
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                    {
                        const int cx = std::clamp(x / 2 + dx, 0, cw - 1);
                        const int cy = std::clamp(line / 2 + dy, 0, ch - 1);
                        if (p[size_t(cy) * cw + size_t(cx)] != centre)
                            return false;
                    }
            }
            return true;
        };

        double worst = 0.0;
        double sum = 0.0;
        int compared = 0;
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x)
            {
                size_t pixel = 0;
                int line = r;
                if (c.order == row_order::reversed)
                    line = H - 1 - r;
                if (c.order == row_order::turned)
                    pixel = size_t(W - 1 - x) * H + size_t(r); // stored frame: H wide, W rows
                else
                    pixel = size_t(line) * W + size_t(x);
                if (c.flat_chroma_only && !flat(x, line))
                    continue;
                const auto px = out.at(x, r);
                for (int ch = 0; ch < 3; ++ch)
                {
                    const double error = std::fabs(std::clamp(double(px[ch]), 0.0, 1.0) -
                                                   value_of(expected, c.ref, pixel, ch)) *
                                         255.0;
                    worst = std::max(worst, error);
                    sum += error;
                    ++compared;
                }
                const double alpha = c.alpha_from_reference ? value_of(expected, c.ref, pixel, 3) : 1.0;
                ASSERT_NEAR(px[3], alpha, 1.01 / 255.0) << "pixel " << x << ", row " << r;
            }
        ASSERT_GT(compared, 3 * W * H / 8) << "too few pixels compared";
        EXPECT_LE(worst, 3.0);
        EXPECT_LT(sum / compared, 1.0);
    }
}

// --- hand-made frames --------------------------------------------------------------

bytes random_bytes(size_t count, unsigned seed)
{
    std::mt19937 engine(seed);
    bytes b(count);
    for (uint8_t& v : b)
        v = uint8_t(engine());
    return b;
}

// A destination holding a known picture, to see that a refused conversion
// leaves it alone.
void fill(texture_rectangle& destination, int width, int height)
{
    const bytes pixels = random_bytes(size_t(width) * height * 4, 99);
    destination.put_data(width, height, pixels.data(), GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, false);
}

TEST_F(converter_test, formats_without_a_conversion_are_refused_and_leave_the_destination)
{
    yuv_hw_converter converter;
    texture_rectangle destination(false);
    fill(destination, 8, 4);
    const picture before = read_texture(destination);
    const bytes frame(8 * 4 * 8, 128);
    const int refused[] = {0, 7, 14, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 35, 39};
    for (const int format : refused)
    {
        converter.convert(destination, frame.data(), 8, 4, pixel_format(format), 0, primaries::unknown,
                          false);
        EXPECT_EQ(read_texture(destination), before) << format;
    }
    EXPECT_EQ(count_logged("Assertion: 0"), int(std::size(refused)));
    EXPECT_EQ(count_logged("File: krel/video/yuv_hw_converter_impl"), int(std::size(refused)));

    // No size, or UYVA with a field mode: nothing done, nothing reported.
    converter.convert(destination, frame.data(), 0, 4, pixel_format_UYVY, 0, primaries::unknown, false);
    converter.convert(destination, frame.data(), 8, -2, pixel_format_BGRA, 0, primaries::unknown, false);
    converter.convert(destination, frame.data(), 8, 4, pixel_format_UYVA, 1, primaries::unknown, false);
    EXPECT_EQ(read_texture(destination), before);
    EXPECT_EQ(count_logged("Assertion"), int(std::size(refused)));
}

TEST_F(converter_test, sizes_and_texture_formats_of_the_passes)
{
    yuv_hw_converter converter;
    struct size_case
    {
        const char* what;
        pixel_format format;
        int width;
        int height;
        int deinterlace;
        bool transposed;
        int primary_width;
        int primary_height;
        unsigned primary_format;
        int result_width;
        int result_height;
        unsigned result_format;
    };
    const size_case cases[] = {
        {"UYVY 1080p", pixel_format_UYVY, 1920, 1080, 0, false, 960, 1080, GL_RGBA, 1920, 1080, GL_RGB},
        {"UYVY, odd field", pixel_format_UYVY, 64, 1080, 2, false, 32, 1080, GL_RGBA, 64, 540, GL_RGB},
        {"UYVY, even field", pixel_format_UYVY, 64, 1080, 3, false, 32, 1080, GL_RGBA, 64, 540, GL_RGB},
        {"UYVY, averaged rows", pixel_format_UYVY, 64, 1080, 1, false, 32, 1080, GL_RGBA, 64, 1080, GL_RGB},
        {"UYVYT turns the frame", pixel_format_UYVYT, 16, 8, 0, false, 8, 8, GL_RGBA, 8, 16, GL_RGB},
        {"V210, 1280 words a row", pixel_format_V210, 1280, 2, 0, false, 1280, 2, GL_RGB10_A2, 1920, 2,
         GL_RGB},
        {"RGB30, 1920 pixels a row", pixel_format_RGB30, 1920, 2, 0, false, 1800, 2, GL_RGBA, 1920, 2,
         GL_RGB},
        {"P016 spans both planes", pixel_format_P016, 16, 8, 0, false, 16, 12, GL_R16, 16, 8, GL_RGBA},
        {"YV12", pixel_format_YV12, 16, 8, 0, false, 16, 8, 1, 16, 8, GL_RGB},
        {"YA16", pixel_format_YA16, 16, 8, 0, false, 16, 4, GL_RGBA, 16, 8, GL_RGBA},
        {"YA16 transposed", pixel_format_YA16, 16, 8, 0, true, 8, 8, GL_RGBA, 16, 8, GL_RGBA},
        {"ARGB64", pixel_format_ARGB64, 16, 8, 0, false, 16, 8, GL_RGBA16, 16, 8, GL_RGBA},
    };
    for (const size_case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bytes frame = random_bytes(size_t(c.width) * c.height * 8, 5);
        texture_rectangle destination(false);
        converter.convert(destination, frame.data(), c.width, c.height, c.format, c.deinterlace,
                          primaries::unknown, c.transposed);
        const texture_rectangle& primary = converter.get_primary_texture();
        EXPECT_EQ(primary.get_width(), c.primary_width);
        EXPECT_EQ(primary.get_height(), c.primary_height);
        EXPECT_EQ(primary.get_format(), c.primary_format);
        // The planes are left as found: stored sizes back, never flipped.
        EXPECT_FALSE(primary.flipped_);
        EXPECT_EQ(destination.get_width(), c.result_width);
        EXPECT_EQ(destination.get_height(), c.result_height);
        EXPECT_EQ(destination.get_format(), c.result_format);
    }
    // BGR32's fourth byte never shows: alpha 1 everywhere.
    const bytes frame = random_bytes(16 * 8 * 4, 6);
    texture_rectangle opaque(false);
    converter.convert(opaque, frame.data(), 16, 8, pixel_format_BGR32, 0, primaries::unknown, false);
    const picture out = read_texture(opaque);
    for (size_t i = 3; i < out.rgba.size(); i += 4)
        ASSERT_EQ(out.rgba[i], 1.0f);
    // High precision: the wide formats keep their bits.
    converter.set_high_precision(true);
    texture_rectangle wide(false);
    converter.convert(wide, frame.data(), 8, 8, pixel_format_ARGB64, 0, primaries::unknown, false);
    EXPECT_EQ(wide.get_format(), unsigned(GL_RGBA16F));
    converter.convert(wide, frame.data(), 8, 8, pixel_format_RGB30, 0, primaries::unknown, false);
    EXPECT_EQ(wide.get_format(), unsigned(GL_RGB16F));
    converter.reset();
    EXPECT_FALSE(converter.get_primary_texture().is_valid());
    EXPECT_TRUE(errors().empty());
}

// The Parts' arithmetic in numpy: field modes of a UYVY frame whose lines
// each have their own luma, and the levels of a few pixels in both matrices.
const char* levels_script = R"(
import numpy as np
def rgb(y, u, v, rec601):
    y, u, v = y / 255.0 - 0.0625, u / 255.0 - 0.5, v / 255.0 - 0.5
    if rec601:
        return [1.164 * y + 1.5958 * v, 1.164 * y - 0.39173 * u - 0.81290 * v, 1.164 * y + 2.018 * u]
    return [1.164 * y + 1.793 * v, 1.164 * y - 0.213 * u - 0.534 * v, 1.164 * y + 2.115 * u]
h = 8
luma = [20 + 25 * l for l in range(h)]
def line_of(mode, r):
    # output row r (from the bottom) -> frame lines and weights
    s = h - 1 - r
    if mode == 0: return [(s, 1.0)]
    if mode == 1: return [(s, 0.5), (min(s + 1, h - 1), 0.5)]
    if mode == 2: return [(2 * (h // 2 - 1 - r) + 1, 1.0)]
    if mode == 3: return [(2 * (h // 2 - 1 - r), 1.0)]
    f = s // 2
    return [(f if s % 2 == 0 else f + h // 2, 1.0)]
for mode in range(5):
    rows = h // 2 if mode in (2, 3) else h
    for r in range(rows):
        y = sum(luma[l] * w for l, w in line_of(mode, r))
        print(*rgb(y, 100, 160, False))
for y, u, v, rec601 in [(235, 128, 128, False), (16, 128, 128, False), (81, 90, 240, True), (81, 90, 240, False)]:
    print(*rgb(y, u, v, rec601))
)";

TEST_F(converter_test, field_modes_and_levels_follow_the_arithmetic)
{
    // A float context: values outside 0..1 survive in the GL_RGB16F result.
    auto float_window = make_window("float", 32, 32, int(gl::context_type::float16));
    ASSERT_TRUE(float_window->has_window());
    const std::vector<double> expected = krel::test::parse_numbers(krel::test::run_python(levels_script));
    // 32 rows of the five field modes, then four levels.
    ASSERT_EQ(expected.size(), size_t(32 + 4) * 3);

    yuv_hw_converter converter;
    // 2 x 8 pixels; one UYVY texel per line: U 100, V 160, both pixels the
    // line's luma.
    const int h = 8;
    bytes frame;
    for (int line = 0; line < h; ++line)
    {
        const uint8_t y = uint8_t(20 + 25 * line);
        frame.insert(frame.end(), {100, y, 160, y});
    }
    size_t next = 0;
    for (int mode = 0; mode <= 4; ++mode)
    {
        texture_rectangle destination(false);
        converter.convert(destination, frame.data(), 2, h, pixel_format_UYVY, mode, primaries::unknown,
                          false);
        EXPECT_EQ(destination.get_format(), unsigned(GL_RGB16F));
        const picture out = read_texture(destination);
        ASSERT_EQ(out.height, mode == 2 || mode == 3 ? h / 2 : h);
        for (int r = 0; r < out.height; ++r, next += 3)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out.at(1, r)[c], expected[next + size_t(c)], 2e-3)
                    << "mode " << mode << " row " << r;
    }
    struct level
    {
        uint8_t y, u, v;
        primaries colour;
    };
    const level levels[] = {{235, 128, 128, primaries::unknown},
                            {16, 128, 128, primaries::unknown},
                            {81, 90, 240, primaries::rec_601_625},
                            {81, 90, 240, primaries::unknown}};
    for (const level& l : levels)
    {
        const bytes pixel = {l.u, l.y, l.v, l.y};
        texture_rectangle destination(false);
        converter.convert(destination, pixel.data(), 2, 1, pixel_format_UYVY, 0, l.colour, false);
        const picture out = read_texture(destination);
        for (int c = 0; c < 3; ++c, ++next)
            EXPECT_NEAR(out.at(0, 0)[c], expected[next], 2e-3) << "Y " << int(l.y) << " channel " << c;
    }
    window_->get_context()->make_current();
}

// Y, U and V of a UYVY frame's pixel, from its bytes.
std::array<double, 3> uyvy_at(const bytes& frame, int width, int x, int line)
{
    const uint8_t* p = frame.data() + (size_t(line) * size_t(width) + size_t(x / 2) * 2) * 2;
    return {(x % 2 ? p[3] : p[1]) / 255.0, p[0] / 255.0, p[2] / 255.0};
}

std::array<double, 3> rec709(std::array<double, 3> yuv)
{
    const double y = yuv[0] - 0.0625;
    const double u = yuv[1] - 0.5;
    const double v = yuv[2] - 0.5;
    return {1.164 * y + 1.793 * v, 1.164 * y - 0.213 * u - 0.534 * v, 1.164 * y + 2.115 * u};
}

TEST_F(converter_test, frames_beyond_the_framebuffer_limit_come_out_cropped)
{
    const int limit = gl::get_max_framebuffer_width();
    ASSERT_GT(limit, 0);
    yuv_hw_converter converter;

    // A UYVY frame a few rows high and wider than the limit: every kept row
    // starts at its own row of the frame.
    const int width = limit + 64;
    const int height = 3;
    const bytes wide = random_bytes(size_t(width) * height * 2, 11);
    texture_rectangle destination(false);
    converter.convert(destination, wide.data(), width, height, pixel_format_UYVY, 0, primaries::unknown,
                      false);
    ASSERT_EQ(destination.get_width(), limit);
    ASSERT_EQ(destination.get_height(), height);
    const picture out = read_texture(destination);
    for (int r = 0; r < height; ++r)
        for (const int x : {0, 1, 2, 777, limit - 2, limit - 1})
        {
            const auto expected = rec709(uyvy_at(wide, width, x, height - 1 - r));
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out.at(x, r)[c], std::clamp(expected[c], 0.0, 1.0), 1.01 / 255.0)
                    << "x " << x << " row " << r;
        }

    // A YV12 frame taller than the limit: the chroma planes are found at the
    // frame's own offsets, and the kept rows take their own chroma.
    const int tall = gl::get_max_framebuffer_height() + 8;
    const int narrow = 4;
    bytes planar(size_t(narrow) * tall * 3 / 2);
    for (int line = 0; line < tall; ++line)
        for (int x = 0; x < narrow; ++x)
            planar[size_t(line) * narrow + size_t(x)] = uint8_t(16 + (line * 7 + x) % 200);
    uint8_t* v = planar.data() + size_t(narrow) * tall;
    uint8_t* u = v + size_t(narrow / 2) * (tall / 2);
    for (int i = 0; i < narrow / 2 * (tall / 2); ++i)
    {
        v[i] = uint8_t(60 + (i * 13) % 150);
        u[i] = uint8_t(70 + (i * 29) % 150);
    }
    texture_rectangle cropped(false);
    converter.convert(cropped, planar.data(), narrow, tall, pixel_format_YV12, 0, primaries::unknown, false);
    const int kept = gl::get_max_framebuffer_height();
    ASSERT_EQ(cropped.get_height(), kept);
    const picture planes = read_texture(cropped);
    for (const int line : {0, 1, 2, 3, 1000, kept - 2, kept - 1})
        for (int x = 0; x < narrow; ++x)
        {
            const size_t chroma = size_t(line / 2) * (narrow / 2) + size_t(x / 2);
            const auto expected = rec709(
                {planar[size_t(line) * narrow + size_t(x)] / 255.0, u[chroma] / 255.0, v[chroma] / 255.0});
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(planes.at(x, kept - 1 - line)[c], std::clamp(expected[c], 0.0, 1.0), 1.01 / 255.0)
                    << "x " << x << " line " << line;
        }
    EXPECT_TRUE(errors().empty());
}

TEST_F(converter_test, a_pass_whose_program_does_not_build_keeps_the_destination_and_says_so_once)
{
    yuv_hw_converter converter;
    const bytes frame = random_bytes(8 * 4 * 2, 3);
    texture_rectangle destination(false);
    fill(destination, 8, 4);
    const picture before = read_texture(destination);
    yuv_hw_converter::set_program_text("uyvy_2_rgb_fp", {"this is no program", "uyvy_2_rgb_fp"});
    converter.convert(destination, frame.data(), 8, 4, pixel_format_UYVY, 0, primaries::unknown, false);
    converter.convert(destination, frame.data(), 8, 4, pixel_format_YUYV, 0, primaries::unknown, false);
    EXPECT_EQ(read_texture(destination), before);
    EXPECT_EQ(count_logged("YUV HW converter - the program uyvy_2_rgb_fp could not be loaded"), 1);
    // With its text back it loads on the next pass.
    yuv_hw_converter::set_program_text("uyvy_2_rgb_fp", {});
    converter.convert(destination, frame.data(), 8, 4, pixel_format_UYVY, 0, primaries::unknown, false);
    EXPECT_NE(read_texture(destination), before);
    EXPECT_EQ(destination.get_format(), unsigned(GL_RGB));
}

TEST_F(converter_test, releasing_the_programs_at_exit_is_safe_before_and_after_a_conversion)
{
    // A run that never converted: nothing to release, nothing to report.
    gl::release_conversion_programs();
    gl::release_conversion_programs();
    EXPECT_TRUE(errors().empty());

    yuv_hw_converter converter;
    const bytes frame = random_bytes(8 * 4 * 2, 5);
    texture_rectangle first(false);
    converter.convert(first, frame.data(), 8, 4, pixel_format_UYVY, 0, primaries::unknown, false);
    gl::release_conversion_programs();
    // Released programs load again on the next pass and give the same picture.
    texture_rectangle second(false);
    converter.convert(second, frame.data(), 8, 4, pixel_format_UYVY, 0, primaries::unknown, false);
    EXPECT_EQ(read_texture(second), read_texture(first));
    EXPECT_TRUE(errors().empty());
}

TEST_F(converter_test, a_p016_frame_leaves_no_flip_for_the_next_format)
{
    const bytes p016 = random_bytes(16 * 8 * 3, 21);
    const bytes uyvy = random_bytes(16 * 8 * 2, 22);
    yuv_hw_converter fresh;
    texture_rectangle expected(false);
    fresh.convert(expected, uyvy.data(), 16, 8, pixel_format_UYVY, 0, primaries::unknown, false);

    yuv_hw_converter converter;
    texture_rectangle destination(false);
    converter.convert(destination, p016.data(), 16, 8, pixel_format_P016, 0, primaries::unknown, false);
    converter.convert(destination, uyvy.data(), 16, 8, pixel_format_UYVY, 0, primaries::unknown, false);
    EXPECT_EQ(read_texture(destination), read_texture(expected));
}

TEST_F(converter_test, copies_share_or_draw_and_crops_land_at_the_lower_left)
{
    yuv_hw_converter converter;
    texture_rectangle source(true);
    const bytes pixels = random_bytes(8 * 4 * 4, 31);
    source.put_data(8, 4, pixels.data(), GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, false);
    source.flipped_ = true;

    // Persistent-mapped pixel buffers on: the destination shares the source.
    texture_rectangle shared(false);
    converter.copy_tex(shared, source);
    EXPECT_EQ(shared.get_id(), source.get_id());
    EXPECT_TRUE(shared.flipped_);

    // Off: a drawn copy of the same size and format.
    source.flipped_ = false;
    set_persistent(false);
    texture_rectangle drawn(false);
    converter.copy_tex(drawn, source);
    EXPECT_NE(drawn.get_id(), source.get_id());
    EXPECT_EQ(drawn.get_format(), source.get_format());
    EXPECT_EQ(read_texture(drawn), read_texture(source));

    // A crop into a larger destination: the source unscaled at the lower
    // left, the rest as the destination's storage held it.
    texture_rectangle larger(false);
    fill(larger, 16, 8);
    const picture before = read_texture(larger);
    converter.crop_tex(larger, source, 16, 8);
    const picture after = read_texture(larger);
    const picture original = read_texture(source);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(after.at(x, y), x < 8 && y < 4 ? original.at(x, y) : before.at(x, y)) << x << ", " << y;
    // Into a smaller one: cut.
    texture_rectangle smaller(false);
    converter.crop_tex(smaller, source, 4, 2);
    const picture cut = read_texture(smaller);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(cut.at(x, y), original.at(x, y));
    EXPECT_TRUE(errors().empty());
}

} // namespace
} // namespace krel::video::test
