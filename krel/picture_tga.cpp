// The Truevision TGA reader of the picture loaders.
#include "krel/file_utils.h"
#include "krel/log_stream.h"
#include "krel/picture.h"

#include <cstdio>
#include <iostream>
#include <vector>

namespace krel::picture_io
{

namespace
{

struct tga_header
{
    uint8_t id_length = 0;
    uint8_t color_map_type = 0;
    uint8_t image_type = 0;
    uint16_t color_map_first = 0;
    uint16_t color_map_length = 0;
    uint8_t color_map_entry_bits = 0;
    uint16_t x_origin = 0;
    uint16_t y_origin = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t bits_per_pixel = 0;
    uint8_t descriptor = 0;
};

constexpr int64_t header_size = 18;
// Descriptor bit 5: the first row of the file is the top of the picture.
constexpr uint8_t top_origin_bit = 0x20;

struct tga_file
{
    explicit tga_file(const std::string& path) : file(file_utils::open_file(path, "rb")) {}
    ~tga_file()
    {
        if (file != nullptr)
            std::fclose(file);
    }
    tga_file(const tga_file&) = delete;
    tga_file& operator=(const tga_file&) = delete;

    bool read(void* destination, size_t bytes) { return std::fread(destination, 1, bytes, file) == bytes; }
    size_t read_some(void* destination, size_t bytes) { return std::fread(destination, 1, bytes, file); }

