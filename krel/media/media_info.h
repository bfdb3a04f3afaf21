#pragma once

#include "krel/picture.h"

#include <cstdint>
#include <string>

namespace krel::media
{

class media;

// What the decoders report of one media file.
struct media_file_info
{
    bool has_video = false;
    int32_t width = 0;
    int32_t height = 0;
    double frame_rate = 0.0; // frames per second
    uint64_t frame_count = 0;
    double duration = 0.0; // seconds
    int32_t codec = 0;
    int32_t pixel_format = -1;
    bool has_audio = false;
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
};

// The side of the thumbnails the media-information step makes.
inline constexpr int32_t thumbnail_size = 256;

// Reads one media of the media directory (a file, or a folder holding an
// image sequence) into a library item: the file's name, directory id,
// extension, size and dates, then what its decoder reports (size, rate,
// frames, duration, codec, pixel format, audio), and makes its 256 x 256 RGB
// thumbnail from the decoder's first picture. False when nothing exists at
// the path; a file no decoder opens keeps only the file properties.
bool read_media_info(const std::string& directory, uint32_t directory_id, const std::string& name,
                     media& item, picture_rgb8& thumbnail, media_file_info* info = nullptr);

// The 8-bit RGB picture of a P010 frame (a plane of 16-bit luma, then one of
// interleaved 16-bit chroma at half size), BT.709 limited range.
void p010_to_rgb(const uint16_t* planes, int32_t width, int32_t height, picture_rgb8& target);

} // namespace krel::media
