// Still pictures through the player: PNG, JPEG, TGA and TIFF files made by
// ffmpeg at test time decode to ffmpeg's own pixels, report their format,
// upload once into a shared texture that reads back as the file's pixels,
// and shrink to the GL's largest texture side by side.
#include "krel/gl/gl_impl.h"
#include "krel/media/player_impl.h"
#include "krel/timing/time.h"
#include "krel/video/image_media_file_decoder.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/media_fixtures.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace krel::video
{
namespace
{

constexpr int width = 40;
constexpr int height = 30;
// testsrc2 with an alpha ramp across the picture.
const std::string with_alpha = "-vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*6'\"";

std::vector<uint8_t> read_texture(const gl::texture& tex)
{
    std::vector<uint8_t> out(size_t(tex.get_width()) * size_t(tex.get_height()) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(tex.get_id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
    return out;
}

class image_decoder_test : public gl::test::gpu_fixture
{
  protected:
    // A one-frame fixture of the test pattern; the ffmpeg options follow.
    std::string make(const std::string& name, const std::string& options)
    {
        const std::string path = folder_ / name;
        EXPECT_TRUE(test::ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                                 std::to_string(height) + ":rate=1 -frames:v 1 " + options + " '" + path +
                                 "'"))
            << name;
        return path;
    }
    // ffmpeg's pixels of the file, bottom row first like the decoder's.
    std::vector<uint8_t> reference(const std::string& path)
    {
        const std::vector<uint8_t> top_first = test::ffmpeg_rgba(path, folder_ / "reference.raw");
        if (top_first.size() != size_t(width) * height * 4)
            return {};
        return test::flip_rows(top_first.data(), height, size_t(width) * 4);
    }

    test::temp_folder folder_;
};

TEST_F(image_decoder_test, files_decode_to_ffmpegs_pixels)
{
    timing::time::set_default_frame_rate(30000);
    // How the platform's loaders present what ffmpeg decodes.
    enum presentation
    {
        same,
        clear_transparent, // the PNG loader blackens fully transparent pixels
        premultiplied,     // libtiff's RGBA reader multiplies colour by alpha
        five_bits,         // 16-bit TGA: channel x 8, the alpha bit clear
    };
    const struct
    {
        const char* name;
        std::string options;
        int32_t format;
        int tolerance; // per channel, for lossy files
        presentation shown;
    } cases[] = {
        {"alpha.png", with_alpha, 12, 0, clear_transparent},
        {"plain.png", "-pix_fmt rgb24", 9, 0, same},
        {"upper.PNG", "-pix_fmt rgb24", 9, 0, same},
        // 4:4:4 so that only the decoders' rounding differs, not their chroma upsampling.
        {"picture.jpg", "-pix_fmt yuvj444p -q:v 2", 9, 3, same},
        {"picture.jpeg", "-pix_fmt yuvj444p -q:v 8", 9, 3, same},
        {"rle.tga", with_alpha + " -c:v targa -rle 1 -pix_fmt bgra", 12, 0, same},
        {"raw.tga", "-c:v targa -rle 0 -pix_fmt bgr24", 9, 0, same},
        {"rle24.tga", "-c:v targa -rle 1 -pix_fmt bgr24", 9, 0, same},
        {"555.tga", "-c:v targa -rle 0 -pix_fmt rgb555le", 9, 0, five_bits},
        {"alpha.tif", with_alpha + " -pix_fmt rgba", 12, 1, premultiplied},
        {"plain.tiff", "-pix_fmt rgb24", 12, 0, same}, // TIFF counts as carrying alpha
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = make(c.name, c.options);
        const std::vector<uint8_t> want = reference(path);
        ASSERT_FALSE(want.empty());

        media::player player(true);
        ASSERT_TRUE(player.open(path, false, true, false));
        EXPECT_EQ(player.get_type(), 4);
        auto decoder = player.get_decoder();
        EXPECT_EQ(decoder->get_pixel_format(), c.format);
        EXPECT_EQ(decoder->get_codec(), 12);
        EXPECT_EQ(decoder->get_frame_count(), 1u);
        EXPECT_DOUBLE_EQ(decoder->get_duration(), 1.0 / 30.0);
        EXPECT_DOUBLE_EQ(decoder->get_frame_rate(), 30.0);
        EXPECT_TRUE(decoder->is_playing());
        EXPECT_EQ(player.get_width(), uint32_t(width));
        EXPECT_EQ(player.get_height(), uint32_t(height));

        picture_rgba8 picture;
        int32_t format = 0;
        ASSERT_TRUE(decoder->get_picture(picture, format));
        EXPECT_EQ(format, c.format);
        ASSERT_EQ(size_t(picture.get_data_size()), want.size());
        int worst = 0;
        double total = 0;
        for (size_t i = 0; i < want.size(); ++i)
        {
            int expected = want[i];
            const int alpha = want[i - i % 4 + 3];
            const bool colour = i % 4 != 3;
            if (c.shown == five_bits)
                expected = colour ? expected & 0xF8 : 0;
            else if (c.shown == clear_transparent && colour && alpha == 0)
                expected = 0;
            else if (c.shown == premultiplied && colour)
                expected = (expected * alpha + 127) / 255;
            const int difference = std::abs(int(picture.get_data()[i]) - expected);
            worst = std::max(worst, difference);
            total += difference;
        }
        EXPECT_LE(worst, c.tolerance);
        EXPECT_LE(total / double(want.size()), c.tolerance == 0 ? 0.0 : 1.0);

        picture_rgb8 rgb;
        ASSERT_TRUE(decoder->get_picture_rgb(rgb, format));
        EXPECT_EQ(rgb.get_pixel(3, 4)[1], picture.get_green(3, 4));
    }
}

TEST_F(image_decoder_test, the_upload_happens_once_and_is_shared)
{
    const std::string path = make("shared.png", with_alpha);
    const std::vector<uint8_t> want = reference(path);
    media::player player(true);
    ASSERT_TRUE(player.open(path, false, true, false));

    gl::texture_rectangle first(true);
    gl::texture_rectangle second(true);
    ASSERT_TRUE(player.render(first, 0, 0.0));
    ASSERT_TRUE(player.render_frame(second, 7, false)); // any frame: the picture
    ASSERT_TRUE(first.is_valid());
    EXPECT_EQ(first.get_id(), second.get_id());
    EXPECT_EQ(first.get_width(), width);
    std::vector<uint8_t> shown = want;
    for (size_t i = 0; i < shown.size(); i += 4)
        if (shown[i + 3] == 0)
            shown[i] = shown[i + 1] = shown[i + 2] = 0; // the PNG loader blackens transparent pixels
    EXPECT_EQ(read_texture(first), shown);

    gl::texture_rectangle third(true);
    ASSERT_TRUE(player.render_current(third));
    EXPECT_EQ(third.get_id(), first.get_id());

    // A player without textures of its own renders nothing.
    media::player borrowed(false);
    ASSERT_TRUE(borrowed.open(path, false, true, false));
    gl::texture_rectangle untouched(true);
    EXPECT_FALSE(borrowed.render(untouched, 0, 0.0));
    EXPECT_FALSE(borrowed.render_frame(untouched, 0, true));
    EXPECT_FALSE(untouched.is_valid());
}

TEST_F(image_decoder_test, oversize_pictures_shrink_side_by_side)
{
    const int32_t max = gl::get_max_texture_width();
    ASSERT_GT(max, 0);
    ASSERT_LT(max + 100, 65500) << "a JPEG cannot be made wider";
    const std::string path = folder_ / "wide.jpg";
    ASSERT_TRUE(test::ffmpeg("-f lavfi -i color=c=blue:s=" + std::to_string(max + 100) + "x16 -frames:v 1 '" +
                             path + "'"));
    image_media_file_decoder clamped;
    ASSERT_TRUE(clamped.open(path));
    EXPECT_EQ(clamped.get_width(), uint32_t(max));
    EXPECT_EQ(clamped.get_height(), 16u);
    image_media_file_decoder full;
    ASSERT_TRUE(full.load(path, true, false));
    EXPECT_EQ(full.get_width(), uint32_t(max + 100));
}

TEST_F(image_decoder_test, unreadable_files_do_not_open)
{
    const std::string bad_type = folder_ / "grey.tga";
    // A grey-scale TGA (type 3) of 2 x 2.
    test::write_bytes(bad_type, {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0, 1, 2, 3, 4});
    const std::string broken = folder_ / "broken.png";
    test::write_file(broken, "not a png at all");
    for (const std::string& path : {bad_type, broken})
    {
        media::player player(true);
        EXPECT_FALSE(player.open(path, false, true, false)) << path;
        EXPECT_EQ(player.get_decoder(), nullptr);
        EXPECT_EQ(player.get_file_path(true), "");
        image_media_file_decoder decoder;
        EXPECT_FALSE(decoder.open(path));
        EXPECT_FALSE(decoder.is_open());
        EXPECT_EQ(decoder.get_codec(), -1);
        EXPECT_EQ(decoder.get_frame_count(), 0u);
        gl::texture_rectangle texture(true);
        EXPECT_FALSE(decoder.render_current(texture));
        picture_rgba8 picture;
        EXPECT_FALSE(decoder.get_picture(picture));
    }
    EXPECT_TRUE(count_logged("TGA Error : supports only uncompressed and RLE (type 2 and 10) : 3") > 0);

    // A good picture, then reset: nothing is held any more.
    const std::string good = make("good.png", "-pix_fmt rgb24");
    image_media_file_decoder decoder;
    ASSERT_TRUE(decoder.open(good));
    decoder.reset();
    EXPECT_FALSE(decoder.is_open());
    EXPECT_EQ(decoder.get_codec(), -1);
}

} // namespace
} // namespace krel::video
