#pragma once

#include <cstdint>
#include <string>

namespace krel::media
{

// What sort of file a media is, from its extension. The codes are stored in
// media items and tested by many modules, so they never change.
enum media_file_type : int32_t
{
    file_type_none = -1,
    file_type_vci = 1,
    file_type_vc4 = 2, // no extension yields it
    file_type_mov = 3,
    file_type_avi = 4,
    file_type_mp4 = 5,
    file_type_m4v = 6,
    file_type_mpg = 7,
    file_type_m2v = 8,
    file_type_mkv = 9,
    file_type_wmv = 10,
    file_type_ts = 11,
    file_type_image = 13, // no extension yields it
    file_type_jpg = 14,
    file_type_png = 15,
    file_type_tga = 16,
    file_type_tif = 17,
    file_type_image_sequence = 19, // a directory of numbered images
    file_type_aci = 21,            // reverse lookup only
    file_type_mp3 = 22,
    file_type_m4a = 23,
    file_type_aiff = 24,
    file_type_wav = 25,
    file_type_obj = 27,
    file_type_fbx = 28,
    file_type_xsi = 29,
    file_type_3ds = 30,
    file_type_dxf = 31,
    file_type_blend = 32,
    file_type_apk = 34,
    file_type_edl = 36,
    file_type_other = 38, // no extension yields it
};

// Media kinds of the file types.
enum media_kind : int32_t
{
    media_kind_none = -1,
    media_kind_image = 1,
    media_kind_video = 2,
    media_kind_audio = 3,
    media_kind_image_sequence = 4,
    media_kind_3d_model = 5,
    media_kind_other = 7,
    media_kind_android_package = 8,
    media_kind_edl = 9,
};

// The type code of an extension, dot included (".MOV" gives 3); -1 for an
// extension not in the table, a whole path or a text without its dot.
int32_t get_file_type(const std::string& extension);
// The extension of a type code (".jpg" for 14, ".aci" for 21); empty for a
// code that has none.
std::string get_extension_of_file_type(int32_t file_type);
// The media kind of a type code, -1 for codes of no kind.
int32_t get_media_kind_of_file_type(int32_t file_type);
// The media kind of an extension's type.
int32_t get_media_kind_of_file(const std::string& extension);
// Whether the media tasks may convert a file of this extension.
bool is_convertible_file_type(const std::string& extension);

} // namespace krel::media
