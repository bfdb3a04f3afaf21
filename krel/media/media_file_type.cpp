#include "krel/media/media_file_type.h"

#include "krel/string_utils.h"

#include <map>
#include <set>

namespace krel::media
{

namespace
{

// Each table is built by its function's first call (from whichever thread)
// and only read afterwards.
const std::map<std::string, int32_t>& extension_table()
{
    static const std::map<std::string, int32_t> table = {
        {".vci", file_type_vci},   {".mov", file_type_mov},  {".avi", file_type_avi},
        {".mp4", file_type_mp4},   {".m4v", file_type_m4v},  {".mpg", file_type_mpg},
        {".m2v", file_type_m2v},   {".mkv", file_type_mkv},  {".wmv", file_type_wmv},
        {".ts", file_type_ts},     {".jpg", file_type_jpg},  {".jpeg", file_type_jpg},
        {".png", file_type_png},   {".tga", file_type_tga},  {".tif", file_type_tif},
        {".tiff", file_type_tif},  {".mp3", file_type_mp3},  {".m4a", file_type_m4a},
        {".aiff", file_type_aiff}, {".aif", file_type_aiff}, {".wav", file_type_wav},
        {".obj", file_type_obj},   {".fbx", file_type_fbx},  {".xsi", file_type_xsi},
        {".3ds", file_type_3ds},   {".dxf", file_type_dxf},  {".blend", file_type_blend},
        {".apk", file_type_apk},   {".edl", file_type_edl},
    };
    return table;
}

const std::map<int32_t, std::string>& reverse_table()
{
    static const std::map<int32_t, std::string> table = {
        {file_type_vci, ".vci"},     {file_type_mov, ".mov"},  {file_type_avi, ".avi"},
        {file_type_mp4, ".mp4"},     {file_type_m4v, ".m4v"},  {file_type_mpg, ".mpg"},
        {file_type_m2v, ".m2v"},     {file_type_mkv, ".mkv"},  {file_type_wmv, ".wmv"},
        {file_type_ts, ".ts"},       {file_type_jpg, ".jpg"},  {file_type_png, ".png"},
        {file_type_tga, ".tga"},     {file_type_tif, ".tiff"}, {file_type_aci, ".aci"},
        {file_type_mp3, ".mp3"},     {file_type_m4a, ".m4a"},  {file_type_aiff, ".aiff"},
        {file_type_wav, ".wav"},     {file_type_obj, ".obj"},  {file_type_fbx, ".fbx"},
        {file_type_xsi, ".xsi"},     {file_type_3ds, ".3ds"},  {file_type_dxf, ".dxf"},
        {file_type_blend, ".blend"}, {file_type_apk, ".apk"},  {file_type_edl, ".edl"},
    };
    return table;
}

const std::set<int32_t>& convertible_table()
{
    static const std::set<int32_t> table = {3,  4,  5,  6,  7,  8,  9,  10, 11, 13,
                                            14, 15, 16, 17, 19, 22, 23, 24, 25};
    return table;
}

} // namespace

int32_t get_file_type(const std::string& extension)
{
    const auto& table = extension_table();
    const auto it = table.find(string_utils::to_lower(extension));
    return it == table.end() ? file_type_none : it->second;
}

std::string get_extension_of_file_type(int32_t file_type)
{
    const auto& table = reverse_table();
    const auto it = table.find(file_type);
    return it == table.end() ? std::string() : it->second;
}

int32_t get_media_kind_of_file_type(int32_t file_type)
{
    if (file_type >= 1 && file_type <= 11)
        return media_kind_video;
    if (file_type >= 13 && file_type <= 17)
        return media_kind_image;
    if (file_type == 19)
        return media_kind_image_sequence;
    if (file_type >= 21 && file_type <= 25)
        return media_kind_audio;
    if (file_type >= 27 && file_type <= 32)
        return media_kind_3d_model;
    if (file_type == 34)
        return media_kind_android_package;
    if (file_type == 36)
        return media_kind_edl;
    if (file_type == 38)
        return media_kind_other;
    return media_kind_none;
}

int32_t get_media_kind_of_file(const std::string& extension)
{
    return get_media_kind_of_file_type(get_file_type(extension));
}

bool is_convertible_file_type(const std::string& extension)
{
    return convertible_table().count(get_file_type(extension)) != 0;
}

} // namespace krel::media
