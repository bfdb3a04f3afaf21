#include "krel/media/media_file_decoder.h"

#include "krel/pixel_format.h"

namespace krel::media
{

std::string get_pixel_format_name(int32_t format)
{
    return krel::get_pixel_format_name(format);
}

std::string get_codec_name(int32_t codec)
{
    switch (codec)
    {
    case 1:
    case 6:
        return "Uncompressed";
    case 2:
        return "H264";
    case 3:
        return "H264 Alpha";
    case 7:
        return "Animation";
    case 8:
        return "VC4";
    case 9:
        return "Apple Pro-Res";
    case 10:
        return "MP4";
    case 11:
        return "Cineform";
    default:
        return "Unknown";
    }
}

bool is_alpha_pixel_format(int32_t format)
{
    switch (format)
    {
    case 8:
    case 10:
    case 12:
    case 13:
    case 16:
    case 17:
    case 30:
    case 31:
    case 37:
    case 39:
        return true;
    default:
        return false;
    }
}

} // namespace krel::media
