#include "krel/picture.h"

#include "krel/file_utils.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/string_utils.h"
#include "krel/system/atomic_file.h"

#include <csetjmp>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace krel
{

bool detail::picture_check(bool condition, const char* expression, unsigned line)
{
    return condition ? true : report_assertion(false, expression, "krel/picture", line);
}

void detail::report_packed_in_place(bool ok)
{
    if (!ok)
        report_assertion(false, "!in_place_resize", "krel/picture", __LINE__, "Cannot resize in place");
}

void rgb_to_rgba(const picture_rgb8& source, picture_rgba8& target)
{
    if (!target.reset(source.get_width(), source.get_height()) || !source.has_data())
        return;
    const uint8_t* in = source.get_data();
    uint8_t* out = target.get_data();
    const int64_t pixels = int64_t(source.get_width()) * source.get_height();
    for (int64_t i = 0; i < pixels; ++i, in += 3, out += 4)
    {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
    }
}

void rgba_to_rgb(const picture_rgba8& source, picture_rgb8& target)
{
    if (!target.reset(source.get_width(), source.get_height()) || !source.has_data())
        return;
    const uint8_t* in = source.get_data();
    uint8_t* out = target.get_data();
    const int64_t pixels = int64_t(source.get_width()) * source.get_height();
    for (int64_t i = 0; i < pixels; ++i, in += 4, out += 3)
    {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
}

namespace picture_io
{
namespace
{

void log_error_text(const std::string& text)
{
    log_stream::with_text(log_level_error, text).flush_error();
}

// Sides and element count a picture may have, checked before anything is
// reserved; false with the error logged.
template <typename picture_type>
bool size_is_acceptable(const char* format, const std::string& path, int64_t width, int64_t height)
{
    if (width <= max_side && height <= max_side && picture_type::fits(width, height))
        return true;
    log_error_text(std::string(format) + " ERROR - " + path +
                   " - image too large : " + std::to_string(width) + "x" + std::to_string(height));
    return false;
}

// A header may claim pixels the rest of the file cannot hold: refused before
// memory is reserved for them.
bool data_fits_the_file(const char* format, const std::string& path, FILE* file, uint64_t least_data_bytes,
                        uint64_t expansion, int64_t width, int64_t height)
{
    struct stat st
    {
    };
    if (fstat(fileno(file), &st) != 0 || uint64_t(st.st_size) >= least_data_bytes / expansion)
        return true;
    log_error_text(std::string(format) + " ERROR - " + path + " - the file is too small for a " +
                   std::to_string(width) + "x" + std::to_string(height) + " image");
    return false;
}

// An open C file that closes itself.
struct c_file
{
    explicit c_file(FILE* f) : file(f) {}
    ~c_file()
    {
        if (file != nullptr)
            std::fclose(file);
    }
    c_file(const c_file&) = delete;
    c_file& operator=(const c_file&) = delete;
    FILE* file;
};

// --- PNG -----------------------------------------------------------------

struct png_read_result
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    size_t row_bytes = 0;
    // As stored in the file, before any transformation.
    int file_bits_per_pixel = 0;
};

// Reads the header and sets the transformations. Only trivially destroyed
// objects live in this frame, so libpng's long jump out of it is safe.
bool png_read_header(png_structp png, png_infop info, FILE* file, bool rgb_only, png_read_result& result)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const int color_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    result.file_bits_per_pixel = bit_depth * png_get_channels(png, info);
    if (bit_depth == 16)
        png_set_strip_16(png);
    if (rgb_only && ((color_type & PNG_COLOR_MASK_ALPHA) != 0 || has_trns))
        png_set_strip_alpha(png);
    if (color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (has_trns)
        png_set_tRNS_to_alpha(png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma))
        png_set_gamma(png, 2.2, gamma);
    png_read_update_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.channels = png_get_channels(png, info);
    result.row_bytes = png_get_rowbytes(png, info);
    return true;
}

bool png_read_pixels(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// Reads a PNG into `data` (resized through `reset`). `channels` is 3 for
// RGB results, 4 for RGBA.
template <typename picture_type>
bool read_png(const std::string& path, picture_type* image, picture_info* header, bool bottom_up)
{
    constexpr bool rgb_only = picture_type::channels == 3;
    if (path.size() < 3)
        return false;
    c_file file(file_utils::open_file(path, "rb"));
    if (file.file == nullptr)
        return false;
    png_byte signature[8] = {};
    if (std::fread(signature, 1, 8, file.file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
    {
        log_error_text("PNG error: \nnot a valid PNG file : " + path);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_read_result result;
    if (!png_read_header(png, info, file.file, rgb_only, result) || (rgb_only && result.channels != 3) ||
        (!rgb_only && result.channels != 3 && result.channels != 4))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        log_error_text("PNG CRC error in file : " + path);
        return false;
    }
    if (header != nullptr)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        header->width_ = int32_t(std::min<png_uint_32>(result.width, INT32_MAX));
        header->height_ = int32_t(std::min<png_uint_32>(result.height, INT32_MAX));
        header->depth_ = result.channels;
        return true;
    }
    // A header may claim any size: refuse what the picture cannot hold
    // instead of letting the element count overflow, and what the file
    // cannot hold (deflate packs at most 1032 bytes into one) before
    // reserving memory for it.
    const uint64_t pixel_bytes =
        uint64_t(result.width) * result.height * uint64_t(result.file_bits_per_pixel) / 8;
    if (!size_is_acceptable<picture_type>("PNG", path, result.width, result.height) ||
        result.row_bytes != size_t(result.width) * size_t(result.channels) ||
        !data_fits_the_file("PNG", path, file.file, pixel_bytes, 1032, result.width, result.height))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const int32_t width = int32_t(result.width);
    const int32_t height = int32_t(result.height);
    if (image->get_width() != width || image->get_height() != height || !image->has_data())
    {
        if (!image->reset(width, height))
        {
            png_destroy_read_struct(&png, &info, nullptr);
            log_error_text("PNG ERROR - " + path + " - not enough memory to allocate : " +
                           std::to_string(int64_t(width) * height * picture_type::channels / 1'048'576) +
                           "MB");
            return false;
        }
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    uint8_t* data = image->get_data();
    for (int32_t k = 0; k < height; ++k)
        rows[size_t(k)] = data + size_t(bottom_up ? height - 1 - k : k) * result.row_bytes;
    const bool read = height == 0 || png_read_pixels(png, info, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read)
    {
        log_error_text("PNG CRC error in file : " + path);
        return false;
    }
    if constexpr (!rgb_only)
    {
        const size_t pixels = size_t(width) * size_t(height);
        if (result.channels == 3)
        {
            // Packed RGB rows, spread into RGBA through a copy.
            const std::vector<uint8_t> packed(data, data + pixels * 3);
            for (size_t i = 0; i < pixels; ++i)
            {
                data[i * 4 + 0] = packed[i * 3 + 0];
                data[i * 4 + 1] = packed[i * 3 + 1];
                data[i * 4 + 2] = packed[i * 3 + 2];
                data[i * 4 + 3] = 255;
            }
        }
        else
        {
            for (size_t i = 0; i < pixels; ++i)
                if (data[i * 4 + 3] == 0)
                    data[i * 4 + 0] = data[i * 4 + 1] = data[i * 4 + 2] = 0;
        }
    }
    return true;
}

bool png_write_all(png_structp png, png_infop info, FILE* file, int32_t width, int32_t height, int color_type,
                   png_bytep row, void (*fill)(const void*, int32_t, png_bytep), const void* image)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = height - 1; y >= 0; --y)
    {
        fill(image, y, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

template <typename picture_type> void fill_row(const void* source, int32_t y, png_bytep row)
{
    const auto& image = *static_cast<const picture_type*>(source);
    for (int32_t x = 0; x < image.get_width(); ++x)
    {
        png_bytep pixel = row + size_t(x) * picture_type::channels;
        pixel[0] = image.get_red(x, y);
        pixel[1] = image.get_green(x, y);
        pixel[2] = image.get_blue(x, y);
        if constexpr (picture_type::channels == 4)
            pixel[3] = image.get_alpha(x, y);
    }
}

template <typename picture_type> bool write_png(const std::string& path, const picture_type& image)
{
    constexpr int color_type = picture_type::channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    if (!image.has_data() || image.get_width() <= 0 || image.get_height() <= 0)
        return false;
    system::atomic_file output(file_utils::to_native_path(path));
    FILE* file = output.file();
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr;
    if (ok)
    {
        std::vector<png_byte> row(size_t(image.get_width()) * picture_type::channels);
        ok = png_write_all(png, info, file, image.get_width(), image.get_height(), color_type, row.data(),
                           &fill_row<picture_type>, &image);
    }
    png_destroy_write_struct(&png, &info);
    return ok && output.commit();
}

// --- JPEG ----------------------------------------------------------------

struct jpeg_error_handler
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void on_jpeg_error(j_common_ptr info)
{
    (*info->err->output_message)(info);
    longjmp(reinterpret_cast<jpeg_error_handler*>(info->err)->jump, 1);
}

bool jpeg_start(jpeg_decompress_struct& info, jpeg_error_handler& error, FILE* file)
{
    if (setjmp(error.jump))
        return false;
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Four-component files come out as CMYK and are converted here.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info);
    return true;
}

// Decodes every row straight into the RGB picture, bottom-up; grey and CMYK
// rows go through `row` and are converted. CMYK files with the Adobe marker
// store the inks inverted.
bool jpeg_read_rows(jpeg_decompress_struct& info, jpeg_error_handler& error, uint8_t* out, uint8_t* row)
{
    if (setjmp(error.jump))
        return false;
    const size_t width = info.output_width;
    const int components = info.output_components;
    const bool adobe_inverted = info.saw_Adobe_marker != 0;
    while (info.output_scanline < info.output_height)
    {
        uint8_t* target = out + size_t(info.output_height - 1 - info.output_scanline) * width * 3;
        JSAMPROW read_into = components == 3 ? target : row;
        jpeg_read_scanlines(&info, &read_into, 1);
        if (components == 1)
        {
            for (size_t x = 0; x < width; ++x)
                target[x * 3] = target[x * 3 + 1] = target[x * 3 + 2] = row[x];
        }
        else if (components == 4)
        {
            for (size_t x = 0; x < width; ++x)
            {
                const uint8_t* p = row + x * 4;
                const int k = adobe_inverted ? p[3] : 255 - p[3];
                for (int c = 0; c < 3; ++c)
                {
                    const int ink = adobe_inverted ? p[c] : 255 - p[c];
                    target[x * 3 + size_t(c)] = uint8_t(ink * k / 255);
                }
            }
        }
    }
    jpeg_finish_decompress(&info);
    return true;
}

// A destination that grows as the stream does, so that no byte is lost.
struct growing_destination
{
    jpeg_destination_mgr manager;
    uint8_t* data = nullptr;
    size_t size = 0;
};

void destination_init(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<growing_destination*>(info->dest);
    destination->manager.next_output_byte = destination->data;
    destination->manager.free_in_buffer = destination->size;
}

boolean destination_grow(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<growing_destination*>(info->dest);
    const size_t old_size = destination->size;
    auto* grown = static_cast<uint8_t*>(std::realloc(destination->data, old_size * 2));
    if (grown == nullptr)
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    destination->data = grown;
    destination->size = old_size * 2;
    destination->manager.next_output_byte = grown + old_size;
    destination->manager.free_in_buffer = old_size;
    return TRUE;
}

void destination_term(j_compress_ptr) {}

bool jpeg_compress_rows(jpeg_compress_struct& info, jpeg_error_handler& error, const picture_rgb8& input,
                        int quality)
{
    if (setjmp(error.jump))
        return false;
    info.image_width = JDIMENSION(input.get_width());
    info.image_height = JDIMENSION(input.get_height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row =
            const_cast<uint8_t*>(input.get_data()) + size_t(info.next_scanline) * input.get_row_size();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

bool read_png_info(const std::string& path, picture_info& header)
{
    return read_png<picture_rgba8>(path, nullptr, &header, false);
}

bool load_png_rgb(const std::string& path, picture_rgb8& image, bool bottom_up)
{
    return read_png<picture_rgb8>(path, &image, nullptr, bottom_up);
}

bool load_png(const std::string& path, picture_rgba8& image, bool bottom_up)
{
    return read_png<picture_rgba8>(path, &image, nullptr, bottom_up);
}

bool save_png_rgb(const std::string& path, const picture_rgb8& image)
{
    return write_png(path, image);
}

bool save_png(const std::string& path, const picture_rgba8& image)
{
    return write_png(path, image);
}

bool load_jpeg(const std::string& path, picture_rgb8& image)
{
    c_file file(file_utils::open_file(path, "rb"));
    if (file.file == nullptr)
        return false;
    jpeg_decompress_struct info{};
    jpeg_error_handler error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_jpeg_error;
    jpeg_create_decompress(&info);
    if (!jpeg_start(info, error, file.file))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const int32_t components = info.output_components;
    std::cout << "loading jpeg: " << path << " " << info.output_width << "x" << info.output_height << "x"
              << components << "\n";
    const std::string memory_message =
        "JPG ERROR - " + path + " - not enough memory to allocate : " +
        std::to_string(uint64_t(info.output_height) * uint64_t(components) * info.output_width / 1'048'576) +
        "MB";
    if (components != 1 && components != 3 && components != 4)
    {
        jpeg_destroy_decompress(&info);
        log_error_text("JPG ERROR - " + path +
                       " - unsupported number of components : " + std::to_string(components));
        return false;
    }
    // Huffman coding spends at least one bit on each block's DC difference,
    // and every component has a block for each 32 x 32 pixels at least
    // (sampling factors are 1 to 4). Arithmetic coding can spend less, so
    // there only the sides are checked. The pixels are then decoded straight
    // into the one picture.
    const uint64_t least_blocks =
        ((uint64_t(info.image_width) + 31) / 32) * ((uint64_t(info.image_height) + 31) / 32);
    if (!size_is_acceptable<picture_rgb8>("JPG", path, info.output_width, info.output_height) ||
        (!info.arith_code &&
         !data_fits_the_file("JPG", path, file.file, least_blocks, 8, info.output_width, info.output_height)))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const int32_t width = int32_t(info.output_width);
    const int32_t height = int32_t(info.output_height);
    picture_rgb8 decoded;
    if (!decoded.reset(width, height))
    {
        jpeg_destroy_decompress(&info);
        log_error_text(memory_message);
        return false;
    }
    if (components == 1)
        std::cout << "GRAY JPG\n";
    std::vector<uint8_t> row(components == 3 ? 0 : size_t(width) * size_t(components));
    const bool read = jpeg_read_rows(info, error, decoded.get_data(), row.data());
    jpeg_destroy_decompress(&info);
    if (!read)
        return false;
    image = std::move(decoded);
    return true;
}

int32_t encode_jpeg(picture_rgb8& carrier, const picture_rgb8& input, int quality)
{
    if (!input.has_data() || input.get_width() <= 0 || input.get_height() <= 0)
        return -1;
    jpeg_compress_struct info{};
    jpeg_error_handler error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_jpeg_error;
    jpeg_create_compress(&info);
    growing_destination destination;
    destination.size = std::max<size_t>(size_t(input.get_data_size()), 64);
    destination.data = static_cast<uint8_t*>(std::malloc(destination.size));
    if (destination.data == nullptr)
    {
        jpeg_destroy_compress(&info);
        return -1;
    }
    destination.manager.init_destination = destination_init;
    destination.manager.empty_output_buffer = destination_grow;
    destination.manager.term_destination = destination_term;
    info.dest = &destination.manager;
    const bool ok = jpeg_compress_rows(info, error, input, quality);
    const size_t length = destination.size - destination.manager.free_in_buffer;
    jpeg_destroy_compress(&info);
    int32_t result = -1;
    if (ok && length <= size_t(INT32_MAX - 3072))
    {
        picture_rgb8 made;
        if (made.reset(1024, int32_t(length / 3072 + 1)))
        {
            std::memcpy(made.get_data(), destination.data, length);
            carrier = std::move(made);
            result = int32_t(length);
        }
    }
    std::free(destination.data);
    return result;
}

namespace
{

bool tiff_read(TIFF* tiff, uint32_t width, uint32_t height, uint32_t* raster)
{
    return TIFFReadRGBAImage(tiff, width, height, raster, 0) != 0;
}

} // namespace

bool load_tiff(const std::string& path, picture_rgba8& image)
{
    TIFF* tiff = TIFFOpen(file_utils::to_native_path(path).c_str(), "r");
    if (tiff == nullptr)
        return false;
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0)
    {
        TIFFClose(tiff);
        return false;
    }
    uint16_t compression = COMPRESSION_NONE, samples = 1, bits = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    // Uncompressed pixels must all be in the file; compressed ones are only
    // checked by the sides.
    const uint64_t pixel_bytes = uint64_t(width) * height * samples * bits / 8;
    c_file sized(compression == COMPRESSION_NONE ? file_utils::open_file(path, "rb") : nullptr);
    if (!size_is_acceptable<picture_rgba8>("TIFF", path, width, height) ||
        (sized.file != nullptr &&
         !data_fits_the_file("TIFF", path, sized.file, pixel_bytes, 1, width, height)))
    {
        TIFFClose(tiff);
        return false;
    }
    if (!image.reset(int32_t(width), int32_t(height)))
    {
        TIFFClose(tiff);
        log_error_text("TIFF ERROR - " + path + " - not enough memory to allocate : " +
                       std::to_string(uint64_t(width) * height * 4 / 1'048'576) + "MB");
        return false;
    }
    // The pixels come as 32-bit words holding R, G, B, A from the low byte
    // up, which is the picture's byte order on this little-endian machine.
    const bool ok = tiff_read(tiff, width, height, reinterpret_cast<uint32_t*>(image.get_data()));
    TIFFClose(tiff);
    return ok;
}

bool write_picture_file(const std::string& path, int32_t width, int32_t height, int32_t channels,
                        int32_t stride, const uint8_t* bytes)
{
    const std::string extension = string_utils::to_lower(file_utils::get_extension(path));
    if (extension != ".png")
    {
        log_error_text("write_picture_file : no writer for the extension of : " + path);
        return false;
    }
    if (bytes == nullptr || channels != 4 || width <= 0 || height <= 0 || stride < width * 4 ||
        !picture_rgba8::fits(width, height))
    {
        log_error_text("write_picture_file : not a picture of 4 channels : " + path);
        return false;
    }
    picture_rgba8 image;
    if (!image.reset(width, height))
        return false;
    image.set_data(bytes, stride);
    return save_png(path, image);
}

} // namespace picture_io

} // namespace krel
