#pragma once

#include <cstdint>
#include <string>

namespace krel
{

// The video pixel formats the decoders hand to the YUV converter and the
// pixel-buffer uploaders. Values are stored in media files and settings:
// they never change. -1 means that no format is known.
enum pixel_format : int32_t
{
    pixel_format_unknown = -1,
    pixel_format_auto = 0,
    pixel_format_BGR = 1,
    pixel_format_YV12 = 2,
    pixel_format_UYVY = 3,
    pixel_format_YUYV = 4,
    pixel_format_YVYU = 5,
    pixel_format_YUY2 = 6,
    pixel_format_YVU9 = 7,
    pixel_format_BGRA = 8,
    pixel_format_RGB = 9,
    pixel_format_YA14 = 10,
    pixel_format_UYVYT = 11,
    pixel_format_RGBA = 12,
    pixel_format_ARGB = 13,
    // UYVY that is always Rec. 709, whatever the source says; it has no name.
    pixel_format_UYVY_709 = 15,
    pixel_format_YA16 = 16,
    pixel_format_UYVA = 17,
    pixel_format_BGRA64 = 30,
    pixel_format_ARGB64 = 31,
    pixel_format_BGR48 = 32,
    pixel_format_P016 = 33,
    pixel_format_BGR32 = 34,
    pixel_format_RGB32 = 35,
    pixel_format_V210 = 36,
    pixel_format_RGBA64F = 37,
    pixel_format_RGB48F = 38,
    pixel_format_YA16F = 39,
    pixel_format_RGB30 = 40,
};

// The display name of a format ("YV12", "UYVY", ...); "-" for a value
// without a name (14, 15, 18 to 29, negative, above 40).
std::string get_pixel_format_name(int32_t format);

} // namespace krel
