#include "krel/pixel_format.h"

namespace krel
{

std::string get_pixel_format_name(int32_t format)
{
    switch (format)
    {
    case 0:
        return "Auto";
    case 1:
        return "BGR";
    case 2:
        return "YV12";
    case 3:
        return "UYVY";
    case 4:
        return "YUYV";
    case 5:
        return "YVYU";
    case 6:
        return "YUY2";
    case 7:
        return "YVU9";
    case 8:
        return "BGRA";
    case 9:
        return "RGB";
    case 10:
        return "YA14";
    case 11:
        return "UYVYT";
    case 12:
        return "RGBA";
    case 13:
        return "ARGB";
    case 16:
        return "YA16";
    case 17:
        return "UYVA";
    case 30:
        return "BGRA64";
    case 31:
        return "ARGB64";
    case 32:
        return "BGR48";
    case 33:
        return "P016";
    case 34:
        return "BGR32";
    case 35:
        return "RGB32";
    case 36:
        return "V210";
    case 37:
        return "RGBA64F";
    case 38:
        return "RGB48F";
    case 39:
        return "YA16F";
    case 40:
        return "RGB30";
    default:
        return "-";
    }
}

} // namespace krel
