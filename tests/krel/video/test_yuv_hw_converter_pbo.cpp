// The YUV converter's pixel-buffer path: how it sizes the uploader for each
// format, when it sizes it again, frames it refuses, and that a frame a
// reader thread without context writes into the uploader (uploaded by the
// texture manager's upload thread) converts exactly as the direct path
// converts the same bytes.
#include "krel/cluster_size.h"
#include "krel/gl/gl_impl.h"
#include "krel/gl/pbo.h"
#include "tests/krel/video/converter_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace krel::video::test
{
namespace
{

using color_correction::primaries;
using gl::texture_rectangle;
using bytes = std::vector<uint8_t>;

// Read at run time: the constant is made before main, in another unit.
uint64_t margin()
{
    return 2 * uint64_t(CLUSTER_SIZE);
}

// Random bytes; for the half-float formats, random halves in [0, 1).
bytes random_frame(size_t count, pixel_format format, unsigned seed)
{
    std::mt19937 engine(seed);
    bytes b(count);
    if (format == pixel_format_RGBA64F || format == pixel_format_RGB48F)
    {
        for (size_t i = 0; i + 1 < count; i += 2)
        {
            const uint16_t half = uint16_t(engine() % 0x3C00);
            b[i] = uint8_t(half & 0xFF);
            b[i + 1] = uint8_t(half >> 8);
        }
        return b;
    }
    for (uint8_t& v : b)
        v = uint8_t(engine());
    return b;
}

class converter_pbo_test : public converter_fixture
{
};

TEST_F(converter_pbo_test, the_uploader_is_sized_for_the_format_and_sized_again_only_when_it_changes)
{
    yuv_hw_converter converter;
    gl::pbo uploader;
    struct size_case
    {
        const char* what;
        pixel_format format;
        int width;
        int height;
        bool transposed;
        uint64_t frame_bytes;
        int texture_width;
        int texture_height;
        unsigned internal_format;
    };
    const size_case cases[] = {
        {"YV12 1080p", pixel_format_YV12, 1920, 1080, false, 3'110'400, 480, 1620, GL_RGBA},
        {"UYVY 1080p", pixel_format_UYVY, 1920, 1080, false, 8'294'400, 960, 1080, GL_RGBA},
        {"YA16 1080 x 1920 transposed", pixel_format_YA16, 1080, 1920, true, 8'294'400, 1920, 540, GL_RGBA},
        {"BGR", pixel_format_BGR, 64, 32, false, 3 * 64 * 32, 64, 32, GL_RGB},
        {"BGRA, same size", pixel_format_BGRA, 64, 32, false, 4 * 64 * 32, 64, 32, GL_RGBA},
        {"BGRA64, same size", pixel_format_BGRA64, 64, 32, false, 8 * 64 * 32, 64, 32, GL_RGBA16},
        {"BGR48", pixel_format_BGR48, 64, 32, false, 6 * 64 * 32, 64, 32, GL_RGB16},
        {"RGB30", pixel_format_RGB30, 64, 32, false, 8 * 60 * 32, 60, 32, GL_RGBA},
    };
    for (const size_case& c : cases)
    {
        SCOPED_TRACE(c.what);
        converter.pbo_init(uploader, c.width, c.height, c.format, c.transposed);
        ASSERT_TRUE(uploader.is_valid());
        EXPECT_EQ(uploader.get_buffer_size(), c.frame_bytes + margin());
        EXPECT_EQ(uploader.get_texture().get_width(), c.texture_width);
        EXPECT_EQ(uploader.get_texture().get_height(), c.texture_height);
        EXPECT_EQ(uploader.get_texture().get_format(), c.internal_format);
        // The same frame again changes nothing: the uploader keeps its place.
        ASSERT_NE(uploader.get_write_buffer(), nullptr);
        uploader.release_write_buffer();
        converter.pbo_init(uploader, c.width, c.height, c.format, c.transposed);
        EXPECT_EQ(uploader.get_current_index(), 1);
    }

    // A format the path does not take: silent while the uploader is valid,
    // reported when it would have to be sized.
    converter.pbo_init(uploader, 64, 32, pixel_format_UYVA, false);
    EXPECT_EQ(count_logged("Assertion: 0"), 0);
    EXPECT_TRUE(uploader.is_valid());
    converter.pbo_upload(uploader, 64, 32, pixel_format_UYVA, false);
    EXPECT_EQ(count_logged("Assertion: 0"), 1);

    // A frame whose buffers cannot be held is refused, and the uploader left
    // without buffers to be written past.
    converter.pbo_init(uploader, 40000, 20000, pixel_format_BGRA64, false);
    EXPECT_FALSE(uploader.is_valid());
    EXPECT_EQ(
        count_logged("YUV HW converter - a BGRA64 frame of 40000 x 20000 needs pixel buffers of 6400008192 "
                     "bytes, more than can be held: it is not uploaded."),
        1);
    converter.pbo_init(uploader, 64, 32, pixel_format_UYVA, false);
    EXPECT_EQ(count_logged("Assertion: 0"), 2);
    converter.pbo_init(uploader, 0, 32, pixel_format_UYVY, false);
    EXPECT_EQ(count_logged("Assertion: width > 0 && height > 0"), 1);

    // A conversion without size reports once and changes nothing.
    texture_rectangle destination(false);
    const bytes pixels(8 * 4 * 4, 50);
    destination.put_data(8, 4, pixels.data(), GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, false);
    const picture before = read_texture(destination);
    converter.tex_convert(destination, destination, 8, 0, pixel_format_YUYV, 0, primaries::unknown, false);
    EXPECT_EQ(count_logged("Assertion: width > 0 && height > 0"), 2);
    EXPECT_EQ(read_texture(destination), before);
}

struct path_case
{
    const char* what;
    pixel_format format;
    int width;
    int height;
    bool transposed;
};

const path_case path_cases[] = {
    {"BGR", pixel_format_BGR, 32, 16, false},
    {"BGRA", pixel_format_BGRA, 32, 16, false},
    {"BGRA64", pixel_format_BGRA64, 32, 16, false},
    {"ARGB64", pixel_format_ARGB64, 32, 16, false},
    {"BGR48", pixel_format_BGR48, 32, 16, false},
    {"RGBA64F", pixel_format_RGBA64F, 32, 16, false},
    {"RGB48F", pixel_format_RGB48F, 32, 16, false},
    {"RGB30", pixel_format_RGB30, 32, 16, false},
    {"UYVY", pixel_format_UYVY, 32, 16, false},
    {"YUYV", pixel_format_YUYV, 32, 16, false},
    {"YVYU", pixel_format_YVYU, 32, 16, false},
    {"YUY2", pixel_format_YUY2, 32, 16, false},
    {"UYVYT", pixel_format_UYVYT, 32, 16, false},
    {"UYVY always 709", pixel_format_UYVY_709, 32, 16, false},
    {"YV12", pixel_format_YV12, 32, 16, false},
    {"YA16", pixel_format_YA16, 32, 16, false},
    {"YA16 transposed", pixel_format_YA16, 32, 16, true},
};

TEST_F(converter_pbo_test, frames_from_a_reader_thread_convert_as_the_direct_path_converts_them)
{
    for (const bool persistent : {true, false})
    {
        set_persistent(persistent);
        for (const path_case& c : path_cases)
        {
            SCOPED_TRACE(std::string(c.what) + (persistent ? ", persistent" : ", mapped"));
            const bytes frame = random_frame(size_t(c.width) * c.height * 8, c.format, 17);
            yuv_hw_converter direct;
            texture_rectangle expected(false);
            direct.convert(expected, frame.data(), c.width, c.height, c.format, 0, primaries::unknown,
                           c.transposed);

            yuv_hw_converter converter;
            gl::pbo uploader;
            uploader.set_async(true);
            converter.pbo_init(uploader, c.width, c.height, c.format, c.transposed);
            ASSERT_TRUE(uploader.is_valid());
            ASSERT_NE(uploader.get_write_buffer(), nullptr);
            bool uploaded = false;
            std::thread reader(
                [&]
                {
                    uint8_t* buffer = uploader.wait_write_buffer();
                    if (buffer == nullptr || uploader.get_buffer_size() < frame.size())
                        return;
                    std::memcpy(buffer, frame.data(), frame.size());
                    converter.pbo_upload(uploader, c.width, c.height, c.format, c.transposed);
                    uploaded = true;
                });
            reader.join();
            ASSERT_TRUE(uploaded);
            texture_rectangle result(false);
            converter.tex_convert(result, uploader.get_previous_texture(), c.width, c.height, c.format, 0,
                                  primaries::unknown, c.transposed);
            EXPECT_EQ(result.get_width(), expected.get_width());
            EXPECT_EQ(result.get_height(), expected.get_height());
            EXPECT_EQ(read_texture(result), read_texture(expected));
        }
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(converter_pbo_test, large_frames_take_both_paths_alike)
{
    // A transposed YA16 frame of 1080 x 1920, and a UYVY frame wider than the
    // framebuffer limit (its rows are read at the frame's own length).
    const int limit = gl::get_max_framebuffer_width();
    const path_case large[] = {
        {"YA16 1080 x 1920 transposed", pixel_format_YA16, 1080, 1920, true},
        {"UYVY beyond the limit", pixel_format_UYVY, limit + 64, 2, false},
    };
    for (const path_case& c : large)
    {
        SCOPED_TRACE(c.what);
        const bytes frame = random_frame(size_t(c.width) * c.height * 2, c.format, 23);
        yuv_hw_converter direct;
        texture_rectangle expected(false);
        direct.convert(expected, frame.data(), c.width, c.height, c.format, 0, primaries::unknown,
                       c.transposed);

        yuv_hw_converter converter;
        gl::pbo uploader;
        converter.pbo_init(uploader, c.width, c.height, c.format, c.transposed);
        uint8_t* buffer = uploader.get_write_buffer();
        ASSERT_NE(buffer, nullptr);
        ASSERT_GE(uploader.get_buffer_size(), frame.size());
        std::memcpy(buffer, frame.data(), frame.size());
        uploader.release_write_buffer();
        converter.pbo_upload(uploader, c.width, c.height, c.format, c.transposed);
        texture_rectangle result(false);
        converter.tex_convert(result, uploader.get_current_texture(), c.width, c.height, c.format, 0,
                              primaries::unknown, c.transposed);
        EXPECT_EQ(result.get_width(), std::min(c.width, limit));
        EXPECT_EQ(result.get_height(), c.height);
        EXPECT_EQ(read_texture(result), read_texture(expected));
    }
    EXPECT_TRUE(errors().empty());
}

} // namespace
} // namespace krel::video::test