    FILE* file;
};

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

bool read_header(tga_file& file, tga_header& header)
{
    uint8_t bytes[header_size];
    if (!file.read(bytes, sizeof(bytes)))
        return false;
    header.id_length = bytes[0];
    header.color_map_type = bytes[1];
    header.image_type = bytes[2];
    header.color_map_first = le16(bytes + 3);
    header.color_map_length = le16(bytes + 5);
    header.color_map_entry_bits = bytes[7];
    header.x_origin = le16(bytes + 8);
    header.y_origin = le16(bytes + 10);
    header.width = le16(bytes + 12);
    header.height = le16(bytes + 14);
    header.bits_per_pixel = bytes[16];
    header.descriptor = bytes[17];
    return true;
}

void tga_error(const std::string& text)
{
    log_stream::with_text(log_level_error, text).flush_error();
}

// One file pixel of `depth` bytes as RGBA.
inline void to_rgba(const uint8_t* in, int32_t depth, uint8_t* out)
{
    switch (depth)
    {
    case 4:
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
        break;
    case 3:
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
        break;
    default: // 2: low byte GGGBBBBB, high byte ARRRRRGG
        out[0] = uint8_t(((in[1] >> 2) & 0x1F) * 8);
        out[1] = uint8_t((((in[1] & 0x03) << 3) | (in[0] >> 5)) * 8);
        out[2] = uint8_t((in[0] & 0x1F) * 8);
        out[3] = (in[1] & 0x80) != 0 ? 128 : 0;
        break;
    }
}

} // namespace

bool read_tga_info(const std::string& path, int32_t& width, int32_t& height, int32_t& bytes_per_pixel)
{
    tga_file file(path);
    tga_header header;
    if (file.file == nullptr || !read_header(file, header))
        return false;
    width = header.width;
    height = header.height;
    bytes_per_pixel = header.bits_per_pixel / 8;
    return true;
}

bool load_tga(const std::string& path, picture_rgba8& image)
{
    tga_file file(path);
    tga_header header;
    if (file.file == nullptr)
        return false;
    if (!read_header(file, header))
    {
        tga_error("TGA Error : file too short for its header : " + path);
        return false;
    }
    std::cout << "Opening TGA file : " << path << " - " << header.width << "x" << header.height << " x "
              << int(header.bits_per_pixel) << "bits" << std::endl;

    const int32_t width = header.width;
    const int32_t height = header.height;
    const int32_t depth = header.bits_per_pixel / 8;
    const int64_t pixel_count = int64_t(width) * height;
    if (header.image_type != 2 && header.image_type != 10)
    {
        tga_error("TGA Error : supports only uncompressed and RLE (type 2 and 10) : " +
                  std::to_string(header.image_type));
        return false;
    }
    if (header.bits_per_pixel != 16 && header.bits_per_pixel != 24 && header.bits_per_pixel != 32)
    {
        tga_error("TGA Error : supports only 16, 24 and 32 bit : " + std::to_string(header.bits_per_pixel));
        return false;
    }
    if (header.color_map_type != 0 && header.color_map_type != 1)
    {
        tga_error("TGA Error : supports only colormaps 0 and 1 : " + std::to_string(header.color_map_type));
        return false;
    }
    if (!picture_rgba8::fits(width, height))
    {
        tga_error("TGA Error : picture too large : " + std::to_string(width) + "x" + std::to_string(height));
        return false;
    }
    // The header's size is a claim: a file that cannot hold that many pixels
    // is refused before the picture is allocated for them.
    const int64_t data_offset = header_size + header.id_length +
                                (header.color_map_type == 1 ? int64_t(header.color_map_length) *
                                                                  ((header.color_map_entry_bits + 7) / 8)
                                                            : 0);
    // Run-length packets carry at most 128 pixels for 1 + depth bytes.
    const int64_t least_bytes =
        header.image_type == 2 ? pixel_count * depth : (pixel_count + 127) / 128 * (1 + depth);
    if (int64_t(file_utils::get_file_size(path)) < data_offset + least_bytes)
    {
        tga_error(
            std::string(header.image_type == 2 ? "TGA Error (uncompressed)" : "TGA Error (compressed)") +
            " : file too short for " + std::to_string(width) + "x" + std::to_string(height) +
            " pixels : " + path);
        return false;
    }

    if ((image.get_width() != width || image.get_height() != height || !image.has_data()) &&
        !image.reset(width, height))
    {
        tga_error("TGA Error : cannot allocate " + std::to_string(width) + "x" + std::to_string(height) +
                  " pixels");
        return false;
    }

    if (std::fseek(file.file, long(data_offset), SEEK_SET) != 0)
    {
        tga_error("TGA Error : cannot reach the pixels of : " + path);
        return false;
    }

    uint8_t* out = image.get_data();
    if (header.image_type == 2)
    {
        std::vector<uint8_t> row(size_t(width) * size_t(depth));
        for (int32_t y = 0; y < height; ++y)
        {
            const size_t got = file.read_some(row.data(), row.size());
            if (got != row.size())
            {
                tga_error("TGA Error (uncompressed) : Unexpected end of file at pixel : " +
                          std::to_string(int64_t(y) * width + int64_t(got) / depth));
                return false;
            }
            uint8_t* target = out + int64_t(y) * width * 4;
            for (int32_t x = 0; x < width; ++x)
                to_rgba(row.data() + int64_t(x) * depth, depth, target + int64_t(x) * 4);
        }
    }
    else
    {
        uint8_t packet[5];
        int64_t index = 0;
        while (index < pixel_count)
        {
            if (!file.read(packet, size_t(1 + depth)))
            {
                tga_error("TGA Error (compressed) : Unexpected end of file at pixel : " +
                          std::to_string(index));
                return false;
            }
            const int64_t further = packet[0] & 0x7F;
            // A packet running past the last pixel is cut there.
            const int64_t run = std::min(further + 1, pixel_count - index);
            if ((packet[0] & 0x80) != 0)
            {
                uint8_t rgba[4];
                to_rgba(packet + 1, depth, rgba);
                for (int64_t i = 0; i < run; ++i, ++index)
                    std::memcpy(out + index * 4, rgba, 4);
                continue;
            }
            to_rgba(packet + 1, depth, out + index * 4);
            ++index;
            for (int64_t i = 1; i < further + 1; ++i)
            {
                uint8_t pixel[4];
                if (!file.read(pixel, size_t(depth)))
                {
                    tga_error("TGA Error (compressed) : Unexpected end of file at pixel : " +
                              std::to_string(index));
                    return false;
                }
                if (i < run)
                    to_rgba(pixel, depth, out + (index++) * 4);
            }
        }
    }

    // Pictures keep their bottom row first; a file stored top row first is
    // turned over so it does not show upside down.
    if ((header.descriptor & top_origin_bit) != 0)
    {
        std::vector<uint8_t> row(size_t(width) * 4);
        for (int32_t y = 0; y < height / 2; ++y)
        {
            uint8_t* top = out + int64_t(y) * width * 4;
            uint8_t* bottom = out + int64_t(height - 1 - y) * width * 4;
            std::memcpy(row.data(), top, row.size());
            std::memcpy(top, bottom, row.size());
            std::memcpy(bottom, row.data(), row.size());
        }
    }
    return true;
}

} // namespace krel::picture_io
