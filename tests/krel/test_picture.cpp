#include "krel/picture.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"

#include <cstdio>
#include <fstream>
#include <jpeglib.h>
#include <random>
#include <sstream>
#include <tiffio.h>
#include <zlib.h>

namespace krel
{
namespace
{

using test::run;

// --- fixtures made at test time --------------------------------------------

void put32(std::string& out, uint32_t v)
{
    out += char(v >> 24);
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
}

void put_chunk(std::string& out, const char* type, const std::string& data)
{
    put32(out, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A PNG from raw rows (filter bytes are added), with optional palette,
// transparency and gamma chunks.
std::string make_png(uint32_t width, uint32_t height, int bit_depth, int color_type, const std::string& rows,
                     const std::string& palette = {}, const std::string& trns = {}, uint32_t gamma = 0)
{
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr += char(bit_depth);
    ihdr += char(color_type);
    ihdr += std::string(3, '\0');
    put_chunk(out, "IHDR", ihdr);
    if (gamma != 0)
    {
        std::string g;
        put32(g, gamma);
        put_chunk(out, "gAMA", g);
    }
    if (!palette.empty())
        put_chunk(out, "PLTE", palette);
    if (!trns.empty())
        put_chunk(out, "tRNS", trns);
    std::string filtered;
    const size_t row_bytes = height ? rows.size() / height : 0;
    for (uint32_t y = 0; y < height; ++y)
        filtered += '\0' + rows.substr(y * row_bytes, row_bytes);
    uLongf size = compressBound(uLong(filtered.size()));
    std::string compressed(size, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &size,
             reinterpret_cast<const Bytef*>(filtered.data()), uLong(filtered.size()));
    compressed.resize(size);
    put_chunk(out, "IDAT", compressed);
    put_chunk(out, "IEND", "");
    return out;
}

std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

// A P6 or P5 file's size and pixels.
struct pnm
{
    int width = 0;
    int height = 0;
    std::string pixels;
};

pnm read_pnm(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    pnm image;
    std::string magic;
    int max_value = 0;
    file >> magic >> image.width >> image.height >> max_value;
    file.get();
    image.pixels.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return image;
}

// A test picture: red rises to the right, green down, blue constant.
picture_rgb8 gradient(int32_t width, int32_t height)
{
    picture_rgb8 image(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.set_pixel(
                x, y,
                {uint8_t(x * 255 / std::max(1, width - 1)), uint8_t(y * 255 / std::max(1, height - 1)), 80});
    return image;
}

class picture_test : public test::log_capture
{
  protected:
    test::temp_folder folder_;
    std::string at(const std::string& name) const { return folder_ / name; }
};

// --- the pixel buffer --------------------------------------------------------

TEST_F(picture_test, sizes_copies_and_moves)
{
    picture_rgb8 a(4, 3);
    EXPECT_EQ(a.get_row_size(), 12);
    EXPECT_EQ(a.get_data_size(), 36);
    for (int32_t i = 0; i < a.get_data_size(); ++i)
        a.element(i) = uint8_t(i);

    picture_rgb8 b;
    b = a;
    EXPECT_EQ(b.get_data_size(), 36);
    EXPECT_NE(b.get_data(), a.get_data());
    EXPECT_EQ(b.element(35), 35);

    picture_rgb8 c;
    c = std::move(b);
    EXPECT_EQ(c.element(35), 35);
    EXPECT_EQ(b.get_width(), 0);
    EXPECT_FALSE(b.has_data());
    c = std::move(c);
    EXPECT_EQ(c.get_width(), 0);
    EXPECT_FALSE(c.has_data());

    picture_rgb8 empty;
    a = empty;
    EXPECT_FALSE(a.has_data());
    EXPECT_TRUE(messages().empty());
}

TEST_F(picture_test, refused_sizes_leave_the_picture_as_it_was)
{
    picture_rgba8 p(2, 2);
    EXPECT_FALSE(p.reset(-1, 5));
    EXPECT_TRUE(logged("width >= 0 && height >= 0"));
    EXPECT_EQ(p.get_width(), 2);
    EXPECT_TRUE(p.has_data());
    // 40000 x 40000 x 4 does not fit a signed 32-bit element count.
    EXPECT_FALSE(p.reset(40000, 40000));
    EXPECT_EQ(p.get_data_size(), 16);
    EXPECT_TRUE(picture_rgba8::fits(23170, 23170));
    EXPECT_FALSE(picture_rgba8::fits(23171, 23171));
    EXPECT_TRUE(p.reset(0, 7));
    EXPECT_FALSE(p.has_data());
}

TEST_F(picture_test, checked_access)
{
    picture_rgb8 p(2, 2);
    for (int32_t i = 0; i < 12; ++i)
        p.element(i) = uint8_t(10 + i);
    EXPECT_EQ(p.at(1, 1, 2), 21);
    EXPECT_EQ(p.get_blue(1, 0), 15);
    EXPECT_TRUE(messages().empty());

    EXPECT_EQ(p.element(12), 10); // the first element instead
    EXPECT_TRUE(logged("0 <= pos && pos < data_size_"));
    EXPECT_EQ(p.at(0, 0, 3), 10);
    EXPECT_TRUE(logged("i < depth_"));
    EXPECT_EQ(p.get_red(0, 2), 0);
    EXPECT_TRUE(logged("pos >= 0 && pos < width_ * height_ * depth_"));
    p.set_green(5, 5, 99);
    EXPECT_EQ(p.get_pixel(-1, 0), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_TRUE(logged("pos >= 0 && pos + depth_ - 1 < width_ * height_ * depth_"));
    EXPECT_TRUE(logged("krel/picture"));

    picture_rgb8 none;
    none.element(0) = 5; // no data: a scratch element, nothing written
    EXPECT_EQ(none.get_red(0, 0), 0);
    const uint8_t* null_data = nullptr;
    p.set_data(null_data);
    EXPECT_TRUE(logged("picture_data != 0"));
}

TEST_F(picture_test, data_flip_and_scale)
{
    picture_gray8 p(2, 3);
    const uint8_t padded[] = {1, 2, 99, 3, 4, 99, 5, 6, 99};
    p.set_data(padded, 3);
    p.flip_vertical();
    EXPECT_EQ(p.element(0), 5);
    EXPECT_EQ(p.element(1), 6);
    EXPECT_EQ(p.element(2), 3);
    EXPECT_EQ(p.element(5), 2);

    picture_rgb8 one(1, 1);
    one.set_pixel(0, 0, {7, 8, 9});
    one.resize(2, 2);
    ASSERT_EQ(one.get_width(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(one.get_pixel(x, y), (std::array<uint8_t, 3>{7, 8, 9}));

    picture_gray8 four(2, 2);
    const uint8_t values[] = {10, 20, 30, 41};
    four.set_data(values);
    four.resize(1, 1);
    EXPECT_EQ(four.element(0), 25); // (10 + 20 + 30 + 41) / 4, truncated
}

// --- PNG -------------------------------------------------------------------

TEST_F(picture_test, png_saved_rows_come_back_in_the_files_order)
{
    picture_rgba8 image(3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            image.set_pixel(x, y, {uint8_t(x * 80), uint8_t(y * 200), 7, uint8_t(255 - x)});
    ASSERT_TRUE(picture_io::save_png(at("a.png"), image));
    EXPECT_EQ(run("pngcheck -q " + at("a.png")), 0);

    // The picture's last row is the file's top row; reading bottom-up restores it.
    picture_rgba8 top_down;
    ASSERT_TRUE(picture_io::load_png(at("a.png"), top_down, false));
    EXPECT_EQ(top_down.get_pixel(1, 0), image.get_pixel(1, 1));
    picture_rgba8 bottom_up;
    ASSERT_TRUE(picture_io::load_png(at("a.png"), bottom_up, true));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(bottom_up.get_pixel(x, y), image.get_pixel(x, y));

    picture_rgb8 rgb = gradient(5, 4);
    ASSERT_TRUE(picture_io::save_png_rgb(at("b.png"), rgb));
    EXPECT_EQ(run("pngcheck -q " + at("b.png")), 0);
    picture_rgb8 back;
    ASSERT_TRUE(picture_io::load_png_rgb(at("b.png"), back, true));
    EXPECT_EQ(back.get_pixel(4, 3), rgb.get_pixel(4, 3));
    picture_info info;
    ASSERT_TRUE(picture_io::read_png_info(at("b.png"), info));
    EXPECT_EQ(info.width_, 5);
    EXPECT_EQ(info.height_, 4);
    EXPECT_EQ(info.depth_, 3);

    EXPECT_FALSE(picture_io::save_png(at("no/such/folder/x.png"), image));
    EXPECT_FALSE(picture_io::save_png(at("empty.png"), picture_rgba8()));
}

TEST_F(picture_test, png_colour_types_become_rgb_or_rgba)
{
    // Grey: red = green = blue = grey, alpha 255.
    test::write_file(at("grey.png"), make_png(2, 1, 8, 0, bytes({0x40, 0xC0})));
    picture_rgba8 grey;
    ASSERT_TRUE(picture_io::load_png(at("grey.png"), grey, false));
    EXPECT_EQ(grey.get_pixel(1, 0), (std::array<uint8_t, 4>{0xC0, 0xC0, 0xC0, 255}));

    // Palette with a transparent entry: that entry reads as transparent black.
    const std::string palette = bytes({255, 0, 0, 0, 255, 0});
    test::write_file(at("pal.png"), make_png(2, 1, 8, 3, bytes({0, 1}), palette, bytes({0})));
    picture_rgba8 pal;
    ASSERT_TRUE(picture_io::load_png(at("pal.png"), pal, false));
    EXPECT_EQ(pal.get_pixel(0, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pal.get_pixel(1, 0), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    picture_rgb8 pal_rgb;
    ASSERT_TRUE(picture_io::load_png_rgb(at("pal.png"), pal_rgb, false));
    EXPECT_EQ(pal_rgb.get_depth(), 3);
    EXPECT_EQ(pal_rgb.get_pixel(1, 0), (std::array<uint8_t, 3>{0, 255, 0}));

    // 16-bit channels are read as 8-bit.
    test::write_file(at("deep.png"), make_png(1, 1, 16, 2, bytes({0xAB, 0xCD, 0x12, 0x34, 0x00, 0xFF})));
    picture_rgb8 deep;
    ASSERT_TRUE(picture_io::load_png_rgb(at("deep.png"), deep, false));
    EXPECT_EQ(deep.get_pixel(0, 0), (std::array<uint8_t, 3>{0xAB, 0x12, 0x00}));

    // RGB with a transparent colour reads as four channels.
    test::write_file(at("trns.png"), make_png(1, 1, 8, 2, bytes({1, 2, 3}), {}, bytes({0, 1, 0, 2, 0, 3})));
    picture_info info;
    ASSERT_TRUE(picture_io::read_png_info(at("trns.png"), info));
    EXPECT_EQ(info.depth_, 4);
    test::write_file(at("gamma.png"), make_png(1, 1, 8, 2, bytes({1, 2, 3}), {}, {}, 45455));
    picture_rgb8 gamma;
    EXPECT_TRUE(picture_io::load_png_rgb(at("gamma.png"), gamma, false));
    EXPECT_TRUE(messages().empty());
}

TEST_F(picture_test, broken_png_files_fail_with_a_message)
{
    picture_rgba8 p;
    EXPECT_FALSE(picture_io::load_png("ab", p, false));
    EXPECT_FALSE(picture_io::load_png(at("missing.png"), p, false));
    EXPECT_TRUE(messages().empty());

    test::write_file(at("text.png"), "this is not a picture at all");
    EXPECT_FALSE(picture_io::load_png(at("text.png"), p, false));
    EXPECT_TRUE(logged("PNG error: \nnot a valid PNG file : " + at("text.png")));

    std::string png = make_png(8, 8, 8, 2, std::string(8 * 8 * 3, 'x'));
    test::write_file(at("cut.png"), png.substr(0, png.size() - 30));
    EXPECT_FALSE(picture_io::load_png(at("cut.png"), p, false));
    EXPECT_TRUE(logged("PNG CRC error in file : " + at("cut.png")));
}

TEST_F(picture_test, png_headers_claiming_huge_sizes_are_refused)
{
    // 100000 x 100000 RGBA would overflow a 32-bit element count.
    test::write_file(at("huge.png"), make_png(100000, 100000, 8, 6, ""));
    picture_rgba8 p(2, 2);
    EXPECT_FALSE(picture_io::load_png(at("huge.png"), p, false));
    EXPECT_TRUE(logged("PNG ERROR - " + at("huge.png") + " - image too large : 100000x100000"));
    EXPECT_EQ(p.get_width(), 2);
    picture_rgb8 q;
    EXPECT_FALSE(picture_io::load_png_rgb(at("huge.png"), q, false));
}

// --- JPEG ------------------------------------------------------------------

void write_ppm(const std::string& path, const picture_rgb8& image)
{
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << image.get_width() << " " << image.get_height() << "\n255\n";
    file.write(reinterpret_cast<const char*>(image.get_data()), image.get_data_size());
}

TEST_F(picture_test, jpeg_files_decode_bottom_up)
{
    const picture_rgb8 image = gradient(32, 16);
    write_ppm(at("g.ppm"), image);
    ASSERT_EQ(run("cjpeg -quality 95 " + at("g.ppm") + " > " + at("g.jpg")), 0);
    picture_rgb8 decoded;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(picture_io::load_jpeg(at("g.jpg"), decoded));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "loading jpeg: " + at("g.jpg") + " 32x16x3\n");
    ASSERT_EQ(decoded.get_width(), 32);
    ASSERT_EQ(decoded.get_height(), 16);
    // The file's top row is the picture's last row.
    const auto top_left = decoded.get_pixel(0, 15);
    const auto bottom_right = decoded.get_pixel(31, 0);
    EXPECT_NEAR(top_left[0], 0, 12);
    EXPECT_NEAR(top_left[1], 0, 12);
    EXPECT_NEAR(bottom_right[0], 255, 12);
    EXPECT_NEAR(bottom_right[1], 255, 12);
    EXPECT_NEAR(bottom_right[2], 80, 12);
}

TEST_F(picture_test, grey_and_four_component_jpegs_give_rgb_pixels)
{
    {
        std::ofstream pgm(at("g.pgm"), std::ios::binary);
        pgm << "P5\n4 4\n255\n" << std::string(16, char(200));
    }
    ASSERT_EQ(run("cjpeg -grayscale " + at("g.pgm") + " > " + at("grey.jpg")), 0);
    picture_rgb8 grey;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(picture_io::load_jpeg(at("grey.jpg"), grey));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("GRAY JPG\n"), std::string::npos);
    const auto pixel = grey.get_pixel(2, 2);
    EXPECT_EQ(pixel[0], pixel[1]);
    EXPECT_EQ(pixel[1], pixel[2]);
    EXPECT_NEAR(pixel[0], 200, 3);

    // A CMYK file (written here with the library, without the Adobe marker):
    // no ink but 50% black gives mid grey.
    FILE* out = std::fopen(at("cmyk.jpg").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = 8;
    info.image_height = 8;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    info.write_Adobe_marker = FALSE;
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(8 * 4);
    for (size_t i = 0; i < 8; ++i)
    {
        row[i * 4 + 0] = row[i * 4 + 1] = row[i * 4 + 2] = 0;
        row[i * 4 + 3] = 128;
    }
    while (info.next_scanline < 8)
    {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);

    picture_rgb8 cmyk;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(picture_io::load_jpeg(at("cmyk.jpg"), cmyk));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("8x8x4"), std::string::npos);
    ASSERT_TRUE(cmyk.has_data());
    EXPECT_NEAR(cmyk.get_red(3, 3), 127, 4);
    EXPECT_NEAR(cmyk.get_blue(3, 3), 127, 4);

    picture_rgb8 none;
    test::write_file(at("bad.jpg"), "not a jpeg");
    EXPECT_FALSE(picture_io::load_jpeg(at("bad.jpg"), none));
    EXPECT_FALSE(picture_io::load_jpeg(at("missing.jpg"), none));
    EXPECT_FALSE(none.has_data());
}

TEST_F(picture_test, encoded_jpeg_frames_decode_with_djpeg)
{
    const picture_rgb8 image = gradient(64, 48);
    picture_rgb8 carrier;
    const int32_t length = picture_io::encode_jpeg(carrier, image, 90);
    ASSERT_GT(length, 0);
    EXPECT_EQ(carrier.get_width(), 1024);
    EXPECT_EQ(carrier.get_height(), length / 3072 + 1);
    {
        std::ofstream file(at("frame.jpg"), std::ios::binary);
        file.write(reinterpret_cast<const char*>(carrier.get_data()), length);
    }
    ASSERT_EQ(run("djpeg -pnm -outfile " + at("frame.ppm") + " " + at("frame.jpg")), 0);
    const pnm decoded = read_pnm(at("frame.ppm"));
    ASSERT_EQ(decoded.width, 64);
    ASSERT_EQ(decoded.height, 48);
    // Rows go out from row 0: the file's top row is the picture's row 0.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{20, 47}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(uint8_t(decoded.pixels[size_t((y * 64 + x) * 3 + c)]),
                        image.get_pixel(x, y)[size_t(c)], 10);
}

TEST_F(picture_test, jpeg_streams_longer_than_the_raw_pixels_stay_whole)
{
    // A tiny picture and a noisy one: both streams outgrow their raw size.
    picture_rgb8 tiny(2, 2);
    const uint8_t px[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    tiny.set_data(px);
    picture_rgb8 noise(16, 16);
    std::mt19937 random(7);
    for (int32_t i = 0; i < noise.get_data_size(); ++i)
        noise.element(i) = uint8_t(random());
    for (const auto* image : {&tiny, &noise})
    {
        picture_rgb8 carrier;
        const int32_t length = picture_io::encode_jpeg(carrier, *image, 100);
        ASSERT_GT(length, image->get_data_size());
        {
            std::ofstream file(at("x.jpg"), std::ios::binary);
            file.write(reinterpret_cast<const char*>(carrier.get_data()), length);
        }
        ASSERT_EQ(run("djpeg -pnm -outfile " + at("x.ppm") + " " + at("x.jpg")), 0);
        const pnm decoded = read_pnm(at("x.ppm"));
        EXPECT_EQ(decoded.width, image->get_width());
        EXPECT_EQ(decoded.height, image->get_height());
    }
    picture_rgb8 carrier;
    EXPECT_EQ(picture_io::encode_jpeg(carrier, picture_rgb8(), 90), -1);
}

// --- TIFF ------------------------------------------------------------------

TEST_F(picture_test, tiff_loads_rgba_bottom_row_first)
{
    TIFF* out = TIFFOpen(at("a.tif").c_str(), "w");
    ASSERT_NE(out, nullptr);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 3);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 2);
    uint8_t top[9] = {10, 20, 30, 11, 21, 31, 12, 22, 32};
    uint8_t bottom[9] = {40, 50, 60, 41, 51, 61, 42, 52, 62};
    TIFFWriteScanline(out, top, 0, 0);
    TIFFWriteScanline(out, bottom, 1, 0);
    TIFFClose(out);

    picture_rgba8 image;
    ASSERT_TRUE(picture_io::load_tiff(at("a.tif"), image));
    ASSERT_EQ(image.get_width(), 3);
    ASSERT_EQ(image.get_height(), 2);
    EXPECT_EQ(image.get_pixel(0, 0), (std::array<uint8_t, 4>{40, 50, 60, 255}));
    EXPECT_EQ(image.get_pixel(2, 1), (std::array<uint8_t, 4>{12, 22, 32, 255}));
}

// A little-endian, uncompressed TIFF whose header claims the size of an RGB
// picture, with 64 bytes of pixels.
std::string tiff_claiming(uint32_t width, uint32_t height)
{
    std::string tiff = std::string("II*\0", 4) + bytes({8, 0, 0, 0});
    auto put16 = [&](uint16_t v) { tiff += char(v & 0xFF), tiff += char(v >> 8); };
    auto put32le = [&](uint32_t v) { put16(uint16_t(v & 0xFFFF)), put16(uint16_t(v >> 16)); };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    { put16(tag), put16(type), put32le(count), put32le(value); };
    put16(8);
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 1);
    entry(273, 4, 1, 200);
    entry(278, 4, 1, height);
    entry(279, 4, 1, 16);
    put32le(0);
    tiff += std::string(64, '\0');
    return tiff;
}

// A real 8 x 8 JPEG whose frame header is made to claim another size.
std::string jpeg_claiming(uint16_t width, uint16_t height)
{
    picture_rgb8 carrier;
    const int32_t length = picture_io::encode_jpeg(carrier, picture_rgb8(8, 8), 90);
    std::string jpeg(reinterpret_cast<const char*>(carrier.get_data()), size_t(std::max(length, 0)));
    const size_t frame = jpeg.find("\xFF\xC0");
    if (frame == std::string::npos)
        return {};
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xFF);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xFF);
    return jpeg;
}

// A header of a hundred bytes must not make a loader reserve memory for
// pixels the file cannot hold: checked against the file's size where the
// format allows, else by the sides.
TEST_F(picture_test, headers_claiming_more_than_the_file_holds_are_refused_before_reserving)
{
    const struct
    {
        const char* name;
        std::string content;
        std::string error;
    } cases[] = {
        {"deflate.png", make_png(20000, 20000, 8, 6, ""), "the file is too small for a 20000x20000 image"},
        {"grey16.png", make_png(20000, 8000, 16, 0, ""), "the file is too small for a 20000x8000 image"},
        {"wide.png", make_png(40000, 1, 8, 2, std::string(120000, 'x')), "image too large : 40000x1"},
        {"huffman.jpg", jpeg_claiming(20000, 2000), "the file is too small for a 20000x2000 image"},
        {"wide.jpg", jpeg_claiming(40000, 8), "image too large : 40000x8"},
        {"raw.tif", tiff_claiming(20000, 20000), "the file is too small for a 20000x20000 image"},
        {"tall.tif", tiff_claiming(1, 40000), "image too large : 1x40000"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.content.empty());
        test::write_file(at(c.name), c.content);
        const std::string path = at(c.name);
        picture_rgb8 rgb(1, 1);
        picture_rgba8 rgba(1, 1);
        testing::internal::CaptureStdout();
        if (path.ends_with(".png"))
            EXPECT_FALSE(picture_io::load_png(path, rgba, false));
        else if (path.ends_with(".jpg"))
            EXPECT_FALSE(picture_io::load_jpeg(path, rgb));
        else
            EXPECT_FALSE(picture_io::load_tiff(path, rgba));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(logged(path + " - " + c.error));
        EXPECT_EQ(rgb.get_width(), 1);
        EXPECT_EQ(rgba.get_width(), 1);
    }

    // Real files of the most compressible content pass the checks.
    picture_rgba8 flat(2048, 512);
    std::memset(flat.get_data(), 0, size_t(flat.get_data_size()));
    ASSERT_TRUE(picture_io::save_png(at("flat.png"), flat));
    picture_rgba8 back;
    EXPECT_TRUE(picture_io::load_png(at("flat.png"), back, false));
    {
        std::ofstream pgm(at("flat.pgm"), std::ios::binary);
        pgm << "P5\n4096 1024\n255\n" << std::string(4096 * 1024, char(90));
    }
    ASSERT_EQ(run("cjpeg -grayscale -optimize " + at("flat.pgm") + " > " + at("flat.jpg")), 0);
    picture_rgb8 grey;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(picture_io::load_jpeg(at("flat.jpg"), grey));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(grey.get_width(), 4096);
}

TEST_F(picture_test, tiff_that_is_not_one_or_claims_a_huge_size_leaves_the_picture)
{
    picture_rgba8 image(1, 1);
    image.set_pixel(0, 0, {1, 2, 3, 4});
    test::write_file(at("x.tif"), "not a tiff");
    EXPECT_FALSE(picture_io::load_tiff(at("x.tif"), image));

    const std::string tiff = tiff_claiming(70000, 70000);
    test::write_file(at("huge.tif"), tiff);
    EXPECT_FALSE(picture_io::load_tiff(at("huge.tif"), image));
    EXPECT_TRUE(logged("image too large : 70000x70000"));
    EXPECT_EQ(image.get_pixel(0, 0), (std::array<uint8_t, 4>{1, 2, 3, 4}));
}

} // namespace
} // namespace krel
